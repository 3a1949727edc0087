#pragma once
// CModelView: the window that shows the loaded model in 3-D. It draws the application's shared
// scene through its viewer host (ViewerHost) into its OpenGL widget, follows the worker's loads
// and operation steps through the update bus (OnUpdate), keeps its camera in a view record and
// its settings in two window-state objects (ZavuvModelViewData, ZavuvModelViewProperties), stays
// inside its share of the time while the worker runs, and recovers once from a broken scene.
//
// The view is the widget and the owner of the scene's life (the drawing objects, clearing and
// recreating the scene); its work is done by three parts it owns and forwards to:
//  - ModelViewDrawing: the frame drawn at every paint and the step's frame,
//  - ModelViewNavigator: the camera moves, the standard views, the mouse, the modifier keys, the
//    view actions and the context menus' commands,
//  - ModelViewSnapshots: the image export, the clipboard copy and the image series.
// The view's commands (ModelViewCommand) reach the parts through OnCmdMsg.
//
// Every frame is drawn on the user-interface thread in paintGL. A running operation's step end
// asks for a paint and lets the worker go on: the paint draws the newest state of the scene graph,
// which the worker keeps up at its step ends; while an image series records, the step end is
// drawn before the worker goes on.
//
// The view is a plain widget until it is first to be seen (or draws for an image series): then it
// makes its OpenGL surface (ModelViewSurface, a window of its own embedded over the whole of the
// view), which shows its frames from then on. The main window holds no OpenGL widget and is never
// composed through OpenGL.
//
// For the desktop's sources only: it is a Qt widget.

#include "gui/kit/CommandIds.h"
#include "gui/kit/CommandRouting.h"
#include "gui/views/ModelViewAction.h"
#include "gui/views/ModelViewDrawing.h"
#include "gui/views/ModelViewNavigator.h"
#include "gui/views/ModelViewSnapshots.h"
#include "zep/scene/ZEPView.h"

#include <QImage>
#include <QSurfaceFormat>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ADrawScene;
class QAction;
class OnIdleFunction;
class KivFolder;
class KivObject;
class KivlangApp;
class ModelViewSurface;
class QOpenGLContext;
class ViewerHost;
class ZavuvModelViewData;
class ZavuvModelViewProperties;
namespace osg {
class Matrixd;
}
namespace ZEP {
class ZEPContainer;
struct BoundingSphere;
} // namespace ZEP

// The enabled state and the check mark of one of the view's commands.
using ModelViewCommandState = PaneCommandState;

// The view's commands (their texts: ModelViewCommandText).
namespace ModelViewCommand {
inline constexpr unsigned int Active = CommandId::ModelViewActive;
inline constexpr unsigned int PropertyWindow = CommandId::ModelViewPropertyWindow;
inline constexpr unsigned int Move = CommandId::ModelViewMove;
inline constexpr unsigned int Zoom = CommandId::ModelViewZoom;
inline constexpr unsigned int Rotate = CommandId::ModelViewRotate;
inline constexpr unsigned int ZoomAll = CommandId::ModelViewZoomAll;
inline constexpr unsigned int XYPlane = CommandId::ModelViewXYPlane;
inline constexpr unsigned int XZPlane = CommandId::ModelViewXZPlane;
inline constexpr unsigned int YZPlane = CommandId::ModelViewYZPlane;
inline constexpr unsigned int Rotate90 = CommandId::ModelViewRotate90;
inline constexpr unsigned int Rotate180 = CommandId::ModelViewRotate180;
inline constexpr unsigned int Reset = CommandId::ModelViewReset;
inline constexpr unsigned int Undo = CommandId::ModelViewUndo;
inline constexpr unsigned int Redo = CommandId::ModelViewRedo;
inline constexpr unsigned int StandardView = CommandId::ModelViewStandardView;
inline constexpr unsigned int Copy = CommandId::EditCopy;
inline constexpr unsigned int MenuCopy = CommandId::ModelViewMenuCopy;
inline constexpr unsigned int ClearSelection = CommandId::ClearModelViewSelection;
inline constexpr unsigned int RecreateScene = CommandId::RecreateModelViewScene;
inline constexpr unsigned int RecordingIndicator = CommandId::ModelViewRecordingIndicator;
inline constexpr unsigned int Record = CommandId::ModelViewRecord;
inline constexpr unsigned int StopRecording = CommandId::ModelViewStopRecording;
inline constexpr unsigned int ExportImage = CommandId::ModelViewExportImage;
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

// What a view takes from the running program: the application's idle functions (idle count 0),
// on which the view tells the application whether it watches the scene. Without them the view
// registers only when asked (UpdateViewerRegistration).
struct ModelViewServices {
    // The language application whose model and settings the view shows; none when null.
    KivlangApp* application = nullptr;
    std::function<std::int64_t(std::function<bool()>)> addIdleFunction;
    std::function<void(std::int64_t)> removeIdleFunction;
};

class CModelView : public QWidget, public CommandTarget {
    Q_OBJECT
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
    // modifier keys first (ModelViewNavigator::PollModifierKeys).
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
    // Whether the view is shown and active (it may still be out of sight: IsSeen).
    bool IsShowing() const;
    // Whether the user can see the view now: shown and active, in front of its tab group, in a
    // window that is not minimised.
    bool IsSeen() const;
    // Whether the view draws the frames asked of it: when it is seen, and when its image series
    // records (every step's frame, seen or not). A view that does not draws nothing; the frame
    // that brings it into sight shows the model's newest state.
    bool DrawsFrames() const;
    // Whether a frame drawn into the view's frame buffer waits for the window's next composition
    // to reach the screen.
    bool IsFrameAwaitingComposition() const { return m_composeOnly; }
    void CreateDrawingObjects(KivObject* modelRoot);
    // Fits the view to the spheres of the model's visible drawings, each grown by 2 % of the
    // scene box's diagonal; without any, to the box's eight corners. A view that cannot fit yet
    // (CanFitCamera) fits at its first frame that can; a view whose drawings place themselves by
    // the camera (LayoutFollowsCamera) has them laid out under the fitted camera and fits again
    // at its next frame.
    void ZoomAll();
    void RequestZoomAll() { m_drawing.RequestZoomAll(); }

