// The desktop's load of a model side by side with the console's, in one run. The desktop is
// started in this process as its main starts it (KivanoDesktopStartup, InitInstance, the main
// window shown maximised) and must draw through OpenGL, so the program runs under an X server:
//
//   QT_QPA_PLATFORM=xcb scripts/xvfb-test build/gui/gui_load_bench
//
// (under valgrind, give it KIVANO_BENCH_BOUND_S=3600: each load or wait fails the run after that
// many seconds, two minutes by default).
//
// What is timed, in interleaved rounds (the minimum over the rounds is reported for each), is the
// load as its user waits for it, up to where the program is ready for what the user asks next:
//   desktop  from the load asked through the desktop's own load (LoadModelInGui, as the File
//            menu and the recent list ask it) until the desktop shows the model: the load has
//            ended, the worker is idle with nothing for the user interface, the model's scene
//            is built and its frame has reached the screen (the window has composed it), the
//            trees have taken the model and the status line reads "Ready". It
//            holds the worker's load (its passes over the model; the members that the model
//            objects put off, made because the windows read the tree; the walks after it, as in
//            the console), the worker's waits for the windows to take its notifications, and the
//            user interface's work on the loaded model (the trees, the operation lists, the
//            scene and its first frame). A small empty model is loaded before each round,
//            untimed, so that no round pays for taking the previous model down.
//   console  kivanocon run on a macro that loads the model and then asks for help, until it is
//            ready for that next command: its own "Elapsed Time" of the load (its passes over
//            the model), then what the worker does after it printed that time and before it
//            takes the next command (it collects the scene variables, the model objects and the
//            drawings, and rebuilds the standard views), timed by the arrival of the lines it
//            writes (each line comes as it is written). The process's start and end are not the
//            load's.
// Counters: desktop_s, console_s (minima, seconds), ratio (desktop over console), extra_s
// (desktop minus console) and console_elapsed_s (the minimum of the console's "Elapsed Time"
// alone). desktop_ui_cpu_s is the minimum of the processor time that the user interface's thread
// (this process's main thread) spent within the desktop's timed load: what the windows do with
// the load's notifications, the trees, the operation lists, the scene and its first frame (and
// the event loop's turns while the worker loads), as the worker waits for it at the load's end.
//
// The desktop is looked at as a person would see it: each time its user-interface thread has
// handled every event that waits and is about to wait for the next one (the screen then shows
// what it will show until something new happens), not on a timer of its own, whose wake-ups
// would turn the event loop and its idle processing more often than the desktop itself does.
// KIVANO_BENCH_SETTLE_POLL_MS=2 looks every 2 ms instead, as earlier runs of this benchmark did
// (to compare with their figures).

#include "KivModelLib/bench/ChainModel.h"
#include "KivStd/KivStdApp.h"
#include "Kivlang/AWorker.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivlangApp.h"
#include "gui/KivanoDesktopStartup.h"
#include "gui/app/CKivanoApp.h"
#include "gui/app/CMainFrame.h"
#include "gui/app/LoadModelInGui.h"
#include "gui/shell/KivanoWinGUIApp.h"
#include "gui/views/CModelView.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDockWidget>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include <time.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The run's own folder (mkdtemp: no other user can have put a file there first); every XDG
// folder of the desktop lies in it, so that the user's settings are neither read nor written.
const fs::path& Scratch() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "kivano-load-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a folder of its own in the temporary folder");
        const fs::path made = pattern;
        for (const char* name : {"CONFIG_HOME", "DATA_HOME", "CACHE_HOME", "STATE_HOME", "DOCUMENTS_DIR"}) {
            const fs::path sub = made / name;
            fs::create_directories(sub);
            setenv((std::string("XDG_") + name).c_str(), sub.c_str(), 1);
        }
        setenv("XDG_CONFIG_DIRS", (made / "etc").c_str(), 1);
        setenv("XDG_DATA_DIRS", (made / "share").c_str(), 1);
        return made;
    }();
    return folder;
}

