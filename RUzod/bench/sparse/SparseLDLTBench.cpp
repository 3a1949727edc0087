// Kivano's sparse LDLᵀ against CHOLMOD (linked directly) on grid Laplacians, both on one thread.
// Every iteration runs Kivano and CHOLMOD on the same matrix, one after the other (the order
// alternating between iterations); the counters give the fastest time of each, their ratio
// Kivano / CHOLMOD and the relative difference of the two solutions.
//   BM_Analyse: ordering (AMD for both) and symbolic analysis.
//   BM_FactorSolve: numeric factorisation and one solve, CHOLMOD given Kivano's ordering.
// Run with one BLAS and OpenMP thread (Debian's CHOLMOD asks for 4 OpenMP threads otherwise):
//   OPENBLAS_NUM_THREADS=1 OMP_THREAD_LIMIT=1 build/RUzod/RUzod_bench
//       --benchmark_filter='BM_Analyse|BM_FactorSolve'
// Even so, CHOLMOD's OpenMP regions (one per supernode) cost a futex system call each, which a
// virtual machine can make dearer than the arithmetic; inline_omp.c beside this file runs them
// inline (LD_PRELOAD) to time CHOLMOD's own work.

#include "RUzod/sparse/SparseLDLTNumeric.h"
#include "RUzod/tests/SparseTestMatrices.h"

#include <benchmark/benchmark.h>
#include <cholmod.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <vector>

using namespace RUzod::LinAlg;
using namespace RUzod::LinAlg::sparsetest;

namespace {

const bool kSingleThreaded = useSingleThreadedBlas();

// Times are the process's processor time (all threads, user and system), which a loaded machine
// disturbs far less than the wall clock and which would count any second thread of either side.
struct Clock {
    using time_point = double;
    static double now() {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
    }
};

double secondsSince(double start) {
    return Clock::now() - start;
}

void warnAboutThreads() {
    static const bool warned = [] {
        if (std::getenv("OMP_THREAD_LIMIT") == nullptr || std::getenv("OPENBLAS_NUM_THREADS") == nullptr) {
            std::fprintf(stderr,
                         "warning: set OPENBLAS_NUM_THREADS=1 and OMP_THREAD_LIMIT=1 for a one-thread "
                         "comparison\n");
        }
        return true;
    }();
    (void)warned;
}

CscPtr grid(int side, int dims) {
    return dims == 2 ? laplacian(side, side) : laplacian(side, side, side);
}

// A CHOLMOD view of a full symmetric matrix that reads its upper triangle.
cholmod_sparse* cholmodCopy(const mf_csc& A, cholmod_common* common) {
    const int n = A.ncol;
    const int nnz = A.colPtr[n];
    cholmod_sparse* C = cholmod_allocate_sparse(n, n, nnz, 1, 1, 1, CHOLMOD_REAL, common);
    std::copy(A.colPtr, A.colPtr + n + 1, static_cast<int*>(C->p));
    std::copy(A.rowIdx, A.rowIdx + nnz, static_cast<int*>(C->i));
    std::copy(A.values, A.values + nnz, static_cast<double*>(C->x));
    return C;
}

double relativeDifference(const double* x, const double* y, std::size_t n) {
    double d = 0.0;
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        d += (x[i] - y[i]) * (x[i] - y[i]);
        s += y[i] * y[i];
    }
    return s > 0.0 ? std::sqrt(d / s) : std::sqrt(d);
}

// The fastest time of each side over the iterations, reported as counters; the manual time is
// Kivano's.
struct Timings {
    double kivano = std::numeric_limits<double>::infinity();
    double cholmod = std::numeric_limits<double>::infinity();

    void report(benchmark::State& state, int n, double difference) const {
        state.counters["n"] = n;
        state.counters["kivano_ms"] = 1e3 * kivano;
        state.counters["cholmod_ms"] = 1e3 * cholmod;
        state.counters["ratio"] = kivano / cholmod;
        state.counters["rel_diff"] = difference;
    }
};

