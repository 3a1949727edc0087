// Time and memory per time step of the over-determinate kinematic solver against the number of
// coordinates. The model is a row of rigid bodies (7 coordinates each), every body held by four
// markers with three soft rows each towards targets that turn about the global z axis; one
// normalisation row per body is hard. Each step re-solves the positions from those of the step
// before.
//
// BM_OverDeterminateStep/<bodies>/<redundant>: runs the same steps with the sparse LU (choice 0,
// UMFPACK) and the sparse symmetric solver (choice 1, CHOLMOD LDLᵀ) and reports per step
// the time of each (umfpack_ms, ldlt_ms) and their ratio (ratio = umfpack/ldlt), the Newton steps,
// the share of Newton steps that needed the dense fallback (fallbackShare), C++ heap allocations
// per step and the process's peak resident memory (peakRSS_MB, a high-water mark: sizes run in
// increasing order). With redundant = 1 every body's normalisation row appears twice, so that the
// Newton matrix is singular, the sparse LU fails and every step runs the dense fallback.

#include "RUzod/bench/HeapAllocations.h"
#include "RUzod/kinsolve/CKinOptProbConstrainedDiagWeightedLeastSquare.h"
#include "RUzod/kinsolve/CKinSolver_Optimization_NewtonRaphson.h"
#include "RUzod/kinsolve/CKinematicModel.h"
#include "core/tests/CountingOperatorNew.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <array>
#include <chrono>
#include <cmath>
#include <sstream>
#include <vector>

// The program's heap allocations, counted by every form of operator new (replaced in this file).
long BenchHeapAllocations() {
    return CountedHeapAllocations();
}

namespace {

// Rows of rigid bodies held by markers; see the file comment.
class MarkerBodiesModel : public AMech::CKinematicModel {
public:
    MarkerBodiesModel(int bodiesIn, bool redundantIn)
        : bodies(bodiesIn), redundant(redundantIn), q(7 * bodies, 0.0) {
        for (int b = 0; b < bodies; ++b)
            q[7 * b + 3] = 1.0;
        const double markers[4][3] = {
            {0.1, 0.02, -0.03}, {-0.08, 0.12, 0.01}, {0.03, -0.09, 0.11}, {-0.04, -0.05, -0.1}};
        for (int b = 0; b < bodies; ++b)
            for (int k = 0; k < 4; ++k) {
                std::array<double, 3> s{markers[k][0], markers[k][1], markers[k][2]};
                std::array<double, 3> p{s[0] + 0.3 * b + 0.004 * std::sin(1.7 * b + k),
                                        s[1] + 0.002 * std::cos(0.9 * b + 2 * k),
                                        s[2] + 0.003 * std::sin(b * k + 0.5)};
                local.push_back(s);
                target.push_back(p);
            }
    }

    std::uint64_t GetNumCoordinates() const override { return 7 * bodies; }
    std::uint64_t GetNumVelocityCoordinates() const override { return 7 * bodies; }
    std::uint64_t GetNumParameters() const override { return 0; }
    std::uint64_t GetNumConstraintRows() const override { return 12 * bodies + HardRows(); }
    std::uint64_t GetNumVelocityConstraintRows() const override { return 12 * bodies + HardRows(); }
    std::uint64_t GetNumSoftConstraints() const override { return 12 * bodies; }
    std::uint64_t GetNumVelocitySoftConstraints() const override { return 12 * bodies; }
    std::uint64_t GetNumHardConstraints() const override { return HardRows(); }
    std::uint64_t GetNumVelocityHardConstraints() const override { return HardRows(); }
    void SetPositions(const double* v) override { std::copy(v, v + q.size(), q.begin()); }
    void SetVelocities(const double*) override {}
    void SetAccelerations(const double*) override {}
    void SetParameters(const double*) override {}
    void Refresh() override {}
    void GetPositions(double* out) const override { std::copy(q.begin(), q.end(), out); }
    void GetPositionsDot(double* out) const override { std::fill(out, out + q.size(), 0.0); }
    void GetVelocities(double* out) const override { std::fill(out, out + q.size(), 0.0); }
    void GetAccelerations(double* out) const override { std::fill(out, out + q.size(), 0.0); }

