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
//
// BM_WrappingElbowStep/<mesh>: the same step on an elbow whose one muscle, a
// KivShortestPathMuscle with StringMesh mesh, wraps a cylinder of radius 0.02 on the hinge axis
// (the upper arm held by drivers, the forearm driven through 0.3 to 0.9 rad and back, gravity
// along -y), dense: "kin_us" (the kinematic analysis of the time point), "recruit_us" (the
// recruitment, in which the muscle's line is solved and its Jacobians probed) and "solve_us"
// (the criterion's solve). The same elbow with a KivViaPointMuscle between the same frames runs
// as many steps in the same process; "viapoint_us" is its whole step and "wrap_vs_viapoint" the
// ratio of the whole steps.

#include "KivModelLib/KivModelLibModule.h"
#include "KivModelLib/studies/AMuscleSystemModel.h"
#include "KivModelLib/studies/KivMechOpr.h"
#include "KivModelLib/studies/KivMechSolverEnums.h"
#include "KivModelLib/studies/KivanoStudy.h"
#include "KivStd/KivStdModule.h"
#include "KivStd/tests/HeadlessStdApp.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivanoStartup.h"
#include "RUzod/optim/CMuscleRecruitmentPolynomial.h"
#include "RUzod/optim/CMuscleRecruitmentPolynomial_sparse.h"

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

// The elbow of radius R = 0.02 wrapped by one muscle of class `muscle` ("KivShortestPathMuscle"
// with StringMesh `mesh`, or "KivViaPointMuscle" between the same frames).
std::string WrappingElbowModel(const std::string& muscle, int mesh) {
    const std::string wrap =
        muscle == "KivShortestPathMuscle"
            ? "    KivSurface &C = Main.Upper.Axis.Cyl; SPLine.StringMesh = " + std::to_string(mesh) + ";\n"
            : std::string();
    return "Main = {\n"
           "  KivSeg Upper = { Mass = 2.5; Jii = {0.02, 0.002, 0.02};\n"
           "    KivRefNode Elbow = { sRel = {0.0, 0.0, 0.0}; };\n"
           "    KivRefNode Start = { sRel = {-0.05*sin(0.16), 0.05*cos(0.16), 0.0}; };\n"
           "    KivRefNode Axis = { sRel = {0.0, 0.0, -0.05}; KivSurfCylinder Cyl = { Radius = 0.02; Length "
           "= "
           "0.1; }; };\n"
           "  };\n"
           "  KivKinLinear UpperPos = { KivRefFrame &F = Main.Upper; };\n"
           "  KivKinRotational UpperRot = { Type = RotAxesAngles; KivRefFrame &F = Main.Upper; };\n"
           "  KivKinEqSimpleDriver HoldPos = { KivKinMeasure &M = Main.UpperPos; DriverPos = {0.0, 0.0, "
           "0.0};\n"
           "    DriverVel = {0.0, 0.0, 0.0}; DriverAcc = {0.0, 0.0, 0.0}; };\n"
           "  KivKinEqSimpleDriver HoldRot = { KivKinMeasure &M = Main.UpperRot; DriverPos = {0.0, 0.0, "
           "0.0};\n"
           "    DriverVel = {0.0, 0.0, 0.0}; DriverAcc = {0.0, 0.0, 0.0}; };\n"
           "  KivSeg Fore = { Axes0 = RotMat(0.3, z); r0 = {0.15*sin(0.3), -0.15*cos(0.3), 0.0}; Mass = "
           "2.0;\n"
           "    Jii = {0.015, 0.001, 0.015};\n"
           "    KivRefNode Top = { sRel = {0.0, 0.15, 0.0}; };\n"
           "    KivRefNode Insertion = { sRel = {0.0, 0.11, 0.0}; };\n"
           "  };\n"
           "  KivRevoluteJoint Elbow = { Axis = z; KivRefFrame &U = Main.Upper.Elbow; KivRefFrame &F = "
           "Main.Fore.Top; };\n"
           "  KivKinEqSimpleDriver Drive = { KivKinMeasure &Angle = Main.Elbow; DriverPos = {0.3}; DriverVel "
           "= "
           "{0.6};\n"
           "    DriverAcc = {0.0}; Reaction = { Type = {Off}; }; };\n"
           "  " +
           muscle +
           " Muscle = {\n"
           "    KivRefFrame &O = Main.Upper.Start; KivRefFrame &I = Main.Fore.Insertion;\n" +
           wrap +
           "    KivMuscleModel Model = { F0 = 1000; };\n"
           "  };\n"
           "  KivanoStudy Study = {\n"
           "    KivSeg &Upper = Main.Upper; KivSeg &Fore = Main.Fore; KivRevoluteJoint &Elbow = Main.Elbow;\n"
           "    KivKinEqSimpleDriver &HoldPos = Main.HoldPos; KivKinEqSimpleDriver &HoldRot = Main.HoldRot;\n"
           "    KivKinEqSimpleDriver &Drive = Main.Drive; " +
           muscle +
           " &Muscle = Main.Muscle;\n"
           "    Gravity = {0.0, -9.81, 0.0}; tEnd = 1.0; nStep = " +
           std::to_string(kTimePoints) +
           ";\n"
           "  };\n"
           "};\n";
}

