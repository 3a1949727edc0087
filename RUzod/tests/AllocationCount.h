#pragma once
// Counts every allocation through operator new in a test or benchmark program, so that it can
// show what a piece of work allocates: the difference of allocationCount around it. The header
// replaces the program's operator new and delete: include it in one source file of a program.

#include <atomic>
#include <cstdlib>
#include <new>

inline std::atomic<long> allocationCount{0};

void* operator new(std::size_t size) {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
// The replaced operator new takes its memory from malloc, which free gives back.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop
