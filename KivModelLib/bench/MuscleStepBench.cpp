// One time step of the muscle inverse dynamics on a generated planar chain (10 rods of 0.3 m on
// revolute joints about z, each joint driven by a simple driver whose reaction is off, gravity
// along -y) with m general muscles spread over the joint angles (strength 50 + i, half of them
// turning each joint up, half down), loaded in a KivanoStudy like any model.
//
// BM_MuscleStep/<sparse>/<m>: the kinematic analysis of the next time point, then the phases of
// the recruitment, each timed on its own: "build_us" (the force stage, the active muscles and the
// equilibrium columns), "reduce_us" (the rest of the problem build: the elimination of the
// reactions and the force-constraint rows), "solve_us" (the polynomial criterion of power 3 with
// activities in [0, 1], dense or sparse) and "handback_us" (muscle forces, activities and
// reactions written back). With Ipopt (coinor-libipopt-dev, MUMPS) the same reduced problem of
// the step is also solved by Ipopt in the same process: "ipopt_us", "solve_ratio" (the
// recruitment solve over Ipopt's) and "objective_difference" (the largest relative difference of
// the two optimal objectives). "solved" is 0 when a solve failed. One thread for both:
//   OPENBLAS_NUM_THREADS=1 OMP_THREAD_LIMIT=1 build/KivModelLib/KivModelLib_bench
//   --benchmark_filter=MuscleStep

#include "KivModelLib/AMuscleSystemModel.h"
#include "KivModelLib/KivMechOpr.h"
#include "KivModelLib/KivMechSolverEnums.h"
#include "KivModelLib/KivModelLibModule.h"
#include "KivModelLib/KivanoStudy.h"
#include "KivStd/KivStdModule.h"
#include "KivStd/tests/HeadlessStdApp.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivanoStartup.h"
#include "RUzod/CMuscleRecruitmentPolynomial.h"
#include "RUzod/CMuscleRecruitmentPolynomial_sparse.h"

#ifdef KIVANO_HAVE_IPOPT
#include "RUzod/bench/IpoptPeer.h"
#endif

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRods = 10;
constexpr int kTimePoints = 1001;

std::string MuscleChainModel(int muscles) {
    std::string text =
        "Main = {\n  KivFixedRefFrame Ground = { KivRefNode Hook = { sRel = {0.0, 0.0, 0.0}; }; };\n";
    std::string study = "  KivanoStudy Study = {\n    Gravity = {0.0, -9.81, 0.0}; tEnd = 1.0; nStep = " +
                        std::to_string(kTimePoints) + ";\n";
    for (int i = 1; i <= kRods; ++i) {
        const std::string seg = "S" + std::to_string(i);
        text += "  KivSeg " + seg + " = { Mass = 1.0; Jii = {0.0075, 0.001, 0.0075}; r0 = {0.0, " +
                std::to_string(-0.3 * i + 0.15) +
                ", 0.0};\n    KivRefNode Top = { sRel = {0.0, 0.15, 0.0}; };\n"
                "    KivRefNode Bottom = { sRel = {0.0, -0.15, 0.0}; };\n  };\n";
        const std::string parent = i == 1 ? "Main.Ground.Hook" : "Main.S" + std::to_string(i - 1) + ".Bottom";
        const std::string joint = "J" + std::to_string(i), driver = "D" + std::to_string(i);
        text += "  KivRevoluteJoint " + joint + " = { Axis = z; KivRefFrame &F0 = " + parent +
                "; KivRefFrame &F1 = Main." + seg + ".Top; };\n";
        text += "  KivKinEqSimpleDriver " + driver + " = { KivKinMeasure &J = Main." + joint +
                "; DriverPos = {0.02}; DriverVel = {0.05}; DriverAcc = {0.08}; Reaction = { Type = {Off}; }; "
                "};\n";
        study += "    KivSeg &" + seg + " = Main." + seg + "; KivRevoluteJoint &" + joint + " = Main." +
                 joint + "; KivKinEqSimpleDriver &" + driver + " = Main." + driver + ";\n";
    }
    for (int k = 0; k < muscles; ++k) {
        const std::string name = "M" + std::to_string(k);
        text += "  KivGeneralMuscle " + name + " = { ForceDirection = " + (k % 2 == 0 ? "1" : "-1") +
                "; KivKinMeasure &J = Main.J" + std::to_string(1 + (k / 2) % kRods) +
                "; KivMuscleModel Model = { F0 = " + std::to_string(50 + k) + "; }; };\n";
        study += "    KivGeneralMuscle &" + name + " = Main." + name + ";\n";
    }
    return text + study + "  };\n};\n";
}