// A loaded model with a KivanoStudy "Study" whose kinematic solver is built.
class MuscleChain {
public:
    explicit MuscleChain(int muscles)
        : MuscleChain("chain-" + std::to_string(muscles), MuscleChainModel(muscles)) {}
    MuscleChain(const std::string& name, const std::string& text)
        : m_folder(std::filesystem::temp_directory_path() /
                   ("kivano-musclebench-" + std::to_string(getpid()) + "-" + name)) {
        const KivanoModule modules[] = {KivlangModule(), KivStdModule(), KivModelLibModule()};
        if (m_ownStart)
            KivanoStartup(modules);
        std::filesystem::create_directories(m_folder);
        std::ofstream(m_folder / "model.kiv", std::ios::binary) << text;
        m_app = std::make_unique<HeadlessStdApp>();
        m_app->SetFolders(m_folder.string().c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                          (m_folder / "tmp").string().c_str(), nullptr, nullptr);
        m_app->LoadModel(nullptr, ACollectedStr::Collect((m_folder / "model.kiv").string()), nullptr);
        m_study = dynamic_cast<KivanoStudy*>(m_app->GetMainFolder().FindByPath("Study"));
        if (m_study == nullptr)
            throw std::runtime_error("the benchmark's model did not load: " + name);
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
            throw std::runtime_error("the kinematic analysis of the benchmark's model failed");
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

// Microseconds summed over the steps, phase by phase.
struct StepTimes {
    double kinematics = 0.0, build = 0.0, reduce = 0.0, solve = 0.0, handback = 0.0;
    double Total() const { return kinematics + build + reduce + solve + handback; }
};

// One step of the muscle inverse dynamics at the model's next time point: the kinematic analysis,
// then the recruitment by the polynomial criterion, each phase added to `times`; false in
// `solved` when the solve failed. Answers the solver, whose problem a peer may solve again.
std::unique_ptr<DArid::CMuscleRecruitment> InverseDynamicsStep(MuscleChain& rig, bool sparse,
                                                               StepTimes& times, bool& solved) {
    KivanoStudy& study = rig.Study();
    const auto k0 = Clock::now();
    rig.Kinematics(rig.NextStep());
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
        solver = std::make_unique<DArid::CMuscleRecruitmentPolynomial>(model, weights, lower, indices, upper,
                                                                       indices, kPower, kSolverTolerance);
    solved = solver->Solve().IsEmpty() && solved;
    const auto t3 = Clock::now();
    model.StoreSolution(solver->solution.Data());
    const auto t4 = Clock::now();
    times.kinematics += Micro(k0, t0);
    times.build += Micro(t0, t1);
    times.reduce += Micro(t1, t2) - Micro(t0, t1);
    times.solve += Micro(t2, t3);
    times.handback += Micro(t3, t4);
    return solver;
}

void BM_MuscleStep(benchmark::State& state) {
    const bool sparse = state.range(0) != 0;
    const int muscles = static_cast<int>(state.range(1));
    MuscleChain chain(muscles);
    StepTimes times;
    double ipopt = 0.0, difference = 0.0;
    bool solved = true;
    long steps = 0;
    for (auto _ : state) {
        const std::unique_ptr<DArid::CMuscleRecruitment> solver =
            InverseDynamicsStep(chain, sparse, times, solved);
#ifdef KIVANO_HAVE_IPOPT
        ipopt += IpoptSolve(*solver, solved, difference);
#endif
        ++steps;
    }
    const double count = steps > 0 ? static_cast<double>(steps) : 1.0;
    state.counters["build_us"] = times.build / count;
    state.counters["reduce_us"] = times.reduce / count;
    state.counters["solve_us"] = times.solve / count;
    state.counters["handback_us"] = times.handback / count;
    state.counters["solved"] = solved ? 1 : 0;
#ifdef KIVANO_HAVE_IPOPT
    state.counters["ipopt_us"] = ipopt / count;
    state.counters["solve_ratio"] = ipopt > 0.0 ? times.solve / ipopt : 0.0;
    state.counters["objective_difference"] = difference;
#endif
}

void BM_WrappingElbowStep(benchmark::State& state) {
    const int mesh = static_cast<int>(state.range(0));
    StepTimes times;
    bool solved = true;
    long steps = 0;
    {
        MuscleChain elbow("elbow-" + std::to_string(mesh), WrappingElbowModel("KivShortestPathMuscle", mesh));
        for (auto _ : state) {
            benchmark::DoNotOptimize(InverseDynamicsStep(elbow, false, times, solved));
            ++steps;
        }
    }
    const double count = steps > 0 ? static_cast<double>(steps) : 1.0;
    // The via-point elbow, as many steps in the same process.
    StepTimes peer;
    bool peerSolved = true;
    {
        MuscleChain elbow("elbow-viapoint", WrappingElbowModel("KivViaPointMuscle", 0));
        for (long i = 0; i < steps; ++i)
            benchmark::DoNotOptimize(InverseDynamicsStep(elbow, false, peer, peerSolved));
    }
    state.counters["kin_us"] = times.kinematics / count;
    state.counters["recruit_us"] = (times.Total() - times.kinematics) / count;
    state.counters["solve_us"] = times.solve / count;
    state.counters["solved"] = solved && peerSolved ? 1 : 0;
    state.counters["viapoint_us"] = peer.Total() / count;
    state.counters["wrap_vs_viapoint"] = peer.Total() > 0.0 ? times.Total() / peer.Total() : 0.0;
}

} // namespace

BENCHMARK(BM_MuscleStep)
    ->ArgNames({"sparse", "m"})
    ->ArgsProduct({{0, 1}, {100, 300, 1000}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WrappingElbowStep)->ArgName("mesh")->Arg(10)->Arg(40)->Arg(160)->Unit(benchmark::kMicrosecond);
