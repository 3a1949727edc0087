#pragma once
// The heap as the benchmarks of loads and memory see it, whichever heap the program has: the
// programs' jemalloc (core/heap) or the C library's. jemalloc's control function is looked up
// at run time, so that the same code serves a build without it.

#include <cstddef>
#include <cstdint>
#include <dlfcn.h>
#include <malloc.h>
#include <string>

namespace benchheap {

using MallctlFunction = int (*)(const char*, void*, std::size_t*, void*, std::size_t);

// jemalloc's mallctl when the program's heap is jemalloc, else null.
inline MallctlFunction Mallctl() {
    static const auto function = reinterpret_cast<MallctlFunction>(dlsym(RTLD_DEFAULT, "mallctl"));
    return function;
}

// jemalloc's transparent huge page mode ("always", "default", "never"); "glibc" for the C
// library's heap.
inline std::string HugePageMode() {
    const MallctlFunction mallctl = Mallctl();
    if (mallctl == nullptr)
        return "glibc";
    const char* mode = nullptr;
    std::size_t length = sizeof mode;
    if (mallctl("opt.thp", &mode, &length, nullptr, 0) != 0 || mode == nullptr)
        return "unknown";
    return mode;
}

// 1 when the heap backs its memory with huge pages (jemalloc's "always"), 0 otherwise.
inline double HugePages() {
    return HugePageMode() == "always" ? 1.0 : 0.0;
}

// Gives memory that the heap keeps after frees back to the system, so that a measured piece of
// work cannot take it without growing the resident size.
inline void ReturnFreedMemory() {
    if (const MallctlFunction mallctl = Mallctl()) {
        // MALLCTL_ARENAS_ALL is 4096 in jemalloc 5.
        mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);
        return;
    }
    malloc_trim(0);
}

// Bytes the program has allocated and not freed.
inline double BytesInUse() {
    if (const MallctlFunction mallctl = Mallctl()) {
        std::uint64_t epoch = 1;
        std::size_t epochLength = sizeof epoch;
        mallctl("epoch", &epoch, &epochLength, &epoch, epochLength);
        std::size_t allocated = 0;
        std::size_t length = sizeof allocated;
        if (mallctl("stats.allocated", &allocated, &length, nullptr, 0) == 0)
            return static_cast<double>(allocated);
    }
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// With the heap's profiling on (MALLOC_CONF="prof:true,lg_prof_sample:0,prof_prefix:<prefix>"), writes
// the allocations live now to a profile file of that prefix, for jeprof (--base another such file
// shows what was made between the two); nothing otherwise.
inline void DumpHeapProfile() {
    if (const MallctlFunction mallctl = Mallctl())
        mallctl("prof.dump", nullptr, nullptr, nullptr, 0);
}

} // namespace benchheap
