#pragma once
// Every form of the global operator new and delete, replaced so that a test or benchmark program
// can count its heap allocations: CountedHeapAllocations() is the number of calls of any form of
// operator new so far. Include this header in exactly one source file of the program (it defines
// the replacements, which a program may have once only).
//
// Every form is replaced, plain and array, aligned, sized and nothrow alike: a form left to the
// library (the nothrow new that std::stable_sort uses, say) would hand memory of another
// allocator to these deletes, which a checking allocator such as AddressSanitizer's refuses.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace kiv_counting_new {

inline std::atomic<long> allocations{0};

// size bytes (at least one) at the given alignment, or null; counted.
inline void* TryAllocate(std::size_t size, std::size_t alignment) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (size == 0)
        size = 1;
    if (alignment <= alignof(std::max_align_t))
        return std::malloc(size);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    return std::aligned_alloc(alignment, rounded);
}

// As the standard's operator new: calls the new-handler until the memory is there, throws
// std::bad_alloc when there is none.
inline void* Allocate(std::size_t size, std::size_t alignment) {
    for (;;) {
        if (void* p = TryAllocate(size, alignment))
            return p;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr)
            throw std::bad_alloc();
        handler();
    }
}

inline void* AllocateNoThrow(std::size_t size, std::size_t alignment) noexcept {
    try {
        return Allocate(size, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace kiv_counting_new

long CountedHeapAllocations() {
    return kiv_counting_new::allocations.load(std::memory_order_relaxed);
}

// The replacements pair malloc with free through the whole program; GCC cannot see that pairing
// once it inlines them into their callers further down the including file.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    return kiv_counting_new::Allocate(size, 0);
}
void* operator new[](std::size_t size) {
    return kiv_counting_new::Allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return kiv_counting_new::Allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return kiv_counting_new::Allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return kiv_counting_new::AllocateNoThrow(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return kiv_counting_new::AllocateNoThrow(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return kiv_counting_new::AllocateNoThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return kiv_counting_new::AllocateNoThrow(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
