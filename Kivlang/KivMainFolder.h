#pragma once
// KivMainFolder: the model root "Main" that holds a loaded model. Here: the lookups that the
// main folder offers the rest of the language core, the registry of the model's configuration
// folders, and the making of plain folder members. The class takes its place in the class table
// (as a system folder) with the model-load pipeline.

#include "Kivlang/KivConfigRegistry.h"
#include "Kivlang/KivFolder.h"

#include <deque>
#include <string>
#include <vector>

class KivMainFolder : public KivFolder {
public:
    using KivFolder::KivFolder;
    // Deletes the model's objects while the configuration registry still exists.
    ~KivMainFolder() override;

    // The configuration folders of the loaded model (see KivConfigFolder).
    KivConfigRegistry& GetConfigRegistry() { return m_configRegistry; }

    // The global object that an interned name was bound to by name resolution (binding kind 4,
    // its index in the global root's members); null for a name of another kind or with a
    // negative index. An index beyond the global root's members raises std::out_of_range.
    static KivObject* FindGlobalByIndexedName(const ACollectedStr& name);
    // The object named by `components` ("Main", "Model", "Seg1") when the first component is
    // the main folder's name; the main folder itself for that one component; null otherwise.
    // The components are consumed: the queue is empty afterwards in every case. Both variants
    // give the same answer.
    static KivObject* FindObjectByPath(KivFolder* mainFolder, std::deque<std::string>& components,
                                       bool variant);

    // How far the load of the model has come: 2 once the model tree is constructed, 3 at the end
    // of the load; 0 while no model is loaded.
    int GetLoadState() const { return m_loadState; }
    void SetLoadState(int state) { m_loadState = state; }
    // The objects that name scopes found by their names after the construct pass; kept for the
    // life of the loaded model.
    std::vector<KivObject*>& GetFoundObjects() { return m_foundObjects; }

private:
    KivConfigRegistry m_configRegistry;
    int m_loadState = 0;
    std::vector<KivObject*> m_foundObjects;
};

// What a class needs to make a plain folder member of itself.
struct KivFolderMemberRecord {
    KivFolder* owner;
    const char* name;
    InitDemand demand;
    EvalMoment moment;
    AccessLevel access;
    bool accessGiven; // when false the member gets Normal, whatever `access` says
};

// A new KivFolder member of record.owner, stamped with the KivFolder class.
KivFolder* CreateFolderMember(const KivFolderMemberRecord& record);

// Clears the expression-handler links of the folder's tree.
void ClearHandlerLinksOf(KivFolder& folder);
