#pragma once
// ZEP::ZEPContainer: the root of one scene (the application's model scene, a chart view's
// scene). It owns the root scene object, knows the model and overlay sub-roots, and holds what
// the scene objects share: the scene lock, the update and pass flags, the viewport state that
// screen-dependent objects follow, the interactive view's selection, the history of view
// actions, the current view, the selection material and the axis colours.
//
// Threads and locks. The worker thread (loads, steps, model-view definitions) and the
// user-interface thread (frames, commands, drags, snapshots) both reach a scene. Whoever reads
// or changes the tree holds the scene lock (Lock/Unlock, re-entrant); the operations of the
// container do not take it themselves, except the model-view definitions
// (ApplyModelViewDefinition), which read the model and take both locks in the order below.
// Scene objects read language values (visibility, opacity, colours, frame positions through
// stored pointers) while they update, and the worker writes those values under the model's data
// lock (Kivlang/ADataLock.h). So the two locks are always taken in one order:
//
//     the data lock before the scene lock.
//
// Never take the data lock while holding the scene lock. The worker holds the data lock already
// when it updates the scene after a step. The user-interface thread's frame passes
// (RunFramePasses, ZEPFrameUpdate.h) take the data lock with try_lock before the scene lock and,
// while the worker holds it, skip the passes that re-read language values: the frame still draws
// and nothing waits.

#include "zep/scene/ZEPLock.h"
#include "zep/scene/ZEPTypes.h"

#include <osg/ref_ptr>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

class ADataLock;
class KivFolder;
class KivObject;

namespace osg {
class Material;
class Node;
} // namespace osg

namespace ZEP {

class IDrawingModel;
class IModelViewDefinition;
class ZEPCompositeObject;
class ZEPContainer;
class ZEPObject;

// What the screen-dependent objects (force arrows, screen-sized frames, overlay images) depend
// on: the model view's force-drawing settings and its camera, filled by the view each frame.
struct ViewportState {
    bool ShowTotalForces = true;
    bool ShowComponentForces = false;
    double ForceScale = 0.001;
    double ComponentScale = 0.2;
    double MomentToForceScale = 0.1;
    double MaximumForceLength = 0.25;
    double MinimumForceLength = 0.2;
    Vec3d ReactionForceColor{0.8, 0.3, 0.3};
    Vec3d AppliedForceColor{0.3, 0.8, 0.3};
    Vec3d eyePosition{1.0, 0.0, 0.0};
    EulerParameters rotation{1.0, 0.0, 0.0, 0.0};
    double heightToDistance = 1.0;
    Vec3d lookAtCentre{0.0, 0.0, 0.0};
    bool perspective = false;
    int viewportWidth = 677;
    int viewportHeight = 629;
    double focalHeight = 1.31;
};

// Makes the marker that ZEPCompositeObject::ShowBoundingSpheres shows for one bounding sphere of
// `parent`'s subtree: a scene object at the sphere's centre that takes `records` (the parent's
// view records) as its own, not yet a child of the parent (the composite adds, colours and shows
// it). The scene builders hand their containers the primitives' sphere (ZEPPrimitiveSphere.h).
using BoundingSphereMarkerFactory = std::unique_ptr<ZEPObject> (*)(ZEPContainer* container,
                                                                   ZEPCompositeObject& parent,
                                                                   const BoundingSphere& sphere,
                                                                   const ViewRecordMap& records);

// The width of the view in model units at the centre of the view: the eye's distance to the
// centre times heightToDistance.
double GetViewportWidth(const ViewportState& state);

// Whether the screen-dependent objects must follow a new viewport state: a force setting or
// the viewport size changed, or the eye's distance to the centre times heightToDistance moved
// beyond 1 % of the last one's (a zero product on either side counts as a change). The eye
// position and the rotation alone change nothing on screen sizes.
bool ViewportStateChanged(const ViewportState& current, const ViewportState& last);

class ZEPContainer {
public:
    // An empty scene: no roots, the three update flags set (the first update updates
    // everything), current view 0.
    ZEPContainer();
    // Deletes the tree.
    virtual ~ZEPContainer();
    ZEPContainer(const ZEPContainer&) = delete;
    ZEPContainer& operator=(const ZEPContainer&) = delete;

