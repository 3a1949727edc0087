#pragma once
// Cameras: model objects that give a point of view on the model's scene, for the camera
// recorder (KivCamRecorder, a member of a camera, which renders through it), for the model views
// (a window keeps its own view point as a KivCameraModelView) and for the camera drawing
// (KivDrawCamera, a member of a camera, which draws a glyph at the camera's pose).
//
// KivCamera attaches the camera to its owner: in a segment or reference frame the eye sits at
// the owner's origin and looks along the owner's -z axis; without a 3-D owner it sits at the
// origin looking along -z. KivCameraLookAt places the eye by an eye point, a look-at point and an
// up point (in the owner's coordinates when it has a 3-D owner); KivCameraModelView by a focal
// point, Euler parameters and a distance. Every camera fills the scene layer's view record
// (ZEP::ZEPView): its pose, its projection, and the background of its first KivScene member or,
// without one, of the application's settings (Settings.Camera.BackgroundColor).
//
// Members of every camera (Optional, evaluated at ModelSceneVar, so they may follow the model):
//   FocalDist 1.0, FocalHeight 1.0, Near 0.001, Far 1000.0, Perspective Off,
//   RenderUserInterfaceViewState Off, ModelViewDefinitions (empty).
// The pose follows the model: after the camera's values at load, and at every update of the
// model scene (KivStdApp::OnStepEnd calls UpdatePose on every camera of the model).

#include "KivStd/scene/KivDrawObjectRigidFormatted.h"
#include "KivStd/scene/KivModelViewObject.h"
#include "KivStd/values/LanguageCast.h"

#include <cstdint>

class KivFileVar;
class KivIntVar;
class KivModelViewDefinition;
class KivObjectPtrArray;
class KivScene;
class KivSwitchVar;
class KivVar;
class KivVec3;
class KivVec4;
template <typename T> class KivPick_PickPolicy;
template <typename T, typename Policy> class KivPick;
namespace ZEP {
struct ZEPView;
}

// The scene container's side of a camera's own view state: a new view-state index, and a
// model-view definition applied to a view state.
class KivViewStateSource {
public:
    virtual ~KivViewStateSource() = default;
    virtual int NewViewState() = 0;
    virtual void ApplyModelViewDefinition(KivModelViewDefinition& definition, int viewState) = 0;
};

