#pragma once
// ZavuvModelViewProperties: how a model view shows the model, the "ModelViewProperties" member of
// the view's window-state folder, which the user edits in the property window and the pane saves
// with the window layout:
//   ViewPoint        the camera the view shows while camera viewing is off (KivCameraModelView)
//   Viewer           the overlay switches and the orthographic eye distance (KivSceneViewer)
//   Scene            the background (KivScene); a new view takes the colour of the desktop's
//                    settings "Model_View.BackgroundColor" instead of the class's default, and
//                    takes it again whenever that setting changes
//   ForceDrawing     how forces are drawn (KivSceneForceDrawing)
//   CameraViewOnOff  whether the view follows the model's camera named by CameraName
//   CameraName       the complete name of a camera of the model (a reference to one counts)
// Besides the members it holds the camera it follows (not saved), found again at every
// evaluation at the Const moment.

#include "Kivlang/KivFolder.h"

#include <array>

class KivCamera;
class KivCameraModelView;
class KivScene;
class KivSceneForceDrawing;
class KivSceneViewer;
class KivStringVar;
class KivlangApp;
class KivSwitchVar;
namespace ZEP {
struct ZEPView;
}

class ZavuvModelViewProperties : public KivFolder {
    KIV_RUNTIME_CLASS(ZavuvModelViewProperties)
    ZavuvModelViewProperties(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivCameraModelView& GetViewPoint() const { return *m_viewPoint; }
    KivSceneViewer& GetViewer() const { return *m_viewer; }
    KivScene& GetScene() const { return *m_scene; }
    KivSceneForceDrawing& GetForceDrawing() const { return *m_forceDrawing; }
    KivSwitchVar& GetCameraViewOnOff() const { return *m_cameraViewOnOff; }
    KivStringVar& GetCameraName() const { return *m_cameraName; }
    // The camera the view follows; null while camera viewing is off or the name found none.
    KivCamera* GetSelectedCamera() const { return m_selectedCamera; }

    // The folder's evaluation; at the Const moment then the camera lookup: with camera viewing
    // on, the first object that CameraName names in the loaded model (a reference: its target)
    // becomes the followed camera when it is a camera; otherwise camera viewing is switched off
    // with an error on CameraName. 1 after the lookup.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;

    // The view's camera into the record: the view point with its optics (and the background of
    // "Scene" when the view point has no scene of its own) while camera viewing is off, the
    // followed camera while it is on (nothing without one).
    void LoadCameraIntoView(ZEP::ZEPView& view) const;
    // The record back into the view point while camera viewing is off; while it is on the record
    // is loaded from the followed camera again, so the view cannot move a model's camera.
    void StoreViewIntoCamera(ZEP::ZEPView& view) const;

    // The language application whose model's cameras the view follows and whose desktop
    // settings give its background: "Scene" takes the settings' "Model_View.BackgroundColor" now.
    // Without one the view follows no camera and no setting.
    void SetApplication(KivlangApp* application);

    // When the settings' "Model_View.BackgroundColor" differs from the colour the view last took
    // from it, "Scene" takes the new colour: true. A background given to this view alone stays
    // until the setting changes again.
    bool FollowSettingsBackground();

private:
    void SelectCamera();

    KivCameraModelView* m_viewPoint;
    KivSceneViewer* m_viewer;
    KivScene* m_scene;
    KivSceneForceDrawing* m_forceDrawing;
    KivSwitchVar* m_cameraViewOnOff;
    KivStringVar* m_cameraName;
    KivCamera* m_selectedCamera = nullptr;
    KivlangApp* m_application = nullptr;
    // The settings' background as the view last took it.
    std::array<double, 3> m_settingsBackground{};
};
