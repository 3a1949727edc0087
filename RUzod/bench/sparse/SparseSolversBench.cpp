// Sparse solving in Kivano's numerics: Newton iterations per second on a sparse nonlinear
// system of 10^4 unknowns, and the factor objects against direct calls of UMFPACK and CHOLMOD
// on the same matrices (the objects' overhead is the ratio of the paired timings). Run the
// CHOLMOD pairs on one thread: OPENBLAS_NUM_THREADS=1 OMP_THREAD_LIMIT=1.

#include "RUzod/linalg/MatrixCCS.h"
#include "RUzod/linalg/MatrixFC.h"
#include "RUzod/optim/CNonLinEqSolverNewtonRaphsonBase.h"
#include "RUzod/optim/CNonLinEqWithJac.h"
#include "RUzod/sparse/APARDISOFactorObject.h"
#include "RUzod/sparse/CHOLMODFactorObject.h"
#include "RUzod/sparse/UMFPACKFactorObject.h"

#include <benchmark/benchmark.h>
#include <cholmod.h>
#include <umfpack.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

using RUzod::LinAlg::MatrixCCS;
using RUzod::LinAlg::MatrixFC;

namespace {

// The 5-point Laplacian of a g x g grid, full or lower triangle, rows ascending.
MatrixCCS<double> Laplacian(int g, bool lowerOnly) {
    const int n = g * g;
    std::vector<int> colPtr(1, 0), rowIdx;
    std::vector<double> values;
    for (int j = 0; j < n; ++j) {
        const auto add = [&](int r, double v) {
            if (!lowerOnly || r >= j) {
                rowIdx.push_back(r);
                values.push_back(v);
            }
        };
        if (j >= g)
            add(j - g, -1.0);
        if (j % g > 0)
            add(j - 1, -1.0);
        add(j, 4.0);
        if (j % g < g - 1)
            add(j + 1, -1.0);
        if (j + g < n)
            add(j + g, -1.0);
        colPtr.push_back(static_cast<int>(rowIdx.size()));
    }
    return MatrixCCS<double>(n, n, colPtr.back(), colPtr.data(), rowIdx.data(), values.data());
}

// The discrete Bratu problem L u + c exp(u) = b on a g x g grid: a sparse nonlinear system
// whose Jacobian is the Laplacian plus a diagonal.
class Bratu : public RUzod::Opt::CNonLinEqWithJac {
public:
    explicit Bratu(int g)
        : CNonLinEqWithJac(static_cast<std::size_t>(g) * g, static_cast<std::size_t>(g) * g, true),
          laplacian(Laplacian(g, false)), jacobian(laplacian) {
        jacSparse = &jacobian;
    }
    bool EvalResidual() override {
        MatrixFC<double> u(static_cast<int>(nUnknowns), 1);
        std::copy(x.begin(), x.end(), u.data);
        laplacian.MultiplyVector(u, residual, 'N', 1.0, 0.0);
        for (std::size_t i = 0; i < nEquations; ++i)
            residual.data[i] += 0.5 * std::exp(x[i]) - 1.0;
        return true;
    }
    bool EvalJacobianAnalytic() override {
        for (int j = 0; j < jacobian.nCol; ++j)
            for (int k = jacobian.colPtr[j]; k < jacobian.colPtr[j + 1]; ++k)
                jacobian.values[k] =
                    laplacian.values[k] + (jacobian.rowIdx[k] == j ? 0.5 * std::exp(x[j]) : 0.0);
        return true;
    }

private:
    MatrixCCS<double> laplacian;
    MatrixCCS<double> jacobian;
};

void NewtonIterationsSparse(benchmark::State& state) {
    Bratu system(100);
    RUzod::Opt::CNonLinEqSolverNewtonRaphsonBase solver(&system);
    solver.SetSparseLinearSolver(static_cast<int>(state.range(0)));
    solver.SetTolerance(0.0); // never converged: every solve runs its iteration limit
    solver.maxIterations = 4;
    const std::vector<double> start(system.nUnknowns, 0.0);
    for (auto _ : state) {
        solver.SetStartValues(start.data());
        benchmark::DoNotOptimize(solver.Solve());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(solver.maxIterations - 1));
    state.SetLabel(state.range(0) == 0 ? "PARDISO choice" : "UMFPACK");
}
BENCHMARK(NewtonIterationsSparse)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void UmfpackThroughObject(benchmark::State& state) {
    const MatrixCCS<double> a = Laplacian(static_cast<int>(state.range(0)), false);
    const MatrixFC<double> b(a.nRow, 1, 1.0);
    MatrixFC<double> x(a.nRow, 1, 0.0);
    for (auto _ : state) {
        RUzod::UMFPACK::FactorObject factor(a);
        factor.Factorize(a);
        factor.Solve(a, x, b);
        benchmark::DoNotOptimize(x.data);
    }
}
BENCHMARK(UmfpackThroughObject)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void UmfpackDirect(benchmark::State& state) {
    const MatrixCCS<double> a = Laplacian(static_cast<int>(state.range(0)), false);
    std::vector<double> b(static_cast<std::size_t>(a.nRow), 1.0), x(b.size(), 0.0);
    for (auto _ : state) {
        void* symbolic = nullptr;
        void* numeric = nullptr;
        umfpack_di_symbolic(a.nRow, a.nCol, a.colPtr, a.rowIdx, a.values, &symbolic, nullptr, nullptr);
        umfpack_di_numeric(a.colPtr, a.rowIdx, a.values, symbolic, &numeric, nullptr, nullptr);
        umfpack_di_free_symbolic(&symbolic);
        umfpack_di_solve(UMFPACK_A, a.colPtr, a.rowIdx, a.values, x.data(), b.data(), numeric, nullptr,
                         nullptr);
        umfpack_di_free_numeric(&numeric);
        benchmark::DoNotOptimize(x.data());
    }
}
BENCHMARK(UmfpackDirect)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// A g x g (dims 2) or g x g x g (dims 3) Laplacian, lower triangle, rows ascending.
MatrixCCS<double> GridLaplacian(int g, int dims) {
    if (dims == 2)
        return Laplacian(g, true);
    const int n = g * g * g;
    std::vector<int> colPtr(1, 0), rowIdx;
    std::vector<double> values;
    for (int j = 0; j < n; ++j) {
        rowIdx.push_back(j);
        values.push_back(6.0);
        for (int step : {1, g, g * g})
            if ((j / step) % g < g - 1) {
                rowIdx.push_back(j + step);
                values.push_back(-1.0);
            }
        std::sort(rowIdx.begin() + colPtr.back(), rowIdx.end());
        colPtr.push_back(static_cast<int>(rowIdx.size()));
    }
    return MatrixCCS<double>(n, n, colPtr.back(), colPtr.data(), rowIdx.data(), values.data());
}

cholmod_sparse LowerView(const MatrixCCS<double>& a) {
    cholmod_sparse view{};
    view.nrow = view.ncol = static_cast<size_t>(a.nRow);
    view.nzmax = static_cast<size_t>(a.Size());
    view.p = a.colPtr;
    view.i = a.rowIdx;
    view.x = a.values;
    view.stype = -1;
    view.itype = CHOLMOD_INT;
    view.xtype = CHOLMOD_REAL;
    view.dtype = CHOLMOD_DOUBLE;
    view.sorted = 1;
    view.packed = 1;
    return view;
}

// The process's processor time in seconds (all threads, user and system): steadier than the wall
// clock on a loaded machine.
double ProcessSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double RelativeDifference(const double* x, const double* y, int n) {
    double d = 0.0, s = 0.0;
    for (int i = 0; i < n; ++i) {
        d += (x[i] - y[i]) * (x[i] - y[i]);
        s += y[i] * y[i];
    }
    return std::sqrt(d / s);
}

// Construct + factorise + solve through a factor object against the same by direct CHOLMOD
// calls (analyse, factorise, solve with a common started once), alternating within every
// iteration. Counters: the fastest processor time of each, their ratio object / direct and the relative
// difference of the solutions. finalLL: the direct calls' final_ll (the CHOLMOD object's L·Lᵀ;
// CHOLMOD's default for the PARDISO choice).
template <class Object> void CompareWithDirectCholmod(benchmark::State& state, Object object, bool finalLL) {
    const MatrixCCS<double> a =
        GridLaplacian(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const int n = a.nRow;
    std::vector<double> objectX(static_cast<std::size_t>(n)), directX(static_cast<std::size_t>(n));
    cholmod_common common;
    cholmod_start(&common);
    common.final_ll = finalLL ? 1 : 0;
    cholmod_sparse view = LowerView(a);
    cholmod_dense* b = cholmod_ones(view.nrow, 1, CHOLMOD_REAL, &common);
    const auto direct = [&]() {
        const double start = ProcessSeconds();
        cholmod_factor* factor = cholmod_analyze(&view, &common);
        cholmod_factorize(&view, factor, &common);
        cholmod_dense* x = cholmod_solve(CHOLMOD_A, factor, b, &common);
        const double seconds = ProcessSeconds() - start;
        std::copy(static_cast<double*>(x->x), static_cast<double*>(x->x) + n, directX.begin());
        cholmod_free_dense(&x, &common);
        cholmod_free_factor(&factor, &common);
        return seconds;
    };
    const auto throughObject = [&]() {
        const double start = ProcessSeconds();
        object(a, objectX.data());
        return ProcessSeconds() - start;
    };
    double best = 1e30, bestDirect = 1e30;
    bool objectFirst = true;
    for (auto _ : state) {
        double t = 0.0;
        if (objectFirst) {
            t = throughObject();
            bestDirect = std::min(bestDirect, direct());
        } else {
            bestDirect = std::min(bestDirect, direct());
            t = throughObject();
        }
        objectFirst = !objectFirst;
        best = std::min(best, t);
        state.SetIterationTime(t);
    }
    state.counters["n"] = n;
    state.counters["object_ms"] = 1e3 * best;
    state.counters["cholmod_ms"] = 1e3 * bestDirect;
    state.counters["ratio"] = best / bestDirect;
    state.counters["rel_diff"] = RelativeDifference(objectX.data(), directX.data(), n);
    cholmod_free_dense(&b, &common);
    cholmod_finish(&common);
}

void BM_CholmodObject(benchmark::State& state) {
    CompareWithDirectCholmod(
        state,
        [](const MatrixCCS<double>& a, double* x) {
            MatrixFC<double> b(a.nRow, 1, 1.0);
            RUzod::CHOLMOD::FactorObject factor(a);
            factor.Factorize(a);
            factor.Solve(b, 0);
            std::copy(b.data, b.data + a.nRow, x);
        },
        true);
}

void BM_ParadisoObject(benchmark::State& state) {
    CompareWithDirectCholmod(
        state,
        [](const MatrixCCS<double>& a, double* x) {
            const MatrixFC<double> b(a.nRow, 1, 1.0);
            MatrixFC<double> solution(a.nRow, 1, 0.0);
            RUzod::APARDISO::FactorObject factor(a, true, 1e-12, true, 10);
            factor.Factorize();
            factor.Solve(a, solution, b);
            std::copy(solution.data, solution.data + a.nRow, x);
        },
        false);
}

// {side, dimensions}: about 1e3 and 1e4 unknowns in 2-D, 1e3 and 22^3 in 3-D.
void ObjectSizes(benchmark::internal::Benchmark* b) {
    b->Args({32, 2})->Args({100, 2})->Args({10, 3})->Args({22, 3});
}
BENCHMARK(BM_CholmodObject)->Apply(ObjectSizes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParadisoObject)->Apply(ObjectSizes)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
