#pragma once
// What the desktop's benchmarks share: one application object on Qt's offscreen platform for the
// whole benchmark program, the library objects started once, and a generated model of folders.

#include "KivGUIPlugin/KivGUIPluginModule.h"
#include "KivModelLib/KivModelLibModule.h"
#include "KivStd/KivStdModule.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivanoStartup.h"
#include "gui/GuiModule.h"
#include "gui/app/CKivanoApp.h"

#include <QGuiApplication>
#include <QString>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

class HeadlessStdApp;

namespace guibench {

inline CKivanoApp& App() {
    static int argc = 1;
    static char name[] = "gui_bench";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static CKivanoApp app(argc, argv);
    return app;
}

// A folder of this program's own in the temporary folder (made by mkdtemp, so no other user or
// instance can have put a file or link there first); RemoveScratchFolder removes it with what it
// holds (the benchmarks' main ends the process without static destructors).
inline std::filesystem::path& ScratchFolderPath() {
    static std::filesystem::path path;
    return path;
}

inline const std::filesystem::path& ScratchFolder() {
    std::filesystem::path& path = ScratchFolderPath();
    if (path.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "kivano-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a folder of its own in the temporary folder");
        path = pattern;
    }
    return path;
}

inline void RemoveScratchFolder() {
    if (ScratchFolderPath().empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(ScratchFolderPath(), ignored);
    ScratchFolderPath().clear();
}

// Skips the benchmark with its reason on a platform that draws no OpenGL widgets (Qt's offscreen
// and minimal ones); true when it did.
inline bool SkippedWithoutOpenGL(benchmark::State& state) {
    App();
    const QString platform = QGuiApplication::platformName();
    if (platform != "offscreen" && platform != "minimal")
        return false;
    state.SkipWithError("no OpenGL widgets on this platform: run under Xvfb with QT_QPA_PLATFORM=xcb");
    return true;
}

// The library objects of every module, as the desktop starts them; once per program.
inline void StartModules() {
    static const bool started = [] {
        static const KivanoModule modules[] = {KivlangModule(), KivStdModule(), KivModelLibModule(),
                                               KivGUIPluginModule(), GuiModule()};
        KivanoStartup(modules);
        return true;
    }();
    (void)started;
}

// A model of n spheres on a 10-column grid, 0.1 apart.
inline std::string SpheresModelText(int n) {
    std::string text = "Main = {\n";
    for (int i = 0; i < n; ++i)
        text += "  KivDrawSphere S" + std::to_string(i) + " = { ScaleXYZ = {0.04, 0.04, 0.04}; Position = {" +
                std::to_string(0.1 * (i % 10)) + ", " + std::to_string(0.1 * (i / 10)) + ", 0.0}; };\n";
    return text + "};\n";
}

// The program's one headless engine, with every module started.
HeadlessStdApp& Headless();

// The name of the model that the benchmarks last loaded into the headless engine ("" none): a
// benchmark that needs a model of its own loads it again when another one is loaded.
std::string& LoadedModelName();

// The pendulum example with 10,000 steps and a recorded vector "Curves" of 50 curves t * k
// (k = 1..50), loaded into the program's one headless application and run once (the chart
// benchmarks' model).
void LoadChartPendulum();

// "Main" with `groups` folders G0, G1, ... of `perGroup` folders F0, F1, ... each, every one of
// them given its content by `fill`.
template <class Fill> std::unique_ptr<KivFolder> MakeGroupedFolders(int groups, int perGroup, Fill fill) {
    StartModules();
    auto main =
        std::make_unique<KivFolder>(nullptr, ACollectedStr::Collect("Main"),
                                    MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    main->SetRuntimeClass(KivFolder::GetRuntimeClass());
    for (int g = 0; g < groups; ++g) {
        auto* group = CreateMember<KivFolder>(main.get(), ("G" + std::to_string(g)).c_str(),
                                              InitDemand::Optional, EvalMoment::Const);
        for (int f = 0; f < perGroup; ++f)
            fill(*CreateMember<KivFolder>(group, ("F" + std::to_string(f)).c_str(), InitDemand::Optional,
                                          EvalMoment::Const));
    }
    return main;
}

} // namespace guibench
