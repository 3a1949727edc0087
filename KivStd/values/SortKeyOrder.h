#pragma once
// The order in which "ObjSort" puts its keys: numbers, integers and case-folded texts by their
// values, smallest first (or largest first when descending), and a NaN after every number in both
// directions. The order is a strict weak order for every key, NaN included, as std::sort needs.

#include <cmath>
#include <type_traits>

template <typename Key> struct SortKeyBefore {
    bool ascending = true;

    // True when key a comes before key b.
    bool operator()(const Key& a, const Key& b) const {
        if constexpr (std::is_floating_point_v<Key>) {
            const bool nanA = std::isnan(a);
            const bool nanB = std::isnan(b);
            if (nanA || nanB)
                return !nanA && nanB;
        }
        return ascending ? a < b : b < a;
    }
};