    // --- Drawing (ModelViewDrawing) ----------------------------------------------------------
    ModelViewDrawing& GetDrawing() { return m_drawing; }
    const ModelViewDrawing& GetDrawing() const { return m_drawing; }
    // Viewer frames rendered with the model (not the background-only frames), and every viewer
    // frame rendered.
    std::int64_t GetModelFrameCount() const { return m_drawing.GetModelFrameCount(); }
    std::int64_t GetFrameCount() const { return m_drawing.GetFrameCount(); }

    // --- Navigation (ModelViewNavigator) ----------------------------------------------------
    ModelViewNavigator& GetNavigator() { return m_navigator; }
    const ModelViewNavigator& GetNavigator() const { return m_navigator; }
    // The mode the mouse drives (NavigationMode) and the mode of the current index.
    int GetNavigationMode() const { return m_navigator.GetNavigationMode(); }
    void SetNavigationMode(int mode) { m_navigator.SetNavigationMode(mode); }
    // Applies a view action of the trees (ModelViewNavigator::ApplyViewAction).
    bool ApplyViewAction(const ModelViewActionRecord& record, bool repaint) {
        return m_navigator.ApplyViewAction(record, repaint);
    }
    // The container whose scene the view shows (see ViewContainer); null without one.
    ZEP::ZEPContainer* GetViewContainer() const { return ViewContainer(); }

    // --- Snapshots and image series (ModelViewSnapshots) -------------------------------------
    ModelViewSnapshots& GetSnapshots() { return m_snapshots; }
    const ModelViewSnapshots& GetSnapshots() const { return m_snapshots; }
    // Export as..., the file and size dialogs' image of the view (ModelViewSnapshots).
    void ExportImage() { m_snapshots.ExportImage(); }
    void SnapshotToFile(const std::string& path, const std::string& extension) {
        m_snapshots.SnapshotToFile(path, extension);
    }
    bool CopyToClipboard(double scale) { return m_snapshots.CopyToClipboard(scale); }
    // The File menu's Export Model Scene: asks for a file (X3D, VRML or OpenSceneGraph by its
    // extension; a name without one takes the chosen type's) and writes the model scene as the
    // views draw it (KivSceneHost::ExportScene). A failed export is shown in a message box with
    // what failed; the earlier file of the name stays as it was.
    void ExportScene();

    // Sets the viewer and its capture camera up.
    void InitToolTips();
    // Tells the application whether this view watches the scene (DrawsFrames); true when that
    // changed. A view that starts watching draws the scene afresh.
    bool UpdateViewerRegistration();

    // The projection and view matrix of a view record (orthographic: far plane and eye 50 times
    // as far).
    static osg::Matrixd ProjectionMatrix(const ZEP::ZEPView& view);
    static osg::Matrixd ViewMatrix(const ZEP::ZEPView& view);

