#include "gui/views/CModelView.h"

#include "KivStd/KivStdApp.h"
#include "KivStd/scene/ADrawScene.h"
#include "KivStd/scene/KivScene.h"
#include "KivStd/scene/KivSceneHost.h"
#include "Kivlang/AWorker.h"
#include "Kivlang/AWorkerControl.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/ObjectMessages.h"
#include "core/AStdUsrMsg.h"
#include "core/LogSystem.h"
#include "gui/kit/StepHandoff.h"
#include "gui/kit/UpdateManager.h"
#include "gui/kit/WorkerNotifyArguments.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/shell/ZavuvSettingsFolders.h"
#include "gui/views/ModelViewSurface.h"
#include "gui/views/TryDataLock.h"
#include "gui/views/ViewerHost.h"
#include "gui/views/ZavuvModelViewData.h"
#include "gui/views/ZavuvModelViewProperties.h"
#include "zep/interaction/ZEPViewAids.h"
#include "zep/output/AOffscreenRenderer.h"
#include "zep/scene/ZEPCompositeObject.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPFrameUpdate.h"
#include "zep/scene/ZEPTypes.h"

#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStringList>
#include <QSurfaceFormat>
#include <QTimer>
#include <QWheelEvent>

#include <osg/MatrixTransform>
#include <osg/Matrixd>
#include <osgViewer/GraphicsWindow>
#include <osgViewer/Viewer>

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// How long drawing objects that wait for the worker to let go of the model wait before they look
// again, in milliseconds.
constexpr int kDrawingObjectsRetryMs = 20;

IKivano::I2KivanoApp* Engine() {
    return IKivano::I2KivanoApp::Instance();
}

// Whether the worker's head job is an operation the user (or a macro) chose, not one that a
// running operation started inside itself; true without a worker or a job.
bool IsOwnOperationStep() {
    IKivano::I2KivanoApp* engine = Engine();
    if (engine == nullptr)
        return true;
    const std::vector<JobStatus> jobs = engine->GetJobStatus();
    return jobs.empty() || jobs.front().selection != WorkerProtocol::SelectionCPPSelected;
}

// Whether the operation whose end the worker tells ran inside another that goes on (a run's
// initial conditions, its pre-operation): the worker runs on, not stepping, pausing or stopping,
// and its head job is an operation not yet finished, where the run's own end finds its job
// finished.
bool IsEnclosingRunGoingOn() {
    const auto* worker = dynamic_cast<const AWorker*>(Engine());
    const AWorkerControl* head = worker != nullptr ? worker->GetHeadControl() : nullptr;
    return head != nullptr && worker->GetRunState() == WorkerProtocol::RunRunning &&
           head->GetKind() == WorkerProtocol::KindOperation &&
           head->GetState() != WorkerProtocol::StateFinished;
}

KivSceneHost* SceneHost() {
    return KivSceneHost::Get();
}

// The shared container under its lock while the application's scene exists (a model view's);
// nothing otherwise.
class SceneLock {
public:
    explicit SceneLock(bool modelView) {
        KivSceneHost* host = SceneHost();
        if (modelView && host != nullptr)
            m_container = host->PeekSceneContainer();
        if (m_container != nullptr)
            m_container->Lock();
    }
    ~SceneLock() {
        if (m_container != nullptr)
            m_container->Unlock();
    }
    SceneLock(const SceneLock&) = delete;
    SceneLock& operator=(const SceneLock&) = delete;

private:
    ZEP::ZEPContainer* m_container = nullptr;
};

} // namespace

// --- Construction ---------------------------------------------------------------------------

CModelView::CModelView(QWidget* parent, ModelViewServices services)
    : QWidget(parent), m_services(std::move(services)), m_format(QSurfaceFormat::defaultFormat()) {
    m_stateFolderHolder = std::make_unique<KivFolder>(
        nullptr, ACollectedStr::Collect("CModelView"),
        MemberSpec(InitDemand::Obligatory, EvalMoment::Const, AccessLevel::Normal));
    m_stateFolderHolder->SetRuntimeClass(KivFolder::GetRuntimeClass());
    m_stateFolder = m_stateFolderHolder.get();
    m_data =
        new ZavuvModelViewData(m_stateFolder, ACollectedStr::Collect("ModelViewData"),
                               MemberSpec(InitDemand::Obligatory, EvalMoment::Const, AccessLevel::Normal));
    m_data->SetRuntimeClass(ZavuvModelViewData::GetRuntimeClass());
    m_properties = new ZavuvModelViewProperties(
        m_stateFolder, ACollectedStr::Collect("ModelViewProperties"),
        MemberSpec(InitDemand::Obligatory, EvalMoment::Const, AccessLevel::Normal));
    m_properties->SetRuntimeClass(ZavuvModelViewProperties::GetRuntimeClass());
    m_properties->SetApplication(m_services.application);
    if (KivSceneHost* host = SceneHost())
        m_drawScene = &host->GetDrawScene();
    m_properties->LoadCameraIntoView(m_view);
    CreateViewerHost();
    // Moves without a button reach the pick handler and the tooltip.
    setMouseTracking(true);
    QSurfaceFormat surface = format();
    surface.setSamples(m_host->GetSamples());
    setFormat(surface);
    // The pane's tab, brought to front, shows the view (and makes its surface when first seen).
    FollowPaneTab();
}

CModelView::~CModelView() {
    // The context ends after this part of the widget: its end no longer reaches the view.
    if (QOpenGLContext* current = context())
        QObject::disconnect(current, nullptr, this, nullptr);
    if (m_registered) {
        if (auto* app = dynamic_cast<KivStdApp*>(m_services.application))
            app->RemoveVisibleModelView();
        m_registered = false;
    }
    m_idleFunction.reset();
    m_snapshots.Shutdown();
    ClearView();
    DetachDrawingScene();
    if (m_host) {
        makeCurrent();
        m_host->DestroyViewer();
        m_host.reset();
        doneCurrent();
    }
}

void CModelView::CreateViewerHost() {
    m_idleFunction.reset();
    if (m_services.addIdleFunction && m_services.removeIdleFunction)
        m_idleFunction = std::make_unique<OnIdleFunction>(
            m_services.addIdleFunction([this] { return UpdateViewerRegistration(); }),
            m_services.removeIdleFunction);
    m_host = std::make_unique<ViewerHost>(this, nullptr, m_services.application);
}

void CModelView::SetViewerHost(std::unique_ptr<ViewerHost> host) {
    if (m_host) {
        makeCurrent();
        m_host->DestroyViewer();
        doneCurrent();
    }
    m_host = std::move(host);
}

void CModelView::ShowOverlayMessage(const std::string& text) {
    m_drawing.ShowOverlay(text);
}

bool CModelView::IsModelView() const {
    return m_host == nullptr || m_host->GetChart() == nullptr;
}

bool CModelView::IsShowing() const {
    return isVisible() && m_active;
}

bool CModelView::IsSeen() const {
    if (!IsShowing())
        return false;
    // A pane behind another tab of its group stays visible to Qt, moved out of its window's
    // sight; a minimised window keeps its widgets visible too.
    if (const QWidget* top = window(); top != nullptr && top->isMinimized())
        return false;
    return !visibleRegion().isEmpty();
}

bool CModelView::DrawsFrames() const {
    // An image series takes every step's frame, seen or not.
    return IsSeen() || (IsShowing() && m_snapshots.IsRecording());
}

// --- Camera ---------------------------------------------------------------------------------

void CModelView::LoadCameraIntoView(ZEP::ZEPView& view) {
    m_properties->LoadCameraIntoView(view);
}

void CModelView::StoreViewIntoCamera(ZEP::ZEPView& view) {
    m_properties->StoreViewIntoCamera(view);
}

void CModelView::SetViewportSize(ZEP::ZEPView& view, int width, int height) {
    view.SetViewport(0, 0, width, height);
}

