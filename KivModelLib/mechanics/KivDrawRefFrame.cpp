/*
 * Computes the sizes, boxes and scene objects of frame axes, frame nodes and inertia ellipsoids,
 * and delays two kinds of work. Members may be put off, in which case the scale and colour they
 * will get are answered from stored settings and constants. The scene object may be put off too:
 * BuildSceneComposite then returns null, and a later call builds it from the state the scene was
 * built with before catching up. Configuration chooses the owner's scale before either is needed.
 * The subclasses fix the scale at 1 and share FinishSceneObject for the closing steps.
 */
#include "KivModelLib/mechanics/KivDrawRefFrame.h"

#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivModelLib/mechanics/ZEPDrawRefFrame.h"
#include "KivModelLib/mechanics/ZEPDrawSeg.h"
#include "KivStd/scene/DrawingScenePutOff.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivSwitchVar.h"
#include "zep/interaction/ZEPSceneBuild.h"

#include <algorithm>
#include <cmath>

namespace {

// Used both to fill "RGB" and to answer GetDefaultRGB while the members are put off, so a drawing
// has the same colour either way.
constexpr double kFrameRGB[3] = {0.91796875, 0.76953125, 0.06640625};
constexpr double kDefaultInertiaScale = 1.0;

void SetVector(KivFloat& value, const double* numbers) {
    for (int i = 0; i < 3; ++i)
        value.Data()[i] = numbers[i];
}

bool IsOfClass(const KivObject* object, const KivRuntimeClass* runtimeClass) {
    if (object == nullptr)
        return false;
    const KivRuntimeClass* own = object->GetDynamicRuntimeClass();
    return own != nullptr && own->IsDerivedFrom(runtimeClass);
}

// The owners' classes that decide a frame drawing's default scale; asked at the configuration of
// every frame drawing, so looked up once.
struct ScaleOwnerClasses {
    const KivRuntimeClass* seg = KivSeg::GetRuntimeClass();
    const KivRuntimeClass* fixedFrame = KivFixedRefFrame::GetRuntimeClass();
    const KivRuntimeClass* node = KivRefNode::GetRuntimeClass();
    const KivRuntimeClass* frame = KivRefFrame::GetRuntimeClass();
};

} // namespace

// --- KivDrawRefFrame ---------------------------------------------------------------------------------

