// Dense quadratic recruitment side by side with Ipopt (coinor-libipopt-dev, MUMPS) on the same
// problem in one process: min ½·Σ wᵢ²xᵢ² subject to A·x = d and 0 <= x <= 1, n muscles and
// p = max(6, n/10) equilibrium rows. The two solvers alternate within each repetition; the
// counters give each one's fastest solve, the ratio Kivano/Ipopt and the largest difference of
// the activities. One thread for both:
//   OPENBLAS_NUM_THREADS=1 OMP_THREAD_LIMIT=1 build/RUzod/RUzod_bench --benchmark_filter=VsIpopt

#ifdef KIVANO_HAVE_IPOPT

#include "RUzod/CNonlinearSolver_QP.h"

#include <IpStdCInterface.h>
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
    // Seeding with n gives the same problem for a given size on each run. The row count is 30 for
    // n = 300 and stays at 6 for n below 70.
    explicit DenseRecruitment(int n) : n(n), p(std::max(6, n / 10)), w(n, 1), A(p, n), d(p, 1) {
        std::mt19937 rng(static_cast<unsigned>(n));
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (int i = 0; i < n; ++i) {
            w.data[i] = 0.5 + unit(rng);
            // About 30 % of the entries are nonzero, with values from -20 up to 30.
            for (int r = 0; r < p; ++r)
                A(r, i) = unit(rng) < 0.3 ? 50.0 * (unit(rng) - 0.4) : 0.0;
        }
        // These activities lie between 0.05 and 0.5, strictly inside the bounds. Taking d as A·x0
        // therefore guarantees that the problem has a feasible point.
        std::vector<double> x0(static_cast<std::size_t>(n));
        for (double& a : x0)
            a = 0.05 + 0.45 * unit(rng);
        for (int r = 0; r < p; ++r) {
            d.data[r] = 0.0;
            for (int i = 0; i < n; ++i)
                d.data[r] += A(r, i) * x0[static_cast<std::size_t>(i)];
        }
        // Ipopt gets only the nonzeros, as triplets collected column by column. The three vectors
        // must stay parallel, because the structure and the values are later read by the same
        // index.
        for (int i = 0; i < n; ++i)
            for (int r = 0; r < p; ++r)
                if (A(r, i) != 0.0) {
                    jacRow.push_back(r);
                    jacCol.push_back(i);
                    jacVal.push_back(A(r, i));
                }
    }
    // Members are initialised in declaration order, so p has to stand ahead of A and d, whose
    // sizes are taken from it.
    int n, p;
    V w, A, d;
    std::vector<int> jacRow, jacCol;
    std::vector<double> jacVal;
};

// The user data pointer is the problem given to IpoptSolve, and all the callbacks cast it back to
// this type.
Bool EvalF(Index n, Number* x, Bool, Number* f, UserDataPtr data) {
    const auto& r = *static_cast<const DenseRecruitment*>(data);
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += 0.5 * r.w.data[i] * r.w.data[i] * x[i] * x[i];
    *f = sum;
    return TRUE;
}

Bool EvalGradF(Index n, Number* x, Bool, Number* g, UserDataPtr data) {
    const auto& r = *static_cast<const DenseRecruitment*>(data);
    for (int i = 0; i < n; ++i)
        g[i] = r.w.data[i] * r.w.data[i] * x[i];
    return TRUE;
}

// Triplets are added into their rows, so g must be zeroed first. The result is A·x without
// subtracting d, since the row bounds carry d.
Bool EvalG(Index, Number* x, Bool, Index m, Number* g, UserDataPtr data) {
    const auto& r = *static_cast<const DenseRecruitment*>(data);
    std::fill_n(g, m, 0.0);
    for (std::size_t k = 0; k < r.jacVal.size(); ++k)
        g[r.jacRow[k]] += r.jacVal[k] * x[r.jacCol[k]];
    return TRUE;
}

// Ipopt asks for the sparsity structure by passing null values, and for the numbers in other
// calls. Both answers must follow the same triplet order.
Bool EvalJacG(Index, Number*, Bool, Index, Index nele, Index* iRow, Index* jCol, Number* values,
              UserDataPtr data) {
    const auto& r = *static_cast<const DenseRecruitment*>(data);
    for (Index k = 0; k < nele; ++k) {
        if (values == nullptr) {
            iRow[k] = r.jacRow[k];
            jCol[k] = r.jacCol[k];
        } else {
            values[k] = r.jacVal[k];
        }
    }
    return TRUE;
}

