#include "Kivlang/AExpectedMembers.h"

#include "Kivlang/ASharedListSteps.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/ObjectMessages.h"

#include <algorithm>
#include <cstdint>

namespace {

enum LimitsStep : std::uint64_t { kAppendLimits, kTightenLimits, kEraseLimits };

std::uint64_t KeyOf(std::int32_t searchLevels) {
    return static_cast<std::uint32_t>(searchLevels);
}

} // namespace

void AExpectedMembers::Expect(const KivRuntimeClass* runtimeClass, std::uint64_t minimum,
                              std::uint64_t maximum, std::int32_t searchLevels) {
    thread_local ASharedListSteps<Limits, 5> steps;
    if (AddClass(runtimeClass)) {
        steps.Change(m_limits, {kAppendLimits, 0, minimum, maximum, KeyOf(searchLevels)}, [&](auto& list) {
            list.push_back({minimum, maximum, searchLevels});
        });
        return;
    }
    const std::size_t index = IndexOf(runtimeClass);
    steps.Change(m_limits, {kTightenLimits, index, minimum, maximum, KeyOf(searchLevels)}, [&](auto& list) {
        Limits& limits = list[index];
        limits.minimum = std::max(limits.minimum, minimum);
        if (limits.maximum == 0 || (maximum != 0 && maximum < limits.maximum))
            limits.maximum = maximum;
        limits.searchLevels = searchLevels;
    });
}

void AExpectedMembers::Remove(const KivRuntimeClass* runtimeClass) {
    const auto index = static_cast<std::ptrdiff_t>(IndexOf(runtimeClass));
    if (!RemoveClass(runtimeClass))
        return;
    thread_local ASharedListSteps<Limits, 5> steps;
    steps.Change(m_limits, {kEraseLimits, static_cast<std::uint64_t>(index), 0, 0, 0},
                 [index](auto& list) { list.erase(list.begin() + index); });
}

std::string AExpectedMembers::RangeText(std::size_t index) const {
    const std::uint64_t minimum = GetMinimum(index);
    const std::uint64_t maximum = GetMaximum(index);
    if (maximum == minimum)
        return std::to_string(minimum);
    if (maximum == 0)
        return std::to_string(minimum) + "..Inf";
    return std::to_string(minimum) + ".." + std::to_string(maximum);
}

// The objects of the class below `folder`: each member, or the target of a linked reference, that
// is of the class, and what the search of each member folder finds while levels remain. The
// result for each folder is remembered for the whole search: a folder reached again (through
// references) contributes what it contributed the first time, whatever levels remain, and a
// folder reached again while it is being searched (a reference cycle) contributes nothing.
const std::vector<KivObject*>& AExpectedMembers::Search(const KivFolder& folder,
                                                        const KivRuntimeClass* runtimeClass,
                                                        std::int32_t levels, SearchMemo& memo) {
    const auto [slot, inserted] = memo.try_emplace(&folder);
    std::vector<KivObject*>& found = slot->second; // element references survive rehashing
    if (!inserted)
        return found;
    std::vector<KivObject*> matches;
    // Members a folder put off are its class's own settings, which no expectation counts: the
    // search takes the folder as it stands.
    const KivMemberList& members = folder.GetMembersMade();
    for (std::size_t i = 0; i < members.size(); ++i) {
        KivObject* member = members[i];
        if (member->IsReferenceFlagSet() && member->GetLinkedTarget() != nullptr)
            member = member->GetLinkedTarget();
        if (member->IsDerivedFrom(runtimeClass))
            matches.push_back(member);
        if (member->IsFolder() && levels != 0) {
            const std::vector<KivObject*>& below = Search(
                static_cast<const KivFolder&>(*member), runtimeClass, levels > 0 ? levels - 1 : levels, memo);
            matches.insert(matches.end(), below.begin(), below.end());
        }
    }
    found = std::move(matches);
    return found;
}

std::vector<KivObject*> AExpectedMembers::Matches(std::size_t index) const {
    // Only a folder makes its expected members, with itself as their object (or none).
    const auto* folder = static_cast<const KivFolder*>(GetObject());
    if (folder == nullptr)
        return {};
    SearchMemo memo;
    return Search(*folder, GetClass(index), GetSearchLevels(index), memo);
}

std::uint64_t AExpectedMembers::CountMatches(std::size_t index) const {
    // A search of the folder's own members alone is counted as it goes, without the search's
    // lists: the folder's members (or their linked targets) of the class.
    const auto* folder = static_cast<const KivFolder*>(GetObject());
    if (folder == nullptr || GetSearchLevels(index) != 0)
        return Matches(index).size();
    const KivRuntimeClass* runtimeClass = GetClass(index);
    std::uint64_t count = 0;
    for (KivObject* member : folder->GetMembersMade()) {
        if (member->IsReferenceFlagSet() && member->GetLinkedTarget() != nullptr)
            member = member->GetLinkedTarget();
        if (member->IsDerivedFrom(runtimeClass))
            ++count;
    }
    return count;
}

std::uint64_t AExpectedMembers::CollectMembers(const KivRuntimeClass* runtimeClass,
                                               std::vector<KivObject*>& collected) {
    const std::size_t index = IndexOf(runtimeClass);
    if (index == GetCount())
        return 0;
    const std::vector<KivObject*> matches = Matches(index);
    collected.insert(collected.end(), matches.begin(), matches.end());
    return matches.size();
}

int AExpectedMembers::Validate() {
    int unmet = 0;
    if (GetCount() == 0)
        return unmet;
    // Every search counts members made and what lies below them: a folder with none made (a
    // drawing that puts its members off) meets each expectation with none found.
    const auto* folder = static_cast<const KivFolder*>(GetObject());
    const bool noneMade = folder == nullptr || folder->GetMembersMade().empty();
    for (std::size_t i = 0; i < GetCount(); ++i) {
        // An expectation of any number (no least, no most) is met whatever the members are.
        if (GetMinimum(i) == 0 && GetMaximum(i) == 0)
            continue;
        const std::uint64_t found = noneMade ? 0 : CountMatches(i);
        const bool met = GetMinimum(i) <= found && (GetMaximum(i) == 0 || found <= GetMaximum(i));
        if (met)
            continue;
        ++unmet;
        AErrorInObject_MemberExpectationNotSatisfied(dynamic_cast<const KivFolder*>(GetObject()),
                                                     static_cast<int>(i), found)
            .Report(__FILE__, __LINE__);
    }
    return unmet;
}
