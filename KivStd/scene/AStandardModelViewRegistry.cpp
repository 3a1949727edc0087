/*
 * Keeps a tree of the standard view definitions found under the global root and the model,
 * together with one selection held as a pointer and as a name. Rebuild refills the tree by a
 * recursive walk and drops the selected pointer, since it may refer to an object of the model that
 * was there before. The name outlives that, so a caller can pass GetSelectedName to SelectByName
 * afterwards and get the pointer back. Both ways of selecting go through ApplyToUserInterfaceView,
 * which does nothing until the scene host has built its scene.
 */
#include "KivStd/scene/AStandardModelViewRegistry.h"

#include "KivStd/scene/KivModelViewDefinition.h"
#include "KivStd/scene/KivObjectLayer.h"
#include "KivStd/scene/KivSceneHost.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivlangApp.h"
#include "zep/scene/ZEPContainer.h"

namespace {

// The user interface's view.
constexpr int kUserInterfaceView = 2;

// A null folder or an empty name finds nothing, so SelectByName can try one root after another
// without checking either.
KivObject* FindIn(KivFolder* folder, std::string_view name) {
    return folder != nullptr && !name.empty() ? folder->FindMember(name) : nullptr;
}

} // namespace

void AStandardModelViewRegistry::Rebuild() {
    KivlangApp* app = KivlangApp::GetApp();
    if (app == nullptr || !app->IsModelLoaded())
        return;
    ClearLists();
    KivFolder& main = app->GetMainFolder();
    AddLayersToStandardViews(main);
    if (KivFolder* global = app->GetGlobalFolder())
        AddDefinitions(*global, m_tree);
    AddDefinitions(main, m_tree);
}

void AStandardModelViewRegistry::AddDefinitions(KivFolder& folder, std::vector<Entry>& list) {
    // Members put off are values and styles, no view definitions.
    for (KivObject* member : folder.GetMembersMade()) {
        if (member->IsReferenceFlagSet() || !member->IsFolder())
            continue;
        auto& memberFolder = static_cast<KivFolder&>(*member);
        if (auto* definition = KivStandardModelViewDefinition::DynamicCast(member)) {
            list.push_back(Entry{definition, {}});
            // The reference to the new entry's child list stays valid during the recursion,
            // because the calls below add only to that list or to lists inside it, never to the
            // vector that holds the entry.
            AddDefinitions(memberFolder, list.back().children);
        } else {
            AddDefinitions(memberFolder, list);
        }
    }
}

void AStandardModelViewRegistry::ClearLists() {
    m_tree.clear();
    m_selected = nullptr;
}

void AStandardModelViewRegistry::Reset() {
    ClearLists();
    m_selectedName.clear();
}

bool AStandardModelViewRegistry::SelectByName(std::string_view name) {
    KivlangApp* app = KivlangApp::GetApp();
    KivFolder* global = app != nullptr ? app->GetGlobalFolder() : nullptr;
    KivFolder* main = app != nullptr ? &app->GetMainFolder() : nullptr;
    KivObject* found = nullptr;
    constexpr std::string_view kGlobalPrefix = "Global";
    // The length test keeps the index below in range. "Global.Front" is looked up as "Front",
    // while "Globals.Front" has no dot at position 6 and goes straight to the whole-name lookups.
    // "Global." leaves an empty name, which finds nothing here.
    if (name.size() > kGlobalPrefix.size() && name.starts_with(kGlobalPrefix) &&
        name[kGlobalPrefix.size()] == '.')
        found = FindIn(global, name.substr(kGlobalPrefix.size() + 1));
    if (found == nullptr)
        found = FindIn(global, name);
    if (found == nullptr)
        found = FindIn(main, name);
    KivStandardModelViewDefinition* definition = KivStandardModelViewDefinition::DynamicCast(found);
    const bool applied = definition != nullptr && ApplyToUserInterfaceView(*definition);
    // The selection is stored even when nothing was found or applied. The name in particular must
    // stay, so that the same view can be selected again once a scene exists.
    m_selected = definition;
    m_selectedName = std::string(name);
    return applied;
}

bool AStandardModelViewRegistry::SelectDefinition(KivStandardModelViewDefinition* definition) {
    const bool applied = definition != nullptr && ApplyToUserInterfaceView(*definition);
    m_selected = definition;
    m_selectedName = definition != nullptr ? KivObject::GetCompleteName(definition) : std::string();
    return applied;
}

bool AStandardModelViewRegistry::ApplyToUserInterfaceView(KivStandardModelViewDefinition& definition) {
    KivSceneHost* host = KivSceneHost::Get();
    if (host == nullptr || !host->IsSceneBuilt())
        return false;
    ZEP::ZEPContainer* container = host->GetSceneContainer();
    if (container == nullptr)
        return false;
    container->ApplyModelViewDefinition(&definition, kUserInterfaceView);
    return true;
}
