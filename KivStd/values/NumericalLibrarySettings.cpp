#include "KivStd/values/NumericalLibrarySettings.h"

#include <omp.h>

#include <algorithm>

extern "C" {
void openblas_set_num_threads(int threads);
int openblas_get_num_threads(void);
}

void SetBlasThreadCount(int count) {
    // Asked again for the count it runs, OpenBLAS would start its pool again if it was stopped
    // (the programs' start stops it: core/start).
    count = std::max(count, 1);
    if (openblas_get_num_threads() != count)
        openblas_set_num_threads(count);
}

int GetBlasThreadCount() {
    return openblas_get_num_threads();
}

void SetOpenMPDynamic(bool dynamic) {
    omp_set_dynamic(dynamic ? 1 : 0);
}

bool GetOpenMPDynamic() {
    return omp_get_dynamic() != 0;
}

void SetNumericalLibrariesToStartupThreads() {
    SetBlasThreadCount(1);
    SetOpenMPDynamic(false);
}
