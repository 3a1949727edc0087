#include "gui/views/ModelViewDrawing.h"

#include "KivStd/scene/KivScene.h"
#include "KivStd/scene/KivSceneHost.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/AWorkerControl.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/ObjectMessages.h"
#include "core/AStdUsrMsg.h"
#include "gui/kit/StepHandoff.h"
#include "gui/kit/WorkerNotify.h"
#include "gui/shell/KivWinGUISettingsRoot.h"
#include "gui/shell/ZavuvSettingsFolders.h"
#include "gui/views/CModelView.h"
#include "gui/views/TryDataLock.h"
#include "gui/views/ViewerHost.h"
#include "gui/views/ZavuvModelViewProperties.h"
#include "zep/interaction/ZEPViewAids.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPFrameUpdate.h"
#include "zep/scene/ZEPTypes.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPalette>

#include <osg/Camera>
#include <osg/GLExtensions>
#include <osg/Quat>
#include <osg/State>
#include <osgViewer/GraphicsWindow>
#include <osgViewer/Viewer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <time.h>

namespace {

const char* const kContextFailure =
    "Creation of ModelView drawing context failed. This error may be caused by using a graphics adapter "
    "which is incompatible with OpenGL 3.0 and GLSL shaders.\nAnother cause of this error can be that the "
    "Kivano Modeling System is running through a remote desktop connection without a graphics card (such "
    "as the Nvidia Quadro series) with driver support for remote desktop OpenGL usage. Please consult the "
    "Kivano Installation Guide for instructions on how to install a software OpenGL renderer.";

// The drawing context is tested once for the whole process.
bool g_contextTested = false;
bool g_contextUsable = false;

double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::function<double()>& Clock() {
    static std::function<double()> clock = SteadySeconds;
    return clock;
}

// The CPU time the program has used outside the worker's thread: the user-interface thread's, the
// renderer's threads' and the rest.
double CpuSecondsBesideWorker() {
    timespec used{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) != 0)
        return 0.0;
    return static_cast<double>(used.tv_sec) + 1e-9 * static_cast<double>(used.tv_nsec) -
           WorkerStepHandoff().GetWorkerCpuSeconds();
}

std::function<double()>& CpuClock() {
    static std::function<double()> clock = CpuSecondsBesideWorker;
    return clock;
}

IKivano::I2KivanoApp* Engine() {
    return IKivano::I2KivanoApp::Instance();
}

} // namespace

// --- The time budget ------------------------------------------------------------------------

bool ModelViewTimeBudget::Allow(double now, bool idle, bool inMouseMove, double limit) {
    if (idle || inMouseMove || sceneWasMissing) {
        elapsed = 0.0;
        restartWindow = true;
        sceneWasMissing = false;
        accumulated = 0.0;
        return true;
    }
    if (restartWindow) {
        windowStart = now;
        restartWindow = false;
        accumulated = 0.0;
        return true;
    }
    elapsed = now - windowStart;
    return elapsed == 0.0 || !(accumulated / elapsed > limit);
}

// --- The drawing ----------------------------------------------------------------------------

ModelViewDrawing::ModelViewDrawing(CModelView& view)
    : m_view(view), m_showPending([this] { ShowPending(); }) {}

void ModelViewDrawing::ShowOverlay(const std::string& text) {
    m_overlay = true;
    m_overlayText = text;
    m_overlayPending = true;
}

void ModelViewDrawing::ClearOverlay() {
    m_overlay = false;
    m_overlayText.clear();
    m_overlayPending = true;
}

void ModelViewDrawing::RedrawStep() {
    ReadModelAfresh();
    m_stepFrame = true;
    m_view.Redraw(true);
    m_stepFrame = false;
}

void ModelViewDrawing::ReadModelAfresh() {
    m_forceModelUpdate = true;
    // The worker's step ends bring the shared graph up only once the views have drawn the last
    // state they brought: a model view's frame of the model's present state reads it whole, as
    // a step end does.
    ZEP::ZEPContainer* container = m_view.IsModelView() ? m_view.ViewContainer() : nullptr;
    if (container == nullptr)
        return;
    const std::lock_guard<ZEP::ZEPContainer> lock(*container);
    container->SetRebuildGeometry(true);
    container->SetStateChanged(true);
    container->SetFullRedraw(true);
}

