#include "KivStd/KivStdApp.h"

#include "KivGUIPlugin/KivGUIPlugin.h"
#include "KivStd/KivStdGlobalRoot.h"
#include "KivStd/KivStdModule.h"
#include "KivStd/operations/KivOperation.h"
#include "KivStd/outputs/RestoredRowFollowUp.h"
#include "KivStd/projects/KivProject.h"
#include "KivStd/scene/AImageSnap.h"
#include "KivStd/scene/Kiv3DObject.h"
#include "KivStd/scene/KivCamera.h"
#include "KivStd/scene/KivDrawObject.h"
#include "KivStd/scene/KivModelViewDefinition.h"
#include "KivStd/scene/KivObjectLayer.h"
#include "KivStd/scene/KivStdDrawingModel.h"
#include "KivStd/styles/KivStyleNumeric1.h"
#include "KivStd/values/CollectMembersOfClass.h"
#include "Kivlang/AHeldWrites.h"
#include "Kivlang/AWorkerControl.h"
#include "Kivlang/FileMessages.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"
#include "Kivlang/SystemMessages.h"
#include "core/AStdUsrMsg.h"
#include "core/CrashHandler.h"
#include "core/FileReplacement.h"
#include "core/LogPrintf.h"
#include "zep/interaction/ZEPSceneBuild.h"
#include "zep/output/ZEPExport.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPFrameUpdate.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

namespace {

// The view of the model views' user interface, and the view that stands for every view.
constexpr int kUserInterfaceView = 2;
constexpr int kAllViews = 1;

// The scene container's side of a camera's own view state: view states past the two of the
// model views, counted from 3 for the container's life.
class ContainerViewStates final : public KivViewStateSource {
public:
    explicit ContainerViewStates(ZEP::ZEPContainer& container) : m_container(container) {}
    int NewViewState() override { return m_next++; }
    void ApplyModelViewDefinition(KivModelViewDefinition& definition, int viewState) override {
        m_container.ApplyModelViewDefinition(&definition, viewState);
    }

private:
    ZEP::ZEPContainer& m_container;
    int m_next = 3;
};

// Every folder of the model forgets the scene object it had, after a build that failed half-way.
void ForgetSceneObjects(KivFolder& folder) {
    folder.SetSceneComposite(nullptr);
    for (KivObject* member : folder.GetMembers()) {
        if (!member->IsReferenceFlagSet() && member->IsFolder())
            ForgetSceneObjects(static_cast<KivFolder&>(*member));
    }
}

} // namespace

KivStdApp::KivStdApp()
    : m_sceneVariables(EvalMoment::ModelSceneVar, &GetMainFolder()),
      m_defaultNumberStyle(std::make_unique<KivStyleNumeric1>(
          nullptr, ACollectedStr::Collect(""),
          MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal))) {
    m_defaultNumberStyle->SetRuntimeClass(KivStyleNumeric1::GetRuntimeClass());
    m_defaultNumberStyle->GetDigits().Data()[0] = 17;
    // A replayed step turns the model's frames as the computed step did: each derives its
    // orientation again from its restored rotation matrix, which the scene draws.
    SetRestoredRowFollowUp([this] {
        for (Kiv3DObject* object : m_3DObjects)
            object->UpdateEulerParameters();
    });
}

KivStdApp::~KivStdApp() {
    SetRestoredRowFollowUp({});
}

KivFolder* KivStdApp::GetGlobalFolder() {
    return GetKivStdGlobalRoot();
}

int KivStdApp::LoadModel(AWorkerControl* job, const ACollectedStr& mainFile, const IADataList* arguments) {
    DropViewHistoryBefore(mainFile.GetView());
    // The load deletes the previous model even when the worker did not close it first.
    ForgetModelObjects();
    int loaded = 0;
    try {
        loaded = KivlangApp::LoadModel(job, mainFile, arguments);
    } catch (...) {
        // The failed load deleted what it had built, which the standard views may list.
        ForgetModelObjects();
        throw;
    }
    if (loaded == 0) {
        ForgetModelObjects();
        return loaded;
    }
    m_sceneVariables.Collect();
    m_sceneVariables.Evaluate();
    CollectModelObjects();
    for (KivCamRecorder* recorder : m_camRecorders)
        m_imageSnaps.push_back(std::make_unique<AImageSnap>(*recorder, recorder->GetPxWidth().Data()[0],
                                                            recorder->GetPxHeight().Data()[0],
                                                            recorder->GetAntiAlias().Data()[0]));
    // Collected only: the views update the drawings when they show them. An update here would
    // evaluate every chart's series before any operation has recorded output, and fail the load.
    m_drawScene.SetRoot(&GetMainFolder());
    m_drawScene.Collect();
    // The layers join the system's standard views on the way.
    m_standardViews.Rebuild();
    for (KivCamera* camera : m_cameras)
        camera->UpdatePose();
    return loaded;
}

void KivStdApp::DropViewHistoryBefore(std::string_view nextFile) {
    if (!m_container || nextFile == m_sceneModelPath)
        return;
    std::lock_guard<ZEP::ZEPContainer> sceneLock(*m_container);
    if (m_container->IsFirstEntryOpen()) {
        m_container->LetFirstEntryGo();
        m_viewHistoryDropped = true;
    }
}

int KivStdApp::CloseModel(AWorkerControl* job) {
    // The worker's load closes the model first.
    if (job != nullptr && job->GetKind() == WorkerProtocol::KindModelLoad)
        DropViewHistoryBefore(job->GetName().GetView());
    // The operations go with the model: neither selection may outlive them.
    m_selected = nullptr;
    KivOperation::SetSelectedOperation(nullptr);
    ForgetModelObjects();
    if (KivFolder* global = GetGlobalFolder())
        global->ResetUpdateState();
    return KivlangApp::CloseModel(job);
}

int KivStdApp::OnOperationSelected(AWorkerControl* job) {
    KivOperation* operation = KivOperation::DynamicCast(job != nullptr ? job->GetObject() : nullptr);
    m_selected = operation;
    if (operation == nullptr)
        return 0;
    return KivOperation::SetSelectedOperation(operation);
}

int KivStdApp::RunSelectedOperation(AWorkerControl* job) {
    if (m_selected == nullptr)
        return 0;
    m_selected->Run();
    return 1;
}

void KivStdApp::OnStepEnd() {
    m_sceneVariables.Evaluate();
    for (KivCamera* camera : m_cameras)
        camera->UpdatePose();
    // While an analysis runs, only the ends of its time steps take the recorders' pictures.
    const bool pictures = KivOperation::IsPictureStep();
    const int triggered = pictures ? CountTriggeredRecorders() : 0;
    // The views want the step's state once they have drawn the last one brought to them.
    const bool viewShown = m_container && m_visibleModelViews.load() > 0 && !m_viewDragActive.load() &&
                           m_container->IsGraphWanted();
    // The scene's update and the recorders' pictures may show recorded outputs (a chart): the
    // rows held back reach them first. The scene variables that read outputs depend on them, and
    // their output folder holds no rows; the drawings' own step data read current values.
    if (triggered > 0 || viewShown)
        AHeldWrites::WriteAllHeld();
    std::unique_lock<ZEP::ZEPContainer> sceneLock;
    if (m_container && pictures && !m_camRecorders.empty()) {
        // The recorders take every picture they are asked for: the step waits for the scene.
        sceneLock = std::unique_lock<ZEP::ZEPContainer>(*m_container);
        if (viewShown || triggered > 0) {
            // A recorder pictures the model where it stands now: the drawings read its geometry
            // before the graph follows them.
            if (triggered > 0)
                RefreshDrawingsForPictures();
            ZEP::UpdateSceneAfterStep(*m_container);
            m_container->MarkGraphFollowed();
        }
    } else if (viewShown) {
        // The views draw the newest state they find: while one draws (it holds the scene lock),
        // this step's state is not drawn and the step goes on; a later step's end brings the
        // graph up to date.
        sceneLock = std::unique_lock<ZEP::ZEPContainer>(*m_container, std::try_to_lock);
        if (sceneLock.owns_lock()) {
            ZEP::UpdateSceneAfterStep(*m_container);
            m_container->MarkGraphFollowed();
        }
    }
    if (pictures)
        RecordCameraImages();
    // The drawings' own values of the step (a muscle's export colour) follow every step, shown or
    // not, after the geometry pass when there was one.
    m_drawScene.StepObjects();
    sceneLock = {};
    // A recorder renders in a view state of its own; the user interface's view is the current one
    // again (a container that a recorder made during this step is not under sceneLock).
    if (m_container && m_container->GetCurrentView() != kUserInterfaceView) {
        std::lock_guard<ZEP::ZEPContainer> viewLock(*m_container);
        m_container->SetCurrentView(kUserInterfaceView);
    }
}

void KivStdApp::RecordCameraImages() {
    // A container that this step makes has missed the step's graph update: it gets one before
    // its first picture (its scene lock is held by then).
    const bool existed = m_container != nullptr;
    bool updated = existed;
    const auto sceneContainer = [this, &updated]() -> ZEP::ZEPContainer* {
        ZEP::ZEPContainer* container = GetSceneContainer();
        if (container != nullptr && !updated) {
            updated = true;
            const std::lock_guard<ZEP::ZEPContainer> sceneLock(*container);
            RefreshDrawingsForPictures();
            ZEP::UpdateSceneAfterStep(*container);
        }
        return container;
    };
    ::RecordCameraImages(m_imageSnaps, sceneContainer, [this] { return GetViewStateSource(); });
}

void KivStdApp::RefreshDrawingsForPictures() {
    try {
        m_drawScene.Update();
    } catch (const AUsrIO::AStdUsrMsg& message) {
        // A drawing that cannot read the model is pictured as it was; the step goes on.
        AUsrIO::AUsrMsg::WriteToLog(message);
        LogPrintf(message.GetLogTarget(), "  %s\n", "Model graph could not be updated.");
        std::fflush(stdout);
    }
}

int KivStdApp::CountTriggeredRecorders() const {
    int count = 0;
    for (const KivCamRecorder* recorder : m_camRecorders) {
        if (recorder->GetTrig().IsOn())
            ++count;
    }
    return count;
}

std::vector<std::string> KivStdApp::GetGUIPluginIds() const {
    std::vector<std::string> ids;
    ids.reserve(m_guiPlugins.size());
    for (const KivGUIPlugin* plugin : m_guiPlugins)
        ids.push_back(plugin->GetPluginId());
    return ids;
}

KivGUIPlugin* KivStdApp::FindGUIPlugin(std::string_view id) const {
    for (KivGUIPlugin* plugin : m_guiPlugins) {
        if (plugin->GetPluginId() == id)
            return plugin;
    }
    return nullptr;
}

bool KivStdApp::IsGUIPluginActive(std::string_view id) const {
    KivGUIPlugin* plugin = FindGUIPlugin(id);
    return plugin != nullptr && plugin->IsRunning();
}

ZEP::ZEPContainer* KivStdApp::GetSceneContainer() {
    if (!m_container) {
        m_container = std::make_unique<ZEP::ZEPContainer>();
        m_container->SetDrawingModel(&KivStdDrawingModel::Instance());
        m_viewStates = std::make_unique<ContainerViewStates>(*m_container);
    }
    if (m_container->IsSceneBuilt() || !IsModelLoaded())
        return m_container.get();
    if (!BuildScene())
        return nullptr;
    m_sceneBuilt = true;
    m_container->SetCurrentView(kUserInterfaceView);
    if (auto* project = KivProject::DynamicCast(GetMainFolder().GetActiveProject())) {
        if (KivProjectModelViewDefinition* view = project->GetStartView())
            m_container->ApplyProjectModelViewDefinition(view, kUserInterfaceView);
    }
    // A reload of the same model shows the standard view the user had chosen.
    if (!m_standardViews.GetSelectedName().empty())
        m_standardViews.SelectByName(m_standardViews.GetSelectedName());
    const std::string& mainFile = GetMainFolder().GetMainFilePath();
    m_sameModel = mainFile == m_sceneModelPath;
    if (!m_sameModel) {
        std::lock_guard<ZEP::ZEPContainer> sceneLock(*m_container);
        m_container->ClearViewHistory();
        m_container->CaptureViewState();
        m_container->PushViewState();
    } else if (m_viewHistoryDropped) {
        // The same file again after a load of another that failed: the scene built stands for the
        // one whose first entry went (the scene takes nothing in, as on any reload of the file).
        std::lock_guard<ZEP::ZEPContainer> sceneLock(*m_container);
        m_container->ClearViewHistory();
        m_container->PushViewState();
    }
    m_viewHistoryDropped = false;
    m_sceneModelPath = mainFile;
    return m_container.get();
}

