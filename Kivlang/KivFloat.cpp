#include "Kivlang/KivFloat.h"

#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivClassTests.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivRuntimeClass.h"
#include "core/AFlatPointerSet.h"

#include <cstddef>
#include <cstdint>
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

    // Looked up once per filling of the registry: a load that makes members late classifies
    // each of them on its own.
    static DesignClasses Find() {
        const ALibraryRegistry& registry = ALibraryRegistry::Instance();
        thread_local struct {
            const ALibraryRegistry* registry = nullptr;
            std::uint64_t fillCount = 0;
            DesignClasses classes{nullptr, nullptr};
        } kept;
        if (kept.registry != &registry || kept.fillCount != registry.GetFillCount()) {
            kept.classes = {registry.FindDeclarable("KivDesVar"), registry.FindDeclarable("KivDesMeasure")};
            kept.registry = &registry;
            kept.fillCount = registry.GetFillCount();
        }
        return kept.classes;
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

// Whether the value is design-related by itself: of the design-measure moment or a member of a
// design variable or design measure.
bool IsDesignRelatedByItself(const KivFloat& value, const DesignClasses& design) {
    return value.GetMemberSpec().GetEvalMoment() == EvalMoment::DesignMeasureVar ||
           IsOwnedByDesignDefinition(value, design);
}

KivFloat* AsFloat(KivObject* object) {
    static const KivRuntimeClass* const floatClass = KivFloat::GetRuntimeClass();
    if (object == nullptr || !object->IsDerivedFrom(floatClass))
        return nullptr;
    return static_cast<KivFloat*>(object);
}

// The classification of `value`, passing over the dependencies of the values in `visited`: a
// pass over a tree visits each value once.
// `pending` is the walk's stack, empty between calls: a pass hands the same one to each value.
void ClassifyValue(KivFloat& value, AFlatPointerSet<KivFloat>& visited, const DesignClasses& design,
                   std::vector<KivFloat*>& pending) {
    if (value.GetDesignMark() != KivFloat::DesignUnclassified)
        return;
    value.SetDesignMark(IsDesignRelatedByItself(value, design) ? KivFloat::DesignRelated
                                                               : KivFloat::NotDesignRelated);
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
            KivFloat* floatDependency = AsFloat(*it);
            if (floatDependency != nullptr && visited.Insert(floatDependency))
                pending.push_back(floatDependency);
        }
    }
}

// The mark that the values of a subtree carry while a pass over it runs, before they are
// classified; no value keeps it after the pass.
constexpr std::int32_t kInPass = 3;

// Marks design-related every designated output value outside the pass's subtree that the float
// dependencies of `inside`, a value of the subtree, reach through values outside it. A chain that
// comes back into the subtree is followed from there by the value it comes back to. `visited`
// holds the outside values reached so far in the pass, `pending` is the walk's stack, and
// `asFloat` answers as AsFloat does.
template <typename AsFloatOf>
void MarkReachedOutputsOutside(const KivFloat& inside, AFlatPointerSet<KivFloat>& visited,
                               std::vector<KivFloat*>& pending, AsFloatOf&& asFloat) {
    const auto reach = [&](KivObject* dependency) {
        KivFloat* reached = asFloat(dependency);
        if (reached != nullptr && reached->GetDesignMark() != kInPass && visited.Insert(reached))
            pending.push_back(reached);
    };
    for (KivObject* dependency : inside.GetDependencies())
        reach(dependency);
    while (!pending.empty()) {
        KivFloat* current = pending.back();
        pending.pop_back();
        if (IsDesignatedOutputValue(*current))
            current->SetDesignMark(KivFloat::DesignRelated);
        for (KivObject* dependency : current->GetDependencies())
            reach(dependency);
    }
}

// Calls `use` with every value of the subtree in the order of a KivValueWalk from `root` (a
// folder's members from the last to the first, each followed by its own subtree), holding only
// the places reached in the folders entered.
template <typename Use> void ForEachValueBelow(KivObject* root, Use use) {
    struct Place {
        const KivMemberList* members;
        std::size_t left;
    };
    std::vector<Place> places;
    const auto reach = [&](KivObject* object) {
        if (object->IsValue())
            use(*static_cast<KivValue*>(object));
        if (object->IsFolder()) {
            const KivMemberList& members = static_cast<const KivFolder*>(object)->GetMembersMade();
            places.push_back(Place{&members, members.size()});
        }
    };
    reach(root);
    while (!places.empty()) {
        Place& top = places.back();
        if (top.left == 0) {
            places.pop_back();
            continue;
        }
        reach((*top.members)[--top.left]);
    }
}

