// The mechanical operations per time step on a generated planar chain (n rods of 0.3 m on
// revolute joints about z, each joint driven by a simple driver, gravity along -y), loaded in a
// KivMechStudy like any model, side by side with Simbody on the same chain in the same process.
//
// BM_KinematicAnalysis/<solver>/<n>: one kinematic analysis at the next time point (the time
// points sweep 0 to 1 and back in 2001 steps) with KinSolOff, KinSolDeterminate or
// KinSolOverDeterminate. Simbody's step: the pins' angles and rates set, the state realised to
// velocities (Simbody's generalised coordinates need no assembly).
// BM_InverseDynamics/<n>: the kinematic analysis (KinSolDeterminate) and the equilibrium solve of
// the reactions; Simbody's step: its kinematics, the pin torques of the prescribed accelerations
// under gravity and every pin's reaction (SimbodyChainPeer::InverseDynamics).
// BM_EquilibriumSolve/<n>: the equilibrium solve alone (the force stage, the equilibrium matrix,
// its factorisation and the reactions) after each step's kinematic analysis, which is not
// counted; Simbody's: its inverse-dynamics step less its kinematics, both timed over the same
// times.
// Counters: "us_per_step" (Kivano), "simbody_us_per_step" and "ratio" (Kivano / Simbody), each
// from the thread's CPU time, so that other work on the machine does not bend the ratio.
//
// BM_ChainInverseDynamics_Kivano/n and BM_ChainInverseDynamics_Simbody/n, interleaved for n =
// 10, 30, 100, 300 and 1,000: the whole InverseDynamics operation of the study over its 100 time
// points from 0 to 1 (one iteration is one run; the time column is per run), and Simbody's
// kinematics with the pin torques and reactions of the prescribed accelerations under gravity at the
// same 100 times. "us_per_step" is the run's time over its 100 steps; Kivano's first run, which
// also prepares what later runs reuse, is timed apart ("first_run_us_per_step"). Kivano's run
// also gives where a step's time goes, from a run of the same steps phase by phase
// (InverseDynamicsPhases.h): "kinematics_share", "reactions_share" (the equilibrium solve of the
// reactions), "outputs_share" (the output values and the check of the results) and
// "recording_share" (the recorded row), and "phases_vs_run" (their sum over the run's step);
// "initial_conditions_us" is the analysis of the initial conditions that each run makes before
// its steps.
// Simbody's benchmark gives "ratio", Kivano's time per step over Simbody's at the same n, and
// "torque_difference", the relative difference of the two programs' torques of the first pin at
// t = 1 (both solve the same motion).
// Kivano's chains above KIVANO_BENCH_MAX_LINKS links (300 when unset) are skipped with a message.
// BM_ChainInverseDynamics_Summary comes last: "ratio_n<n>" for every n that both peers ran, and
// the growth exponents "kivano_exponent" and "simbody_exponent" (the least-squares slope of log
// time per step over log n, over the sizes each peer ran; "kivano_exponent_to_n" and
// "simbody_exponent_to_n" name the largest size included), and "huge_pages", 1 when the program's
// heap is on transparent huge pages (core/heap; KIVANO_HEAP_HUGEPAGES=0 turns them off).

#include "KivModelLib/bench/BenchHeap.h"
#include "KivModelLib/bench/BenchModel.h"
#include "KivModelLib/bench/ChainModel.h"
#include "KivModelLib/bench/ChainPrescription.h"
#include "KivModelLib/bench/GrowthExponent.h"
#include "KivModelLib/bench/studies/InverseDynamicsPhases.h"
#include "KivModelLib/bench/studies/SimbodyChainPeer.h"

#include "KivModelLib/forces/KivReacForce.h"
#include "KivModelLib/joints/KivKinEq.h"
#include "KivModelLib/studies/KivKinStudy.h"
#include "KivModelLib/studies/KivMechOpr.h"
#include "KivModelLib/studies/KivMechSolverEnums.h"
#include "Kivlang/KivFloat.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr double kLength = 0.3;
constexpr double kMass = 1.0;
constexpr double kInertia = 0.0075; // about the centre, m l^2 / 12
constexpr int kTimePoints = 1001;

