/*
 * Builds the drawing of a force: its settings as model members, a box at the force's first frame
 * and the scene object that shows it. Both the members and the scene object can be put off until
 * something needs them, so a model with many hidden drawings stays small. Members come either from
 * the constructor or later through MakeDrawingMembers, both by way of MakeForceMembers. A scene
 * object comes from BuildSceneComposite, which m_sceneWait may answer with null; GetSceneComposite
 * then has it built on demand.
 */
#include "KivModelLib/forces/KivDrawForce.h"

#include "KivModelLib/forces/KivForce.h"
#include "KivModelLib/forces/ZEPDrawForce.h"
#include "KivModelLib/mechanics/KivRefFrame.h"

#include "KivStd/scene/DrawingScenePutOff.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivSwitchVar.h"
#include "zep/interaction/ZEPSceneBuild.h"

namespace {

KivSwitchVar* Switch(KivFolder* owner, const char* name, bool on) {
    auto* made = CreateMember<KivSwitchVar>(owner, name, InitDemand::Optional, EvalMoment::ModelSceneVar);
    made->SetOn(on);
    return made;
}

KivVar* Number(KivFolder* owner, const char* name, double value) {
    auto* made = CreateMember<KivVar>(owner, name, InitDemand::Optional, EvalMoment::ModelSceneVar);
    made->Data()[0] = value;
    return made;
}

KivRGB* Colour(KivFolder* owner, const char* name, double r, double g, double b) {
    auto* made = CreateMember<KivRGB>(owner, name, InitDemand::Optional, EvalMoment::ModelSceneVar);
    made->Data()[0] = r;
    made->Data()[1] = g;
    made->Data()[2] = b;
    return made;
}

} // namespace

KivDrawForce::KivDrawForce(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDrawObject(owner, name, std::move(spec), PutOff{}) {
    // While the base constructor runs, a virtual call cannot reach this class's
    // MakeDrawingMembers, so members that are not put off are made here.
    if (!HasMembersPutOff())
        MakeForceMembers();
}

const AAcceptedOwners* KivDrawForce::GetClassAcceptedOwners() const {
    struct ForceDrawingOwners : AAcceptedOwners {
        ForceDrawingOwners() : AAcceptedOwners(nullptr) { Add(KivForceBase::GetRuntimeClass(), true); }
    };
    // Built at the first call and shared by all force drawings, which saves a list in each of
    // them.
    static const ForceDrawingOwners owners;
    return &owners;
}

// Fills every pointer of the block, because the getters dereference them without a null check.
// With the defaults the minimum length is 0.2 · 0.25 = 0.05 of the viewport width.
void KivDrawForce::MakeForceMembers() {
    Members& members = m_members.Make();
    members.showTotalForces = Switch(this, "ShowTotalForces", true);
    members.showComponentForces = Switch(this, "ShowComponentForces", false);
    members.forceScale = Number(this, "ForceScale", 0.001);
    members.componentScale = Number(this, "ComponentScale", 0.2);
    members.momentToForceScale = Number(this, "MomentToForceScale", 0.1);
    members.maximumForceLength = Number(this, "MaximumForceLength", 0.25);
    members.minimumForceLength = Number(this, "MinimumForceLength", 0.2);
    members.reactionForceColor = Colour(this, "ReactionForceColor", 0.8, 0.3, 0.3);
    members.appliedForceColor = Colour(this, "AppliedForceColor", 0.3, 0.8, 0.3);
    members.scaleToView = Switch(this, "ScaleToView", true);
}

KivForceBase* KivDrawForce::GetForce() const {
    KivObject* owner = GetOwner();
    if (owner == nullptr)
        return nullptr;
    const KivRuntimeClass* runtimeClass = owner->GetDynamicRuntimeClass();
    // The runtime class is checked first since static_cast itself checks nothing.
    return runtimeClass != nullptr && runtimeClass->IsDerivedFrom(KivForceBase::GetRuntimeClass())
               ? static_cast<KivForceBase*>(owner)
               : nullptr;
}

int KivDrawForce::CountDrawables() const {
    return 1 + KivFolder::CountSceneObjects();
}

void KivDrawForce::GetBoundingBox(std::array<double, 3>& min, std::array<double, 3>& max) {
    const KivForceBase* force = GetForce();
    if (force == nullptr || force->GetDepRefFrames().empty() || force->GetDepRefFrames().front() == nullptr)
        return;
    // The box is a single point: the arrow's length does not widen it, and further frames are
    // ignored.
    min = force->GetDepRefFrames().front()->GetDrawPosition();
    max = min;
}

void KivDrawForce::SetSceneComposite(ZEP::ZEPObject* sceneObject) {
    // A scene object set here ends the wait, so none is built a second time for it.
    m_sceneWait.End();
    KivDrawObject::SetSceneComposite(sceneObject);
}

ZEP::ZEPObject* KivDrawForce::BuildSceneComposite(ZEP::ZEPContainer* container,
                                                  ZEP::ZEPCompositeObject* parent, bool part) {
    // Null here means postponed, not failed; callers must accept it.
    if (m_sceneWait.PutOff(*this, ZEP::FilterForces, parent, part))
        return nullptr;
    auto* sceneObject = new ZEP::ZEPDrawForceBase(container, parent, GetForce(), this, false, part);
    sceneObject->SetObject(this);
    const bool waited = m_sceneWait.Start(*this, *sceneObject);
    ZEP::BuildMemberScenes(*this, container, *sceneObject);
    // Catching up comes last, when the member scenes already hang below the composite.
    if (waited)
        DrawingScenePutOff::CatchUp(*sceneObject);
    return sceneObject;
}
