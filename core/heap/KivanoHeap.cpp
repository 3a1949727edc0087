// The heap of Kivano's programs (kivanocon, kivano and the benchmark programs): jemalloc, asked to
// back its memory with transparent huge pages. A step of a large study walks model objects spread
// over hundreds of megabytes; on 4 kB pages much of its time goes to page walks, on 2 MB pages
// the same walk finds its pages in the translation buffer.
//
// KIVANO_HEAP_HUGEPAGES=0 in the environment keeps jemalloc on its default pages, to compare or
// to run where huge pages are scarce. MALLOC_CONF in the environment still overrides either
// setting, as jemalloc documents.
//
// Only programs link this file: libraries and the test programs keep the heap of whatever
// program they are part of, and the sanitizer builds keep the sanitizers' own heap.

#include <cstring>

extern "C" {
// Read by jemalloc once, when it starts, before any option of MALLOC_CONF.
const char* malloc_conf = "thp:always,metadata_thp:auto";
}

namespace {

constexpr const char* kSwitch = "KIVANO_HEAP_HUGEPAGES=";

// Runs before any library of the program starts, so before jemalloc reads malloc_conf: a program
// run with the switch at 0 keeps the default pages.
void ChooseHeapPages(int, char**, char** environment) {
    const std::size_t length = std::strlen(kSwitch);
    for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry)
        if (std::strncmp(*entry, kSwitch, length) == 0 && std::strcmp(*entry + length, "0") == 0)
            malloc_conf = "thp:default,metadata_thp:disabled";
}

// A program's pre-initialisation functions run before the initialisers of its shared libraries.
__attribute__((section(".preinit_array"), used)) void (*const kChooseHeapPages)(int, char**,
                                                                                char**) = ChooseHeapPages;

} // namespace