    // --- The scene lock ----------------------------------------------------------------------
    void Lock();
    // Takes the lock when no other thread holds it: true; false without waiting otherwise.
    bool TryLock();
    // The outermost Unlock of a thread runs, once the lock is free, the work that thread posted
    // with RunWhenUnlocked.
    void Unlock();
    // Work that must not run under the scene lock (a drag's language widgets write their targets
    // through the engine, which takes the data lock and waits for the worker, which may be waiting
    // for the scene lock): posted by a thread that holds the lock, it runs when that thread's
    // outermost Unlock has released it, in the order posted; posted by a thread that does not
    // hold the lock, it runs at once.
    void RunWhenUnlocked(std::function<void()> work);
    // Satisfies the standard lockable requirements: std::lock_guard<ZEPContainer> works.
    void lock() { Lock(); }
    bool try_lock() { return TryLock(); }
    void unlock() { Unlock(); }

    // --- Update flags, handed to every Update ------------------------------------------------
    bool GetRebuildGeometry() const { return m_rebuildGeometry; }
    // Clearing the flag (the end of a model update) also forgets the scene's box.
    void SetRebuildGeometry(bool flag) {
        m_rebuildGeometry = flag;
        if (!flag)
            m_sceneBoxValid = false;
    }
    // The box around the whole scene's bounding spheres, taken once per model update and shared
    // by the drawings that place themselves away from the middle of the scene (measure labels);
    // the unit box around the origin without a root.
    BoundingBox GetSceneBoxOfUpdate();
    bool GetStateChanged() const { return m_stateChanged; }
    void SetStateChanged(bool flag) { m_stateChanged = flag; }
    bool GetFullRedraw() const { return m_fullRedraw; }
    void SetFullRedraw(bool flag) { m_fullRedraw = flag; }

    // --- Pass flags --------------------------------------------------------------------------
    // The model sub-tree needs its update pass.
    bool IsSceneChanged() const { return m_sceneChanged; }
    void SetSceneChanged(bool flag) { m_sceneChanged = flag; }
    // The overlay sub-tree needs its update pass.
    bool IsOverlayChanged() const { return m_overlayChanged; }
    void SetOverlayChanged(bool flag) { m_overlayChanged = flag; }
    // Views ask it before they take the container's lock (a load may be clearing the scene on the
    // worker meanwhile): what they draw they read under the lock.
    bool IsSceneBuilt() const { return m_sceneBuilt.load(std::memory_order_relaxed); }
    void SetSceneBuilt(bool flag) { m_sceneBuilt.store(flag, std::memory_order_relaxed); }
    bool IsWidgetUpdateRunning() const { return m_widgetPassRunning; }
    void SetWidgetUpdateRunning(bool flag) { m_widgetPassRunning = flag; }
    bool IsViewportUpdateRunning() const { return m_viewportPassRunning; }
    void SetViewportUpdateRunning(bool flag) { m_viewportPassRunning = flag; }
    bool IsShowPassRunning() const { return m_showPassRunning; }
    void SetShowPassRunning(bool flag) { m_showPassRunning = flag; }
    bool IsRestorePending() const { return m_restorePending; }
    void SetRestorePending(bool flag) { m_restorePending = flag; }
    // The first drag widget enables the widget pass, the first screen-dependent object the
    // viewport pass.
    bool IsWidgetPassEnabled() const { return m_widgetPassEnabled; }
    void SetWidgetPassEnabled(bool flag) { m_widgetPassEnabled = flag; }
    bool IsViewportPassEnabled() const { return m_viewportPassEnabled; }
    void SetViewportPassEnabled(bool flag) { m_viewportPassEnabled = flag; }

    // --- Camera and viewport -----------------------------------------------------------------
    // The state of the current frame.
    void SetCameraState(const ViewportState& state) { m_viewportState = state; }
    const ViewportState& GetCameraState() const { return m_viewportState; }
    // The state of the last viewport pass.
    void SetViewportCameraState(const ViewportState& state) { m_lastViewportState = state; }
    const ViewportState& GetViewportCameraState() const { return m_lastViewportState; }
    void SetEyePosition(const Vec3d& eye) { m_eyePosition = eye; }
    Vec3d GetEyePosition() const { return m_eyePosition; }
    void SetHeightToDistance(double ratio) { m_heightToDistance = ratio; }
    double GetHeightToDistance() const { return m_heightToDistance; }
    void SetPerspective(bool perspective) { m_perspective = perspective; }
    bool IsPerspective() const { return m_perspective; }
    void SetLookAtCentre(const Vec3d& centre) { m_lookAtCentre = centre; }
    Vec3d GetLookAtCentre() const { return m_lookAtCentre; }
    // The model's force-drawing settings of the view (a KivSceneForceDrawing), which the force
    // drawings read before their own; null (at first and after ClearScene) leaves them the force
    // settings of the camera state. Not owned.
    void SetForceDrawingSettings(KivObject* settings) { m_forceDrawingSettings = settings; }
    KivObject* GetForceDrawingSettings() const { return m_forceDrawingSettings; }

