// The mechanical operations per time step on a generated planar chain (n rods of 0.3 m on
// revolute joints about z, each joint driven by a simple driver, gravity along -y), loaded in a
// KivMechStudy like any model, side by side with Simbody on the same chain in the same process.
//
// BM_KinematicAnalysis/<solver>/<n>: one kinematic analysis at the next time point (the time
// points sweep 0 to 1 and back in 2001 steps) with KinSolOff, KinSolDeterminate or
// KinSolOverDeterminate. Simbody's step: the pins' angles and rates set, the state realised to
// velocities (Simbody's generalised coordinates need no assembly).
// BM_InverseDynamics/<n>: the kinematic analysis (KinSolDeterminate) and the equilibrium solve of
// the reactions; Simbody's step: its kinematics and the residual pin torques of the prescribed
// accelerations under gravity.
// BM_EquilibriumSolve/<n>: the equilibrium solve alone (the force stage, the equilibrium matrix,
// its factorisation and the reactions) after each step's kinematic analysis, which is not
// counted; Simbody's: its inverse-dynamics step less its kinematics, both timed over the same
// times.
// Counters: "us_per_step" (Kivano), "simbody_us_per_step" and "ratio" (Kivano / Simbody), each
// from the thread's CPU time, so that other work on the machine does not bend the ratio.

#include "KivModelLib/bench/BenchModel.h"
#include "KivModelLib/bench/ChainPrescription.h"
#include "KivModelLib/bench/studies/SimbodyChainPeer.h"

#include "KivModelLib/studies/KivKinStudy.h"
#include "KivModelLib/studies/KivMechOpr.h"
#include "KivModelLib/studies/KivMechSolverEnums.h"
#include "Kivlang/KivFloat.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <stdexcept>
#include <string>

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
