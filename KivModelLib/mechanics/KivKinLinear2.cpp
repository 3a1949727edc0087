/*
 * Computes the offset d = r1 − r0 − s between one or two frames and the trajectory point s, with
 * its first and second time derivatives, turned into the Ref frame's axes when one is selected.
 * Evaluation at DesignVar checks the functions, the configuration resolves the frames, and SetTime
 * fills the trajectory members that the updates subtract. Position, velocity and acceleration must
 * run in that order: UpdatePos leaves d for the other two, and UpdateVel leaves ḋ for UpdateAcc,
 * both in global axes. The class writes no Jacobians of its own, so the base obtains them by
 * probing UpdateVel.
 */
#include "KivModelLib/mechanics/KivKinLinear2.h"

#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/ZEPDrawKinMeasure.h"
#include "KivStd/functions/KivParamFun.h"
#include "KivStd/values/DeclareMember.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivPick.h"
#include "Kivlang/ObjectMessages.h"
#include "RUzod/linalg/Vec3.h"

#include <algorithm>

namespace {

// Stands in for a missing frame 0 and for a trajectory without functions, so that each update
// keeps a single formula.
constexpr double kZero[3] = {0.0, 0.0, 0.0};

using RUzod::Vec3::Cross;

// out = Aᵀ·v for a rotation matrix stored row by row.
void TransposeTimes(const double* a, const double* v, double* out) {
    // out must not be v: out[0] is written while v[0] is still needed for the other two
    // components. With a quarter turn about z (rows 0 −1 0, 1 0 0, 0 0 1), v = (0, 1, 0) gives (1,
    // 0, 0).
    for (int m = 0; m < 3; ++m)
        out[m] = a[m] * v[0] + a[3 + m] * v[1] + a[6 + m] * v[2];
}

} // namespace

KivKinLinear2::KivKinLinear2(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivKinMeasureReal(owner, name, std::move(spec)),
      m_functions(KivPick<KivParamFun, KivPick_PickPolicy<KivParamFun>>::Create(this)),
      m_ref(CreateMember<KivIntVar>(this, "Ref", InitDemand::Optional, EvalMoment::Const)),
      m_trajectoryPos(DeclareMember<KivVec3>(
          {this, "TrajectoryPos", InitDemand::Denied, EvalMoment::TimeVar, AccessLevel::Normal, false})),
      m_trajectoryVel(DeclareMember<KivVec3>(
          {this, "TrajectoryVel", InitDemand::Denied, EvalMoment::TimeVar, AccessLevel::Normal, false})),
      m_trajectoryAcc(DeclareMember<KivVec3>(
          {this, "TrajectoryAcc", InitDemand::Denied, EvalMoment::TimeVar, AccessLevel::Normal, false})),
      m_refTrajectory(
          CreateMember<KivObjectPtrVar>(this, "RefTrajectory", InitDemand::Optional, EvalMoment::Const)) {
    // A negative Ref selects no frame, so results are in global axes unless the model sets it.
    m_ref->Data()[0] = -1;
    m_refTrajectory->AllowClass(KivFixedRefFrame::GetRuntimeClass());
    for (KivVec3* member : {m_trajectoryPos, m_trajectoryVel, m_trajectoryAcc})
        member->AddValueDependency(&GetTimeMember());
    GetExpectedMembers().Expect(KivParamFun::GetRuntimeClass(), 0, 0, 0);
    GetExpectedMembers().Expect(KivRefFrame::GetRuntimeClass(), 1, 1, 0);
}

KivKinLinear2::~KivKinLinear2() = default;

void KivKinLinear2::EvaluateNDim() {
    GetNDimMember().Data()[0] = 3;
}

int KivKinLinear2::GetTrajectoryFunctionCount() const {
    return m_functions->GetSize();
}

std::uint32_t KivKinLinear2::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t result = KivKinMeasureReal::EvaluateMembersAtMoment(moment);
    if (moment != EvalMoment::DesignVar)
        return result;
    // Every function, not only the first: each adds three values to the trajectory.
    for (int i = 0; i < m_functions->GetSize(); ++i) {
        KivParamFun* function = m_functions->GetAt(i);
        // The function's data is brought up to date before its output count is read and tested.
        function->UpdateFunctionData();
        if (function->GetOutputCount() != 3) {
            const KivErrorInObject_IncompleteCodedError message(
                this, "The parameter function has an incorrect dimension", AUsrIO::FatalError);
            message.Report(__FILE__, __LINE__);
            throw message;
        }
    }
    return result;
}