// The objective is separable and the rows are linear, so the Hessian is just the diagonal wᵢ²
// times Ipopt's objective factor, and the multipliers play no part.
Bool EvalH(Index n, Number*, Bool, Number objFactor, Index, Number*, Bool, Index, Index* iRow, Index* jCol,
           Number* values, UserDataPtr data) {
    const auto& r = *static_cast<const DenseRecruitment*>(data);
    for (int i = 0; i < n; ++i) {
        if (values == nullptr) {
            iRow[i] = i;
            jCol[i] = i;
        } else {
            values[i] = objFactor * r.w.data[i] * r.w.data[i];
        }
    }
    return TRUE;
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_QuadraticDenseVsIpopt(benchmark::State& state) {
    DenseRecruitment problem(static_cast<int>(state.range(0)));
    const int n = problem.n, p = problem.p;
    // The bounds become G·x <= h in two blocks, first -x <= 0 and then x <= 1. For n = 300,
    // variable 5 has its lower bound in row 5 and its upper bound in row 305.
    V G(2 * n, n, 0.0), h(2 * n, 1, 0.0), P(n, n, 0.0), q(n, 1, 0.0);
    for (int i = 0; i < n; ++i) {
        G(i, i) = -1.0;
        G(n + i, i) = 1.0;
        h.data[n + i] = 1.0;
        // With the factor ½ of the quadratic form, wᵢ² on the diagonal reproduces the objective
        // that EvalF computes.
        P(i, i) = problem.w.data[i] * problem.w.data[i];
    }
    std::vector<double> lower(static_cast<std::size_t>(n), 0.0), upper(static_cast<std::size_t>(n), 1.0);
    // The same array serves as lower and upper row bound, which makes each row an equality.
    std::vector<double> gBound(problem.d.data, problem.d.data + p);
    double kivanoBest = 1e300, ipoptBest = 1e300, difference = 0.0;
    bool solved = true;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // Construction is inside the timed span, as the creation of Ipopt's problem is below, so
        // both times include setup.
        CNonlinearSolver_QP<V, V> solver(P, q, G, h, problem.A, problem.d);
        solver.feasTol = solver.dualTol = solver.relTol = solver.absTol = 1e-6;
        const t_ErrVal outcome = solver.solve();
        kivanoBest = std::min(kivanoBest, Seconds(start));
        // An empty error value means success, and a nearly optimal result also counts as solved.
        // One failure in any repetition keeps the flag false.
        solved = solved && (outcome.IsEmpty() || outcome == ERR_NEARLY_OPTIMAL);

        start = std::chrono::steady_clock::now();
        // The last two counts are the n diagonal Hessian entries and 0 for C-style indexing, which
        // the callbacks rely on.
        IpoptProblem ipopt = CreateIpoptProblem(n, lower.data(), upper.data(), p, gBound.data(),
                                                gBound.data(), static_cast<Index>(problem.jacVal.size()), n,
                                                0, EvalF, EvalG, EvalGradF, EvalJacG, EvalH);
        AddIpoptIntOption(ipopt, const_cast<char*>("print_level"), 0);
        AddIpoptNumOption(ipopt, const_cast<char*>("tol"), 1e-8);
        // The objective is quadratic and the rows are linear, so Ipopt may reuse these derivatives
        // instead of evaluating them at each iterate.
        AddIpoptStrOption(ipopt, const_cast<char*>("hessian_constant"), const_cast<char*>("yes"));
        AddIpoptStrOption(ipopt, const_cast<char*>("jac_c_constant"), const_cast<char*>("yes"));
        AddIpoptStrOption(ipopt, const_cast<char*>("jac_d_constant"), const_cast<char*>("yes"));
        AddIpoptStrOption(ipopt, const_cast<char*>("sb"), const_cast<char*>("yes"));
        // IpoptSolve overwrites x with the solution, so each repetition needs a fresh start, here
        // the middle of the bounds.
        std::vector<double> x(static_cast<std::size_t>(n), 0.5);
        double objective = 0.0;
        const ApplicationReturnStatus status =
            IpoptSolve(ipopt, x.data(), nullptr, &objective, nullptr, nullptr, nullptr, &problem);
        FreeIpoptProblem(ipopt);
        ipoptBest = std::min(ipoptBest, Seconds(start));
        solved = solved && (status == Solve_Succeeded || status == Solved_To_Acceptable_Level);

        // The comparison runs after both clocks have been read, so it affects neither solver's
        // time.
        for (int i = 0; i < n; ++i)
            difference = std::max(difference, std::fabs(solver.x.data[i] - x[static_cast<std::size_t>(i)]));
    }
    state.counters["kivano_ms"] = kivanoBest * 1e3;
    state.counters["ipopt_ms"] = ipoptBest * 1e3;
    // A value below 1 means Kivano was faster: 20 ms against 40 ms gives 0.5.
    state.counters["ratio"] = kivanoBest / ipoptBest;
    state.counters["difference"] = difference;
    state.counters["solved"] = solved ? 1 : 0;
}

// The time the benchmark library reports covers both solvers and the comparison together, so the
// separate speeds are found only in the counters.
BENCHMARK(BM_QuadraticDenseVsIpopt)->Arg(300)->Arg(1000)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

#endif
