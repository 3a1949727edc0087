/*
 * Takes a force from its model value to the resultants and power it reports. UpdateForce copies
 * "F" into "Fin", CountOutputUpdate copies "Fin" into "Fout", and FrameForces and MechanicalPower
 * work from "Fout" alone. ResetForMoment prepares these vectors at the start of their moments, so
 * a copy must come after the reset of its target. The sizes are set in ConfigureHook from the
 * number of components and of dependent frames, and the loops take the smaller of the counts
 * involved.
 */
#include "KivModelLib/KivForce.h"

#include "KivModelLib/KivDrawForce.h"
#include "KivModelLib/KivRefFrame.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"
#include "core/AUsrMsg.h"

#include <algorithm>
#include <vector>

namespace {

// Reports the message and then throws that same object, so callers need no return after it.
[[noreturn]] void Fatal(const KivObject* object, const char* text) {
    const KivErrorInObject_IncompleteCodedError message(object, text, AUsrIO::FatalError);
    message.Report(__FILE__, __LINE__);
    throw message;
}

void Resize(KivFloat& value, std::vector<std::int32_t> sizes) {
    value.Data().SetDimensions(sizes);
}

// Runs over the flat element count, so it works for any rank and leaves an empty value as it is.
void SetAll(KivFloat& value, double number) {
    for (int i = 0; i < value.Data().GetCount(); ++i)
        value.Data()[i] = number;
}

} // namespace

// --- KivForceBase ------------------------------------------------------------------------------

KivForceBase::KivForceBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivKinMeasureUsr(owner, name, std::move(spec)),
      m_viewForce(CreateMember<KivDrawForce>(this, "viewForce", InitDemand::Optional, EvalMoment::Const)),
      m_fin(CreateMember<KivVector>(this, "Fin", InitDemand::Denied, EvalMoment::ForceVar,
                                    AccessLevel::Detailed)),
      m_fout(CreateMember<KivVector>(this, "Fout", InitDemand::Denied, EvalMoment::OutputVar,
                                     AccessLevel::Detailed)) {
    m_viewForce->GetVisible().SetOn(false);
    m_viewForce->SetBuiltIn(true);
    // "F" and "M" are created inside this folder and not in the force itself, where KivForce has a
    // member "F" of its own.
    auto* output = dynamic_cast<KivFolder*>(FindMemberByName(ACollectedStr::Collect("RefFrameOutput")));
    m_frameF = CreateMember<KivFloat>(output, "F", InitDemand::Denied, EvalMoment::OutputVar);
    m_frameM = CreateMember<KivFloat>(output, "M", InitDemand::Denied, EvalMoment::OutputVar);
    KivValue* time = dynamic_cast<KivValue*>(FindMemberByName(ACollectedStr::Collect("t")));
    // Without a member "t" the two vectors simply get no dependency on time.
    if (time != nullptr) {
        m_fin->AddDependency(time);
        m_fout->AddDependency(time);
    }
    // The chain is "Fout", then "F", then "M". Just "F" gets an evaluation function here, and that
    // function fills "M" too, so "M" has to depend on "F" to be current.
    m_frameF->AddValueDependency(m_fout);
    m_frameF->SetEvaluationFunction(this, &KivForceBase::FrameForces);
    m_frameM->AddValueDependency(m_frameF);
}

KivForceBase::~KivForceBase() = default;

void KivForceBase::ConfigureHook() {
    KivKinMeasureUsr::ConfigureHook();
    // A visibility given in the model wins. Otherwise the constructor's "off" stands unless both
    // conditions below hold.
    if (!m_viewForce->GetVisible().IsDefinedInModel()) {
        KivDrawObjectSet own;
        CollectOwnDrawObjects(own);
        if (own.empty() && IsDefaultVisibilityOn("KivForceOnOff"))
            m_viewForce->GetVisible().SetOn(true);
    }
    const int n = GetDim();
    Resize(*m_fin, {n});
    Resize(*m_fout, {n});
    // With 2 frames, "F" and "M" become 2 by 3, so 6 elements each; FrameForces divides that count
    // by 3 to get the frames back.
    const auto frames = static_cast<std::int32_t>(GetDepRefFrames().size());
    Resize(*m_frameF, {frames, 3});
    Resize(*m_frameM, {frames, 3});
}

void KivForceBase::ResetForMoment(EvalMoment moment) {
    KivKinMeasureUsr::ResetForMoment(moment);
    if (moment == EvalMoment::ForceVar && !m_fin->IsDefinedInModel())
        SetAll(*m_fin, 0.0);
    else if (moment == EvalMoment::OutputVar)
        SetAll(*m_fout, 0.0);
}