bool KivStdApp::BuildScene() {
    constexpr const char* failure = "Model view graph could not be created.";
    try {
        std::lock_guard<ZEP::ZEPContainer> sceneLock(*m_container);
        // Every view sees what the build shows (the container has no tree to tell yet).
        m_container->SetCurrentView(kAllViews);
        ZEP::BuildModelScene(m_container.get(), &GetMainFolder());
        ++m_sceneBuildCount;
        return true;
    } catch (const AUsrIO::AStdUsrMsg& message) {
        AUsrIO::AUsrMsg::WriteToLog(message);
        LogPrintf(LogTargets::Kivlang.Error, "  %s\n", failure);
    } catch (...) {
        const std::optional<std::string> text = GetCurrentExceptionMessage();
        AUsrIO::AUsrMsg::WriteToLog(
            ASystemMessages::AError_UnknownError(text ? std::optional<std::string_view>(*text) : std::nullopt,
                                                 "Model View Graph Creation", failure));
    }
    std::fflush(stdout);
    // No scene object may outlive the tree it belonged to.
    ForgetSceneObjects(GetMainFolder());
    m_viewStates.reset();
    m_container.reset();
    return false;
}

bool KivStdApp::ApplyModelViewDefinition(KivStandardModelViewDefinition* definition) {
    if (definition == nullptr)
        return false;
    return m_standardViews.SelectDefinition(definition);
}

bool KivStdApp::ExportSceneAsVrml(const std::string& path, std::string* failure) {
    const auto report = [&path, failure](const std::string& explanation) {
        AErrorInFile(path.c_str(), explanation.c_str(), std::nullopt, true).Report(__FILE__, __LINE__);
        if (failure != nullptr)
            *failure = explanation;
        return false;
    };
    // The drawings that model objects put off (default drawings, a constraint's reaction) are
    // made, and the list is what a load that made them at once listed: it is taken again when
    // anything made members put off since it was taken (the export, or the scene and the trees
    // before it).
    MakeMembersPutOffBelow(&GetMainFolder());
    if (const std::uint64_t builds = KivFolder::GetPutOffMemberBuilds(); builds != m_drawObjectsBuilds) {
        m_drawObjects.clear();
        CollectMembersOfClasses(GetMainFolder(), m_drawObjects);
        m_drawObjects.shrink_to_fit();
        m_drawObjectsBuilds = builds;
    }
    // The whole file goes into a new file beside the old one, which it replaces when complete.
    std::string reason;
    FileReplaceResult result = FileReplaceResult::Done;
    try {
        result = ReplaceFileByWriting(
            path,
            [this](std::ostream& out) {
                out << "#VRML V2.0 utf8\n"
                    << "Group {\n"
                    << "children [\n";
                for (KivDrawObject* drawing : m_drawObjects) {
                    try {
                        drawing->WriteVrml(out);
                    } catch (const ZEP::NonFiniteCoordinate&) {
                        throw KivErrorInObject_IncompleteCodedError(
                            drawing,
                            "The drawing cannot be exported: a coordinate of it is not a finite number.",
                            AUsrIO::FatalError);
                    }
                }
                out << "] }\n";
            },
            reason);
    } catch (const AUsrIO::AStdUsrMsg& message) {
        // A drawing that cannot be written stops the export with its message.
        AUsrIO::AUsrMsg::WriteToLog(message);
        if (failure != nullptr) {
            std::ostringstream text;
            message.Render(text, ATex::Plain, 0);
            *failure = text.str();
        }
        return false;
    }
    if (result == FileReplaceResult::OpenFailed)
        return report("The VRML file could not be opened for writing. " + reason + ".");
    if (result != FileReplaceResult::Done)
        return report("The VRML file could not be written. " + DescribeFileReplaceFailure(result, reason));
    return true;
}

