#include "gui/views/CModelView.h"

#include "KivStd/KivStdApp.h"
#include "KivStd/scene/ADrawScene.h"
#include "KivStd/scene/KivScene.h"
#include "KivStd/scene/KivSceneHost.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/ADataLock.h"
#include "Kivlang/AWorkerControl.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/IIKivObject.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/ObjectMessages.h"
#include "core/AStdUsrMsg.h"
#include "core/LogSystem.h"
#include "gui/frame/UpdateManager.h"
#include "gui/frame/WorkerNotifyArguments.h"
#include "gui/shell/KivWinGUISettingsRoot.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/shell/ZavuvSettingsFolders.h"
#include "gui/views/ViewerHost.h"
#include "gui/views/ZavuvModelViewData.h"
#include "gui/views/ZavuvModelViewProperties.h"
#include "zep/AOffscreenRenderer.h"
#include "zep/ZEPCompositeObject.h"
#include "zep/ZEPContainer.h"
#include "zep/ZEPFrameUpdate.h"
#include "zep/ZEPTypes.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPalette>
#include <QStringList>
#include <QSurfaceFormat>
#include <QTimer>
#include <QWheelEvent>

#include <osg/Camera>
#include <osg/GLExtensions>
#include <osg/MatrixTransform>
#include <osg/Matrixd>
#include <osg/Quat>
#include <osg/State>
#include <osgGA/EventQueue>
#include <osgGA/GUIEventHandler>
#include <osgViewer/GraphicsWindow>
#include <osgViewer/Viewer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <utility>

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

IKivano::I2KivanoApp* Engine() {
    return IKivano::I2KivanoApp::Instance();
}

// Whether the worker's head job is an operation the user (or a macro) chose, not one that a
// running operation started inside itself; true without a worker or a job.
bool IsOwnOperationStep() {
    IKivano::I2KivanoApp* engine = Engine();
    const AWorkerControl* head = engine != nullptr ? engine->GetHeadControl() : nullptr;
    return head == nullptr || head->GetSelection() != WorkerProtocol::SelectionCPPSelected;
}

KivSceneHost* SceneHost() {
    return KivSceneHost::Get();
}

// The model's data lock, held when it was free.
class TryDataLock {
public:
    TryDataLock() {
        if (IKivano::I2KivanoApp* engine = Engine()) {
            m_lock = &engine->GetDataLock();
            m_held = m_lock->try_lock();
        }
    }
    // Held, or there is no engine whose lock could be held.
    bool Free() const { return m_lock == nullptr || m_held; }
    ~TryDataLock() {
        if (m_held)
            m_lock->unlock();
    }
    TryDataLock(const TryDataLock&) = delete;
    TryDataLock& operator=(const TryDataLock&) = delete;
    bool Held() const { return m_held; }

private:
    ADataLock* m_lock = nullptr;
    bool m_held = false;
};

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

// --- Construction ---------------------------------------------------------------------------

CModelView::CModelView(QWidget* parent, ModelViewServices services)
    : QOpenGLWidget(parent), m_services(std::move(services)) {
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
    // A frame that the time budget skips leaves the last picture in place.
    setUpdateBehavior(QOpenGLWidget::PartialUpdate);
    CreateViewerHost();
    // Moves without a button reach the pick handler and the tooltip.
    setMouseTracking(true);
    m_toolTipTimer = new QTimer(this);
    m_toolTipTimer->setSingleShot(true);
    m_toolTipTimer->setInterval(500);
    connect(m_toolTipTimer, &QTimer::timeout, this, [this] { ShowToolTip(); });
    QSurfaceFormat surface = format();
    surface.setSamples(m_host->GetSamples());
    setFormat(surface);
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
    if (m_offscreen != nullptr)
        m_offscreen->Shutdown();
    m_offscreen.reset();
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
    m_overlay = true;
    m_overlayText = text;
    m_overlayPending = true;
}

bool CModelView::IsModelView() const {
    return m_host == nullptr || m_host->GetChart() == nullptr;
}

