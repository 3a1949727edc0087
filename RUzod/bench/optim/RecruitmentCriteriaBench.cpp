// The recruitment criteria (min-max with auxiliary terms, linear, quadratic, polynomial of power
// 3), dense and sparse, per time step, side by side with Ipopt (coinor-libipopt-dev, MUMPS)
// solving the same problem in one process: n muscles (activities in [0, 1], weights in
// [0.5, 1.5]) and p equilibrium rows of random moment arms, for n = 100, 300, 1000 and
// p = 6, 30, 60. A Kivano step constructs the criterion from the record and solves, as the
// recruitment does once per time step. The two alternate within each repetition; the counters
// give each one's fastest solve, the ratio Kivano/Ipopt, the relative difference of the optimal
// objectives and whether both solved. One thread for both:
//   OPENBLAS_NUM_THREADS=1 OMP_THREAD_LIMIT=1 build/RUzod/RUzod_bench --benchmark_filter=Criterion

#ifdef KIVANO_HAVE_IPOPT

#include "RUzod/bench/IpoptPeer.h"
#include "RUzod/optim/CMuscleRecruitmentLinearQuadratic.h"
#include "RUzod/optim/CMuscleRecruitmentLinearQuadratic_sparse.h"
#include "RUzod/optim/CMuscleRecruitmentMinMax.h"
#include "RUzod/optim/CMuscleRecruitmentMinMaxAux.h"
#include "RUzod/optim/CMuscleRecruitmentMinMaxAux_sparse.h"
#include "RUzod/optim/CMuscleRecruitmentPolynomial.h"
#include "RUzod/optim/CMuscleRecruitmentPolynomial_sparse.h"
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
    // This runs as a static initialiser, before the benchmarks start, so no timing sees OpenBLAS
    // with more than one thread.
    openblas_set_num_threads(1);
    return true;
}();

enum class Kind { Aux, Linear, Quadratic, Polynomial };
constexpr double kPower = 3.0;
constexpr double kSolverTolerance = 1e-6;

// n muscles on p equilibrium rows with about 30 % moment arms, feasible by construction.
struct Problem {
    // Each pair of sizes has its own seed, for instance 100006 for n = 100 and p = 6, so the dense
    // and sparse variants of a criterion meet the same data. A is filled row by row, with the arm
    // of muscle i in row r at r * n + i.
    Problem(int n, int p) : n(n), p(p) {
        std::mt19937 rng(static_cast<unsigned>(1000 * n + p));
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::vector<double> A(static_cast<std::size_t>(p * n), 0.0), b(static_cast<std::size_t>(p), 0.0);
        std::vector<double> w(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            w[i] = 0.5 + unit(rng);
            // The second number is drawn only when the first falls below 0.3, so the random
            // sequence depends on the pattern of nonzeros. Changing the order of the draws changes
            // the whole problem. The arms lie between -20 and 30, so muscles can pull either way.
            for (int r = 0; r < p; ++r)
                if (unit(rng) < 0.3)
                    A[r * n + i] = 50.0 * (unit(rng) - 0.4);
        }
        // b is the load that these activities balance exactly. They lie in [0.05, 0.5), inside the
        // box from 0 to 1, so every criterion has a feasible point.
        for (int i = 0; i < n; ++i) {
            const double activity = 0.05 + 0.45 * unit(rng);
            for (int r = 0; r < p; ++r)
                b[r] += A[r * n + i] * activity;
        }
        record = std::make_unique<kiv_test::HandRecord>(
            std::vector<int>(static_cast<std::size_t>(n), DArid::kMuscle), p, A, b);
        v = kiv_test::RecruitmentVectors::For(*record, w, 0.0, 1.0);
        q = Vec(n, 1, 0.0);
        l = Vec(n, 1, 0.0);
        for (int i = 0; i < n; ++i) {
            // The auxiliary terms enter the Aux criterion only: q lies in [0.1, 0.3] and l in [0,
            // 0.05]. With q positive the objective is strictly convex in the activities, which
            // settles those that the bound t leaves free.
            q.data[i] = 0.2 * w[i];
            l.data[i] = 0.05 * unit(rng);
        }
    }

