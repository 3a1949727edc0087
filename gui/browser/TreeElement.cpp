/*
 * Answers what a tree shows for one element: its name, label, type, image and whether it can open.
 * Each answer first asks which pointer the element holds, because reading the other alternative
 * throws, and then goes to the virtual item or to the model object. GetOrCreateItem builds the
 * items that elements point to; elements hold bare pointers, so the map has to outlive them.
 */
#include "gui/browser/TreeElement.h"

#include "Kivlang/KivObject.h"
#include "core/ACollectedStr.h"

namespace {

// The image of the folders' item and of items whose objects show different images.
constexpr int MixedItemImage = 50;

// The result is a view into the argument, whose text must outlive it. "/Model/Arm" gives "Arm", a
// name without a slash comes back whole, and one ending in a slash gives an empty view.
std::string_view AfterLastSlash(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

} // namespace

// --- TreeItem ---------------------------------------------------------------------------------------

template <typename Info, typename Element> std::string TreeItem<Info, Element>::GetDisplayName() const {
    return std::string(AfterLastSlash(name));
}

template <typename Info, typename Element> const ACollectedStr& TreeItem<Info, Element>::GetName() const {
    return ACollectedStr::Collect(AfterLastSlash(name));
}

template <typename Info, typename Element> std::string TreeItem<Info, Element>::GetCompleteName() const {
    std::string text;
    for (const KivObject* object : info.objects) {
        if (!text.empty())
            text += ' ';
        text += KivObject::GetCompleteName(object);
    }
    return text;
}

template <typename Info, typename Element>
int TreeItem<Info, Element>::GetImageIndex(const TreeObjectImageFunction& imageOf) const {
    if (info.objects.empty())
        return MixedItemImage;
    const int first = imageOf(info.objects.front());
    for (const KivObject* object : info.objects)
        if (imageOf(object) != first)
            return MixedItemImage;
    // Two objects that both show 60 give 62, two that both show 40 stay at 40, and 60 with 61 has
    // already returned 50.
    return info.objects.size() > 1 && first > MixedItemImage ? first + 2 : first;
}

// The member bodies above are visible only in this source file, so others link against this
// instantiation; another Info and Element pair would need its own line.
template struct TreeItem<VirtualTreeInfo, TreeElement>;

// --- TreeElement ------------------------------------------------------------------------------------

const ACollectedStr& TreeElement::GetName() const {
    if (IsComponent()) {
        const VirtualTreeNode* item = GetComponent();
        return item == nullptr ? ACollectedStr::Empty() : item->GetName();
    }
    const KivObject* object = GetObject();
    return object == nullptr ? ACollectedStr::Empty() : object->GetName();
}

std::string TreeElement::GetNameText() const {
    return std::string(GetName().GetView());
}

std::string TreeElement::GetCompleteName() const {
    if (IsComponent()) {
        const VirtualTreeNode* item = GetComponent();
        return item == nullptr ? std::string() : item->GetCompleteName();
    }
    return KivObject::GetCompleteName(GetObject());
}

std::string TreeElement::GetTypeName() const {
    if (IsComponent())
        return "Component";
    const KivObject* object = GetObject();
    if (object == nullptr)
        return {};
    const KivRuntimeClass* runtimeClass = object->GetDynamicRuntimeClass();
    return runtimeClass == nullptr ? std::string() : runtimeClass->GetClassName();
}

std::string TreeElement::GetLabel() const {
    if (!m_label.empty())
        return m_label;
    if (IsComponent())
        return GetComponent() == nullptr ? std::string() : GetComponent()->GetDisplayName();
    return GetNameText();
}

// A null object is handed on to `imageOf`, which therefore has to accept null; a null item is
// settled here with 50.
int TreeElement::GetImageIndex(const TreeObjectImageFunction& imageOf) const {
    if (IsComponent())
        return GetComponent() == nullptr ? MixedItemImage : GetComponent()->GetImageIndex(imageOf);
    return imageOf(GetObject());
}

bool TreeElement::IsNull() const {
    return IsComponent() ? GetComponent() == nullptr : GetObject() == nullptr;
}

// True for an item even when its set is empty or its pointer is null, so check IsNull before
// reading the children.
bool TreeElement::HasChildren() const {
    if (IsComponent())
        return true;
    const KivObject* object = GetObject();
    return object != nullptr && object->IsFolder();
}

void TreeElement::CollectObjects(std::vector<KivObject*>& out) const {
    if (IsObject()) {
        out.push_back(GetObject());
        return;
    }
    // The set orders elements by pointer, so the objects of one item come out in address order,
    // not by name.
    if (const VirtualTreeNode* item = GetComponent(); item != nullptr)
        for (const TreeElement& child : item->children)
            child.CollectObjects(out);
}

void TreeElement::Visit(const std::function<void(VirtualTreeNode&)>& onItem,
                        const std::function<void(KivObject&)>& onObject) const {
    if (IsNull())
        return;
    if (IsComponent())
        onItem(*GetComponent());
    else
        onObject(*GetObject());
}

// --- VirtualTreeMap ---------------------------------------------------------------------------------

std::shared_ptr<VirtualTreeNode> VirtualTreeMap::NullItem;

// For "/Segments/Arm" in an empty map this recurses to "/Segments" and then to "", makes the root
// first and links each new item into its parent on the way back.
std::shared_ptr<VirtualTreeNode>& VirtualTreeMap::GetOrCreateItem(VirtualTreeMap& map,
                                                                  const std::string& path) {
    NullItem.reset();
    if (const auto found = map.find(path); found != map.end())
        return found->second;
    if (path.empty())
        return map.emplace(path, std::make_shared<VirtualTreeNode>()).first->second;
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return NullItem;
    // The parent first, so that the whole missing chain of ancestors exists; copied, since the
    // insertion below may rehash the map.
    const std::shared_ptr<VirtualTreeNode> parent = GetOrCreateItem(map, path.substr(0, slash));
    auto item = std::make_shared<VirtualTreeNode>();
    item->name = path.substr(slash + 1);
    item->parent = parent;
    const auto [entry, inserted] = map.emplace(path, item);
    // The parent is null for a path such as "a/b", whose prefix has no slash: the item then stands
    // in the map without a parent. Neither the child element nor the weak parent link keeps an
    // item alive; the map's shared pointer does.
    if (inserted && parent != nullptr)
        parent->children.insert(TreeElement(item.get()));
    NullItem.reset();
    return entry->second;
}

VirtualTreeMap MakeEmptyVirtualTree() {
    return VirtualTreeMap();
}
