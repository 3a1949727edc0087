#include "KivModelLib/muscles/KivMuscle.h"

#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/ObjectReferences.h"
#include "KivModelLib/muscles/KivDrawMuscle.h"
#include "KivModelLib/muscles/KivMetabModel.h"
#include "KivModelLib/surfaces/KivSurface.h"
#include "KivModelLib/wrapping/KivKinPLine.h"
#include "KivModelLib/wrapping/KivKinSPLine.h"
#include "KivStd/values/DeclareMember.h"
#include "Kivlang/AExpectedMembers.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"
#include "core/AUsrMsg.h"

#include <cmath>
#include <cstring>

namespace {

[[noreturn]] void Fatal(const KivObject* object, const char* text) {
    const KivErrorInObject_IncompleteCodedError message(object, text, AUsrIO::FatalError);
    message.Report(__FILE__, __LINE__);
    throw message;
}

struct ScalarSpec {
    const char* name;
    EvalMoment moment;
    AccessLevel access;
    bool onTime; // depends on "t"; otherwise on the output counter
};

// In the slot order of KivMuscle.
constexpr ScalarSpec kScalars[] = {
    {"Lmt", EvalMoment::PosVar, AccessLevel::Detailed, true},
    {"Lm", EvalMoment::OutputVar, AccessLevel::Detailed, false},
    {"Lt", EvalMoment::OutputVar, AccessLevel::Detailed, false},
    {"LmtDot", EvalMoment::VelVar, AccessLevel::Detailed, true},
    {"LmDot", EvalMoment::OutputVar, AccessLevel::Detailed, false},
    {"Activity", EvalMoment::OutputVar, AccessLevel::Normal, true},
    {"CorrectedActivity", EvalMoment::OutputVar, AccessLevel::Detailed, false},
    {"Fm", EvalMoment::OutputVar, AccessLevel::Normal, false},
    {"Ft", EvalMoment::OutputVar, AccessLevel::Detailed, false},
    {"Fp", EvalMoment::OutputVar, AccessLevel::Detailed, false},
    {"Strength", EvalMoment::ForceVar, AccessLevel::Normal, true},
    {"Ft0", EvalMoment::ForceVar, AccessLevel::Detailed, true},
    {"Ft0Grad", EvalMoment::ForceVar, AccessLevel::Detailed, true},
    {"PennationAngle", EvalMoment::OutputVar, AccessLevel::Detailed, false},
    {"EPOTt", EvalMoment::OutputVar, AccessLevel::Detailed, false},
    {"EPOTp", EvalMoment::OutputVar, AccessLevel::Detailed, false},
    {"EPOTmt", EvalMoment::OutputVar, AccessLevel::Detailed, false},
    {"Pt", EvalMoment::OutputVar, AccessLevel::Detailed, false},
    {"Pm", EvalMoment::OutputVar, AccessLevel::Detailed, false},
    {"Pmt", EvalMoment::OutputVar, AccessLevel::Detailed, false},
    {"Pmet", EvalMoment::OutputVar, AccessLevel::Detailed, false},
};

} // namespace

// --- KivRecruitedForce ---------------------------------------------------------------------------

