/*
 * Turns camera settings of a model into the view record the scene layer draws from, and back
 * again. Values are evaluated first, then checked, then UpdatePose derives the pose in global
 * coordinates; GetView later combines pose, projection and background. The plain camera reads its
 * pose from its owner at query time, while the look-at camera serves the last pose UpdatePose
 * stored, so that call has to come before the query. Recorder and camera drawing hang below a
 * camera and read its values through their owner. The scene export goes through the scene host and
 * uses no camera pose.
 */
#include "KivStd/scene/KivCamera.h"

#include "KivStd/scene/KivModelViewDefinition.h"
#include "KivStd/scene/KivScene.h"
#include "KivStd/scene/KivSceneHost.h"
#include "KivStd/scene/SceneMembers.h"
#include "KivStd/scene/ZEPDrawCamera.h"
#include "KivStd/values/KivStdSettingsRoot.h"
#include "KivStd/values/RaiseFatal.h"
#include "Kivlang/AClassOperations.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FileMessages.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivPick.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/MessagePlaces.h"
#include "Kivlang/ObjectMessages.h"
#include "RUzod/linalg/EulerParameters.h"
#include "core/LogStream.h"
#include "core/ProgramArgOption.h"
#include "zep/interaction/ZEPSceneBuild.h"
#include "zep/primitives/ZEPPrimitiveCamera.h"
#include "zep/scene/ZEPView.h"

#include <cmath>
#include <string>

