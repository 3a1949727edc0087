#pragma once
// The number of heap allocations through operator new so far in the numerics' benchmark
// program, which replaces operator new once (in KinOptSolverBench.cpp): a benchmark reads it
// before and after a step to show what the step allocates.
long BenchHeapAllocations();