void CModelView::ResetOrientation() {
    LoadCameraIntoView(m_view);
    const float xyPlane[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    m_view.SetOrientation(xyPlane);
    StoreViewIntoCamera(m_view);
    RequestZoomAll();
}

int CModelView::GetSceneBounds(double minimum[3], double maximum[3]) {
    for (int i = 0; i < 3; ++i) {
        minimum[i] = -1e10;
        maximum[i] = 1e10;
    }
    ZEP::ZEPContainer* container = ViewContainer();
    if (container == nullptr || !container->IsSceneBuilt() || container->GetModelRoot() == nullptr)
        return 1;
    const SceneLock lock(IsModelView());
    const ZEP::BoundingBox box = container->GetModelRoot()->GetBoundingBox(true, 0.0);
    for (int i = 0; i < 3; ++i) {
        minimum[i] = box.min[i];
        maximum[i] = box.max[i];
    }
    return 1;
}

ZEP::ZEPContainer* CModelView::ViewContainer() const {
    if (!IsModelView())
        return m_host->GetContainer();
    KivSceneHost* host = SceneHost();
    return host != nullptr ? host->PeekSceneContainer() : nullptr;
}

namespace {

// The spheres of a scene object carried from its parent's coordinates up through every
// composite above it into the scene's, as each composite passes its children's spheres up.
void AppendSceneSpheres(std::vector<ZEP::BoundingSphere>& spheres, ZEP::ZEPObject& object, bool visibleOnly) {
    for (ZEP::BoundingSphere sphere : object.GetBoundingSpheres(visibleOnly, 0.0)) {
        for (ZEP::ZEPCompositeObject* parent = object.GetParent(); parent != nullptr;
             parent = parent->GetParent()) {
            const osg::Matrixd& matrix = parent->GetTransform()->getMatrix();
            const osg::Vec3d scale = matrix.getScale();
            sphere.radius *= std::max({scale.x(), scale.y(), scale.z()});
            sphere.centre = sphere.centre * matrix;
        }
        spheres.push_back(sphere);
    }
}

} // namespace

void CModelView::GetObjectSpheres(std::vector<ZEP::BoundingSphere>& spheres,
                                  const std::vector<KivObject*>& objects, bool visibleOnly) {
    ZEP::ZEPContainer* container = ViewContainer();
    if (container == nullptr || !container->IsSceneBuilt() || container->GetModelRoot() == nullptr)
        return;
    const SceneLock lock(IsModelView());
    for (KivObject* object : objects)
        if (ZEP::ZEPObject* sceneObject = container->GetModelRoot()->GetSceneObjectOf(object))
            AppendSceneSpheres(spheres, *sceneObject, visibleOnly);
}

void CModelView::GetSceneSpheres(std::vector<ZEP::BoundingSphere>& spheres, bool visibleOnly) {
    ZEP::ZEPContainer* container = ViewContainer();
    if (container == nullptr || !container->IsSceneBuilt() || container->GetModelRoot() == nullptr)
        return;
    const SceneLock lock(IsModelView());
    AppendSceneSpheres(spheres, *container->GetModelRoot(), visibleOnly);
}

void CModelView::ZoomAll() {
    if (!CanFitCamera()) {
        // Nothing yet gives the fit a scale: the first frame that can fit makes it.
        m_drawing.RequestZoomAll();
        return;
    }
    m_navigator.FitCamera();
    // Drawings that place themselves by the camera are laid out under the fitted camera at the
    // next frame, which fits again (inside a frame, the frame does so itself).
    if (LayoutFollowsCamera() && !m_drawing.IsBusy())
        m_drawing.RequestZoomAll();
}

osg::Matrixd CModelView::ProjectionMatrix(const ZEP::ZEPView& view) {
    const double aspect = view.aspect;
    const double nearPlane = view.nearDistance;
    if (view.perspective == 1) {
        const double h = view.focalHeight * 0.5 * nearPlane / view.focalDistance;
        return osg::Matrixd::frustum(-aspect * h, aspect * h, -h, h, nearPlane, view.farDistance);
    }
    const double h = view.focalHeight * 0.5;
    return osg::Matrixd::ortho(-aspect * h, aspect * h, -h, h, nearPlane,
                               (static_cast<double>(view.farDistance) + view.orthoDepthOffset) * 50.0);
}

osg::Matrixd CModelView::ViewMatrix(const ZEP::ZEPView& view) {
    const double d = view.perspective == 1 ? view.distance : view.distance * 50.0;
    const osg::Quat orientation(view.orientation[1], view.orientation[2], view.orientation[3],
                                view.orientation[0]);
    return osg::Matrixd::translate(-view.centre[0], -view.centre[1], -view.centre[2]) *
           osg::Matrixd::rotate(orientation.inverse()) * osg::Matrixd::translate(0.0, 0.0, -d);
}

// --- Drawing objects and the scene's life ----------------------------------------------------

void CModelView::InitDrawingObjects() {
    KivlangApp* app = m_services.application;
    if (app == nullptr || !app->IsModelLoaded())
        return;
    // The drawings make the members they put off under the model's data lock, which the worker
    // takes before the scene's lock: the view takes them in the same order, so that it never holds
    // the scene's lock while it waits for the worker. While the worker is at its work on the model
    // the drawing objects are made once it has let go (at a step's hand-over or when it is done).
    const TryDataLock dataLock;
    if (!dataLock.Free()) {
        if (!m_drawingObjectsWaiting) {
            m_drawingObjectsWaiting = true;
            QTimer::singleShot(kDrawingObjectsRetryMs, this, [this] {
                if (!m_drawingObjectsWaiting)
                    return;
                m_drawingObjectsWaiting = false;
                InitDrawingObjects();
                RequestReattach();
                RepaintNow();
            });
        }
        return;
    }
    m_drawingObjectsWaiting = false;
    try {
        const SceneLock lock(IsModelView());
        CreateDrawingObjects(&app->GetMainFolder());
    } catch (const std::exception& error) {
        m_sceneBroken = true;
        ReportFailure("Model View failed to initialize drawing objects.", "Model View initialization",
                      error.what());
    }
}

void CModelView::CreateDrawingObjects(KivObject* modelRoot) {
    if (m_drawingObjectsCreated)
        ClearView();
    m_drawingObjectsCreated = true;
    m_viewportInitialised = false;
    std::int64_t count = 0;
    if (m_drawScene != nullptr) {
        m_drawScene->SetRoot(modelRoot);
        if (!m_drawScene->IsCollected())
            m_drawScene->Collect();
        m_drawScene->Update();
        count = static_cast<std::int64_t>(m_drawScene->GetDrawObjects().size());
    }
    if (!m_data->GetLastValidModel().IsOn() && (!IsSameModelFile() || m_previousDrawObjectCount == 0)) {
        ResetOrientation();
        if (KivlangApp* app = m_services.application)
            m_modelFile = app->GetMainFolder().GetMainFilePath();
    }
    m_previousDrawObjectCount = count;
    m_data->GetLastValidModel().SetOn(count != 0);
}

bool CModelView::IsSameModelFile() const {
    KivlangApp* app = m_services.application;
    return !m_modelFile.empty() && app != nullptr && m_modelFile == app->GetMainFolder().GetMainFilePath();
}

void CModelView::ClearView() {
    const SceneLock lock(IsModelView());
    m_sceneBroken = false;
    if (m_drawScene != nullptr)
        m_drawScene->ResetObjects();
    m_drawingObjectsCreated = false;
    m_drawing.ClearOverlay();
}

void CModelView::DetachDrawingScene() {
    const SceneLock lock(IsModelView());
    if (m_drawScene != nullptr)
        m_drawScene->Clear();
}

void CModelView::RecreateScene() {
    {
        // The data lock before the scene's (see InitDrawingObjects).
        const TryDataLock dataLock;
        const SceneLock lock(IsModelView());
        ClearView();
        DetachDrawingScene();
        KivSceneHost* host = SceneHost();
        if (ZEP::ZEPContainer* container = host != nullptr ? host->PeekSceneContainer() : nullptr)
            container->ClearScene();
        RequestReattach();
        InitDrawingObjects();
    }
    StoreViewIntoCamera(m_view);
    m_drawing.ForceModelUpdate();
    ZoomAll();
    RepaintNow();
    m_recreateDone = true;
}

void CModelView::RecreateSceneAfterFailure() {
    if (m_recreateDone)
        return;
    LogSystem::Instance().Log("UI", "Attempting to recreate Modelview Scene.\n", LogInfo);
    RecreateScene();
}

void CModelView::ToggleActive() {
    m_active = !m_active;
    UpdateViewerRegistration();
}

bool CModelView::UpdateViewerRegistration() {
    if (!FollowSight())
        return false;
    if (m_registered)
        RepaintNow();
    return true;
}

bool CModelView::FollowSight() {
    auto* app = dynamic_cast<KivStdApp*>(m_services.application);
    const bool showing = DrawsFrames();
    if (m_registered == showing)
        return false;
    if (m_registered) {
        if (app != nullptr)
            app->RemoveVisibleModelView();
        m_registered = false;
        return true;
    }
    if (app != nullptr)
        app->AddVisibleModelView();
    m_registered = true;
    // The scene was not kept up to date while nobody watched it: the next frame reads it afresh.
    RequestReattach();
    return true;
}

void CModelView::InitToolTips() {
    if (!m_glReady)
        return;
    const qreal ratio = devicePixelRatioF();
    const int width = static_cast<int>(this->width() * ratio);
    const int height = static_cast<int>(this->height() * ratio);
    if (m_host && m_host->GetViewer() == nullptr) {
        m_host->CreateViewer(width, height);
        m_host->CreateCaptureCamera();
    }
    MarkSetUp();
    m_initialised = true;
    RequestReattach();
}

// --- Update bus -----------------------------------------------------------------------------

void CModelView::Redraw(bool force) {
    if (!DrawsFrames()) {
        m_drawing.MissFrame();
        return;
    }
    if (force)
        m_drawing.ForceDraw();
    RepaintNow();
}

void CModelView::RedrawStep() {
    m_drawing.RedrawStep();
}

void CModelView::RefreshProperties() {
    InitDrawingObjects();
    m_properties->EvaluateMembersAtMoment(EvalMoment::Const);
    RequestReattach();
    RepaintNow();
}

void CModelView::OnUpdate(const void*, std::int64_t hint, void* object) {
    if (GetWorkerNotifyCount() == 0)
        return;
    if (!m_initialised)
        InitToolTips();
    switch (hint) {
    case HintValuesChanged:
        InitDrawingObjects();
        RequestReattach();
        break;
    case HintSettingsChanged:
        m_properties->FollowSettingsBackground();
        LoadCameraIntoView(m_view);
        m_drawing.ForceDraw();
        break;
    case HintApplicationStateRestored:
        InitDrawingObjects();
        m_properties->EvaluateMembersAtMoment(EvalMoment::Const);
        RequestReattach();
        break;
    case HintWorkerNotify: {
        const std::uint32_t type = GetWorkerNotifyType(hint, object);
        if ((type & WorkerNotification::LoadBegin) != 0) {
            m_recreateDone = false;
            m_drawing.RestartBudget();
            m_drawing.ForceDraw();
            ClearView();
            DetachDrawingScene();
            break;
        }
        if ((type & WorkerNotification::LoadEnd) != 0) {
            m_recreateDone = false;
            m_properties->EvaluateMembersAtMoment(EvalMoment::Const);
            RequestReattach();
            m_drawing.ForceDraw();
            m_drawing.RestartBudget();
            InitDrawingObjects();
            break;
        }
        // The load's steps come after the worker cleared the previous model's scene.
        if ((type & WorkerNotification::LoadPhases) == WorkerNotification::LoadMiddle && m_host)
            m_host->LetGoOfClosedScene();
        if ((type & WorkerNotification::OperationPhases) == 0)
            return;
        const bool stepFrame =
            WorkerNotification::HasAny(type, WorkerNotification::OperationStep) && DrawsFrames();
        if ((type & WorkerNotification::OperationEnd) != 0 && IsModelView() && DrawsFrames() &&
            !m_snapshots.IsRecording() && IsEnclosingRunGoingOn()) {
            // An operation that the run runs inside it (its initial conditions, its pre-operation)
            // ended and the run goes on, the worker with it: as at a step's end, the view paints
            // the graph the worker keeps up when the time budget allows, and the budget's window
            // goes on; the run's next steps and its own end show what follows.
            const bool stepsPainted = m_drawing.TakeStepFramesAsked();
            if ((m_drawing.IsDrawSkipped() || stepsPainted) && !stepFrame)
                m_drawing.RequestStepFrame();
        } else if ((type & WorkerNotification::OperationEnd) != 0) {
            m_drawing.ForceDraw();
            m_drawing.RestartBudget();
            // A skipped frame was a step's, or the steps' frames were painted from the graph as
            // the worker kept it: the operation's end draws what the operation left, read afresh
            // (a chart view's chart its last recorded values), as its last step would have.
            const bool stepsPainted = m_drawing.TakeStepFramesAsked();
            if ((m_drawing.IsDrawSkipped() || stepsPainted) && !stepFrame) {
                if (!DrawsFrames())
                    RepaintNow();
                else if (IsModelView() && !m_snapshots.IsRecording() && !IsOwnOperationStep())
                    // An operation that the run's own runs inside it (its initial conditions, say) ended:
                    // the run goes on, its next steps and its own end show what follows, and the
                    // view paints the graph the worker keeps up while the worker goes on, whether
                    // the operation's steps were painted or their frames skipped.
                    m_drawing.RequestStepFrame();
                else
                    DrawModelState(false);
            }
        }
        if (stepFrame) {
            if (!m_drawingObjectsCreated) {
                RequestReattach();
                InitDrawingObjects();
            }
            // While an image series records or a replay runs, each step end is drawn before the
            // worker goes on: the frame of a step end of the run's own operation is one the series
            // takes; those of the operations it runs inside it (its initial conditions, say) are
            // not. A chart view reads its chart's recorded values while the worker waits.
            // Otherwise the model view draws at its next paint the graph the worker keeps up.
            if (m_snapshots.IsRecording() || !IsModelView() || IsReplayRunning())
                DrawModelState(IsOwnOperationStep());
            else
                m_drawing.RequestStepFrame();
        }
        return;
    }
    default:
        return;
    }
    RepaintNow();
}

// --- Painting -------------------------------------------------------------------------------

void CModelView::initializeGL() {
    m_glReady = true;
    FollowPaneTab();
    // The widget makes its context anew whenever it moves to another window, ending the old one.
    connect(
        context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] { EndContext(); }, Qt::DirectConnection);
    // A view that drew in an ended context draws in this one with a viewer made for it; the
    // frame buffer is new, so the next paint draws the frame in full.
    m_composeOnly = false;
    if (m_initialised)
        InitToolTips();
    ForceNextFrame();
}

