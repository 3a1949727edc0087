/*
 * Holds the sizes and colour of a joint's glyph and builds the scene object that draws it. Both
 * the members and the scene object can be put off: default sizes given meanwhile are stored and
 * applied once the members exist, and a waiting scene object is built by a later pass through
 * BuildSceneComposite. The size getters go through accessors that make the members, so code that
 * should leave them put off tests HasMembersPutOff or uses GetRGBSetting.
 */
#include "KivModelLib/joints/KivDrawStdJoint.h"

#include "KivModelLib/joints/KivJoint.h"
#include "KivModelLib/joints/ZEPDrawStdJoint.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivStd/scene/DrawingScenePutOff.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivSwitchVar.h"
#include "zep/interaction/ZEPSceneBuild.h"

namespace {

KivVar* Size(KivFolder* owner, const char* name) {
    return CreateMember<KivVar>(owner, name, InitDemand::Optional, EvalMoment::Const);
}

} // namespace

KivDrawStdJoint::KivDrawStdJoint(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDrawObject(owner, name, std::move(spec), PutOff{}) {
    // A virtual call made while the base constructor runs cannot reach this class, so the joint's
    // own members are made here. When they are put off, MakeDrawingMembers makes them later.
    if (!HasMembersPutOff())
        MakeJointMembers();
}

void KivDrawStdJoint::MakeJointMembers() {
    Members& members = m_members.Make();
    members.rgb = CreateMember<KivRGB>(this, "RGB", InitDemand::Optional, EvalMoment::ModelSceneVar);
    members.d = Size(this, "D");
    members.l = Size(this, "L");
    members.l1 = Size(this, "L1");
    members.l2 = Size(this, "L2");
    members.g1 = Size(this, "G1");
    members.g2 = Size(this, "G2");
    // GetRGBSetting answers with the same grey while the members are put off, so both must use one
    // constant.
    for (int i = 0; i < 3; ++i)
        members.rgb->Data()[i] = kDefaultGrey;
}

void KivDrawStdJoint::SetDefaultSizes(const std::array<double, 6>& sizes) {
    // Only the sizes of the latest call are kept. Whether the model defines a size can be asked
    // only of a made member, so that test waits too.
    if (HasMembersPutOff()) {
        m_sizesSetWhilePutOff = true;
        m_sizesWhenMade = sizes;
        return;
    }
    // The order must match that of `sizes`. A size the model defines is kept, so a repeated call
    // refreshes the defaults alone.
    KivVar* members[6] = {m_members->d,  m_members->l,  m_members->l1,
                          m_members->l2, m_members->g1, m_members->g2};
    for (int i = 0; i < 6; ++i)
        if (!members[i]->IsDefinedInModel())
            members[i]->Data()[0] = sizes[i];
}

void KivDrawStdJoint::ApplySettingsWhenMade() {
    KivDrawObject::ApplySettingsWhenMade();
    if (m_sizesSetWhilePutOff)
        SetDefaultSizes(m_sizesWhenMade);
}

double KivDrawStdJoint::GetD() const {
    return GetDMember().Data()[0];
}
double KivDrawStdJoint::GetL() const {
    return GetLMember().Data()[0];
}
double KivDrawStdJoint::GetL1() const {
    return GetL1Member().Data()[0];
}
double KivDrawStdJoint::GetL2() const {
    return GetL2Member().Data()[0];
}
double KivDrawStdJoint::GetG1() const {
    return GetG1Member().Data()[0];
}
double KivDrawStdJoint::GetG2() const {
    return GetG2Member().Data()[0];
}

std::array<double, 3> KivDrawStdJoint::GetRGBSetting() const {
    if (HasMembersPutOff())
        return {kDefaultGrey, kDefaultGrey, kDefaultGrey};
    return GetRGB();
}

std::array<double, 3> KivDrawStdJoint::GetRGB() const {
    const KivRGB& rgb = GetRGBMember();
    return {rgb.Data()[0], rgb.Data()[1], rgb.Data()[2]};
}

int KivDrawStdJoint::CountDrawables() const {
    return 1 + KivFolder::CountSceneObjects();
}

void KivDrawStdJoint::GetBoundingBox(std::array<double, 3>& min, std::array<double, 3>& max) {
    std::array<double, 3> centre = GetDrawPosition();
    auto* joint = dynamic_cast<KivStdJoint*>(GetOwner());
    if (joint != nullptr && joint->GetRefFramesMember().Data().GetCount() > 0)
        if (const KivRefFrame* frame = AsRefFrame(joint->GetRefFramesMember().GetObjectAt(0)))
            centre = frame->GetDrawPosition();
    // With the joint's defaults for a draw size of 1 the sum is 3 · 0.24 + 2 · 0.04 = 0.8, so the
    // cube reaches 0.4 from its centre along each axis.
    const double a = (GetL1() + GetL2() + GetL() + GetG1() + GetG2()) / 2.0;
    for (int i = 0; i < 3; ++i) {
        min[i] = centre[i] - a;
        max[i] = centre[i] + a;
    }
}

void KivDrawStdJoint::SetSceneComposite(ZEP::ZEPObject* sceneObject) {
    // GetSceneComposite asks m_sceneWait for the object, so the wait ends before the base class
    // takes the new one.
    m_sceneWait.End();
    KivDrawObject::SetSceneComposite(sceneObject);
}

ZEP::ZEPObject* KivDrawStdJoint::BuildSceneComposite(ZEP::ZEPContainer* container,
                                                     ZEP::ZEPCompositeObject* parent, bool part) {
    if (m_sceneWait.PutOff(*this, ZEP::FilterJoints, parent, part))
        return nullptr;
    auto* sceneObject = new ZEP::ZEPDrawStdJoint(container, parent, this, false, part);
    sceneObject->SetObject(this);
    if (m_sceneWait.Waits()) {
        // Hidden when the scene was built: the glyphs wait as they would have since, and catch up
        // with the calls the scene object missed.
        sceneObject->PutOffGeometry();
        m_sceneWait.Start(*this, *sceneObject);
        ZEP::BuildMemberScenes(*this, container, *sceneObject);
        // Runs after the member scenes are built, so that they exist when the missed calls are
        // made up for.
        DrawingScenePutOff::CatchUp(*sceneObject);
        return sceneObject;
    }
    SetSceneComposite(sceneObject);
    // Read without making the members: a hidden joint's drawing keeps them put off.
    const bool visible = IsVisibleSetOn();
    if (visible)
        sceneObject->BuildGeometry(true);
    else
        sceneObject->PutOffGeometry();
    ZEP::BuildMemberScenes(*this, container, *sceneObject);
    sceneObject->SetOpacity(GetOpacitySetting(), ZEP::CommonView, ZEP::FilterAll);
    if (!visible)
        sceneObject->SetVisible(false, ZEP::CommonView, ZEP::FilterAll);
    return sceneObject;
}

void KivDrawStdJoint::WriteVrml(std::ostream& out) {
    // The file holds hidden glyphs too: those put off are built first.
    if (auto* sceneObject = dynamic_cast<ZEP::ZEPDrawStdJoint*>(GetSceneComposite()))
        sceneObject->BuildGeometryPutOff();
    KivDrawObject::WriteVrml(out);
}