void ModelViewDrawing::RequestStepFrame() {
    m_view.StoreViewIntoCamera(m_view.GetView());
    m_stepFramesAsked = true;
    if (!m_forceDraw && !m_stateMissed && !m_books.busy && !BudgetAllows(Clock()())) {
        // The frame the paint would skip is skipped now, as the paint would have counted it.
        ModelViewFrameGuard frame(m_books, Clock(), m_showPending, &CpuClock());
        frame.Skip();
        return;
    }
    m_stepFramePending = true;
    // The worker's next steps wait for the frame rather than the worker for the thread drawing it.
    WorkerStepHandoff().SetFrameAwaited(true);
    // A picture drawn earlier and not yet shown gives way to the newer state.
    m_view.m_composeOnly = false;
    m_view.update();
}

void ModelViewDrawing::DrawModelState(bool seriesFrame) {
    m_view.StoreViewIntoCamera(m_view.GetView());
    ReadModelAfresh();
    // The scene the view shows: the application's, or a chart view's own chart, which reads the
    // values the step recorded.
    ZEP::ZEPContainer* container = m_view.ViewContainer();
    if (container != nullptr)
        container->SetStateChanged(true);
    m_stepFrame = seriesFrame;
    m_view.RepaintNow();
    m_stepFrame = false;
    m_forceModelUpdate = false;
    if (container != nullptr)
        container->SetStateChanged(false);
}