    // --- The OpenGL surface ------------------------------------------------------------------
    // Makes the view's OpenGL surface now when it has none.
    void MakeSurface();
    // The surface's context, made current or released; null and nothing without a surface (or
    // before the surface's first paint).
    QOpenGLContext* context() const;
    void makeCurrent();
    void doneCurrent();
    // The surface's frame buffer and its picture; 0 and a null image without a surface.
    unsigned int defaultFramebufferObject() const;
    QImage grabFramebuffer();
    // The format the surface is made with (its multisampling).
    QSurfaceFormat format() const { return m_format; }
    void setFormat(const QSurfaceFormat& format);
    // A paint of the view's picture: the surface's; without one, the view's own, which makes
    // the surface when the view is seen.
    void update();

    // --- What the tests read and set ---------------------------------------------------------
    const ZEP::ZEPView& GetView() const { return m_view; }
    ZEP::ZEPView& GetView() { return m_view; }
    ViewerHost* GetViewerHost() const { return m_host.get(); }
    bool IsSceneBroken() const { return m_sceneBroken; }
    bool IsRegistered() const { return m_registered; }
    bool IsInitialised() const { return m_initialised; }
    // The view's OpenGL surface and the child widget that holds it; null until the view is first
    // to be seen.
    ModelViewSurface* GetSurface() const { return m_surface; }
    QWidget* GetSurfaceHolder() const { return m_surfaceHolder; }
    void SetInMouseMove(bool inMouseMove) { m_navigator.SetInMouseMove(inMouseMove); }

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
    bool IsBusy() const { return m_drawing.IsBusy(); }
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
            m_drawing.RequestReattach();
    }
    // The next frame runs the scene passes and draws whatever the time budget says.
    void ForceNextFrame() {
        m_drawing.ForceModelUpdate();
        m_drawing.ForceDraw();
    }
    // Draws a frame now and has the window show it.
    void RepaintNow();
    // Draws the model's present state now: the view's camera stored, the scene it shows read
    // afresh; a series frame is one an image series records.
    void DrawModelState(bool seriesFrame) { m_drawing.DrawModelState(seriesFrame); }

    // The surface's context begins, a paint of the surface, the surface's new size.
    virtual void initializeGL();
    virtual void paintGL();
    virtual void resizeGL(int width, int height);
    // Without a surface: the background, and the surface made once the paint is over (a view
    // painted is in sight); the surface follows the view's size and shows its cursor.
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The mouse and the wheel reach the viewer's event handlers through the embedded window's
    // event queue, in pixels with y growing downwards.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    // A paint out of sight draws nothing: the view's pane, when its tab is brought to front,
    // asks for the frame that shows the view again.
    void FollowPaneTab();
    // The view's parts reach the view's own state through the functions below.
    friend class ModelViewDrawing;
    friend class ModelViewNavigator;
    friend class ModelViewSnapshots;
    friend class ModelViewSurface;

    // The settings the view draws with (those it was made with, or a chart's).
    ZavuvModelViewProperties& Properties() const { return *m_properties; }
    // The widget's context is about to end (its window changes: the pane floats or docks again):
    // the viewer made in it ends with it, and the next context gets a viewer of its own.
    void EndContext();
    // Repaints now, whatever the time budget says (a camera move, a view action).
    void RepaintAndUpdate();
    // UpdateViewerRegistration without the frame: the next frame reads the scene afresh when the
    // view starts watching it. True when the registration changed.
    bool FollowSight();
    // Writes a failure to the log: the module and what failed, the context below it.
    static void ReportFailure(const char* context, const char* module, const std::string& what);
    bool IsModelView() const;
    // The container whose scene the view shows: the application's for a model view (null before
    // its first frame), the host's own for a chart view.
    ZEP::ZEPContainer* ViewContainer() const;
    // Whether the drawing objects of the model (or the chart) are made.
    bool AreDrawingObjectsCreated() const { return m_drawingObjectsCreated; }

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
    bool m_active = true;
    bool m_recreateDone = false;
    // Set while the drawing objects wait for the worker to let go of the model (see
    // InitDrawingObjects).
    bool m_drawingObjectsWaiting = false;
    std::vector<std::pair<unsigned int, QAction*>> m_actions;
    bool m_glReady = false;
    bool m_composeOnly = false;
    // The pane whose tab brings the view into sight, once followed (FollowPaneTab).
    bool m_paneTabFollowed = false;
    // The OpenGL surface and its holder (a child widget), null until the view is first to be
    // seen; the format it is made with; a surface asked for after the paint that found the view
    // without one.
    ModelViewSurface* m_surface = nullptr;
    QWidget* m_surfaceHolder = nullptr;
    QSurfaceFormat m_format;
    bool m_surfacePosted = false;
    // The parts.
    ModelViewDrawing m_drawing{*this};
    ModelViewNavigator m_navigator{*this};
    ModelViewSnapshots m_snapshots{*this};
};