class KivCamera : public KivModelViewObject {
    KIV_RUNTIME_CLASS(KivCamera)
    static KivCamera* DynamicCast(KivObject* object) { return LanguageCast<KivCamera>(object); }
    KivCamera(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // The view states in which a camera renders without definitions of its own.
    static constexpr int kModelViewState = 1;
    static constexpr int kUserInterfaceViewState = 2;

    KivVar& GetFocalDist() const { return *m_focalDist; }
    KivVar& GetFocalHeight() const { return *m_focalHeight; }
    KivVar& GetNear() const { return *m_near; }
    KivVar& GetFar() const { return *m_far; }
    KivSwitchVar& GetPerspective() const { return *m_perspective; }
    KivSwitchVar& GetRenderUserInterfaceViewState() const { return *m_renderUIViewState; }
    KivObjectPtrArray& GetModelViewDefinitions() const { return *m_modelViewDefinitions; }
    // The 3-D object that owns the camera; null when the owner is no 3-D object.
    Kiv3DObject* GetCameraOwner() const { return m_owner; }
    // The camera's first KivScene member (a reference counts as its target), taken when the
    // camera is configured; null when it has none.
    KivScene* GetScene() const { return m_scene; }

    // At ModelSceneVar, after the camera's values: the checks of CheckSceneValues, then the pose.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;
    // Takes the scene.
    void ConfigureHook() override;

    // The pose queries: the owner's position, axes and Euler parameters (null without an owner).
    const double* GetPosition() const override;
    const double* GetAxes() const override;
    const double* GetEulerParameters() const override;

    // Computes the pose from the members; nothing here (the pose is the owner's).
    virtual void UpdatePose() {}
    // Focal point, orientation and eye distance into the record. Here the eye distance is
    // FocalDist and the focal point lies FocalDist along the owner's -z axis from its origin
    // ((0, 0, -FocalDist) without an owner); the orientation is the owner's (identity without).
    virtual void GetViewPose(ZEP::ZEPView& view) const;
    // near, far, focal distance and focal height from the members (as floats); perspective 1
    // when Perspective is On, else 0.
    void GetViewProjection(ZEP::ZEPView& view) const;
    // GetViewPose, GetViewProjection, then the background colour: the scene's when the camera has
    // one, else the settings'.
    void GetView(ZEP::ZEPView& view) const;
    // Stores the record's pose into the camera; nothing here.
    virtual void SetViewPose(const ZEP::ZEPView& view) {}
    // Near, Far, FocalDist and FocalHeight from the record; Perspective On when the record's
    // perspective is 1, else Off.
    void SetViewProjection(const ZEP::ZEPView& view);

    // The view state the camera renders in, chosen at the first call and kept for the model's
    // life: without model-view definitions 2 (the user interface's) when
    // RenderUserInterfaceViewState is On, else 1 (the model's); with definitions a new view
    // state of the source, to which every element that is a KivModelViewDefinition is applied in
    // order (other elements are skipped).
    int GetRenderViewState(KivViewStateSource& source);

    // "Export scene": the model scene as the model views draw it, written to the file of the
    // argument "-f" (asked for when it is missing) in the format of its extension: X3D (".x3d"),
    // VRML 2.0 (".wrl") or a scene file of OpenSceneGraph (".osgt" and the others it writes);
    // KivSceneHost::ExportScene. A failed export fails the operation with what failed.
    AClassOperations* GetClassOperations() override;
    void ExportScene(const ACollectedStr& name, const IADataList* arguments, void* context);

protected:
    // The checks after the values of ModelSceneVar: FocalDist must be positive (an error, the
    // load goes on), and RenderUserInterfaceViewState On with model-view definitions is switched
    // Off with an important warning.
    virtual void CheckSceneValues();

private:
    KivVar* m_focalDist;
    KivVar* m_focalHeight;
    KivVar* m_near;
    KivVar* m_far;
    KivSwitchVar* m_perspective;
    KivSwitchVar* m_renderUIViewState;
    KivObjectPtrArray* m_modelViewDefinitions;
    Kiv3DObject* m_owner;
    KivPick<KivScene, KivPick_PickPolicy<KivScene>>* m_scenes; // owned by the folder
    KivScene* m_scene = nullptr;
    int m_renderViewState = 0;
    bool m_renderViewStateChosen = false;
};

// A camera placed by EyePoint, LookAtPoint and UpPoint (KivVec3, Optional, ModelSceneVar). The
// camera's z axis points from the look-at point to the eye, its x axis is (up - look-at) x z
// normalised, its y axis z x x. Eye and look-at points that coincide, or an up point on the line
// of sight, leave the axes undefined: the camera reports an error (once until it has a pose
// again) and keeps its last valid pose, identity at first.
class KivCameraLookAt : public KivCamera {
    KIV_RUNTIME_CLASS(KivCameraLookAt)
    KivCameraLookAt(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivVec3& GetEyePoint() const { return *m_eyePoint; }
    KivVec3& GetLookAtPoint() const { return *m_lookAtPoint; }
    KivVec3& GetUpPoint() const { return *m_upPoint; }
    // The last valid pose: eye and look-at point in global coordinates, the axes (row by row,
    // columns x, y, z), their Euler parameters and the eye distance.
    const double* GetEye() const { return m_eye; }
    const double* GetLookAt() const { return m_lookAt; }
    double GetEyeDistance() const { return m_distance; }

    void UpdatePose() override;
    // Focal point the look-at point, orientation the Euler parameters, eye distance the distance.
    void GetViewPose(ZEP::ZEPView& view) const override;
    const double* GetPosition() const override { return m_eye; }
    const double* GetAxes() const override { return m_axes; }
    const double* GetEulerParameters() const override { return m_euler; }

private:
    KivVec3* m_eyePoint;
    KivVec3* m_lookAtPoint;
    KivVec3* m_upPoint;
    double m_eye[3] = {0.0, 0.0, 0.0};
    double m_lookAt[3] = {0.0, 0.0, 0.0};
    double m_axes[9] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
    double m_euler[4] = {1.0, 0.0, 0.0, 0.0};
    double m_distance = 0.0;
    bool m_poseFailureReported = false;
};

// A camera placed by Pos (the focal point, KivVec3), EulerPar (the orientation, KivVec4, (1, 0,
// 0, 0) unless set) and LookAtDist (the eye distance, KivVar); the form in which a model view
// keeps its view point. Without a 3-D owner the eye sits at Pos + LookAtDist times the camera's
// z axis, and the view record exchanges the pose with the members both ways. With a 3-D owner
// only the eye (Pos in the owner's coordinates) is computed, and the record's pose is neither
// written nor read. It makes none of the camera's checks.
class KivCameraModelView : public KivCamera {
    KIV_RUNTIME_CLASS(KivCameraModelView)
    KivCameraModelView(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivVec3& GetPos() const { return *m_pos; }
    KivVec4& GetEulerPar() const { return *m_eulerPar; }
    KivVar& GetLookAtDist() const { return *m_lookAtDist; }
    const double* GetEye() const { return m_eye; }

    void UpdatePose() override;
    void GetViewPose(ZEP::ZEPView& view) const override;
    // Pos, EulerPar and LookAtDist from the record, then the pose follows.
    void SetViewPose(const ZEP::ZEPView& view) override;
    const double* GetPosition() const override { return m_eye; }
    const double* GetAxes() const override { return m_axes; }
    const double* GetEulerParameters() const override;

protected:
    void CheckSceneValues() override {}

private:
    KivVec3* m_pos;
    KivVec4* m_eulerPar;
    KivVar* m_lookAtDist;
    double m_eye[3] = {0.0, 0.0, 0.0};
    double m_axes[9] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
};

// A camera recorder: renders the model through its owning camera at every triggered update of
// the model scene and writes the image to FileName (the rendering comes with the scene layer).
// Members: Counter (the image counter, Denied, ModelSceneVar, 0), FileName (Obligatory,
// ModelSceneVar), pxWidth and pxHeight (Obligatory, Const), ResetTrig and Trig (Optional,
// ModelSceneVar, Off), AntiAlias (Optional, Const, the settings' Camera.AntiAlias when made).
// At Const a picture size below 1 or above kMaxPictureSize (more than the offscreen renderer can
// draw: the recorder would write nothing) stops the load, the latter naming the range up to the
// limit; AntiAlias outside 0 to 16 is moved to the nearer bound with an important warning.
class KivCamRecorder : public KivModelViewObject {
    KIV_RUNTIME_CLASS(KivCamRecorder)
    static KivCamRecorder* DynamicCast(KivObject* object) { return LanguageCast<KivCamRecorder>(object); }
    KivCamRecorder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    static constexpr int kMaxAntiAlias = 16;
    // The largest picture width and height: the largest frame buffer the offscreen renderers
    // give (zep/output/AOffscreenRenderer.h answers the context's own limit).
    static constexpr int kMaxPictureSize = 16384;

