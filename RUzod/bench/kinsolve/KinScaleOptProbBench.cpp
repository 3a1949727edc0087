// Time per iteration of the kinematic parameter identification against the number of frames and
// of parameters, split into the KKT evaluation (with the finite-difference parameter Jacobians,
// (np + 1)·T evaluations of the constraints) and the Newton step (one sparse factorisation per
// frame, np + 1 solves each, and the dense reduced system).
//
// BM_KinScaleIteration/<frames>/<parameters>: reports kkt_ms and newton_ms per iteration and
// their ratio (ratio = newton/kkt). BM_KinScaleSolverIteration/<frames>/<parameters>: one damped
// iteration of the scale solver (KKT evaluation, objective over all frames with its outputs,
// Newton step, update) against its peer, the bare KKT evaluation and Newton step of the problem in
// the same run: iterate_ms, peer_ms, ratio = iterate/peer and the heap allocations per iteration
// of both (the solver's own work allocates nothing; the problem's sparse tensors do). The model
// has four coordinates, four soft rows pinning them to moving targets, one soft row per parameter that
// couples it to two coordinates, a hard unit circle on the first two coordinates and one equation on the
// parameters (their sum).

#include "RUzod/bench/HeapAllocations.h"

#include "RUzod/kinsolve/CKinScaleOptProb.h"
#include "RUzod/kinsolve/CKinScaleSolver_NewtonRaphson.h"
#include "RUzod/tests/KinematicToyModels.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using kiv_test::PolyEquation;
using kiv_test::PolyModel;
using kiv_test::PolyTerm;

PolyModel* MakeModel(int np) {
    const int nq = 4;
    std::vector<PolyEquation> soft;
    const PolyTerm::Time moving[] = {PolyTerm::Sin, PolyTerm::Cos, PolyTerm::T, PolyTerm::T2};
    for (int i = 0; i < nq; ++i) {
        std::vector<int> powers(nq, 0);
        powers[i] = 1;
        soft.push_back({{1.0, powers}, {-0.5, {}, moving[i]}});
    }
    for (int j = 0; j < np; ++j) {
        std::vector<int> coupled(nq + np, 0), alone(nq, 0);
        coupled[nq + j] = 1;
        coupled[(j + 1) % nq] = 1;
        alone[j % nq] = 1;
        soft.push_back({{1.0, alone}, {1.0, coupled}, {-1.0, {}, moving[j % nq]}});
    }
    std::vector<PolyEquation> hard = {{{1.0, {2}}, {1.0, {0, 2}}, {-1.0, {}}}};
    auto* model = new PolyModel(nq, soft, hard);
    model->SetNumParameters(static_cast<std::size_t>(np));
    PolyEquation sum;
    for (int j = 0; j < np; ++j) {
        std::vector<int> powers(nq + np, 0);
        powers[nq + j] = 1;
        sum.push_back({1.0, powers});
    }
    sum.push_back({-0.5 * np, {}});
    model->paramEqs = {sum};
    return model;
}

// The starting coordinates of every frame.
std::vector<double> StartCoordinates(int frames) {
    std::vector<double> q(static_cast<std::size_t>(frames) * 4);
    for (int t = 0; t < frames; ++t) {
        q[4 * t] = 0.6;
        q[4 * t + 1] = 0.8;
        q[4 * t + 2] = 0.1;
        q[4 * t + 3] = -0.2;
    }
    return q;
}

void BM_KinScaleIteration(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0)), np = static_cast<int>(state.range(1));
    std::unique_ptr<PolyModel> model(MakeModel(np));
    AMech::CKinScaleSumDiagWeightedLeastSquareOptProbExtraConstraints prob(*model, frames, 0.0, 1.0);
    prob.SetFiniteDifferenceParameterJacobians(true);
    const std::vector<double> q = StartCoordinates(frames), p(np, 0.5);
    prob.SetCoordinates(q.data());
    prob.SetParameters(p.data());
    std::vector<double> r(prob.GetNumUnknowns()), step(prob.GetNumUnknowns());
    double kktSeconds = 0.0, newtonSeconds = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (prob.EvalKKTResidual(r.data()).IsError())
            state.SkipWithError("KKT evaluation failed");
        const auto t1 = std::chrono::steady_clock::now();
        if (prob.ComputeNewtonStep(step.data()).IsError())
            state.SkipWithError("Newton step failed");
        const auto t2 = std::chrono::steady_clock::now();
        kktSeconds += std::chrono::duration<double>(t1 - t0).count();
        newtonSeconds += std::chrono::duration<double>(t2 - t1).count();
        benchmark::DoNotOptimize(step.data());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["kkt_ms"] = 1e3 * kktSeconds / n;
    state.counters["newton_ms"] = 1e3 * newtonSeconds / n;
    state.counters["ratio"] = kktSeconds > 0.0 ? newtonSeconds / kktSeconds : 0.0;
}

BENCHMARK(BM_KinScaleIteration)
    ->ArgsProduct({{100, 1000}, {1, 5, 20}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_KinScaleSolverIteration(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0)), np = static_cast<int>(state.range(1));
    std::unique_ptr<PolyModel> model(MakeModel(np));
    AMech::CKinScaleSumDiagWeightedLeastSquareOptProbExtraConstraints prob(*model, frames, 0.0, 1.0);
    prob.SetFiniteDifferenceParameterJacobians(true);
    AMech::CKinScaleSolver_NewtonRaphson solver(prob);
    const std::vector<double> q = StartCoordinates(frames), p(np, 0.5), lambda(frames, 0.0);
    std::vector<double> r(prob.GetNumUnknowns()), step(prob.GetNumUnknowns());
    double iterateSeconds = 0.0, peerSeconds = 0.0;
    long allocations = 0, peerAllocations = 0;
    for (auto _ : state) {
        // Every iteration starts from the same iterate, so that all time the same first step.
        solver.SetParameters(p.data());
        solver.SetCoordinates(q.data());
        solver.SetMultipliers(lambda.data());
        solver.SetExtraMultipliers(nullptr);
        solver.Reset();
        const long before = BenchHeapAllocations();
        const auto t0 = std::chrono::steady_clock::now();
        if (solver.Iterate().IsError())
            state.SkipWithError("the scale solver's iteration failed");
        const auto t1 = std::chrono::steady_clock::now();
        allocations += BenchHeapAllocations() - before;
        prob.SetCoordinates(q.data());
        prob.SetParameters(p.data());
        prob.SetMultipliers(lambda.data());
        const long peerBefore = BenchHeapAllocations();
        const auto t2 = std::chrono::steady_clock::now();
        if (prob.EvalKKTResidual(r.data()).IsError() || prob.ComputeNewtonStep(step.data()).IsError())
            state.SkipWithError("the peer's evaluation failed");
        const auto t3 = std::chrono::steady_clock::now();
        peerAllocations += BenchHeapAllocations() - peerBefore;
        iterateSeconds += std::chrono::duration<double>(t1 - t0).count();
        peerSeconds += std::chrono::duration<double>(t3 - t2).count();
        benchmark::DoNotOptimize(step.data());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["iterate_ms"] = 1e3 * iterateSeconds / n;
    state.counters["peer_ms"] = 1e3 * peerSeconds / n;
    state.counters["ratio"] = peerSeconds > 0.0 ? iterateSeconds / peerSeconds : 0.0;
    state.counters["allocs"] = static_cast<double>(allocations) / n;
    state.counters["peer_allocs"] = static_cast<double>(peerAllocations) / n;
}

BENCHMARK(BM_KinScaleSolverIteration)
    ->ArgsProduct({{100, 1000}, {1, 5, 20}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