namespace {

using namespace scene_members;

constexpr const char* kUserInterfaceStateWithDefinitions =
    "Using ModelViewDefinitions is only supported when RenderUserInterfaceViewState is set to Off. "
    "RenderUserInterfaceViewState changed to Off for rendering.";
constexpr const char* kEyeOnLookAtPoint =
    "The eye point and the look-at point coincide, so the camera has no line of sight. The camera "
    "keeps its previous pose.";
constexpr const char* kUpOnLineOfSight =
    "The up point lies on the line of sight, so the camera's up direction is undefined. The camera "
    "keeps its previous pose.";
constexpr const char* kAntiAliasTooLow =
    "AntiAlias support values in the range 0-16. Antialias value set to 0";
constexpr const char* kAntiAliasTooHigh =
    "AntiAlias support values in the range 0-16. Antialias value set to 16";

// A message of the catalogue raised with another kind than its own: same id, texts and place.
class MessageOfKind : public AUsrIO::AStdUsrMsg {
public:
    // The base class gets the new kind, while text and explanation come from the source. The
    // message type is taken over as a pointer, so the type object must outlive this message.
    MessageOfKind(const AUsrIO::AStdUsrMsg& source, const KivObject* object, int kind)
        : AStdUsrMsg(kind, AUsrIO::OriginOf(object)), m_type(source.GetMessageType()) {
        Text() = source.GetText();
        Explanation() = source.GetExplanationBlocks();
    }
    MessageType* GetMessageType() const override { return m_type; }

private:
    MessageType* m_type;
};

// The result must not share storage with a or b: out[0] is written before a[0] and b[0] are read
// for the other components.
void Cross(const double a[3], const double b[3], double out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Components beyond about 1e154 overflow when squared and give infinity, which is why
// KivCameraLookAt::UpdatePose also tests the lengths for being finite.
double Norm(const double a[3]) {
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

// p <- A p + r for the owner's axes A (row by row) and position r; identity and origin for those
// the owner lacks.
void ToGlobal(const Kiv3DObject& owner, double p[3]) {
    const double* axes = owner.GetAxes();
    const std::array<double, 3> r = owner.GetDrawPosition();
    // The rotated point is built in q because each row needs all three old components of p. With
    // null axes q stays the plain copy, which amounts to the identity.
    double q[3] = {p[0], p[1], p[2]};
    if (axes != nullptr) {
        // Row-major product. With axes (0, -1, 0, 1, 0, 0, 0, 0, 1), the point (1, 0, 0) turns
        // into (0, 1, 0); an owner at (5, 0, 0) then moves it to (5, 1, 0).
        for (int i = 0; i < 3; ++i)
            q[i] = axes[3 * i] * p[0] + axes[3 * i + 1] * p[1] + axes[3 * i + 2] * p[2];
    }
    for (int i = 0; i < 3; ++i)
        p[i] = q[i] + r[i];
}

void ReadVector(const KivFloat& value, double out[3]) {
    for (int i = 0; i < 3; ++i)
        out[i] = value.Data()[i];
}

} // namespace

// --- KivCamera -------------------------------------------------------------------------------------

KivCamera::KivCamera(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivModelViewObject(owner, name, std::move(spec)), m_focalDist(SceneNumber(this, "FocalDist", 1.0)),
      m_focalHeight(SceneNumber(this, "FocalHeight", 1.0)), m_near(SceneNumber(this, "Near", 0.001)),
      m_far(SceneNumber(this, "Far", 1000.0)), m_perspective(SceneSwitch(this, "Perspective")),
      m_renderUIViewState(SceneSwitch(this, "RenderUserInterfaceViewState")),
      m_modelViewDefinitions(SceneMember<KivObjectPtrArray>(this, "ModelViewDefinitions")),
      m_owner(dynamic_cast<Kiv3DObject*>(owner)), m_scenes(KivPick<KivScene>::Create(this)) {
    GetExpectedMembers().Expect(KivScene::GetRuntimeClass(), 0, 1, 0);
}

// The base class has to run first, since the checks and the pose read the values it evaluates.
// Both follow-up calls are virtual, so a derived camera brings its own checks and pose but keeps
// this order.
std::uint32_t KivCamera::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t result = KivModelViewObject::EvaluateMembersAtMoment(moment);
    if (moment == EvalMoment::ModelSceneVar) {
        CheckSceneValues();
        UpdatePose();
    }
    return result;
}

void KivCamera::ConfigureHook() {
    // Further scenes in the list are ignored. GetView relies on this pointer and falls back to the
    // settings' background while it is null.
    m_scene = m_scenes->GetSize() > 0 ? m_scenes->GetAt(0) : nullptr;
}

void KivCamera::CheckSceneValues() {
    // Written as a negated comparison so that NaN is caught along with zero and negative values.
    // The value is reported but not corrected, so later readers such as GetPictureRatio must cope
    // with it.
    if (!(m_focalDist->Data()[0] > 0.0)) {
        const AErrorInObject_FloatValueOutOfRange range(m_focalDist, 0.0, false, false, 0.0, false, true);
        MessageOfKind(range, m_focalDist, AUsrIO::Error).Report(__FILE__, __LINE__);
    }
    if (m_renderUIViewState->IsOn() && m_modelViewDefinitions->Data().GetCount() > 0) {
        KivErrorInObject_IncompleteCodedError(m_renderUIViewState, kUserInterfaceStateWithDefinitions,
                                              AUsrIO::ImportantWarning)
            .Report(__FILE__, __LINE__);
        // The switch is really changed, not just ignored, so anything that reads it afterwards
        // sees Off. The member's data no longer matches what the model set.
        m_renderUIViewState->SetOn(false);
    }
}

const double* KivCamera::GetPosition() const {
    return m_owner != nullptr ? m_owner->GetPosition() : nullptr;
}

const double* KivCamera::GetAxes() const {
    return m_owner != nullptr ? m_owner->GetAxes() : nullptr;
}

const double* KivCamera::GetEulerParameters() const {
    return m_owner != nullptr ? m_owner->GetEulerParameters() : nullptr;
}

// Uses the owner's draw position and rotation at the time of the call, so no stored pose can go
// stale. With FocalDist 2 and an unrotated owner at (1, 0, 0), the focal point becomes (1, 0, -2)
// and the distance 2.
void KivCamera::GetViewPose(ZEP::ZEPView& view) const {
    const double focalDist = m_focalDist->Data()[0];
    view.distance = static_cast<float>(focalDist);
    // The focal point starts in the owner's coordinates, on the negative z axis because the camera
    // looks along -z; ToGlobal then carries it into the model.
    double focal[3] = {0.0, 0.0, -focalDist};
    std::array<double, 4> orientation = {1.0, 0.0, 0.0, 0.0};
    if (m_owner != nullptr) {
        ToGlobal(*m_owner, focal);
        orientation = m_owner->GetDrawRotation();
    }
    for (int i = 0; i < 3; ++i)
        view.centre[i] = static_cast<float>(focal[i]);
    for (int i = 0; i < 4; ++i)
        view.orientation[i] = static_cast<float>(orientation[i]);
}

// The record holds floats, so a round trip through SetViewProjection rounds the members: a Near of
// 0.001 comes back as about 0.00100000005.
void KivCamera::GetViewProjection(ZEP::ZEPView& view) const {
    view.nearDistance = static_cast<float>(m_near->Data()[0]);
    view.farDistance = static_cast<float>(m_far->Data()[0]);
    view.focalDistance = static_cast<float>(m_focalDist->Data()[0]);
    view.focalHeight = static_cast<float>(m_focalHeight->Data()[0]);
    view.perspective = m_perspective->IsOn() ? 1 : 0;
}

// The record should come in with a usable pose, because KivCameraModelView with a 3-D owner leaves
// the pose fields as they are. The scene is applied last, on top of the pose and projection
// already filled in.
void KivCamera::GetView(ZEP::ZEPView& view) const {
    GetViewPose(view);
    GetViewProjection(view);
    if (m_scene != nullptr) {
        m_scene->ApplyToView(view);
        return;
    }
    const std::array<double, 3> background = GetAppCameraBackground();
    for (int i = 0; i < 3; ++i)
        view.backgroundColor[i] = static_cast<float>(background[i]);
}

// Writes straight into the members without running CheckSceneValues, so the record's values are
// taken as they come. Perspective values other than 1 count as Off.
void KivCamera::SetViewProjection(const ZEP::ZEPView& view) {
    m_near->Data()[0] = view.nearDistance;
    m_far->Data()[0] = view.farDistance;
    m_focalDist->Data()[0] = view.focalDistance;
    m_focalHeight->Data()[0] = view.focalHeight;
    m_perspective->SetOn(view.perspective == 1);
}

int KivCamera::GetRenderViewState(KivViewStateSource& source) {
    // Later calls return the stored index, so changes to the switch or the definitions after the
    // first call have no effect, and the source is asked for at most one new view state per
    // camera.
    if (m_renderViewStateChosen)
        return m_renderViewState;
    m_renderViewStateChosen = true;
    const int count = m_modelViewDefinitions->Data().GetCount();
    if (count == 0) {
        m_renderViewState = m_renderUIViewState->IsOn() ? kUserInterfaceViewState : kModelViewState;
        return m_renderViewState;
    }
    m_renderViewState = source.NewViewState();
    // Definitions are applied to the same view state one after another, so their order in the
    // array matters. An element that fails the cast is passed over and does not end the loop.
    for (int i = 0; i < count; ++i) {
        if (auto* definition = KivModelViewDefinition::DynamicCast(m_modelViewDefinitions->GetObjectAt(i)))
            source.ApplyModelViewDefinition(*definition, m_renderViewState);
    }
    return m_renderViewState;
}

// --- KivCameraLookAt -------------------------------------------------------------------------------

KivCameraLookAt::KivCameraLookAt(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivCamera(owner, name, std::move(spec)), m_eyePoint(SceneMember<KivVec3>(this, "EyePoint")),
      m_lookAtPoint(SceneMember<KivVec3>(this, "LookAtPoint")),
      m_upPoint(SceneMember<KivVec3>(this, "UpPoint")) {}

// Builds a right-handed frame from three points. Eye (0, 0, 5), look-at (0, 0, 0) and up (0, 1, 0)
// give z = (0, 0, 1), x = (1, 0, 0), y = (0, 1, 0) and distance 5. Everything is worked out in
// locals and stored at the end, so a failure cannot leave a half-updated pose.
void KivCameraLookAt::UpdatePose() {
    double eye[3], lookAt[3], up[3];
    ReadVector(*m_eyePoint, eye);
    ReadVector(*m_lookAtPoint, lookAt);
    ReadVector(*m_upPoint, up);
    // All three points must be moved into global coordinates together, as the differences below
    // mix them. Without an owner they already count as global.
    if (Kiv3DObject* owner = GetCameraOwner()) {
        ToGlobal(*owner, eye);
        ToGlobal(*owner, lookAt);
        ToGlobal(*owner, up);
    }
    // Points backwards from the look-at point to the eye, because the camera looks along its
    // negative z axis.
    double z[3] = {eye[0] - lookAt[0], eye[1] - lookAt[1], eye[2] - lookAt[2]};
    const double distance = Norm(z);
    const double u[3] = {up[0] - lookAt[0], up[1] - lookAt[1], up[2] - lookAt[2]};
    // The axes need a line of sight and an up direction off it; tolerances relative to the
    // lengths involved, so that the test does not depend on the model's units.
    const char* failure = nullptr;
    double x[3] = {0.0, 0.0, 0.0};
    double xLength = 0.0;
    // The negated test also rejects a NaN distance, and it guards the division by distance below.
    if (!(distance > 0.0) || !std::isfinite(distance)) {
        failure = kEyeOnLookAtPoint;
    } else {
        for (double& c : z)
            c /= distance;
        // As z has unit length, the length of x is the length of u times the sine of the angle
        // between them. The limit 1e-12 is thus a bound on that sine, whatever the size of u. An
        // up point equal to the look-at point gives 0 > 0, which is false, and is reported the
        // same way.
        Cross(u, z, x);
        xLength = Norm(x);
        if (!(xLength > 1e-12 * Norm(u)) || !std::isfinite(xLength))
            failure = kUpOnLineOfSight;
    }
    if (failure != nullptr) {
        // UpdatePose runs at every update of the model scene, so the flag keeps one bad stretch
        // from repeating the error at each step.
        if (!m_poseFailureReported) {
            m_poseFailureReported = true;
            KivErrorInObject_IncompleteCodedError(this, failure, AUsrIO::Error).Report(__FILE__, __LINE__);
        }
        return;
    }
    // A valid pose arms the report again, so the next failure is announced anew.
    m_poseFailureReported = false;
    for (double& c : x)
        c /= xLength;
    double y[3];
    // Needs no normalising: z and x are perpendicular unit vectors by now. Swapping the factors
    // would flip y and make the frame left-handed.
    Cross(z, x, y);
    // The three axes go into the columns of the row-major matrix, so x fills elements 0, 3 and 6.
    for (int i = 0; i < 3; ++i) {
        m_axes[3 * i] = x[i];
        m_axes[3 * i + 1] = y[i];
        m_axes[3 * i + 2] = z[i];
        m_eye[i] = eye[i];
        m_lookAt[i] = lookAt[i];
    }
    // Must follow the loop above, since the Euler parameters are derived from the freshly stored
    // axes.
    RUzod::Amatrix2eulerpar(m_axes, m_euler);
    m_distance = distance;
}

void KivCameraLookAt::GetViewPose(ZEP::ZEPView& view) const {
    for (int i = 0; i < 3; ++i)
        view.centre[i] = static_cast<float>(m_lookAt[i]);
    for (int i = 0; i < 4; ++i)
        view.orientation[i] = static_cast<float>(m_euler[i]);
    view.distance = static_cast<float>(m_distance);
}

// --- KivCameraModelView ----------------------------------------------------------------------------

KivCameraModelView::KivCameraModelView(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivCamera(owner, name, std::move(spec)), m_pos(SceneMember<KivVec3>(this, "Pos")),
      m_eulerPar(SceneMember<KivVec4>(this, "EulerPar")),
      m_lookAtDist(SceneMember<KivVar>(this, "LookAtDist")) {
    // Starts at the identity orientation. Four zeros would give UpdatePose a matrix with -1 on the
    // diagonal, which is no rotation.
    m_eulerPar->Data()[0] = 1.0;
}

void KivCameraModelView::UpdatePose() {
    double pos[3];
    ReadVector(*m_pos, pos);
    // With an owner the function ends here: m_axes is not touched, and LookAtDist and EulerPar
    // play no part in the eye.
    if (Kiv3DObject* owner = GetCameraOwner()) {
        ToGlobal(*owner, pos);
        for (int i = 0; i < 3; ++i)
            m_eye[i] = pos[i];
        return;
    }
    // Standard rotation matrix from Euler parameters, valid for parameters of unit length; nothing
    // here normalises them. With e0 = e1 = 0.7071 and the others 0, the third column is (0, -1,
    // 0), a quarter turn about x.
    const double e0 = m_eulerPar->Data()[0], e1 = m_eulerPar->Data()[1], e2 = m_eulerPar->Data()[2],
                 e3 = m_eulerPar->Data()[3];
    double* a = m_axes;
    a[0] = 2.0 * (e0 * e0 + e1 * e1) - 1.0;
    a[1] = 2.0 * (e1 * e2 - e0 * e3);
    a[2] = 2.0 * (e1 * e3 + e0 * e2);
    a[3] = 2.0 * (e1 * e2 + e0 * e3);
    a[4] = 2.0 * (e0 * e0 + e2 * e2) - 1.0;
    a[5] = 2.0 * (e2 * e3 - e0 * e1);
    a[6] = 2.0 * (e1 * e3 - e0 * e2);
    a[7] = 2.0 * (e0 * e1 + e2 * e3);
    a[8] = 2.0 * (e0 * e0 + e3 * e3) - 1.0;
    const double distance = m_lookAtDist->Data()[0];
    // Elements 2, 5 and 8 are the camera's z axis. In the quarter-turn example, Pos at the origin
    // and a distance of 3 put the eye at (0, -3, 0).
    for (int i = 0; i < 3; ++i)
        m_eye[i] = pos[i] + distance * a[3 * i + 2];
}

// Reads the members directly, not the results of UpdatePose, so a changed Pos shows up at once.
// With an owner the caller's record keeps the pose it came with.
void KivCameraModelView::GetViewPose(ZEP::ZEPView& view) const {
    if (GetCameraOwner() != nullptr)
        return;
    for (int i = 0; i < 3; ++i)
        view.centre[i] = static_cast<float>(m_pos->Data()[i]);
    for (int i = 0; i < 4; ++i)
        view.orientation[i] = static_cast<float>(m_eulerPar->Data()[i]);
    view.distance = static_cast<float>(m_lookAtDist->Data()[0]);
}

void KivCameraModelView::SetViewPose(const ZEP::ZEPView& view) {
    if (GetCameraOwner() != nullptr)
        return;
    for (int i = 0; i < 3; ++i)
        m_pos->Data()[i] = view.centre[i];
    for (int i = 0; i < 4; ++i)
        m_eulerPar->Data()[i] = view.orientation[i];
    m_lookAtDist->Data()[0] = view.distance;
    // Brings m_eye and m_axes in line with the new members; otherwise GetPosition and GetAxes
    // would answer with the old pose until the next scene update.
    UpdatePose();
}

// Points into the member's own data, so it follows EulerPar immediately, whereas GetAxes changes
// with the next UpdatePose.
const double* KivCameraModelView::GetEulerParameters() const {
    return &m_eulerPar->Data()[0];
}

// --- KivCamRecorder --------------------------------------------------------------------------------

KivCamRecorder::KivCamRecorder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivModelViewObject(owner, name, std::move(spec)),
      m_counter(CreateMember<KivIntVar>(this, "Counter", InitDemand::Denied, EvalMoment::ModelSceneVar)),
      m_fileName(
          CreateMember<KivFileVar>(this, "FileName", InitDemand::Obligatory, EvalMoment::ModelSceneVar)),
      m_pxWidth(CreateMember<KivIntVar>(this, "pxWidth", InitDemand::Obligatory, EvalMoment::Const)),
      m_pxHeight(CreateMember<KivIntVar>(this, "pxHeight", InitDemand::Obligatory, EvalMoment::Const)),
      m_resetTrig(SceneSwitch(this, "ResetTrig")), m_trig(SceneSwitch(this, "Trig")),
      m_antiAlias(CreateMember<KivIntVar>(this, "AntiAlias", InitDemand::Optional, EvalMoment::Const)) {
    m_counter->Data()[0] = 0;
    // The settings' value is only a starting value and passes through the same range check at
    // Const as one given in the model.
    m_antiAlias->Data()[0] = GetAppCameraAntiAlias();
    GetAcceptedOwners().Add(KivCamera::GetRuntimeClass(), true);
}

std::uint32_t KivCamRecorder::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t result = KivModelViewObject::EvaluateMembersAtMoment(moment);
    if (moment != EvalMoment::Const)
        return result;
    // Each size is tested on its own, with a different range in the message for each side: 0 is
    // reported against the lower bound alone, 16385 against both bounds, and 16384 is still
    // accepted.
    for (KivIntVar* size : {m_pxWidth, m_pxHeight}) {
        if (size->Data()[0] < 1)
            AErrorInObject_IntegerValueOutOfRange(size, 1, true, false, 0, false, true)
                .Report(__FILE__, __LINE__);
        else if (size->Data()[0] > kMaxPictureSize)
            AErrorInObject_IntegerValueOutOfRange(size, 1, true, true, kMaxPictureSize, false, false)
                .Report(__FILE__, __LINE__);
    }
    const int antiAlias = m_antiAlias->Data()[0];
    if (antiAlias < 0 || antiAlias > kMaxAntiAlias) {
        // The side is remembered before the value is overwritten, because the message text is
        // chosen afterwards. A value of -3 becomes 0 with the low text, 20 becomes 16 with the
        // high one.
        const bool low = antiAlias < 0;
        m_antiAlias->Data()[0] = low ? 0 : kMaxAntiAlias;
        KivErrorInObject_IncompleteCodedError(m_antiAlias, low ? kAntiAliasTooLow : kAntiAliasTooHigh,
                                              AUsrIO::ImportantWarning)
            .Report(__FILE__, __LINE__);
    }
    return result;
}

// --- KivDrawCamera ---------------------------------------------------------------------------------

KivDrawCamera::KivDrawCamera(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDrawObjectRigidFormatted(owner, name, std::move(spec)) {
    GetFace().Data()[0] = -2.0;
    // The list inherited from the base class has to be emptied first, or its owners would stay
    // accepted beside the camera.
    GetAcceptedOwners().Clear();
    GetAcceptedOwners().Add(KivCamera::GetRuntimeClass(), true);
}

int KivDrawCamera::CountDrawables() const {
    return 1 + KivFolder::CountSceneObjects();
}

double KivDrawCamera::GetPictureRatio() const {
    const KivCamera* camera = KivCamera::DynamicCast(GetOwner());
    if (camera == nullptr)
        return 1.0;
    const double focalDist = camera->GetFocalDist().Data()[0];
    // The division comes before the test, so a focal distance of 0 yields infinity or NaN and
    // falls back to 1.0. A distance of -2 gives a finite ratio and is turned away by the sign
    // test. FocalHeight 1 over FocalDist 2 gives 0.5.
    const double ratio = camera->GetFocalHeight().Data()[0] / focalDist;
    // A camera without a positive focal distance was reported when its values were taken.
    return focalDist > 0.0 && std::isfinite(ratio) ? ratio : 1.0;
}

ZEP::ZEPObject* KivDrawCamera::BuildSceneComposite(ZEP::ZEPContainer* container,
                                                   ZEP::ZEPCompositeObject* parent, bool part) {
    // Handed back to the caller without being added to parent here, so a caller must not assume
    // that the link already exists.
    auto* sceneObject = new ZEP::ZEPDrawCamera(container, parent, this, false, part);
    sceneObject->SetObject(this);
    SetSceneComposite(sceneObject);
    // The ratio is passed in as a number at this point, so a later change of FocalHeight or
    // FocalDist does not reach this glyph.
    auto* glyph = new ZEP::ZEPPrimitiveCamera(container, sceneObject, GetPictureRatio(), true);
    sceneObject->AddChild(glyph);
    glyph->SetParent(sceneObject);
    sceneObject->SetGlyph(glyph);
    ZEP::BuildMemberScenes(*this, container, *sceneObject);
    // Hides the glyph alone and not the composite, so the member scenes built just before are not
    // switched off with it.
    if (!GetVisible().IsOn())
        glyph->SetVisible(false, ZEP::CommonView, ZEP::FilterAll);
    return sceneObject;
}

// --- Export --------------------------------------------------------------------------------------

AClassOperations* KivCamera::GetClassOperations() {
    // Static because the entry below keeps the address of this object, and the table shared by all
    // cameras lives on after the call.
    static const CDoClassOperationFunction<KivCamera> exportScene(&KivCamera::ExportScene);
    static const ClassOperationEntry own[] = {
        MakeClassOperation("Export scene", &exportScene,
                           {ArgumentSpec("f", "file", "Path of scene file (x3d, wrl or osgt)",
                                         ProgramArgOption::Text, "scene-file")}),
        {},
    };
    static AClassOperations table(KivModelViewObject::GetClassOperations(), own);
    table.BuildInterfaceTable();
    return &table;
}

void KivCamera::ExportScene(const ACollectedStr&, const IADataList* arguments, void* context) {
    const std::string path = GetOperationSaveFilePath(
        GetCompleteName(this), "Saving the model scene...", arguments, 0, context, "x3d",
        "X3D files (*.x3d)|*.x3d|VRML files (*.wrl)|*.wrl|OpenSceneGraph files (*.osgt)|*.osgt|"
        "All Files (*.*)|*.*||");
    // Without a path there is nothing to write, so the operation ends quietly, with neither an
    // error nor the success line.
    if (path.empty())
        return;
    KivSceneHost* host = KivSceneHost::Get();
    // Preset for the case without a host, where the short-circuit below skips the export call and
    // this text completes the error message.
    std::string failure = "There is no model scene to export.";
    if (host == nullptr || !host->ExportScene(path, failure))
        RaiseFatal(AErrorInFile(path.c_str(), ("The model scene could not be exported. " + failure).c_str(),
                                std::nullopt, AUsrIO::FatalError));
    LogStream(LogTargets::System.Info) << "Scene file saved successfully.\n";
}
