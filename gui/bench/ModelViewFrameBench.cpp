// One frame of the model view (its whole per-frame update: budget, passes under the locks, camera,
// viewer frame) beside a bare viewer frame of the same scene graph in the same OpenGL context,
// for models of 10, 100 and 1,000 sphere drawings. The ratio of the two times is the cost of the
// view's bookkeeping around the drawing. Draws through OpenGL: run under Xvfb with Qt's xcb
// platform, e.g. QT_QPA_PLATFORM=xcb scripts/xvfb-test build/gui/gui_bench
// --benchmark_filter=ModelView.

#include "KivGUIPlugin/KivGUIPluginModule.h"
#include "KivModelLib/KivModelLibModule.h"
#include "KivStd/KivStdModule.h"
#include "KivStd/tests/HeadlessStdApp.h"
#include "Kivlang/KivMainFolder.h"
#include "gui/GuiModule.h"
#include "gui/app/CKivanoApp.h"
#include "gui/bench/GuiBenchSupport.h"
#include "gui/kit/UpdateManager.h"
#include "gui/kit/WorkerNotifyArguments.h"
#include "gui/views/CModelView.h"
#include "gui/views/ViewerHost.h"

#include <benchmark/benchmark.h>

#include <osgViewer/Viewer>

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

using guibench::App;

// Kivano started once, with a standard application that loads the sphere models.
HeadlessStdApp& Kivano() {
    static std::unique_ptr<HeadlessStdApp> app = [] {
        guibench::StartModules();
        return std::make_unique<HeadlessStdApp>();
    }();
    return *app;
}

// A model of n spheres on a 10-column grid.
void LoadSpheres(int n) {
    const std::filesystem::path file = guibench::ScratchFolder() / "spheres.kiv";
    std::ofstream(file) << guibench::SpheresModelText(n);
    Kivano().LoadModel(nullptr, ACollectedStr::Collect(file.string()), nullptr);
    std::filesystem::remove(file);
}

// A shown view of the loaded model after its load notifications.
std::unique_ptr<CModelView> MakeView() {
    App();
    auto view = std::make_unique<CModelView>(nullptr, ModelViewServices{.application = &Kivano()});
    view->resize(320, 240);
    view->show();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    static CWorkerNotifyArguments record;
    RecordWorkerNotification(record, WorkerNotification::JobState | WorkerNotification::LoadBegin, 0, 0);
    RecordWorkerNotification(record, WorkerNotification::JobState | WorkerNotification::LoadEnd, 0, 0);
    view->OnUpdate(nullptr, HintWorkerNotify, &record);
    return view;
}

void BM_ModelViewUpdateAndDraw(benchmark::State& state) {
    if (guibench::SkippedWithoutOpenGL(state))
        return;
    Kivano();
    LoadSpheres(static_cast<int>(state.range(0)));
    std::unique_ptr<CModelView> view = MakeView();
    for (auto _ : state)
        view->Redraw(true);
    if (view->GetModelFrameCount() == 0)
        state.SkipWithError("the view drew no model frame (no OpenGL context: run under Xvfb with xcb)");
}

void BM_ModelViewBareViewerFrame(benchmark::State& state) {
    if (guibench::SkippedWithoutOpenGL(state))
        return;
    Kivano();
    LoadSpheres(static_cast<int>(state.range(0)));
    std::unique_ptr<CModelView> view = MakeView();
    view->Redraw(true);
    osgViewer::Viewer* viewer = view->GetViewerHost()->GetViewer();
    if (viewer == nullptr || view->GetModelFrameCount() == 0) {
        state.SkipWithError("no viewer (no OpenGL context: run under Xvfb with xcb)");
        return;
    }
    view->makeCurrent();
    for (auto _ : state)
        viewer->frame();
    view->doneCurrent();
}

BENCHMARK(BM_ModelViewUpdateAndDraw)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ModelViewBareViewerFrame)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace
