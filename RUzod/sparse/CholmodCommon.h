#pragma once
// One CHOLMOD common (its settings, statistics and workspace) per thread, shared by the factor
// objects made on that thread, so that an object does not start, size and finish its own.

#include <memory>

struct cholmod_common_struct;

namespace RUzod::CHOLMOD {

// The calling thread's common, started on first use. A holder makes all its CHOLMOD calls with the
// common it got, frees what it allocated with it, and sets the settings it relies on before each
// call (other holders change them). The common is finished once its thread has ended (or the
// process exits) and the last holder has let it go. Like the objects holding it, a common is used
// by one thread at a time.
std::shared_ptr<cholmod_common_struct> ThreadCommon();

} // namespace RUzod::CHOLMOD