    // --- Roots -------------------------------------------------------------------------------
    ZEPCompositeObject* GetRoot() const { return m_root; }
    ZEPCompositeObject* GetModelRoot() const { return m_model; }
    ZEPCompositeObject* GetOverlayRoot() const { return m_overlay; }
    // Takes the root (owned) and names the model and overlay sub-roots below it (either may be
    // null); the scene builders call it on an empty container.
    void SetRoots(std::unique_ptr<ZEPCompositeObject> root, ZEPCompositeObject* model,
                  ZEPCompositeObject* overlay);
    // The root's node, built and kept on the first call; null without a root and on every
    // later call until ClearScene.
    osg::Node* AttachRootNode();
    osg::Node* GetRootNode() const;
    void UpdateRoot(bool rebuildGeometry, bool stateChanged, bool fullRedraw);
    void CaptureViewState();
    // Deletes the tree (references to overlay objects, the viewing aids among them, become
    // invalid: test IsSceneBuilt) and releases the root node; the container stays usable for the
    // next build.
    void ClearScene();
    // The linked composite above a picked scene object; null without the object or its parent.
    ZEPCompositeObject* FindLinkOf(ZEPObject* primitive) const;
    // The model's main folder, handed by whoever builds the scene (the scene builders take it
    // from their caller: the application's model scene, a model view's object scene); null at
    // first and after ClearScene. Not owned.
    void SetModelFolder(KivFolder* folder) { m_modelFolder = folder; }
    // The folder whose drawings the scene shows: the one the model root mirrors, else the model
    // folder handed; null without both. A definition's "HideAllFirst" and the view history walk
    // it.
    KivFolder* GetModelFolder() const;

    // --- Bounding-sphere markers -------------------------------------------------------------
    // Null at first: the composites of the scene then show no bounding spheres. ClearScene keeps
    // it.
    void SetBoundingSphereMarkerFactory(BoundingSphereMarkerFactory factory) { m_makeSphereMarker = factory; }
    BoundingSphereMarkerFactory GetBoundingSphereMarkerFactory() const { return m_makeSphereMarker; }

    // --- The views' pace ----------------------------------------------------------------------
    // A view drew the graph: the next step end may bring it up to the model's newest state. The
    // step ends leave the graph alone for the views until one has drawn what the last left (the
    // states in between would not be drawn). Wanted at first. Any thread.
    void MarkGraphDrawn() { m_graphWanted.store(true); }
    bool IsGraphWanted() const { return m_graphWanted.load(); }
    // A step end brought the graph up for the views.
    void MarkGraphFollowed() { m_graphWanted.store(false); }

    // --- Current view ------------------------------------------------------------------------
    int GetCurrentView() const { return m_currentView; }
    // Stores the view and, when it changed and there is a root, makes the tree mirror it.
    void SetCurrentView(int view);

    // --- Selection (the interactive view keeps a list; other views only mark their records) --
    bool SelectObject(ZEPObject* object, int view, int filter);
    bool Deselect(ZEPObject* object, int view);
    bool ClearSelection();
    bool HideSelection();
    bool ShowSelection();
    bool ResetSelection();
    bool SetSelectionTransparency(double transparency);
    bool SelectionContains(const ZEPCompositeObject* object) const;
    std::vector<KivObject*> GetSelectedObjects() const;
    const std::vector<ZEPObject*>& GetSelection() const { return m_selection; }