KivRecruitedForce::KivRecruitedForce(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivAppliedForce(owner, name, std::move(spec)) {
    GetExpectedMembers().Remove(KivKinMeasure::GetRuntimeClass());
    GetExpectedMembers().Expect(KivKinMeasure::GetRuntimeClass(), 1, 1, 0);
}

void KivRecruitedForce::UpdateForce() {
    KivMechObject::UpdateForce();
}

void KivRecruitedForce::ConfigureHook() {
    KivAppliedForce::ConfigureHook();
    if (GetDim() >= 2)
        Fatal(this, "Only a single 1-dimensional kinematic measure is allowed inside a muscle (YET)");
}

// --- KivMuscle -----------------------------------------------------------------------------------

KivMuscle::KivMuscle(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivRecruitedForce(owner, name, std::move(spec)),
      m_metabMember(DeclareMember<KivObjectPtrVar>(
          {this, "MetabModel", InitDemand::Optional, EvalMoment::DesignVar, AccessLevel::Detailed, true})) {
    m_metabMember->AllowClass(KivMetabModelBase::GetRuntimeClass());
    for (int i = 0; i < SlotCount; ++i) {
        const ScalarSpec& s = kScalars[i];
        m_scalars[i] = DeclareMember<KivVar>({this, s.name, InitDemand::Denied, s.moment, s.access, true});
        if (s.onTime)
            m_scalars[i]->AddDependency(&GetTimeMember());
        else
            m_scalars[i]->AddValueDependency(&GetOutputCounter());
    }
    GetExpectedMembers().Expect(KivMuscleModel::GetRuntimeClass(), 1, 1, 0);
}

// Inline: a muscle's output update reads and writes some thirty scalars through it.
inline double& KivMuscle::Value(Slot slot) const {
    if (double* element = m_scalarElements[slot])
        return *element;
    return m_scalars[slot]->Data()[0];
}

KivVar* KivMuscle::GetScalar(const char* name) const {
    for (int i = 0; i < SlotCount; ++i)
        if (std::strcmp(kScalars[i].name, name) == 0)
            return m_scalars[i];
    return nullptr;
}

void KivMuscle::ConfigureHook() {
    KivRecruitedForce::ConfigureHook();
    for (int i = 0; i < SlotCount; ++i) {
        AFloatData& data = m_scalars[i]->Data();
        // A scalar of its own storage moves its element (not its value) into the muscle; one that
        // a shared block lends room to stays where it is.
        if (data.GetCount() == 1 && data.DoubleElements() != &m_scalarRoom[i] && !data.AreElementsLent())
            data.MoveElementsInto(&m_scalarRoom[i], 1);
        m_scalarElements[i] = data.GetCount() == 1 ? data.DoubleElements() : nullptr;
    }
    m_model = nullptr;
    for (std::size_t i = 0; i < GetMemberCount() && m_model == nullptr; ++i)
        m_model = KivMuscleModel::DynamicCast(ReferencedObject(GetMember(i)));
    if (m_model == nullptr)
        Fatal(this, "A muscle model (KivMuscleModel) or a reference to one must be declared in this object");
    m_model->AttachMuscle(*this);
    ConfigureDependency(*m_model);
}

void KivMuscle::CountDesignUpdate() {
    // The metabolic model only; the design counter is not incremented.
    m_metabModel = KivMetabModelBase::DynamicCast(ReferencedObject(m_metabMember->GetObjectAt(0)));
}

void KivMuscle::UpdatePos() {
    KivRecruitedForce::UpdatePos();
    if (GetDim() != 1)
        return;
    double p = 0.0;
    GetPos(&p);
    Value(Lmt) = GetDirection() < 0 ? p : -p;
}

void KivMuscle::UpdateVel() {
    KivRecruitedForce::UpdateVel();
    if (GetDim() != 1)
        return;
    double v = 0.0;
    GetVel(&v);
    Value(LmtDot) = GetDirection() < 0 ? v : -v;
}

void KivMuscle::UpdateForce() {
    if (m_model == nullptr)
        return;
    m_model->SetLengthAndVelocity(Value(Lmt), Value(LmtDot), true);
    KivRecruitedForce::UpdateForce();
    Value(Strength) = m_model->GetStrength();
    Value(Ft0) = m_model->GetFt0();
    Value(Ft0Grad) = m_model->GetFt0Grad();
    if (GetFin().Data().GetCount() > 0) {
        GetFin().Data()[0] = GetDirection() < 0 ? -Value(Ft0) : Value(Ft0);
        GetFin().SetAssignmentState(1);
    }
}

void KivMuscle::CountOutputUpdate() {
    KivRecruitedForce::CountOutputUpdate();
    if (m_model == nullptr)
        return;
    const double strength = Value(Strength);
    Value(Ft) = strength > 0.0 ? Value(Ft0Grad) / strength * Value(Fm) + Value(Ft0) : 0.0;
    if (GetFout().Data().GetCount() > 0)
        GetFout().Data()[0] = GetDirection() < 0 ? -Value(Ft) : Value(Ft);
    m_model->SetLengthAndVelocity(Value(Lmt), Value(LmtDot), false);
    m_model->SetForce(Value(Ft));
    Value(Fp) = m_model->GetPassiveForce();
    Value(PennationAngle) = m_model->GetPennationAngle();
    Value(Lt) = m_model->GetLt();
    Value(Lm) = m_model->GetLm();
    Value(LmDot) = m_model->GetLmDot();
    Value(CorrectedActivity) = m_model->GetCorrectedActivity();
    m_metabState = m_model->GetMetabolicState();
    Value(Activity) = strength > 0.0 ? Value(Fm) / strength : 0.0;
    Value(EPOTt) = m_model->GetEPOTt();
    Value(EPOTp) = m_model->GetEPOTp();
    Value(EPOTmt) = m_model->GetEPOTmt();
    Value(Pmt) = -(Value(LmtDot) * Value(Ft));
    Value(Pm) = -(Value(Fm) * Value(LmDot));
    const double t = GetTimeMember().Data()[0];
    Value(Pt) = t - m_prevTime > 0.0 ? (Value(EPOTt) - m_prevEPOTt) / (t - m_prevTime) : 0.0;
    if (KivMetabModelBase* metab = m_metabModel != nullptr ? m_metabModel : m_defaultMetabModel) {
        KivMetabolicRates rates;
        metab->ComputeMetabolism(*this, rates);
        Value(Pmet) = rates.metabolicPower;
    } else {
        const double pm = Value(Pm);
        Value(Pmet) =
            pm / (pm >= 0.0 ? m_model->GetConcentricEfficiency() : m_model->GetEccentricEfficiency());
    }
    m_prevTime = t;
    m_prevEPOTmt = Value(EPOTmt);
    m_prevEPOTt = Value(EPOTt);
}

double KivMuscle::MechanicalPower() const {
    return -(Value(LmtDot) * Value(Ft));
}

void KivMuscle::ClearUpdateStamps() {
    // The base clears the stamps as for every mechanical object (the study restarts the global
    // stamp at the same moment); the power-rate history starts again with the analysis.
    KivRecruitedForce::ClearUpdateStamps();
    if (GetDim() == 1)
        SetRecruitedForce(0.0);
    m_prevTime = 0.0;
    m_prevEPOTmt = 0.0;
    m_prevEPOTt = 0.0;
}

double KivMuscle::GetStrength() {
    return Value(Strength);
}

double KivMuscle::GetNominalStrength() {
    return m_model != nullptr ? m_model->GetF0() : 0.0;
}

double KivMuscle::GetPassiveForce() {
    return Value(Fp);
}

double KivMuscle::GetForceGradient() {
    return Value(Ft0Grad);
}

double KivMuscle::GetActivity() {
    return Value(Activity);
}

double KivMuscle::GetMusclePower() {
    return Value(Pm);
}

void KivMuscle::SetRecruitedForce(double force) {
    Value(Fm) = force >= 0.0 ? force : 0.0;
}

// --- KivGeneralMuscle ----------------------------------------------------------------------------

KivGeneralMuscle::KivGeneralMuscle(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivMuscle(owner, name, std::move(spec)),
      m_forceDirection(DeclareMember<KivVar>(
          {this, "ForceDirection", InitDemand::Optional, EvalMoment::Const, AccessLevel::Detailed, true})) {
    m_forceDirection->Data()[0] = -1.0;
}

void KivGeneralMuscle::ConfigureHook() {
    KivMuscle::ConfigureHook();
    // Truncated to an integer, a value between -1 and 1 would be 0 and silently reverse the
    // muscle: only the sign of a value of at least 1 in size is taken.
    const double direction = m_forceDirection->Data()[0];
    if (!(std::fabs(direction) >= 1.0))
        Fatal(m_forceDirection,
              "The force direction must be 1 or -1: only its sign is used, and a value between -1 "
              "and 1 has none");
    SetDirection(direction < 0.0 ? -1 : 1);
}

// --- KivMuscleViaPointBase -----------------------------------------------------------------------

KivMuscleViaPointBase::KivMuscleViaPointBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivMuscle(owner, name, std::move(spec)),
      m_viewMuscle(CreateMember<KivDrawMuscle>(this, "viewMuscle", InitDemand::Optional, EvalMoment::Const,
                                               AccessLevel::Detailed)) {
    m_viewMuscle->GetVisible().SetOn(false);
    m_viewMuscle->SetBuiltIn(true);
    // The path is built from the frames declared in the muscle, as its one measure component.
    GetExpectedMembers().Remove(KivKinMeasure::GetRuntimeClass());
    GetExpectedMembers().Expect(KivRefFrame::GetRuntimeClass(), 2, 0, 0);
    UseKinMeasureArr(nullptr);
    SetKinMeasureCount(1);
}

void KivMuscleViaPointBase::AddDrawObjects(KivDrawObjectSet& drawObjects) {
    KivMuscle::AddDrawObjects(drawObjects);
    drawObjects.Insert(m_viewMuscle);
}

void KivMuscleViaPointBase::ConfigureHook() {
    KivMuscle::ConfigureHook();
    // A model's "Visible" decides, and so does its deprecated "DrawOnOff", already moved there.
    if (m_viewMuscle->GetVisible().IsDefinedInModel() || m_viewMuscle->GetDrawOnOff().IsDefinedInModel())
        return;
    KivDrawObjectSet own;
    CollectDrawings(own);
    if (own.empty() && IsDefaultVisibilityOn("KivMuscleOnOff"))
        m_viewMuscle->GetVisible().SetOn(true);
}

// --- KivMuscleViaPoint ---------------------------------------------------------------------------

KivMuscleViaPoint::KivMuscleViaPoint(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivMuscleViaPointBase(owner, name, std::move(spec)),
      m_line(CreateMember<KivKinPLine>(this, "Line", InitDemand::Denied, EvalMoment::Const,
                                       AccessLevel::Detailed)) {
    TakeFramesIntoPath(*m_line);
    EvaluateKinMeasureArr();
}

void KivMuscleViaPoint::EvaluateKinMeasureArr() {
    SetKinMeasureCount(1);
    SetKinMeasure(m_line, 0, 0);
}

// --- KivMuscleShortestPath -----------------------------------------------------------------------

KivMuscleShortestPath::KivMuscleShortestPath(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivMuscleViaPointBase(owner, name, std::move(spec)),
      m_spLine(CreateMember<KivKinSPLine>(this, "SPLine", InitDemand::Denied, EvalMoment::Const,
                                          AccessLevel::Detailed)) {
    GetExpectedMembers().Expect(KivSurface::GetRuntimeClass(), 0, 0, 0);
    TakeFramesAndSurfacesIntoPath(*m_spLine);
    EvaluateKinMeasureArr();
}

void KivMuscleShortestPath::EvaluateKinMeasureArr() {
    SetKinMeasureCount(1);
    SetKinMeasure(m_spLine, 0, 0);
}