// Chains longer than 300 links bend by the 100-link chain's total angle (each joint by 100/n of its
// angle), so that the kinematic analysis reaches the first time point from the straight chain; the
// peer's work per step does not depend on the angles.
std::string ChainModel(int n) {
    const double scale = n > 300 ? 100.0 / n : 1.0;
    const std::string drive = "DriverPos = {" + std::to_string(0.02 * scale) + "}; DriverVel = {" +
                              std::to_string(0.05 * scale) + "}; DriverAcc = {" +
                              std::to_string(0.08 * scale) + "}; ";
    std::string text =
        "Main = {\n  KivFixedRefFrame Ground = { KivRefNode Hook = { sRel = {0.0, 0.0, 0.0}; }; };\n";
    std::string study = "  KivMechStudy Study = {\n    Gravity = {0.0, -9.81, 0.0}; tEnd = 1.0; nStep = " +
                        std::to_string(kTimePoints) + ";\n";
    for (int i = 1; i <= n; ++i) {
        const std::string seg = "S" + std::to_string(i);
        text += "  KivSeg " + seg + " = { Mass = 1.0; Jii = {0.0075, 0.001, 0.0075}; r0 = {0.0, " +
                std::to_string(-kLength * i + kLength / 2) +
                ", 0.0};\n    KivRefNode Top = { sRel = {0.0, 0.15, 0.0}; };\n"
                "    KivRefNode Bottom = { sRel = {0.0, -0.15, 0.0}; };\n  };\n";
        const std::string parent = i == 1 ? "Main.Ground.Hook" : "Main.S" + std::to_string(i - 1) + ".Bottom";
        const std::string joint = "J" + std::to_string(i), driver = "D" + std::to_string(i);
        text += "  KivRevoluteJoint " + joint + " = { Axis = z; KivRefFrame &F0 = " + parent +
                "; KivRefFrame &F1 = Main." + seg + ".Top; };\n";
        text += "  KivKinEqSimpleDriver " + driver + " = { KivKinMeasure &J = Main." + joint + "; " + drive +
                "};\n";
        study += "    KivSeg &" + seg + " = Main." + seg + "; KivRevoluteJoint &" + joint + " = Main." +
                 joint + "; KivKinEqSimpleDriver &" + driver + " = Main." + driver + ";\n";
    }
    return text + study + "  };\n};\n";
}

class KivanoChain {
public:
    KivanoChain(int n, int solver) : m_model("mechoprbench-" + std::to_string(n), ChainModel(n)) {
        m_study = dynamic_cast<KivMechStudy*>(m_model.Main().FindByPath("Study"));
        if (m_study == nullptr)
            throw std::runtime_error("the chain model did not load");
        // The constants exist once the model is loaded.
        KivEnumState* solvers[] = {KivEnumConstants::KinSolOff(), KivEnumConstants::KinSolDeterminate(),
                                   KivEnumConstants::KinSolOverDeterminate()};
        m_study->GetKinematics().GetSolverType().Data()[0] = solvers[solver];
        m_study->GetKinematics().GetKinematicTol().Data()[0] = 1e-10;
        m_study->ResetUpdateStamps();
        m_study->MarkObjects();
        m_study->GetKinematics().BuildSolver();
    }
    // The next time point of the sweep and its time.
    int NextStep() {
        m_index += m_direction;
        if (m_index >= kTimePoints || m_index < 0) {
            m_direction = -m_direction;
            m_index += 2 * m_direction;
        }
        return m_index;
    }
    double TimeOf(int step) const { return m_study->GetTimePoint(step); }
    void Kinematics(int step) {
        const t_ErrVal error = m_study->GetKinematics().DoKinematicAnalysis(step, false, false);
        if (error.IsError())
            throw std::runtime_error(std::string("the chain's kinematic analysis failed: ") + error.what() +
                                     " at step " + std::to_string(step) + ", error " +
                                     std::to_string(m_study->GetKinematics().GetKinematicError().Data()[0]));
    }
    void InverseDynamics(int step) {
        Kinematics(step);
        Equilibrium();
    }
    // The equilibrium solve of the reactions at the state the last kinematic analysis left.
    void Equilibrium() { m_study->CheckKineticDeterminacy(false); }

private:
    BenchModel m_model;
    KivMechStudy* m_study = nullptr;
    int m_index = -1;
    int m_direction = 1;
};

