// Time per muscle per step of each muscle model, stage by stage: the force stage (a forced
// strength update), the output stage (the unforced length update, which skips the strength
// when nothing moved since the force stage, and the state for the recruited force) and the
// metabolic stage (a B-type metabolic model). The muscle moves a little every step, as in an
// analysis. Every run also times the constant-strength model's whole step in the same process
// and prints the ratio ("step_vs_constant"); for the three-element model it also prints the
// residual evaluations per step of its two equilibrium searches.

#include "KivGUIPlugin/KivGUIPluginModule.h"
#include "KivModelLib/KivMetabModel.h"
#include "KivModelLib/KivModelLibModule.h"
#include "KivModelLib/KivMuscleModel.h"
#include "KivModelLib/KivMuscleModel3E.h"
#include "KivStd/KivStdApp.h"
#include "KivStd/KivStdModule.h"
#include "KivStd/tests/HeadlessStdApp.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivanoStartup.h"
#include "Kivlang/KivlangSettingsRoot.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Kivano started with the modules a model load needs, and a standard application that loads the
// rigs' models from a scratch folder.
using BenchApp = HeadlessStdApp;

struct Started {
    Started() {
        const KivanoModule modules[] = {KivlangModule(), KivStdModule(), KivGUIPluginModule(),
                                        KivModelLibModule()};
        KivanoStartup(modules);
        folder = std::filesystem::temp_directory_path() / ("kivano-muscle-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        app = std::make_unique<BenchApp>();
        app->SetFolders(folder.string().c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                        (folder / "tmp").string().c_str(), nullptr, nullptr);
    }
    ~Started() {
        app.reset();
        KivanoShutdown();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
    std::unique_ptr<BenchApp> app;
};

Started& Kivano() {
    static Started started;
    return started;
}

enum class Kind { Constant = 0, TwoElement = 1, ThreeElement = 2 };

const char* ModelText(Kind kind) {
    switch (kind) {
    case Kind::Constant:
        return "KivMuscleModel MM = { F0 = 1000; Lf0 = 0.1; Vol0 = 0.0005; };";
    case Kind::TwoElement:
        return "KivMuscleModel2ELin MM = { F0 = 1000; Lf0 = 0.1; Vol0 = 0.0005; Lt0 = 0.25; Epsilon0 = 0.05; "
               "V0 = 1.0; };";
    case Kind::ThreeElement:
        break;
    }
    return "KivMuscleModel3E MM = { F0 = 1000; Lf0 = 0.1; Vol0 = 0.0005; Lt0 = 0.25; Epsilon0 = 0.05; "
           "Gamma0 = 0.2; Fcfast = 0.5; };";
}

// A loaded model with one muscle model of the kind and a B-type metabolic model, and a muscle
// that reads them. One rig lives at a time: the application holds one model.
class MuscleRig final : public KivModelledMuscle {
public:
    explicit MuscleRig(Kind kind) {
        Started& kivano = Kivano();
        const std::filesystem::path file = kivano.folder / "muscle.kiv";
        std::ofstream(file) << "Main = {\n  " << ModelText(kind) << "\n  KivMetabModelB Metab = {};\n};\n";
        kivano.app->LoadModel(nullptr, ACollectedStr::Collect(file.string()), nullptr);
        m_model = KivMuscleModel::DynamicCast(kivano.app->GetMainFolder().FindByPath("MM"));
        m_metab = dynamic_cast<KivMetabModelB*>(kivano.app->GetMainFolder().FindByPath("Metab"));
        if (m_model == nullptr || m_metab == nullptr)
            throw std::runtime_error("the muscle model did not load");
    }
    ~MuscleRig() override { Kivano().app->CloseModel(nullptr); }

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
    const auto kind = static_cast<Kind>(state.range(0));
    const double peer = ConstantPeer();
    MuscleRig rig(kind);
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(rig.Step(i++));
    Report(state, rig, peer, kind);
}

void BM_ForceStage(benchmark::State& state) {
    MuscleRig rig(static_cast<Kind>(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        rig.ForceStage(i++);
        benchmark::DoNotOptimize(rig.Model().GetStrength());
    }
}

void BM_OutputStage(benchmark::State& state) {
    MuscleRig rig(static_cast<Kind>(state.range(0)));
    rig.ForceStage(1);
    for (auto _ : state) {
        rig.OutputStage();
        benchmark::DoNotOptimize(rig.Model().GetLt());
    }
}

void BM_MetabolicStage(benchmark::State& state) {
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
