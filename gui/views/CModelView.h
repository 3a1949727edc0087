#pragma once
// CModelView: the window that shows the loaded model in 3-D. It draws the application's shared
// scene through its viewer host (ViewerHost) into its OpenGL widget, follows the worker's loads
// and operation steps through the update bus (OnUpdate), keeps its camera in a view record and
// its settings in two window-state objects (ZavuvModelViewData, ZavuvModelViewProperties), stays
// inside its share of the time while the worker runs, and recovers once from a broken scene.
//
// Every frame is drawn on the user-interface thread in paintGL: the scene passes under the
// scene container's lock (the model's data lock first, taken only when free), the camera with
// its projection and view matrix, one viewer frame. The worker's notifications arrive while the
// worker waits, so a repaint at a step end draws that step before the worker goes on.
//
// For the desktop's sources only: it is a Qt widget.

#include "gui/frame/CommandRouting.h"
#include "gui/views/ModelViewAction.h"
#include "zep/ZEPView.h"

#include <QOpenGLWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ADrawScene;
class QAction;
class QTimer;
class OnIdleFunction;
class KivFolder;
class KivObject;
class KivlangApp;
class ViewerHost;
class ZavuvModelViewData;
class ZavuvModelViewProperties;
namespace osg {
class Image;
class Matrixd;
} // namespace osg
namespace ZEP {
class AOffscreenRenderer;
class ZEPContainer;
struct BoundingSphere;
struct FrameRequest;
struct ViewportState;
} // namespace ZEP
namespace osgGA {
class EventQueue;
}

// The state of the two modifier keys that switch the navigation mode.
struct ModifierKeys {
    bool shift = false;
    bool control = false;
};

// The enabled state and the check mark of one of the view's commands.
using ModelViewCommandState = PaneCommandState;

// The view's commands (their texts: ModelViewCommandText).
namespace ModelViewCommand {
inline constexpr unsigned int Active = 32793;
inline constexpr unsigned int PropertyWindow = 4709;
inline constexpr unsigned int Move = 32800;
inline constexpr unsigned int Zoom = 32801;
inline constexpr unsigned int Rotate = 32802;
inline constexpr unsigned int ZoomAll = 32810;
inline constexpr unsigned int XYPlane = 32806;
inline constexpr unsigned int XZPlane = 32808;
inline constexpr unsigned int YZPlane = 32807;
inline constexpr unsigned int Rotate90 = 32936;
inline constexpr unsigned int Rotate180 = 32937;
inline constexpr unsigned int Reset = 32813;
inline constexpr unsigned int Undo = 32811;
inline constexpr unsigned int Redo = 32812;
inline constexpr unsigned int StandardView = 33030;
inline constexpr unsigned int Copy = 57634;
inline constexpr unsigned int MenuCopy = 33537;
inline constexpr unsigned int ClearSelection = 32996;
inline constexpr unsigned int RecreateScene = 32997;
inline constexpr unsigned int RecordingIndicator = 32824;
inline constexpr unsigned int Record = 32823;
inline constexpr unsigned int StopRecording = 32907;
inline constexpr unsigned int ExportImage = 32935;
// The context menus' commands, passed on to the pick handler.
inline constexpr unsigned int FirstMenuCommand = 33538;
inline constexpr unsigned int LastMenuCommand = 41537;
} // namespace ModelViewCommand

// The resource text of one of the view's commands: the status-bar prompt, then after "\n" the
// tooltip; empty for the commands without one.
const char* ModelViewCommandText(unsigned int id);

class PropertiesPane;
// The main window's "Properties" pane: that of the window holding `from`, else of any main
// window; null without one.
PropertiesPane* FindPropertiesPane(QWidget* from);

// The navigation modes of the mouse: 0 move, 1 zoom, 2 rotate; 4 none (the modifier mode after
// the keys are released).
namespace NavigationMode {
inline constexpr int Move = 0;
inline constexpr int Zoom = 1;
inline constexpr int Rotate = 2;
inline constexpr int None = 4;
} // namespace NavigationMode

