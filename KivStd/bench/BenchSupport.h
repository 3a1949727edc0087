#pragma once
// Kivano started once for all benchmarks of the standard library (one start per process: the
// benchmarks of every file share it).

#include "KivStd/KivStdGlobalRoot.h"
#include "KivStd/KivStdModule.h"

#include <algorithm>
#include <chrono>

namespace benchsupport {

struct Started {
    Started() {
        const KivanoModule modules[] = {KivlangModule(), KivStdModule()};
        KivanoStartup(modules);
    }
    ~Started() { KivanoShutdown(); }
};

inline KivStdGlobalRoot& StartedGlobalRoot() {
    static Started started;
    return *GetKivStdGlobalRoot();
}

// The fastest of `runs` runs of f, in seconds: the peer's time beside a benchmark's own.
template <typename F> double Fastest(int runs, F&& f) {
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        f();
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

} // namespace benchsupport
