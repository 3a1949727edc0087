// The nonlinear-equation solvers' work per step on a dense test system (Broyden's tridiagonal
// system, n unknowns): the trust-region solve with finite-difference Jacobians, reported with
// the Jacobian evaluations and residuals per step beside a peer that asks for the Jacobian
// three times at every step; the continuation method's path tangent against forming the whole
// orthogonal factor Q for its last column; and the heap allocations per step of the QR Newton
// step and of finite-difference Jacobians ("allocs_per_step", counted through the program's operator new
// after a first step; matrix buffers, which come from aligned_alloc, are not among them). Times are minima
// over the repetitions; "ratio" is below 1 when the solver's own way is faster.

#include "RUzod/bench/HeapAllocations.h"
#include "RUzod/linalg/DenseLinAlg.h"
#include "RUzod/linalg/MatrixFC.h"
#include "RUzod/optim/CNonLinEqSolverContinuationMethod.h"
#include "RUzod/optim/CNonLinEqSolverNewtonRaphsonBase.h"
#include "RUzod/optim/CNonLinEqSolverTrustRegion.h"
#include "RUzod/optim/CNonLinEqWithJac.h"

#include <benchmark/benchmark.h>
#include <cblas.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

namespace {

using RUzod::LinAlg::MatrixFC;
using namespace RUzod::Opt;

const bool kSingleThreaded = [] {
    openblas_set_num_threads(1);
    return true;
}();

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// (3 - 2 x_i) x_i - x_(i-1) - 2 x_(i+1) + 1 = 0 with x_0 = x_(n+1) = 0, a dense analytic Jacobian
// and counts of what the solvers ask. jacobianRepeats evaluates each requested Jacobian that
// many times, as a solver that asks at every use of it at one point would.
class BroydenTridiagonal : public CNonLinEqWithJac {
public:
    explicit BroydenTridiagonal(int n) : CNonLinEqWithJac(n, n, false), jacobian(n, n, 0.0) {
        jacDense = &jacobian;
    }

    bool EvalResidual() override {
        ++residuals;
        const int n = static_cast<int>(nUnknowns);
        for (int i = 0; i < n; ++i) {
            const double left = i > 0 ? x[i - 1] : 0.0, right = i + 1 < n ? x[i + 1] : 0.0;
            residual.data[i] = (3.0 - 2.0 * x[i]) * x[i] - left - 2.0 * right + 1.0;
        }
        return true;
    }
    bool EvalJacobianAnalytic() override {
        const int n = static_cast<int>(nUnknowns);
        for (int i = 0; i < n; ++i) {
            jacobian(i, i) = 3.0 - 4.0 * x[i];
            if (i > 0)
                jacobian(i, i - 1) = -1.0;
            if (i + 1 < n)
                jacobian(i, i + 1) = -2.0;
        }
        return true;
    }
    bool EvalJacobian() override {
        for (int k = 1; k < jacobianRepeats; ++k) {
            ++jacobians;
            if (!CNonLinEqWithJac::EvalJacobian())
                return false;
        }
        ++jacobians;
        return CNonLinEqWithJac::EvalJacobian();
    }
    void OnResidualEvaluated() override { ++iterations; }

