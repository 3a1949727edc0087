#include "KivStd/values/CollectMembersOfClass.h"

#include "Kivlang/KivValue.h"

namespace {

// Whether a value can be of the class: members put off are values, and a folder need not make
// them for a class that no value has.
bool ValuesMayBeOf(const KivRuntimeClass* wanted) {
    const KivRuntimeClass* valueClass = KivValue::GetRuntimeClass();
    return wanted->IsDerivedFrom(valueClass) || valueClass->IsDerivedFrom(wanted);
}

void Collect(const KivFolder& folder, const KivRuntimeClass* wanted, bool values,
             std::vector<KivObject*>& found) {
    for (KivObject* member : values ? folder.GetMembers() : folder.GetMembersMade()) {
        if (member->IsReferenceFlagSet())
            continue;
        const KivRuntimeClass* memberClass = member->GetDynamicRuntimeClass();
        if (memberClass != nullptr && memberClass->IsDerivedFrom(wanted))
            found.push_back(member);
        if (member->IsFolder())
            Collect(*static_cast<const KivFolder*>(member), wanted, values, found);
    }
}

} // namespace

void CollectMembersOfClass(const KivFolder& folder, const KivRuntimeClass* wanted,
                           std::vector<KivObject*>& found) {
    if (wanted == nullptr)
        return;
    Collect(folder, wanted, ValuesMayBeOf(wanted), found);
}