void CModelView::EndContext() {
    // Everything the viewer knows of the context (its GL objects, what its state believes bound
    // and enabled) is only true of that context: the viewer ends while the context is current.
    if (!m_host || m_host->GetViewer() == nullptr)
        return;
    makeCurrent();
    m_host->EndViewerContext();
    doneCurrent();
}

void CModelView::resizeGL(int width, int height) {
    // The widget's frame buffer is made anew at the new size: the paint that follows draws the
    // frame, whatever picture was waiting to be shown in the old one.
    m_composeOnly = false;
    const qreal ratio = devicePixelRatioF();
    width = static_cast<int>(width * ratio);
    height = static_cast<int>(height * ratio);
    LoadCameraIntoView(m_view);
    if (m_drawingObjectsCreated && m_viewportInitialised) {
        m_view.ResizeViewport(0, 0, width, height);
    } else {
        m_viewportInitialised = true;
        SetViewportSize(m_view, width, height);
    }
    StoreViewIntoCamera(m_view);
    if (m_host && m_host->GetGraphicsWindow() != nullptr)
        m_host->GetGraphicsWindow()->resized(0, 0, width, height);
}

void CModelView::mousePressEvent(QMouseEvent* event) {
    m_navigator.MousePress(*event);
}

void CModelView::mouseReleaseEvent(QMouseEvent* event) {
    m_navigator.MouseRelease(*event);
}

