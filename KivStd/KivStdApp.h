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
//   - the operation the user selected, which it runs when the user or a macro asks.
//
// The worker reaches it through the application object's operations (see KivlangApp.h):
// LoadModel, CloseModel, OnOperationSelected (selecting an operation) and RunSelectedOperation
// (running it).

#include "Kivlang/AExpressionHandler.h"
#include "Kivlang/KivlangApp.h"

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
class KivStyleNumeric1;

class KivStdApp : public KivlangApp {
public:
    KivStdApp();
    ~KivStdApp() override;

    // The standard global root made at start-up.
    KivFolder* GetGlobalFolder() override;
    // The number style used where no other is given: no name, "Digits" 17.
    KivStyleNumeric1& GetDefaultNumberStyle() { return *m_defaultNumberStyle; }

    // Loads the model (see KivlangApp::LoadModel), then evaluates its scene variables and fills
    // the object lists and the draw scale. A load that fails leaves the lists empty.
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
    // its pose from them (KivCamera::UpdatePose).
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

private:
    // Empties the object lists and the scene-variable evaluator.
    void ForgetModelObjects();
    void CollectModelObjects();
    // The draw scale of the 3-D objects (see GetDrawScale); sets the default size on the way.
    double ComputeDrawScale() const;

    KivOperation* m_selected = nullptr;
    AExpressionHandler m_sceneVariables;
    std::vector<KivDrawObject*> m_drawObjects;
    std::vector<KivCamera*> m_cameras;
    std::vector<KivCamRecorder*> m_camRecorders;
    std::vector<Kiv3DObject*> m_3DObjects;
    std::vector<KivGUIPlugin*> m_guiPlugins;
    double m_drawScale = 0.0;
    std::unique_ptr<KivStyleNumeric1> m_defaultNumberStyle;
};
