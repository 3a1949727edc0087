#pragma once
// What one item of an object tree shows: a language object of the model, or a component of a
// tree's virtual tree (a grouping that the tree makes up, such as "Segments", with a path of its
// own). The virtual tree is a map from a key (the labels of the items from the top down, each
// behind a "/") to the node that lists that item's children.

#include <memory>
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

class TreeElement {
public:
    // Alternative 0: a component (a virtual-tree node); alternative 1: a language object.
    using Held = std::variant<std::shared_ptr<const VirtualTreeNode>, KivObject*>;

    TreeElement() : m_held(static_cast<KivObject*>(nullptr)) {}
    explicit TreeElement(KivObject* object, std::string label = {})
        : m_held(object), m_label(std::move(label)) {}
    explicit TreeElement(std::shared_ptr<const VirtualTreeNode> component, std::string label = {})
        : m_held(std::move(component)), m_label(std::move(label)) {}

    bool IsComponent() const { return m_held.index() == 0; }
    bool IsObject() const { return m_held.index() == 1; }
    // The held object; std::bad_variant_access when the element holds a component.
    KivObject* GetObject() const { return std::get<1>(m_held); }
    // The held component; std::bad_variant_access when the element holds an object.
    const VirtualTreeNode* GetComponent() const { return std::get<0>(m_held).get(); }
    const Held& GetHeld() const { return m_held; }

    // A component's name is the part of its path after the last "/", an object's its own name.
    const ACollectedStr& GetName() const;
    std::string GetNameText() const;
    // A component's complete name as its node gives it; an object's dotted complete name from the
    // root.
    std::string GetCompleteName() const;
    // "Component", or the class name of the object's run-time class.
    std::string GetTypeName() const;
    // The label text when set, else the name.
    std::string GetLabel() const;
    const std::string& GetLabelText() const { return m_label; }
    void SetLabel(std::string label) { m_label = std::move(label); }
    // True when the held pointer is null, whichever alternative holds it.
    bool IsNull() const;
    // Components are folder-like; an object when it is a folder.
    bool IsFolderLike() const;

    friend bool operator==(const TreeElement& a, const TreeElement& b) {
        return a.m_held == b.m_held && a.m_label == b.m_label;
    }

private:
    Held m_held;
    std::string m_label;
};

// What a component of the virtual tree is: its "/"-separated path (the last part is its name),
// its complete name and its icon (an index of the tree image list).
struct VirtualTreeInfo {
    std::string path;
    std::string completeName;
    int icon = 0;
};

// A node of the virtual tree: the component it describes and its child elements in order.
template <typename Info, typename Element> struct TreeItem {
    Info info;
    std::vector<Element> children;
};

// The virtual tree: the node listing each key's children. An empty text is the root's key.
using VirtualTreeMap = std::unordered_map<std::string, std::shared_ptr<VirtualTreeNode>>;
// An empty virtual tree as the trees start with it: 8 buckets, maximum load factor 1.
VirtualTreeMap MakeEmptyVirtualTree();