fs::path WriteFile(const std::string& name, const std::string& text) {
    const fs::path path = Scratch() / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// How long a load or a wait may take before the run fails: two minutes, or the seconds that
// KIVANO_BENCH_BOUND_S names (a run under valgrind is some fifty times slower).
std::chrono::seconds Bound() {
    static const std::chrono::seconds bound = [] {
        const char* text = std::getenv("KIVANO_BENCH_BOUND_S");
        const long seconds = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
        return std::chrono::seconds(seconds > 0 ? seconds : 120);
    }();
    return bound;
}

// The desktop of this process, started once.
class Desktop {
public:
    static Desktop& Instance() {
        static Desktop desktop;
        return desktop;
    }
    bool Started() const { return m_frame != nullptr; }
    const std::string& Failure() const { return m_failure; }

    // Loads the model as the user's File > Open does and handles events until the desktop shows
    // it; the seconds it took, or a negative number when it did not load. `uiSeconds` takes the
    // processor time the calling (user-interface) thread spent in it.
    double Load(const fs::path& model, double& uiSeconds) {
        KivStdApp* language = m_startup->GetLanguageApp();
        const std::uint64_t scenesBefore = language->GetSceneBuildCount();
        const double uiStart = ThreadSeconds();
        const Clock::time_point start = Clock::now();
        LoadModelInGui(model.c_str(), 1, nullptr);
        Clock::time_point shownAt;
        double uiAt = 0.0;
        const bool shown = PumpUntil(
            [&] {
                return Settled() && language->IsModelLoaded() &&
                       language->GetSceneBuildCount() > scenesBefore;
            },
            &shownAt, &uiAt);
        uiSeconds = uiAt - uiStart;
        return shown ? std::chrono::duration<double>(shownAt - start).count() : -1.0;
    }

    // Loads the small model, untimed; false when the desktop did not settle on it within the
    // bound (the next load would then meet a worker still busy and its "already running" box).
    bool LoadEmpty() {
        static const fs::path empty = WriteFile("empty.kiv", "Main = {\n  KivVar a = 1.0;\n};\n");
        LoadModelInGui(empty.c_str(), 1, nullptr);
        KivStdApp* language = m_startup->GetLanguageApp();
        return PumpUntil([&] {
            return Settled() && language->IsModelLoaded() &&
                   language->GetMainFolder().GetMainFilePath() == empty.string();
        });
    }

private:
    Desktop() {
        Scratch();
        static int argc = 1;
        static char name[] = "kivano";
        static char* argv[] = {name, nullptr};
        m_startup = std::make_unique<KivanoDesktopStartup>(argc, argv);
        if (QGuiApplication::platformName() != "xcb") {
            m_failure =
                "the desktop draws through OpenGL: run under scripts/xvfb-test with QT_QPA_PLATFORM=xcb";
            return;
        }
        // No assistant window: the start goes straight to the main window.
        m_startup->GetApp().GetCommands().showAssistantHook = [](int page) { return page; };
        if (!m_startup->GetApp().GetStart().InitInstance()) {
            m_failure = "the desktop did not start";
            return;
        }
        m_frame = m_startup->GetApp().GetMainFrame();
        PumpUntil([&] { return Settled(); });
        // The model's first view in front, as after a start with a model: the load ends with
        // its scene built and drawn.
        for (QDockWidget* pane : m_frame->findChildren<QDockWidget*>()) {
            if (pane->windowTitle() == QStringLiteral("Model View 1")) {
                pane->raise();
                m_view = pane->findChild<CModelView*>();
            }
        }
        if (m_view == nullptr) {
            m_failure = "the desktop has no Model View 1";
            m_frame = nullptr;
            return;
        }
        PumpUntil([&] { return Settled(); });
    }

    // The processor time of the calling thread, in seconds.
    static double ThreadSeconds() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
    }

    // The worker idle with nothing for the user interface, the status line at "Ready" and no
    // frame of the model's view waiting to reach the screen.
    bool Settled() const {
        AWorker* worker = m_startup->GetWorker();
        return worker->IsIdle() && worker->NoGUIRequestPending() && m_frame != nullptr &&
               m_frame->GetStatusPane(0)->text() == QStringLiteral("  Ready") &&
               (m_view == nullptr || !m_view->IsFrameAwaitingComposition());
    }

    // The milliseconds between two looks at the desktop that KIVANO_BENCH_SETTLE_POLL_MS names; 0
    // (no number there) looks whenever the user-interface thread is about to wait for events.
    static int PollMs() {
        static const int ms = [] {
            const char* text = std::getenv("KIVANO_BENCH_SETTLE_POLL_MS");
            const long value = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
            return static_cast<int>(std::clamp(value, 0L, 1000L));
        }();
        return ms;
    }

    // Runs the event loop, as the program's own does, until the condition holds; false after the
    // bound. `heldAt` and `uiSecondsAt` take the time and the calling thread's processor time when
    // it was first seen to hold.
    static bool PumpUntil(const std::function<bool()>& condition, Clock::time_point* heldAt = nullptr,
                          double* uiSecondsAt = nullptr) {
        bool held = false;
        const auto look = [&] {
            if (held)
                return;
            held = condition();
            if (held) {
                if (heldAt != nullptr)
                    *heldAt = Clock::now();
                if (uiSecondsAt != nullptr)
                    *uiSecondsAt = ThreadSeconds();
            }
        };
        look();
        if (held)
            return true;
        QEventLoop loop;
        // Looks at the desktop when the thread has nothing left to handle (or on the timer).
        QTimer poll;
        if (PollMs() > 0) {
            poll.setInterval(PollMs());
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                look();
                if (held)
                    loop.quit();
            });
            poll.start();
        } else {
            QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                             &loop, [&] {
                                 look();
                                 if (held)
                                     loop.quit();
                             });
        }
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, &loop, [&] { loop.quit(); });
        giveUp.start(std::chrono::duration_cast<std::chrono::milliseconds>(Bound()));
        loop.exec();
        return held;
    }

    std::unique_ptr<KivanoDesktopStartup> m_startup;
    CMainFrame* m_frame = nullptr;
    CModelView* m_view = nullptr;
    std::string m_failure;
};