// What the view tells its "Viewer" and overlays about the mouse: 0 none, 1 pan, 2 rotate, 3 zoom,
// 4 a scene widget is being dragged.
namespace InteractionKind {
inline constexpr int None = 0;
inline constexpr int Pan = 1;
inline constexpr int Rotate = 2;
inline constexpr int Zoom = 3;
inline constexpr int WidgetDrag = 4;
} // namespace InteractionKind

// The share of wall-clock time a view's updates may take while the worker runs: a measuring
// window restarts whenever the engine is idle, the mouse moves the view, the scene was missing,
// or a load or operation begins or ends; within a window a frame is allowed when the time spent
// so far over the window's length is not above the limit.
struct ModelViewTimeBudget {
    double accumulated = 0.0; // seconds spent in updates in this window
    double elapsed = 0.0;     // the window's length so far, seconds
    bool restartWindow = true;
    bool sceneWasMissing = false;
    double windowStart = 0.0; // the clock's seconds

    // Whether the frame starting at `now` may draw; restarts the window as the rule says.
    bool Allow(double now, bool idle, bool inMouseMove, double limit);
    // Counts an update's time (drawn or skipped).
    void Add(double seconds) { accumulated += seconds; }
    // A load began or ended, an operation ended.
    void Restart() {
        accumulated = elapsed = 0.0;
        restartWindow = true;
    }
};

// What a view takes from the running program: the application's idle functions (idle count 0),
// on which the view tells the application whether it watches the scene. Without them the view
// registers only when asked (UpdateViewerRegistration).
struct ModelViewServices {
    // The language application whose model and settings the view shows; none when null.
    KivlangApp* application = nullptr;
    std::function<std::int64_t(std::function<bool()>)> addIdleFunction;
    std::function<void(std::int64_t)> removeIdleFunction;
};

// An image series being recorded (or the last one): the file name with "nnnn" where the frame
// numbers go, the extension in lower case, the picture's size, alpha and multisampling, and the
// frames written so far (kept after the stop until the next start).
struct ImageSeriesRecord {
    std::string baseFileName;
    std::string extension;
    int width = 0;
    int height = 0;
    int frameCounter = 0;
    bool alpha = false;
    int samples = 0;
};

class CModelView : public QOpenGLWidget, public CommandTarget {
public:
    explicit CModelView(QWidget* parent = nullptr, ModelViewServices services = {});
    ~CModelView() override;

    ZavuvModelViewData* GetModelViewData() const { return m_data; }
    // The view's settings; a chart view answers its chart's "View".
    virtual ZavuvModelViewProperties* GetModelViewProperties() const { return m_properties; }
    // The language application whose model and settings the view shows; null without one.
    KivlangApp* GetApplication() const { return m_services.application; }

