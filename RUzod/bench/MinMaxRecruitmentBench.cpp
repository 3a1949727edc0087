// The min-max strict recruitment criterion, dense and sparse, side by side with Ipopt (coinor-libipopt-dev,
// MUMPS) in one process: n muscles (activities >= 0, weights in [0.5, 1.5]) and p equilibrium
// rows of random moment arms, for n = 100, 300, 1000 and p = 6, 30, 60. Kivano solves the whole
// lexicographic min-max (a linear program per stage); Ipopt solves the first stage, min t
// subject to wᵢ·xᵢ <= t, A·x = d, x >= 0, which fixes the largest activity. The two alternate
// within each repetition; the counters give each one's fastest solve, the ratio Kivano/Ipopt,
// Kivano's number of stages and the ratio per stage, and the difference of the largest weighted
// activity. One thread for both:
//   OPENBLAS_NUM_THREADS=1 OMP_THREAD_LIMIT=1 build/RUzod/RUzod_bench --benchmark_filter=MinMaxStrict

#ifdef KIVANO_HAVE_IPOPT

#include "RUzod/CIterativeMinMax.h"
#include "RUzod/CMuscleRecruitmentIterativeMinMax.h"
#include "RUzod/CMuscleRecruitmentIterativeMinMax_sparse.h"
#include "RUzod/CMuscleSystemModel.h"
#include "RUzod/MatrixFR.h"

#include <IpStdCInterface.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

using RUzod::LinAlg::MatrixFC;
using RUzod::LinAlg::MatrixFR;

