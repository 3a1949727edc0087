#pragma once
// KivStdApp: the application object of the standard class library, the base of the console and
// desktop applications. Its global folder is the standard global root "Global" (made, together
// with the numerical libraries' thread settings and the first application of the System values,
// by the standard library's start-up, see KivStdModule.h). It keeps:
//   - the default number style (no name, 17 significant digits);
//   - the evaluator of the model's scene variables (moment ModelSceneVar), collected and
//     evaluated after every load and evaluated again at the end of every step that updates the
//     model scene (OnStepEnd);
//   - after every load, lists of the model's drawing objects, cameras, camera recorders, 3-D
//     objects and GUI plug-ins, in depth-first member order, and the model's draw scale; every
//     close (and every load, before it starts) empties them;
//   - the operation the user selected, which it runs when the user or a macro asks;
//   - the model's scene: one scene container (ZEP::ZEPContainer) that every model view and the
//     camera recorders share, built on demand for each loaded model (GetSceneContainer) and
//     updated at the end of every step that a view or a recorder needs; the model's drawing
//     objects (ADrawScene) and its standard views (AStandardModelViewRegistry).
//
// Threads: the worker calls the load, close, run and OnStepEnd with the model's data lock held;
// the model views call the scene queries and the visible-view and drag notices from the user
// interface thread. The scene is shared under the container's scene lock (OnStepEnd holds it for
// the graph update and the recording, and leaves the views' update out while a view draws); the
// view count and the drag flag are atomic.
//
// The worker reaches it through the application object's operations (see KivlangApp.h):
// LoadModel, CloseModel, OnOperationSelected (selecting an operation) and RunSelectedOperation
// (running it).

#include "KivStd/scene/ADrawScene.h"
#include "KivStd/scene/AStandardModelViewRegistry.h"
#include "KivStd/scene/KivSceneHost.h"
#include "Kivlang/AExpressionHandler.h"
#include "Kivlang/KivlangApp.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class Kiv3DObject;
class KivCamera;
class KivCamRecorder;
class KivDrawObject;
class KivGUIPlugin;
class KivOperation;
class KivStandardModelViewDefinition;
class KivStyleNumeric1;
class KivViewStateSource;
class AImageSnap;

class KivStdApp : public KivlangApp, public KivSceneHost {
public:
    KivStdApp();
    ~KivStdApp() override;

    // The standard global root made at start-up.
    KivFolder* GetGlobalFolder() override;
    // The number style used where no other is given: no name, "Digits" 17.
    KivStyleNumeric1& GetDefaultNumberStyle() { return *m_defaultNumberStyle; }

    // Loads the model (see KivlangApp::LoadModel), then evaluates its scene variables and fills
    // the object lists, the draw scale, the draw scene (collected, not updated) and the registry
    // of standard views. A load that fails leaves the lists empty.
    int LoadModel(AWorkerControl* job, const ACollectedStr& mainFile, const IADataList* arguments) override;
    // Forgets the selected operation (also as the process-wide selection), empties the object
    // lists and the scene-variable evaluator, resets the objects of the global root, then closes
    // the model.
    int CloseModel(AWorkerControl* job) override;
    // The job's object (a linked reference: its target) becomes the selected operation when it is
    // a KivOperation (1); otherwise the selection is cleared (0).
    int OnOperationSelected(AWorkerControl* job) override;
    // Runs the selected operation (KivOperation::Run): 1; 0 when none is selected.
    int RunSelectedOperation(AWorkerControl* job) override;
    // The end of a step that updates the model scene: the scene variables are evaluated again, so
    // that their expressions see the model's current state, then every camera of the model takes
    // its pose from them (KivCamera::UpdatePose). The model graph is updated when a model view is
    // visible, not being dragged and has drawn what the last update left (ZEPContainer::
    // IsGraphWanted), or a camera recorder is triggered; then the recorders record
    // (RecordCameraImages), every drawing steps its own data (ADrawScene::StepObjects, with or
    // without a container), and view 2 becomes the current view again. On a step that takes
    // pictures in a model with camera recorders the scene lock is held from the update to the
    // drawings' step; for the views alone the update takes the lock only when it is free: while
    // a view draws, the step's state is left out and the step goes on. The recorders count as
    // triggered and record only when the update takes pictures (KivOperation::IsPictureStep:
    // while an analysis runs, only at the ends of its time steps).
    void OnStepEnd() override;

