/*
 * Builds the camera settings folder with its defaults and answers the two camera values for the
 * rest of the program. Each getter looks up the running application's settings anew through
 * AppCameraSettings and falls back on the built-in constants when that gives null. Nothing is
 * cached here, so a changed setting is seen by the next call.
 */
#include "KivStd/values/KivStdSettingsRoot.h"

#include "KivStd/values/KivRGBs.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivlangApp.h"

namespace {

// These serve as both the folder's first values and the fallback, so the two cannot drift apart.
constexpr std::array<double, 3> kBackground = {0.9, 0.9, 0.94};
constexpr std::int32_t kAntiAlias = 4;

const KivSettingsCamera* AppCameraSettings() {
    KivlangApp* app = KivlangApp::GetApp();
    const auto* root =
        app != nullptr ? dynamic_cast<KivStdSettingsRoot*>(app->GetSettingsRoot(true)) : nullptr;
    return root != nullptr ? &root->GetCamera() : nullptr;
}

} // namespace

KivSettingsCamera::KivSettingsCamera(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFolder(owner, name, std::move(spec)),
      m_backgroundColor(
          CreateMember<KivRGB>(this, "BackgroundColor", InitDemand::Obligatory, EvalMoment::Const)),
      m_antiAlias(KivIntVar::CreateMember(this, "AntiAlias", InitDemand::Obligatory, EvalMoment::Const)) {
    for (int i = 0; i < 3; ++i)
        m_backgroundColor->Data()[i] = kBackground[i];
    m_antiAlias->Data()[0] = kAntiAlias;
}

KivStdSettingsRoot::KivStdSettingsRoot()
    : m_camera(
          new KivSettingsCamera(this, ACollectedStr::Collect("Camera"),
                                MemberSpec(InitDemand::Obligatory, EvalMoment::Const, AccessLevel::Normal))) {
    // Made with new instead of CreateMember, so its runtime class is set here.
    m_camera->SetRuntimeClass(KivSettingsCamera::GetRuntimeClass());
}

std::array<double, 3> GetAppCameraBackground() {
    const KivSettingsCamera* camera = AppCameraSettings();
    if (camera == nullptr)
        return kBackground;
    const KivRGB& colour = camera->GetBackgroundColor();
    return {colour.Data()[0], colour.Data()[1], colour.Data()[2]};
}

std::int32_t GetAppCameraAntiAlias() {
    const KivSettingsCamera* camera = AppCameraSettings();
    if (camera == nullptr)
        return kAntiAlias;
    return camera->GetAntiAlias().Data()[0];
}