void KivKinLinear2::ConfigureHook() {
    // Must come first: it empties the list of dependent frames, which AddListedFramePair then
    // fills.
    SetUpValues();
    // Without functions UpdateTrajectory writes nothing, so these zeros are what the members keep.
    for (KivVec3* member : {m_trajectoryPos, m_trajectoryVel, m_trajectoryAcc})
        member->Data().ZeroRange(0, 3);

    KivRefFrame* listed[2];
    m_nFrames = AddListedFramePair(listed, "The measure needs one reference frame and cannot be configured.");
    m_frames[0] = m_nFrames == 2 ? listed[0] : nullptr;
    // A single listed frame becomes frame 1, measured from the global origin; of two, the second
    // does.
    m_frames[1] = listed[m_nFrames - 1];
    // Ref counts places in the list, not in m_frames: with one frame, Ref 0 selects m_frames[1],
    // and Ref 1 is out of range and gives global axes.
    m_refFrame = RefSelectedFrame(m_ref->Data()[0], m_nFrames);

    // Cleared so that a new configuration without RefTrajectory does not keep the former frame.
    // This frame is not added to the dependent frames, so it gets no Jacobian block.
    m_trajectoryFrame = nullptr;
    if (m_refTrajectory->IsDefinedInModel())
        if (KivObject* object = m_refTrajectory->GetObjectAt(0))
            if (object->IsDerivedFrom(KivFixedRefFrame::GetRuntimeClass()))
                m_trajectoryFrame = static_cast<KivFixedRefFrame*>(AsRefFrame(object));
    // Comes last, since it builds the segment tables and sizes the Jacobians from the frames added
    // above.
    BuildFrameMaps();
}

// --- Trajectory ----------------------------------------------------------------------------------

void KivKinLinear2::SetTime(double t) {
    // The base stores t first, because the trajectory updates read it back from the time member.
    KivKinMeasureReal::SetTime(t);
    UpdateTrajectoryPos();
    UpdateTrajectoryVel();
    UpdateTrajectoryAcc();
}

void KivKinLinear2::UpdateTrajectoryPos() {
    UpdateTrajectory(0, *m_trajectoryPos);
}

void KivKinLinear2::UpdateTrajectoryVel() {
    UpdateTrajectory(1, *m_trajectoryVel);
}

void KivKinLinear2::UpdateTrajectoryAcc() {
    UpdateTrajectory(2, *m_trajectoryAcc);
}

void KivKinLinear2::UpdateTrajectory(int order, KivVec3& member) {
    const int n = m_functions->GetSize();
    if (n == 0)
        return;
    const double t = GetTimeMember().Data()[0];
    double sum[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < n; ++i) {
        KivParamFun* function = m_functions->GetAt(i);
        // A function of another size was refused with the design; it never writes here.
        if (function->GetOutputCount() != 3)
            continue;
        double value[3] = {0.0, 0.0, 0.0};
        function->EvaluateDerivative(value, t, order);
        for (int k = 0; k < 3; ++k)
            sum[k] += value[k];
    }
    double* out = member.Data().DoubleElements();
    // The derivatives are only turned; the frame's position is added at order 0 alone. For
    // example, a sum of (1, 2, 0) in a frame at (5, 0, 0) with a quarter turn about z becomes (−2,
    // 1, 0), then (3, 1, 0).
    if (m_trajectoryFrame != nullptr) {
        const double* a = m_trajectoryFrame->GetAxes();
        for (int k = 0; k < 3; ++k)
            out[k] = a[3 * k] * sum[0] + a[3 * k + 1] * sum[1] + a[3 * k + 2] * sum[2];
        if (order == 0) {
            const double* r = m_trajectoryFrame->GetPosition();
            for (int k = 0; k < 3; ++k)
                out[k] += r[k];
        }
    } else {
        std::copy_n(sum, 3, out);
    }
}

// --- Updates -------------------------------------------------------------------------------------