namespace {

using V = MatrixFC<double>;
using IV = MatrixFC<int>;

// n muscles, p equilibrium rows with about 30 % moment arms, feasible by construction.
struct MinMaxRecruitment {
    MinMaxRecruitment(int n, int p) : n(n), p(p), w(n, 1), A(p, n, 0.0), d(p, 1, 0.0) {
        std::mt19937 rng(static_cast<unsigned>(1000 * n + p));
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (int i = 0; i < n; ++i) {
            w.data[i] = 0.5 + unit(rng);
            for (int r = 0; r < p; ++r)
                A(r, i) = unit(rng) < 0.3 ? 50.0 * (unit(rng) - 0.4) : 0.0;
        }
        for (int i = 0; i < n; ++i) {
            const double activity = 0.05 + 0.45 * unit(rng);
            for (int r = 0; r < p; ++r)
                d.data[r] += A(r, i) * activity;
        }
        // Ipopt's Jacobian: the equilibrium rows, then the rows wᵢ·xᵢ - t.
        for (int i = 0; i < n; ++i)
            for (int r = 0; r < p; ++r)
                if (A(r, i) != 0.0)
                    AddJacobian(r, i, A(r, i));
        for (int i = 0; i < n; ++i) {
            AddJacobian(p + i, i, w.data[i]);
            AddJacobian(p + i, n, -1.0);
        }
    }
    void AddJacobian(int row, int col, double value) {
        jacRow.push_back(row);
        jacCol.push_back(col);
        jacVal.push_back(value);
    }
    int n, p;
    V w, A, d;
    std::vector<int> jacRow, jacCol;
    std::vector<double> jacVal;
};

Bool EvalF(Index n, Number* x, Bool, Number* f, UserDataPtr) {
    *f = x[n - 1];
    return TRUE;
}

Bool EvalGradF(Index n, Number*, Bool, Number* g, UserDataPtr) {
    std::fill_n(g, n, 0.0);
    g[n - 1] = 1.0;
    return TRUE;
}

Bool EvalG(Index, Number* x, Bool, Index m, Number* g, UserDataPtr data) {
    const auto& r = *static_cast<const MinMaxRecruitment*>(data);
    std::fill_n(g, m, 0.0);
    for (std::size_t k = 0; k < r.jacVal.size(); ++k)
        g[r.jacRow[k]] += r.jacVal[k] * x[r.jacCol[k]];
    return TRUE;
}

Bool EvalJacG(Index, Number*, Bool, Index, Index nele, Index* iRow, Index* jCol, Number* values,
              UserDataPtr data) {
    const auto& r = *static_cast<const MinMaxRecruitment*>(data);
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

// A linear program has no second derivatives.
Bool EvalH(Index, Number*, Bool, Number, Index, Number*, Bool, Index, Index*, Index*, Number*, UserDataPtr) {
    return TRUE;
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Ipopt on the first stage; x receives (activities, t). True when it converged.
bool SolveFirstStageWithIpopt(MinMaxRecruitment& problem, std::vector<double>& x) {
    const int n = problem.n, p = problem.p;
    std::vector<double> lower(static_cast<std::size_t>(n + 1), 0.0),
        upper(static_cast<std::size_t>(n + 1), 2e19);
    std::vector<double> gLower(static_cast<std::size_t>(p + n), -2e19),
        gUpper(static_cast<std::size_t>(p + n), 0.0);
    std::copy(problem.d.data, problem.d.data + p, gLower.begin());
    std::copy(problem.d.data, problem.d.data + p, gUpper.begin());
    IpoptProblem ipopt = CreateIpoptProblem(n + 1, lower.data(), upper.data(), p + n, gLower.data(),
                                            gUpper.data(), static_cast<Index>(problem.jacVal.size()), 0, 0,
                                            EvalF, EvalG, EvalGradF, EvalJacG, EvalH);
    AddIpoptIntOption(ipopt, const_cast<char*>("print_level"), 0);
    AddIpoptNumOption(ipopt, const_cast<char*>("tol"), 1e-8);
    AddIpoptStrOption(ipopt, const_cast<char*>("hessian_constant"), const_cast<char*>("yes"));
    AddIpoptStrOption(ipopt, const_cast<char*>("jac_c_constant"), const_cast<char*>("yes"));
    AddIpoptStrOption(ipopt, const_cast<char*>("jac_d_constant"), const_cast<char*>("yes"));
    AddIpoptStrOption(ipopt, const_cast<char*>("sb"), const_cast<char*>("yes"));
    x.assign(static_cast<std::size_t>(n + 1), 0.5);
    double objective = 0.0;
    const ApplicationReturnStatus status =
        IpoptSolve(ipopt, x.data(), nullptr, &objective, nullptr, nullptr, nullptr, &problem);
    FreeIpoptProblem(ipopt);
    return status == Solve_Succeeded || status == Solved_To_Acceptable_Level;
}

// The problem as the study hands it to the criteria.
class Record : public DArid::CMuscleSystemModel {
public:
    explicit Record(const MinMaxRecruitment& problem) {
        nVariables = nMuscles = problem.n;
        nEquations = problem.p;
        variableKinds.assign(static_cast<std::size_t>(problem.n), DArid::kMuscle);
        equilibriumMatrix = std::make_unique<MatrixFR<double>>(problem.p, problem.n);
        for (int i = 0; i < problem.p; ++i)
            for (int j = 0; j < problem.n; ++j)
                equilibriumMatrix->data[i * problem.n + j] = problem.A(i, j);
        equilibriumRhs = std::make_unique<MatrixFR<double>>(problem.p, 1);
        std::copy(problem.d.data, problem.d.data + problem.p, equilibriumRhs->data);
        muscleStrengths = std::make_unique<MatrixFR<double>>(problem.n, 1, 1.0);
        muscleNominalStrengths = std::make_unique<MatrixFR<double>>(problem.n, 1, 1.0);
    }
    void BuildProblem() override {}
};

// One Kivano solve with the recruitment operation's settings: attempts 4, pivot tolerance
// 1e-8, solver tolerance 1e-6; every muscle at least 0.
std::unique_ptr<DArid::CMuscleRecruitment>
SolveWithKivano(const Record& record, const MinMaxRecruitment& problem, bool sparse, t_ErrVal& outcome) {
    const int n = problem.n;
    const V lowerVal(n, 1, 0.0);
    IV lowerIdx(n, 1, 0);
    for (int i = 0; i < n; ++i)
        lowerIdx.data[i] = i;
    std::unique_ptr<DArid::CMuscleRecruitment> criterion;
    if (sparse)
        criterion = std::make_unique<DArid::CMuscleRecruitmentIterativeMinMax_sparse>(
            record, problem.w, lowerVal, lowerIdx, V(0, 1), IV(0, 1), 4, 1e-8, 1e-6, false, 1);
    else
        criterion = std::make_unique<DArid::CMuscleRecruitmentIterativeMinMax>(
            record, problem.w, lowerVal, lowerIdx, V(0, 1), IV(0, 1), 4, 1e-8, 1e-6);
    outcome = criterion->Solve();
    return criterion;
}

// The number of stages (linear programs) of the lexicographic solve.
int StageCount(const MinMaxRecruitment& problem) {
    DArid::CIterativeMinMax engine(problem.w, problem.A, problem.d);
    engine.pivotTolerance = 1e-8;
    engine.solverTolerance = 1e-6;
    engine.Solve();
    return engine.stageCount;
}

void MinMaxStrictVsIpopt(benchmark::State& state, bool sparse) {
    MinMaxRecruitment problem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const Record record(problem);
    const int n = problem.n;
    const int stages = StageCount(problem);
    double kivanoBest = 1e300, ipoptBest = 1e300, difference = 0.0;
    bool solved = true;
    std::vector<double> x;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        t_ErrVal outcome;
        const auto criterion = SolveWithKivano(record, problem, sparse, outcome);
        kivanoBest = std::min(kivanoBest, Seconds(start));
        solved = solved && outcome.IsEmpty();

        start = std::chrono::steady_clock::now();
        solved = SolveFirstStageWithIpopt(problem, x) && solved;
        ipoptBest = std::min(ipoptBest, Seconds(start));

        double largest = 0.0;
        for (int i = 0; i < n; ++i)
            largest = std::max(largest, problem.w.data[i] * std::fabs(criterion->solution.data[i]));
        difference = std::max(difference, std::fabs(largest - x[static_cast<std::size_t>(n)]));
    }
    state.counters["kivano_ms"] = kivanoBest * 1e3;
    state.counters["ipopt_ms"] = ipoptBest * 1e3;
    state.counters["ratio"] = kivanoBest / ipoptBest;
    state.counters["stages"] = stages;
    state.counters["ratio_per_stage"] = kivanoBest / std::max(1, stages) / ipoptBest;
    state.counters["difference"] = difference;
    state.counters["solved"] = solved ? 1 : 0;
}

void BM_MinMaxStrictDenseVsIpopt(benchmark::State& state) {
    MinMaxStrictVsIpopt(state, false);
}

void BM_MinMaxStrictSparseVsIpopt(benchmark::State& state) {
    MinMaxStrictVsIpopt(state, true);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (const int n : {100, 300, 1000})
        for (const int p : {6, 30, 60})
            b->Args({n, p});
    b->Iterations(3)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_MinMaxStrictDenseVsIpopt)->Apply(Sizes);
BENCHMARK(BM_MinMaxStrictSparseVsIpopt)->Apply(Sizes);

} // namespace

#endif