    MatrixFC<double> jacobian;
    int jacobianRepeats = 1;
    long residuals = 0, jacobians = 0, iterations = 0;
};

struct SolveCost {
    double seconds = 1e300;
    double jacobiansPerStep = 0.0, residualsPerStep = 0.0;
    bool solved = true;
};

void SolveOnce(int n, int repeats, SolveCost& cost) {
    BroydenTridiagonal system(n);
    system.useNumericJacobian = true;
    system.jacobianRepeats = repeats;
    CNonLinEqSolverTrustRegion solver(&system);
    solver.SetTolerance(1e-10);
    const std::vector<double> start(static_cast<std::size_t>(n), -1.0);
    solver.SetStartValues(start.data());
    const auto begin = std::chrono::steady_clock::now();
    const bool solved = solver.Solve();
    cost.seconds = std::min(cost.seconds, Seconds(begin));
    const double steps = static_cast<double>(std::max(1L, system.iterations - 1));
    cost.jacobiansPerStep = static_cast<double>(system.jacobians) / steps;
    cost.residualsPerStep = static_cast<double>(system.residuals) / steps;
    cost.solved = cost.solved && solved;
}

void TrustRegionNumericJacobians(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    SolveCost own, peer;
    for (auto _ : state) {
        SolveOnce(n, 1, own);
        SolveOnce(n, 3, peer);
        state.SetIterationTime(own.seconds);
    }
    if (!own.solved || !peer.solved) {
        state.SkipWithError("the trust-region solve failed");
        return;
    }
    state.counters["own_ms"] = own.seconds * 1e3;
    state.counters["peer_ms"] = peer.seconds * 1e3;
    state.counters["ratio"] = own.seconds / peer.seconds;
    state.counters["jac_per_step"] = own.jacobiansPerStep;
    state.counters["peer_jac_per_step"] = peer.jacobiansPerStep;
    state.counters["res_per_step"] = own.residualsPerStep;
}
BENCHMARK(TrustRegionNumericJacobians)->Arg(20)->Arg(60)->UseManualTime()->Unit(benchmark::kMillisecond);

// The continuation method's tangent of an (n + 1) x n augmented matrix against the last column
// of the complete Q.
void ContinuationTangentAgainstWholeQ(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::mt19937 random(static_cast<unsigned>(n));
    std::uniform_real_distribution<double> value(-1, 1);
    MatrixFC<double> jacobian(n, n), r(n, 1), a, tau, t(n + 1, 1), q(n + 1, n + 1, 0.0);
    for (int k = 0; k < jacobian.n; ++k)
        jacobian.data[k] = value(random);
    for (int k = 0; k < r.n; ++k)
        r.data[k] = value(random);
    BroydenTridiagonal system(n);
    CNonLinEqSolverContinuationMethod solver(&system);
    if (!solver.DecomposeAugmented(jacobian, r, a, tau)) {
        state.SkipWithError("the augmented matrix is singular");
        return;
    }
    double own = 1e300, peer = 1e300, difference = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        solver.Tangent(a, tau, 1.0, t);
        const double ownTime = Seconds(start);
        benchmark::DoNotOptimize(t.data);
        start = std::chrono::steady_clock::now();
        RUzod::LinAlg::QRFormQ(a, tau, q);
        const double peerTime = Seconds(start);
        benchmark::DoNotOptimize(q.data);
        state.SetIterationTime(ownTime);
        own = std::min(own, ownTime);
        peer = std::min(peer, peerTime);
    }
    const double orientation = q(n, n) * t.data[n] > 0.0 ? 1.0 : -1.0;
    for (int k = 0; k <= n; ++k)
        difference = std::max(difference, std::abs(t.data[k] - orientation * q(k, n)));
    state.counters["own_ms"] = own * 1e3;
    state.counters["peer_ms"] = peer * 1e3;
    state.counters["ratio"] = own / peer;
    state.counters["max_diff"] = difference;
}
BENCHMARK(ContinuationTangentAgainstWholeQ)
    ->Arg(50)
    ->Arg(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Heap allocations of one QR Newton step and of one finite-difference Jacobian, after a first
// of each (which sizes the work).
void AllocationsPerStep(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    BroydenTridiagonal system(n);
    CNonLinEqSolverNewtonRaphsonBase solver(&system);
    const std::vector<double> point(static_cast<std::size_t>(n), -0.5);
    system.SetUnknowns(point.data());
    system.EvalResidual();
    MatrixFC<double> x(n, 1, 0.0), f(n, 1, 0.0), dx(n, 1, 0.0);
    std::copy(system.residual.data, system.residual.data + n, f.data);
    solver.NewtonStepQR(x, f, dx);
    system.EvalJacobianNumeric();
    long qrAllocations = 0, differenceAllocations = 0, steps = 0;
    for (auto _ : state) {
        long before = BenchHeapAllocations();
        solver.NewtonStepQR(x, f, dx);
        qrAllocations += BenchHeapAllocations() - before;
        before = BenchHeapAllocations();
        system.EvalJacobianNumeric();
        differenceAllocations += BenchHeapAllocations() - before;
        ++steps;
    }
    state.counters["qr_allocs_per_step"] = static_cast<double>(qrAllocations) / static_cast<double>(steps);
    state.counters["fd_allocs_per_step"] =
        static_cast<double>(differenceAllocations) / static_cast<double>(steps);
}
BENCHMARK(AllocationsPerStep)->Arg(60)->Unit(benchmark::kMillisecond);

} // namespace
