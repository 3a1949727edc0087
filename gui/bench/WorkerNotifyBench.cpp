// The worker's wait per job-state notification: the worker thread hands the notification to the
// user-interface thread and waits until the main window (its 27 panes, its status line and job
// list) and 20 listeners on the update bus have handled it, beside an empty blocking round trip
// to the same thread (the peer: what the hand-over alone costs).

#include "gui/CKivanoApp.h"
#include "gui/MainFrameServices.h"
#include "gui/WorkerNotifyCallback.h"
#include "gui/frame/CMainFrame.h"
#include "gui/frame/UpdateManager.h"
#include "gui/shell/KivanoWinGUIApp.h"

#include "KivGUIPlugin/KivGUIPluginModule.h"
#include "KivModelLib/KivModelLibModule.h"
#include "KivStd/KivStdModule.h"
#include "Kivlang/AWorker.h"
#include "gui/GuiModule.h"

#include <QMetaObject>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kListeners = 20;

// The user interface on a thread of its own with the application object, the main window and
// the bus listeners; the benchmark's thread plays the worker.
class UserInterfaceThread {
public:
    static UserInterfaceThread& Instance() {
        static UserInterfaceThread thread;
        return thread;
    }
    CKivanoApp* Application() const { return m_application; }
    std::int64_t Heard() const { return m_heard; }

    ~UserInterfaceThread() {
        QMetaObject::invokeMethod(
            m_application, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
        m_thread.join();
    }

private:
    UserInterfaceThread() {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        m_thread = std::thread([this] { Run(); });
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [this] { return m_application != nullptr; });
    }

    void Run() {
        const KivanoModule modules[] = {KivlangModule(), KivStdModule(), KivModelLibModule(),
                                        KivGUIPluginModule(), GuiModule()};
        KivanoStartup(modules);
        static int argc = 1;
        static char name[] = "gui_bench";
        static char* argv[] = {name, nullptr};
        CKivanoApp application(argc, argv);
        StartKivanoWorker(WorkerNotifyCallback, std::make_unique<KivanoWinGUIApp>(), false);
        FrameServices services = MakeFrameServices(application);
        services.configureLogs = [](const std::string&) {};
        CMainFrame frame(services);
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
    }

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    CKivanoApp* m_application = nullptr;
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
        // An operation's middle phase as the worker sends it at a step (exactly 0x81000 would be
        // the bare step-begin code, which reaches no listener).
        WorkerNotifyCallback(0x81005, &phase);
        phase.step = (phase.step + 1) % phase.stepCount;
    }
    if (ui.Heard() == before)
        state.SkipWithError("the listeners heard nothing");
}
BENCHMARK(BM_StateNotificationThroughTheFrame);

} // namespace
