// Solve times of the convex solvers on recruitment-sized problems: n muscles with activities in
// [0, 1] and p = max(6, n/10) equilibrium rows of random moment arms. Each iteration builds a new
// solver and solves, as the recruitment does once per time step. BLAS runs on one thread:
//   build/RUzod/RUzod_bench --benchmark_filter='Quadratic|Polynomial|MinMax'
// The counter "iterations" is the solver's iteration count, "solved" 1 when it succeeded.

#include "RUzod/optim/CConicSolver.h"
#include "RUzod/optim/CMPC_MinMaxQP.h"
#include "RUzod/optim/CMPC_Polynomial.h"
#include "RUzod/optim/CNonlinearSolver_Polynomial.h"
#include "RUzod/optim/CNonlinearSolver_QP.h"

#include <benchmark/benchmark.h>
#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <random>
#include <type_traits>
#include <vector>

using RUzod::LinAlg::MatrixCCS;
using RUzod::LinAlg::MatrixFC;
using namespace RUzod::Opt;

namespace {

using V = MatrixFC<double>;

const bool kSingleThreaded = [] {
    openblas_set_num_threads(1);
    return true;
}();

// A recruitment problem: weights w, equilibrium rows A·x = d, activities in [0, 1].
struct Recruitment {
    explicit Recruitment(int n) : n(n), p(std::max(6, n / 10)), w(n, 1), A(p, n), d(p, 1) {
        std::mt19937 rng(static_cast<unsigned>(n));
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (int i = 0; i < n; ++i) {
            w.data[i] = 0.5 + unit(rng);
            for (int r = 0; r < p; ++r)
                A(r, i) = unit(rng) < 0.3 ? 50.0 * (unit(rng) - 0.4) : 0.0;
        }
        // Feasible by construction: the equilibrium of some activities within the bounds.
        std::vector<double> x0(static_cast<std::size_t>(n));
        for (double& a : x0)
            a = 0.05 + 0.45 * unit(rng);
        for (int r = 0; r < p; ++r) {
            d.data[r] = 0.0;
            for (int i = 0; i < n; ++i)
                d.data[r] += A(r, i) * x0[static_cast<std::size_t>(i)];
        }
    }
    std::vector<int> AllMuscles() const {
        std::vector<int> all(static_cast<std::size_t>(n));
        std::iota(all.begin(), all.end(), 0);
        return all;
    }
    // -x <= 0 and x <= 1.
    void Bounds(V& G, V& h) const {
        G = V(2 * n, n, 0.0);
        h = V(2 * n, 1, 0.0);
        for (int i = 0; i < n; ++i) {
            G(i, i) = -1.0;
            G(n + i, i) = 1.0;
            h.data[n + i] = 1.0;
        }
    }
    int n, p;
    V w, A, d;
};

// What the recruitment accepts as a solution.
bool Accepted(const t_ErrVal& outcome) {
    return outcome.IsEmpty() || outcome == ERR_NEARLY_OPTIMAL;
}

// The recruitment's settings for its tolerance t: all four at t, and for a polynomial criterion
// of exponent e the dual tolerance 0.1^e·t with the merit search.
template <class Solver>
std::unique_ptr<Solver> Recruiting(std::unique_ptr<Solver> solver, double exponent = 0.0) {
    const double t = 1e-6;
    solver->feasTol = solver->dualTol = solver->relTol = solver->absTol = t;
    if constexpr (std::is_base_of_v<PrimalDualSearch, Solver>) {
        if (exponent > 0.0) {
            solver->dualTol = std::pow(0.1, exponent) * t;
            solver->meritSearch = true;
        }
    }
    return solver;
}

// Builds a solver with make and solves, once per benchmark iteration.
template <class Make> void Measure(benchmark::State& state, Make make) {
    int iterations = 0;
    bool solved = false;
    for (auto _ : state) {
        auto solver = make();
        solved = Accepted(solver->solve());
        iterations = solver->iter;
    }
    state.counters["iterations"] = iterations;
    state.counters["solved"] = solved ? 1 : 0;
}

void QuadraticSparse(benchmark::State& state) {
    const Recruitment problem(static_cast<int>(state.range(0)));
    V G, h;
    problem.Bounds(G, h);
    V P(problem.n, problem.n, 0.0), q(problem.n, 1, 0.0);
    for (int i = 0; i < problem.n; ++i)
        P(i, i) = problem.w.data[i] * problem.w.data[i];
    const MatrixCCS<double> sparseP(P), sparseG(G);
    const int kind = static_cast<int>(state.range(1));
    Measure(state, [&] {
        auto solver = Recruiting(std::make_unique<CNonlinearSolver_QP<MatrixCCS<double>, V>>(
            sparseP, q, sparseG, h, problem.A, problem.d));
        solver->factorKind = kind;
        return solver;
    });
}

void QuadraticDense(benchmark::State& state) {
    const Recruitment problem(static_cast<int>(state.range(0)));
    V G, h;
    problem.Bounds(G, h);
    V P(problem.n, problem.n, 0.0), q(problem.n, 1, 0.0);
    for (int i = 0; i < problem.n; ++i)
        P(i, i) = problem.w.data[i] * problem.w.data[i];
    Measure(state, [&] {
        return Recruiting(std::make_unique<CNonlinearSolver_QP<V, V>>(P, q, G, h, problem.A, problem.d));
    });
}

void PolynomialSparse(benchmark::State& state) {
    const Recruitment problem(static_cast<int>(state.range(0)));
    V G, h;
    problem.Bounds(G, h);
    const MatrixCCS<double> sparseG(G);
    Measure(state, [&] {
        return Recruiting(std::make_unique<CNonlinearSolver_Polynomial<MatrixCCS<double>, V>>(
                              3.0, problem.w, sparseG, h, problem.A, problem.d),
                          3.0);
    });
}

void PolynomialDense(benchmark::State& state) {
    const Recruitment problem(static_cast<int>(state.range(0)));
    const int n = problem.n;
    const std::vector<int> all = problem.AllMuscles();
    Measure(state, [&] {
        return Recruiting(std::make_unique<CMPC_Polynomial>(3.0, V(n, 1, 0.0), problem.w, problem.A,
                                                            problem.d, V(n, 1, 0.0), all, V(n, 1, 1.0), all),
                          3.0);
    });
}

void MinMaxDense(benchmark::State& state) {
    const Recruitment problem(static_cast<int>(state.range(0)));
    const int n = problem.n;
    const std::vector<int> all = problem.AllMuscles();
    Measure(state, [&] {
        return Recruiting(std::make_unique<CMPC_MinMaxQP>(problem.w, V(n, 1, 0.0), V(n, 1, 0.0), problem.A,
                                                          problem.d, V(n, 1, 0.0), all, V(n, 1, 1.0), all));
    });
}

void MinMaxConic(benchmark::State& state) {
    const Recruitment problem(static_cast<int>(state.range(0)));
    const int n = problem.n, p = problem.p;
    // Variables (x, β): ±wᵢxᵢ - β <= 0, -xᵢ <= 0, xᵢ <= 1; minimise β.
    V c(n + 1, 1, 0.0), G(4 * n, n + 1, 0.0), h(4 * n, 1, 0.0), A(p, n + 1, 0.0);
    c.data[n] = 1.0;
    for (int i = 0; i < n; ++i) {
        G(i, i) = problem.w.data[i], G(i, n) = -1.0;
        G(n + i, i) = -problem.w.data[i], G(n + i, n) = -1.0;
        G(2 * n + i, i) = -1.0;
        G(3 * n + i, i) = 1.0, h.data[3 * n + i] = 1.0;
        for (int r = 0; r < p; ++r)
            A(r, i) = problem.A(r, i);
    }
    const MatrixCCS<double> sparseG(G);
    Measure(state, [&] {
        return Recruiting(std::make_unique<CConicSolver<MatrixCCS<double>, V>>(c, sparseG, h, A, problem.d));
    });
}

// The recruitment sizes every benchmark but the sparse quadratic one runs at.
void RecruitmentSizes(benchmark::internal::Benchmark* bench) {
    bench->Arg(100)->Arg(300)->Arg(1000)->ArgName("n")->Unit(benchmark::kMillisecond);
}

} // namespace
BENCHMARK(QuadraticSparse)
    ->ArgsProduct({{100, 300, 1000}, {0, 1}})
    ->ArgNames({"n", "ownLDLT"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(QuadraticDense)->Apply(RecruitmentSizes);
BENCHMARK(PolynomialSparse)->Apply(RecruitmentSizes);
BENCHMARK(PolynomialDense)->Apply(RecruitmentSizes)->Arg(3000);
BENCHMARK(MinMaxDense)->Apply(RecruitmentSizes)->Arg(3000);
BENCHMARK(MinMaxConic)->Apply(RecruitmentSizes);