    KivIntVar& GetCounter() const { return *m_counter; }
    KivFileVar& GetFileName() const { return *m_fileName; }
    KivIntVar& GetPxWidth() const { return *m_pxWidth; }
    KivIntVar& GetPxHeight() const { return *m_pxHeight; }
    KivSwitchVar& GetResetTrig() const { return *m_resetTrig; }
    KivSwitchVar& GetTrig() const { return *m_trig; }
    KivIntVar& GetAntiAlias() const { return *m_antiAlias; }
    // The camera the recorder renders through (its owner); null before the owner check.
    KivCamera* GetCamera() const { return KivCamera::DynamicCast(GetOwner()); }

    // At Const, after the values: the checks above.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;

private:
    KivIntVar* m_counter;
    KivFileVar* m_fileName;
    KivIntVar* m_pxWidth;
    KivIntVar* m_pxHeight;
    KivSwitchVar* m_resetTrig;
    KivSwitchVar* m_trig;
    KivIntVar* m_antiAlias;
};

// The drawing of a camera: a camera glyph at the pose of its owning camera, its body behind the
// eye and a pyramid that opens along the line of sight to a rectangle of the picture's
// proportions (FocalHeight over FocalDist, read when the scene is built), scaled by ScaleXYZ.
// Only a camera may own one; its Face starts at -2.0.
class KivDrawCamera : public KivDrawObjectRigidFormatted {
    KIV_RUNTIME_CLASS(KivDrawCamera)
    KivDrawCamera(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // The picture's height over the focal distance of the owning camera: FocalHeight / FocalDist;
    // 1.0 when the owner is no camera or its focal distance is not positive.
    double GetPictureRatio() const;
    // A camera drawing always draws, also for a camera without a 3-D owner (at the origin): 1
    // plus the counts of its member folders.
    int CountDrawables() const override;
    bool DrawsAnything() const override { return true; }

    // A ZEP::ZEPDrawCamera of this drawing with its glyph (ZEP::ZEPPrimitiveCamera), linked to it
    // and stored as its scene object, with the scene objects of the member folders that draw
    // something; the glyph is hidden when "Visible" is not On. The caller adds it to `parent`.
    ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                        bool part) override;
};