// One matrix with Kivano's analysis and factor, and CHOLMOD's with the same ordering.
class Pair {
public:
    explicit Pair(CscPtr A) : A_(std::move(A)) {
        cholmod_start(&common_);
        common_.nmethods = 1;
        common_.method[0].ordering = CHOLMOD_GIVEN;
        common_.postorder = 1;
        const int n = A_->ncol;
        S_.reset(mf_symbolic(A_.get(), nullptr, 0, 1e-14, 0));
        C_ = cholmodCopy(*A_, &common_);
        L_ = cholmod_analyze_p(C_, S_->perm, nullptr, 0, &common_);
        b_.resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            b_[i] = 1.0 + 0.5 * std::sin(0.37 * i);
        }
        x_ = b_;
        B_.nrow = b_.size();
        B_.ncol = 1;
        B_.nzmax = b_.size();
        B_.d = b_.size();
        B_.x = b_.data();
        B_.z = nullptr;
        B_.xtype = CHOLMOD_REAL;
        B_.dtype = CHOLMOD_DOUBLE;
    }
    ~Pair() {
        cholmod_free_dense(&X_, &common_);
        cholmod_free_factor(&L_, &common_);
        cholmod_free_sparse(&C_, &common_);
        cholmod_finish(&common_);
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;

    double kivano() {
        std::copy(b_.begin(), b_.end(), x_.begin());
        const auto start = Clock::now();
        benchmark::DoNotOptimize(mf_numeric(S_.get(), A_.get(), nullptr, 'N'));
        benchmark::DoNotOptimize(mf_solve(S_.get(), x_.data(), 1, 0));
        return secondsSince(start);
    }
    double cholmod() {
        cholmod_free_dense(&X_, &common_);
        const auto start = Clock::now();
        benchmark::DoNotOptimize(cholmod_factorize(C_, L_, &common_));
        X_ = cholmod_solve(CHOLMOD_A, L_, &B_, &common_);
        return secondsSince(start);
    }
    double difference() const {
        return X_ == nullptr ? -1.0
                             : relativeDifference(x_.data(), static_cast<const double*>(X_->x), b_.size());
    }
    int order() const { return A_->ncol; }

private:
    CscPtr A_;
    SolverPtr S_;
    cholmod_common common_{};
    cholmod_sparse* C_ = nullptr;
    cholmod_factor* L_ = nullptr;
    cholmod_dense B_{};
    cholmod_dense* X_ = nullptr;
    std::vector<double> b_;
    std::vector<double> x_;
};

void BM_FactorSolve(benchmark::State& state) {
    warnAboutThreads();
    Pair pair(grid(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
    pair.kivano();
    pair.cholmod();
    Timings t;
    bool kivanoFirst = true;
    for (auto _ : state) {
        double k = 0.0;
        if (kivanoFirst) {
            k = pair.kivano();
            t.cholmod = std::min(t.cholmod, pair.cholmod());
        } else {
            t.cholmod = std::min(t.cholmod, pair.cholmod());
            k = pair.kivano();
        }
        kivanoFirst = !kivanoFirst;
        t.kivano = std::min(t.kivano, k);
        state.SetIterationTime(k);
    }
    t.report(state, pair.order(), pair.difference());
}

// The analysis of both from the matrix alone: AMD ordering and symbolic factorisation.
void BM_Analyse(benchmark::State& state) {
    warnAboutThreads();
    CscPtr A = grid(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    cholmod_common common;
    cholmod_start(&common);
    common.nmethods = 1;
    common.method[0].ordering = CHOLMOD_AMD;
    common.postorder = 1;
    cholmod_sparse* C = cholmodCopy(*A, &common);
    long kivanoNonZeros = 0;
    double cholmodNonZeros = 0.0;
    const auto kivano = [&]() {
        const auto start = Clock::now();
        SolverPtr S(mf_symbolic(A.get(), nullptr, 0, 1e-14, 0));
        const double seconds = secondsSince(start);
        kivanoNonZeros = 0;
        for (int s = 0; S && s < S->tree->nnodes; ++s) {
            const mf_node& node = S->tree->nodes[s];
            kivanoNonZeros += static_cast<long>(node.ncols) * (node.ncols + 1) / 2 +
                              static_cast<long>(node.ncols) * node.nrows;
        }
        return seconds;
    };
    const auto cholmod = [&]() {
        const auto start = Clock::now();
        cholmod_factor* L = cholmod_analyze(C, &common);
        const double seconds = secondsSince(start);
        cholmodNonZeros = common.lnz;
        cholmod_free_factor(&L, &common);
        return seconds;
    };
    Timings t;
    bool kivanoFirst = true;
    for (auto _ : state) {
        double k = 0.0;
        if (kivanoFirst) {
            k = kivano();
            t.cholmod = std::min(t.cholmod, cholmod());
        } else {
            t.cholmod = std::min(t.cholmod, cholmod());
            k = kivano();
        }
        kivanoFirst = !kivanoFirst;
        t.kivano = std::min(t.kivano, k);
        state.SetIterationTime(k);
    }
    // The answers agree when both find factors of the same size.
    t.report(state, A->ncol, std::fabs(kivanoNonZeros - cholmodNonZeros) / cholmodNonZeros);
    cholmod_free_sparse(&C, &common);
    cholmod_finish(&common);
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

BENCHMARK(BM_Analyse)->Apply(gridSizes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FactorSolve)->Apply(gridSizes)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
