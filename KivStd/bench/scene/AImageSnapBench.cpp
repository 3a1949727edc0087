// What one recorded picture costs: a camera recorder's picture (AImageSnap::Snap: the view
// record's projection, the viewport check, one offscreen frame read back, a PNG written) of a
// scene of 64 spheres at 320 x 240, against a bare OpenSceneGraph pixel-buffer viewer with a
// frame-buffer-object camera and an attached image drawing the same scene's root node, and
// osgDB::writeImageFile of its image. Both run in every iteration; "ratio" is Kivano's time over
// the bare one's, "ms_kivano" and "ms_osg" the milliseconds per picture. Run under an X server
// (xvfb-run); without DISPLAY the benchmark reports an error and makes no context.

#include "KivStd/bench/BenchSupport.h"

#include "KivStd/scene/AImageSnap.h"
#include "KivStd/scene/KivCamera.h"
#include "zep/output/AOffscreenRenderer.h"
#include "zep/primitives/ZEPPrimitiveSphere.h"
#include "zep/scene/ZEPCompositeObject.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPView.h"

#include <osg/Camera>
#include <osg/GraphicsContext>
#include <osg/Image>
#include <osgDB/WriteFile>
#include <osgViewer/Viewer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

struct SphereScene {
    SphereScene() {
        auto rootObject = std::make_unique<ZEP::ZEPCompositeObject>(&container, nullptr, false, false);
        auto* model = new ZEP::ZEPCompositeObject(&container, rootObject.get(), false, false);
        rootObject->AddChild(model);
        for (int i = 0; i < 64; ++i) {
            auto* sphere = new ZEP::ZEPPrimitiveSphere(&container, model, true);
            sphere->SetSize(0.1);
            sphere->SetPosition(ZEP::Vec3d(-1.4 + 0.4 * (i % 8), -1.4 + 0.4 * (i / 8), 0.0));
            model->AddChild(sphere);
        }
        container.SetRoots(std::move(rootObject), model, nullptr);
        container.SetCurrentView(ZEP::CommonView);
        root = container.AttachRootNode();
        container.UpdateRoot(true, true, true);
    }
    ZEP::ZEPContainer container;
    osg::ref_ptr<osg::Node> root;
};

// The bare peer: the offscreen viewer as OpenSceneGraph's examples make it.
struct BareViewer {
    explicit BareViewer(osg::Node* scene) {
        osg::ref_ptr<osg::GraphicsContext::Traits> traits = new osg::GraphicsContext::Traits;
        traits->readDISPLAY();
        traits->setUndefinedScreenDetailsToDefaultScreen();
        traits->width = kWidth;
        traits->height = kHeight;
        traits->pbuffer = true;
        traits->doubleBuffer = false;
        traits->windowDecoration = false;
        context = osg::GraphicsContext::createGraphicsContext(traits.get());
        if (context == nullptr)
            return;
        viewer = new osgViewer::Viewer;
        viewer->setThreadingModel(osgViewer::Viewer::SingleThreaded);
        osg::Camera* camera = viewer->getCamera();
        camera->setGraphicsContext(context.get());
        camera->setViewport(0, 0, kWidth, kHeight);
        camera->setRenderTargetImplementation(osg::Camera::FRAME_BUFFER_OBJECT);
        image = new osg::Image;
        image->allocateImage(kWidth, kHeight, 1, GL_RGB, GL_UNSIGNED_BYTE);
        camera->attach(osg::Camera::COLOR_BUFFER, image.get());
        viewer->setCameraManipulator(nullptr);
        viewer->setSceneData(scene);
        viewer->realize();
    }
    osg::ref_ptr<osg::GraphicsContext> context;
    osg::ref_ptr<osgViewer::Viewer> viewer;
    osg::ref_ptr<osg::Image> image;
};

void BM_RatioRecordedPictureToBareViewerFrameAndWrite(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no X server (DISPLAY is unset): run under xvfb-run");
        return;
    }
    benchsupport::StartedGlobalRoot();
    const int samples = static_cast<int>(state.range(0));
    SphereScene scene;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kivano-recorder-bench";
    std::filesystem::create_directories(folder);
    const std::string ours = (folder / "kivano.png").string();
    const std::string theirs = (folder / "osg.png").string();

    // A recorder without a model: the picture maker reads it only for its messages.
    KivCamRecorder recorder(nullptr, ACollectedStr::Collect("R"),
                            MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    AImageSnap snap(recorder, kWidth, kHeight, samples);
    BareViewer bare(scene.root.get());
    if (!snap.EnsureRenderer(&scene.container) || bare.viewer == nullptr) {
        state.SkipWithError("no offscreen OpenGL context: run under xvfb-run");
        return;
    }
    ZEP::ZEPView view;
    view.distance = 5.0f;
    view.perspective = 0;
    view.focalHeight = 3.0f;
    view.focalDistance = 5.0f;
    view.nearDistance = 0.1f;
    // The same camera for the bare viewer.
    ZEP::ZEPView bareView = view;
    const ZEP::ZEPSnapFrame frame = bareView.Snap(kWidth, kHeight);
    bare.viewer->getCamera()->setProjectionMatrix(ZEP::SnapProjectionMatrix(frame));
    bare.viewer->getCamera()->setViewMatrix(ZEP::SnapViewMatrix(frame));

    using Clock = std::chrono::steady_clock;
    Clock::duration kivano{};
    Clock::duration other{};
    for (auto _ : state) {
        const auto start = Clock::now();
        const char* failure = snap.Snap(scene.container, view, ours, "png");
        const auto middle = Clock::now();
        bare.viewer->frame();
        const bool written = osgDB::writeImageFile(*bare.image, theirs);
        const auto end = Clock::now();
        if (failure != nullptr || !written) {
            state.SkipWithError("a picture was not written");
            break;
        }
        kivano += middle - start;
        other += end - middle;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ms_kivano"] = 1e3 * std::chrono::duration<double>(kivano).count() / n;
    state.counters["ms_osg"] = 1e3 * std::chrono::duration<double>(other).count() / n;
    state.counters["ratio"] =
        std::chrono::duration<double>(kivano).count() / std::chrono::duration<double>(other).count();
    snap.Shutdown();
    std::filesystem::remove_all(folder);
}
// AntiAlias 0 is the like-for-like comparison; 4 adds the multisampled frame and its resolve.
BENCHMARK(BM_RatioRecordedPictureToBareViewerFrameAndWrite)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);

} // namespace
