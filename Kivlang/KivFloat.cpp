#include "Kivlang/KivFloat.h"

#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivObjectWalk.h"
#include "Kivlang/KivRuntimeClass.h"
#include "core/AFlatPointerSet.h"

#include <vector>

namespace {

MemberSpec SpecOf(const KivFolderMemberRecord& record) {
    return MemberSpec(record.demand, record.moment, record.accessGiven ? record.access : AccessLevel::Normal);
}

// The design variables and design measures belong to a library above this one: their classes
// are found in the class registry, by name, once per classification pass (null while that library
// is not registered).
struct DesignClasses {
    const KivRuntimeClass* variable;
    const KivRuntimeClass* measure;

    static DesignClasses Find() {
        const ALibraryRegistry& registry = ALibraryRegistry::Instance();
        return {registry.FindDeclarable("KivDesVar"), registry.FindDeclarable("KivDesMeasure")};
    }
};

bool IsOwnedByDesignDefinition(const KivFloat& value, const DesignClasses& design) {
    const KivFolder* owner = value.GetOwner();
    if (owner == nullptr)
        return false;
    for (const KivRuntimeClass* designClass : {design.variable, design.measure})
        if (designClass != nullptr && owner->IsDerivedFrom(designClass))
            return true;
    return false;
}

bool IsDesignatedOutputValue(const KivFloat& value) {
    const KivFolder* owner = value.GetOwner();
    return owner != nullptr && owner->IsDesignatedOutputValue(value);
}

// The classification of `value`, passing over the dependencies of the values in `visited`: a
// pass over a tree visits each value once.
// `pending` is the walk's stack, empty between calls: a pass hands the same one to each value.
void ClassifyValue(KivFloat& value, AFlatPointerSet<KivFloat>& visited, const DesignClasses& design,
                   std::vector<KivFloat*>& pending) {
    if (value.GetDesignMark() != KivFloat::DesignUnclassified)
        return;
    const bool related = value.GetMemberSpec().GetEvalMoment() == EvalMoment::DesignMeasureVar ||
                         IsOwnedByDesignDefinition(value, design);
    value.SetDesignMark(related ? KivFloat::DesignRelated : KivFloat::NotDesignRelated);
    // Depth first through the float dependencies, without nesting calls. A value visited before,
    // in this classification or an earlier one of the same pass, had its dependencies visited
    // then: each value is visited once per pass, so long chains cost linear time.
    if (!visited.Insert(&value))
        return;
    pending.push_back(&value);
    while (!pending.empty()) {
        KivFloat* current = pending.back();
        pending.pop_back();
        if (IsDesignatedOutputValue(*current))
            current->SetDesignMark(KivFloat::DesignRelated);
        const KivDependencyList& dependencies = current->GetDependencies();
        for (auto it = dependencies.rbegin(); it != dependencies.rend(); ++it) {
            KivObject* dependency = *it;
            if (dependency == nullptr || !dependency->IsDerivedFrom(KivFloat::GetRuntimeClass()))
                continue;
            auto* floatDependency = static_cast<KivFloat*>(dependency);
            if (visited.Insert(floatDependency))
                pending.push_back(floatDependency);
        }
    }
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
    AFlatPointerSet<KivFloat> visited;
    std::vector<KivFloat*> pending;
    ClassifyValue(*this, visited, DesignClasses::Find(), pending);
}

void KivFloat::ClassifyDesignUseBelow(KivObject* root) {
    if (root == nullptr)
        return;
    // The marks spread through dependencies, so all are cleared before any value is classified.
    // One walk finds them (the classification changes marks only, not the tree); the set of
    // visited values takes at most every one of them.
    const KivRuntimeClass* floatClass = KivFloat::GetRuntimeClass();
    std::vector<KivFloat*> floats;
    for (KivValueWalk walk(root); !walk.IsDone(); walk.Advance()) {
        if (walk.Current()->IsDerivedFrom(floatClass)) {
            auto* value = static_cast<KivFloat*>(walk.Current());
            value->SetDesignMark(DesignUnclassified);
            floats.push_back(value);
        }
    }
    AFlatPointerSet<KivFloat> visited(floats.size());
    const DesignClasses design = DesignClasses::Find();
    std::vector<KivFloat*> pending;
    for (KivFloat* value : floats)
        ClassifyValue(*value, visited, design, pending);
}
