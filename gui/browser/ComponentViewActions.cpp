/*
 * Turns the selected tree elements into requests and hands them to the model views. Each element's
 * objects are reduced to folders, then extended by the folders they depend on, and the result
 * travels with the action code. Nothing is kept between calls, so the selection is read afresh for
 * each action.
 */
#include "gui/browser/ComponentViewActions.h"

#include "gui/kit/CommandIds.h"

#include "KivModelLib/mechanics/KivMechObject.h"
#include "Kivlang/KivObject.h"

#include <algorithm>

const std::array<ComponentViewCommand, 5>& ComponentViewCommands() {
    static const std::array<ComponentViewCommand, 5> commands = {{
        {CommandId::ModelViewMenuShow, "Show", 8},
        {CommandId::ModelViewMenuHide, "Hide", 9},
        {CommandId::ModelViewMenuSelect, "Select", 1},
        {CommandId::ModelViewMenuTransparent, "Transparent", 3},
        {CommandId::ModelViewMenuReset, "Reset", 0},
    }};
    return commands;
}

// Null entries go out with the non-folders, so the list holds valid pointers only.
std::vector<KivObject*> KeepFolders(std::vector<KivObject*> list) {
    list.erase(std::remove_if(
                   list.begin(), list.end(),
                   [](const KivObject* object) { return object == nullptr || !object->IsKindOfFolder(); }),
               list.end());
    return list;
}

void AppendDependencyFolders(std::vector<KivObject*>& list) {
    // The count is taken before anything is appended, which keeps the loop off the new entries.
    // Access is by index because push_back may move the vector's storage.
    const std::size_t count = list.size();
    for (std::size_t i = 0; i < count; ++i) {
        auto* mechanical = dynamic_cast<KivMechObject*>(list[i]);
        if (mechanical == nullptr)
            continue;
        const int dependencies = mechanical->GetDependencyCount();
        for (int d = 0; d < dependencies; ++d) {
            KivMechObject* dependency = mechanical->GetDependency(d);
            if (dependency != nullptr && dependency->IsKindOfFolder())
                list.push_back(dependency);
        }
    }
}

ComponentViewRequest MakeViewRequest(const TreeElement& element, int action) {
    std::vector<KivObject*> objects;
    element.CollectObjects(objects);
    ComponentViewRequest request;
    // Filtering comes first, so an object that is no folder is dropped before its dependencies
    // could be read.
    request.objects = KeepFolders(std::move(objects));
    AppendDependencyFolders(request.objects);
    request.action = action;
    return request;
}

std::vector<ComponentViewRequest> CollectViewRequests(const std::vector<TreeElement>& selected, int action) {
    std::vector<ComponentViewRequest> requests;
    requests.reserve(selected.size());
    for (const TreeElement& element : selected)
        requests.push_back(MakeViewRequest(element, action));
    return requests;
}

void RunViewAction(const std::vector<TreeElement>& selected, int action, ComponentViewTargets* targets) {
    if (targets == nullptr)
        return;
    for (const ComponentViewRequest& request : CollectViewRequests(selected, action))
        targets->Apply(request);
    // The state is recorded once, after the last request, so one action on several elements makes
    // one history entry.
    targets->PushViewState();
    targets->RedrawViews();
}
