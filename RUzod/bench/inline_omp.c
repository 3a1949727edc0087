/* Runs OpenMP parallel regions inline on the calling thread, for timing a peer library on one
   thread without the OpenMP runtime's cost per region. Debian's CHOLMOD opens a region per
   supernode; even with OMP_THREAD_LIMIT=1 the runtime then makes futex system calls, which on
   some virtual machines cost more than the supernode's arithmetic. Not part of any build:
     gcc -O2 -shared -fPIC -o /tmp/libinline_omp.so RUzod/bench/inline_omp.c
     OPENBLAS_NUM_THREADS=1 OMP_THREAD_LIMIT=1 LD_PRELOAD=/tmp/libinline_omp.so build/RUzod/RUzod_bench */

void GOMP_parallel(void (*fn)(void *), void *data, unsigned num_threads, unsigned flags) {
    (void)num_threads;
    (void)flags;
    fn(data);
}
/* The older interface: the caller runs fn itself between these two. */
void GOMP_parallel_start(void (*fn)(void *), void *data, unsigned num_threads) {
    (void)fn;
    (void)data;
    (void)num_threads;
}
void GOMP_parallel_end(void) {}
void GOMP_barrier(void) {}
void GOMP_critical_start(void) {}
void GOMP_critical_end(void) {}
int omp_get_thread_num(void) { return 0; }
int omp_get_num_threads(void) { return 1; }
int omp_get_max_threads(void) { return 1; }
int omp_in_parallel(void) { return 0; }