bool CModelView::IsShowing() const {
    return isVisible() && m_active;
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
        m_zoomAllRequested = true;
        return;
    }
    FitCamera();
    // Drawings that place themselves by the camera are laid out under the fitted camera at the
    // next frame, which fits again (inside a frame, the frame does so itself).
    if (LayoutFollowsCamera() && !m_busy)
        m_zoomAllRequested = true;
}

void CModelView::FitCamera() {
    double low[3];
    double high[3];
    GetSceneBounds(low, high);
    if (low[0] <= -1e10)
        return; // no scene to fit
    double squared = 0.0;
    for (int i = 0; i < 3; ++i)
        squared += (high[i] - low[i]) * (high[i] - low[i]);
    const double g = std::sqrt(squared);
    std::vector<ZEP::BoundingSphere> spheres;
    GetSceneSpheres(spheres, true);
    std::vector<float> centres;
    std::vector<float> radii;
    for (const ZEP::BoundingSphere& sphere : spheres) {
        for (int i = 0; i < 3; ++i)
            centres.push_back(static_cast<float>(sphere.centre[i]));
        radii.push_back(static_cast<float>(sphere.radius + 0.02 * g));
    }
    if (radii.empty()) {
        // The box's corners stand in for the drawings.
        const double radius = (IsModelView() ? 0.1 : 0.01) * g;
        for (int corner = 0; corner < 8; ++corner) {
            centres.push_back(static_cast<float>((corner & 1) != 0 ? high[0] : low[0]));
            centres.push_back(static_cast<float>((corner & 2) != 0 ? high[1] : low[1]));
            centres.push_back(static_cast<float>((corner & 4) != 0 ? high[2] : low[2]));
            radii.push_back(static_cast<float>(radius));
        }
    }
    LoadCameraIntoView(m_view);
    m_view.ZoomAll(static_cast<int>(radii.size()), centres.data(), radii.data());
    StoreViewIntoCamera(m_view);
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
    m_overlay = false;
    m_overlayText.clear();
    m_overlayPending = true;
}

void CModelView::DetachDrawingScene() {
    const SceneLock lock(IsModelView());
    if (m_drawScene != nullptr)
        m_drawScene->Clear();
}

void CModelView::RecreateScene() {
    {
        const SceneLock lock(IsModelView());
        ClearView();
        DetachDrawingScene();
        KivSceneHost* host = SceneHost();
        if (ZEP::ZEPContainer* container = host != nullptr ? host->PeekSceneContainer() : nullptr)
            container->ClearScene();
        if (m_initialised)
            m_reinitialise = true;
        InitDrawingObjects();
    }
    StoreViewIntoCamera(m_view);
    m_forceModelUpdate = true;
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
    auto* app = dynamic_cast<KivStdApp*>(m_services.application);
    const bool showing = IsShowing();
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
    if (m_initialised)
        m_reinitialise = true;
    RepaintNow();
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
    m_reinitialise = true;
}

// --- Update bus -----------------------------------------------------------------------------

void CModelView::Redraw(bool force) {
    if (!IsShowing())
        return;
    if (force)
        m_forceDraw = true;
    RepaintNow();
}

void CModelView::RedrawStep() {
    m_seriesStepFrame = true;
    Redraw(true);
    m_seriesStepFrame = false;
}