void CModelView::mouseMoveEvent(QMouseEvent* event) {
    m_navigator.MouseMove(*event);
}

void CModelView::wheelEvent(QWheelEvent* event) {
    m_navigator.Wheel(*event);
    event->accept();
}

bool CModelView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // The view's own timer shows its tips.
        event->accept();
        return true;
    }
    if (event->type() == QEvent::CursorChange && m_surface != nullptr)
        m_surface->setCursor(cursor());
    return QWidget::event(event);
}

void CModelView::RepaintAndUpdate() {
    m_drawing.ForceDraw();
    RepaintNow();
}

void CModelView::paintGL() {
    if (m_composeOnly) {
        m_composeOnly = false;
        return;
    }
    // A view that comes into sight (its tab brought to front, its window restored) follows the
    // scene again before this frame, which then shows the newest state: one frame, not two.
    FollowSight();
    if (IsShowing() && !DrawsFrames()) {
        // Qt paints a pane behind another tab of its group as well, out of sight: nothing is
        // drawn there, and the frame that brings the view into sight reads the model afresh.
        m_drawing.MissFrame();
        return;
    }
    m_drawing.Paint();
}

void CModelView::FollowPaneTab() {
    if (m_paneTabFollowed)
        return;
    for (QWidget* widget = parentWidget(); widget != nullptr; widget = widget->parentWidget()) {
        if (auto* pane = qobject_cast<QDockWidget*>(widget)) {
            m_paneTabFollowed = true;
            connect(pane, &QDockWidget::visibilityChanged, this, [this](bool visible) {
                if (visible && IsShowing() && (m_drawing.IsFrameMissed() || m_surface == nullptr))
                    update();
            });
            return;
        }
    }
}

