#pragma once
// The model view's drawing tests: Kivano started as the desktop starts it, the desktop's
// application object, and the worker on its own thread, whose job-state notifications reach the
// views on the user-interface thread while the worker waits, as the main window's handler passes
// them on (the load counter, the notification record, the update bus's hint 400).

#include "KivGUIPlugin/KivGUIPluginModule.h"
#include "KivModelLib/KivModelLibModule.h"
#include "KivStd/KivStdModule.h"
#include "Kivlang/AWorker.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/tests/FileTestSupport.h"
#include "Kivlang/tests/RegistryTestSupport.h"
#include "gui/GuiModule.h"
#include "gui/app/CKivanoApp.h"
#include "gui/kit/UpdateManager.h"
#include "gui/kit/WorkerNotifyArguments.h"
#include "gui/tests/gl/CapturedFrame.h"
#include "gui/tests/views/ModelViewTestSupport.h"
#include "gui/views/CModelView.h"

#include <QCoreApplication>

#include <osg/Matrixd>
#include <osg/Vec3d>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace viewgltest {

// The background of the views, (0.9, 0.9, 0.94) in bytes.
inline bool Background(const Rgb& p) {
    return p == Rgb{230, 230, 240};
}
// The rod's colour (0.75, 0.68, 0.33), lit: red and green stand some 90 above blue in the plain
// colour; shading scales all three and the highlight along the drawing adds white (measured
// there: (255, 255, 226)), which narrows the margin but keeps blue lowest. The background has
// blue highest.
inline bool RodColoured(const Rgb& p) {
    return PendulumRodColoured(p);
}

// The rod's angle at time t: the driver's theta0 + omega0 t + a t^2 / 2.
inline double Theta(double t) {
    return 0.5 + t - 0.3 * t * t;
}
// A point of the rod's axis, s along the rod's y axis from its centre of mass.
inline osg::Vec3d RodPoint(double theta, double s) {
    return {0.5 * std::sin(theta) - s * std::sin(theta), 1.5 - 0.5 * std::cos(theta) + s * std::cos(theta),
            0.0};
}

// The end of an operation's step, by its name: the operation's middle phase with the marks at
// which the model view draws a frame of the step.
inline bool IsOperationStepFrame(std::uint32_t code) {
    return (code & WorkerNotification::OperationMiddle) != 0 &&
           WorkerNotification::HasAny(code, WorkerNotification::OperationStep);
}

// The paint that a step end asked for (ModelViewDrawing::RequestStepFrame), as the window's next
// refresh brings it: drawn now, while the worker still waits for the notification.
inline void PaintStepFrame(CModelView& view) {
    if (view.GetDrawing().IsStepFramePending())
        view.Redraw(false);
}

