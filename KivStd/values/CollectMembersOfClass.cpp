#include "KivStd/values/CollectMembersOfClass.h"

void CollectMembersOfClass(const KivFolder& folder, const KivRuntimeClass* wanted,
                           std::vector<KivObject*>& found) {
    if (wanted == nullptr)
        return;
    for (KivObject* member : folder.GetMembers()) {
        if (member->IsReferenceFlagSet())
            continue;
        const KivRuntimeClass* memberClass = member->GetDynamicRuntimeClass();
        if (memberClass != nullptr && memberClass->IsDerivedFrom(wanted))
            found.push_back(member);
        if (member->IsFolder())
            CollectMembersOfClass(*static_cast<const KivFolder*>(member), wanted, found);
    }
}
