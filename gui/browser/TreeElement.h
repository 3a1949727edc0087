#pragma once
// What one item of an object tree shows: a language object of the model, or an item of a tree's
// virtual tree (a grouping that the tree makes up, such as "Segments", with a path of its own).
// The virtual tree is a map from a path ("" for the root, else "/" before each level's name) to
// the item at that path; each item holds its child elements, sub-items before objects.

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

class ACollectedStr;
class KivObject;

template <typename Info, typename Element> struct TreeItem;
struct VirtualTreeInfo;
class TreeElement;
using VirtualTreeNode = TreeItem<VirtualTreeInfo, TreeElement>;

// The image index an object shows in a tree, as the tree base gives it to an object element with
// no label.
using TreeObjectImageFunction = std::function<int(const KivObject*)>;

class TreeElement {
public:
    // Alternative 0: a sub-item of the virtual tree; alternative 1: a language object. Neither is
    // owned: the map owns the items, the model the objects.
    using Held = std::variant<VirtualTreeNode*, KivObject*>;

    TreeElement() : m_held(static_cast<KivObject*>(nullptr)) {}
    explicit TreeElement(KivObject* object, std::string label = {})
        : m_held(object), m_label(std::move(label)) {}
    explicit TreeElement(VirtualTreeNode* item) : m_held(item) {}
    explicit TreeElement(const std::shared_ptr<VirtualTreeNode>& item) : m_held(item.get()) {}

    bool IsComponent() const { return m_held.index() == 0; }
    bool IsObject() const { return m_held.index() == 1; }
    // The held object; std::bad_variant_access when the element holds an item.
    KivObject* GetObject() const { return std::get<1>(m_held); }
    // The held item; std::bad_variant_access when the element holds an object.
    VirtualTreeNode* GetComponent() const { return std::get<0>(m_held); }
    const Held& GetHeld() const { return m_held; }

    // An item's name (the part of its path after the last "/"), an object's own name.
    const ACollectedStr& GetName() const;
    std::string GetNameText() const;
    // An item's objects' complete names joined by " "; an object's dotted complete name.
    std::string GetCompleteName() const;
    // "Component", or the class name of the object's run-time class.
    std::string GetTypeName() const;
    // The text shown: the label when set, else the name.
    std::string GetLabel() const;
    const std::string& GetLabelText() const { return m_label; }
    // An item's image (TreeItem::GetImageIndex); an object's as `imageOf` gives it.
    int GetImageIndex(const TreeObjectImageFunction& imageOf) const;
    // True when the held pointer is null, whichever alternative holds it.
    bool IsNull() const;
    // Items have children; an object when it is a folder.
    bool HasChildren() const;
    bool IsFolderLike() const { return HasChildren(); }
    // Appends the object, or for an item the objects of its children depth first in set order (an
    // item's own info objects are not collected).
    void CollectObjects(std::vector<KivObject*>& out) const;
    // Calls onItem or onObject with the held pointer; nothing when it is null.
    void Visit(const std::function<void(VirtualTreeNode&)>& onItem,
               const std::function<void(KivObject&)>& onObject) const;

    // Elements order by alternative (items first), then by the pointer; the label takes no part,
    // so a set holds each target once and keeps the label it was first given.
    friend bool operator<(const TreeElement& a, const TreeElement& b) { return a.m_held < b.m_held; }
    friend bool operator==(const TreeElement& a, const TreeElement& b) { return a.m_held == b.m_held; }

private:
    Held m_held;
    std::string m_label;
};

// The language objects an item of the virtual tree stands for, in the order of appending; owned
// by the model.
struct VirtualTreeInfo {
    std::vector<KivObject*> objects;
};

// One item of a virtual tree.
template <typename Info, typename Element> struct TreeItem {
    Info info;
    // The last part of the item's path; empty for the root; never holds "/".
    std::string name;
    std::set<Element> children;
    // The item one level up; empty for the root.
    std::weak_ptr<TreeItem> parent;

    // The name after its last "/".
    std::string GetDisplayName() const;
    const ACollectedStr& GetName() const;
    // The complete names of the info objects in order, joined by one blank.
    std::string GetCompleteName() const;
    // The objects' common image (i + 2 for several objects of one image above 50); 50 for none or
    // for differing images.
    int GetImageIndex(const TreeObjectImageFunction& imageOf) const;
};

// The virtual tree: the item at each path.
class VirtualTreeMap : public std::unordered_map<std::string, std::shared_ptr<VirtualTreeNode>> {
public:
    VirtualTreeMap() { max_load_factor(1.0f); }

    // The item at the path, made with its missing ancestors when needed; a non-empty path without
    // "/" makes nothing and gives NullItem (emptied before every return).
    static std::shared_ptr<VirtualTreeNode>& GetOrCreateItem(VirtualTreeMap& map, const std::string& path);
    static std::shared_ptr<VirtualTreeNode> NullItem;
};
// An empty virtual tree as the trees start with it.
VirtualTreeMap MakeEmptyVirtualTree();