// The CPU time of this thread, in seconds.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

template <typename KivanoStep, typename PeerStep>
void Measure(benchmark::State& state, KivanoChain& chain, KivanoStep kivano, PeerStep peer) {
    for (int i = 0; i < 5; ++i)
        kivano(chain.NextStep());
    long steps = 0;
    const double start = ThreadSeconds();
    for (auto _ : state) {
        kivano(chain.NextStep());
        ++steps;
    }
    const double kivanoSeconds = ThreadSeconds() - start;
    // The peer over the same times, as many steps.
    const double peerStart = ThreadSeconds();
    for (long i = 0; i < steps; ++i)
        peer(chain.TimeOf(chain.NextStep()));
    const double peerSeconds = ThreadSeconds() - peerStart;
    const double perStep = steps > 0 ? 1e6 * kivanoSeconds / static_cast<double>(steps) : 0.0;
    const double peerPerStep = steps > 0 ? 1e6 * peerSeconds / static_cast<double>(steps) : 0.0;
    state.counters["us_per_step"] = perStep;
    state.counters["simbody_us_per_step"] = peerPerStep;
    state.counters["ratio"] = peerPerStep > 0.0 ? perStep / peerPerStep : 0.0;
}

void BM_KinematicAnalysis(benchmark::State& state) {
    const int n = static_cast<int>(state.range(1));
    KivanoChain chain(n, static_cast<int>(state.range(0)));
    SimbodyChainPeer peer(n, kLength, kMass, kInertia);
    Measure(
        state, chain, [&](int step) { chain.Kinematics(step); }, [&](double t) { peer.Kinematics(t); });
}

void BM_InverseDynamics(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    KivanoChain chain(n, 1);
    SimbodyChainPeer peer(n, kLength, kMass, kInertia);
    double sink = 0.0;
    Measure(
        state, chain, [&](int step) { chain.InverseDynamics(step); },
        [&](double t) { sink += peer.InverseDynamics(t); });
    benchmark::DoNotOptimize(sink);
}

void BM_EquilibriumSolve(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    KivanoChain chain(n, 1);
    SimbodyChainPeer peer(n, kLength, kMass, kInertia);
    for (int i = 0; i < 5; ++i)
        chain.InverseDynamics(chain.NextStep());
    long steps = 0;
    double kivanoSeconds = 0.0;
    for (auto _ : state) {
        chain.Kinematics(chain.NextStep());
        const double start = ThreadSeconds();
        chain.Equilibrium();
        kivanoSeconds += ThreadSeconds() - start;
        ++steps;
    }
    double sink = 0.0;
    const double inverseStart = ThreadSeconds();
    for (long i = 0; i < steps; ++i)
        sink += peer.InverseDynamics(chain.TimeOf(chain.NextStep()));
    const double inverseSeconds = ThreadSeconds() - inverseStart;
    const double kinematicsStart = ThreadSeconds();
    for (long i = 0; i < steps; ++i)
        peer.Kinematics(chain.TimeOf(chain.NextStep()));
    const double peerSeconds = std::max(inverseSeconds - (ThreadSeconds() - kinematicsStart), 0.0);
    benchmark::DoNotOptimize(sink);
    const double perStep = steps > 0 ? 1e6 * kivanoSeconds / static_cast<double>(steps) : 0.0;
    const double peerPerStep = steps > 0 ? 1e6 * peerSeconds / static_cast<double>(steps) : 0.0;
    state.counters["us_per_step"] = perStep;
    state.counters["simbody_us_per_step"] = peerPerStep;
    state.counters["ratio"] = peerPerStep > 0.0 ? perStep / peerPerStep : 0.0;
}

