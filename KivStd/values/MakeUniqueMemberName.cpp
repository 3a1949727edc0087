/*
 * Links an object into a folder under a name that no member there has yet. MakeUniqueMemberName
 * first rejects null arguments and, unless duplicates are allowed, an object the folder already
 * holds. It then searches for a free name, and only afterwards creates the reference and binds it,
 * so a false answer leaves the folder as it was.
 */
#include "KivStd/values/MakeUniqueMemberName.h"

#include "Kivlang/KivFolder.h"
#include "Kivlang/KivRefObject.h"

#include <cstddef>
#include <string>

namespace {

bool HoldsObject(const KivFolder& folder, const KivObject* object) {
    for (const KivObject* member : folder.GetMembers()) {
        // Compared by address, so a different object with the same name does not count.
        if (member == object || (member->IsReferenceFlagSet() && member->GetLinkedTarget() == object))
            return true;
    }
    return false;
}

// Whether one of the folder's first `count` members is named `name`.
bool NameTaken(const KivFolder& folder, std::size_t count, const std::string& name) {
    for (std::size_t i = 0; i < count; ++i) {
        if (folder.GetMember(i)->GetName().GetView() == name)
            return true;
    }
    return false;
}

} // namespace

bool MakeUniqueMemberName(KivObject* object, KivFolder* folder, bool allowDuplicates, const char* name) {
    if (object == nullptr || folder == nullptr)
        return false;
    if (!allowDuplicates && HoldsObject(*folder, object))
        return false;
    const std::string base = name != nullptr ? std::string(name) : std::string(object->GetName().GetView());
    // The members the folder had on entry; the names tried are base, base_0, base_1, ...
    const std::size_t count = folder->GetMemberCount();
    std::string candidate = base;
    // With members Body and Body_0, the tries are Body, Body_0 and then Body_1, which is free.
    // Each failed try uses up a different member's name, so the search ends after at most count +
    // 1 tries.
    for (int n = 0; NameTaken(*folder, count, candidate); ++n)
        candidate = base + "_" + std::to_string(n);
    auto* reference = new KivRefObject(folder, ACollectedStr::Collect(candidate.c_str()),
                                       MemberSpec(InitDemand::Denied, EvalMoment::Const, AccessLevel::Normal),
                                       object->GetDynamicRuntimeClass());
    reference->SetRuntimeClass(KivRefObject::GetRuntimeClass());
    reference->SetTarget(object);
    return true;
}
