// One frame of a recorded image series of the model view (ModelViewSnapshots::CaptureSeriesFrame: the
// offscreen render of the view's camera, the read-back and the PNG file) at 640 x 480 with
// anti-aliasing 0 and 4, beside one frame of a bare offscreen renderer (ZEP::AOffscreenRenderer)
// of the same scene graph with the same matrices plus ZEP::WriteImageFile. The ratio of the two
// times is the cost of the view's bookkeeping around the picture. Draws through OpenGL: run under
// Xvfb with Qt's xcb platform, e.g. QT_QPA_PLATFORM=xcb scripts/xvfb-test build/gui/gui_bench
// --benchmark_filter=Series.

#include "KivStd/tests/HeadlessStdApp.h"
#include "Kivlang/KivMainFolder.h"
#include "gui/bench/GuiBenchSupport.h"
#include "gui/kit/UpdateManager.h"
#include "gui/kit/WorkerNotifyArguments.h"
#include "gui/views/CModelView.h"
#include "gui/views/ViewerHost.h"
#include "zep/output/AOffscreenRenderer.h"
#include "zep/output/WriteImageFile.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <osg/Matrixd>
#include <osg/Vec4>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

HeadlessStdApp& Kivano() {
    static std::unique_ptr<HeadlessStdApp> app = [] {
        guibench::StartModules();
        return std::make_unique<HeadlessStdApp>();
    }();
    return *app;
}

// The benchmark's own folder for the model and the pictures.
const std::filesystem::path& Folder() {
    return guibench::ScratchFolder();
}

// A model of 100 spheres on a 10-column grid, loaded once.
void LoadSpheres() {
    static const bool loaded = [] {
        const std::filesystem::path file = Folder() / "spheres.kiv";
        std::ofstream(file) << guibench::SpheresModelText(100);
        Kivano().LoadModel(nullptr, ACollectedStr::Collect(file.string()), nullptr);
        std::filesystem::remove(file);
        return true;
    }();
    (void)loaded;
}

std::unique_ptr<CModelView> MakeView() {
    guibench::App();
    auto view = std::make_unique<CModelView>(nullptr, ModelViewServices{.application = &Kivano()});
    view->resize(320, 240);
    view->show();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    static CWorkerNotifyArguments record;
    RecordWorkerNotification(record, WorkerNotification::JobState | WorkerNotification::LoadBegin, 0, 0);
    RecordWorkerNotification(record, WorkerNotification::JobState | WorkerNotification::LoadEnd, 0, 0);
    view->OnUpdate(nullptr, HintWorkerNotify, &record);
    view->Redraw(true);
    return view;
}

void BM_SeriesFrameOfTheModelView(benchmark::State& state) {
    if (guibench::SkippedWithoutOpenGL(state))
        return;
    Kivano();
    LoadSpheres();
    std::unique_ptr<CModelView> view = MakeView();
    ImageSeriesRecord& series = view->GetSnapshots().GetImageSeries();
    series.baseFileName = (Folder() / "series_nnnn.png").string();
    series.extension = "png";
    series.width = kWidth;
    series.height = kHeight;
    series.samples = static_cast<int>(state.range(0));
    for (auto _ : state) {
        series.frameCounter = 0;
        view->GetSnapshots().CaptureSeriesFrame();
    }
    if (!std::filesystem::exists(Folder() / "series_0000.png"))
        state.SkipWithError("no picture was written (no OpenGL pixel buffer: run under Xvfb)");
    std::error_code ignored;
    std::filesystem::remove(Folder() / "series_0000.png", ignored);
}

void BM_SeriesFrameOfABareRenderer(benchmark::State& state) {
    if (guibench::SkippedWithoutOpenGL(state))
        return;
    Kivano();
    LoadSpheres();
    std::unique_ptr<CModelView> view = MakeView();
    osg::Node* scene = view->GetViewerHost()->GetSceneRoot();
    ZEP::AOffscreenRenderer renderer(kWidth, kHeight, false, static_cast<int>(state.range(0)));
    if (scene == nullptr || !renderer.CreateContext()) {
        state.SkipWithError("no scene or no OpenGL pixel buffer (run under Xvfb)");
        return;
    }
    renderer.SetScene(scene);
    const osg::Matrixd projection = CModelView::ProjectionMatrix(view->GetView());
    const osg::Matrixd matrix = CModelView::ViewMatrix(view->GetView());
    const std::string file = (Folder() / "bare.png").string();
    for (auto _ : state) {
        renderer.RenderFrame(projection, matrix, osg::Vec4(0.9f, 0.9f, 0.94f, 0.0f));
        benchmark::DoNotOptimize(ZEP::WriteImageFile(*renderer.GetImage(), file, "png"));
    }
    renderer.Shutdown();
}

BENCHMARK(BM_SeriesFrameOfTheModelView)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeriesFrameOfABareRenderer)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);

} // namespace