void KivKinLinear2::UpdatePos() {
    KivKinMeasureReal::UpdatePos();
    if (m_frames[1] == nullptr)
        return;
    const double* r0 = m_frames[0] != nullptr ? m_frames[0]->GetPosition() : kZero;
    const double* r1 = m_frames[1]->GetPosition();
    const double* s = m_functions->GetSize() > 0 ? m_trajectoryPos->Data().DoubleElements() : kZero;
    // d stays in global axes even with a Ref frame, as the later updates cross it with the global
    // ω.
    for (int i = 0; i < 3; ++i)
        m_d[i] = r1[i] - r0[i] - s[i];
    if (m_refFrame != nullptr)
        TransposeTimes(m_refFrame->GetAxes(), m_d, m_posValues);
    else
        std::copy_n(m_d, 3, m_posValues);
}

// Probing calls this repeatedly with one frame velocity component raised by 1 and takes the
// difference from the base result. The result must therefore stay linear in the frames' velocities
// apart from a constant; the trajectory's velocity is such a constant and cancels.
void KivKinLinear2::UpdateVel() {
    KivKinMeasureReal::UpdateVel();
    if (m_frames[1] == nullptr)
        return;
    const double* v0 = m_frames[0] != nullptr ? m_frames[0]->GetVelocity() : kZero;
    const double* v1 = m_frames[1]->GetVelocity();
    const double* s = m_functions->GetSize() > 0 ? m_trajectoryVel->Data().DoubleElements() : kZero;
    for (int i = 0; i < 3; ++i)
        m_dDot[i] = v1[i] - v0[i] - s[i];
    if (m_refFrame == nullptr) {
        std::copy_n(m_dDot, 3, m_velValues);
        return;
    }
    Cross(m_refFrame->GetOmega(), m_d, m_omegaCrossD);
    double relative[3];
    for (int i = 0; i < 3; ++i)
        relative[i] = m_dDot[i] - m_omegaCrossD[i];
    TransposeTimes(m_refFrame->GetAxes(), relative, m_velValues);
}

void KivKinLinear2::UpdateAcc() {
    KivKinMeasureReal::UpdateAcc();
    if (m_frames[1] == nullptr)
        return;
    const double* a0 = m_frames[0] != nullptr ? m_frames[0]->GetAcceleration() : kZero;
    const double* a1 = m_frames[1]->GetAcceleration();
    const double* s = m_functions->GetSize() > 0 ? m_trajectoryAcc->Data().DoubleElements() : kZero;
    double ddd[3];
    for (int i = 0; i < 3; ++i)
        ddd[i] = a1[i] - a0[i] - s[i];
    if (m_refFrame == nullptr) {
        std::copy_n(ddd, 3, m_accValues);
        return;
    }
    const double* omega = m_refFrame->GetOmega();
    double omegaDotCrossD[3], omegaCrossDd[3], omegaOmegaD[3], relative[3];
    Cross(omega, m_d, m_omegaCrossD);
    Cross(m_refFrame->GetOmegaDot(), m_d, omegaDotCrossD);
    Cross(omega, m_dDot, omegaCrossDd);
    Cross(omega, m_omegaCrossD, omegaOmegaD);
    // The derivative, as seen in the turning frame, of ḋ − ω × d. The last term is added because ḋ
    // here is the global rate, not the relative one. For d = (1, 0, 0) fixed in a frame turning at
    // 2 about z, x gives −4 + 8 − 0 − 4 = 0.
    for (int i = 0; i < 3; ++i)
        relative[i] = ddd[i] - 2.0 * omegaCrossDd[i] - omegaDotCrossD[i] + omegaOmegaD[i];
    TransposeTimes(m_refFrame->GetAxes(), relative, m_accValues);
}

ZEP::ZEPObject* KivKinLinear2::BuildSceneComposite(ZEP::ZEPContainer* container,
                                                   ZEP::ZEPCompositeObject* parent, bool part) {
    ZEP::ZEPObject* sceneObject = KivKinMeasureReal::BuildSceneComposite(container, parent, part);
    auto* composite = dynamic_cast<ZEP::ZEPCompositeObject*>(sceneObject);
    // A null object, or one that is not a composite, cannot take the extra drawing and is returned
    // as the base built it.
    if (composite == nullptr)
        return sceneObject;
    auto* own = new ZEP::ZEPDrawKinLinear2(container, composite, this, nullptr, true, false);
    own->SetVisible(false, ZEP::CommonView, ZEP::FilterAll);
    composite->AddChild(own);
    return sceneObject;
}
