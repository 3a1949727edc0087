/*
 * Maps points between reference frames of the mechanical model. A FrameChangeRefs points to the
 * axes and positions of a source and a target frame, and ChangeFrame applies those that are set.
 * TransformPoint looks the frames up on the first mapping after FramesCached was cleared, then
 * calls MapPoint, which two subclasses override to serve calls with frame arguments. Such a call
 * stores its frames in the overload's m_refs during Evaluate; MapPoint then finds the overload
 * through OwnOverload and maps with those frames, using the cached target when the overload has no
 * target argument.
 */
#include "KivModelLib/transforms/KivFunTransform3DLinRef.h"

#include "KivModelLib/mechanics/KivMechObject.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivStd/values/RaiseFatal.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"
#include "Kivlang/Parser/AEnumData.h"
#include "Kivlang/Parser/AObjectPtrData.h"

#include <algorithm>

namespace {

// Passes null through as no frame, so callers can hand in optional references unchecked.
KivRefFrame* FrameOf(KivMechObject* object) {
    return object != nullptr ? object->GetRefFrame() : nullptr;
}

// The mechanical object that object-pointer data refers to; none for None or another object.
KivMechObject* MechObjectOf(const AData& data) {
    // Element 0 is read below, so empty data has to be answered first.
    if (data.GetCount() == 0)
        return nullptr;
    return KivMechObject::DynamicCast(static_cast<const AObjectPtrData&>(data)[0].object);
}

// On is the second entry of the switch state table. Data without a value, or a table that does not
// have exactly two states, reads as off.
bool IsOnState(const AData& data) {
    const KivEnumStateTable& states = KivSwitchVar::GetSwitchStates();
    return states.size() == 2 && data.GetCount() > 0 && static_cast<const AEnumData&>(data)[0] == states[1];
}

// A frame reference accepts mechanical objects, and None when `acceptsNone`.
KivObjectPtrVar* AcceptFrames(KivObjectPtrVar* pointer, bool acceptsNone) {
    pointer->AllowClass(KivMechObject::GetRuntimeClass());
    if (acceptsNone)
        pointer->AllowClass(KivObjectPtrNone::GetRuntimeClass());
    return pointer;
}

KivObjectPtrVar* CreateFramePointer(KivFolder* owner, const char* name, InitDemand demand, bool acceptsNone) {
    return AcceptFrames(CreateMember<KivObjectPtrVar>(owner, name, demand, EvalMoment::Const), acceptsNone);
}

// Makes a frame-argument overload O as member `name` of the transform: Optional, Const,
// stamped with the class of KivMonoFunction.
template <typename O> void CreateFrameOverload(KivFunTransform3DLinRefBase* owner, const char* name) {
    CreateMember<O>(owner, name, InitDemand::Optional, EvalMoment::Const)
        ->SetRuntimeClass(KivMonoFunction::GetRuntimeClass());
}

} // namespace

// --- Changes of frame ----------------------------------------------------------------------------

void FrameChangeRefs::SetSource(KivMechObject* object) {
    KivRefFrame* frame = FrameOf(object);
    // Keeps the addresses of the frame's arrays, not their numbers, so a frame that moves needs no
    // new lookup. The frame has to outlive these pointers.
    SourceRotation = frame != nullptr ? frame->GetAxes() : nullptr;
    SourcePosition = frame != nullptr ? frame->GetPosition() : nullptr;
}

// An object that is null or has no frame clears both target parts, and ChangeFrame then ends in
// global coordinates.
void FrameChangeRefs::SetTarget(KivMechObject* object) {
    KivRefFrame* frame = FrameOf(object);
    TargetRotation = frame != nullptr ? frame->GetAxes() : nullptr;
    TargetPosition = frame != nullptr ? frame->GetPosition() : nullptr;
}

// Has to run after SetSource and SetTarget, which would put the removed pointers back. With
// translation off and rotation on, a point is only turned.
void FrameChangeRefs::Restrict(bool translation, bool rotation) {
    if (!translation)
        SourcePosition = TargetPosition = nullptr;
    if (!rotation)
        SourceRotation = TargetRotation = nullptr;
}