    t_ErrVal EvalSoftConstraints(double* out) override {
        const double c = std::cos(0.5 * GetTime()), s = std::sin(0.5 * GetTime());
        for (int b = 0; b < bodies; ++b)
            for (int k = 0; k < 4; ++k) {
                const auto& p = target[4 * b + k];
                const double turned[3] = {c * p[0] - s * p[1], s * p[0] + c * p[1], p[2]};
                double rs[3];
                Rotate(&q[7 * b + 3], local[4 * b + k].data(), rs);
                for (int a = 0; a < 3; ++a)
                    out[12 * b + 3 * k + a] = q[7 * b + a] + rs[a] - turned[a];
            }
        return {};
    }
    t_ErrVal EvalHardConstraints(double* out) override {
        for (int b = 0; b < bodies; ++b) {
            const double* e = &q[7 * b + 3];
            const double value = e[0] * e[0] + e[1] * e[1] + e[2] * e[2] + e[3] * e[3] - 1.0;
            out[b] = value;
            if (redundant)
                out[bodies + b] = value;
        }
        return {};
    }
    t_ErrVal EvalSoftConstraintJacobian(AMech::CSparseTensor<2, double>& t) override {
        for (int b = 0; b < bodies; ++b)
            for (int k = 0; k < 4; ++k) {
                double g[3][4];
                Gradient(&q[7 * b + 3], local[4 * b + k].data(), g);
                for (int a = 0; a < 3; ++a) {
                    const int row = 12 * b + 3 * k + a;
                    t.SetValue({row, 7 * b + a}, 1.0);
                    for (int j = 0; j < 4; ++j)
                        t.SetValue({row, 7 * b + 3 + j}, g[a][j]);
                }
            }
        return {};
    }
    t_ErrVal EvalHardConstraintJacobian(AMech::CSparseTensor<2, double>& t) override {
        for (int b = 0; b < bodies; ++b)
            for (int j = 0; j < 4; ++j) {
                t.SetValue({b, 7 * b + 3 + j}, 2.0 * q[7 * b + 3 + j]);
                if (redundant)
                    t.SetValue({bodies + b, 7 * b + 3 + j}, 2.0 * q[7 * b + 3 + j]);
            }
        return {};
    }
    t_ErrVal EvalSoftConstraintHessians(AMech::CSparseTensor<3, double>&) override { return {}; }
    t_ErrVal EvalHardConstraintHessians(AMech::CSparseTensor<3, double>& t) override {
        for (int b = 0; b < bodies; ++b)
            for (int j = 0; j < 4; ++j) {
                t.SetValue({b, 7 * b + 3 + j, 7 * b + 3 + j}, 2.0);
                if (redundant)
                    t.SetValue({bodies + b, 7 * b + 3 + j, 7 * b + 3 + j}, 2.0);
            }
        return {};
    }
    t_ErrVal EvalSoftConstraintWeights(double* out) override {
        std::fill(out, out + 12 * bodies, 1.0);
        return {};
    }

private:
    int HardRows() const { return redundant ? 2 * bodies : bodies; }
    // R(e)·s for unnormalised e (quadratic in e).
    static void Rotate(const double* e, const double* s, double* out) {
        const double e0 = e[0], e1 = e[1], e2 = e[2], e3 = e[3];
        const double r[9] = {e0 * e0 + e1 * e1 - e2 * e2 - e3 * e3,
                             2 * (e1 * e2 - e0 * e3),
                             2 * (e1 * e3 + e0 * e2),
                             2 * (e1 * e2 + e0 * e3),
                             e0 * e0 - e1 * e1 + e2 * e2 - e3 * e3,
                             2 * (e2 * e3 - e0 * e1),
                             2 * (e1 * e3 - e0 * e2),
                             2 * (e2 * e3 + e0 * e1),
                             e0 * e0 - e1 * e1 - e2 * e2 + e3 * e3};
        for (int a = 0; a < 3; ++a)
            out[a] = r[3 * a] * s[0] + r[3 * a + 1] * s[1] + r[3 * a + 2] * s[2];
    }
    // ∂(R(e)·s)/∂e by central differences of the quadratic (exact up to rounding).
    static void Gradient(const double* e, const double* s, double g[3][4]) {
        for (int j = 0; j < 4; ++j) {
            double ep[4] = {e[0], e[1], e[2], e[3]}, em[4] = {e[0], e[1], e[2], e[3]};
            ep[j] += 1.0;
            em[j] -= 1.0;
            double p[3], m[3];
            Rotate(ep, s, p);
            Rotate(em, s, m);
            for (int a = 0; a < 3; ++a)
                g[a][j] = 0.5 * (p[a] - m[a]);
        }
    }

