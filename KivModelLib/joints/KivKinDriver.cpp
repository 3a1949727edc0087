/*
 * Turns functions of time and a constant-acceleration motion into the values that the rows of a
 * kinematic constraint must follow, at position, velocity and acceleration level. Configuration
 * fixes the number of rows and sizes the outputs; the DesignVar steps then fill in open start
 * values and check every size, and the updates rely on those sizes at each time. Two variants
 * change the defaults to soft rows and no reaction. One of them, the marker, also moves its
 * function into an inner measure as a trajectory and drives that measure to zero.
 */
#include "KivModelLib/joints/KivKinDriver.h"

#include "KivModelLib/forces/KivReacForce.h"
#include "KivModelLib/joints/DriverSupport.h"
#include "KivModelLib/joints/ZEPDrawKinDriverMarker.h"
#include "KivModelLib/mechanics/KivKinLinear2.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivStd/functions/KivParamFun.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivPick.h"
#include "Kivlang/KivRefObject.h"
#include "Kivlang/KivTreeRoots.h"

#include <algorithm>
#include <string>

namespace {

// Looks up a state object by its name among the members of the global root. The result is null
// without a root, and also when the name is absent or belongs to something other than an enum
// state.
KivEnumState* GlobalState(const char* name) {
    KivFolder* root = KivTreeRoots::GetGlobalRoot();
    if (root == nullptr)
        return nullptr;
    return dynamic_cast<KivEnumState*>(root->FindMemberByName(ACollectedStr::Collect(name)));
}

// The name of `object`, made unique among the members of `folder` with "_" and a number.
std::string UniqueMemberName(KivFolder& folder, const KivObject& object) {
    const std::string base(object.GetName().GetView());
    std::string name = base;
    // The plain name is tried first, then the numbered ones: with "F" and "F_1" taken, the result
    // is "F_2".
    for (int k = 1; folder.FindMemberByName(ACollectedStr::Collect(name)) != nullptr; ++k)
        name = base + "_" + std::to_string(k);
    return name;
}

} // namespace

// --- KivKinDriver ----------------------------------------------------------------------------------

KivKinDriver::KivKinDriver(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivKinEqDriver(owner, name, std::move(spec)),
      m_functions(KivPick<KivParamFun, KivPick_PickPolicy<KivParamFun>>::Create(this)),
      m_pos0(CreateMember<KivVector>(this, "DriverPos0", InitDemand::Optional, EvalMoment::DesignVar)),
      m_vel0(CreateMember<KivVector>(this, "DriverVel0", InitDemand::Optional, EvalMoment::DesignVar)),
      m_acc0(CreateMember<KivVector>(this, "DriverAcc0", InitDemand::Optional, EvalMoment::DesignVar)),
      m_driverPosOut(CreateMember<KivVector>(this, "DriverPos", InitDemand::Denied, EvalMoment::PosVar)),
      m_driverVelOut(CreateMember<KivVector>(this, "DriverVel", InitDemand::Denied, EvalMoment::VelVar)),
      m_driverAccOut(CreateMember<KivVector>(this, "DriverAcc", InitDemand::Denied, EvalMoment::AccVar)) {
    GetExpectedMembers().Expect(KivParamFun::GetRuntimeClass(), 0, 0, 0);
    // The outputs are recomputed from the current time in Update, so each is declared dependent on
    // the time member.
    for (KivVector* output : {m_driverPosOut, m_driverVelOut, m_driverAccOut})
        output->AddDependency(&GetTimeMember());
}

KivKinDriver::~KivKinDriver() = default;

int KivKinDriver::GetFunctionCount() const {
    return m_functions->GetSize();
}

void KivKinDriver::ConfigureHook() {
    KivKinEqDriver::ConfigureHook();
    // GetDim is read after the base configuration, which settles the number of rows. Update uses
    // these vectors as its working storage and gives up when one is shorter than the rows, so they
    // must have their full size from here on.
    for (KivVector* output : {m_driverPosOut, m_driverVelOut, m_driverAccOut})
        driver::SetZeros(*output, GetDim());
}

void KivKinDriver::ResetForMoment(EvalMoment moment) {
    KivKinEqDriver::ResetForMoment(moment);
    if (moment != EvalMoment::DesignVar || GetConfigurationState() != 1)
        return;
    // Update adds the constant-acceleration motion only if all three vectors are long enough, so a
    // single one left open would otherwise drop the other two. A vector the model does define is
    // left as it is, and its size is checked in EvaluateMembersAtMoment.
    for (KivVector* member : {m_pos0, m_vel0, m_acc0})
        if (!member->IsDefinedInModel())
            driver::SetZeros(*member, GetDim());
}

std::uint32_t KivKinDriver::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t answer = KivKinEqDriver::EvaluateMembersAtMoment(moment);
    if (moment != EvalMoment::DesignVar)
        return answer;
    const int rows = GetDim();
    const AData& reference = GetPosMember().Data();
    // The marker skips this check: its function describes a path of three values, while its
    // organizer may select fewer rows.
    if (DrivesWithFunctions())
        for (int i = 0; i < m_functions->GetSize(); ++i)
            driver::CheckFunctionRows(*m_functions->GetAt(i), this, reference, rows);
    for (KivVector* member : {m_pos0, m_vel0, m_acc0})
        driver::CheckRowCount(*member, this, reference, rows);
    return answer;
}

// Sums into `target` the derivative of the given order, 0 for position, 1 for velocity and 2 for
// acceleration. The target is cleared first, so without functions and with zero start values the
// rows are driven to zero.
void KivKinDriver::Update(std::span<double> target, KivVector& output, int order) {
    const double t = GetCurrentTime();
    const int rows = static_cast<int>(target.size());
    std::fill(target.begin(), target.end(), 0.0);
    // The output's own storage takes each function's value before it is added.
    AFloatData& scratch = output.Data();
    // Returning here leaves the target at zero and the output untouched.
    if (scratch.GetCount() < rows)
        return;
    double* values = scratch.DoubleElements();
    for (int f = 0; f < m_functions->GetSize(); ++f) {
        KivParamFun* function = m_functions->GetAt(f);
        // A function of another size was refused with the design; it never writes past the rows.
        if (function->GetOutputCount() != rows)
            continue;
        function->EvaluateDerivative(values, t, order);
        for (int i = 0; i < rows; ++i)
            target[static_cast<std::size_t>(i)] += values[i];
    }
    const AFloatData& pos0 = m_pos0->Data();
    const AFloatData& vel0 = m_vel0->Data();
    const AFloatData& acc0 = m_acc0->Data();
    if (pos0.GetCount() >= rows && vel0.GetCount() >= rows && acc0.GetCount() >= rows) {
        for (int i = 0; i < rows; ++i) {
            // With acc0 = 2, vel0 = 3, pos0 = 1 and t = 2, order 2 gives 2, order 1 gives 2·2 + 3
            // = 7, and order 0 gives (0.5·2·2 + 3)·2 + 1 = 11.
            double motion = acc0[i];
            if (order == 1)
                motion = acc0[i] * t + vel0[i];
            else if (order == 0)
                motion = (0.5 * acc0[i] * t + vel0[i]) * t + pos0[i];
            target[static_cast<std::size_t>(i)] += motion;
        }
    }
    // The storage still holds the value of the last function evaluated, so the finished sum must
    // replace it before the output is marked as assigned.
    for (int i = 0; i < rows; ++i)
        values[i] = target[static_cast<std::size_t>(i)];
    output.SetAssignmentState(1);
}

void KivKinDriver::UpdateDriverPos() {
    Update(DriverPos(), *m_driverPosOut, 0);
}

void KivKinDriver::UpdateDriverVel() {
    Update(DriverVel(), *m_driverVelOut, 1);
}

void KivKinDriver::UpdateDriverAcc() {
    Update(DriverAcc(), *m_driverAccOut, 2);
}

// --- KivKinMotion ----------------------------------------------------------------------------------

