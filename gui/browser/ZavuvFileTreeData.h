#pragma once
// ZavuvFileTreeData: what the "Files" pane remembers across model loads and sessions: its scroll
// positions, the file selected last (its name, or the title of the virtual definitions file with
// the flag set) and the include branches the user opened.

#include "Kivlang/KivFolder.h"

#include <memory>
#include <string>

class KivIntVar;
class KivStringVar;
class ZavuvFileVector;

class ZavuvFileTreeData : public KivFolder {
    KIV_RUNTIME_CLASS(ZavuvFileTreeData)
    // The folder with its members, each Obligatory, Const, Normal.
    ZavuvFileTreeData(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    // The pane's own state: no owner, the name "CFileTreeView", Optional, Const, Normal.
    static std::unique_ptr<ZavuvFileTreeData> MakeOwn();

    // Stores the selection's name and whether it is the virtual definitions file (1) or not (0).
    void SetSelection(const std::string& name, int systemDefinitions);
    std::string GetSelectionName() const;
    int GetSystemDefinitionsSelected() const;

    KivIntVar& GetHScrollPos() const { return *m_hScroll; }
    KivIntVar& GetVScrollPos() const { return *m_vScroll; }
    ZavuvFileVector& GetTreeExpansions() const { return *m_expansions; }

private:
    KivIntVar* m_hScroll;
    KivIntVar* m_vScroll;
    KivStringVar* m_selectionName;
    KivIntVar* m_systemDefinitions;
    ZavuvFileVector* m_expansions;
};
