#pragma once
// The view actions of the component trees: Show, Hide, Select, Transparent and Reset of the
// "View" menu act on the scene objects of the folders under each selected tree element, together
// with the folders those depend on mechanically (a joint's reference frames, a muscle's points).
// Each selected element makes one request, which the model views are offered in order until one
// takes it; afterwards the scene's view history records the state and the views redraw. No
// windows here: the requests are collected from the elements and handed to ComponentViewTargets.

#include "gui/browser/TreeElement.h"

#include <array>
#include <vector>

class KivObject;

// The menu's commands and the action code each passes to the views.
struct ComponentViewCommand {
    int command;
    const char* text;
    int action;
};
// 4306 "Show" 8, 4307 "Hide" 9, 4299 "Select" 1, 4301 "Transparent" 3, 4298 "Reset" 0.
const std::array<ComponentViewCommand, 5>& ComponentViewCommands();

// One request to the model views: the folders to act on, the action code, the scene operations'
// recursion mode (1: each object with its parts) and whether every level of the scene follows.
struct ComponentViewRequest {
    std::vector<KivObject*> objects;
    int action = 0;
    int recursive = 1;
    bool allLevels = false;
};

// What the actions reach: the model views of the main window, in their order, and the scene.
class ComponentViewTargets {
public:
    virtual ~ComponentViewTargets() = default;
    // Offers the request to the views in order; true when one took it (the others are not asked).
    virtual bool Apply(const ComponentViewRequest& request) = 0;
    // Records the scene's current view state in its view history; nothing without a scene.
    virtual void PushViewState() = 0;
    // Redraws every model view without forcing a scene update.
    virtual void RedrawViews() = 0;
};

// The folders of the list, in order.
std::vector<KivObject*> KeepFolders(std::vector<KivObject*> list);
// Appends, in order, the folders among each listed object's mechanical dependencies (objects
// that are not mechanical have none); the appended ones are not expanded, repeats stay.
void AppendDependencyFolders(std::vector<KivObject*>& list);
// The request of one selected element: its objects (an item's whole subtree, depth first), the
// folders among them and their dependencies.
ComponentViewRequest MakeViewRequest(const TreeElement& element, int action);
// The requests of the selected elements, one for each, in order.
std::vector<ComponentViewRequest> CollectViewRequests(const std::vector<TreeElement>& selected, int action);
// Offers each request to the targets, then records the view state and redraws, also when
// nothing is selected. Nothing at all without targets.
void RunViewAction(const std::vector<TreeElement>& selected, int action, ComponentViewTargets* targets);