    // Turns the view to the XY plane and frames the model at the next frame.
    virtual void ResetOrientation();
    // Creates the drawing objects of the loaded model (a model must be loaded).
    virtual void InitDrawingObjects();
    // The drawing scene forgets its drawings, under the scene lock.
    void DetachDrawingScene();
    // Lets the drawing scene clear its drawings; the view is whole again and shows no overlay
    // text.
    void ClearView();
    // Throws the scene away and builds it again.
    virtual void RecreateScene();
    // The recreate command (Ctrl+F12): RecreateScene at any time.
    void OnRecreateScene() { RecreateScene(); }
    // The view's commands that reach it through its pane (ModelViewCommand; the context menus'
    // commands go on to the pick handler).
    bool OnCmdMsg(unsigned int id) override;
    // Whether the command is enabled and checked now; refreshing 32800 to 32802 reads the
    // modifier keys first (PollModifierKeys).
    ModelViewCommandState GetCommandState(unsigned int id);
    // The same for the main window's actions of the view's commands (ModelViewCommand); nothing
    // for other ids.
    std::optional<PaneCommandState> QueryCommandState(unsigned int id) override;
    // The command as an action of the view (text: the tooltip, status tip: the prompt), made on
    // first use; triggering it runs OnCmdMsg. Null for ids the view does not handle.
    QAction* GetCommandAction(unsigned int id);
    // Brings every action's enabled state and check mark up to date.
    void UpdateCommandActions();
    // The one recreation after a failure until the next load begins or ends.
    void RecreateSceneAfterFailure();
    // The view's model file is the application's main file.
    bool IsSameModelFile() const;
    // The box of the model graph; (-1e10, 1e10) in every coordinate without a built scene.
    int GetSceneBounds(double minimum[3], double maximum[3]);
    // Appends the bounding spheres of the scene objects of the listed language objects, in the
    // scene's coordinates; null entries and objects that draw nothing add none. With
    // `visibleOnly`, only those of the drawings the view shows. Under the scene lock.
    void GetObjectSpheres(std::vector<ZEP::BoundingSphere>& spheres, const std::vector<KivObject*>& objects,
                          bool visibleOnly);
    // The same for the whole model graph; none without a built scene.
    void GetSceneSpheres(std::vector<ZEP::BoundingSphere>& spheres, bool visibleOnly);
    void MarkSetUp() { m_setUp = true; }
    virtual void CreateViewerHost();
    virtual void ToggleActive();
    void LoadCameraIntoView(ZEP::ZEPView& view);
    void StoreViewIntoCamera(ZEP::ZEPView& view);
    void SetViewportSize(ZEP::ZEPView& view, int width, int height);

    // The view's handler of the update bus: hints 0 (model values changed), 202 (settings
    // changed), 209 (state restored) and 400 (the worker's job state, with a
    // CWorkerNotifyArguments record as the object).
    void OnUpdate(const void* sender, std::int64_t hint, void* object);
    // Repaints at once when showing; `force` draws whatever the time budget says.
    void Redraw(bool force);
    // Redraw(true) of the model just brought to a step outside a run (the replay player's step):
    // the frame is one an image series takes, as a running operation's step end is.
    void RedrawStep();
    // Creates the drawing objects, evaluates the properties and repaints.
    void RefreshProperties();
    bool IsShowing() const;
    void CreateDrawingObjects(KivObject* modelRoot);
    // Fits the view to the spheres of the model's visible drawings, each grown by 2 % of the
    // scene box's diagonal; without any, to the box's eight corners. A view that cannot fit yet
    // (CanFitCamera) fits at its first frame that can; a view whose drawings place themselves by
    // the camera (LayoutFollowsCamera) has them laid out under the fitted camera and fits again
    // at its next frame.
    void ZoomAll();
    void RequestZoomAll() { m_zoomAllRequested = true; }

    // --- Navigation -------------------------------------------------------------------------
    // The mode the mouse drives: the toolbar mode, or the modifier mode while Shift or Ctrl is
    // held (NavigationMode).
    int GetNavigationMode() const { return m_modeIndex == 0 ? m_toolbarMode : m_modifierMode; }
    // Writes the mode of the current index.
    void SetNavigationMode(int mode);
    // 0: the toolbar's mode rules; 1: a modifier key's.
    int GetModeIndex() const { return m_modeIndex; }
    // Off while the user drags a scene widget: mouse moves then leave the camera alone.
    void SetNavigationEnabled(bool enabled) { m_navigationEnabled = enabled; }
    bool IsNavigationEnabled() const { return m_navigationEnabled; }
    int GetInteractionKind() const { return m_interactionKind; }
    // Reads Shift and Ctrl: Shift zooms, Ctrl moves, both rotate; releasing both returns to the
    // toolbar mode.
    void PollModifierKeys();
    // The toolbar's modes; refused while a modifier key is held.
    void OnMove();
    void OnZoom();
    void OnRotate();
    // The fixed orientations (nothing while a modifier key is held or the view is not showing):
    // looking along -z with y up; 90 degrees about x; x to y, y to z and z to x; the picture
    // turned 90 degrees counterclockwise; the camera turned about its own vertical axis.
    void SetXYPlane();
    void SetXZPlane();
    void SetYZPlane();
    void Rotate90();
    void Rotate180();
    // Zoom all as a command: nothing while a modifier key is held or the view is not showing.
    void OnZoomAll();
    // Fits the view to the spheres of the listed objects' visible drawings, each grown by 2 % of
    // the diagonal of their centres' box; nothing when they show nothing.
    void ZoomToObjects(const std::vector<KivObject*>& objects);
    // Moves the view's centre to the middle of the box of those spheres' centres; distance and
    // orientation stay.
    void CenterOnObjects(const std::vector<KivObject*>& objects);
    // Applies the record's action to the scene objects of its objects (ModelViewActionRecord),
    // under the scene lock; with `repaint` the view repaints. False when the view has no built
    // scene or the action failed (the failure is written to the log).
    bool ApplyViewAction(const ModelViewActionRecord& record, bool repaint);
    // The view-action history of the scene (Undo, Redo, Reset) and the selection.
    void OnUndo();
    void OnRedo();
    void OnReset();
    void OnClearSelection();
    // The container whose scene the view shows (see ViewContainer); null without one.
    ZEP::ZEPContainer* GetViewContainer() const { return ViewContainer(); }