bool KivStdApp::ExportScene(const std::string& path, std::string& failure) {
    ZEP::ZEPContainer* container = GetSceneContainer();
    if (container == nullptr) {
        failure = "The model scene could not be built.";
        AErrorInFile(path.c_str(), failure.c_str(), std::nullopt, true).Report(__FILE__, __LINE__);
        return false;
    }
    std::lock_guard<ZEP::ZEPContainer> sceneLock(*container);
    // Without a view (unattended) the scene's nodes are made here: the file holds them, and they
    // place every drawing inside the drawings around it.
    if (container->GetRootNode() == nullptr)
        container->AttachRootNode();
    // The scene shows the model where it stands now.
    RefreshDrawingsForPictures();
    ZEP::UpdateSceneAfterStep(*container);
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".x3d")
        return container->ExportX3d(path, &failure);
    if (extension == ".wrl" || extension == ".vrml")
        return ExportSceneAsVrml(path, &failure);
    if (!container->ExportNodeFile(path, &failure)) {
        AErrorInFile(path.c_str(), ("The scene file could not be written. " + failure).c_str(), std::nullopt,
                     true)
            .Report(__FILE__, __LINE__);
        return false;
    }
    return true;
}

void KivStdApp::ForgetModelObjects() {
    // The recorders' renderers stop before the scene they show is cleared.
    m_imageSnaps.clear();
    // The scene mirrors the model that goes; the container stays for the next one.
    if (m_container) {
        std::lock_guard<ZEP::ZEPContainer> sceneLock(*m_container);
        m_container->ClearScene();
    }
    m_drawObjects.clear();
    m_cameras.clear();
    m_camRecorders.clear();
    m_3DObjects.clear();
    m_guiPlugins.clear();
    m_sceneVariables.Clear();
    m_drawScene.ResetObjects();
    m_drawScene.Clear();
    m_standardViews.ClearLists();
    if (KivFolder* global = GetGlobalFolder())
        ForgetModelObjectsOfStandardViews(*global);
}

void KivStdApp::CollectModelObjects() {
    const KivFolder& main = GetMainFolder();
    // Counted before the walk: a making during it has the export take the list again.
    m_drawObjectsBuilds = KivFolder::GetPutOffMemberBuilds();
    CollectMembersOfClasses(main, m_drawObjects, m_cameras, m_camRecorders, m_guiPlugins, m_3DObjects);
    // The long lists of a large model keep their exact size, not what their growth left.
    m_drawObjects.shrink_to_fit();
    m_3DObjects.shrink_to_fit();
    m_drawScale = ComputeDrawScale();
    Kiv3DObject::SetDefaultDrawSize(m_drawScale);
    for (Kiv3DObject* object : m_3DObjects)
        object->SetDrawDefaults();
}

double KivStdApp::ComputeDrawScale() const {
    // Objects without a size of their own answer the default size: the previous model's scale
    // must not enter the new one.
    Kiv3DObject::SetDefaultDrawSize(0.0);
    double largest = 0.0;
    for (const Kiv3DObject* object : m_3DObjects) {
        double size = object->GetDrawSize();
        if (!std::isfinite(size)) {
            Kiv3DObject::SetDefaultDrawSize(largest);
            size = object->GetDrawSize();
        }
        // A size that stays NaN or infinite leaves the scale as it is.
        if (std::isfinite(size) && size > largest)
            largest = size;
    }
    return largest > 0.0 ? largest : 1.0;
}