class ModelViewGL : public ::testing::Test {
protected:
    void SetUp() override {
        const KivanoModule modules[] = {KivlangModule(), KivStdModule(), KivModelLibModule(),
                                        KivGUIPluginModule(), GuiModule()};
        KivanoStartup(modules);
        ResetWorkerNotifyCountForTests();
        ModelViewDrawing::ResetContextCheckForTests();
        qapp = std::make_unique<CKivanoApp>(argc, argv);
        auto application = std::make_unique<GuiSettingsApp>();
        application->SetFolders(folder.string().c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                (folder / "tmp").string().c_str(), nullptr, nullptr);
        guiApp = application.get();
        // The captured frames are read back from a single-sampled frame buffer.
        guiApp->Settings().Model_View->AntiAlias->Data()[0] = 0;
        worker = StartKivanoWorker([this](std::uint32_t code, void* data) { FromWorker(code, data); },
                                   std::move(application));
        ASSERT_NE(worker, nullptr);
    }
    void TearDown() override {
        beforeNotify = nullptr;
        afterNotify = nullptr;
        views.clear();
        {
            std::lock_guard lock(handoff);
            stopping = true;
        }
        handedOver.notify_all();
        StopKivanoWorker();
        dialogRequest = nullptr;
        qapp.reset();
        KivanoShutdown();
        ModelViewDrawing::SetClockForTests(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    CModelView& MakeView(int width = 320, int height = 240) {
        ModelViewServices services;
        services.application = guiApp;
        services.addIdleFunction = [this](std::function<bool()> callback) {
            return qapp->GetIdle().AddIdleFunction(0, std::move(callback));
        };
        services.removeIdleFunction = [this](std::int64_t id) { qapp->GetIdle().RemoveIdleFunction(id); };
        views.push_back(std::make_unique<CModelView>(nullptr, services));
        CModelView& view = *views.back();
        view.GetDrawing().SetFrameCaptureForTests(true);
        view.resize(width, height);
        view.show();
        RunUntil([&] { return view.isVisible() && view.context() != nullptr; });
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return view;
    }

    // Runs the event loop until the condition holds; fails after two minutes of waiting (a guard
    // against a hang, not a measurement).
    void RunUntil(const std::function<bool()>& condition) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > limit) {
                ADD_FAILURE() << "gave up waiting";
                return;
            }
            ServeWorker();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // The idle passes, as the loop runs them when it is about to wait.
            for (long count = 0; qapp->OnIdle(count); ++count) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Loads the model file through the worker and waits for the end of the load and an idle
    // engine.
    void Load(const std::filesystem::path& file) {
        loadEnds = 0;
        worker->Load(file.string().c_str(), "", nullptr);
        RunUntil([&] { return loadEnds > 0 && worker->IsIdle(); });
    }
    std::filesystem::path Fixture(const std::string& replace = {}, const std::string& by = {}) {
        std::ifstream in(std::string(KIVANO_TEST_DATA_DIR) + "/pendulum_drawn.kiv", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!replace.empty()) {
            const std::size_t at = text.find(replace);
            EXPECT_NE(at, std::string::npos);
            text.replace(at, replace.size(), by);
        }
        const std::filesystem::path file = folder / "pendulum_drawn.kiv";
        filetest::WriteFile(file, text);
        return file;
    }
    // Selects the operation and runs it; waits for its end.
    void Run(const char* operation) {
        KivObject* object = guiApp->GetMainFolder().FindByPath(operation);
        ASSERT_NE(object, nullptr) << operation;
        operationEnds = 0;
        const std::size_t before = notified.size();
        ASSERT_EQ(worker->RequestSelectOperation(object, nullptr), 1);
        // The selection is taken when its job begins.
        RunUntil([&] { return notified.size() > before && worker->IsIdle(); });
        ASSERT_EQ(worker->RequestRun(nullptr), 1);
        RunUntil([&] { return operationEnds > 0 && worker->IsIdle(); });
    }

    // The captured frame's pixel (bottom row 0); see CapturedPixel.
    static Rgb Pixel(const CModelView& view, int x, int y) { return CapturedPixel(view, x, y); }
    // The window point of a model point under the view's matrices (bottom row 0).
    static osg::Vec3d WindowPoint(const CModelView& view, const osg::Vec3d& point) {
        return WindowPointOf(view, point);
    }
    static Rgb PixelAt(const CModelView& view, const osg::Vec3d& point) {
        const osg::Vec3d window = WindowPoint(view, point);
        return Pixel(view, static_cast<int>(std::floor(window.x())),
                     static_cast<int>(std::floor(window.y())));
    }

    // Whether a pixel within one pixel of the point's projection has the rod's colour: near its
    // lower end the drawing is some four pixels wide, with the nearly white highlight along its
    // middle.
    static bool RodColouredNear(const CModelView& view, const osg::Vec3d& point) {
        return AnyPixelNear(view, WindowPoint(view, point), RodColoured);
    }

    // The job-state notifications, passed to the views on the user-interface thread while the
    // worker waits: the worker leaves the notification in a slot and waits until the
    // user-interface thread, polling the slot in RunUntil, has passed it on (standard mutex and
    // condition variable, which ThreadSanitizer follows).
    // A dialog request (the worker's text window, message box, ...) goes the same way to the
    // test's `dialogRequest` when it has one, with the request record; without one it is dropped.
    void FromWorker(std::uint32_t code, void* data) {
        const bool request = WorkerNotification::DialogRequestOf(code) != 0;
        if (stopping || (request && !dialogRequest) ||
            (!request && (code & WorkerNotification::JobState) == 0))
            return;
        const PhaseData phase =
            !request && data != nullptr ? *static_cast<const PhaseData*>(data) : PhaseData{};
        std::unique_lock lock(handoff);
        pending = Pending{code, phase, request ? data : nullptr};
        handedOver.notify_all();
        handedOver.wait(lock, [&] { return !pending.has_value() || stopping; });
    }
    void ServeWorker() {
        std::optional<Pending> next;
        {
            std::lock_guard lock(handoff);
            next = pending;
        }
        if (!next)
            return;
        if (WorkerNotification::DialogRequestOf(next->code) != 0)
            dialogRequest(next->code, next->request);
        else
            Notify(next->code, next->phase);
        {
            std::lock_guard lock(handoff);
            pending.reset();
        }
        handedOver.notify_all();
    }
    void Notify(std::uint32_t code, const PhaseData& phase) {
        if (beforeNotify)
            beforeNotify(code, phase);
        RecordWorkerNotification(arguments, code, phase.step, phase.stepCount);
        notified.push_back(code);
        for (const auto& view : views)
            view->OnUpdate(nullptr, HintWorkerNotify, &arguments);
        if ((code & WorkerNotification::LoadEnd) != 0)
            ++loadEnds;
        if ((code & WorkerNotification::OperationEnd) != 0)
            ++operationEnds;
        if (afterNotify)
            afterNotify(code, phase);
    }

    using GuiSettingsApp = viewtest::GuiSettingsApp;
    static inline int argc = 1;
    static inline char name[] = "gui_gl_tests";
    static inline char* argv[] = {name, nullptr};
    registrytest::LogCapture log;
    std::filesystem::path folder = registrytest::FreshFolder("kivano-gui-gl");
    std::unique_ptr<CKivanoApp> qapp;
    GuiSettingsApp* guiApp = nullptr;
    AWorker* worker = nullptr;
    std::atomic<bool> stopping{false};
    struct Pending {
        std::uint32_t code;
        PhaseData phase;
        void* request = nullptr;
    };
    std::mutex handoff;
    std::condition_variable handedOver;
    std::optional<Pending> pending;
    CWorkerNotifyArguments arguments;
    std::vector<std::unique_ptr<CModelView>> views;
    std::vector<std::uint32_t> notified;
    int loadEnds = 0;
    int operationEnds = 0;
    std::function<void(std::uint32_t, const PhaseData&)> beforeNotify;
    std::function<void(std::uint32_t, const PhaseData&)> afterNotify;
    std::function<void(std::uint32_t, void*)> dialogRequest;
};

} // namespace viewgltest
