// Dense quadratic recruitment side by side with Ipopt (coinor-libipopt-dev, MUMPS) on the same
// problem in one process: min ½·Σ wᵢ²xᵢ² subject to A·x = d and 0 <= x <= 1, n muscles and
// p = max(6, n/10) equilibrium rows. The two solvers alternate within each repetition; the
// counters give each one's fastest solve, the ratio Kivano/Ipopt and the largest difference of
// the activities. One thread for both:
//   OPENBLAS_NUM_THREADS=1 OMP_THREAD_LIMIT=1 build/RUzod/RUzod_bench --benchmark_filter=VsIpopt

#ifdef KIVANO_HAVE_IPOPT

#include "RUzod/bench/IpoptPeer.h"
#include "RUzod/optim/CNonlinearSolver_QP.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

using RUzod::LinAlg::MatrixFC;
using namespace RUzod::Opt;

namespace {

using V = MatrixFC<double>;

// The problem of ConvexSolverBench's recruitment benchmarks.
struct DenseRecruitment {
    // The generator is seeded with n, so a given size yields the same problem on every run. The
    // row count grows with n: 300 muscles get 30 rows and 1000 get 100.
    explicit DenseRecruitment(int n) : n(n), p(std::max(6, n / 10)), w(n, 1), A(p, n), d(p, 1) {
        std::mt19937 rng(static_cast<unsigned>(n));
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (int i = 0; i < n; ++i) {
            w.data[i] = 0.5 + unit(rng);
            for (int r = 0; r < p; ++r)
                A(r, i) = unit(rng) < 0.3 ? 50.0 * (unit(rng) - 0.4) : 0.0;
        }
        // Activities drawn from [0.05, 0.5) lie strictly inside the bounds 0 and 1, and d is
        // computed as A·x0. The problem therefore has a feasible point by construction, and both
        // solvers have room around it.
        std::vector<double> x0(static_cast<std::size_t>(n));
        for (double& a : x0)
            a = 0.05 + 0.45 * unit(rng);
        for (int r = 0; r < p; ++r) {
            d.data[r] = 0.0;
            for (int i = 0; i < n; ++i)
                d.data[r] += A(r, i) * x0[static_cast<std::size_t>(i)];
        }
    }
    // The same problem for Ipopt.
    kiv_bench::IpoptLinearProblem Peer() const {
        // The callbacks below capture this, so the returned problem is valid only while this
        // object exists and stays at its address.
        kiv_bench::IpoptLinearProblem peer;
        peer.n = n;
        peer.xLower.assign(static_cast<std::size_t>(n), 0.0);
        peer.xUpper.assign(static_cast<std::size_t>(n), 1.0);
        // Equal lower and upper limits make each row an equality. The Jacobian entries below use r
        // as the row index, so these rows have to be added first and in this order.
        for (int r = 0; r < p; ++r)
            peer.AddRow(d.data[r], d.data[r]);
        for (int i = 0; i < n; ++i)
            for (int r = 0; r < p; ++r)
                if (A(r, i) != 0.0)
                    peer.AddJacobian(r, i, A(r, i));
        // The three callbacks must agree with each other and with P in the benchmark. For w = 1.2
        // and x = 0.5 one muscle adds 0.18 to the objective, its gradient is 0.72 and its second
        // derivative 1.44.
        peer.objective = [this](const double* x) {
            double sum = 0.0;
            for (int i = 0; i < n; ++i)
                sum += 0.5 * w.data[i] * w.data[i] * x[i] * x[i];
            return sum;
        };
        peer.gradient = [this](const double* x, double* g) {
            for (int i = 0; i < n; ++i)
                g[i] = w.data[i] * w.data[i] * x[i];
        };
        peer.hessianDiagonal = [this](const double*, double* h) {
            for (int i = 0; i < n; ++i)
                h[i] = w.data[i] * w.data[i];
        };
        peer.constantHessian = true;
        return peer;
    }
    int n, p;
    V w, A, d;
};

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_QuadraticDenseVsIpopt(benchmark::State& state) {
    DenseRecruitment problem(static_cast<int>(state.range(0)));
    const int n = problem.n;
    // The bounds become G·x <= h: the first n rows state -x <= 0 and the next n state x <= 1. With
    // n = 300, G is 600 x 300 and row 300 + i holds the upper bound of muscle i.
    V G(2 * n, n, 0.0), h(2 * n, 1, 0.0), P(n, n, 0.0), q(n, 1, 0.0);
    for (int i = 0; i < n; ++i) {
        G(i, i) = -1.0;
        G(n + i, i) = 1.0;
        h.data[n + i] = 1.0;
        P(i, i) = problem.w.data[i] * problem.w.data[i];
    }
    const kiv_bench::IpoptLinearProblem peer = problem.Peer();
    double kivanoBest = 1e300, ipoptBest = 1e300, difference = 0.0;
    bool solved = true;
    for (auto _ : state) {
        // The clock covers the solver's construction as well as its solve; P, q, G and h were
        // filled before the loop and are not timed.
        auto start = std::chrono::steady_clock::now();
        CNonlinearSolver_QP<V, V> solver(P, q, G, h, problem.A, problem.d);
        solver.feasTol = solver.dualTol = solver.relTol = solver.absTol = 1e-6;
        const t_ErrVal outcome = solver.solve();
        kivanoBest = std::min(kivanoBest, Seconds(start));
        solved = solved && (outcome.IsEmpty() || outcome == ERR_NEARLY_OPTIMAL);

        start = std::chrono::steady_clock::now();
        std::vector<double> x(static_cast<std::size_t>(n), 0.5);
        // The call stands left of && so that Ipopt still runs, and is timed, after an earlier
        // failure. x goes in as the starting point 0.5 and comes back as the solution.
        solved = kiv_bench::SolveWithIpopt(peer, x, 1e-8) && solved;
        ipoptBest = std::min(ipoptBest, Seconds(start));

        for (int i = 0; i < n; ++i)
            difference = std::max(difference, std::fabs(solver.x.data[i] - x[static_cast<std::size_t>(i)]));
    }
    state.counters["kivano_ms"] = kivanoBest * 1e3;
    state.counters["ipopt_ms"] = ipoptBest * 1e3;
    state.counters["ratio"] = kivanoBest / ipoptBest;
    state.counters["difference"] = difference;
    state.counters["solved"] = solved ? 1 : 0;
}

BENCHMARK(BM_QuadraticDenseVsIpopt)->Arg(300)->Arg(1000)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

#endif
