// Sparse solving in Kivano's numerics: Newton iterations per second on a sparse nonlinear
// system of 10^4 unknowns, and the factor objects against direct calls of UMFPACK and CHOLMOD
// on the same matrices (the objects' overhead is the ratio of the paired timings).

#include "RUzod/CHOLMODFactorObject.h"
#include "RUzod/CNonLinEqSolverNewtonRaphsonBase.h"
#include "RUzod/CNonLinEqWithJac.h"
#include "RUzod/MatrixCCS.h"
#include "RUzod/MatrixFC.h"
#include "RUzod/UMFPACKFactorObject.h"

#include <benchmark/benchmark.h>
#include <cholmod.h>
#include <umfpack.h>

#include <cmath>
#include <vector>

using RUzod::LinAlg::MatrixCCS;
using RUzod::LinAlg::MatrixFC;

namespace {

// The 5-point Laplacian of a g x g grid, full or lower triangle, rows ascending.
MatrixCCS<double> Laplacian(int g, bool lowerOnly) {
    const int n = g * g;
    // Compressed columns: column j owns the entries from colPtr[j] up to colPtr[j + 1], so the
    // leading 0 is needed and each finished column appends its end.
    std::vector<int> colPtr(1, 0), rowIdx;
    std::vector<double> values;
    for (int j = 0; j < n; ++j) {
        const auto add = [&](int r, double v) {
            // In lower-triangle mode the entries above the diagonal are dropped here, so the
            // column ends taken from rowIdx.size() stay right in both modes.
            if (!lowerOnly || r >= j) {
                rowIdx.push_back(r);
                values.push_back(v);
            }
        };
        // The calls go from the smallest row to the largest, which keeps rows ascending without a
        // sort. With g = 3, column 4 gets rows 1, 3, 4, 5, 7, or 4, 5, 7 when only the lower
        // triangle is kept.
        if (j >= g)
            add(j - g, -1.0);
        // The remainder stops neighbours from wrapping between grid lines: with g = 3, unknowns 2
        // and 3 are adjacent in number but lie on different lines, so they are not coupled.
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
        // The base is handed a pointer into this object, so it is valid only while this Bratu
        // lives.
        jacSparse = &jacobian;
    }
    bool EvalResidual() override {
        MatrixFC<double> u(static_cast<int>(nUnknowns), 1);
        std::copy(x.begin(), x.end(), u.data);
        // The product has to come first, because the loop below adds to what residual holds. With
        // x all zero each entry ends as 0 + 0.5 · 1 − 1 = −0.5.
        laplacian.MultiplyVector(u, residual, 'N', 1.0, 0.0);
        for (std::size_t i = 0; i < nEquations; ++i)
            residual.data[i] += 0.5 * std::exp(x[i]) - 1.0;
        return true;
    }
    bool EvalJacobianAnalytic() override {
        // Each value is rebuilt from the untouched Laplacian, so repeated evaluations do not pile
        // up diagonal terms. One index k serves both matrices because they share their pattern,
        // and every column stores its diagonal. At x = 0 the diagonal becomes 4 + 0.5 = 4.5.
        for (int j = 0; j < jacobian.nCol; ++j)
            for (int k = jacobian.colPtr[j]; k < jacobian.colPtr[j + 1]; ++k)
                jacobian.values[k] =
                    laplacian.values[k] + (jacobian.rowIdx[k] == j ? 0.5 * std::exp(x[j]) : 0.0);
        return true;
    }

private:
    // Must stay declared before jacobian, which is copied from it: members are initialised in
    // declaration order.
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
        // Going back to zero gives every pass the same work; otherwise a solve would start from
        // the previous answer.
        solver.SetStartValues(start.data());
        benchmark::DoNotOptimize(solver.Solve());
    }
    // Each solve counts as maxIterations − 1 = 3 items, so the rate shown is per Newton step and
    // not per solve.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(solver.maxIterations - 1));
    state.SetLabel(state.range(0) == 0 ? "PARDISO choice" : "UMFPACK");
}
BENCHMARK(NewtonIterationsSparse)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void UmfpackThroughObject(benchmark::State& state) {
    const MatrixCCS<double> a = Laplacian(static_cast<int>(state.range(0)), false);
    const MatrixFC<double> b(a.nRow, 1, 1.0);
    MatrixFC<double> x(a.nRow, 1, 0.0);
    for (auto _ : state) {
        // Built inside the loop so that each pass pays for the object's set-up too, as
        // UmfpackDirect repeats its symbolic analysis each pass.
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
        // The symbolic analysis is needed only to make the numeric factor; the solve uses that
        // factor and the matrix arrays.
        umfpack_di_free_symbolic(&symbolic);
        umfpack_di_solve(UMFPACK_A, a.colPtr, a.rowIdx, a.values, x.data(), b.data(), numeric, nullptr,
                         nullptr);
        umfpack_di_free_numeric(&numeric);
        benchmark::DoNotOptimize(x.data());
    }
}
BENCHMARK(UmfpackDirect)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void CholmodThroughObject(benchmark::State& state) {
    const MatrixCCS<double> a = Laplacian(static_cast<int>(state.range(0)), true);
    for (auto _ : state) {
        // Solve gets no separate result and b.data is taken as the answer, so the right-hand side
        // is filled anew each pass, within the timing.
        MatrixFC<double> b(a.nRow, 1, 1.0);
        RUzod::CHOLMOD::FactorObject factor(a);
        factor.Factorize(a);
        factor.Solve(b, 0);
        benchmark::DoNotOptimize(b.data);
    }
}
BENCHMARK(CholmodThroughObject)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void CholmodDirect(benchmark::State& state) {
    const MatrixCCS<double> a = Laplacian(static_cast<int>(state.range(0)), true);
    cholmod_common common;
    cholmod_start(&common);
    // Asks for the factor to be left as LL' and not LDL'.
    common.final_ll = 1;
    // A header over the arrays of a, with nothing copied: a must outlive it, and it must not be
    // passed to cholmod_free_sparse.
    cholmod_sparse view{};
    view.nrow = view.ncol = static_cast<size_t>(a.nRow);
    view.nzmax = static_cast<size_t>(a.Size());
    view.p = a.colPtr;
    view.i = a.rowIdx;
    view.x = a.values;
    // Negative means symmetric with only the lower triangle stored, matching the true passed to
    // Laplacian. The sorted flag below relies on the ascending rows made there.
    view.stype = -1;
    view.itype = CHOLMOD_INT;
    view.xtype = CHOLMOD_REAL;
    view.dtype = CHOLMOD_DOUBLE;
    view.sorted = 1;
    view.packed = 1;
    cholmod_dense* b = cholmod_ones(view.nrow, 1, CHOLMOD_REAL, &common);
    for (auto _ : state) {
        cholmod_factor* factor = cholmod_analyze(&view, &common);
        cholmod_factorize(&view, factor, &common);
        cholmod_dense* x = cholmod_solve(CHOLMOD_A, factor, b, &common);
        benchmark::DoNotOptimize(x->x);
        cholmod_free_dense(&x, &common);
        cholmod_free_factor(&factor, &common);
    }
    // Whatever CHOLMOD allocated has to be released through the same common before cholmod_finish
    // ends it.
    cholmod_free_dense(&b, &common);
    cholmod_finish(&common);
}
BENCHMARK(CholmodDirect)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

} // namespace