// --- Whole inverse-dynamics runs, Kivano and Simbody interleaved ----------------------------------------

constexpr int kRunTimePoints = 100;
constexpr int kChainSizes[] = {10, 30, 100, 300, 1000};

// The largest chain whose Kivano run is measured: KIVANO_BENCH_MAX_LINKS, 300 when it is unset or
// not a positive whole number.
int MaxLinks() {
    const char* text = std::getenv("KIVANO_BENCH_MAX_LINKS");
    if (text != nullptr && *text != '\0') {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (*end == '\0' && value > 0)
            return static_cast<int>(std::min<long>(value, INT_MAX));
    }
    return 300;
}

// Microseconds per step of the runs so far, by number of links, for the ratios and the summary.
struct ChainRunFigures {
    std::map<int, double> kivano, simbody;
    // Kivano's torque of the first driver at the last time point (t = 1), by number of links.
    std::map<int, double> firstTorque;
};

ChainRunFigures& RunFigures() {
    static ChainRunFigures figures;
    return figures;
}

void BM_ChainInverseDynamics_Kivano(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    if (n > MaxLinks()) {
        const std::string message = "skipped: " + std::to_string(n) +
                                    " links is above KIVANO_BENCH_MAX_LINKS=" + std::to_string(MaxLinks()) +
                                    "; set it to " + std::to_string(n) + " or more to run this size";
        state.SkipWithError(message.c_str());
        return;
    }
    const BenchModel model("chainrun-" + std::to_string(n), chainbench::ChainModelText(n, kRunTimePoints));
    auto* study = dynamic_cast<KivMechStudy*>(model.Main().FindByPath("Study"));
    if (study == nullptr) {
        state.SkipWithError("the chain model did not load (see the log above)");
        return;
    }
    KivMechOprInvDynAnl& inverse = study->GetInverseDynamics();
    // The first run also prepares what later runs reuse: it is timed on its own.
    const double first = benchphases::TimedRun(*study, inverse);
    double seconds = 0.0;
    long runs = 0;
    for (auto _ : state) {
        const double run = first < 0.0 ? -1.0 : benchphases::TimedRun(*study, inverse);
        if (run < 0.0) {
            state.SkipWithError(
                "the chain's inverse dynamics stopped before its last time point (see the log above)");
            break;
        }
        seconds += run;
        ++runs;
    }
    if (runs == 0)
        return;
    // The torque that the first driver gives at the last time point, for the peer to compare.
    if (const auto* driver = dynamic_cast<const KivKinEq*>(model.Main().FindByPath("D1")))
        RunFigures().firstTorque[n] = driver->GetReaction().GetFout().Data()[0];
    // The same steps once more, phase by phase.
    benchphases::StepPhases phases;
    const bool phased = benchphases::RunInPhases(
        *study, inverse,
        [&inverse](int) {
            inverse.SolveInverseDynamics(false);
            return 0.0;
        },
        phases);
    // What every run does before its steps: the initial conditions.
    const double initialStart = ThreadSeconds();
    bool initialOk = true;
    try {
        study->GetInitialConditions().Execute(nullptr);
    } catch (...) {
        initialOk = false;
    }
    const double initial = ThreadSeconds() - initialStart;
    const double perStep = 1e6 * seconds / static_cast<double>(runs * kRunTimePoints);
    RunFigures().kivano[n] = perStep;
    if (initialOk)
        state.counters["initial_conditions_us"] = 1e6 * initial;
    state.counters["us_per_step"] = perStep;
    state.counters["first_run_us_per_step"] = 1e6 * first / kRunTimePoints;
    if (phased && phases.Total() > 0.0) {
        state.counters["kinematics_share"] = phases.kinematics / phases.Total();
        state.counters["reactions_share"] = phases.forces / phases.Total();
        state.counters["outputs_share"] = phases.outputs / phases.Total();
        state.counters["recording_share"] = phases.recording / phases.Total();
        state.counters["phases_vs_run"] = 1e6 * phases.Total() / phases.steps / perStep;
    }
}

