// The mechanical study's own analysis per time step on a generated chain of N rods hanging from
// the ground (N = 10, 30, 100), each held to the one above by five hinge rows and turned by one
// locking row: the study's Newton-Raphson kinematics (positions, velocities, accelerations) and
// its equilibrium solve. The Jacobians are dense, so a step grows with the cube of the
// segments. Each run also times the 10-rod chain and prints the ratio of the time per step to
// it ("vs_10") beside the ratio a cubic growth gives ("cubic_vs_10").
//
// The models are loaded through the standard application from generated model text, as a user's
// model is.

#include "KivModelLib/KivModelLibModule.h"
#include "KivModelLib/studies/KivMechStudyBase.h"
#include "KivStd/KivStdApp.h"
#include "KivStd/KivStdModule.h"
#include "KivStd/tests/HeadlessStdApp.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivanoStartup.h"
#include "Kivlang/KivlangSettingsRoot.h"
#include "core/AStdUsrMsg.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using BenchApp = HeadlessStdApp;

// The model text of a chain of n rods of length 0.5 hanging straight down from the ground, each
// joint locked at 0.02 rad about z.
std::string ChainModel(int n) {
    std::string text =
        "Main = {\n  KivFixedRefFrame Ground = { KivRefNode Pivot = { sRel = {0, 0, 0}; }; };\n";
    std::string study = "  KivMechStudyBase Study = { Gravity = {0, -9.81, 0}; nStep = 1;\n";
    for (int i = 0; i < n; ++i) {
        const std::string s = "S" + std::to_string(i);
        const std::string above = i == 0 ? "Main.Ground.Pivot" : "Main.S" + std::to_string(i - 1) + ".Bottom";
        text += "  KivSeg " + s + " = { r0 = {0, " + std::to_string(-0.25 - 0.5 * i) +
                ", 0}; Mass = 1; Jii = {0.02, 0.001, 0.02};\n"
                "    KivRefNode Top = { sRel = {0, 0.25, 0}; }; KivRefNode Bottom = { sRel = {0, -0.25, 0}; "
                "}; };\n";
        text += "  KivKinLinear L" + std::to_string(i) + " = { KivRefFrame &F0 = " + above +
                "; KivRefFrame &F1 = Main." + s + ".Top; };\n";
        text += "  KivKinRotational R" + std::to_string(i) +
                " = { Type = RotAxesAngles; KivRefFrame &F0 = " + above + "; KivRefFrame &F1 = Main." + s +
                ".Top; };\n";
        text += "  KivKinEq H" + std::to_string(i) +
                " = { MeasureOrganizer = {0, 1, 2, 4, 5}; KivKinMeasure &L = Main.L" + std::to_string(i) +
                "; KivKinMeasure &R = Main.R" + std::to_string(i) + "; };\n";
        text += "  KivKinMeasureLinComb A" + std::to_string(i) +
                " = { OutDim = 1; Coef = {{1, 0, 0}}; Const = {-0.02}; KivKinMeasure &R = Main.R" +
                std::to_string(i) + "; };\n";
        text += "  KivKinEq D" + std::to_string(i) + " = { KivKinMeasure &A = Main.A" + std::to_string(i) +
                "; };\n";
        study += "    KivSeg &" + s + " = Main." + s + "; KivKinEq &H" + std::to_string(i) + " = Main.H" +
                 std::to_string(i) + "; KivKinEq &D" + std::to_string(i) + " = Main.D" + std::to_string(i) +
                 ";\n";
    }
    return text + study + "  };\n};\n";
}

// Kivano started with the application and a chain of n rods loaded; the study solved once.
class Chain {
public:
    explicit Chain(int n)
        : m_folder(std::filesystem::temp_directory_path() /
                   ("kivano-studybench-" + std::to_string(getpid()) + "-" + std::to_string(n))) {
        const KivanoModule modules[] = {KivlangModule(), KivStdModule(), KivModelLibModule()};
        KivanoStartup(modules);
        std::filesystem::create_directories(m_folder);
        const std::filesystem::path file = m_folder / "chain.kiv";
        std::ofstream(file, std::ios::binary) << ChainModel(n);
        m_app = std::make_unique<BenchApp>();
        m_app->SetFolders(m_folder.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                          (m_folder / "tmp").c_str(), nullptr, nullptr);
        m_app->LoadModel(nullptr, ACollectedStr::Collect(file.string()), nullptr);
        m_study = KivMechStudyBase::DynamicCast(m_app->GetMainFolder().FindByPath("Main.Study"));
        m_study->MarkObjects();
        Step();
    }
    ~Chain() {
        m_app->CloseModel(nullptr);
        m_app.reset();
        KivanoShutdown();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    bool IsLoaded() const { return m_study != nullptr; }
    // One time step: the kinematic analysis and the equilibrium solve.
    void Step() {
        m_study->KinematicAnalysis(0.0, 1e-10, 50, 1.0, false, false, false);
        m_study->CheckKineticDeterminacy(false);
    }

private:
    std::filesystem::path m_folder;
    std::unique_ptr<BenchApp> m_app;
    KivMechStudyBase* m_study = nullptr;
};

double TimeSteps(Chain& chain, int repeats) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i)
        chain.Step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / repeats;
}

void BM_StudyStepOnAChain(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    double peer = 0.0;
    {
        Chain ten(10);
        if (!ten.IsLoaded()) {
            state.SkipWithError("the chain did not load");
            return;
        }
        TimeSteps(ten, 20);
        peer = TimeSteps(ten, 200);
    }
    Chain chain(n);
    if (!chain.IsLoaded()) {
        state.SkipWithError("the chain did not load");
        return;
    }
    for (auto _ : state)
        chain.Step();
    const double own = TimeSteps(chain, std::max(3, 2000 / (n * n / 10)));
    state.counters["segments"] = n;
    state.counters["vs_10"] = own / peer;
    state.counters["cubic_vs_10"] = (n / 10.0) * (n / 10.0) * (n / 10.0);
}

} // namespace

BENCHMARK(BM_StudyStepOnAChain)->Arg(10)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond);