    int bodies;
    bool redundant;
    std::vector<double> q;
    std::vector<std::array<double, 3>> local, target;
};

struct StepStats {
    double secondsPerStep = 0.0;
    double newtonPerStep = 0.0;
    double fallbackShare = 0.0;
    double allocationsPerStep = 0.0;
    bool solved = true;
};

StepStats RunSteps(int bodies, bool redundant, int choice, int steps) {
    MarkerBodiesModel model(bodies, redundant);
    AMech::CKinOptProbConstrainedDiagWeightedLeastSquare problem(model);
    AMech::CKinSolver_Optimization_NewtonRaphson solver(model, problem);
    std::ostringstream sink;
    solver.SetMessageStream(&sink);
    solver.SetLinearSolver(choice);
    // The first step from the identity placements is not measured.
    std::vector<double> startPositions(model.GetNumCoordinates());
    model.GetPositions(startPositions.data());
    solver.SetPositions(startPositions.data());
    solver.SetTime(0.0);
    StepStats stats;
    stats.solved = solver.DoPositionAnalysis().IsEmpty();
    const auto newton0 = solver.GetNewtonStepCount();
    const auto fallback0 = solver.GetDenseFallbackCount();
    const long allocations0 = CountedHeapAllocations();
    const auto start = std::chrono::steady_clock::now();
    for (int k = 1; k <= steps; ++k) {
        solver.SetTime(0.01 * k);
        stats.solved = solver.DoPositionAnalysis().IsEmpty() && stats.solved;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double newton = static_cast<double>(solver.GetNewtonStepCount() - newton0);
    stats.secondsPerStep = seconds / steps;
    stats.newtonPerStep = newton / steps;
    stats.fallbackShare =
        newton > 0 ? static_cast<double>(solver.GetDenseFallbackCount() - fallback0) / newton : 0.0;
    stats.allocationsPerStep = static_cast<double>(CountedHeapAllocations() - allocations0) / steps;
    return stats;
}

void BM_OverDeterminateStep(benchmark::State& state) {
    const int bodies = static_cast<int>(state.range(0));
    const bool redundant = state.range(1) != 0;
    const int steps = bodies >= 64 ? 5 : 20;
    StepStats umfpack, ldlt;
    for (auto _ : state) {
        umfpack = RunSteps(bodies, redundant, 0, steps);
        ldlt = RunSteps(bodies, redundant, 1, steps);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["nq"] = 7.0 * bodies;
    state.counters["umfpack_ms"] = 1e3 * umfpack.secondsPerStep;
    state.counters["ldlt_ms"] = 1e3 * ldlt.secondsPerStep;
    state.counters["ratio"] = umfpack.secondsPerStep / ldlt.secondsPerStep;
    state.counters["newtonPerStep"] = umfpack.newtonPerStep;
    state.counters["fallbackShare"] = umfpack.fallbackShare;
    state.counters["ldltFallbackShare"] = ldlt.fallbackShare;
    state.counters["allocsPerStep"] = umfpack.allocationsPerStep;
    state.counters["peakRSS_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["solved"] = umfpack.solved && ldlt.solved ? 1 : 0;
}

} // namespace

BENCHMARK(BM_OverDeterminateStep)
    ->ArgsProduct({{2, 8, 32, 64, 128}, {0}})
    ->ArgsProduct({{2, 8, 32, 64}, {1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