// The console's load of the model, as its user waits for it: the console's own elapsed time of
// the load, and the time from the line that prints it to the echo of the macro's next command,
// when the console is ready for it (the lines come as they are written); a negative number when
// it failed. `elapsed` takes the console's own time alone.
double ConsoleLoad(const fs::path& model, double& elapsed) {
    const fs::path macro =
        WriteFile(model.stem().string() + ".kivmcr", "load \"" + model.string() + "\"\nhelp load\n");
    QProcess console;
    console.setProcessChannelMode(QProcess::MergedChannels);
    console.setWorkingDirectory(QString::fromStdString(Scratch().string()));
    console.start(QStringLiteral(KIVANO_CONSOLE_PROGRAM), {QString::fromStdString(macro.string())});
    const std::string elapsedMark = "Elapsed Time : ";
    const std::string nextMark = "#### Macro command > help load";
    std::string out;
    std::optional<Clock::time_point> elapsedSeen;
    std::optional<Clock::time_point> nextSeen;
    const Clock::time_point giveUp = Clock::now() + Bound();
    while (console.state() != QProcess::NotRunning && Clock::now() < giveUp) {
        console.waitForReadyRead(100);
        out += console.readAll().toStdString();
        const Clock::time_point now = Clock::now();
        if (!elapsedSeen && out.find(elapsedMark) != std::string::npos)
            elapsedSeen = now;
        if (!nextSeen && out.find(nextMark) != std::string::npos)
            nextSeen = now;
    }
    if (console.state() != QProcess::NotRunning) {
        console.kill();
        console.waitForFinished();
        return -1.0;
    }
    if (console.exitStatus() != QProcess::NormalExit || console.exitCode() != 0)
        return -1.0;
    out += console.readAll().toStdString();
    const std::size_t at = out.find(elapsedMark);
    if (out.find("Loaded successfully.") == std::string::npos || at == std::string::npos || !elapsedSeen ||
        !nextSeen)
        return -1.0;
    elapsed = std::strtod(out.c_str() + at + elapsedMark.size(), nullptr);
    return elapsed + std::chrono::duration<double>(*nextSeen - *elapsedSeen).count();
}

void SideBySide(benchmark::State& state, const fs::path& model, int rounds) {
    Desktop& desktop = Desktop::Instance();
    if (!desktop.Started()) {
        state.SkipWithError(desktop.Failure().c_str());
        return;
    }
    double desktopBest = std::numeric_limits<double>::infinity();
    double consoleBest = desktopBest;
    double elapsedBest = desktopBest;
    double uiBest = desktopBest;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            if (!desktop.LoadEmpty()) {
                state.SkipWithError("the desktop did not settle on the small model");
                return;
            }
            double ui = 0.0;
            const double shown = desktop.Load(model, ui);
            double elapsed = 0.0;
            const double console = ConsoleLoad(model, elapsed);
            if (shown < 0 || console < 0) {
                state.SkipWithError(shown < 0 ? "the desktop did not show the model" : "the console failed");
                return;
            }
            desktopBest = std::min(desktopBest, shown);
            consoleBest = std::min(consoleBest, console);
            elapsedBest = std::min(elapsedBest, elapsed);
            uiBest = std::min(uiBest, ui);
        }
    }
    state.counters["desktop_s"] = desktopBest;
    state.counters["console_s"] = consoleBest;
    state.counters["console_elapsed_s"] = elapsedBest;
    state.counters["ratio"] = desktopBest / consoleBest;
    state.counters["extra_s"] = desktopBest - consoleBest;
    state.counters["desktop_ui_cpu_s"] = uiBest;
}

void BM_DesktopLoadPendulum(benchmark::State& state) {
    static const fs::path model =
        WriteFile("pendulum.kiv", ReadFile(fs::path(KIVANO_EXAMPLES_DIR) / "pendulum" / "pendulum.kiv"));
    SideBySide(state, model, 7);
}
BENCHMARK(BM_DesktopLoadPendulum)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DesktopLoadChain1000(benchmark::State& state) {
    static const fs::path model = WriteFile("chain1000.kiv", chainbench::ChainModelText(1000, 11));
    SideBySide(state, model, 3);
}
BENCHMARK(BM_DesktopLoadChain1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // The desktop takes the process's standard output for its Output pane: the results go to a
    // copy of it made before the desktop starts.
    const int results = dup(STDOUT_FILENO);
    std::ofstream out("/dev/fd/" + std::to_string(results));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    reporter.SetOutputStream(&out);
    reporter.SetErrorStream(&out);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    out.flush();
    // The desktop's windows and worker end with the process; its folders are removed first.
    std::error_code ignored;
    fs::remove_all(Scratch(), ignored);
    std::fflush(nullptr);
    std::_Exit(0);
}
