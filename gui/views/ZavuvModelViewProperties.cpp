/*
 * Keeps a model view's camera and background choices as folder members and carries them to and
 * from the view's record. Evaluation at the Const moment turns the camera name into a pointer,
 * which loading and storing then use without another lookup, so a changed name takes effect only
 * at the next such evaluation. With camera viewing on, SetApplication has to come before that
 * evaluation, since the lookup finds nothing without an application. The colour last taken from
 * the settings is held apart from the scene's own colour, so that either can change alone.
 */
#include "gui/views/ZavuvModelViewProperties.h"

#include "KivStd/scene/KivCamera.h"
#include "KivStd/scene/KivScene.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/ObjectMessages.h"
#include "gui/shell/KivWinGUISettingsRoot.h"
#include "gui/shell/ZavuvSettingsFolders.h"
#include "zep/scene/ZEPView.h"

#include <deque>
#include <string>

namespace {

template <typename T> T* Member(KivFolder* owner, const char* name) {
    return CreateMember<T>(owner, name, InitDemand::Optional, EvalMoment::Const);
}

const char* const kNoCamera = "No camera with this name was found in the model. Camera viewing has been "
                              "disabled, i.e. CameraViewOnOff set to 'Off'.";

// The desktop's settings of new model views; null when the application keeps other settings.
ZavuvSettingsModelView* ModelViewSettings(KivlangApp* app) {
    auto* root = app != nullptr ? dynamic_cast<KivWinGUISettingsRoot*>(app->GetSettingsRoot(true)) : nullptr;
    return root != nullptr ? root->Model_View : nullptr;
}

// The dotted name's parts.
std::deque<std::string> SplitName(std::string_view name) {
    std::deque<std::string> parts;
    std::size_t start = 0;
    // The start may equal the size after a trailing dot, hence the "<=": "A.B." gives "A", "B"
    // and, from start 4 of size 4, a last empty part.
    while (start <= name.size()) {
        const std::size_t dot = name.find('.', start);
        const std::size_t end = dot == std::string_view::npos ? name.size() : dot;
        parts.emplace_back(name.substr(start, end - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return parts;
}

} // namespace

ZavuvModelViewProperties::ZavuvModelViewProperties(KivFolder* owner, const ACollectedStr& name,
                                                   MemberSpec spec)
    : KivFolder(owner, name, std::move(spec)), m_viewPoint(Member<KivCameraModelView>(this, "ViewPoint")),
      m_viewer(Member<KivSceneViewer>(this, "Viewer")), m_scene(Member<KivScene>(this, "Scene")),
      m_forceDrawing(Member<KivSceneForceDrawing>(this, "ForceDrawing")),
      m_cameraViewOnOff(Member<KivSwitchVar>(this, "CameraViewOnOff")),
      m_cameraName(Member<KivStringVar>(this, "CameraName")) {
    // Camera viewing begins off, so evaluating a fresh folder skips the lookup and reports no
    // missing camera.
    m_cameraViewOnOff->SetOn(false);
    m_cameraName->Data()[0] = ACollectedStr::Collect("");
}

void ZavuvModelViewProperties::SetApplication(KivlangApp* application) {
    m_application = application;
    if (ZavuvSettingsModelView* settings = ModelViewSettings(m_application))
        for (int i = 0; i < 3; ++i) {
            // Both copies are taken together, so FollowSettingsBackground sees no difference until
            // the setting itself changes.
            m_settingsBackground[static_cast<std::size_t>(i)] = settings->BackgroundColor->Data()[i];
            m_scene->GetBackgroundColor().Data()[i] = settings->BackgroundColor->Data()[i];
        }
}

bool ZavuvModelViewProperties::FollowSettingsBackground() {
    ZavuvSettingsModelView* settings = ModelViewSettings(m_application);
    if (settings == nullptr)
        return false;
    std::array<double, 3> colour{};
    for (int i = 0; i < 3; ++i)
        colour[static_cast<std::size_t>(i)] = settings->BackgroundColor->Data()[i];
    // Compared with the colour last taken, not with the scene's: if 0.2 was taken and the scene
    // was since set to 0.8, a setting still at 0.2 leaves the 0.8 alone.
    if (colour == m_settingsBackground)
        return false;
    m_settingsBackground = colour;
    for (int i = 0; i < 3; ++i)
        m_scene->GetBackgroundColor().Data()[i] = colour[static_cast<std::size_t>(i)];
    return true;
}

std::uint32_t ZavuvModelViewProperties::EvaluateMembersAtMoment(EvalMoment moment) {
    // The members are evaluated first, because the camera lookup reads the switch and the name
    // among them.
    const std::uint32_t result = KivFolder::EvaluateMembersAtMoment(moment);
    if (moment != EvalMoment::Const)
        return result;
    SelectCamera();
    return 1;
}

void ZavuvModelViewProperties::SelectCamera() {
    // Cleared before any return, so that a camera found by an earlier evaluation is not kept once
    // viewing is off or the name no longer matches.
    m_selectedCamera = nullptr;
    if (!m_cameraViewOnOff->IsOn())
        return;
    if (m_application != nullptr) {
        std::deque<std::string> parts = SplitName(m_cameraName->Data()[0].GetView());
        KivObject* found = KivMainFolder::FindObjectByPath(&m_application->GetMainFolder(), parts, false);
        m_selectedCamera = KivCamera::DynamicCast(found);
    }
    if (m_selectedCamera != nullptr)
        return;
    // Turning the switch off makes later loads use the view point, and the next evaluation returns
    // early instead of repeating the error, unless the switch has been turned on again.
    m_cameraViewOnOff->SetOn(false);
    KivErrorInObject_IncompleteCodedError(m_cameraName, kNoCamera, AUsrIO::Error).Report(__FILE__, __LINE__);
}

void ZavuvModelViewProperties::LoadCameraIntoView(ZEP::ZEPView& view) const {
    if (!m_cameraViewOnOff->IsOn()) {
        m_viewPoint->GetView(view);
        if (m_viewPoint->GetScene() == nullptr)
            m_scene->ApplyToView(view);
        return;
    }
    // The switch can be on without a camera, for instance when it was turned on after the last
    // evaluation; the record then stays as it is.
    if (m_selectedCamera != nullptr)
        m_selectedCamera->GetView(view);
}

void ZavuvModelViewProperties::StoreViewIntoCamera(ZEP::ZEPView& view) const {
    if (m_cameraViewOnOff->IsOn()) {
        LoadCameraIntoView(view);
        return;
    }
    // The method can be const because it changes the object behind the pointer, not the folder's
    // own fields.
    m_viewPoint->SetViewPose(view);
    m_viewPoint->SetViewProjection(view);
}