class MuscleChain {
public:
    explicit MuscleChain(int muscles)
        : m_folder(std::filesystem::temp_directory_path() /
                   ("kivano-musclebench-" + std::to_string(getpid()) + "-" + std::to_string(muscles))) {
        const KivanoModule modules[] = {KivlangModule(), KivStdModule(), KivModelLibModule()};
        if (m_ownStart)
            KivanoStartup(modules);
        std::filesystem::create_directories(m_folder);
        std::ofstream(m_folder / "chain.kiv", std::ios::binary) << MuscleChainModel(muscles);
        m_app = std::make_unique<HeadlessStdApp>();
        m_app->SetFolders(m_folder.string().c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                          (m_folder / "tmp").string().c_str(), nullptr, nullptr);
        m_app->LoadModel(nullptr, ACollectedStr::Collect((m_folder / "chain.kiv").string()), nullptr);
        m_study = dynamic_cast<KivanoStudy*>(m_app->GetMainFolder().FindByPath("Study"));
        if (m_study == nullptr)
            throw std::runtime_error("the muscle chain model did not load");
        m_study->GetKinematics().GetSolverType().Data()[0] = KivEnumConstants::KinSolDeterminate();
        m_study->ResetUpdateStamps();
        m_study->MarkObjects();
        m_study->GetKinematics().BuildSolver();
    }
    ~MuscleChain() {
        m_app->CloseModel(nullptr);
        m_app.reset();
        if (m_ownStart)
            KivanoShutdown();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    int NextStep() {
        m_index += m_direction;
        if (m_index >= kTimePoints || m_index < 0) {
            m_direction = -m_direction;
            m_index += 2 * m_direction;
        }
        return m_index;
    }
    KivanoStudy& Study() { return *m_study; }
    void Kinematics(int step) {
        if (m_study->GetKinematics().DoKinematicAnalysis(step, false, false).IsError())
            throw std::runtime_error("the chain's kinematic analysis failed");
    }

private:
    bool m_ownStart = !IsKivanoStarted();
    std::filesystem::path m_folder;
    std::unique_ptr<HeadlessStdApp> m_app;
    KivanoStudy* m_study = nullptr;
    int m_index = -1;
    int m_direction = 1;
};

using Clock = std::chrono::steady_clock;

double Micro(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::micro>(to - from).count();
}

constexpr double kPower = 3.0;
constexpr double kSolverTolerance = 1e-6;

using Vec = DArid::CMuscleRecruitment::Vec;
using IntVec = DArid::CMuscleRecruitment::IntVec;

#ifdef KIVANO_HAVE_IPOPT
// The criterion's problem for Ipopt: Σ wᵢ|xᵢ|^p subject to A·x = b and the criterion's bounds.
// The chain has no force constraints.
kiv_bench::IpoptLinearProblem PolynomialPeer(const DArid::CMuscleRecruitment& criterion) {
    const DArid::CMuscleSystemModel& model = *criterion.model;
    if (model.HasExtraConstraints())
        throw std::runtime_error("the Ipopt peer takes no force constraints");
    kiv_bench::IpoptLinearProblem peer;
    const double inf = kiv_bench::IpoptLinearProblem::kInfinity;
    const int n = criterion.VariableCount();
    peer.n = n;
    peer.xLower.assign(static_cast<std::size_t>(n), -inf);
    peer.xUpper.assign(static_cast<std::size_t>(n), inf);
    for (int k = 0; k < criterion.lowerBoundIndices.n; ++k)
        peer.xLower[static_cast<std::size_t>(criterion.lowerBoundIndices.data[k])] =
            criterion.lowerBoundValues.data[k];
    for (int k = 0; k < criterion.upperBoundIndices.n; ++k)
        peer.xUpper[static_cast<std::size_t>(criterion.upperBoundIndices.data[k])] =
            criterion.upperBoundValues.data[k];
    const Vec& A = criterion.equilibriumMatrix;
    for (int r = 0; r < A.nRow; ++r) {
        peer.AddRow(criterion.equilibriumRhs.data[r], criterion.equilibriumRhs.data[r]);
        for (int i = 0; i < n; ++i)
            if (A(r, i) != 0.0)
                peer.AddJacobian(r, i, A(r, i));
    }
    const std::vector<double> w(criterion.weights.data, criterion.weights.data + n);
    peer.objective = [w, n](const double* x) {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += w[static_cast<std::size_t>(i)] * std::pow(std::fabs(x[i]), kPower);
        return sum;
    };
    peer.gradient = [w, n](const double* x, double* g) {
        for (int i = 0; i < n; ++i)
            g[i] = kPower * w[static_cast<std::size_t>(i)] * std::pow(std::fabs(x[i]), kPower - 1.0) *
                   (x[i] < 0.0 ? -1.0 : 1.0);
    };
    peer.hessianDiagonal = [w, n](const double* x, double* h) {
        for (int i = 0; i < n; ++i)
            h[i] = kPower * (kPower - 1.0) * w[static_cast<std::size_t>(i)] *
                   std::pow(std::fabs(x[i]), kPower - 2.0);
    };
    return peer;
}

// Ipopt's solve of the criterion's problem from activities of 0.5, in microseconds; false in
// solved when Ipopt fails. The activities of many muscles are small and so is the optimal
// objective: Ipopt's objective is scaled to make the criterion's optimum 1, without which its
// tolerance stops it far from the optimum. difference: the largest relative difference of the
// two optimal objectives so far.
double IpoptSolve(const DArid::CMuscleRecruitment& criterion, bool& solved, double& difference) {
    const kiv_bench::IpoptLinearProblem peer = PolynomialPeer(criterion);
    const double ours = peer.objective(criterion.solution.data);
    std::vector<double> x(static_cast<std::size_t>(peer.n), 0.5);
    const auto start = Clock::now();
    solved = kiv_bench::SolveWithIpopt(peer, x, 1e-8, 1.0 / std::max(ours, 1e-300)) && solved;
    const double time = Micro(start, Clock::now());
    const double theirs = peer.objective(x.data());
    difference = std::max(difference, std::fabs(ours - theirs) / std::max(1e-300, std::fabs(theirs)));
    return time;
}
#endif

void BM_MuscleStep(benchmark::State& state) {
    const bool sparse = state.range(0) != 0;
    const int muscles = static_cast<int>(state.range(1));
    MuscleChain chain(muscles);
    KivanoStudy& study = chain.Study();
    double build = 0.0, reduce = 0.0, solve = 0.0, handback = 0.0, ipopt = 0.0, difference = 0.0;
    bool solved = true;
    long steps = 0;
    for (auto _ : state) {
        chain.Kinematics(chain.NextStep());
        const auto t0 = Clock::now();
        std::vector<double> strengths, nominal, gradients;
        study.BuildMuscleEquilibrium(strengths, nominal, gradients, -1.0);
        const auto t1 = Clock::now();
        // The problem build repeats the equilibrium columns; their time is taken off the reduction.
        DArid::CMuscleSystemModelForKivanoStudy model(study, 1.0, false);
        model.BuildProblem();
        const auto t2 = Clock::now();
        const int n = model.nVariables;
        Vec weights(n, 1, 1.0), lower(model.nMuscles, 1, 0.0), upper(model.nMuscles, 1, 1.0);
        IntVec indices(model.nMuscles, 1);
        for (int i = 0; i < model.nMuscles; ++i)
            indices(i, 0) = i;
        std::unique_ptr<DArid::CMuscleRecruitment> solver;
        if (sparse)
            solver = std::make_unique<DArid::CMuscleRecruitmentPolynomial_sparse>(
                model, weights, lower, indices, upper, indices, kPower, kSolverTolerance, false, 1);
        else
            solver = std::make_unique<DArid::CMuscleRecruitmentPolynomial>(
                model, weights, lower, indices, upper, indices, kPower, kSolverTolerance);
        solved = solver->Solve().IsEmpty() && solved;
        const auto t3 = Clock::now();
        model.StoreSolution(solver->solution.Data());
        const auto t4 = Clock::now();
        build += Micro(t0, t1);
        reduce += Micro(t1, t2) - Micro(t0, t1);
        solve += Micro(t2, t3);
        handback += Micro(t3, t4);
#ifdef KIVANO_HAVE_IPOPT
        ipopt += IpoptSolve(*solver, solved, difference);
#endif
        ++steps;
    }
    const double count = steps > 0 ? static_cast<double>(steps) : 1.0;
    state.counters["build_us"] = build / count;
    state.counters["reduce_us"] = reduce / count;
    state.counters["solve_us"] = solve / count;
    state.counters["handback_us"] = handback / count;
    state.counters["solved"] = solved ? 1 : 0;
#ifdef KIVANO_HAVE_IPOPT
    state.counters["ipopt_us"] = ipopt / count;
    state.counters["solve_ratio"] = ipopt > 0.0 ? solve / ipopt : 0.0;
    state.counters["objective_difference"] = difference;
#endif
}

} // namespace

BENCHMARK(BM_MuscleStep)
    ->ArgNames({"sparse", "m"})
    ->ArgsProduct({{0, 1}, {100, 300, 1000}})
    ->Unit(benchmark::kMillisecond);
