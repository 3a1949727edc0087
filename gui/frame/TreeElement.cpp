/*
 * Gives the name, type and state of a tree item that holds either a virtual-tree component or a
 * language object. Methods that read the held pointer branch on IsComponent first, because the
 * wrong getter throws, and then deal with null inside that branch.
 */
#include "gui/frame/TreeElement.h"

#include "Kivlang/KivObject.h"
#include "core/ACollectedStr.h"

namespace {

// "Segments/Left" gives "Left", and a path without a slash is the name as a whole. The view points
// into the node's path, so it is valid only while that string is.
std::string_view ComponentName(const VirtualTreeNode& node) {
    const std::string& path = node.info.path;
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
}

} // namespace

const ACollectedStr& TreeElement::GetName() const {
    if (IsComponent()) {
        const VirtualTreeNode* node = GetComponent();
        return node == nullptr ? ACollectedStr::Empty() : ACollectedStr::Collect(ComponentName(*node));
    }
    const KivObject* object = GetObject();
    return object == nullptr ? ACollectedStr::Empty() : object->GetName();
}

std::string TreeElement::GetNameText() const {
    return std::string(GetName().GetView());
}

std::string TreeElement::GetCompleteName() const {
    if (IsComponent()) {
        const VirtualTreeNode* node = GetComponent();
        return node == nullptr ? std::string() : node->info.completeName;
    }
    return KivObject::GetCompleteName(GetObject());
}

std::string TreeElement::GetTypeName() const {
    // Answered before any null test, so a null component is still a "Component"; IsFolderLike
    // treats it the same way.
    if (IsComponent())
        return "Component";
    const KivObject* object = GetObject();
    if (object == nullptr)
        return {};
    const KivRuntimeClass* runtimeClass = object->GetDynamicRuntimeClass();
    return runtimeClass == nullptr ? std::string() : runtimeClass->GetClassName();
}

std::string TreeElement::GetLabel() const {
    // An empty label counts as not set, so an item cannot be given a blank label.
    return m_label.empty() ? GetNameText() : m_label;
}

bool TreeElement::IsNull() const {
    return IsComponent() ? GetComponent() == nullptr : GetObject() == nullptr;
}

bool TreeElement::IsFolderLike() const {
    if (IsComponent())
        return true;
    const KivObject* object = GetObject();
    return object != nullptr && object->IsFolder();
}

VirtualTreeMap MakeEmptyVirtualTree() {
    // The 8 is a minimum bucket count; with a load factor of 1 the map grows only when it would
    // hold more entries than buckets.
    VirtualTreeMap map(8);
    map.max_load_factor(1.0f);
    return map;
}