    // --- View-action history -----------------------------------------------------------------
    // Records the model root's view state after a view action; entries undone before are
    // dropped. The first entry of an empty history stands for the scene as it is: it is written
    // out (the model root's GetViewState) only when something reads or applies it, or just
    // before the scene changes what it would hold (NoteViewStateChange), is cleared or gets
    // other roots. A scene that nobody changes keeps the history's first entry for free (an
    // undo or a redo needs two entries: the second push writes the first out).
    void PushViewState();
    // A scene object is about to change what the model root's GetViewState answers (a drawing's
    // settings for the history, the linked children or those that wait): the first entry, while
    // it still stands for the scene (IsFirstEntryOpen), is written out now.
    bool IsFirstEntryOpen() const { return m_firstEntryIsScene; }
    // The first entry, while it stands for the scene, will not be read: the scene goes and the
    // history with it. The entry stays, empty, until the history is cleared; the history itself
    // is left alone (the user interface reads it without the scene lock).
    void LetFirstEntryGo() { m_firstEntryIsScene = false; }
    void NoteViewStateChange() const {
        if (m_firstEntryIsScene)
            WriteOutFirstEntry();
    }
    bool CanUndoViewAction() const;
    bool CanRedoViewAction() const;
    void UndoViewAction();
    void RedoViewAction();
    // Back to the oldest entry.
    void ResetView();
    void ReapplyViewAction();
    void ClearViewHistory();
    void ApplyViewStateEntry(const ViewState& entry);
    std::size_t GetHistorySize() const { return m_history.size(); }
    // The position of the entry shown; GetHistorySize() when none is.
    std::size_t GetHistoryPosition() const { return m_historyCurrent; }
    const ViewState& GetHistoryEntry(std::size_t index) const {
        NoteViewStateChange();
        return m_history.at(index);
    }

    // --- Export (ZEPExport.cpp); the caller holds the scene lock ------------------------------
    // Writes what the scene shows of the model as an X3D document (the model sub-root's WriteX3d;
    // the root's while there is none). The document goes into a new file beside the named one and
    // takes its place only when complete; a file that cannot be made or written, and a drawing
    // that cannot be exported, are reported (AErrorInFile) and answer false with the earlier file
    // untouched; `failure`, when given, receives what failed.
    bool ExportX3d(std::string_view path = "snapshot.x3d", std::string* failure = nullptr) const;
    // Writes the model sub-root's group with osgDB in the format of the name's extension, in the
    // same way through a new file; false without a model sub-root, when no plug-in writes the
    // extension, when a drawing holds a coordinate that is no finite number, and when the file
    // cannot be made or written (the earlier file is kept). It reports nothing: the caller
    // decides; `failure`, when given, receives what failed.
    bool ExportNodeFile(std::string_view fileName, std::string* failure = nullptr) const;

    // --- Object lists (ZEPObjectLists.cpp) ----------------------------------------------------
    // The list operations act on the scene objects of the language objects in a list (the
    // scene objects their folders keep, KivFolder::GetSceneComposite); null entries and objects
    // without a scene object are passed over. The caller holds the scene lock. The model view's
    // commands use view 2 and the filter of the command; the definitions use filter 1.
    //
    // The model's answers about drawings and object lists; without them (null, the start) no
    // object counts as a drawing and none stands for others. Not owned.
    void SetDrawingModel(const IDrawingModel* model) { m_drawingModel = model; }
    const IDrawingModel* GetDrawingModel() const { return m_drawingModel; }
    // Each drawing object of the list, and each direct drawing member of the other entries, is
    // hidden (SetVisible false) and deselected in the view. Sets sceneChanged; answers true.
    bool HideObjects(const std::vector<KivObject*>& list, int view, int filter);
    // A drawing object of the list is shown unless modelDefinedOnly and its "Visible" is Off;
    // for another entry, its direct drawing members whose "Visible" is On. With modelDefinedOnly
    // false, an entry that showed nothing that way shows the drawings generated for it. Runs
    // with showPassRunning set and the model root unmarked before and after; sets sceneChanged;
    // answers true.
    bool ShowObjects(const std::vector<KivObject*>& list, int view, int filter, bool modelDefinedOnly);
    // Selects the scene object of each entry that matches the filter (SelectObject); entries are
    // not expanded to their members. Answers true.
    bool SelectObjects(const std::vector<KivObject*>& list, int view, int filter);
    // Each drawing object of the list, and each direct drawing member of the other entries, that
    // is visible in the view gets the opacity 1 - transparency; hidden ones keep theirs. Answers
    // true.
    bool SetTransparency(const std::vector<KivObject*>& list, double transparency, int view, int filter);
    // The view's records of each entry's scene object become the common view's again
    // (ResetView), then each is deselected in the view. Sets sceneChanged.
    void ResetObjects(const std::vector<KivObject*>& list, int view, int filter);
    // Deselects each entry's scene object in the view. Answers true.
    bool DeselectObjects(const std::vector<KivObject*>& list, int view);
    // Appends the object, when it passes the class filter, and the folders among the objects it
    // stands for (IDrawingModel::CollectObjectList); then does the same for each member folder,
    // in member order, whether the object passed or not.
    void CollectDrawables(KivObject* object, std::vector<KivObject*>& list, int classFilter) const;
    // The class filters of language objects: 0 and 1 accept every object; 2 to 7 the segments,
    // muscles, joints, forces, kinematic measures and reference frames and their derived
    // classes (by class name); codes above 7 accept nothing.
    static bool MatchesClassFilter(int classFilter, const KivObject& object);

