#pragma once
// Kivano started once for all benchmarks of the standard library (one start per process: the
// benchmarks of every file share it).

#include "KivStd/KivStdGlobalRoot.h"
#include "KivStd/KivStdModule.h"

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

} // namespace benchsupport
