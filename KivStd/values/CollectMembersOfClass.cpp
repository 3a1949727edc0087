#include "KivStd/values/CollectMembersOfClass.h"

#include "Kivlang/KivClassTests.h"
#include "Kivlang/KivStyle.h"
#include "Kivlang/KivValue.h"

#include <algorithm>
#include <cstdint>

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

// One walk for several classes of the same walk kind: each member is tested against each class,
// in list order, so every list fills in the order of its own walk.
// `tests` holds the classes of `wanted`, in order.
void CollectAll(const KivFolder& folder, std::span<const CollectWanted> wanted, bool values,
                KivClassTests& tests) {
    for (KivObject* member : values ? folder.GetMembers() : folder.GetMembersMade()) {
        if (member->IsReferenceFlagSet())
            continue;
        if (std::uint32_t bits = tests.Of(member->GetDynamicRuntimeClass())) {
            for (const CollectWanted& entry : wanted) {
                if ((bits & 1u) != 0)
                    entry.found->push_back(member);
                bits >>= 1;
            }
        }
        if (member->IsFolder())
            CollectAll(*static_cast<const KivFolder*>(member), wanted, values, tests);
    }
}

void CollectAll(const KivFolder& folder, std::span<const CollectWanted> wanted, bool values) {
    // More classes than one test list holds are collected in turns, each turn a walk of its own
    // over the tree as it stands.
    for (std::size_t first = 0; first < wanted.size(); first += KivClassTests::MaxClasses) {
        const std::span<const CollectWanted> turn =
            wanted.subspan(first, std::min(KivClassTests::MaxClasses, wanted.size() - first));
        KivClassTests tests;
        for (const CollectWanted& entry : turn)
            tests.Add(entry.wanted);
        CollectAll(folder, turn, values, tests);
    }
}

} // namespace

void CollectMembersOfClass(const KivFolder& folder, const KivRuntimeClass* wanted,
                           std::vector<KivObject*>& found) {
    if (wanted == nullptr)
        return;
    Collect(folder, wanted, ValuesMayBeOf(wanted), found);
}

void CollectMembersOfClasses(const KivFolder& folder, std::span<const CollectWanted> wanted) {
    // A walk that takes the members put off makes them, which the walks after it see: the classes
    // are taken in runs of one walk kind, the runs in list order, as separate walks would be.
    std::vector<CollectWanted> run;
    bool runValues = false;
    for (const CollectWanted& entry : wanted) {
        if (entry.wanted == nullptr)
            continue;
        const bool values = ValuesMayBeOf(entry.wanted);
        if (!run.empty() && values != runValues) {
            CollectAll(folder, run, runValues);
            run.clear();
        }
        runValues = values;
        run.push_back(entry);
    }
    if (!run.empty())
        CollectAll(folder, run, runValues);
}
