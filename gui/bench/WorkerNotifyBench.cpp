// The worker's wait per job-state notification: the worker thread hands the notification to the
// user-interface thread and waits until the main window (its 27 panes, its status line and job
// list) and 20 listeners on the update bus have handled it, beside an empty blocking round trip
// to the same thread (the peer: what the hand-over alone costs).

#include "gui/app/CKivanoApp.h"
#include "gui/app/CMainFrame.h"
#include "gui/app/WorkerNotifyCallback.h"
#include "gui/bench/GuiBenchSupport.h"
#include "gui/kit/UpdateManager.h"
#include "gui/shell/KivanoWinGUIApp.h"

#include "KivGUIPlugin/KivGUIPluginModule.h"
#include "KivModelLib/KivModelLibModule.h"
#include "KivStd/KivStdModule.h"
#include "Kivlang/AWorker.h"
#include "Kivlang/KivMainFolder.h"
#include "gui/GuiModule.h"

#include <QMetaObject>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kListeners = 20;

// The user interface on a thread of its own with the application object, the main window and
// the bus listeners, made by the first benchmark that needs it (Qt keeps the thread of its first
// application object as its main thread) and ended by main before the process's exit tears
// Qt's own statics down; the benchmark's thread plays the worker's callers.
class UserInterfaceThread {
public:
    static UserInterfaceThread& Instance() {
        if (!Slot())
            Slot() = std::make_unique<UserInterfaceThread>();
        return *Slot();
    }

    UserInterfaceThread() {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        m_thread = std::thread([this] { Run(); });
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [this] { return m_application != nullptr; });
    }
    CKivanoApp* Application() const { return m_application; }
    AWorker* Worker() const { return m_worker; }
    // Runs the function on the user interface's thread and returns when it has run.
    void Run(const std::function<void()>& function) {
        QMetaObject::invokeMethod(m_application, function, Qt::BlockingQueuedConnection);
    }
    std::int64_t Heard() const { return m_heard; }

    ~UserInterfaceThread() {
        QMetaObject::invokeMethod(
            m_application, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
        m_thread.join();
    }

private:
    static std::unique_ptr<UserInterfaceThread>& Slot() {
        static std::unique_ptr<UserInterfaceThread> slot;
        return slot;
    }

    void Run() {
        // Kivano is started once for the process, by the first run.
        static const bool started = [] {
            const KivanoModule modules[] = {KivlangModule(), KivStdModule(), KivModelLibModule(),
                                            KivGUIPluginModule(), GuiModule()};
            KivanoStartup(modules);
            return true;
        }();
        (void)started;
        static int argc = 1;
        static char name[] = "gui_bench";
        static char* argv[] = {name, nullptr};
        CKivanoApp application(argc, argv);
        m_worker = StartKivanoWorker(WorkerNotifyCallback, std::make_unique<KivanoWinGUIApp>());
        // The callback writes the rows the worker held back only before what it hands the windows.
        m_worker->SetCallbackWritesHeld(true);
        CMainFrame frame(&application, m_worker);
        if (!frame.Create())
            std::fprintf(stderr, "The main window could not be made.\n");
        frame.show();
        application.SetMainWindow(&frame);
        std::vector<int> windows(kListeners);
        std::vector<std::unique_ptr<UpdateController>> groups;
        for (int i = 0; i < kListeners; ++i) {
            groups.push_back(std::make_unique<UpdateController>());
            groups.back()->AddListener(&windows[static_cast<std::size_t>(i)],
                                       [this](const void*, std::int64_t hint, void*) { m_heard += hint; });
        }
        {
            std::lock_guard lock(m_mutex);
            m_application = &application;
        }
        m_ready.notify_all();
        application.exec();
        groups.clear();
        application.SetMainWindow(nullptr);
        StopKivanoWorker();
    }

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    CKivanoApp* m_application = nullptr;
    AWorker* m_worker = nullptr;
    std::int64_t m_heard = 0;
};