    // --- Snapshots and image series ---------------------------------------------------------
    // The pictures render the view's camera offscreen at a size of their own: "Export as..."
    // (32935) asks for a file and a size and writes one image; Copy puts the view's picture on
    // the clipboard; Record... (32823) asks for a series name and a size, after which the view
    // writes the series' next numbered file at every step end of a running operation (the
    // frame drawn for the scene's step-end update, never skipped by the time budget; not those
    // of the operations it runs inside itself) and of the replay player (RedrawStep), and,
    // while no operation runs, at every frame drawn from a camera other than the last written
    // one (the user turning, moving or zooming the view); repaints that show nothing new write
    // nothing. Stop Recording (32907) asks whether to keep the files.
    void ExportImage();
    // The File menu's Export Model Scene: asks for a file (X3D, VRML or OpenSceneGraph by its
    // extension; a name without one takes the chosen type's) and writes the model scene as the
    // views draw it (KivSceneHost::ExportScene). A failed export is shown in a message box with
    // what failed; the earlier file of the name stays as it was.
    void ExportScene();
    // Asks for size, anti-aliasing and alpha and writes one image to `path` in the format of
    // `extension`; the cancelled dialog and a zero size are told in a message box.
    void SnapshotToFile(const std::string& path, const std::string& extension);
    // Renders at the view's size times `scale` without alpha and puts the picture, as wide as
    // rendered, on the clipboard. False when nothing was rendered.
    bool CopyToClipboard(double scale);
    // Asks for the series name and size and starts the series: true when it started. A size
    // below one pixel is refused as Export as refuses it.
    bool StartImageSeries();
    // Record...: starts a series and tells the pane (the recording handler).
    void OnRecord();
    // Stop Recording: tells the pane, asks whether to keep the files, and deletes them when not
    // (a file that cannot be deleted is counted and told at the end).
    void StopImageSeries();
    // Writes the series' next frame (the view's current camera); the counter advances whether
    // or not the picture could be rendered. Called by the per-frame update after a drawn frame
    // that the series takes (SeriesTakesFrame).
    void CaptureSeriesFrame();
    // Whether the frame just drawn is one of the series': a step end's frame (of a running
    // operation, or RedrawStep), or, while the worker is idle, a frame whose camera differs from
    // the one the series last wrote (or started with).
    bool SeriesTakesFrame();
    // Renders the scene offscreen at width x height through the matrices on the background
    // colour, into the renderer's image (RGBA with `alpha`, `samples` multisamples): the context
    // is made again only for a new size, the image again for new samples or alpha. False when
    // nothing was rendered (a context that cannot be made is told in a box and an important
    // warning; the next call tries again). The widget's own context is current again afterwards
    // when it was before.
    bool RenderOffscreen(int width, int height, const osg::Matrixd& projection,
                         const osg::Matrixd& viewMatrix, float sizeRatio, bool alpha, int samples);
    // Writes the image in the format of `extension` (an RGBA image keeps its alpha where the
    // format has one); the writer's failure is told in a message box and answers false.
    bool SaveImage(const osg::Image& image, const std::string& path, const std::string& extension);
    // The pane's way to follow the recording: called with true and 0 at the start, with true and
    // the frames written after each frame, with false and the frames written at the stop.
    void SetRecordingHandler(std::function<void(bool recording, int frames)> handler) {
        m_recordingHandler = std::move(handler);
    }
    bool IsRecordingSeries() const { return m_recording; }
    ImageSeriesRecord& GetImageSeries() { return m_series; }
    // The offscreen renderer of the snapshots (null before the first); what the tests read.
    ZEP::AOffscreenRenderer* GetOffscreenRenderer() const { return m_offscreen.get(); }
    bool IsOffscreenContextWorking() const { return m_offscreenWorks; }
    // The X display the snapshots' context is made on; empty for DISPLAY's (a test's way to ask
    // for a display that does not exist).
    void SetOffscreenDisplayForTests(std::string display) { m_offscreenDisplay = std::move(display); }