void CModelView::RefreshProperties() {
    InitDrawingObjects();
    m_properties->EvaluateMembersAtMoment(EvalMoment::Const);
    if (m_initialised)
        m_reinitialise = true;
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
        if (m_initialised)
            m_reinitialise = true;
        break;
    case HintSettingsChanged:
        m_properties->FollowSettingsBackground();
        LoadCameraIntoView(m_view);
        m_forceDraw = true;
        break;
    case HintApplicationStateRestored:
        InitDrawingObjects();
        m_properties->EvaluateMembersAtMoment(EvalMoment::Const);
        if (m_initialised)
            m_reinitialise = true;
        break;
    case HintWorkerNotify: {
        const std::uint32_t type = GetWorkerNotifyType(hint, object);
        if ((type & WorkerNotification::LoadBegin) != 0) {
            m_recreateDone = false;
            m_budget.Restart();
            m_forceDraw = true;
            ClearView();
            DetachDrawingScene();
            break;
        }
        if ((type & WorkerNotification::LoadEnd) != 0) {
            m_recreateDone = false;
            m_properties->EvaluateMembersAtMoment(EvalMoment::Const);
            if (m_initialised)
                m_reinitialise = true;
            m_forceDraw = true;
            m_budget.Restart();
            InitDrawingObjects();
            break;
        }
        if ((type & WorkerNotification::OperationPhases) == 0)
            return;
        const bool stepFrame =
            WorkerNotification::HasAny(type, WorkerNotification::OperationStep) && IsShowing();
        if ((type & WorkerNotification::OperationEnd) != 0) {
            m_forceDraw = true;
            m_budget.Restart();
            // A skipped frame was a step's: the operation's end draws what the operation left,
            // read afresh (a chart view's chart its last recorded values), as that step would have.
            if (m_drawSkipped && !stepFrame) {
                if (IsShowing())
                    DrawModelState(false);
                else
                    RepaintNow();
            }
        }
        if (stepFrame) {
            if (!m_drawingObjectsCreated) {
                if (m_initialised)
                    m_reinitialise = true;
                InitDrawingObjects();
            }
            // The frame of a step end of the run's own operation is one an image series takes;
            // those of the operations it runs inside it (its initial conditions, say) are not.
            DrawModelState(IsOwnOperationStep());
        }
        return;
    }
    default:
        return;
    }
    RepaintNow();
}

void CModelView::DrawModelState(bool seriesFrame) {
    StoreViewIntoCamera(m_view);
    m_forceModelUpdate = true;
    // The scene the view shows: the application's, or a chart view's own chart, which reads the
    // values the step recorded.
    ZEP::ZEPContainer* container = ViewContainer();
    if (container != nullptr)
        container->SetStateChanged(true);
    m_seriesStepFrame = seriesFrame;
    RepaintNow();
    m_seriesStepFrame = false;
    m_forceModelUpdate = false;
    if (container != nullptr)
        container->SetStateChanged(false);
}

// --- Painting -------------------------------------------------------------------------------

void CModelView::initializeGL() {
    m_glReady = true;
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

osgGA::EventQueue* CModelView::EventQueue() const {
    osgViewer::GraphicsWindowEmbedded* window = m_host ? m_host->GetGraphicsWindow() : nullptr;
    if (window == nullptr)
        return nullptr;
    osgGA::EventQueue* queue = window->getEventQueue();
    queue->getCurrentEventState()->setMouseYOrientation(osgGA::GUIEventAdapter::Y_INCREASING_DOWNWARDS);
    // Positions are window pixels: the viewport's size is their range.
    queue->getCurrentEventState()->setInputRange(0.0f, 0.0f, m_view.viewportWidth, m_view.viewportHeight);
    return queue;
}

namespace {

// OpenSceneGraph's button numbers: 1 left, 2 middle, 3 right.
unsigned int OsgButton(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton:
        return 1;
    case Qt::MiddleButton:
        return 2;
    case Qt::RightButton:
        return 3;
    default:
        return 0;
    }
}

} // namespace

void CModelView::ProcessViewerEvents() {
    osgViewer::Viewer* viewer = m_host ? m_host->GetViewer() : nullptr;
    // Events that arrive while the handlers run (a drag's wait handles events) stay queued for
    // the next pass.
    if (viewer == nullptr || m_inViewerEvents)
        return;
    m_inViewerEvents = true;
    try {
        // Every queued event, whatever its time: the viewer's own traversal keeps events newer
        // than its last frame for the next one.
        osgGA::EventQueue::Events events;
        if (osgGA::EventQueue* queue = EventQueue())
            queue->takeEvents(events);
        const osgViewer::View::EventHandlers handlers = viewer->getEventHandlers();
        for (const osg::ref_ptr<osgGA::Event>& event : events) {
            osgGA::GUIEventAdapter* adapter = event->asGUIEventAdapter();
            if (adapter == nullptr)
                continue;
            for (const osg::ref_ptr<osgGA::EventHandler>& handler : handlers)
                if (auto* gui = dynamic_cast<osgGA::GUIEventHandler*>(handler.get()))
                    if (gui->handle(*adapter, *viewer))
                        adapter->setHandled(true);
        }
    } catch (const std::exception& error) {
        ReportFailure("Model View Pickhandler", "Event handling caused an error", error.what());
    }
    m_inViewerEvents = false;
}

