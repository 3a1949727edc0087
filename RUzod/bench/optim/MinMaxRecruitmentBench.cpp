// The min-max strict recruitment criterion, dense and sparse, per time step, side by side with
// Ipopt (coinor-libipopt-dev, MUMPS) in one process. The body has p equilibrium rows in joints of
// three; each of the n muscles crosses one joint, every other muscle also the next one, with
// random moment arms, so that the joints' loads are settled in several stages (n = 100, 300,
// 1000; p = 6, 30, 60; activities >= 0, weights in [0.5, 1.5]). Kivano solves the whole
// lexicographic min-max (a linear program per stage); Ipopt solves the first stage, min t
// subject to wᵢ·xᵢ <= t, A·x = b, x >= 0, which fixes the largest weighted activity. The two
// alternate within each repetition; the counters give each one's fastest solve, the ratio
// Kivano/Ipopt, the number of stages of the dense engine with the ratio per stage, and the
// relative difference of the largest weighted activity. One thread for both:
//   OPENBLAS_NUM_THREADS=1 OMP_THREAD_LIMIT=1 build/RUzod/RUzod_bench --benchmark_filter=MinMaxStrict

#ifdef KIVANO_HAVE_IPOPT

#include "RUzod/bench/IpoptPeer.h"
#include "RUzod/optim/CIterativeMinMax.h"
#include "RUzod/optim/CMuscleRecruitmentIterativeMinMax.h"
#include "RUzod/optim/CMuscleRecruitmentIterativeMinMax_sparse.h"
#include "RUzod/tests/RecruitmentRecords.h"

#include <benchmark/benchmark.h>
#include <cblas.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

using DArid::CMuscleRecruitment;
using Vec = CMuscleRecruitment::Vec;

namespace {

const bool kSingleThreaded = [] {
    openblas_set_num_threads(1);
    return true;
}();

// The recruitment operation's settings of the min-max strict criterion.
constexpr int kAttempts = 4;
constexpr double kPivotTolerance = 1e-8;
constexpr double kSolverTolerance = 1e-6;

struct JointBody {
    JointBody(int n, int p) : n(n), p(p) {
        std::mt19937 rng(static_cast<unsigned>(7919 * n + p));
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        const int joints = std::max(1, p / 3);
        std::vector<double> A(static_cast<std::size_t>(p * n), 0.0), b(static_cast<std::size_t>(p), 0.0);
        std::vector<double> w(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            w[i] = 0.5 + unit(rng);
            const int first = i % joints, last = i % 2 == 1 ? (first + 1) % joints : first;
            for (int r = 0; r < p; ++r) {
                const int joint = std::min(r / 3, joints - 1);
                if ((joint == first || joint == last) && unit(rng) < 0.6)
                    A[r * n + i] = 50.0 * (unit(rng) - 0.4);
            }
        }
        // Some joints carry much more load than others.
        for (int i = 0; i < n; ++i) {
            const double activity = (0.05 + 0.45 * unit(rng)) * (1.0 + (i % joints));
            for (int r = 0; r < p; ++r)
                b[r] += A[r * n + i] * activity;
        }
        record = std::make_unique<kiv_test::HandRecord>(
            std::vector<int>(static_cast<std::size_t>(n), DArid::kMuscle), p, A, b);
        v = kiv_test::RecruitmentVectors::For(*record, w);
    }

    std::unique_ptr<CMuscleRecruitment> Criterion(bool sparse) const {
        if (sparse)
            return std::make_unique<DArid::CMuscleRecruitmentIterativeMinMax_sparse>(
                *record, v.weights, v.lowerValues, v.lowerIndices, v.upperValues, v.upperIndices, kAttempts,
                kPivotTolerance, kSolverTolerance, false, 1);
        return std::make_unique<DArid::CMuscleRecruitmentIterativeMinMax>(
            *record, v.weights, v.lowerValues, v.lowerIndices, v.upperValues, v.upperIndices, kAttempts,
            kPivotTolerance, kSolverTolerance);
    }