    // --- Tooltips ---------------------------------------------------------------------------
    // The name of the drawing under a point of the window (logical pixels): the pickable drawing
    // with the highest "PickableZOrdering", else the first hit; at most 511 characters. Empty
    // without a scene, without a viewer, while inactive or when nothing is hit.
    std::string ToolTipTextAt(int x, int y);
    // The tooltip's text and the point it showed at.
    const std::string& GetToolTipText() const { return m_toolTipText; }
    // Shows the tooltip for the current cursor point now (the tooltip timer's end).
    void ShowToolTip();
    // Whether the view shows its tip (it asked the tip to go when the pointer left it).
    bool IsToolTipShown() const { return m_toolTipShown; }

    // The modifier keys as the keyboard has them; a test sets its own function (null: the
    // keyboard's again).
    static void SetModifierKeysQuery(std::function<ModifierKeys()> query);
    static ModifierKeys QueryModifierKeys();
    // Runs the viewer's event handlers (the pick handler) on the mouse events queued so far.
    void ProcessViewerEvents();
    // Sets the viewer and its capture camera up.
    void InitToolTips();
    // Tells the application whether this view watches the scene; true when that changed.
    bool UpdateViewerRegistration();

    // The projection and view matrix of a view record (orthographic: far plane and eye 50 times
    // as far).
    static osg::Matrixd ProjectionMatrix(const ZEP::ZEPView& view);
    static osg::Matrixd ViewMatrix(const ZEP::ZEPView& view);