KivDrawRefFrame::KivDrawRefFrame(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDrawObjectRigidFormatted(owner, name, std::move(spec), PutOff{}) {
    // When the base has put the members off, MakeDrawingMembers does this step later instead.
    if (!HasMembersPutOff())
        MakeFrameMembers();
}

void KivDrawRefFrame::MakeFrameMembers() {
    SetVector(GetRGB(), kFrameRGB);
    GetFace().GetMemberSpec().SetInitDemand(InitDemand::Denied);
    // Covers a subclass that called FixScale while its members were put off: the flag was kept,
    // and the fixed values are applied here once the members exist.
    if (m_fixedScale)
        FixScaleMembers();
}

// Writes the scale that ConfigureHook recorded, after the base has applied its own settings. The
// recorded number is not cleared, because a waiting scene object may still be built from it.
void KivDrawRefFrame::ApplySettingsWhenMade() {
    KivDrawObjectRigidFormatted::ApplySettingsWhenMade();
    if (m_ownerScaleWhenMade != 0.0) {
        const double scale[3] = {m_ownerScaleWhenMade, m_ownerScaleWhenMade, m_ownerScaleWhenMade};
        SetVector(GetScaleXYZ(), scale);
    }
}

std::array<double, 3> KivDrawRefFrame::GetDefaultRGB() const {
    return {kFrameRGB[0], kFrameRGB[1], kFrameRGB[2]};
}

double KivDrawRefFrame::GetScaleSetting(int i) const {
    if (!HasMembersPutOff())
        return GetScaleXYZ().Data()[i];
    return m_ownerScaleWhenMade != 0.0 ? m_ownerScaleWhenMade : 1.0;
}

// Answers 1 for a missing owner, a segment, a fixed frame or anything that is not a node. For a
// node it climbs through the owners as long as they are frames, and the outermost one decides: a
// node directly in a fixed frame gets 1, one whose outermost frame is not fixed gets 0.1.
double KivDrawRefFrame::DefaultScaleIn(const KivObject* owner) {
    static const ScaleOwnerClasses classes;
    const KivRuntimeClass* ownerClass = owner != nullptr ? owner->GetDynamicRuntimeClass() : nullptr;
    if (ownerClass == nullptr || ownerClass->IsDerivedFrom(classes.seg) ||
        ownerClass->IsDerivedFrom(classes.fixedFrame) || !ownerClass->IsDerivedFrom(classes.node))
        return 1.0;
    const KivObject* last = owner;
    // IsOfClass answers false for null, which ends the climb at the top of the tree.
    for (const KivObject* up = owner->GetOwner(); IsOfClass(up, classes.frame); up = up->GetOwner())
        last = up;
    return IsOfClass(last, classes.fixedFrame) ? 1.0 : 0.1;
}

int KivDrawRefFrame::CountDrawables() const {
    return 1 + KivFolder::CountSceneObjects();
}

const double* KivDrawRefFrame::GetEulerParameters() const {
    const Kiv3DObject* frame = GetDrawOwner();
    return frame != nullptr ? frame->GetEulerParameters() : nullptr;
}

std::array<double, 6> KivDrawRefFrame::GetBoundingBox() const {
    std::array<double, 6> box{};
    const double* position = GetPosition();
    for (int i = 0; i < 3; ++i) {
        // With size 1, scale 0.1 and the frame at x = 2, the box runs from 1.9 to 2.1 in x. An
        // unknown position counts as the origin.
        const double extent = m_size * GetScaleSetting(i);
        const double at = position != nullptr ? position[i] : 0.0;
        box[i] = at - extent;
        box[3 + i] = at + extent;
    }
    return box;
}

void KivDrawRefFrame::GetBoundingBox(std::array<double, 3>& min, std::array<double, 3>& max) {
    // The call is virtual, so a subclass that overrides the six-number form also changes this one.
    // The corners passed in are overwritten, not widened.
    const std::array<double, 6> box = std::as_const(*this).GetBoundingBox();
    for (int i = 0; i < 3; ++i) {
        min[i] = box[i];
        max[i] = box[3 + i];
    }
}

ZEP::ZEPObject* KivDrawRefFrame::GetSceneComposite() const {
    return m_sceneWait.SceneOf(*this);
}

void KivDrawRefFrame::SetSceneComposite(ZEP::ZEPObject* sceneObject) {
    // The wait ends before the base stores the object, so a stored scene object no longer counts
    // as put off.
    m_sceneWait.End();
    KivDrawObjectRigidFormatted::SetSceneComposite(sceneObject);
}

ZEP::ZEPObject* KivDrawRefFrame::BuildSceneComposite(ZEP::ZEPContainer* container,
                                                     ZEP::ZEPCompositeObject* parent, bool part) {
    if (PutSceneOff(ZEP::FilterRefFrames, parent, part))
        return nullptr;
    // A drawing whose members are put off is built from what they will hold once made; one whose
    // scene object waited from what they held when the scene was built, as that scene object
    // would have kept it.
    std::array<double, 3> rgb = GetRGBWhilePutOff();
    ZEP::Vec3d scale(GetScaleSetting(0), GetScaleSetting(1), GetScaleSetting(2));
    // While the scene waited, the members may have been made and changed. The object therefore
    // starts from the default colour and the recorded scale, with 1 when none was recorded, and
    // CatchUp below follows once it is complete.
    if (m_sceneWait.Waits()) {
        const double ownerScale = m_ownerScaleWhenMade != 0.0 ? m_ownerScaleWhenMade : 1.0;
        scale = ZEP::Vec3d(ownerScale, ownerScale, ownerScale);
    } else if (!HasMembersPutOff()) {
        rgb = {GetRGB().Data()[0], GetRGB().Data()[1], GetRGB().Data()[2]};
    }
    // The second length is the shaft thickness and grows with the size: size 2 gives 0.03.
    auto* sceneObject = new ZEP::ZEPDrawRefFrame(container, parent, m_size, m_size * 0.015, scale,
                                                 ZEP::Vec3d(rgb[0], rgb[1], rgb[2]), this, false, part);
    // The first show (in Start) builds the arrows, before the screen scaling below is known to
    // them.
    const bool waited = m_sceneWait.Start(*this, *sceneObject);
    sceneObject->SetScreenScaled(GetSceneFlag());
    sceneObject->SetScreenScaleFactor(GetSceneScale());
    sceneObject->SetObject(this);
    ZEP::BuildMemberScenes(*this, container, *sceneObject);
    if (waited)
        DrawingScenePutOff::CatchUp(*sceneObject);
    return sceneObject;
}

void KivDrawRefFrame::ConfigureHook() {
    KivDrawObjectRigidFormatted::ConfigureHook();
    // Recording the number is enough here and leaves the members unmade; ApplySettingsWhenMade
    // writes it into "ScaleXYZ" later.
    if (m_scaleByOwner && HasMembersPutOff()) {
        m_ownerScaleWhenMade = DefaultScaleIn(GetOwner());
        return;
    }
    // A scale given in the model wins over the one derived from the owner.
    if (m_scaleByOwner && !GetScaleXYZ().IsDefinedInModel()) {
        const double s = DefaultScaleIn(GetOwner());
        const double scale[3] = {s, s, s};
        SetVector(GetScaleXYZ(), scale);
    }
}

// Works in both states: existing members are fixed at once, while put-off ones are fixed by
// MakeFrameMembers through the flag. Switching the scale by owner off keeps ConfigureHook from
// replacing the 1.
void KivDrawRefFrame::FixScale() {
    SetScaleByOwner(false);
    m_fixedScale = true;
    if (!HasMembersPutOff())
        FixScaleMembers();
}

void KivDrawRefFrame::FixScaleMembers() {
    const double one[3] = {1.0, 1.0, 1.0};
    SetVector(GetScaleXYZ(), one);
    GetScaleXYZ().GetMemberSpec().SetInitDemand(InitDemand::Denied);
    SetVector(GetRGB(), kFrameRGB);
    GetFace().GetMemberSpec().SetInitDemand(InitDemand::Denied);
}

// --- KivDrawRefFrameNodes ----------------------------------------------------------------------------

KivDrawRefFrameNodes::KivDrawRefFrameNodes(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDrawRefFrame(owner, name, std::move(spec)) {
    FixScale();
}

const AAcceptedOwners* KivDrawRefFrameNodes::GetClassAcceptedOwners() const {
    struct NodesDrawingOwners : AAcceptedOwners {
        NodesDrawingOwners() : AAcceptedOwners(nullptr) { Add(KivRefFrame::GetRuntimeClass(), true); }
    };
    // Built on the first call and kept for the whole run, so the returned pointer stays valid and
    // is shared by the class's drawings.
    static const NodesDrawingOwners owners;
    return &owners;
}

std::array<double, 6> KivDrawRefFrameNodes::GetBoundingBox() const {
    const double* position = GetPosition();
    std::array<double, 6> box{};
    // Both corners get the same number, which gives a box without extent at the frame's position,
    // or at the origin when none is known.
    for (int i = 0; i < 3; ++i)
        box[i] = box[3 + i] = position != nullptr ? position[i] : 0.0;
    return box;
}

// --- KivDrawSegInertia -------------------------------------------------------------------------------

KivDrawSegInertia::KivDrawSegInertia(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDrawRefFrame(owner, name, std::move(spec)) {
    // The base constructor cannot reach this class's MakeDrawingMembers, since virtual calls there
    // stop at the base. Members that are not put off must therefore be made here.
    if (!HasMembersPutOff())
        MakeInertiaMembers();
    FixScale();
}

const AAcceptedOwners* KivDrawSegInertia::GetClassAcceptedOwners() const {
    struct InertiaDrawingOwners : AAcceptedOwners {
        InertiaDrawingOwners() : AAcceptedOwners(nullptr) { Add(KivSeg::GetRuntimeClass(), true); }
    };
    static const InertiaDrawingOwners owners;
    return &owners;
}

void KivDrawSegInertia::MakeInertiaMembers() {
    m_inertiaScale = CreateMember<KivVar>(this, "InertiaScale", InitDemand::Optional, EvalMoment::Const);
    m_inertiaScale->Data()[0] = kDefaultInertiaScale;
}

// Inverts the moments of a solid ellipsoid: jx = m(b² + c²)/5 and its counterparts give a² = (jy +
// jz - jx) · 2.5/m. Mass 5 with moments 13, 10 and 5 and scale 1 gives o = 0.5 and semi-axes 1, 2
// and 3, hence size 3.75. Without a segment the results of the last pass stay.
void KivDrawSegInertia::UpdateDrawing() {
    auto* segment = KivSeg::DynamicCast(GetOwner());
    if (segment == nullptr)
        return;
    m_scaleValue =
        static_cast<float>(HasMembersPutOff() ? kDefaultInertiaScale : GetInertiaScale().Data()[0]);
    const float mass = static_cast<float>(segment->GetMass());
    const double* moments = segment->GetPrincipalMoments();
    const float s = m_scaleValue;
    // This size remains when the mass is not positive or there are no moments; the semi-axes are
    // then zero.
    float size = s;
    m_semiAxes = {0.0f, 0.0f, 0.0f};
    if (mass > 0.0f && moments != nullptr) {
        const float o = 2.5f / mass;
        const float jx = static_cast<float>(moments[0]), jy = static_cast<float>(moments[1]),
                    jz = static_cast<float>(moments[2]);
        const auto semiAxis = [&](float radicand) {
            // Moments that no solid body can have, or rounding, can make the radicand negative.
            // Such an axis becomes 0 rather than the square root of a negative number.
            return radicand > 0.0f ? std::sqrt(radicand * o) * s : 0.0f;
        };
        m_semiAxes = {semiAxis(jy + jz - jx), semiAxis(jz + jx - jy), semiAxis(jx + jy - jz)};
        const float largest = std::max({m_semiAxes[0], m_semiAxes[1], m_semiAxes[2]});
        // Keeps a thin body from collapsing to a line or a disc: with a largest axis of 3, none
        // falls below 0.15. If all three are zero they stay zero.
        for (float& axis : m_semiAxes)
            axis = std::max(axis, 0.05f * largest);
        size = 1.25f * largest;
    }
    SetSize(size);
    // A pass without a usable ellipsoid leaves the previous valid axes in place, and the scene
    // object receives both sets.
    if (m_semiAxes[0] * m_semiAxes[1] * m_semiAxes[2] != 0.0f)
        m_lastValidAxes = m_semiAxes;
}

std::array<double, 6> KivDrawSegInertia::GetBoundingBox() const {
    const std::array<double, 3> at = GetDrawPosition();
    // A negative "InertiaScale" can make the size negative; the clamp keeps the minimum corner
    // from passing the maximum.
    const double e = std::max(GetSize(), 0.0);
    return {at[0] - e, at[1] - e, at[2] - e, at[0] + e, at[1] + e, at[2] + e};
}

ZEP::ZEPObject* KivDrawSegInertia::BuildSceneComposite(ZEP::ZEPContainer* container,
                                                       ZEP::ZEPCompositeObject* parent, bool part) {
    // The ellipsoid of the segment's mass data as it is now, whether a geometry pass ran or not;
    // for a scene object that waited, the one of the scene's build.
    if (!IsScenePutOff()) {
        // This must come before PutSceneOff, so the axes are stored even if the object is left to
        // wait. When it is built later, IsScenePutOff is true and the stored axes are used
        // unchanged.
        UpdateGeometry();
        m_sceneAxes = {m_semiAxes, m_lastValidAxes};
    }
    if (PutSceneOff(ZEP::FilterSegments, parent, part))
        return nullptr;
    const auto widen = [](const std::array<float, 3>& axes) {
        return std::array<double, 3>{axes[0], axes[1], axes[2]};
    };
    auto* sceneObject = new ZEP::ZEPDrawSegInertia(container, parent, KivSeg::DynamicCast(GetOwner()), this,
                                                   widen(m_sceneAxes[0]), widen(m_sceneAxes[1]), false, part);
    return FinishSceneObject(container, *sceneObject);
}

ZEP::ZEPObject* KivDrawRefFrameNodes::BuildSceneComposite(ZEP::ZEPContainer* container,
                                                          ZEP::ZEPCompositeObject* parent, bool part) {
    if (PutSceneOff(ZEP::FilterSegments, parent, part))
        return nullptr;
    auto* sceneObject = new ZEP::ZEPDrawRefFrameNodes(container, parent, KivRefFrame::DynamicCast(GetOwner()),
                                                      this, GetSize(), 0.015, false, part);
    return FinishSceneObject(container, *sceneObject);
}

ZEP::ZEPObject* KivDrawRefFrame::FinishSceneObject(ZEP::ZEPContainer* container,
                                                   ZEP::ZEPDrawObject& sceneObject) {
    // Read before SetSceneComposite, which ends the wait and would make the second test below
    // fail.
    const bool waited = m_sceneWait.Waits();
    if (waited)
        DrawingScenePutOff::StartAsBuiltWithTheScene(sceneObject);
    else if (IsVisibleSetOn())
        sceneObject.SetVisible(true, ZEP::CommonView, ZEP::FilterAll);
    sceneObject.SetObject(this);
    SetSceneComposite(&sceneObject);
    ZEP::BuildMemberScenes(*this, container, sceneObject);
    // Catching up comes last, when the object is linked, stored and has its member folders' scene
    // objects.
    if (waited)
        DrawingScenePutOff::CatchUp(sceneObject);
    return &sceneObject;
}