void CModelView::mousePressEvent(QMouseEvent* event) {
    const qreal ratio = devicePixelRatioF();
    const int x = static_cast<int>(event->position().x() * ratio);
    const int y = static_cast<int>(event->position().y() * ratio);
    if (event->button() == Qt::LeftButton)
        OnLButtonDown(x, y);
    else if (event->button() == Qt::RightButton)
        setFocus(Qt::MouseFocusReason);
    if (osgGA::EventQueue* queue = EventQueue()) {
        queue->mouseButtonPress(event->position().x() * ratio, event->position().y() * ratio,
                                OsgButton(event->button()));
        ProcessViewerEvents();
    }
}

void CModelView::mouseReleaseEvent(QMouseEvent* event) {
    const qreal ratio = devicePixelRatioF();
    if (osgGA::EventQueue* queue = EventQueue()) {
        queue->mouseButtonRelease(event->position().x() * ratio, event->position().y() * ratio,
                                  OsgButton(event->button()));
        ProcessViewerEvents();
    }
    if (event->button() == Qt::LeftButton)
        OnLButtonUp();
    else if (event->button() == Qt::RightButton)
        RepaintAndUpdate();
}

void CModelView::mouseMoveEvent(QMouseEvent* event) {
    const qreal ratio = devicePixelRatioF();
    const int x = static_cast<int>(event->position().x() * ratio);
    const int y = static_cast<int>(event->position().y() * ratio);
    m_cursorX = x;
    m_cursorY = y;
    OnMouseMove(x, y);
    if (osgGA::EventQueue* queue = EventQueue()) {
        queue->mouseMotion(event->position().x() * ratio, event->position().y() * ratio);
        ProcessViewerEvents();
    }
}

void CModelView::wheelEvent(QWheelEvent* event) {
    OnMouseWheel(event->angleDelta().y());
    event->accept();
}

void CModelView::paintGL() {
    if (m_composeOnly) {
        m_composeOnly = false;
        return;
    }
    Paint();
}

void CModelView::RepaintNow() {
    if (m_busy) {
        // Inside an update: counted there, never nested.
        Paint();
        return;
    }
    if (!isVisible() || context() == nullptr) {
        update();
        return;
    }
    makeCurrent();
    Paint();
    doneCurrent();
    // The picture is in the widget's frame buffer; the window shows it at the next composition.
    m_composeOnly = true;
    update();
}

