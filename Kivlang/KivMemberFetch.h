#pragma once
// The walks over a model's tree (the load's passes and the passes of every moment) visit most
// objects of a large model one after another, and the objects lie far apart in memory: a walk
// over a folder first asks for the members it is about to visit (up to kMembersFetchedAhead) to
// be brought into the cache, so that their loads overlap instead of each visit waiting for its own.

#include "Kivlang/KivFolder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr std::size_t kMembersFetchedAhead = 32;

// Asks for the first members of the list.
inline void FetchMembersAhead(const KivMemberList& members) {
    const std::size_t count = std::min(members.size(), kMembersFetchedAhead);
    for (std::size_t i = 0; i < count; ++i)
        __builtin_prefetch(members[i]);
}

// Asks for the first members of the list that `listed` names by their places.
inline void FetchListedMembersAhead(const KivMemberList& members, const std::vector<std::uint32_t>& listed) {
    const std::size_t count = std::min(listed.size(), kMembersFetchedAhead);
    for (std::size_t i = 0; i < count; ++i)
        __builtin_prefetch(members[listed[i]]);
}