void BM_ChainInverseDynamics_Simbody(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    SimbodyChainPeer peer(n, kLength, kMass, kInertia);
    double sink = 0.0;
    double seconds = 0.0;
    long runs = 0;
    for (auto _ : state) {
        const double start = ThreadSeconds();
        for (int i = 0; i < kRunTimePoints; ++i)
            sink += peer.InverseDynamics(static_cast<double>(i) / (kRunTimePoints - 1));
        seconds += ThreadSeconds() - start;
        ++runs;
    }
    benchmark::DoNotOptimize(sink);
    const double perStep = 1e6 * seconds / static_cast<double>(std::max(1L, runs) * kRunTimePoints);
    RunFigures().simbody[n] = perStep;
    state.counters["us_per_step"] = perStep;
    const auto kivano = RunFigures().kivano.find(n);
    if (kivano != RunFigures().kivano.end())
        state.counters["ratio"] = kivano->second / perStep;
    // Both solve the same motion: the first pin's torque at t = 1 agrees (up to its sign, which
    // each program counts its own way).
    const auto torque = RunFigures().firstTorque.find(n);
    if (torque != RunFigures().firstTorque.end()) {
        const double simbody = peer.InverseDynamics(1.0);
        state.counters["torque_difference"] =
            std::fabs(std::fabs(torque->second) - std::fabs(simbody)) / std::max(1e-300, std::fabs(simbody));
    }
}

void BM_ChainInverseDynamics_Summary(benchmark::State& state) {
    for (auto _ : state) {
    }
    const ChainRunFigures& figures = RunFigures();
    if (figures.kivano.size() < 2 || figures.simbody.size() < 2) {
        state.SkipWithError("needs the runs of at least two sizes of each peer before it (run the "
                            "ChainInverseDynamics benchmarks together)");
        return;
    }
    for (const auto& [n, time] : figures.kivano) {
        const auto simbody = figures.simbody.find(n);
        if (simbody != figures.simbody.end())
            state.counters["ratio_n" + std::to_string(n)] = time / simbody->second;
    }
    state.counters["kivano_exponent"] = benchgrowth::GrowthExponent(figures.kivano);
    state.counters["kivano_exponent_to_n"] = figures.kivano.rbegin()->first;
    state.counters["simbody_exponent"] = benchgrowth::GrowthExponent(figures.simbody);
    state.counters["simbody_exponent_to_n"] = figures.simbody.rbegin()->first;
    state.counters["huge_pages"] = benchheap::HugePages();
}

// Kivano and Simbody alternate, size by size, then the summary reads what they stored.
const bool kChainRunsRegistered = [] {
    for (const int n : kChainSizes) {
        // At least two runs of the larger chains: one run of a busy machine's core strays.
        benchmark::RegisterBenchmark("BM_ChainInverseDynamics_Kivano", BM_ChainInverseDynamics_Kivano)
            ->ArgName("n")
            ->Arg(n)
            ->MinTime(2.0)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_ChainInverseDynamics_Simbody", BM_ChainInverseDynamics_Simbody)
            ->ArgName("n")
            ->Arg(n)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("BM_ChainInverseDynamics_Summary", BM_ChainInverseDynamics_Summary)
        ->Iterations(1);
    return true;
}();

} // namespace

// Solver 0 KinSolOff, 1 KinSolDeterminate, 2 KinSolOverDeterminate; n = 30 is the chain of record;
// n = 300 shows the growth of the square solvers, n = 1,000 (inverse dynamics) that of the step and
// the memory a long chain's study takes.
BENCHMARK(BM_KinematicAnalysis)
    ->ArgNames({"solver", "n"})
    ->ArgsProduct({{0, 1, 2}, {10, 30, 100}})
    ->Args({0, 300})
    ->Args({1, 300})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InverseDynamics)
    ->ArgName("n")
    ->Arg(10)
    ->Arg(30)
    ->Arg(100)
    ->Arg(300)
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EquilibriumSolve)
    ->ArgName("n")
    ->Arg(10)
    ->Arg(30)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond);