    std::unique_ptr<CMuscleRecruitment> Criterion(Kind kind, bool sparse) const {
        const Vec zero(n, 1, 0.0);
        switch (kind) {
        case Kind::Aux:
            if (sparse)
                return std::make_unique<DArid::CMuscleRecruitmentMinMaxAux_sparse>(
                    *record, v.weights, q, l, v.lowerValues, v.lowerIndices, v.upperValues, v.upperIndices,
                    kSolverTolerance, false, 1);
            return std::make_unique<DArid::CMuscleRecruitmentMinMaxAux>(
                *record, v.weights, q, l, v.lowerValues, v.lowerIndices, v.upperValues, v.upperIndices,
                kSolverTolerance);
        case Kind::Linear:
        case Kind::Quadratic: {
            // Linear and Quadratic share one class and differ in which coefficient receives the
            // weights; the other one gets zeros. Objective and the callbacks in Peer have to
            // follow the same choice.
            const Vec& quadratic = kind == Kind::Linear ? zero : v.weights;
            const Vec& linear = kind == Kind::Linear ? v.weights : zero;
            if (sparse)
                return std::make_unique<DArid::CMuscleRecruitmentLinearQuadratic_sparse>(
                    *record, quadratic, linear, v.lowerValues, v.lowerIndices, v.upperValues, v.upperIndices,
                    kSolverTolerance, false, 1);
            return std::make_unique<DArid::CMuscleRecruitmentLinearQuadratic>(
                *record, quadratic, linear, v.lowerValues, v.lowerIndices, v.upperValues, v.upperIndices,
                kSolverTolerance);
        }
        case Kind::Polynomial:
            if (sparse)
                return std::make_unique<DArid::CMuscleRecruitmentPolynomial_sparse>(
                    *record, v.weights, v.lowerValues, v.lowerIndices, v.upperValues, v.upperIndices, kPower,
                    kSolverTolerance, false, 1);
            return std::make_unique<DArid::CMuscleRecruitmentPolynomial>(
                *record, v.weights, v.lowerValues, v.lowerIndices, v.upperValues, v.upperIndices, kPower,
                kSolverTolerance);
        }
        // Reached only for a value outside the four enumerators, since each case above returns.
        return nullptr;
    }

    // The criterion's objective at x (the activities; the bound t of the min-max criterion is
    // the largest weighted activity).
    double Objective(Kind kind, const double* x) const {
        // For w = 1.2 and x = 0.5 a muscle adds 0.6 to Linear, 0.15 to Quadratic and 0.15 to
        // Polynomial. The Quadratic weight is not squared. largest stays 0 except for Aux, so the
        // final sum serves all kinds.
        double sum = 0.0, largest = 0.0;
        for (int i = 0; i < n; ++i) {
            const double w = v.weights.data[i];
            switch (kind) {
            case Kind::Aux:
                largest = std::max(largest, std::fabs(w * x[i]));
                sum += 0.5 * q.data[i] * x[i] * x[i] + l.data[i] * x[i];
                break;
            case Kind::Linear:
                sum += w * x[i];
                break;
            case Kind::Quadratic:
                sum += 0.5 * w * x[i] * x[i];
                break;
            case Kind::Polynomial:
                sum += w * std::pow(std::fabs(x[i]), kPower);
                break;
            }
        }
        return sum + largest;
    }

