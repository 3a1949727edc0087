#include "KivStd/KivStdApp.h"

#include "KivGUIPlugin/KivGUIPlugin.h"
#include "KivStd/KivStdGlobalRoot.h"
#include "KivStd/KivStdModule.h"
#include "KivStd/operations/KivOperation.h"
#include "KivStd/scene/Kiv3DObject.h"
#include "KivStd/scene/KivCamera.h"
#include "KivStd/scene/KivDrawObject.h"
#include "KivStd/scene/KivObjectLayer.h"
#include "KivStd/styles/KivStyleNumeric1.h"
#include "KivStd/values/CollectMembersOfClass.h"
#include "Kivlang/AWorkerControl.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"

#include <cmath>

KivStdApp::KivStdApp()
    : m_sceneVariables(EvalMoment::ModelSceneVar, &GetMainFolder()),
      m_defaultNumberStyle(std::make_unique<KivStyleNumeric1>(
          nullptr, ACollectedStr::Collect(""),
          MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal))) {
    m_defaultNumberStyle->SetRuntimeClass(KivStyleNumeric1::GetRuntimeClass());
    m_defaultNumberStyle->GetDigits().Data()[0] = 17;
}

KivStdApp::~KivStdApp() = default;

KivFolder* KivStdApp::GetGlobalFolder() {
    return GetKivStdGlobalRoot();
}

int KivStdApp::LoadModel(AWorkerControl* job, const ACollectedStr& mainFile, const IADataList* arguments) {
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
    AddLayersToStandardViews(GetMainFolder());
    m_sceneVariables.Collect();
    m_sceneVariables.Evaluate();
    CollectModelObjects();
    for (KivCamera* camera : m_cameras)
        camera->UpdatePose();
    return loaded;
}

int KivStdApp::CloseModel(AWorkerControl* job) {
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

void KivStdApp::ForgetModelObjects() {
    m_drawObjects.clear();
    m_cameras.clear();
    m_camRecorders.clear();
    m_3DObjects.clear();
    m_guiPlugins.clear();
    m_sceneVariables.Clear();
    if (KivFolder* global = GetGlobalFolder())
        ForgetModelObjectsOfStandardViews(*global);
}

void KivStdApp::CollectModelObjects() {
    const KivFolder& main = GetMainFolder();
    CollectMembersOfClass(main, m_drawObjects);
    CollectMembersOfClass(main, m_cameras);
    CollectMembersOfClass(main, m_camRecorders);
    CollectMembersOfClass(main, m_guiPlugins);
    CollectMembersOfClass(main, m_3DObjects);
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