    // The number of stages (linear programs) of the dense engine.
    int StageCount() const {
        DArid::CIterativeMinMax engine(v.weights, Vec(*record->equilibriumMatrix),
                                       Vec(*record->equilibriumRhs), v.lowerValues, v.lowerIndices,
                                       v.upperValues, v.upperIndices);
        engine.pivotTolerance = kPivotTolerance;
        engine.solverTolerance = kSolverTolerance;
        engine.Solve();
        return engine.stageCount;
    }

    double LargestWeighted(const double* x) const {
        double largest = 0.0;
        for (int i = 0; i < n; ++i)
            largest = std::max(largest, std::fabs(v.weights.data[i] * x[i]));
        return largest;
    }

    // The first stage for Ipopt: variables (x, t), minimise t.
    kiv_bench::IpoptLinearProblem Peer() const {
        kiv_bench::IpoptLinearProblem peer;
        const double inf = kiv_bench::IpoptLinearProblem::kInfinity;
        peer.n = n + 1;
        peer.xLower.assign(static_cast<std::size_t>(n + 1), 0.0);
        peer.xUpper.assign(static_cast<std::size_t>(n + 1), inf);
        const auto& A = *record->equilibriumMatrix;
        const auto& b = *record->equilibriumRhs;
        for (int r = 0; r < p; ++r) {
            peer.AddRow(b(r, 0), b(r, 0));
            for (int i = 0; i < n; ++i)
                if (A(r, i) != 0.0)
                    peer.AddJacobian(r, i, A(r, i));
        }
        for (int i = 0; i < n; ++i) {
            const int row = peer.AddRow(-inf, 0.0);
            peer.AddJacobian(row, i, v.weights.data[i]);
            peer.AddJacobian(row, n, -1.0);
        }
        const int last = n;
        peer.objective = [last](const double* x) { return x[last]; };
        peer.gradient = [last](const double*, double* g) {
            std::fill_n(g, last, 0.0);
            g[last] = 1.0;
        };
        peer.hessianDiagonal = [last](const double*, double* h) { std::fill_n(h, last + 1, 0.0); };
        peer.constantHessian = true;
        return peer;
    }

    int n, p;
    std::unique_ptr<kiv_test::HandRecord> record;
    kiv_test::RecruitmentVectors v;
};

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <bool sparse> void MinMaxStrict(benchmark::State& state) {
    const JointBody body(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const kiv_bench::IpoptLinearProblem peer = body.Peer();
    const int stages = body.StageCount();
    double kivanoBest = 1e300, ipoptBest = 1e300, difference = 0.0;
    bool solved = true;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto criterion = body.Criterion(sparse);
        const t_ErrVal outcome = criterion->Solve();
        kivanoBest = std::min(kivanoBest, Seconds(start));
        solved = solved && outcome.IsEmpty();

        start = std::chrono::steady_clock::now();
        std::vector<double> x(static_cast<std::size_t>(peer.n), 0.5);
        solved = kiv_bench::SolveWithIpopt(peer, x, 1e-8) && solved;
        ipoptBest = std::min(ipoptBest, Seconds(start));

        const double largest = body.LargestWeighted(criterion->solution.data);
        difference = std::max(difference, std::fabs(largest - x.back()) / std::max(1e-12, x.back()));
    }
    state.counters["kivano_ms"] = kivanoBest * 1e3;
    state.counters["ipopt_ms"] = ipoptBest * 1e3;
    state.counters["ratio"] = kivanoBest / ipoptBest;
    state.counters["stages"] = stages;
    state.counters["ratio_per_stage"] = kivanoBest / std::max(1, stages) / ipoptBest;
    state.counters["largest_difference"] = difference;
    state.counters["solved"] = solved ? 1 : 0;
}

void Sizes(benchmark::internal::Benchmark* bench) {
    bench->ArgsProduct({{100, 300, 1000}, {6, 30, 60}})
        ->ArgNames({"muscles", "equations"})
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(MinMaxStrict<false>)->Name("MinMaxStrictDense")->Apply(Sizes);
BENCHMARK(MinMaxStrict<true>)->Name("MinMaxStrictSparse")->Apply(Sizes);

#endif
