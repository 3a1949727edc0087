/*
 * Turns the elements of an object-pointer value into complete names and back into pointers.
 * Reading goes through ResolveName, which tries a fixed order of starting folders and lets the
 * first match win, so an earlier root hides an equal name further on. A failed look-up leaves the
 * element as it was.
 */
#include "Kivlang/Parser/AObjectPtrData.h"

#include "Kivlang/KivFolder.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/KivValue.h"

namespace {

// The object a complete name from `root` names ("Main.Model.Seg1" from "Main"); null when the
// name does not start with the root's name.
KivObject* FromRoot(KivFolder* root, std::string_view name) {
    if (root == nullptr)
        return nullptr;
    const std::string_view rootName = root->GetName().GetView();
    if (name == rootName)
        return root;
    // Requiring the dot keeps a longer name from matching by its beginning: for root "Main",
    // "Main2.X" shares four characters but has '2' at index 4, while "Main.Model" passes and
    // "Model" is looked up below the root.
    if (name.size() <= rootName.size() || name.substr(0, rootName.size()) != rootName ||
        name[rootName.size()] != '.')
        return nullptr;
    return root->FindMemberPath(name.substr(rootName.size() + 1));
}

} // namespace

void AObjectPtrData::ElementToText(std::string& text, int i, const ANumberFormat*, bool) const {
    text = InRange(i) ? KivObject::GetCompleteName(ElementData()[i].object)
                      : std::string();
}

int AObjectPtrData::ElementFromText(std::string_view text, int i) {
    if (!InRange(i))
        return 0;
    TObjectPtrData& element = ElementData()[i];
    if (text.empty()) {
        element = {};
        return 1;
    }
    KivObject* object = ResolveName(text, GetOwner());
    if (object == nullptr)
        return 0;
    // The scope is cleared with the new object, so the element does not keep the scope of the name
    // it held before.
    element = {object, nullptr};
    return 1;
}

KivObject* AObjectPtrData::ResolveName(std::string_view name, const KivValue* context) {
    if (name.empty())
        return nullptr;
    if (KivObject* object = FromRoot(KivTreeRoots::GetModelRoot(), name))
        return object;
    if (KivObject* object = FromRoot(KivTreeRoots::GetGlobalRoot(), name))
        return object;
    if (context != nullptr) {
        if (KivFolder* owner = context->GetOwner()) {
            if (KivObject* object = owner->FindMember(name))
                return object;
            // A complete name of a tree without a named root: from the context's own root.
            if (KivObject* object = FromRoot(dynamic_cast<KivFolder*>(owner->GetRoot()), name))
                return object;
        }
    }
    KivFolder* global = KivTreeRoots::GetGlobalRoot();
    return global != nullptr ? global->FindMemberPath(name) : nullptr;
}
