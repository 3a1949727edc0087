#pragma once
// Shared pieces of the object-tree benchmarks.

#include "Kivlang/MemberSpec.h"

#include <string>
#include <vector>

namespace kivbench {

inline const MemberSpec kSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal);

// "Member0", "Member1", ...: `count` distinct names.
inline std::vector<std::string> MemberNames(int count) {
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        names.push_back("Member" + std::to_string(i));
    return names;
}

} // namespace kivbench
