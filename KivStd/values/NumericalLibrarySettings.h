#pragma once
// The thread settings of the numerical libraries that Kivano calls: OpenBLAS, which does the
// dense BLAS and LAPACK work, and the OpenMP run time. The System values of the global root
// ("System.Lib.MKL", "System.Lib.OpenMP") are applied through these; Kivano itself runs the
// libraries on one thread.

// The number of threads OpenBLAS uses; at least 1.
void SetBlasThreadCount(int count);
int GetBlasThreadCount();
// Whether the OpenMP run time may adjust the number of threads by itself.
void SetOpenMPDynamic(bool dynamic);
bool GetOpenMPDynamic();
// Kivano's start-up setting: one BLAS thread, no dynamic adjustment.
void SetNumericalLibrariesToStartupThreads();
