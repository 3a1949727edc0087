// What a study's outputs cost in a step of its inverse dynamics, beside the step's own analysis.
// One step is what the inverse dynamics operation does at a time point: its kinematic analysis
// and its equilibrium (or muscle recruitment) solve, then the study's output values (the measures'
// Jacobians, the output and run-time values) and the recording of the row.
//
// BM_StepOutputs/chain/<n>: the planar chain of n rods of 0.3 m hinged about z with every joint
// driven (the pendulum example's pattern), in a KivMechStudy.
// BM_StepOutputs/muscles/<m>: a chain of 10 such rods whose drivers carry no reaction, held by m
// general muscles spread over the joint angles, in a KivanoStudy (polynomial criterion).
// Each phase is timed on the thread's CPU clock, so that other work on the machine does not count.
// Counters: "step_us" (the whole step), "analysis_us" (the kinematics and the solve: the peer),
// "evaluate_us" (the output values), "record_us" (the row recorded), "outputs_share" (the output
// values and the recording over the whole step), "recorded" (the registered outputs) and
// "evaluated" (the output and run-time values the study's handlers collected) and "storage_moves"
// (the changes of real-number element storage per step, each of which makes the output folder note
// its copies again: 0 in a study that allocates nothing per step).
//   OPENBLAS_NUM_THREADS=1 OMP_THREAD_LIMIT=1 build/KivModelLib/KivModelLib_bench
//   --benchmark_filter=StepOutputs

#include "KivModelLib/bench/BenchModel.h"
#include "KivModelLib/bench/studies/InverseDynamicsPhases.h"

#include "KivModelLib/studies/KivKinStudy.h"
#include "KivModelLib/studies/KivMechOpr.h"
#include "KivModelLib/studies/KivMechOprInvMuscleDynAnl.h"
#include "KivModelLib/studies/KivanoStudy.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "Kivlang/AExpressionHandler.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/Parser/AData.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

constexpr int kTimePoints = 1001;
constexpr int kMuscleRods = 10;

// The rods, joints and drivers of an n-link chain and the study's references to them.
void AddChain(int n, bool driverReactions, std::string& text, std::string& study) {
    for (int i = 1; i <= n; ++i) {
        const std::string k = std::to_string(i);
        text += "  KivSeg S" + k + " = { Mass = 1.0; Jii = {0.0075, 0.001, 0.0075}; r0 = {0.0, " +
                std::to_string(-0.3 * i + 0.15) +
                ", 0.0};\n    KivRefNode Top = { sRel = {0.0, 0.15, 0.0}; };\n"
                "    KivRefNode Bottom = { sRel = {0.0, -0.15, 0.0}; };\n  };\n";
        const std::string parent = i == 1 ? "Main.Ground.Hook" : "Main.S" + std::to_string(i - 1) + ".Bottom";
        text += "  KivRevoluteJoint J" + k + " = { Axis = z; KivRefFrame &F0 = " + parent +
                "; KivRefFrame &F1 = Main.S" + k + ".Top; };\n";
        text += "  KivKinEqSimpleDriver D" + k + " = { KivKinMeasure &J = Main.J" + k +
                "; DriverPos = {0.02}; DriverVel = {0.05}; DriverAcc = {0.08};" +
                (driverReactions ? "" : " Reaction = { Type = {Off}; };") + " };\n";
        study += "    KivSeg &S" + k + " = Main.S" + k + "; KivRevoluteJoint &J" + k + " = Main.J" + k +
                 "; KivKinEqSimpleDriver &D" + k + " = Main.D" + k + ";\n";
    }
}

std::string Model(bool muscles, int n) {
    std::string text =
        "Main = {\n  KivFixedRefFrame Ground = { KivRefNode Hook = { sRel = {0.0, 0.0, 0.0}; }; };\n";
    std::string study =
        std::string("  ") + (muscles ? "KivanoStudy" : "KivMechStudy") +
        " Study = {\n    Gravity = {0.0, -9.81, 0.0}; tEnd = 1.0; nStep = " + std::to_string(kTimePoints) +
        ";\n";
    AddChain(muscles ? kMuscleRods : n, !muscles, text, study);
    for (int k = 0; muscles && k < n; ++k) {
        const std::string name = "M" + std::to_string(k);
        text += "  KivGeneralMuscle " + name + " = { ForceDirection = " + (k % 2 == 0 ? "1" : "-1") +
                "; KivKinMeasure &J = Main.J" + std::to_string(1 + (k / 2) % kMuscleRods) +
                "; KivMuscleModel Model = { F0 = " + std::to_string(50 + k) + "; }; };\n";
        study += "    KivGeneralMuscle &" + name + " = Main." + name + ";\n";
    }
    return text + study + "  };\n};\n";
}