void CModelView::RepaintNow() {
    if (m_drawing.IsBusy()) {
        // Inside an update: counted there, never nested.
        m_drawing.Paint();
        return;
    }
    // A view that draws for an image series before it was ever seen makes its surface now.
    if (m_surface == nullptr && DrawsFrames())
        MakeSurface();
    if (!DrawsFrames() || m_surface == nullptr || !m_surface->HasPainted() ||
        m_surface->handle() == nullptr) {
        // Out of sight nothing is drawn: the frame that brings the view into sight reads the model
        // afresh (a paint while the view cannot be seen draws nothing).
        m_drawing.MissFrame();
        update();
        return;
    }
    makeCurrent();
    m_drawing.Paint();
    doneCurrent();
    // The picture is in the widget's frame buffer; the window shows it at the next composition.
    m_composeOnly = true;
    update();
}

// --- The OpenGL surface ----------------------------------------------------------------------

void CModelView::MakeSurface() {
    m_surfacePosted = false;
    if (m_surface != nullptr)
        return;
    m_surface = new ModelViewSurface(*this, m_format);
    m_surface->setCursor(cursor());
    // The holder owns the surface; it is shown with the view, and the surface's first paint makes
    // its context.
    m_surfaceHolder = QWidget::createWindowContainer(m_surface, this);
    m_surfaceHolder->setObjectName(QStringLiteral("ModelViewSurfaceHolder"));
    m_surfaceHolder->setFocusPolicy(Qt::NoFocus);
    m_surfaceHolder->setGeometry(rect());
    m_surfaceHolder->show();
}