    // --- Model-view definitions (ZEPObjectLists.cpp) -----------------------------------------
    // Carries out the definition on the view: with "HideAllFirst" every drawing of the model
    // (GetModelFolder) is hidden and deselected; then each draw group's objects (each resolved
    // to the folder it refers to; other objects left out) get the group's actions with filter 1.
    // A null definition does nothing. Takes the model's data lock (when given; the worker, which
    // holds it already, need not) and then the scene lock, and lets go of both at the end. A failure ends the
    // definition where it happened, keeping what was done, and is written to the log: a user
    // message followed by the line "  Model View Definition", any other failure as an unknown
    // error "Setting ModelView Definition failed." of the module "Model View Definition".
    void ApplyModelViewDefinition(IModelViewDefinition* definition, int view, ADataLock* dataLock = nullptr);
    // The same for the project's definition.
    void ApplyProjectModelViewDefinition(IModelViewDefinition* definition, int view,
                                         ADataLock* dataLock = nullptr);

    // --- Other -------------------------------------------------------------------------------
    // Selected primitives draw with it: emission (0.8, 0, 0, 1) on both faces.
    osg::Material* GetSelectionMaterial() const;
    Vec3d GetAxisColorX() const { return {0.8, 0.3, 0.3}; }
    Vec3d GetAxisColorY() const { return {0.3, 0.8, 0.3}; }
    Vec3d GetAxisColorZ() const { return {0.3, 0.3, 0.8}; }

private:
    osg::ref_ptr<osg::Node> m_rootNode;
    std::unique_ptr<ZEPCompositeObject> m_rootOwner;
    ZEPCompositeObject* m_root = nullptr;
    ZEPCompositeObject* m_model = nullptr;
    ZEPCompositeObject* m_overlay = nullptr;
    osg::ref_ptr<osg::Material> m_selectionMaterial;
    std::vector<ZEPObject*> m_selection;
    bool m_sceneChanged = false;
    bool m_overlayChanged = false;
    bool m_rebuildGeometry = true;
    bool m_sceneBoxValid = false;
    BoundingBox m_sceneBox;
    std::atomic<bool> m_sceneBuilt{false};
    bool m_stateChanged = true;
    bool m_fullRedraw = true;
    bool m_widgetPassRunning = false;
    bool m_viewportPassRunning = true;
    bool m_showPassRunning = false;
    Vec3d m_eyePosition{0.0, 0.0, 0.0};
    double m_heightToDistance = 0.0;
    bool m_perspective = false;
    Vec3d m_lookAtCentre{0.0, 0.0, 0.0};
    bool m_widgetPassEnabled = false;
    bool m_viewportPassEnabled = false;
    ViewportState m_viewportState;
    ViewportState m_lastViewportState;
    // The first entry, while m_firstEntryIsScene, is an empty placeholder for the scene's state.
    mutable std::deque<ViewState> m_history;
    mutable bool m_firstEntryIsScene = false;
    std::size_t m_historyCurrent = 0; // m_history.size() for the end
    bool m_restorePending = false;
    int m_currentView = 0;
    std::atomic<bool> m_graphWanted{true};
    std::unique_ptr<lock_base> m_sceneLock;
    // The thread holding the scene lock and how often it took it; the work it posted.
    std::atomic<std::thread::id> m_lockOwner{};
    int m_lockDepth = 0;
    std::vector<std::function<void()>> m_afterUnlock;
    const IDrawingModel* m_drawingModel = nullptr;
    KivObject* m_forceDrawingSettings = nullptr;
    KivFolder* m_modelFolder = nullptr;
    BoundingSphereMarkerFactory m_makeSphereMarker = nullptr;

    // Fills the first entry from the scene as it is now, once.
    void WriteOutFirstEntry() const;
    // Steps 2 to 4 of a definition, under both locks.
    void RunModelViewDefinition(IModelViewDefinition& definition, int view);
};

} // namespace ZEP
