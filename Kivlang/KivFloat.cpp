#include "Kivlang/KivFloat.h"

#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivObjectWalk.h"
#include "Kivlang/KivRuntimeClass.h"

#include <unordered_set>
#include <vector>

namespace {

MemberSpec SpecOf(const KivFolderMemberRecord& record) {
    return MemberSpec(record.demand, record.moment, record.accessGiven ? record.access : AccessLevel::Normal);
}

// The design variables and design measures belong to a library above this one: their classes
// are found in the class registry, by name. Null while that library is not registered.
bool IsOwnedByDesignDefinition(const KivFloat& value) {
    const KivFolder* owner = value.GetOwner();
    if (owner == nullptr)
        return false;
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    for (const char* name : {"KivDesVar", "KivDesMeasure"}) {
        const KivRuntimeClass* designClass = registry.FindDeclarable(name);
        if (designClass != nullptr && owner->IsDerivedFrom(designClass))
            return true;
    }
    return false;
}

bool IsDesignatedOutputValue(const KivFloat& value) {
    const KivFolder* owner = value.GetOwner();
    return owner != nullptr && owner->IsDesignatedOutputValue(value);
}

} // namespace

KivFloat* KivFloat::CreateMember(const KivFolderMemberRecord& record) {
    auto* member = new KivFloat(record.owner, ACollectedStr::Collect(record.name), SpecOf(record));
    member->SetRuntimeClass(KivFloat::GetRuntimeClass());
    return member;
}

KivVector* KivVector::CreateMember(const KivFolderMemberRecord& record) {
    auto* member = new KivVector(record.owner, ACollectedStr::Collect(record.name), SpecOf(record));
    member->SetRuntimeClass(KivVector::GetRuntimeClass());
    return member;
}

// --- Design use ------------------------------------------------------------------------------------

void KivFloat::ClassifyDesignUse() {
    if (GetDesignMark() != DesignUnclassified)
        return;
    const bool related =
        GetMemberSpec().GetEvalMoment() == EvalMoment::DesignMeasureVar || IsOwnedByDesignDefinition(*this);
    SetDesignMark(related ? DesignRelated : NotDesignRelated);
    // Depth first through the float dependencies, each value once (dependency lists may share
    // values, and long chains must not nest calls).
    std::unordered_set<const KivFloat*> visited{this};
    std::vector<KivFloat*> pending{this};
    while (!pending.empty()) {
        KivFloat* value = pending.back();
        pending.pop_back();
        if (IsDesignatedOutputValue(*value))
            value->SetDesignMark(DesignRelated);
        const std::vector<KivObject*>& dependencies = value->GetDependencies();
        for (auto it = dependencies.rbegin(); it != dependencies.rend(); ++it) {
            KivObject* dependency = *it;
            if (dependency == nullptr || !dependency->IsDerivedFrom(KivFloat::GetRuntimeClass()))
                continue;
            auto* floatDependency = static_cast<KivFloat*>(dependency);
            if (visited.insert(floatDependency).second)
                pending.push_back(floatDependency);
        }
    }
}

void KivFloat::ClassifyDesignUseBelow(KivObject* root) {
    if (root == nullptr)
        return;
    // The marks spread through dependencies, so all are cleared before any value is classified.
    const KivRuntimeClass* floatClass = KivFloat::GetRuntimeClass();
    for (KivValueWalk walk(root); !walk.IsDone(); walk.Advance())
        if (walk.Current()->IsDerivedFrom(floatClass))
            static_cast<KivFloat*>(walk.Current())->SetDesignMark(DesignUnclassified);
    for (KivValueWalk walk(root); !walk.IsDone(); walk.Advance())
        if (walk.Current()->IsDerivedFrom(floatClass))
            static_cast<KivFloat*>(walk.Current())->ClassifyDesignUse();
}