QOpenGLContext* CModelView::context() const {
    return m_surface != nullptr ? m_surface->context() : nullptr;
}

void CModelView::makeCurrent() {
    // A surface whose window went with its main window's has nothing to draw into; one that has
    // not painted yet has no frame buffer to draw into.
    if (m_surface != nullptr && m_surface->handle() != nullptr && m_surface->HasPainted())
        m_surface->makeCurrent();
}

void CModelView::doneCurrent() {
    if (m_surface != nullptr && m_surface->handle() != nullptr && m_surface->HasPainted())
        m_surface->doneCurrent();
}

unsigned int CModelView::defaultFramebufferObject() const {
    return m_surface != nullptr ? m_surface->defaultFramebufferObject() : 0;
}

QImage CModelView::grabFramebuffer() {
    return m_surface != nullptr ? m_surface->grabFramebuffer() : QImage();
}

void CModelView::setFormat(const QSurfaceFormat& format) {
    // A surface keeps the format it was made with.
    m_format = format;
}

void CModelView::update() {
    if (m_surface != nullptr)
        m_surface->AskPaint();
    else
        QWidget::update();
}

void CModelView::paintEvent(QPaintEvent* event) {
    if (m_surface != nullptr)
        return;
    // The window's colour until the surface shows the view.
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().color(QPalette::Window));
    // Only a view in sight is painted (not one behind another tab, nor in a minimised window):
    // its surface is made once this paint of the window is over.
    const QWidget* top = window();
    if (m_surfacePosted || visibleRegion().isEmpty() || (top != nullptr && top->isMinimized()))
        return;
    m_surfacePosted = true;
    QMetaObject::invokeMethod(
        this, [this] { MakeSurface(); }, Qt::QueuedConnection);
}