double Micro(double from, double to) {
    return 1e6 * (to - from);
}

void BM_StepOutputs(benchmark::State& state) {
    const bool muscles = state.range(0) != 0;
    const int n = static_cast<int>(state.range(1));
    const bool held = state.range(2) != 0;
    BenchModel model("stepoutputs-" + std::to_string(n), Model(muscles, n));
    KivKinStudy* study = nullptr;
    KivMechOprInvDynAnl* operation = nullptr;
    if (auto* kivano = dynamic_cast<KivanoStudy*>(model.Main().FindByPath("Study"))) {
        study = kivano;
        operation = &kivano->GetInverseDynamics();
    } else if (auto* mech = dynamic_cast<KivMechStudy*>(model.Main().FindByPath("Study"))) {
        study = mech;
        operation = &mech->GetInverseDynamics();
    }
    if (study == nullptr)
        throw std::runtime_error("the benchmark's model did not load");
    KivMechOprKinAnl& kinematics = study->GetKinematics();
    study->ResetUpdateStamps();
    study->MarkObjects();
    kinematics.BuildSolver();
    // The run holds the data lock, as under the worker.
    const std::unique_lock<ADataLock> level = benchphases::TakeDataLock();
    study->BeginRun(operation);
    study->GetOutputFolder().HoldRows(held);
    operation->PrepareInverseDynamics();
    int step = -1, direction = 1;
    double analysis = 0.0, evaluate = 0.0, record = 0.0;
    long steps = 0;
    const auto runStep = [&] {
        step += direction;
        if (step >= kTimePoints || step < 0) {
            direction = -direction;
            step += 2 * direction;
        }
        const double t0 = benchphases::ThreadSeconds();
        study->GetStepCounter().Data()[0] = step;
        if (kinematics.DoKinematicAnalysis(step, false, false).IsError() ||
            !operation->SolveInverseDynamics(false))
            throw std::runtime_error("the step's analysis failed at step " + std::to_string(step));
        const double t1 = benchphases::ThreadSeconds();
        study->EvaluateOutputMoments();
        study->CheckStepResults();
        const double t2 = benchphases::ThreadSeconds();
        study->SetStateIndex(0, step);
        study->RecordStep(true);
        const double t3 = benchphases::ThreadSeconds();
        return std::array<double, 3>{Micro(t0, t1), Micro(t1, t2), Micro(t2, t3)};
    };
    for (int i = 0; i < 3; ++i)
        runStep();
    const std::uint64_t movesBefore = AFloatData::GetStorageMoveCount();
    for (auto _ : state) {
        const auto times = runStep();
        analysis += times[0];
        evaluate += times[1];
        record += times[2];
        ++steps;
    }
    const std::uint64_t moves = AFloatData::GetStorageMoveCount() - movesBefore;
    // 1 when the folder held rows back at the end of the steps (a group of rows not yet written).
    state.counters["rows_held"] = study->GetOutputFolder().HasHeldRows() ? 1.0 : 0.0;
    study->FinishRun();
    const double count = steps > 0 ? static_cast<double>(steps) : 1.0;
    const double whole = (analysis + evaluate + record) / count;
    state.counters["step_us"] = whole;
    state.counters["analysis_us"] = analysis / count;
    state.counters["evaluate_us"] = evaluate / count;
    state.counters["record_us"] = record / count;
    state.counters["recorded"] = static_cast<double>(study->GetOutputFolder().GetRegisteredOutputs().size());
    state.counters["evaluated"] =
        static_cast<double>(study->GetOutputHandler().GetValuesToEvaluate().size() +
                            study->GetRuntimeHandler().GetValuesToEvaluate().size());
    state.counters["storage_moves"] = static_cast<double>(moves) / count;
    state.counters["outputs_share"] = whole > 0.0 ? (evaluate + record) / count / whole : 0.0;
}

} // namespace

// 0: the driven chain of n rods; 1: the 10-rod chain with m muscles. held: the output folder
// holds the rows back and writes them a group of rows at a time (KivOutputFolder::HoldRows, on
// by default), else it writes every row at once.
BENCHMARK(BM_StepOutputs)
    ->ArgNames({"muscles", "n", "held"})
    ->Args({0, 10, 0})
    ->Args({0, 100, 0})
    ->Args({0, 100, 1})
    ->Args({1, 100, 0})
    ->Args({1, 500, 0})
    ->Args({1, 500, 1})
    ->Unit(benchmark::kMicrosecond);