    // The same problem for Ipopt; the min-max criterion has the bound t as a last variable.
    kiv_bench::IpoptLinearProblem Peer(Kind kind) const {
        // The callbacks keep this, so the Problem must outlive the returned peer and must not be
        // moved meanwhile.
        kiv_bench::IpoptLinearProblem peer;
        const bool aux = kind == Kind::Aux;
        const double inf = kiv_bench::IpoptLinearProblem::kInfinity;
        peer.n = aux ? n + 1 : n;
        peer.xLower.assign(static_cast<std::size_t>(n), 0.0);
        peer.xUpper.assign(static_cast<std::size_t>(n), 1.0);
        const auto& A = *record->equilibriumMatrix;
        const auto& b = *record->equilibriumRhs;
        // Equalities take rows 0 to p - 1, which the Jacobian entries below rely on; the rows for
        // t may only follow after them.
        for (int r = 0; r < p; ++r)
            peer.AddRow(b(r, 0), b(r, 0));
        for (int r = 0; r < p; ++r)
            for (int i = 0; i < n; ++i)
                if (A(r, i) != 0.0)
                    peer.AddJacobian(r, i, A(r, i));
        // t gets index n and no bounds of its own. The rows w·x - t <= 0 and -w·x - t <= 0
        // together force t >= |w·x| for each muscle, which replaces the non-smooth maximum by
        // linear constraints. With n = 100 and p = 6 they occupy rows 6 to 105 and 106 to 205.
        if (aux) {
            peer.xLower.push_back(-inf);
            peer.xUpper.push_back(inf);
            for (double sign : {1.0, -1.0})
                for (int i = 0; i < n; ++i) {
                    const int row = peer.AddRow(-inf, 0.0);
                    peer.AddJacobian(row, i, sign * v.weights.data[i]);
                    peer.AddJacobian(row, n, -1.0);
                }
        }
        // Objective includes the largest weighted activity, which has a kink where two muscles
        // tie. Subtracting it and adding x[n] leaves a smooth function of x and t that matches the
        // gradient below. At the optimum t equals that maximum, so the value is the same as
        // Objective's.
        peer.objective = [this, kind, aux](const double* x) {
            return aux ? Objective(kind, x) - LargestWeighted(x) + x[n] : Objective(kind, x);
        };
        peer.gradient = [this, kind](const double* x, double* g) {
            for (int i = 0; i < n; ++i) {
                const double w = v.weights.data[i];
                switch (kind) {
                case Kind::Aux:
                    g[i] = q.data[i] * x[i] + l.data[i];
                    break;
                case Kind::Linear:
                    g[i] = w;
                    break;
                case Kind::Quadratic:
                    g[i] = w * x[i];
                    break;
                case Kind::Polynomial:
                    // The derivative of w·|x|³ is 3·w·x² with the sign of x; w = 1.2 and x = 0.5
                    // give 0.9. The sign factor keeps it right for a negative trial value, and at
                    // x = 0 the result is 0.
                    g[i] = kPower * w * std::pow(std::fabs(x[i]), kPower - 1.0) * (x[i] < 0.0 ? -1.0 : 1.0);
                    break;
                }
            }
            if (kind == Kind::Aux)
                g[n] = 1.0;
        };
        // Each objective is a sum of terms in one variable, so the diagonal is the entire Hessian.
        // Only the Polynomial entry depends on x: w = 1.2 and x = 0.5 give 6 · 1.2 · 0.5 = 3.6.
        peer.hessianDiagonal = [this, kind](const double* x, double* h) {
            for (int i = 0; i < n; ++i) {
                const double w = v.weights.data[i];
                h[i] = kind == Kind::Aux      ? q.data[i]
                       : kind == Kind::Linear ? 0.0
                       : kind == Kind::Quadratic
                           ? w
                           : kPower * (kPower - 1.0) * w * std::pow(std::fabs(x[i]), kPower - 2.0);
            }
            if (kind == Kind::Aux)
                h[n] = 0.0;
        };
        // Must be false whenever an entry of hessianDiagonal depends on x, as it does for
        // Polynomial; a new kind has to be judged here too.
        peer.constantHessian = kind != Kind::Polynomial;
        return peer;
    }

    double LargestWeighted(const double* x) const {
        // This has to be the same maximum that Objective adds for Aux, otherwise the subtraction
        // in Peer's objective would not cancel it.
        double largest = 0.0;
        for (int i = 0; i < n; ++i)
            largest = std::max(largest, std::fabs(v.weights.data[i] * x[i]));
        return largest;
    }

