// The price of keeping the values of objects that no constraint reads up to date at every step.
// A generated chain of N rods hangs from the ground (N = 10, 30, 100), each held to the one above
// by five hinge rows and turned by one locking row; the loaded chain also holds, for each rod, a
// free linear measure of its bottom node that only the study's outputs read. One step is the
// study's own kinematic analysis (positions, velocities, accelerations, each followed by the
// study's values of that moment), its force pass and its outputs.
//
// BM_StepWithFreeMeasures/<N>: the step of the chain with the N free measures. "bare_us" is the
// step of the same chain without them, "free_vs_bare" the ratio of the two: what the free measures
// cost. The peer "refresh_all_us" brings every object of the bare chain up to date again after its
// step (a position, a velocity and an acceleration pass over all of them), as a study that did not
// know which objects the step left behind would have to; "free_vs_refresh_all" is the ratio of
// the step with free measures to that.
//   build/KivModelLib/KivModelLib_bench --benchmark_filter=StepWithFreeMeasures

#include "KivModelLib/bench/BenchModel.h"

#include "KivModelLib/mechanics/KivMechObject.h"
#include "KivModelLib/studies/KivMechStudyBase.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace {

std::string ChainModel(int n, bool freeMeasures) {
    std::string text =
        "Main = {\n  KivFixedRefFrame Ground = { KivRefNode Pivot = { sRel = {0, 0, 0}; }; };\n";
    std::string study = "  KivMechStudyBase Study = { Gravity = {0, -9.81, 0}; nStep = 1;\n";
    for (int i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        const std::string s = "S" + k;
        const std::string above = i == 0 ? "Main.Ground.Pivot" : "Main.S" + std::to_string(i - 1) + ".Bottom";
        text += "  KivSeg " + s + " = { r0 = {0, " + std::to_string(-0.25 - 0.5 * i) +
                ", 0}; Mass = 1; Jii = {0.02, 0.001, 0.02};\n"
                "    KivRefNode Top = { sRel = {0, 0.25, 0}; }; KivRefNode Bottom = { sRel = {0, -0.25, 0}; "
                "}; };\n";
        text += "  KivKinLinear L" + k + " = { KivRefFrame &F0 = " + above + "; KivRefFrame &F1 = Main." + s +
                ".Top; };\n";
        text += "  KivKinRotational R" + k + " = { Type = RotAxesAngles; KivRefFrame &F0 = " + above +
                "; KivRefFrame &F1 = Main." + s + ".Top; };\n";
        text += "  KivKinEq H" + k + " = { MeasureOrganizer = {0, 1, 2, 4, 5}; KivKinMeasure &L = Main.L" +
                k + "; KivKinMeasure &R = Main.R" + k + "; };\n";
        text += "  KivKinMeasureLinComb A" + k +
                " = { OutDim = 1; Coef = {{1, 0, 0}}; Const = {-0.02}; KivKinMeasure &R = Main.R" + k +
                "; };\n";
        text += "  KivKinEq D" + k + " = { KivKinMeasure &A = Main.A" + k + "; };\n";
        study += "    KivSeg &" + s + " = Main." + s + "; KivKinEq &H" + k + " = Main.H" + k +
                 "; KivKinEq &D" + k + " = Main.D" + k + ";\n";
        if (freeMeasures) {
            text += "  KivKinLinear Free" + k + " = { KivRefFrame &A = Main." + s + ".Bottom; };\n";
            study += "    KivKinLinear &Free" + k + " = Main.Free" + k + ";\n";
        }
    }
    return text + study + "  };\n};\n";
}

class Chain {
public:
    Chain(int n, bool freeMeasures)
        : m_model("stepvalues-" + std::to_string(n) + (freeMeasures ? "-free" : "-bare"),
                  ChainModel(n, freeMeasures)),
          m_study(KivMechStudyBase::DynamicCast(m_model.Main().FindByPath("Main.Study"))) {
        if (m_study == nullptr)
            return;
        m_study->ResetUpdateStamps();
        m_study->MarkObjects();
        Step();
    }
    bool IsLoaded() const { return m_study != nullptr; }
    void Step() {
        m_study->KinematicAnalysis(0.0, 1e-10, 50, 1.0, false, false, false);
        m_study->UpdateForceAll();
        m_study->EvaluateOutputMoments();
    }
    // A position, a velocity and an acceleration pass over every object of the study.
    void RefreshAll() {
        const auto& objects = m_study->GetMechObjects();
        ++gMechUpdateStamp;
        for (KivMechObject* object : objects)
            object->UpdatePos();
        ++gMechUpdateStamp;
        for (KivMechObject* object : objects)
            object->UpdateVel();
        ++gMechUpdateStamp;
        for (KivMechObject* object : objects)
            object->UpdateAcc();
    }

private:
    BenchModel m_model;
    KivMechStudyBase* m_study;
};

template <typename Work> double MicrosecondsPerStep(Work work, int repeats) {
    for (int i = 0; i < std::max(repeats / 10, 1); ++i)
        work();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i)
        work();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
           repeats;
}

void BM_StepWithFreeMeasures(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int repeats = std::max(5, 20000 / (n * n));
    double bare = 0.0;
    double refreshAll = 0.0;
    {
        Chain chain(n, false);
        if (!chain.IsLoaded()) {
            state.SkipWithError("the bare chain did not load");
            return;
        }
        bare = MicrosecondsPerStep([&chain] { chain.Step(); }, repeats);
        refreshAll = MicrosecondsPerStep(
            [&chain] {
                chain.Step();
                chain.RefreshAll();
            },
            repeats);
    }
    Chain chain(n, true);
    if (!chain.IsLoaded()) {
        state.SkipWithError("the chain with free measures did not load");
        return;
    }
    for (auto _ : state)
        chain.Step();
    const double free = MicrosecondsPerStep([&chain] { chain.Step(); }, repeats);
    state.counters["bare_us"] = bare;
    state.counters["refresh_all_us"] = refreshAll;
    state.counters["free_us"] = free;
    state.counters["free_vs_bare"] = free / bare;
    state.counters["free_vs_refresh_all"] = free / refreshAll;
}

} // namespace

BENCHMARK(BM_StepWithFreeMeasures)->Arg(10)->Arg(30)->Arg(100)->Unit(benchmark::kMicrosecond);