void KivForceBase::FrameForces() {
    const int n = GetDim();
    const int frames = m_frameF->Data().GetCount() / 3;
    // The frame Jacobians of the protocol: frames × nDim rows of 6, frame-major.
    const double* j = GetJacobians();
    // Number of doubles in the Jacobian block, the upper limit for the row index below.
    const int available = static_cast<int>(GetDepRefFrames().size()) * n * 6;
    const double* f = m_fout->Data().DoubleElements();
    const int nf = std::min(n, m_fout->Data().GetCount());
    for (int frame = 0; frame < frames; ++frame) {
        for (int k = 0; k < 3; ++k) {
            double force = 0.0, moment = 0.0;
            for (int l = 0; l < nf; ++l) {
                // With n = 3, component 2 of frame 1 starts at (1 * 3 + 2) * 6 = 30: elements 30
                // to 32 are its linear part, 33 to 35 its angular part.
                const int row = (frame * n + l) * 6;
                // A missing Jacobian row adds nothing, so without Jacobians both resultants come
                // out as 0.
                if (j == nullptr || row + 6 > available)
                    continue;
                force += f[l] * j[row + k];
                moment += f[l] * j[row + 3 + k];
            }
            m_frameF->Data()[frame * 3 + k] = force;
            m_frameM->Data()[frame * 3 + k] = moment;
        }
    }
}

double KivForceBase::MechanicalPower() const {
    const int n = std::min(GetDim(), m_fout->Data().GetCount());
    // The buffer must hold GetDim() velocities even if "Fout" is shorter; a negative dimension
    // counts as 0.
    std::vector<double> vel(static_cast<std::size_t>(std::max(GetDim(), 0)));
    GetVel(vel.data());
    double power = 0.0;
    // For "Fout" {0, -9.81, 0} and velocities {1, 2, 0} the sum is -19.62: the power is negative
    // when the force acts against the motion.
    for (int i = 0; i < n; ++i)
        power += m_fout->Data()[i] * vel[static_cast<std::size_t>(i)];
    return power;
}

// --- KivAppliedForce ---------------------------------------------------------------------------

KivAppliedForce::KivAppliedForce(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivForceBase(owner, name, std::move(spec)) {
    // Links "Fout" to the output counter, so that evaluating "Fout" brings in the copy made by
    // CountOutputUpdate.
    GetFout().AddValueDependency(&GetOutputCounter());
}

void KivAppliedForce::CountOutputUpdate() {
    KivForceBase::CountOutputUpdate();
    const int n = std::min(GetFin().Data().GetCount(), GetFout().Data().GetCount());
    for (int i = 0; i < n; ++i)
        GetFout().Data()[i] = GetFin().Data()[i];
    GetFout().SetAssignmentState(1);
}

// --- KivForce ----------------------------------------------------------------------------------

KivForce::KivForce(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivAppliedForce(owner, name, std::move(spec)),
      m_f(CreateMember<KivVector>(this, "F", InitDemand::Obligatory, EvalMoment::VelVar)) {}

void KivForce::ResetForMoment(EvalMoment moment) {
    KivAppliedForce::ResetForMoment(moment);
    // An undefined "F" has no size from the model, so it is sized here before it is zeroed;
    // UpdateForce then copies a full set of zeros.
    if (moment == EvalMoment::VelVar && !m_f->IsDefinedInModel()) {
        Resize(*m_f, {GetDim()});
        SetAll(*m_f, 0.0);
    }
}

std::uint32_t KivForce::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t answer = KivAppliedForce::EvaluateMembersAtMoment(moment);
    if (moment == EvalMoment::VelVar && m_f->IsDefinedInModel()) {
        // The first dimension counts as the size, and a value of rank 0 falls back on its element
        // count. With three components, "F" = {0, -9.81} has size 2 and ends in Fatal. The base
        // call above comes first, so that the evaluated "F" is what gets measured.
        const int size = m_f->Data().GetRank() > 0 ? m_f->Data().GetSize(0) : m_f->Data().GetCount();
        if (size != GetDim())
            Fatal(m_f, "Size of F does not match the number of force components in this KivForce objects");
    }
    return answer;
}

void KivForce::UpdateForce() {
    // Overwrites whatever ResetForMoment left in "Fin"; elements beyond the shorter vector keep
    // their value.
    const int n = std::min(GetFin().Data().GetCount(), m_f->Data().GetCount());
    for (int i = 0; i < n; ++i)
        GetFin().Data()[i] = m_f->Data()[i];
    GetFin().SetAssignmentState(1);
}
