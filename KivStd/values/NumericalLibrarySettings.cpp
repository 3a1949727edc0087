#include "KivStd/values/NumericalLibrarySettings.h"

#include <omp.h>

#include <algorithm>

extern "C" {
void openblas_set_num_threads(int threads);
int openblas_get_num_threads(void);
}

void SetBlasThreadCount(int count) {
    openblas_set_num_threads(std::max(count, 1));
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