void BM_EmptyBlockingRoundTrip(benchmark::State& state) {
    CKivanoApp* application = UserInterfaceThread::Instance().Application();
    int calls = 0;
    for (auto _ : state)
        QMetaObject::invokeMethod(
            application, [&calls] { ++calls; }, Qt::BlockingQueuedConnection);
    benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_EmptyBlockingRoundTrip);

void BM_StateNotificationThroughTheFrame(benchmark::State& state) {
    UserInterfaceThread& ui = UserInterfaceThread::Instance();
    PhaseData phase{0, 11};
    const std::int64_t before = ui.Heard();
    for (auto _ : state) {
        // An operation's middle phase as the worker sends it at a step's end (without its marks
        // it would be the bare step-begin code, which reaches no listener).
        WorkerNotifyCallback(WorkerNotification::JobState | WorkerNotification::OperationMiddle |
                                 Bits(WorkerNotification::OperationStep),
                             &phase);
        phase.step = (phase.step + 1) % phase.stepCount;
    }
    if (ui.Heard() == before)
        state.SkipWithError("the listeners heard nothing");
}
BENCHMARK(BM_StateNotificationThroughTheFrame);

std::filesystem::path& BenchFolder() {
    static std::filesystem::path folder;
    return folder;
}

// For scale: one kinematic analysis of the pendulum example (eleven steps), run by the worker
// while every notification of it goes through the main window.
void BM_PendulumKinematicAnalysis(benchmark::State& state) {
    UserInterfaceThread& ui = UserInterfaceThread::Instance();
    AWorker& worker = *ui.Worker();
    const auto waitIdle = [&worker] {
        while (!worker.IsIdle() || !worker.NoGUIRequestPending())
            std::this_thread::yield();
    };
    // A copy of the example in a folder of its own, which takes its output file; loaded and
    // selected once for the process.
    static bool selected = false;
    static bool prepared = false;
    if (!prepared) {
        prepared = true;
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("kivano-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        BenchFolder() = folder;
        const std::filesystem::path model = folder / "pendulum.kiv";
        std::filesystem::copy_file(std::filesystem::path(KIVANO_EXAMPLES_DIR) / "pendulum" / "pendulum.kiv",
                                   model, std::filesystem::copy_options::overwrite_existing);
        ui.Run([&] { worker.LoadModelFile(model.c_str(), ""); });
        // Until the model is completely loaded (the request may still wait in the slot at first).
        bool loaded = false;
        while (!loaded) {
            waitIdle();
            ui.Run([&] { loaded = KivlangApp::GetApp()->IsModelLoaded(); });
        }
        ui.Run([&] {
            KivObject* kinematics = worker.GetMainFolder() != nullptr
                                        ? worker.GetMainFolder()->FindMemberPath("Study.Kinematics")
                                        : nullptr;
            selected = kinematics != nullptr && worker.ChooseOperation(kinematics) == 0 &&
                       WaitForOperationSelected(kinematics, 120000);
        });
        waitIdle();
    }
    if (!selected) {
        state.SkipWithError("the pendulum's kinematic analysis could not be selected");
        return;
    }
    const int failuresBefore = worker.GetFailureCount();
    for (auto _ : state) {
        ui.Run([&] { worker.RunOperation(); });
        waitIdle();
    }
    state.SetItemsProcessed(state.iterations() * 11);
    if (worker.GetFailureCount() != failuresBefore)
        state.SkipWithError("the kinematic analysis failed");
}
BENCHMARK(BM_PendulumKinematicAnalysis)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

// The benchmarks' own main. The user interface's thread and the worker still run when the
// benchmarks are done; ending them would need the worker's exit handshake with a thread that
// waits for it, so the process ends at once after the results are out, without the exit
// handlers that would tear Qt's statics down under a running thread.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!BenchFolder().empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(BenchFolder(), ignored);
    }
    guibench::RemoveScratchFolder();
    std::fflush(nullptr);
    std::_Exit(0);
}
