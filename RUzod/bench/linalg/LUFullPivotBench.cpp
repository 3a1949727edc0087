// Dense LU with complete pivoting against LAPACK's partial-pivoting LU (dgetrf + dgetrs), factor
// and solve of the same random system, both on one thread and alternating within every
// repetition. Reported: the minimum times of each ("kivano_ms", "lapack_ms"), their ratio
// ("ratio", below 1 when Kivano is faster) and the relative difference of the two solutions
// ("rel_diff", largest difference over the largest entry of LAPACK's solution).

#include "RUzod/linalg/LUFullPivot.h"

#include <benchmark/benchmark.h>
#include <cblas.h>
#include <lapacke.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace {

const bool kSingleThreaded = [] {
    openblas_set_num_threads(1);
    return true;
}();

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void LUCompletePivotingAgainstLapack(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::mt19937 random(static_cast<unsigned>(n));
    std::uniform_real_distribution<double> value(-1, 1);
    std::vector<double> a(static_cast<std::size_t>(n) * n), b(static_cast<std::size_t>(n));
    for (double& x : a)
        x = value(random);
    for (double& x : b)
        x = value(random);

    std::vector<double> work(a.size()), x(b.size()), y(b.size());
    std::vector<int> rowPerm(b.size()), colPerm(b.size());
    std::vector<lapack_int> pivots(b.size());
    double kivano = 1e300, lapack = 1e300;
    int rank = 0, unsatisfied = 0;
    lapack_int info = 0;
    for (auto _ : state) {
        work = a;
        x = b;
        auto start = std::chrono::steady_clock::now();
        rank =
            RUzod::LinAlg::LUFactorFullPivot(work.data(), n, n, rowPerm.data(), colPerm.data(), 1.05, 1e-16);
        unsatisfied = RUzod::LinAlg::LUSolveFullPivot(work.data(), n, n, x.data(), 1, rowPerm.data(),
                                                      colPerm.data(), rank, 1e-12);
        const double kivanoTime = Seconds(start);
        benchmark::DoNotOptimize(x.data());

        work = a;
        y = b;
        start = std::chrono::steady_clock::now();
        info = LAPACKE_dgetrf(LAPACK_ROW_MAJOR, n, n, work.data(), n, pivots.data());
        if (info == 0)
            info = LAPACKE_dgetrs(LAPACK_ROW_MAJOR, 'N', n, 1, work.data(), n, pivots.data(), y.data(), 1);
        const double lapackTime = Seconds(start);
        benchmark::DoNotOptimize(y.data());

        state.SetIterationTime(kivanoTime);
        kivano = std::min(kivano, kivanoTime);
        lapack = std::min(lapack, lapackTime);
    }
    if (rank != n || unsatisfied != 0 || info != 0) {
        state.SkipWithError("a factorisation failed on the random system");
        return;
    }
    double difference = 0, size = 0;
    for (std::size_t k = 0; k < x.size(); ++k) {
        difference = std::max(difference, std::abs(x[k] - y[k]));
        size = std::max(size, std::abs(y[k]));
    }
    state.counters["kivano_ms"] = kivano * 1e3;
    state.counters["lapack_ms"] = lapack * 1e3;
    state.counters["ratio"] = kivano / lapack;
    state.counters["rel_diff"] = difference / size;
}
BENCHMARK(LUCompletePivotingAgainstLapack)
    ->Arg(100)
    ->Arg(300)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