    KivOperation* GetSelectedOperation() const { return m_selected; }

    // --- The loaded model's objects -------------------------------------------------------------
    // Each list holds the model's objects of its class, depth first in member order (a folder
    // before the objects inside it), references neither followed nor listed.

    const std::vector<KivDrawObject*>& GetDrawObjects() const { return m_drawObjects; }
    const std::vector<KivCamera*>& GetCameras() const { return m_cameras; }
    const std::vector<KivCamRecorder*>& GetCamRecorders() const { return m_camRecorders; }
    const std::vector<Kiv3DObject*>& Get3DObjects() const { return m_3DObjects; }
    const std::vector<KivGUIPlugin*>& GetGUIPlugins() const { return m_guiPlugins; }
    // The model's characteristic size for default drawing sizes, 0 before the first load: after
    // a load the largest size that the model's 3-D objects report (Kiv3DObject::GetDrawSize), 1.0
    // when none reports a positive one. An object whose size is not a finite number is asked
    // again with the largest size so far as the default size; what it then answers counts only
    // when it is finite. The scale becomes the default size of 3-D objects, and every 3-D object
    // then fills its drawing sizes that the model left open (Kiv3DObject::SetDrawDefaults).
    double GetDrawScale() const { return m_drawScale; }
    // The camera recorders whose "Trig" is On.
    int CountTriggeredRecorders() const;
    const AExpressionHandler& GetSceneVariables() const { return m_sceneVariables; }

    // The plug-in ids of the GUI plug-ins, in list order.
    std::vector<std::string> GetGUIPluginIds() const;
    // The first GUI plug-in whose id is exactly `id` (case-sensitive); null when none is.
    KivGUIPlugin* FindGUIPlugin(std::string_view id) const;
    // Whether the GUI plug-in with this id is in the model and its process runs. The desktop
    // application answers isPluginActive with it; the console, which starts no plug-ins, keeps
    // the language application's answer.
    bool IsGUIPluginActive(std::string_view id) const;

    // --- The model's scene -----------------------------------------------------------------------

    // The scene container, made on the first call. The first call after a load builds the
    // model's scene in it (view 1, under the scene lock), makes view 2 current, applies the
    // project's start view and the selected standard view (by name, so a reload keeps it) to
    // view 2; for another main file than the last scene's, the view history starts anew with the
    // current state as its first entry, for the same one it is kept. A build that fails is
    // logged ("Model view graph could not be created.") and leaves no container: null. The
    // caller holds the model's data lock (the worker does).
    ZEP::ZEPContainer* GetSceneContainer() override;
    ZEP::ZEPContainer* PeekSceneContainer() const override { return m_container.get(); }
    // A scene was built at least once (never cleared).
    bool IsSceneBuilt() const override { return m_sceneBuilt; }
    // How many times the model's scene has been built in this process: once per load that a view
    // showed.
    std::uint64_t GetSceneBuildCount() const { return m_sceneBuildCount; }
    // The last build showed the same main file as the one before it.
    bool IsSameModelScene() const { return m_sameModel; }
    ADrawScene& GetDrawScene() override { return m_drawScene; }
    // The container's side of the cameras' own view states (KivCamera::GetRenderViewState): new
    // view states count from 3, and a definition is carried out on a view state. Null while
    // there is no container.
    KivViewStateSource* GetViewStateSource() { return m_viewStates.get(); }

    // A model view became visible, or was hidden or closed (the user interface's thread).
    void AddVisibleModelView() { ++m_visibleModelViews; }
    void RemoveVisibleModelView() { --m_visibleModelViews; }
    int GetVisibleModelViewCount() const { return m_visibleModelViews.load(); }
    // A model view is being dragged (rotated, panned, zoomed): the step ends leave its graph alone.
    void SetViewDragActive(bool active) { m_viewDragActive = active; }
    bool IsViewDragActive() const { return m_viewDragActive.load(); }

