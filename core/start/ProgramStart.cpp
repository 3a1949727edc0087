// The start of Kivano's programs and test programs, once their shared libraries have started.
//
// OpenBLAS starts a pool of threads when it is loaded, one per processor, and each of them spins
// on sched_yield for a while before it sleeps: on 15 processors about 0.7 CPU-seconds at every
// start, most of a short program's time, and a core taken from the program's own threads on a
// small machine. Kivano runs the numerical libraries on one thread unless the System values ask
// for more (NumThreads, for which OpenBLAS starts its pool again), so the pool is stopped as soon
// as the libraries have started, unless the environment chose a number of threads
// (OPENBLAS_NUM_THREADS), which stays the library's.
//
// The program links OpenBLAS or not: the library's functions are looked for, not required.

#include <cstdlib>

extern "C" {
void openblas_set_num_threads(int threads) __attribute__((weak));
void blas_thread_shutdown_(void) __attribute__((weak));
}

namespace {

// A program's own initialisers run after those of its shared libraries, before main.
__attribute__((constructor)) void StopTheNumericalLibraryPool() {
    if (openblas_set_num_threads == nullptr || blas_thread_shutdown_ == nullptr)
        return;
    if (std::getenv("OPENBLAS_NUM_THREADS") != nullptr)
        return;
    // One thread first, so that no call finds the pool missing and starts it again.
    openblas_set_num_threads(1);
    blas_thread_shutdown_();
}

} // namespace