// Example: both frames are turned 90° about z (rows 0 −1 0, 1 0 0, 0 0 1), the source lies at (5,
// 0, 0) and the target at (1, 1, 0). The point (1, 0, 0) turns to (0, 1, 0), moves to (5, 1, 0),
// then to (4, 0, 0) relative to the target, and ends as (0, −4, 0) in the target's axes.
void ChangeFrame(double* out, const double* in, const FrameChangeRefs& refs) {
    // Working on a copy lets out and in be the same array.
    double p[3] = {in[0], in[1], in[2]};
    if (const double* r = refs.SourceRotation) {
        const double q[3] = {p[0], p[1], p[2]};
        for (int i = 0; i < 3; ++i)
            p[i] = r[3 * i] * q[0] + r[3 * i + 1] * q[1] + r[3 * i + 2] * q[2];
    }
    // Both positions are global coordinates, so they are applied between the two rotations.
    for (int i = 0; i < 3; ++i) {
        if (refs.SourcePosition != nullptr)
            p[i] += refs.SourcePosition[i];
        if (refs.TargetPosition != nullptr)
            p[i] -= refs.TargetPosition[i];
    }
    // Reading the matrix by columns applies its transpose, which for a rotation is the inverse:
    // global directions become local ones of the target.
    if (const double* r = refs.TargetRotation) {
        const double q[3] = {p[0], p[1], p[2]};
        for (int i = 0; i < 3; ++i)
            p[i] = r[i] * q[0] + r[3 + i] * q[1] + r[6 + i] * q[2];
    }
    std::copy(p, p + 3, out);
}

// --- The overloads with frame arguments ----------------------------------------------------------

KivMonoFunTransform3DLinRefArg1::KivMonoFunTransform3DLinRefArg1(KivFolder* owner, const ACollectedStr& name,
                                                                 MemberSpec spec)
    : KivMonoFunTransform3D(owner, name, std::move(spec)),
      m_owner(dynamic_cast<KivFunTransform3DLinRefBase*>(owner)) {
    SetEvaluationMoment(EvalMoment::PosVar);
    // None is not accepted as a source; the target argument added by the next overload does accept
    // it.
    AcceptFrames(CreateArgument<KivObjectPtrVar>("Ref"), false);
}

// Collects the frames of this call in m_refs before the base evaluation, so that mappings arriving
// through MapPoint find them there. Argument 1 is the source and argument 2, where the overload
// has one, the target. An overload has a single m_refs, so it holds the frames of one call at a
// time.
KivValue* KivMonoFunTransform3DLinRefArg1::Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                                                    const KivArgumentList& arguments) {
    // The switches come first, because the overload with options answers TranslationEnabled and
    // RotationEnabled from what is read here.
    ReadSwitches(arguments);
    m_refs = FrameChangeRefs{};
    // A call like transf3D(p, &F) has two arguments and leaves the target parts null;
    // MapPointByArguments takes them from the owner.
    if (arguments.size() > 2)
        m_refs.SetTarget(MechObjectOf(*arguments[2]));
    m_refs.SetSource(MechObjectOf(*arguments[1]));
    m_refs.Restrict(TranslationEnabled(), RotationEnabled());
    return KivMonoFunTransform3D::Evaluate(function, call, arguments);
}

// Joins the source of the call with the target of the owner. Both halves were restricted by the
// same owner switches, so a position or rotation is not dropped on one side and kept on the other.
void KivMonoFunTransform3DLinRefArg1::MapPointByArguments(double* out, const double* in,
                                                          const FrameChangeRefs& ownerRefs) {
    FrameChangeRefs refs = m_refs;
    refs.TargetRotation = ownerRefs.TargetRotation;
    refs.TargetPosition = ownerRefs.TargetPosition;
    ChangeFrame(out, in, refs);
}

// Without an owner from this family of transforms, translation counts as on.
bool KivMonoFunTransform3DLinRefArg1::TranslationEnabled() {
    return m_owner == nullptr || m_owner->TranslationOn;
}

bool KivMonoFunTransform3DLinRefArg1::RotationEnabled() {
    return m_owner == nullptr || m_owner->RotationOn;
}

KivMonoFunTransform3DLinRefArg2::KivMonoFunTransform3DLinRefArg2(KivFolder* owner, const ACollectedStr& name,
                                                                 MemberSpec spec)
    : KivMonoFunTransform3DLinRefArg1(owner, name, std::move(spec)) {
    AcceptFrames(CreateArgument<KivObjectPtrVar>("RefTarget"), true);
}

void KivMonoFunTransform3DLinRefArg2::MapPointByArguments(double* out, const double* in,
                                                          const FrameChangeRefs& ownerRefs) {
    // The owner's frames are left out on purpose: a target of None has to mean global coordinates,
    // even if the owner has a target of its own.
    ChangeFrame(out, in, m_refs);
}

