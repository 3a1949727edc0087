/*
 * Lazily starts a CHOLMOD common per thread and shares its ownership with callers.
 */
#include "RUzod/sparse/CholmodCommon.h"

#include <cholmod.h>

namespace RUzod::CHOLMOD {

namespace {

struct Finish {
    void operator()(cholmod_common* common) const {
        // Frees the workspace the struct points to, so it must come before the delete.
        cholmod_finish(common);
        delete common;
    }
};

} // namespace

std::shared_ptr<cholmod_common> ThreadCommon() {
    thread_local std::shared_ptr<cholmod_common> common;
    if (!common) {
        auto* started = new cholmod_common;
        cholmod_start(started);
        started->print = 0;
        common.reset(started, Finish{});
    }
    return common;
}

} // namespace RUzod::CHOLMOD