KivKinMotion::KivKinMotion(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivKinDriver(owner, name, std::move(spec)) {
    // KivKinEq keeps this pointer and may use it only later, when the reaction is made, so the
    // text must outlive the call, as a literal does.
    SetReactionDefaultType("Off");
}

KivKinMotion::~KivKinMotion() = default;

void KivKinMotion::ConfigureHook() {
    // This must precede the base configuration, where KivKinEq fills an undefined CType with the
    // default state, one entry per row. A CType given by the model is kept.
    SetDefaultCType(GlobalState("Soft"));
    KivKinDriver::ConfigureHook();
}

// --- KivKinDriverMarker ----------------------------------------------------------------------------

KivKinDriverMarker::KivKinDriverMarker(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivKinDriver(owner, name, std::move(spec)),
      m_frames(KivPick<KivRefFrame, KivPick_PickPolicy<KivRefFrame>>::Create(this)),
      m_linear(CreateMember<KivKinLinear2>(this, "Linear", InitDemand::Denied, EvalMoment::Const)) {
    // The marker's own frames and at most one trajectory function; no measures of the model.
    GetExpectedMembers().Remove(KivKinMeasure::GetRuntimeClass());
    GetExpectedMembers().Expect(KivRefFrame::GetRuntimeClass(), 1, 2, 0);
    GetExpectedMembers().Expect(KivParamFun::GetRuntimeClass(), 0, 1, 0);
    // Linear measures on the marker's frames; the model may only choose its Ref.
    m_linear->SetMembersInitDemand(InitDemand::Denied);
    // Ref is reopened after the call that denies all members of Linear; in the reverse order it
    // would be closed again.
    if (KivObject* ref = m_linear->FindMemberByName(ACollectedStr::Collect("Ref"))) {
        ref->GetMemberSpec().SetInitDemand(InitDemand::Optional);
        if (auto* value = dynamic_cast<KivIntVar*>(ref))
            value->Data()[0] = -1;
    }
    m_linear->GetExpectedMembers().Remove(KivRefFrame::GetRuntimeClass());
    // Linear works on the marker's own collection of frames, so it no longer expects frames of its
    // own.
    m_linear->UseRefFrames(&GetRefFramesMember());
    FrameCopyTargets()[m_linear] = 1;
    SetReactionDefaultType("Off");
}

KivKinDriverMarker::~KivKinDriverMarker() = default;

// A target counts as present when it is itself a member of Linear or when a member refers to it,
// so configuring the marker again adds no second reference.
void KivKinDriverMarker::AddToLinear(KivObject* target, const KivRuntimeClass* requiredClass) {
    if (target == nullptr)
        return;
    for (KivObject* member : m_linear->GetMembers())
        if (member == target || member->GetReferenceTarget() == target)
            return;
    // The name is made unique within Linear, since a frame or function may share the name of a
    // member there: beside Linear's own "Ref", a frame called "Ref" enters as "Ref_1".
    KivRefObject* reference = KivRefObject::CreateReferenceObject(
        m_linear, ACollectedStr::Collect(UniqueMemberName(*m_linear, *target)),
        MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal), requiredClass);
    reference->SetTarget(target);
}

void KivKinDriverMarker::ConfigureHook() {
    KivIntArray& organizer = GetMeasureOrganizer();
    // Only an organizer the model leaves open is filled, with the identity selection 0, 1, 2; a
    // given one may pick fewer rows or another order.
    if (!organizer.IsDefinedInModel()) {
        organizer.Data().SetDimensions(std::vector<std::int32_t>{3});
        for (int i = 0; i < 3; ++i)
            organizer.Data()[i] = i;
        organizer.SetAssignmentState(3);
    }
    for (int i = 0; i < m_frames->GetSize(); ++i)
        AddToLinear(m_frames->GetAt(i), KivRefFrame::GetRuntimeClass());
    for (int i = 0; i < GetFunctionPick().GetSize(); ++i)
        AddToLinear(GetFunctionPick().GetAt(i), KivParamFun::GetRuntimeClass());
    SetDefaultCType(GlobalState("Soft"));
    KivKinDriver::ConfigureHook();
}

// Update is not called in these three overrides, so neither the function nor the motion from
// DriverPos0, DriverVel0 and DriverAcc0 is added to the rows. The member DriverPos keeps the zeros
// from the configuration.
void KivKinDriverMarker::UpdateDriverPos() {
    std::ranges::fill(DriverPos(), 0.0);
}

void KivKinDriverMarker::UpdateDriverVel() {
    std::ranges::fill(DriverVel(), 0.0);
}

void KivKinDriverMarker::UpdateDriverAcc() {
    std::ranges::fill(DriverAcc(), 0.0);
}

ZEP::ZEPCompositeObject* KivKinDriverMarker::CreateDrawingSceneObject(ZEP::ZEPContainer* container,
                                                                      ZEP::ZEPCompositeObject* parent,
                                                                      KivDrawKinMeasure* drawing, bool part) {
    return new ZEP::ZEPDrawKinDriverMarker(container, parent, this, drawing, false, part);
}