    // The standard views of the model and the system, and the one selected.
    AStandardModelViewRegistry& GetModelViewDefinitions() { return m_standardViews; }
    // Selects the standard view and carries it out on view 2 when the scene is built; false for
    // no definition or an unbuilt scene (AStandardModelViewRegistry::SelectDefinition).
    bool ApplyModelViewDefinition(KivStandardModelViewDefinition* definition);
    // Forgets the standard views and the selected name: another main file is opened.
    void ResetModelViewDefinitions() { m_standardViews.Reset(); }

    // Writes the drawings of the model as a VRML 2.0 file: the header lines "#VRML V2.0 utf8",
    // "Group {" and "children [", every drawing's own nodes in list order (ADrawObject::WriteVrml),
    // and "] }". The text goes into a new file beside the named one, which takes its place only
    // when complete. A file that cannot be made or written is reported (AErrorInFile on the path)
    // and answers false, the earlier file untouched; so does a drawing that stops the export with
    // its message (a coordinate that is not a finite number among them). `failure`, when given,
    // receives what failed.
    bool ExportSceneAsVrml(const std::string& path, std::string* failure = nullptr);
    // The model scene, built when it is not yet and brought up to the model's current state,
    // exported in the format of the name's extension (KivSceneHost::ExportScene).
    bool ExportScene(const std::string& path, std::string& failure) override;

    // The picture makers of the camera recorders, one per recorder in list order, made by every
    // load with the recorder's pxWidth, pxHeight and AntiAlias and shut down by the close.
    const std::vector<std::unique_ptr<AImageSnap>>& GetImageSnaps() const { return m_imageSnaps; }

private:
    // The camera recorders' step, run by OnStepEnd after the graph update: every camera recorder
    // in list order. When the step began with a container, its scene lock is held here already;
    // a recorder that makes the container (GetSceneContainer) takes the lock itself.
    void RecordCameraImages();
    // The drawings read the model's current geometry (ADrawScene::Update) for the recorders'
    // pictures; a drawing's failure is logged and the step goes on.
    void RefreshDrawingsForPictures();
    // Builds the model's scene in the container (step 3 on of GetSceneContainer); false when
    // the build failed and the container is gone.
    bool BuildScene();

    // Empties the object lists, the scene-variable evaluator, the draw scene and the standard
    // views (the selected name stays), and clears the scene.
    void ForgetModelObjects();
    // A model of another file than the scene's comes next: its scene starts a view history of
    // its own (GetSceneContainer), so a first entry that still stands for the scene that goes is
    // let go (ZEPContainer::LetFirstEntryGo) rather than written out as the scene is cleared.
    // The next scene built, whichever file it shows, then starts a new history.
    void DropViewHistoryBefore(std::string_view nextFile);
    void CollectModelObjects();
    // The draw scale of the 3-D objects (see GetDrawScale); sets the default size on the way.
    double ComputeDrawScale() const;

    KivOperation* m_selected = nullptr;
    AExpressionHandler m_sceneVariables;
    std::vector<KivDrawObject*> m_drawObjects;
    // The count of folders that had made members put off when m_drawObjects was taken.
    std::uint64_t m_drawObjectsBuilds = 0;
    std::vector<KivCamera*> m_cameras;
    std::vector<KivCamRecorder*> m_camRecorders;
    std::vector<Kiv3DObject*> m_3DObjects;
    std::vector<KivGUIPlugin*> m_guiPlugins;
    double m_drawScale = 0.0;
    std::unique_ptr<KivStyleNumeric1> m_defaultNumberStyle;

    // The model's scene. The container goes first when the application goes.
    ADrawScene m_drawScene;
    AStandardModelViewRegistry m_standardViews;
    std::string m_sceneModelPath;
    std::atomic<int> m_visibleModelViews{0};
    std::atomic<bool> m_viewDragActive{false};
    bool m_sceneBuilt = false;
    std::uint64_t m_sceneBuildCount = 0;
    bool m_sameModel = false;
    // The view history went with the last model's scene: the next scene starts a new one.
    bool m_viewHistoryDropped = false;
    std::unique_ptr<ZEP::ZEPContainer> m_container;
    std::unique_ptr<KivViewStateSource> m_viewStates;
    // Declared last, so that the renderers go before the scene they show.
    std::vector<std::unique_ptr<AImageSnap>> m_imageSnaps;
};