    // --- What the tests read and set ---------------------------------------------------------
    const ZEP::ZEPView& GetView() const { return m_view; }
    ZEP::ZEPView& GetView() { return m_view; }
    ViewerHost* GetViewerHost() const { return m_host.get(); }
    ModelViewTimeBudget& GetTimeBudget() { return m_budget; }
    // Viewer frames rendered with the model (not the background-only frames).
    std::int64_t GetModelFrameCount() const { return m_modelFrames; }
    // Every viewer frame rendered.
    std::int64_t GetFrameCount() const { return m_frames; }
    int GetPaintWhileBusyCount() const { return m_paintWhileBusy; }
    bool IsSceneBroken() const { return m_sceneBroken; }
    bool IsRegistered() const { return m_registered; }
    bool IsInitialised() const { return m_initialised; }
    bool IsDrawSkipped() const { return m_drawSkipped; }
    void SetInMouseMove(bool inMouseMove) { m_inMouseMove = inMouseMove; }
    void SetRecording(bool recording) { m_recording = recording; }
    // The clock of the time budget, seconds; the steady clock unless a test sets another.
    static void SetClockForTests(std::function<double()> clock);
    // Whether the drawing context was tested and found usable (process-wide).
    static bool IsContextTested();
    static bool IsContextUsable();
    static void ResetContextCheckForTests();
    // Runs `probe` inside the next update, as a drawing's update would (a test's way to break
    // the model pass or to paint while busy).
    void SetUpdateProbeForTests(std::function<void()> probe) { m_updateProbe = std::move(probe); }
    // Keeps a copy of every rendered frame (RGBA rows, bottom row first), read back right after
    // the frame; a test reads it without painting again.
    void SetFrameCaptureForTests(bool capture) { m_capture = capture; }
    const std::vector<std::uint8_t>& GetCapturedFrame() const { return m_captured; }
    int GetCapturedWidth() const { return m_capturedWidth; }
    int GetCapturedHeight() const { return m_capturedHeight; }

protected:
    // What a view of another kind (the chart view) replaces or sets of the model view's state:
    // its settings, its drawing scene, its viewer host, its message in place of the drawing,
    // the broken-scene flag, the active flag, and the requests for the next frame.
    void SetModelViewProperties(ZavuvModelViewProperties* properties) { m_properties = properties; }
    void SetDrawScene(ADrawScene* scene) { m_drawScene = scene; }
    void SetViewerHost(std::unique_ptr<ViewerHost> host);
    void ShowOverlayMessage(const std::string& text);
    void SetSceneBroken(bool broken) { m_sceneBroken = broken; }
    bool IsActive() const { return m_active; }
    void SetActive(bool active) { m_active = active; }
    // True while the view draws a frame.
    bool IsBusy() const { return m_busy; }
    // Whether the drawings give a fit its scale; while they do not, Zoom All waits for them.
    virtual bool CanFitCamera() const { return true; }
    // Whether the drawings place themselves by the camera's pixel size (texts sized in pixels
    // set beside drawings sized in the scene): a frame that fits the camera then lays them out
    // under the fitted camera and fits again until the fit holds for the layout it fits.
    virtual bool LayoutFollowsCamera() const { return false; }
    bool IsGLReady() const { return m_glReady; }
    // The next frame attaches the container's scene to the viewer again.
    void RequestReattach() {
        if (m_initialised)
            m_reinitialise = true;
    }
    // The next frame runs the scene passes and draws whatever the time budget says.
    void ForceNextFrame() {
        m_forceModelUpdate = true;
        m_forceDraw = true;
    }
    // Draws a frame now and has the window show it.
    void RepaintNow();
    // Draws the model's present state now: the view's camera stored, the scene it shows read
    // afresh; a series frame is one an image series records.
    void DrawModelState(bool seriesFrame);

    void initializeGL() override;
    void paintGL() override;
    void resizeGL(int width, int height) override;
    // The mouse and the wheel reach the viewer's event handlers through the embedded window's
    // event queue, in pixels with y growing downwards.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The widget's context is about to end (its window changes: the pane floats or docks again):
    // the viewer made in it ends with it, and the next context gets a viewer of its own.
    void EndContext();
    osgGA::EventQueue* EventQueue() const;
    // The navigation handlers, in device pixels of the window (y downwards).
    void OnLButtonDown(int x, int y);
    void OnLButtonUp();
    void OnMouseMove(int x, int y);
    void OnMouseWheel(int delta);
    void OnNavigationModeChanged();
    void SetInteractionKind(int kind);
    // Sets the orientation to `quaternion` (w, x, y, z) between loading and storing the camera.
    void ApplyOrientation(const float quaternion[4]);
    // Turns the current orientation by `quaternion` (the current one on the left).
    void TurnOrientation(const float quaternion[4]);
    bool ChartAllowsNavigation() const;
    void SetModeCursor();
    void RepaintAndUpdate();
    void Paint();
    void UpdateAndDraw();
    // The camera fitted to the scene as it is laid out now (ZoomAll's fit).
    void FitCamera();
    // The camera state of a frame: the view record's camera and the force-drawing settings.
    ZEP::ViewportState FrameCamera() const;
    // After a fit in a frame whose passes laid the drawings out under request.camera: lays them
    // out under the fitted camera and fits again, until the fit moves the pixel size no more, a
    // round no longer shrinks the move, or 32 rounds have run. False when a pass failed.
    bool LayOutUnderFittedCamera(ZEP::ZEPContainer& container, ZEP::FrameRequest& request);
    // Step 4 to 5: the time budget and the draw decision.
    bool DecideDraw(double start);
    void RenderFrame(bool modelFrame);
    void CaptureFrame();
    // The "AntiAlias" setting of the view's kind, clamped to 0..16.
    int SnapshotAntiAlias() const;
    void NotifyRecording();
    void ReportFailure(const char* context, const char* module, const std::string& what);
    bool IsModelView() const;
    // The container whose scene the view shows: the application's for a model view (null before
    // its first frame), the host's own for a chart view.
    ZEP::ZEPContainer* ViewContainer() const;
    void SetBackgroundClear();
    void ShowPending();
    double ModelViewRenderFraction() const;

