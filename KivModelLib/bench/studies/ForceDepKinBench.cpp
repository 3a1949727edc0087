// Force-dependent kinematics per time step against the number of force-dependent directions: n
// boxes on vertical sliders held by linear springs (KivModelLib/tests/SpringSliders.h), each
// slider's coordinate force-dependent, loaded in a KivMechStudy like any model.
//
// BM_ForceDepKinematics/<solver>/<n>/<start>: one force-dependent solve of a time step with
// FDK_Solver_Newton (0) or FDK_Solver_Complex (1), n = 1, 3, 6, from the load-time coordinates
// (start 0: every slider 0.005 m to 0.01 m away from its equilibrium, so the Newton solver takes
// about ten steps capped by MaxNewtonStep) or from near the solution (start 1: every slider
// 0.0002 m away, as after a step of a smooth motion).
// The reference is one plain inverse dynamics of the same model: the kinematic analysis and the
// equilibrium solve at fixed coordinates (what every residual evaluation of the solvers costs).
// Simbody has no counterpart of force-dependent kinematics, so no peer runs here; the chain
// benchmark (MechOperationBench) compares the plain inverse dynamics with Simbody.
// Counters: "us_per_step" (the force-dependent solve), "plain_id_us" (one inverse dynamics) and
// "ratio" (their quotient, the cost of a step in plain inverse dynamics).

#include "KivModelLib/bench/BenchModel.h"
#include "KivModelLib/tests/SpringSliders.h"

#include "KivModelLib/studies/KivKinStudy.h"
#include "KivModelLib/studies/KivMechOpr.h"
#include "KivModelLib/studies/KivMechStudyBase.h"
#include "Kivlang/KivFloat.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kTimeSteps = 10;

class KivanoSliders {
public:
    KivanoSliders(int n, int solver, bool near)
        : m_model("fdkbench-" + std::to_string(n),
                  mechtest::SpringSlidersModel(n, kTimeSteps, SolverSetting(solver))) {
        m_study = dynamic_cast<KivMechStudy*>(m_model.Main().FindByPath("Study"));
        if (m_study == nullptr)
            throw std::runtime_error("the slider model did not load");
        // One run sets the operation up (its kinematic analysis, solvers and Complex objects).
        m_study->GetInverseDynamics().Execute(nullptr);
        m_start.assign(static_cast<std::size_t>(n), 0.0);
        if (near)
            for (int i = 0; i < n; ++i)
                m_start[static_cast<std::size_t>(i)] = -9.81 / mechtest::SpringSliderStiffness(i) + 0.0002;
        m_f.assign(static_cast<std::size_t>(n), 0.0);
    }

    // The force-dependent solve of the next time step from the start coordinates.
    void ForceDependentStep() {
        m_step = (m_step + 1) % kTimeSteps;
        m_study->SetForceDepOffsets(m_start.data());
        t_ErrVal error;
        if (!m_study->GetInverseDynamics().SolveForceDependentKinematics(m_step, error))
            throw std::runtime_error(std::string("force-dependent kinematics failed: ") + error.what());
    }
    // The plain inverse dynamics of the next time step at the coordinates the study holds.
    void PlainInverseDynamics() {
        m_step = (m_step + 1) % kTimeSteps;
        if (!m_study->GetInverseDynamics().EvaluateFDKResidual(m_f, m_step, false))
            throw std::runtime_error("the inverse dynamics at fixed coordinates failed");
        benchmark::DoNotOptimize(m_f.data());
    }
    double ForceError() const { return m_study->GetInverseDynamics().GetForceDepKinError().Data()[0]; }

private:
    static std::string SolverSetting(int solver) {
        return std::string("    InverseDynamics.ForceDepKin.SolverType = ") +
               (solver == 0 ? "FDK_Solver_Newton" : "FDK_Solver_Complex") + ";\n";
    }
    // The Complex solver's population is drawn the same way in every run.
    struct FixedSeed {
        FixedSeed() { setenv("KIVANO_RANDOM_SEED", "1", 1); }
        ~FixedSeed() { unsetenv("KIVANO_RANDOM_SEED"); }
    } m_seed;
    BenchModel m_model;
    KivMechStudy* m_study = nullptr;
    std::vector<double> m_start;
    std::vector<double> m_f;
    int m_step = 0;
};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_ForceDepKinematics(benchmark::State& state) {
    const int n = static_cast<int>(state.range(1));
    KivanoSliders sliders(n, static_cast<int>(state.range(0)), state.range(2) != 0);
    sliders.ForceDependentStep();
    long steps = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        sliders.ForceDependentStep();
        ++steps;
    }
    const double fdkSeconds = Seconds(start);
    const double forceError = sliders.ForceError();
    // The reference over as many steps, at the solution of the last solve.
    const auto plainStart = std::chrono::steady_clock::now();
    for (long i = 0; i < steps; ++i)
        sliders.PlainInverseDynamics();
    const double plainSeconds = Seconds(plainStart);
    const double perStep = steps > 0 ? 1e6 * fdkSeconds / static_cast<double>(steps) : 0.0;
    const double plainPerStep = steps > 0 ? 1e6 * plainSeconds / static_cast<double>(steps) : 0.0;
    state.counters["us_per_step"] = perStep;
    state.counters["plain_id_us"] = plainPerStep;
    state.counters["ratio"] = plainPerStep > 0.0 ? perStep / plainPerStep : 0.0;
    state.counters["force_error"] = forceError;
}

} // namespace

// Solver 0 FDK_Solver_Newton, 1 FDK_Solver_Complex; n force-dependent directions; start 0 at the
// load-time coordinates, 1 near the solution.
BENCHMARK(BM_ForceDepKinematics)
    ->ArgNames({"solver", "n", "start"})
    ->ArgsProduct({{0, 1}, {1, 3, 6}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