// AsFloat for the values of a walk, by their stamped class where they have one: the values of a
// model are of a few classes, whose answers are kept.
class FloatTest {
public:
    KivFloat* operator()(KivObject* object) {
        const KivRuntimeClass* stamped = object != nullptr ? object->GetStampedRuntimeClass() : nullptr;
        if (stamped == nullptr)
            return AsFloat(object);
        return (m_tests.Of(stamped) & 1u) != 0 ? static_cast<KivFloat*>(object) : nullptr;
    }

private:
    KivClassTests m_tests{KivFloat::GetRuntimeClass()};
};

// Calls `use` with every float value of the subtree, found by `asFloat`.
template <typename Use> void ForEachFloatBelow(KivObject* root, FloatTest& asFloat, Use use) {
    ForEachValueBelow(root, [&](KivValue& value) {
        if (KivFloat* floatValue = asFloat(&value))
            use(*floatValue);
    });
}

// Calls `use` with every value of the subtree that carries the mark of the pass: its float values
// until they are classified (no other value takes that mark), without testing classes again.
template <typename Use> void ForEachValueInPassBelow(KivObject* root, Use use) {
    ForEachValueBelow(root, [&](KivValue& value) {
        if (value.GetClassificationMark() == kInPass)
            use(static_cast<KivFloat&>(value));
    });
}

// IsDesignRelatedByItself for the values of a walk, whether the last owner met is a design
// variable or design measure kept: the values of a folder come one after the other.
class DesignRelatedTest {
public:
    explicit DesignRelatedTest(const DesignClasses& design) : m_design(design) {}
    bool operator()(const KivFloat& value) {
        if (value.GetMemberSpec().GetEvalMoment() == EvalMoment::DesignMeasureVar)
            return true;
        const KivFolder* owner = value.GetOwner();
        if (owner != m_owner || !m_known) {
            m_owner = owner;
            m_known = true;
            m_owned = IsOwnedByDesignDefinition(value, m_design);
        }
        return m_owned;
    }

private:
    const DesignClasses& m_design;
    const KivFolder* m_owner = nullptr;
    bool m_known = false;
    bool m_owned = false;
};

// ClassifyDesignUseBelow for a subtree that is the one value `value`.
void ClassifyAlone(KivFloat& value) {
    value.SetDesignMark(kInPass);
    try {
        if (!value.GetDependencies().empty()) {
            AFlatPointerSet<KivFloat> visited;
            std::vector<KivFloat*> pending;
            MarkReachedOutputsOutside(value, visited, pending, AsFloat);
        }
        const bool related =
            IsDesignRelatedByItself(value, DesignClasses::Find()) || IsDesignatedOutputValue(value);
        value.SetDesignMark(related ? KivFloat::DesignRelated : KivFloat::NotDesignRelated);
    } catch (...) {
        value.SetDesignMark(KivFloat::DesignUnclassified);
        throw;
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
    // A value of the subtree ends design-related when it is so by itself or is a designated output
    // value; every designated output value outside the subtree that the subtree's values reach
    // through their float dependencies becomes design-related too. The subtree's values carry a
    // mark of the pass until they are classified, so that the search of the outside stops where
    // it comes back into the subtree (the value it comes back to searches on from there) and
    // keeps only the values it reached; the subtree is walked twice instead of being listed: the
    // load's tree is at its largest here. A value classified already that a later search reaches
    // is searched past like an outside value: the search only marks designated output values
    // design-related, which the classification of the subtree's values does as well.
    if (!root->IsFolder()) {
        // A member value on its own (a load that makes members late classifies each one): the
        // same pass over the one value, without the walks and without a search where it depends
        // on nothing.
        if (root->IsValue())
            if (KivFloat* value = AsFloat(root))
                ClassifyAlone(*value);
        return;
    }
    FloatTest asFloat;
    ForEachFloatBelow(root, asFloat, [](KivFloat& value) { value.SetDesignMark(kInPass); });
    const DesignClasses design = DesignClasses::Find();
    DesignRelatedTest relatedByItself(design);
    AFlatPointerSet<KivFloat> visited;
    std::vector<KivFloat*> pending;
    try {
        ForEachValueInPassBelow(root, [&](KivFloat& value) {
            if (!value.GetDependencies().empty())
                MarkReachedOutputsOutside(value, visited, pending, asFloat);
            const bool related = relatedByItself(value) || IsDesignatedOutputValue(value);
            value.SetDesignMark(related ? DesignRelated : NotDesignRelated);
        });
    } catch (...) {
        // A failed search leaves the values it did not come to unclassified.
        ForEachValueInPassBelow(root, [](KivFloat& value) { value.SetDesignMark(DesignUnclassified); });
        throw;
    }
}
