#include "KivStd/values/CollectMembersOfClass.h"

#include "Kivlang/KivStyle.h"
#include "Kivlang/KivValue.h"

namespace {

bool Related(const KivRuntimeClass* a, const KivRuntimeClass* b) {
    return a->IsDerivedFrom(b) || b->IsDerivedFrom(a);
}

// Whether members put off can be of the class: they are values and styles (the settings of a
// drawing), and a folder need not make them for a class that none of those has.
bool ValuesMayBeOf(const KivRuntimeClass* wanted) {
    return Related(wanted, KivValue::GetRuntimeClass()) || Related(wanted, KivStyle::GetRuntimeClass());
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
