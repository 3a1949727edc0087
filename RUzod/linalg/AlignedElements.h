#pragma once
// Element buffers of the full matrices: 64-byte aligned for the vectorised BLAS and LAPACK
// kernels that work on them directly. Internal to the numerics library's sources.

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace RUzod::LinAlg {

constexpr std::size_t elementAlignment = 64;

// A buffer of count elements (null for none); throws std::bad_alloc when memory runs out.
template <class T> T* AllocateElements(std::size_t count) {
    if (count == 0)
        return nullptr;
    const std::size_t bytes =
        (count * sizeof(T) + elementAlignment - 1) / elementAlignment * elementAlignment;
    void* memory = std::aligned_alloc(elementAlignment, bytes);
    if (memory == nullptr)
        throw std::bad_alloc();
    return static_cast<T*>(memory);
}

inline void ReleaseElements(void* buffer) {
    std::free(buffer);
}

struct ElementsDeleter {
    void operator()(void* buffer) const { ReleaseElements(buffer); }
};

template <class T> using ElementsPtr = std::unique_ptr<T[], ElementsDeleter>;

} // namespace RUzod::LinAlg