void ModelViewDrawing::Paint() {
    if (GetWorkerNotifyCount() == 0) {
        const QColor window = m_view.palette().color(QPalette::Window);
        QOpenGLFunctions* gl = m_view.context()->functions();
        gl->glClearColor(window.redF(), window.greenF(), window.blueF(), 1.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    if (!m_view.IsInitialised())
        m_view.InitToolTips();
    if (m_stateMissed) {
        // Frames were asked for while the view could not be seen: this one shows the present
        // state, read afresh.
        m_stateMissed = false;
        m_forceModelUpdate = true;
        ForceDraw();
        if (ZEP::ZEPContainer* container = m_view.ViewContainer())
            container->SetStateChanged(true);
    }
    try {
        if (m_firstPaint) {
            m_firstPaint = false;
            UpdateAndDraw();
            UpdateAndDraw();
        }
        UpdateAndDraw();
    } catch (const std::exception& error) {
        m_view.SetSceneBroken(true);
        CModelView::ReportFailure("Model View failed to render scene.", "Model View Draw", error.what());
    }
    // Drawn or skipped, the frame a step asked for is no longer to come.
    WorkerStepHandoff().SetFrameAwaited(false);
}

double ModelViewDrawing::ModelViewRenderFraction() const {
    KivlangApp* app = m_view.GetApplication();
    auto* root = app != nullptr ? dynamic_cast<KivWinGUISettingsRoot*>(app->GetSettingsRoot(true)) : nullptr;
    return root != nullptr ? root->Model_View->Maximum_Modelview_render_time_fraction->Data()[0] : 0.15;
}

bool ModelViewDrawing::DecideDraw(double start) {
    const bool allowed = BudgetAllows(start);
    if (m_forceDraw) {
        m_forceDraw = false;
        return true;
    }
    return allowed;
}

bool ModelViewDrawing::BudgetAllows(double start) {
    IKivano::I2KivanoApp* engine = Engine();
    const bool idle = engine == nullptr || engine->IsIdle();
    const bool inMouseMove = m_view.GetNavigator().IsInMouseMove();
    const bool allowed = m_books.budget.Allow(start, idle, inMouseMove, ModelViewRenderFraction());
    if (allowed || m_view.GetSnapshots().IsRecording() || inMouseMove)
        return true;
    return IsReplayRunning();
}

void ModelViewDrawing::SetBackgroundClear() {
    const KivRGB& colour = m_view.Properties().GetScene().GetBackgroundColor();
    ViewerHost* host = m_view.GetViewerHost();
    if (osg::Camera* camera = host != nullptr ? host->GetMainCamera() : nullptr)
        camera->setClearColor(osg::Vec4(colour.Data()[0], colour.Data()[1], colour.Data()[2], 0.0));
}

void ModelViewDrawing::RenderFrame(bool modelFrame) {
    ViewerHost* host = m_view.GetViewerHost();
    osgViewer::Viewer* viewer = host != nullptr ? host->GetViewer() : nullptr;
    if (viewer == nullptr)
        return;
    host->GetGraphicsWindow()->setDefaultFboId(m_view.defaultFramebufferObject());
    viewer->getCamera()->setCullMask(modelFrame ? ~0u : 0u);
    viewer->frame();
    ++m_frames;
    if (m_capture)
        CaptureFrame();
    if (modelFrame)
        ++m_modelFrames;
}

void ModelViewDrawing::CaptureFrame() {
    QOpenGLFunctions* gl = m_view.context()->functions();
    gl->glBindFramebuffer(GL_FRAMEBUFFER, m_view.defaultFramebufferObject());
    const ZEP::ZEPView& record = m_view.GetView();
    m_capturedWidth = static_cast<int>(record.viewportWidth);
    m_capturedHeight = static_cast<int>(record.viewportHeight);
    m_captured.assign(static_cast<std::size_t>(m_capturedWidth) * m_capturedHeight * 4, 0);
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl->glReadPixels(0, 0, m_capturedWidth, m_capturedHeight, GL_RGBA, GL_UNSIGNED_BYTE, m_captured.data());
}

ZEP::ViewportState ModelViewDrawing::FrameCamera() const {
    const ZEP::ZEPView& record = m_view.GetView();
    const ZEP::Vec3d centre(record.centre[0], record.centre[1], record.centre[2]);
    const osg::Quat orientation(record.orientation[1], record.orientation[2], record.orientation[3],
                                record.orientation[0]);
    const osg::Vec3d axis = orientation * osg::Vec3d(0.0, 0.0, 1.0);
    const KivSceneForceDrawing& forces = m_view.Properties().GetForceDrawing();
    ZEP::ViewportState state;
    state.ShowTotalForces = forces.GetShowTotalForces().IsOn();
    state.ShowComponentForces = forces.GetShowComponentForces().IsOn();
    state.ForceScale = forces.GetForceScale().Data()[0];
    state.ComponentScale = forces.GetComponentScale().Data()[0];
    state.MomentToForceScale = forces.GetMomentToForceScale().Data()[0];
    state.MaximumForceLength = forces.GetMaximumForceLength().Data()[0];
    state.MinimumForceLength = forces.GetMinimumForceLength().Data()[0];
    for (int i = 0; i < 3; ++i) {
        state.ReactionForceColor[i] = forces.GetReactionForceColor().Data()[i];
        state.AppliedForceColor[i] = forces.GetAppliedForceColor().Data()[i];
    }
    state.eyePosition =
        ZEP::Vec3d(centre[0] + record.distance * axis.x(), centre[1] + record.distance * axis.y(),
                   centre[2] + record.distance * axis.z());
    state.rotation = {record.orientation[0], record.orientation[1], record.orientation[2],
                      record.orientation[3]};
    state.heightToDistance = record.focalHeight / record.focalDistance;
    state.lookAtCentre = centre;
    state.perspective = record.perspective == 1;
    state.viewportWidth = static_cast<int>(record.viewportWidth);
    state.viewportHeight = static_cast<int>(record.viewportHeight);
    state.focalHeight = record.focalHeight;
    return state;
}

bool ModelViewDrawing::LayOutUnderFittedCamera(ZEP::ZEPContainer& container, ZEP::FrameRequest& request) {
    // Texts sized in pixels take more of the scene the larger a pixel is; the fit moves the size of
    // a pixel, so the drawings are laid out again under the fitted camera and fitted again. Labels
    // take a part of the window, so each round moves the pixel size by about that part of the
    // last move; a round that moves it nearly as much as the last (drawings sized in pixels
    // alone, which no camera fits) ends the rounds.
    constexpr int maximumRounds = 32;
    constexpr double settled = 1e-6;
    const ZEP::ZEPView& record = m_view.GetView();
    double lastMove = std::numeric_limits<double>::infinity();
    for (int round = 0; round < maximumRounds; ++round) {
        if (request.camera.viewportHeight <= 0 || record.viewportHeight <= 0.0f ||
            !(request.camera.focalHeight > 0.0))
            return true;
        const double laidOut = request.camera.focalHeight / request.camera.viewportHeight;
        const double fitted = record.focalHeight / record.viewportHeight;
        const double move = std::abs(fitted - laidOut) / laidOut;
        if (!(move > settled) || !(move < 0.9 * lastMove))
            return true;
        lastMove = move;
        request.camera = FrameCamera();
        request.modelPass = true;
        {
            const std::lock_guard<ZEP::ZEPContainer> lock(container);
            container.SetStateChanged(true);
        }
        const ZEP::FramePasses passes = ZEP::RunFramePasses(container, request);
        if (passes.failed)
            return false;
        if (!passes.model)
            return true;
        m_view.GetNavigator().FitCamera();
    }
    return true;
}

// --- The frame ------------------------------------------------------------------------------

ModelViewFrameGuard::ModelViewFrameGuard(ModelViewFrameBooks& books, const std::function<double()>& clock,
                                         const std::function<void()>& showPending,
                                         const std::function<double()>* cpuClock)
    : m_books(books), m_clock(clock), m_showPending(showPending),
      m_cpuClock(cpuClock != nullptr && *cpuClock ? cpuClock : nullptr), m_start(clock()),
      m_cpuStart(m_cpuClock != nullptr ? (*m_cpuClock)() : 0.0) {}

ModelViewFrameGuard::~ModelViewFrameGuard() {
    if (m_began)
        m_books.busy = false;
    m_books.drawSkipped = m_skipped;
    const double wall = m_clock() - m_start;
    // The CPU time counts up to one core's worth of the wall-clock time per core: a worker's
    // thread that ended during the frame leaves its CPU time in the process's.
    const double cores = std::max(1u, std::thread::hardware_concurrency());
    const double cpu = m_cpuClock != nullptr ? std::min((*m_cpuClock)() - m_cpuStart, cores * wall) : 0.0;
    m_books.budget.Add(std::max(wall, cpu));
    m_showPending();
}

void ModelViewFrameGuard::Begin() {
    m_began = true;
    m_books.busy = true;
}

void ModelViewDrawing::UpdateAndDraw() {
    if (m_books.busy) {
        // A paint inside a frame (a drawing's update repainting): counted, and passed on once the
        // frame is over, never nested.
        m_books.paintPending = true;
        ++m_books.paintWhileBusy;
        return;
    }
    if (!DrawFrame()) {
        // The failed frame's bookkeeping is done: the recreated scene draws frames of its own.
        m_view.SetSceneBroken(true);
        m_view.RecreateSceneAfterFailure();
    }
}

bool ModelViewDrawing::DrawFrame() {
    ModelViewFrameGuard frame(m_books, Clock(), m_showPending, &CpuClock());
    if (!CheckContext())
        return true;
    if (!DecideDraw(frame.Start())) {
        frame.Skip();
        return true;
    }
    frame.Begin();
    ZEP::ZEPContainer* container = FrameContainer();
    PassOverlay(container);
    if (!ShowsModel(container)) {
        DrawBackground();
        return true;
    }
    // An inactive view, or one without a viewer, draws nothing.
    ViewerHost* host = m_view.GetViewerHost();
    if (!m_view.IsActive() || host == nullptr || host->GetViewer() == nullptr)
        return true;
    ZEP::FrameRequest request = PrepareFrame(*container);
    return RunPasses(*container, request) && DrawModel(*container);
}

bool ModelViewDrawing::CheckContext() {
    ViewerHost* host = m_view.GetViewerHost();
    osgViewer::GraphicsWindowEmbedded* window = host != nullptr ? host->GetGraphicsWindow() : nullptr;
    if (!g_contextTested && window != nullptr && m_view.IsGLReady()) {
        const unsigned int id = window->getState()->getContextID();
        const osg::GLExtensions* extensions = osg::GLExtensions::Get(id, true);
        g_contextUsable =
            extensions != nullptr && extensions->isGlslSupported && extensions->glVersion >= 3.0f;
        g_contextTested = true;
        if (!g_contextUsable) {
            KivlangApp* app = m_view.GetApplication();
            KivErrorInObject_IncompleteCodedError(app != nullptr ? &app->GetMainFolder() : nullptr,
                                                  kContextFailure, AUsrIO::ImportantWarning)
                .Report(__FILE__, __LINE__);
        }
    }
    return !g_contextTested || g_contextUsable;
}

ZEP::ZEPContainer* ModelViewDrawing::FrameContainer() {
    if (KivSceneHost* scenes = KivSceneHost::Get(); scenes != nullptr && m_view.IsModelView()) {
        if (scenes->PeekSceneContainer() == nullptr)
            m_books.budget.sceneWasMissing = true;
        const TryDataLock dataLock;
        return dataLock.Free() ? scenes->GetSceneContainer() : scenes->PeekSceneContainer();
    }
    ViewerHost* host = m_view.GetViewerHost();
    return host != nullptr ? host->GetContainer() : nullptr;
}

void ModelViewDrawing::PassOverlay(ZEP::ZEPContainer* container) {
    if (!m_overlayPending || container == nullptr || !container->IsSceneBuilt())
        return;
    m_overlayPending = false;
    const std::lock_guard<ZEP::ZEPContainer> lock(*container);
    if (ZEP::ZEPViewAids* aids = ZEP::ZEPViewAids::Of(*container)) {
        aids->SetOverlayText(m_overlayText);
        aids->SetModelHidden(m_overlay);
    }
}

bool ModelViewDrawing::ShowsModel(const ZEP::ZEPContainer* container) const {
    // Without drawing objects (a load began, or none were made yet) only the background shows.
    const bool drawingsMissing = m_view.IsModelView() && !m_view.AreDrawingObjectsCreated();
    return container != nullptr && container->IsSceneBuilt() && !m_view.IsSceneBroken() && !drawingsMissing;
}

void ModelViewDrawing::DrawBackground() {
    SetBackgroundClear();
    ViewerHost* host = m_view.GetViewerHost();
    osgViewer::Viewer* viewer = host != nullptr ? host->GetViewer() : nullptr;
    if (viewer == nullptr)
        return;
    const ZEP::ZEPView& record = m_view.GetView();
    viewer->getCamera()->setViewport(record.viewportX0, record.viewportY0, record.viewportWidth,
                                     record.viewportHeight);
    RenderFrame(false);
}

ZEP::FrameRequest ModelViewDrawing::PrepareFrame(ZEP::ZEPContainer& container) {
    // A fit asked for: a view whose drawings keep their size in the scene fits before the passes
    // as well as after them; one whose drawings place themselves by the camera has them laid out
    // under the camera of this frame first, and fits after the passes.
    const bool fitRequested = m_zoomAllRequested && m_view.CanFitCamera();
    const bool fitAfterLayout = fitRequested && m_view.LayoutFollowsCamera();
    if (fitRequested && !fitAfterLayout)
        m_view.GetNavigator().FitCamera();
    ShowMarkers(container);

    // The eye point and the view-state record.
    ZEP::FrameRequest request;
    request.camera = FrameCamera();
    if (m_reinitialise) {
        m_view.GetViewerHost()->AttachScene();
        m_reinitialise = false;
        m_forceModelUpdate = true;
        const std::lock_guard<ZEP::ZEPContainer> lock(container);
        container.SetRebuildGeometry(true);
        container.SetStateChanged(true);
        container.SetFullRedraw(true);
    }

    // The passes: the data lock when free, then the scene lock.
    const ModelViewNavigator& navigator = m_view.GetNavigator();
    request.modelPass =
        m_forceModelUpdate && (!navigator.IsInMouseMove() || !navigator.IsNavigationEnabled());
    if (fitAfterLayout) {
        // The drawings are laid out under this frame's camera before the fit.
        request.modelPass = true;
        const std::lock_guard<ZEP::ZEPContainer> lock(container);
        container.SetStateChanged(true);
    }
    if (m_overlay) {
        // The message stands in place of the drawings: they are not brought up to date.
        request.modelPass = false;
        const std::lock_guard<ZEP::ZEPContainer> lock(container);
        container.SetRebuildGeometry(false);
        container.SetStateChanged(false);
        container.SetFullRedraw(false);
        container.SetSceneChanged(false);
    }
    if (IKivano::I2KivanoApp* engine = Engine(); engine != nullptr && m_view.IsModelView())
        request.dataLock = &engine->GetDataLock();
    return request;
}

void ModelViewDrawing::ShowMarkers(ZEP::ZEPContainer& container) {
    ZEP::ZEPView& record = m_view.GetView();
    m_view.Properties().GetViewer().ApplyToView(record, m_view.GetNavigator().GetInteractionKind());
    const float s = record.focalHeight * 0.45f * record.distance / record.focalDistance;
    const ZEP::Vec3d centre(record.centre[0], record.centre[1], record.centre[2]);
    {
        const std::lock_guard<ZEP::ZEPContainer> lock(container);
        if (ZEP::ZEPViewAids* aids = ZEP::ZEPViewAids::Of(container)) {
            aids->ShowPivotPoint(record.trackBallShown, centre, 0.1 * s);
            aids->ShowTrackball(record.trackBallRotating, centre, s);
            aids->ShowGlobalReference(record.showRefFrame);
        }
    }
    m_lastPivot = record.trackBallShown;
    m_lastTrackball = record.trackBallRotating;
}

bool ModelViewDrawing::RunPasses(ZEP::ZEPContainer& container, ZEP::FrameRequest& request) {
    if (m_updateProbe)
        m_updateProbe();
    const ZEP::FramePasses passes = ZEP::RunFramePasses(container, request);
    if (passes.failed)
        return false;
    if (passes.model)
        m_forceModelUpdate = false;
    if (!m_zoomAllRequested || !m_view.CanFitCamera())
        return true;
    m_zoomAllRequested = false;
    m_view.GetNavigator().FitCamera();
    return !m_view.LayoutFollowsCamera() || !passes.model || LayOutUnderFittedCamera(container, request);
}

bool ModelViewDrawing::DrawModel(ZEP::ZEPContainer& container) {
    try {
        const std::lock_guard<ZEP::ZEPContainer> lock(container);
        const ZEP::ZEPView& record = m_view.GetView();
        osg::Camera* camera = m_view.GetViewerHost()->GetMainCamera();
        camera->setViewport(record.viewportX0, record.viewportY0, record.viewportWidth,
                            record.viewportHeight);
        camera->setProjectionMatrix(CModelView::ProjectionMatrix(record));
        camera->setViewMatrix(CModelView::ViewMatrix(record));
        SetBackgroundClear();
        RenderFrame(true);
        // The worker's next step end may bring the graph up to the model's newest state.
        container.MarkGraphDrawn();
        m_stepFramePending = false;
        m_books.paintWhileBusy = 0;
        // A frame the series takes is also its next picture; the pane's counter follows.
        m_view.GetSnapshots().TakeDrawnFrame(m_stepFrame);
    } catch (const std::exception& error) {
        CModelView::ReportFailure("Model View OpenSceneGraph drawing did not complete correctly.", "",
                                  error.what());
        return false;
    }
    return true;
}

void ModelViewDrawing::ShowPending() {
    if (!m_books.paintPending || m_books.busy)
        return;
    const ZEP::ZEPView& record = m_view.GetView();
    if (m_forceModelUpdate || (!record.trackBallRotating && m_lastTrackball) ||
        (!record.trackBallShown && m_lastPivot)) {
        m_books.paintPending = false;
        IKivano::I2KivanoApp* engine = Engine();
        if (engine == nullptr || engine->IsIdle())
            m_view.update();
    }
}

// --- Tests ----------------------------------------------------------------------------------

void ModelViewDrawing::SetClockForTests(std::function<double()> clock) {
    CpuClock() = clock ? std::function<double()>() : std::function<double()>(CpuSecondsBesideWorker);
    Clock() = clock ? std::move(clock) : std::function<double()>(SteadySeconds);
}

void ModelViewDrawing::SetCpuClockForTests(std::function<double()> clock) {
    CpuClock() = std::move(clock);
}

bool ModelViewDrawing::IsContextTested() {
    return g_contextTested;
}

bool ModelViewDrawing::IsContextUsable() {
    return g_contextUsable;
}

void ModelViewDrawing::ResetContextCheckForTests() {
    g_contextTested = false;
    g_contextUsable = false;
}