void CModelView::Paint() {
    if (GetWorkerNotifyCount() == 0) {
        const QColor window = palette().color(QPalette::Window);
        QOpenGLFunctions* gl = context()->functions();
        gl->glClearColor(window.redF(), window.greenF(), window.blueF(), 1.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    if (!m_initialised)
        InitToolTips();
    try {
        if (m_firstPaint) {
            m_firstPaint = false;
            UpdateAndDraw();
            UpdateAndDraw();
        }
        UpdateAndDraw();
    } catch (const std::exception& error) {
        m_sceneBroken = true;
        ReportFailure("Model View failed to render scene.", "Model View Draw", error.what());
    }
}

void CModelView::ReportFailure(const char* context, const char* module, const std::string& what) {
    LogSystem::Instance().Log("UI", std::string(module) + ": " + what + "\n  " + context + "\n", LogError);
}

double CModelView::ModelViewRenderFraction() const {
    KivlangApp* app = m_services.application;
    auto* root = app != nullptr ? dynamic_cast<KivWinGUISettingsRoot*>(app->GetSettingsRoot(true)) : nullptr;
    return root != nullptr ? root->Model_View->Maximum_Modelview_render_time_fraction->Data()[0] : 0.15;
}

bool CModelView::DecideDraw(double start) {
    IKivano::I2KivanoApp* engine = Engine();
    const bool idle = engine == nullptr || engine->IsIdle();
    const bool allowed = m_budget.Allow(start, idle, m_inMouseMove, ModelViewRenderFraction());
    if (m_forceDraw) {
        m_forceDraw = false;
        return true;
    }
    if (allowed || m_recording || m_inMouseMove)
        return true;
    if (engine != nullptr) {
        AWorkerControl* head = engine->GetHeadControl();
        KivObject* target = head != nullptr ? head->GetObject() : nullptr;
        IIKivObject* adaptor = target != nullptr ? target->GetPluginAdaptor() : nullptr;
        if (adaptor != nullptr && adaptor->IsKindOf("KivOperationReplay"))
            return true;
    }
    return false;
}

void CModelView::SetBackgroundClear() {
    const KivRGB& colour = m_properties->GetScene().GetBackgroundColor();
    if (osg::Camera* camera = m_host ? m_host->GetMainCamera() : nullptr)
        camera->setClearColor(osg::Vec4(colour.Data()[0], colour.Data()[1], colour.Data()[2], 0.0));
}

void CModelView::RenderFrame(bool modelFrame) {
    osgViewer::Viewer* viewer = m_host ? m_host->GetViewer() : nullptr;
    if (viewer == nullptr)
        return;
    m_host->GetGraphicsWindow()->setDefaultFboId(defaultFramebufferObject());
    viewer->getCamera()->setCullMask(modelFrame ? ~0u : 0u);
    viewer->frame();
    ++m_frames;
    if (m_capture)
        CaptureFrame();
    if (modelFrame)
        ++m_modelFrames;
}

void CModelView::CaptureFrame() {
    QOpenGLFunctions* gl = context()->functions();
    gl->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    m_capturedWidth = static_cast<int>(m_view.viewportWidth);
    m_capturedHeight = static_cast<int>(m_view.viewportHeight);
    m_captured.assign(static_cast<std::size_t>(m_capturedWidth) * m_capturedHeight * 4, 0);
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl->glReadPixels(0, 0, m_capturedWidth, m_capturedHeight, GL_RGBA, GL_UNSIGNED_BYTE, m_captured.data());
}

ZEP::ViewportState CModelView::FrameCamera() const {
    const ZEP::Vec3d centre(m_view.centre[0], m_view.centre[1], m_view.centre[2]);
    const osg::Quat orientation(m_view.orientation[1], m_view.orientation[2], m_view.orientation[3],
                                m_view.orientation[0]);
    const osg::Vec3d axis = orientation * osg::Vec3d(0.0, 0.0, 1.0);
    const KivSceneForceDrawing& forces = m_properties->GetForceDrawing();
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
        ZEP::Vec3d(centre[0] + m_view.distance * axis.x(), centre[1] + m_view.distance * axis.y(),
                   centre[2] + m_view.distance * axis.z());
    state.rotation = {m_view.orientation[0], m_view.orientation[1], m_view.orientation[2],
                      m_view.orientation[3]};
    state.heightToDistance = m_view.focalHeight / m_view.focalDistance;
    state.lookAtCentre = centre;
    state.perspective = m_view.perspective == 1;
    state.viewportWidth = static_cast<int>(m_view.viewportWidth);
    state.viewportHeight = static_cast<int>(m_view.viewportHeight);
    state.focalHeight = m_view.focalHeight;
    return state;
}

bool CModelView::LayOutUnderFittedCamera(ZEP::ZEPContainer& container, ZEP::FrameRequest& request) {
    // Texts sized in pixels take more of the scene the larger a pixel is; the fit moves the size of
    // a pixel, so the drawings are laid out again under the fitted camera and fitted again. Labels
    // take a part of the window, so each round moves the pixel size by about that part of the
    // last move; a round that moves it nearly as much as the last (drawings sized in pixels
    // alone, which no camera fits) ends the rounds.
    constexpr int maximumRounds = 32;
    constexpr double settled = 1e-6;
    double lastMove = std::numeric_limits<double>::infinity();
    for (int round = 0; round < maximumRounds; ++round) {
        if (request.camera.viewportHeight <= 0 || m_view.viewportHeight <= 0.0f ||
            !(request.camera.focalHeight > 0.0))
            return true;
        const double laidOut = request.camera.focalHeight / request.camera.viewportHeight;
        const double fitted = m_view.focalHeight / m_view.viewportHeight;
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
        FitCamera();
    }
    return true;
}

void CModelView::UpdateAndDraw() {
    const double start = Clock()();
    if (m_busy) {
        m_paintPending = true;
        ++m_paintWhileBusy;
        ShowPending();
        return;
    }
    // The drawing context, once per process.
    osgViewer::GraphicsWindowEmbedded* window = m_host ? m_host->GetGraphicsWindow() : nullptr;
    if (!g_contextTested && window != nullptr && m_glReady) {
        const unsigned int id = window->getState()->getContextID();
        const osg::GLExtensions* extensions = osg::GLExtensions::Get(id, true);
        g_contextUsable =
            extensions != nullptr && extensions->isGlslSupported && extensions->glVersion >= 3.0f;
        g_contextTested = true;
        if (!g_contextUsable) {
            KivlangApp* app = m_services.application;
            KivErrorInObject_IncompleteCodedError(app != nullptr ? &app->GetMainFolder() : nullptr,
                                                  kContextFailure, AUsrIO::ImportantWarning)
                .Report(__FILE__, __LINE__);
        }
    }
    if (g_contextTested && !g_contextUsable) {
        ShowPending();
        return;
    }
    if (!DecideDraw(start)) {
        m_drawSkipped = true;
        m_budget.Add(Clock()() - start);
        ShowPending();
        return;
    }
    m_busy = true;

    ZEP::ZEPContainer* container = nullptr;
    if (KivSceneHost* host = SceneHost(); host != nullptr && IsModelView()) {
        if (host->PeekSceneContainer() == nullptr)
            m_budget.sceneWasMissing = true;
        const TryDataLock dataLock;
        container = dataLock.Free() ? host->GetSceneContainer() : host->PeekSceneContainer();
    } else if (m_host) {
        container = m_host->GetContainer();
    }
    if (m_overlayPending && container != nullptr && container->IsSceneBuilt()) {
        m_overlayPending = false;
        const std::lock_guard<ZEP::ZEPContainer> lock(*container);
        container->SetOverlayText(m_overlayText);
        container->SetModelHidden(m_overlay);
    }
    // Without drawing objects (a load began, or none were made yet) only the background shows.
    const bool drawingsMissing = IsModelView() && !m_drawingObjectsCreated;
    if (container == nullptr || !container->IsSceneBuilt() || m_sceneBroken || drawingsMissing) {
        SetBackgroundClear();
        if (osgViewer::Viewer* viewer = m_host ? m_host->GetViewer() : nullptr) {
            viewer->getCamera()->setViewport(m_view.viewportX0, m_view.viewportY0, m_view.viewportWidth,
                                             m_view.viewportHeight);
            RenderFrame(false);
        }
        m_busy = false;
        m_drawSkipped = false;
        m_budget.Add(Clock()() - start);
        ShowPending();
        return;
    }
    if (!m_active || m_host == nullptr || m_host->GetViewer() == nullptr) {
        m_busy = false;
        m_drawSkipped = false;
        m_budget.Add(Clock()() - start);
        ShowPending();
        return;
    }
    // A fit asked for: a view whose drawings keep their size in the scene fits before the passes
    // as well as after them; one whose drawings place themselves by the camera has them laid out
    // under the camera of this frame first, and fits after the passes.
    const bool fitRequested = m_zoomAllRequested && CanFitCamera();
    const bool fitAfterLayout = fitRequested && LayoutFollowsCamera();
    if (fitRequested && !fitAfterLayout)
        FitCamera();

    // The overlay markers of the view's mode.
    m_properties->GetViewer().ApplyToView(m_view, m_interactionKind);
    const float s = m_view.focalHeight * 0.45f * m_view.distance / m_view.focalDistance;
    const ZEP::Vec3d centre(m_view.centre[0], m_view.centre[1], m_view.centre[2]);
    {
        const std::lock_guard<ZEP::ZEPContainer> lock(*container);
        container->ShowPivotPoint(m_view.trackBallShown, centre, 0.1 * s);
        container->ShowTrackball(m_view.trackBallRotating, centre, s);
        container->ShowGlobalReference(m_view.showRefFrame);
    }
    m_lastPivot = m_view.trackBallShown;
    m_lastTrackball = m_view.trackBallRotating;

    // The eye point and the view-state record.
    ZEP::FrameRequest request;
    request.camera = FrameCamera();

    if (m_reinitialise) {
        m_host->AttachScene();
        m_reinitialise = false;
        m_forceModelUpdate = true;
        const std::lock_guard<ZEP::ZEPContainer> lock(*container);
        container->SetRebuildGeometry(true);
        container->SetStateChanged(true);
        container->SetFullRedraw(true);
    }

    // The passes: the data lock when free, then the scene lock.
    request.modelPass = m_forceModelUpdate && (!m_inMouseMove || !m_navigationEnabled);
    if (fitAfterLayout) {
        // The drawings are laid out under this frame's camera before the fit.
        request.modelPass = true;
        const std::lock_guard<ZEP::ZEPContainer> lock(*container);
        container->SetStateChanged(true);
    }
    if (m_overlay) {
        // The message stands in place of the drawings: they are not brought up to date.
        request.modelPass = false;
        const std::lock_guard<ZEP::ZEPContainer> lock(*container);
        container->SetRebuildGeometry(false);
        container->SetStateChanged(false);
        container->SetFullRedraw(false);
        container->SetSceneChanged(false);
    }
    if (IKivano::I2KivanoApp* engine = Engine(); engine != nullptr && IsModelView())
        request.dataLock = &engine->GetDataLock();
    if (m_updateProbe)
        m_updateProbe();
    const ZEP::FramePasses passes = ZEP::RunFramePasses(*container, request);
    if (passes.failed) {
        m_sceneBroken = true;
        m_busy = false;
        RecreateSceneAfterFailure();
        return;
    }
    if (passes.model)
        m_forceModelUpdate = false;
    if (m_zoomAllRequested && CanFitCamera()) {
        m_zoomAllRequested = false;
        FitCamera();
        if (LayoutFollowsCamera() && passes.model && !LayOutUnderFittedCamera(*container, request)) {
            m_sceneBroken = true;
            m_busy = false;
            RecreateSceneAfterFailure();
            return;
        }
    }

    // The camera and one frame, under the scene lock.
    try {
        const std::lock_guard<ZEP::ZEPContainer> lock(*container);
        osg::Camera* camera = m_host->GetMainCamera();
        camera->setViewport(m_view.viewportX0, m_view.viewportY0, m_view.viewportWidth,
                            m_view.viewportHeight);
        camera->setProjectionMatrix(ProjectionMatrix(m_view));
        camera->setViewMatrix(ViewMatrix(m_view));
        SetBackgroundClear();
        RenderFrame(true);
        m_paintWhileBusy = 0;
        // A frame the series takes is also its next picture; the pane's counter follows.
        if (m_recording && SeriesTakesFrame()) {
            CaptureSeriesFrame();
            NotifyRecording();
        }
    } catch (const std::exception& error) {
        ReportFailure("Model View OpenSceneGraph drawing did not complete correctly.", "", error.what());
        m_sceneBroken = true;
        m_busy = false;
        RecreateSceneAfterFailure();
        return;
    }
    m_busy = false;
    m_drawSkipped = false;
    m_budget.Add(Clock()() - start);
    ShowPending();
}

void CModelView::ShowPending() {
    if (!m_paintPending || m_busy)
        return;
    if (m_forceModelUpdate || (!m_view.trackBallRotating && m_lastTrackball) ||
        (!m_view.trackBallShown && m_lastPivot)) {
        m_paintPending = false;
        IKivano::I2KivanoApp* engine = Engine();
        if (engine == nullptr || engine->IsIdle())
            update();
    }
}

// --- Tests ----------------------------------------------------------------------------------

void CModelView::SetClockForTests(std::function<double()> clock) {
    Clock() = clock ? std::move(clock) : std::function<double()>(SteadySeconds);
}

bool CModelView::IsContextTested() {
    return g_contextTested;
}

bool CModelView::IsContextUsable() {
    return g_contextUsable;
}

void CModelView::ResetContextCheckForTests() {
    g_contextTested = false;
    g_contextUsable = false;
}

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
