// Time per muscle per step of each muscle model, stage by stage: the force stage (a forced
// strength update), the output stage (the unforced length update, which skips the strength
// when nothing moved since the force stage, and the state for the recruited force) and the
// metabolic stage (a B-type metabolic model). The muscle moves a little every step, as in an
// analysis. Every run also times the constant-strength model's whole step in the same process
// and prints the ratio ("step_vs_constant"); for the three-element model it also prints the
// residual evaluations per step of its two equilibrium searches.

#include "KivModelLib/KivMetabModel.h"
#include "KivModelLib/KivModelLibModule.h"
#include "KivModelLib/KivMuscleModel.h"
#include "KivModelLib/KivMuscleModel3E.h"
#include "KivStd/KivStdModule.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/KivanoStartup.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>

namespace {

struct Started {
    Started() {
        const KivanoModule modules[] = {KivlangModule(), KivStdModule(), KivModelLibModule()};
        KivanoStartup(modules);
    }
    ~Started() { KivanoShutdown(); }
};

enum class Kind { Constant = 0, TwoElement = 1, ThreeElement = 2 };

// A model root with one muscle model of the kind and a B-type metabolic model, configured and
// with its design data computed, and a muscle that reads them.
class MuscleRig final : public KivModelledMuscle {
public:
    explicit MuscleRig(Kind kind)
        : m_main(std::make_unique<KivMainFolder>(
              nullptr, ACollectedStr::Collect("Main"),
              MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal))) {
        KivTreeRoots::SetModelRoot(m_main.get());
        switch (kind) {
        case Kind::Constant:
            m_model =
                CreateMember<KivMuscleModel>(m_main.get(), "MM", InitDemand::Optional, EvalMoment::Const);
            break;
        case Kind::TwoElement:
            m_model = CreateMember<KivMuscleModel2ELin>(m_main.get(), "MM", InitDemand::Optional,
                                                        EvalMoment::Const);
            break;
        case Kind::ThreeElement:
            m_model =
                CreateMember<KivMuscleModel3E>(m_main.get(), "MM", InitDemand::Optional, EvalMoment::Const);
            break;
        }
        m_metab =
            CreateMember<KivMetabModelB>(m_main.get(), "Metab", InitDemand::Optional, EvalMoment::Const);
        Set("F0", 1000.0);
        Set("Lf0", 0.1);
        Set("Vol0", 0.0005);
        Set("Lt0", 0.25);
        Set("V0", 1.0);
        Set("Epsilon0", 0.05);
        Set("Gamma0", 0.2);
        KivConfigFolder::ConfigureModel(*m_main);
        m_model->EvaluateMembersAtMoment(EvalMoment::DesignVar);
        m_metab->EvaluateMembersAtMoment(EvalMoment::DesignVar);
    }
    ~MuscleRig() override {
        KivConfigFolder::ClearRegistry();
        KivTreeRoots::SetModelRoot(nullptr);
    }

    KivObject& GetMuscleObject() override { return *m_model; }
    KivMuscleModel& GetMuscleModel() override { return *m_model; }
    double GetActivity() override { return m_activity; }
    double GetNominalStrength() override { return m_model->GetF0(); }
    double GetMusclePower() override { return m_power; }

    // One step at step number i: the length moves around Lf0 + Lt0 on a slow sine.
    void ForceStage(int i) {
        const double phase = 0.001 * i;
        m_lmt = 0.35 + 0.02 * std::sin(phase);
        m_lmtDot = 0.02 * std::cos(phase);
        m_model->SetLengthAndVelocity(m_lmt, m_lmtDot, true);
    }
    void OutputStage() {
        m_model->SetLengthAndVelocity(m_lmt, m_lmtDot, false);
        const double force = m_model->GetFt0() + 0.3 * m_model->GetFt0Grad();
        m_model->SetForce(force);
        m_activity = m_model->GetCorrectedActivity();
        m_power = -force * m_lmtDot;
    }
    double MetabolicStage() {
        m_metab->ComputeMetabolism(*this, m_rates);
        return m_rates.metabolicPower;
    }
    double Step(int i) {
        ForceStage(i);
        OutputStage();
        return MetabolicStage();
    }
    KivMuscleModel& Model() { return *m_model; }

private:
    void Set(const char* name, double value) {
        if (auto* member = dynamic_cast<KivVar*>(m_model->FindMember(name)))
            member->Data()[0] = value;
    }

    std::unique_ptr<KivMainFolder> m_main;
    KivMuscleModel* m_model = nullptr;
    KivMetabModelB* m_metab = nullptr;
    KivMetabolicRates m_rates;
    double m_lmt = 0.0;
    double m_lmtDot = 0.0;
    double m_activity = 0.0;
    double m_power = 0.0;
};

// Seconds per whole step.
double TimeSteps(MuscleRig& rig, int steps) {
    double sink = 0.0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < steps; ++i)
        sink += rig.Step(i);
    benchmark::DoNotOptimize(sink);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / steps;
}

double ConstantPeer() {
    MuscleRig peer(Kind::Constant);
    TimeSteps(peer, 2000);
    return TimeSteps(peer, 200000);
}

void Report(benchmark::State& state, MuscleRig& rig, double peer, Kind kind) {
    state.counters["step_vs_constant"] = TimeSteps(rig, kind == Kind::ThreeElement ? 20000 : 200000) / peer;
    if (auto* three = dynamic_cast<KivMuscleModel3E*>(&rig.Model())) {
        const std::int64_t before = three->GetResidualCount();
        const int steps = 1000;
        for (int i = 0; i < steps; ++i)
            rig.Step(i);
        state.counters["residuals_per_step"] =
            static_cast<double>(three->GetResidualCount() - before) / static_cast<double>(steps);
    }
}

void BM_WholeStep(benchmark::State& state) {
    static Started started;
    const auto kind = static_cast<Kind>(state.range(0));
    const double peer = ConstantPeer();
    MuscleRig rig(kind);
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(rig.Step(i++));
    Report(state, rig, peer, kind);
}

void BM_ForceStage(benchmark::State& state) {
    static Started started;
    MuscleRig rig(static_cast<Kind>(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        rig.ForceStage(i++);
        benchmark::DoNotOptimize(rig.Model().GetStrength());
    }
}

void BM_OutputStage(benchmark::State& state) {
    static Started started;
    MuscleRig rig(static_cast<Kind>(state.range(0)));
    rig.ForceStage(1);
    for (auto _ : state) {
        rig.OutputStage();
        benchmark::DoNotOptimize(rig.Model().GetLt());
    }
}

void BM_MetabolicStage(benchmark::State& state) {
    static Started started;
    MuscleRig rig(static_cast<Kind>(state.range(0)));
    rig.ForceStage(1);
    rig.OutputStage();
    for (auto _ : state)
        benchmark::DoNotOptimize(rig.MetabolicStage());
}

// 0 constant strength, 1 two-element, 2 three-element.
BENCHMARK(BM_WholeStep)->DenseRange(0, 2);
BENCHMARK(BM_ForceStage)->DenseRange(0, 2);
BENCHMARK(BM_OutputStage)->DenseRange(0, 2);
BENCHMARK(BM_MetabolicStage)->DenseRange(0, 2);

} // namespace