    KivFolder* m_stateFolder = nullptr;
    std::unique_ptr<KivFolder> m_stateFolderHolder;
    ZavuvModelViewData* m_data = nullptr;
    ZavuvModelViewProperties* m_properties = nullptr;
    ModelViewServices m_services;
    std::unique_ptr<OnIdleFunction> m_idleFunction;
    bool m_registered = false;
    ADrawScene* m_drawScene = nullptr;
    ZEP::ZEPView m_view;
    bool m_drawingObjectsCreated = false;
    bool m_viewportInitialised = false;
    bool m_sceneBroken = false;
    std::string m_modelFile;
    std::int64_t m_previousDrawObjectCount = 0;
    std::unique_ptr<ViewerHost> m_host;
    bool m_setUp = false;
    bool m_initialised = false;
    bool m_reinitialise = false;
    bool m_forceModelUpdate = true;
    bool m_active = true;
    bool m_navigationEnabled = true;
    int m_paintWhileBusy = 0;
    bool m_busy = false;
    bool m_inMouseMove = false;
    bool m_paintPending = false;
    bool m_lastPivot = false;
    bool m_lastTrackball = false;
    bool m_overlay = false;
    bool m_overlayPending = false;
    std::string m_overlayText;
    bool m_recreateDone = false;
    ModelViewTimeBudget m_budget;
    bool m_forceDraw = false;
    bool m_drawSkipped = false;
    bool m_zoomAllRequested = false;
    int m_interactionKind = 0;
    // Navigation.
    int m_modeIndex = 0;
    int m_toolbarMode = 2;
    int m_modifierMode = 2;
    bool m_leftButton = false;
    int m_lastX = 0;
    int m_lastY = 0;
    int m_lastDeltaX = 0;
    int m_lastDeltaY = 0;
    bool m_inViewerEvents = false;
    // Tooltips.
    std::string m_toolTipText;
    bool m_toolTipShown = false;
    int m_toolTipAnchorX = 0;
    int m_toolTipAnchorY = 0;
    int m_cursorX = 0;
    int m_cursorY = 0;
    QTimer* m_toolTipTimer = nullptr;
    std::vector<std::pair<unsigned int, QAction*>> m_actions;
    bool m_firstPaint = true;
    bool m_recording = false;
    bool m_glReady = false;
    bool m_composeOnly = false;
    std::int64_t m_frames = 0;
    std::int64_t m_modelFrames = 0;
    std::function<void()> m_updateProbe;
    bool m_capture = false;
    std::vector<std::uint8_t> m_captured;
    int m_capturedWidth = 0;
    int m_capturedHeight = 0;
    // Snapshots.
    std::unique_ptr<ZEP::AOffscreenRenderer> m_offscreen;
    bool m_offscreenMustCreate = true;
    bool m_offscreenWorks = false;
    int m_attachmentSamples = 0;
    bool m_attachmentAlpha = false;
    std::string m_offscreenDisplay;
    ImageSeriesRecord m_series;
    // The step end whose frame is being drawn (set around the step-end repaint).
    bool m_seriesStepFrame = false;
    // The projection and view matrices of the series' last frame (or of its start).
    std::array<double, 32> m_seriesCamera{};
    std::function<void(bool, int)> m_recordingHandler;
};