    int n, p;
    std::unique_ptr<kiv_test::HandRecord> record;
    kiv_test::RecruitmentVectors v;
    Vec q, l;
};

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <Kind kind, bool sparse> void Criterion(benchmark::State& state) {
    const Problem problem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // The peer is built once, outside the timing, and refers to problem, which is declared first
    // and so is destroyed after it.
    const kiv_bench::IpoptLinearProblem peer = problem.Peer(kind);
    double kivanoBest = 1e300, ipoptBest = 1e300, kivanoObjective = 0.0, ipoptObjective = 0.0;
    bool solved = true;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // Construction belongs to the timed step, because it is repeated at each time step. The
        // objective is evaluated after the clock has been read.
        auto criterion = problem.Criterion(kind, sparse);
        const t_ErrVal outcome = criterion->Solve();
        kivanoBest = std::min(kivanoBest, Seconds(start));
        // Only an empty outcome counts as solved here, and one failure in any repetition leaves
        // the flag false.
        solved = solved && outcome.IsEmpty();
        kivanoObjective = problem.Objective(kind, criterion->solution.data);

        start = std::chrono::steady_clock::now();
        std::vector<double> x(static_cast<std::size_t>(peer.n), 0.5);
        // Ipopt is called before the flag is tested, so an earlier failure does not skip its solve
        // or falsify its time.
        solved = kiv_bench::SolveWithIpopt(peer, x, 1e-8) && solved;
        ipoptBest = std::min(ipoptBest, Seconds(start));
        // For Aux, x has n + 1 entries, but Objective reads the first n and works out the maximum
        // itself. Both solvers are thus judged by their activities, not by the t that Ipopt
        // returns.
        ipoptObjective = problem.Objective(kind, x.data());
    }
    state.counters["kivano_ms"] = kivanoBest * 1e3;
    state.counters["ipopt_ms"] = ipoptBest * 1e3;
    state.counters["ratio"] = kivanoBest / ipoptBest;
    // Uses the objectives of the last repetition. Values of 10.001 and 10 give 1e-4; the floor
    // 1e-12 prevents a division by zero when the optimum is 0.
    state.counters["objective_difference"] =
        std::fabs(kivanoObjective - ipoptObjective) / std::max(1e-12, std::fabs(ipoptObjective));
    state.counters["solved"] = solved ? 1 : 0;
}

void Sizes(benchmark::internal::Benchmark* bench) {
    // Three muscle counts times three row counts give nine cases per criterion. The order of the
    // lists fixes that range(0) is n and range(1) is p.
    bench->ArgsProduct({{100, 300, 1000}, {6, 30, 60}})
        ->ArgNames({"muscles", "equations"})
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
}

} // namespace

// The kind and the storage are template arguments, so each pair is a function of its own and needs
// its own registration. A new Kind needs two lines here and a case in Criterion, Objective and the
// callbacks of Peer.
BENCHMARK(Criterion<Kind::Aux, false>)->Name("CriterionMinMaxAuxDense")->Apply(Sizes);
BENCHMARK(Criterion<Kind::Aux, true>)->Name("CriterionMinMaxAuxSparse")->Apply(Sizes);
BENCHMARK(Criterion<Kind::Linear, false>)->Name("CriterionLinearDense")->Apply(Sizes);
BENCHMARK(Criterion<Kind::Linear, true>)->Name("CriterionLinearSparse")->Apply(Sizes);
BENCHMARK(Criterion<Kind::Quadratic, false>)->Name("CriterionQuadraticDense")->Apply(Sizes);
BENCHMARK(Criterion<Kind::Quadratic, true>)->Name("CriterionQuadraticSparse")->Apply(Sizes);
BENCHMARK(Criterion<Kind::Polynomial, false>)->Name("CriterionPolynomialDense")->Apply(Sizes);
BENCHMARK(Criterion<Kind::Polynomial, true>)->Name("CriterionPolynomialSparse")->Apply(Sizes);

#endif
