#pragma once
// KivStdSettingsRoot: the settings root of the standard class library. It adds to the language
// core's root the folder "Camera" (KivSettingsCamera), whose values are the defaults of the
// model's cameras and camera recorders:
//
//   Settings.Camera.BackgroundColor  the background of a camera without a KivScene of its own,
//                                    (0.9, 0.9, 0.94)
//   Settings.Camera.AntiAlias        the multisample count a new KivCamRecorder starts with, 4
//
// Only the system creates these folders; a model cannot declare one.

#include "Kivlang/KivlangSettingsRoot.h"

#include <array>
#include <cstdint>

class KivIntVar;
class KivRGB;

class KivSettingsCamera : public KivFolder {
    KIV_RUNTIME_CLASS(KivSettingsCamera)
    // The folder with BackgroundColor and AntiAlias (both Obligatory, Const) at their defaults.
    KivSettingsCamera(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivRGB& GetBackgroundColor() const { return *m_backgroundColor; }
    KivIntVar& GetAntiAlias() const { return *m_antiAlias; }

private:
    KivRGB* m_backgroundColor;
    KivIntVar* m_antiAlias;
};

class KivStdSettingsRoot : public KivlangSettingsRoot {
    KIV_RUNTIME_CLASS(KivStdSettingsRoot)
    // The language core's root, then the member "Camera" (Obligatory, Const, Normal).
    KivStdSettingsRoot();

    KivSettingsCamera& GetCamera() const { return *m_camera; }

private:
    KivSettingsCamera* m_camera; // owned as a member
};

// The camera defaults of the running application's settings; the built-in defaults when there is
// no application or its settings root is not the standard library's.
std::array<double, 3> GetAppCameraBackground();
std::int32_t GetAppCameraAntiAlias();