KivMonoFunTransform3DLinRefArg4::KivMonoFunTransform3DLinRefArg4(KivFolder* owner, const ACollectedStr& name,
                                                                 MemberSpec spec)
    : KivMonoFunTransform3DLinRefArg2(owner, name, std::move(spec)) {
    // The order of creation matters, since ReadSwitches expects these two as arguments 3 and 4,
    // behind the point, Ref and RefTarget.
    CreateArgument<KivSwitchVar>("TranslationOnOff");
    CreateArgument<KivSwitchVar>("RotationOnOff");
}

void KivMonoFunTransform3DLinRefArg4::ReadSwitches(const KivArgumentList& arguments) {
    TranslationArg = IsOnState(*arguments[3]);
    RotationArg = IsOnState(*arguments[4]);
}

// --- KivFunTransform3DLinRefBase -----------------------------------------------------------------

KivFunTransform3DLinRefBase::KivFunTransform3DLinRefBase(KivFolder* owner, const ACollectedStr& name,
                                                         MemberSpec spec)
    : KivFunTransform3D(owner, name, std::move(spec)) {}

// Just clears the flag; the lookup itself waits for the next TransformPoint.
bool KivFunTransform3DLinRefBase::MomentHook(EvalMoment moment) {
    if (moment == EvalMoment::DesignVar)
        FramesCached = false;
    return moment == EvalMoment::DesignVar || moment == EvalMoment::RuntimeVar;
}

bool KivFunTransform3DLinRefBase::ReevaluationHook(EvalMoment moment) {
    if (moment != EvalMoment::DesignVar)
        return false;
    FramesCached = false;
    return true;
}

void KivFunTransform3DLinRefBase::TransformPoint(double* out, const double* in, KivMonoFunction* caller) {
    if (!FramesCached) {
        KivRefFrame* source = FrameOf(RefObject);
        KivRefFrame* target = FrameOf(RefTargetObject);
        // Without a target, the root frame of the source's rigid body is used, so a node of a
        // segment maps to segment coordinates. With NoDefaultTarget the target stays null and the
        // result is global.
        if (source != nullptr && target == nullptr && !NoDefaultTarget)
            target = source->GetRigidBody();
        Cached = FrameChangeRefs{};
        Cached.SetSource(source);
        Cached.SetTarget(target);
        Cached.Restrict(TranslationOn, RotationOn);
        FramesCached = true;
    }
    MapPoint(out, in, caller);
}

void KivFunTransform3DLinRefBase::MapPoint(double* out, const double* in, KivMonoFunction* caller) {
    ChangeFrame(out, in, Cached);
}

// Null means that the call brings no frames of its own: there is no caller, it belongs to another
// owner, or it is an overload without frame arguments. MapPoint then uses its plain mapping.
KivMonoFunTransform3DLinRefArg1* KivFunTransform3DLinRefBase::OwnOverload(KivMonoFunction* caller) {
    if (caller == nullptr || caller->GetOwner() != this)
        return nullptr;
    return dynamic_cast<KivMonoFunTransform3DLinRefArg1*>(caller);
}

// --- KivFunTransform3DLinRef ---------------------------------------------------------------------

