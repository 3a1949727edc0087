// Kivano's sparse LDLᵀ against CHOLMOD on grid Laplacians, with the same (AMD) ordering and BLAS on
// one thread. Each run times both and reports the ratio Kivano / CHOLMOD as the counter "ratio".
// Run with OMP_NUM_THREADS=1 so that CHOLMOD's own OpenMP loops stay on one thread as well:
//   OMP_NUM_THREADS=1 build/RUzod/RUzod_bench --benchmark_filter='BM_Factorise|BM_Solve'

#include "RUzod/SparseLDLTNumeric.h"
#include "RUzod/tests/SparseTestMatrices.h"

#include <benchmark/benchmark.h>
#include <cholmod.h>

#include <chrono>
#include <string>
#include <vector>

using namespace RUzod::LinAlg;
using namespace RUzod::LinAlg::sparsetest;

namespace {

const bool kSingleThreaded = useSingleThreadedBlas();

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One grid Laplacian analysed by both solvers with Kivano's AMD ordering.
class Pair {
public:
    explicit Pair(CscPtr A) : A_(std::move(A)) {
        cholmod_start(&common_);
        common_.nmethods = 1;
        common_.method[0].ordering = CHOLMOD_GIVEN;
        common_.postorder = 1;
        const int n = A_->ncol;
        S_.reset(mf_symbolic(A_.get(), nullptr, 0, 1e-14, 0));
        const int nnz = A_->colPtr[n];
        C_ = cholmod_allocate_sparse(n, n, nnz, 1, 1, 1, CHOLMOD_REAL, &common_);
        std::copy(A_->colPtr, A_->colPtr + n + 1, static_cast<int*>(C_->p));
        std::copy(A_->rowIdx, A_->rowIdx + nnz, static_cast<int*>(C_->i));
        std::copy(A_->values, A_->values + nnz, static_cast<double*>(C_->x));
        L_ = cholmod_analyze_p(C_, S_->perm, nullptr, 0, &common_);
        b_.assign(static_cast<std::size_t>(n), 1.0);
    }
    ~Pair() {
        cholmod_free_factor(&L_, &common_);
        cholmod_free_sparse(&C_, &common_);
        cholmod_finish(&common_);
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;

    double factorKivano() {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(mf_numeric(S_.get(), A_.get(), nullptr, 'N'));
        return secondsSince(start);
    }
    double factorCholmod() {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(cholmod_factorize(C_, L_, &common_));
        return secondsSince(start);
    }
    double solveKivano() {
        std::vector<double> x = b_;
        const auto start = Clock::now();
        benchmark::DoNotOptimize(mf_solve(S_.get(), x.data(), 1, 0));
        return secondsSince(start);
    }
    double solveCholmod() {
        cholmod_dense B;
        B.nrow = b_.size();
        B.ncol = 1;
        B.nzmax = b_.size();
        B.d = b_.size();
        B.x = b_.data();
        B.z = nullptr;
        B.xtype = CHOLMOD_REAL;
        B.dtype = CHOLMOD_DOUBLE;
        const auto start = Clock::now();
        cholmod_dense* X = cholmod_solve(CHOLMOD_A, L_, &B, &common_);
        const double seconds = secondsSince(start);
        cholmod_free_dense(&X, &common_);
        return seconds;
    }
    int order() const { return A_->ncol; }

private:
    CscPtr A_;
    SolverPtr S_;
    cholmod_common common_{};
    cholmod_sparse* C_ = nullptr;
    cholmod_factor* L_ = nullptr;
    std::vector<double> b_;
};

CscPtr grid(int side, int dims) {
    return dims == 2 ? laplacian(side, side) : laplacian(side, side, side);
}

// Times one phase of both solvers in every iteration; the manual time is Kivano's.
void compare(benchmark::State& state, double (Pair::*kivanoPhase)(), double (Pair::*cholmodPhase)()) {
    Pair pair(grid(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
    pair.factorKivano();
    pair.factorCholmod();
    double kivano = 0.0;
    double cholmod = 0.0;
    for (auto _ : state) {
        const double k = (pair.*kivanoPhase)();
        cholmod += (pair.*cholmodPhase)();
        kivano += k;
        state.SetIterationTime(k);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["n"] = pair.order();
    state.counters["kivano_ms"] = 1e3 * kivano / runs;
    state.counters["cholmod_ms"] = 1e3 * cholmod / runs;
    state.counters["ratio"] = kivano / cholmod;
}

void BM_Factorise(benchmark::State& state) {
    compare(state, &Pair::factorKivano, &Pair::factorCholmod);
}

void BM_Solve(benchmark::State& state) {
    compare(state, &Pair::solveKivano, &Pair::solveCholmod);
}

// {side, dimensions}: 2-D grids of about 1e3, 1e4 and 1e5 unknowns, 3-D grids of about 1e3, 1e4, 1e5.
void gridSizes(benchmark::internal::Benchmark* b) {
    for (int side : {32, 100, 316}) {
        b->Args({side, 2});
    }
    for (int side : {10, 22, 46}) {
        b->Args({side, 3});
    }
}

BENCHMARK(BM_Factorise)->Apply(gridSizes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Solve)->Apply(gridSizes)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
