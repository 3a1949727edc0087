// Dense numerics: LU with complete pivoting against LAPACK's partial-pivoting LU on the same
// matrices, the Euler-parameter conversion, and allocation and reuse of matrix buffers.

#include "RUzod/linalg/EulerParameters.h"
#include "RUzod/linalg/LUFullPivot.h"
#include "RUzod/linalg/MatrixFC.h"
#include "RUzod/linalg/Vector.h"

#include <benchmark/benchmark.h>
#include <lapacke.h>

#include <cmath>
#include <random>
#include <vector>

using namespace RUzod::LinAlg;

namespace {

// Seeding with n makes the matrix depend on the size alone, so the two factorisation benchmarks
// get identical input at equal n and repeated runs stay comparable.
std::vector<double> RandomSquare(int n) {
    std::mt19937 random(static_cast<unsigned>(n));
    std::uniform_real_distribution<double> value(-1, 1);
    std::vector<double> a(static_cast<size_t>(n) * n);
    for (double& x : a)
        x = value(random);
    return a;
}

void LUFactorCompletePivoting(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<double> a = RandomSquare(n);
    std::vector<double> work(a.size());
    std::vector<int> rowPerm(static_cast<size_t>(n)), colPerm(static_cast<size_t>(n));
    for (auto _ : state) {
        // The factorisation works in place, so the matrix has to be restored first; without this,
        // later iterations would factor the previous result. The copy is timed too, but it is n²
        // work against n³ and reuses the storage, as the sizes match.
        work = a;
        benchmark::DoNotOptimize(
            LUFactorFullPivot(work.data(), n, n, rowPerm.data(), colPerm.data(), 1.05, 1e-16));
    }
    state.SetComplexityN(n);
}
// Runs n = 8, 16, 32 and so on up to 512. The n³ fit takes its n from SetComplexityN, so the two
// belong together.
BENCHMARK(LUFactorCompletePivoting)->RangeMultiplier(2)->Range(8, 512)->Complexity(benchmark::oNCubed);

void LUFactorLapackPartialPivoting(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<double> a = RandomSquare(n);
    std::vector<double> work(a.size());
    std::vector<lapack_int> pivots(static_cast<size_t>(n));
    for (auto _ : state) {
        work = a;
        // For row-major input LAPACKE transposes into a column-major copy and back, and that is
        // part of the time measured here.
        benchmark::DoNotOptimize(LAPACKE_dgetrf(LAPACK_ROW_MAJOR, n, n, work.data(), n, pivots.data()));
    }
}
BENCHMARK(LUFactorLapackPartialPivoting)->RangeMultiplier(2)->Range(8, 512);

void LUSolveCompletePivoting(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<double> lu = RandomSquare(n);
    std::vector<int> rowPerm(static_cast<size_t>(n)), colPerm(static_cast<size_t>(n));
    // Factored once outside the loop, so only the solve is timed; the solve needs the permutations
    // and rank that come from this very call.
    const int rank = LUFactorFullPivot(lu.data(), n, n, rowPerm.data(), colPerm.data(), 1.05, 1e-16);
    const std::vector<double> b(static_cast<size_t>(n), 1.0);
    std::vector<double> x(b.size());
    for (auto _ : state) {
        // The solve overwrites the right-hand side with the solution, so each iteration starts
        // from b again.
        x = b;
        benchmark::DoNotOptimize(
            LUSolveFullPivot(lu.data(), n, n, x.data(), 1, rowPerm.data(), colPerm.data(), rank, 1e-12));
    }
}
// The library takes powers of the multiplier between the limits and adds the limits themselves: 8,
// 16, 64, 256, 512.
BENCHMARK(LUSolveCompletePivoting)->RangeMultiplier(4)->Range(8, 512);

void MatrixToEulerParameters(benchmark::State& state) {
    const double angle = 0.7;
    const double c = std::cos(angle), s = std::sin(angle);
    const double r[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
    double e[4];
    for (auto _ : state) {
        RUzod::Amatrix2eulerpar(r, e);
        benchmark::DoNotOptimize(e);
        // Makes the compiler treat the writes to e as observed, so the conversion is not dropped
        // although its input never changes.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(MatrixToEulerParameters);

// Solvers resize their work matrices in every step; an unchanged shape must cost nothing.
void MatrixSetSizeSameShape(benchmark::State& state) {
    // Built with the loop's shape, so even the first SetSize call finds nothing to change.
    MatrixFC<double> m(60, 40);
    for (auto _ : state) {
        m.SetSize(60, 40);
        benchmark::DoNotOptimize(m.data);
    }
}
BENCHMARK(MatrixSetSizeSameShape);

void VectorConstructAndFill(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // Declared inside the loop so that construction, fill and destruction are all timed.
        Vector<double> v(n, 0.0);
        benchmark::DoNotOptimize(v.data);
    }
}
BENCHMARK(VectorConstructAndFill)->Arg(3)->Arg(100)->Arg(10000);

} // namespace
