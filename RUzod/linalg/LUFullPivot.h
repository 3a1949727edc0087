#pragma once
// Dense LU factorisation with complete pivoting, and the solve with its factors, for small
// and medium systems on plain row-major arrays (element (i, j) of an m × n matrix at i·n + j).
// Used on constraint Jacobians, 3 × 3 rotational measures, filter steady states and by the
// kinematic solvers. Each routine has an int form and a 64-bit form that run the same steps.

#include <cstdint>

namespace RUzod::LinAlg {

// Factorises A in place: U on and above the diagonal, the multipliers of the unit lower factor
// below it. After the call row i of the factors is row rowPerm[i] of the input and column j is
// column colPerm[j]; a null permutation allows no exchange of that kind. A pivot is exchanged in
// only when its magnitude exceeds exchangeThreshold times the diagonal candidate's. Answers the
// numerical rank: the first step whose largest candidate is below singularityTolerance.
int LUFactorFullPivot(double* A, int m, int n, int* rowPerm, int* colPerm, double exchangeThreshold,
                      double singularityTolerance);
std::uint64_t LUFactorFullPivot(double* A, std::uint64_t m, std::uint64_t n, std::uint64_t* rowPerm,
                                std::uint64_t* colPerm, double exchangeThreshold,
                                double singularityTolerance);

// Solves with the factors for nrhs right-hand sides, B (m × nrhs, row-major) overwritten by
// the basic solution in the input's column order. Answers the number of right-hand-side
// entries beyond the rank whose residual reaches the tolerance: 0 means consistent and solved,
// 1 or more means B is not a solution. A negative rank (int form) is counted from the
// diagonal first. With colPerm, B must have room for n rows; a system with more columns than
// rows cannot be solved that way and answers nrhs·(n − m) with B unchanged.
int LUSolveFullPivot(const double* LU, int m, int n, double* B, int nrhs, const int* rowPerm,
                     const int* colPerm, int rank, double tolerance);
std::uint64_t LUSolveFullPivot(const double* LU, std::uint64_t m, std::uint64_t n, double* B,
                               std::uint64_t nrhs, const std::uint64_t* rowPerm, const std::uint64_t* colPerm,
                               std::uint64_t rank, double tolerance);

} // namespace RUzod::LinAlg