void CModelView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_surfaceHolder != nullptr) {
        m_surfaceHolder->setGeometry(rect());
        return;
    }
    // Without a surface the view's record follows the view's size, as the surface's would.
    if (!event->size().isEmpty())
        resizeGL(width(), height());
}

void CModelView::ReportFailure(const char* context, const char* module, const std::string& what) {
    LogSystem::Instance().Log("UI", std::string(module) + ": " + what + "\n  " + context + "\n", LogError);
}

// --- Scene export -----------------------------------------------------------------------------

void CModelView::ExportScene() {
    constexpr const char* caption = "Export Model Scene";
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("ExportSceneFileDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // A name without an extension takes that of the type chosen, which then decides the format.
    const std::pair<QString, QString> formats[] = {
        {QStringLiteral("X3D files (*.x3d)"), QStringLiteral("x3d")},
        {QStringLiteral("VRML files (*.wrl)"), QStringLiteral("wrl")},
        {QStringLiteral("OpenSceneGraph files (*.osgt)"), QStringLiteral("osgt")},
    };
    QStringList filters;
    for (const auto& [filter, suffix] : formats)
        filters << filter;
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(formats[0].second);
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, &formats](const QString& chosen) {
        for (const auto& [filter, suffix] : formats)
            if (filter == chosen)
                dialog.setDefaultSuffix(suffix);
    });
    dialog.setWindowTitle(QString::fromUtf8(caption));
    dialog.selectFile(QStringLiteral("scene"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const std::string path = QFileInfo(dialog.selectedFiles().first()).absoluteFilePath().toStdString();
    KivSceneHost* host = SceneHost();
    std::string failure = "There is no model scene to export.";
    // The export reads the model: not while an operation changes it.
    const TryDataLock dataLock;
    if (!dataLock.Free())
        failure = "The model is busy with an operation; export the scene when it has stopped.";
    else if (host != nullptr && host->ExportScene(path, failure))
        return;
    ShowMessageBox("The model scene could not be exported to '" + path + "'. " + failure, caption,
                   MessageBoxIcon::Error);
}
