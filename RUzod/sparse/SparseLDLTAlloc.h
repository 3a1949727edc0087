#pragma once

// Heap helpers of the sparse LDLᵀ records: zeroed or raw arrays that report failure as null.
// An empty array is a valid one-element allocation, so a size of 0 is never mistaken for a failure.

#include <cstddef>
#include <cstdlib>

namespace RUzod::LinAlg::mf_detail {

template <class T> T* zeroed(std::size_t count) {
    return static_cast<T*>(std::calloc(count > 0 ? count : 1, sizeof(T)));
}

template <class T> T* raw(std::size_t count) {
    return static_cast<T*>(std::malloc((count > 0 ? count : 1) * sizeof(T)));
}

inline std::size_t area(int rows, int cols) {
    return static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
}

} // namespace RUzod::LinAlg::mf_detail