KivFunTransform3DLinRef::KivFunTransform3DLinRef(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunTransform3DLinRefBase(owner, name, std::move(spec)),
      m_ref(CreateFramePointer(this, "Ref", InitDemand::Obligatory, false)),
      m_refTarget(CreateFramePointer(this, "RefTarget", InitDemand::Optional, true)),
      m_translationOnOff(
          CreateMember<KivSwitchVar>(this, "TranslationOnOff", InitDemand::Optional, EvalMoment::Const)),
      m_rotationOnOff(
          CreateMember<KivSwitchVar>(this, "RotationOnOff", InitDemand::Optional, EvalMoment::Const)) {
    // Both switches start as on, so a model that sets neither gets the full change of frame.
    m_translationOnOff->SetOn(true);
    m_rotationOnOff->SetOn(true);
    // Ties the update counter to all four members, so a changed frame or switch shows up in it.
    for (KivValue* member :
         std::initializer_list<KivValue*>{m_ref, m_refTarget, m_translationOnOff, m_rotationOnOff})
        GetUpdFunData().AddValueDependency(member);
}

// Copies the members into the plain fields that TransformPoint works from, and clears FramesCached
// so that pointers taken from the old references are looked up again.
void KivFunTransform3DLinRef::ReadMembers() {
    FramesCached = false;
    RefObject = KivMechObject::DynamicCast(m_ref->GetObjectAt(0));
    RefTargetObject = KivMechObject::DynamicCast(m_refTarget->GetObjectAt(0));
    TranslationOn = m_translationOnOff->IsOn();
    RotationOn = m_rotationOnOff->IsOn();
}

// Does not call the base hook; ReadMembers clears FramesCached itself, so that step is still done.
bool KivFunTransform3DLinRef::MomentHook(EvalMoment moment) {
    if (moment == EvalMoment::DesignVar)
        ReadMembers();
    return moment == EvalMoment::DesignVar || moment == EvalMoment::RuntimeVar;
}

bool KivFunTransform3DLinRef::ReevaluationHook(EvalMoment moment) {
    if (moment != EvalMoment::DesignVar)
        return false;
    ReadMembers();
    return true;
}

std::uint32_t KivFunTransform3DLinRef::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t result = KivFunTransform3DLinRefBase::EvaluateMembersAtMoment(moment);
    if (moment != EvalMoment::DesignVar || NoDefaultTarget)
        return result;
    // The check below needs the references as they stand after the base evaluation.
    ReadMembers();
    KivRefFrame* source = FrameOf(RefObject);
    KivRefFrame* target = FrameOf(RefTargetObject);
    // Two nodes of one segment share a root and pass; nodes of two different segments do not. A
    // missing RefTarget needs no check, because the default target is the root of Ref itself.
    if (source != nullptr && target != nullptr && source->GetRigidBody() != target->GetRigidBody())
        RaiseFatal(KivErrorInObject_IncompleteCodedError(
            m_refTarget,
            "Ref and RefTarget must be rigidly attached to the same root, for instance segment or fixed "
            "reference frame.",
            AUsrIO::FatalError));
    return result;
}

// --- KivFunTransform3DLinRef2 --------------------------------------------------------------------

KivFunTransform3DLinRef2::KivFunTransform3DLinRef2(KivFolder* owner, const ACollectedStr& name,
                                                   MemberSpec spec)
    : KivFunTransform3DLinRef(owner, name, std::move(spec)) {
    // The parent constructor made Ref obligatory, but here the frames may come from the call
    // instead.
    GetRefMember().GetMemberSpec().SetInitDemand(InitDemand::Optional);
    // This has two effects: a missing target means global coordinates, and EvaluateMembersAtMoment
    // skips the check for a common rigid body.
    NoDefaultTarget = true;
    CreateFrameOverload<KivMonoFunTransform3DLinRefArg1>(this, "Function_Ref2Global");
    CreateFrameOverload<KivMonoFunTransform3DLinRefArg2>(this, "Function_Ref2RefTarget");
}

void KivFunTransform3DLinRef2::MapPoint(double* out, const double* in, KivMonoFunction* caller) {
    // Cached goes along because the overload with just a source takes its target from there. Calls
    // without frame arguments use the frames named in the members.
    if (KivMonoFunTransform3DLinRefArg1* overload = OwnOverload(caller)) {
        overload->MapPointByArguments(out, in, Cached);
        return;
    }
    ChangeFrame(out, in, Cached);
}

// --- KivFunTransform3DLinRef4Globals -------------------------------------------------------------

KivFunTransform3DLinRef4Globals::KivFunTransform3DLinRef4Globals(KivFolder* owner, const ACollectedStr& name,
                                                                 MemberSpec spec)
    : KivFunTransform3DLinRefBase(owner, name, std::move(spec)) {
    // This class has no frame members, so the cached frames are empty and a call with just a
    // source frame ends in global coordinates.
    NoDefaultTarget = true;
    CreateFrameOverload<KivMonoFunTransform3DLinRefArg1>(this, "Function_Ref2Global");
    CreateFrameOverload<KivMonoFunTransform3DLinRefArg2>(this, "Function_Ref2RefTarget");
    CreateFrameOverload<KivMonoFunTransform3DLinRefArg4>(this, "Function_Ref2RefTargetWithOptions");
}

void KivFunTransform3DLinRef4Globals::MapPoint(double* out, const double* in, KivMonoFunction* caller) {
    if (KivMonoFunTransform3DLinRefArg1* overload = OwnOverload(caller)) {
        overload->MapPointByArguments(out, in, Cached);
        return;
    }
    // Without frame arguments there is nothing to change from or to.
    std::copy(in, in + 3, out);
}
