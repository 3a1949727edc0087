#pragma once
// What the settings and properties panes need of the object tree beside their grid: its window,
// the object whose members it lists, the object selected in it, and its handler of the update
// bus's hints. The panes make their trees through a factory, so that a pane can hold any tree
// that shows an object's members. User-interface thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

class KivObject;
class OnIdleFunction;
class QWidget;

class PaneObjectTree {
public:
    virtual ~PaneObjectTree() = default;
    // The tree's window; the pane places it and Qt's parent owns it (and this object with it).
    virtual QWidget* GetTreeWindow() = 0;
    // Shows the object and its members from the next rebuild on; null shows nothing.
    virtual void SetRootObject(KivObject* root) = 0;
    virtual KivObject* GetRootObject() = 0;
    // The object of the selected item; null when no item or a component is selected.
    virtual KivObject* GetSelectedObject() const = 0;
    // The update bus's handler: hint 0 rebuilds the tree.
    virtual void OnUpdate(const void* sender, std::int64_t hint, void* object) = 0;
    // Selects and shows the item of a dotted path of member names below the tree's top (the
    // root's own name may lead it); false, selecting nothing, when the tree holds no such item.
    virtual bool SelectMemberPath(std::string_view) { return false; }
};

// Makes a pane's tree as a child of `parent`; null: the pane shows no tree.
using PaneTreeFactory = std::function<PaneObjectTree*(QWidget* parent)>;

// Registers a pane's idle watcher with the application (idle count 0) for as long as the pane
// keeps the result; null when there is no application to register with.
using PaneIdleRegistrar = std::function<std::unique_ptr<OnIdleFunction>(std::function<bool()> watcher)>;
