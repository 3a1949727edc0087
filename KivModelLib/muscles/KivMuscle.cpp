/*
 * Carries a muscle's length, force, power and metabolic outputs from its kinematic measure through
 * its muscle model to its force vectors. Positions and velocities give Lmt and LmtDot; the force
 * stage asks the model for strength and for the tendon force at zero recruitment; the recruitment
 * sets Fm; the output stage derives the remaining scalars from it. The scalars share one slot
 * order and are normally stored inside the muscle for speed. The direction sign ties measure to
 * length and force to "Fin" and "Fout", so it must be applied alike in each stage. The derived
 * classes differ in how they supply the measure and the direction.
 */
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

// Reports first and then throws the same message, so callers need no return after it and may rely
// on the checked condition from there on.
[[noreturn]] void Fatal(const KivObject* object, const char* text) {
    const KivErrorInObject_IncompleteCodedError message(object, text, AUsrIO::FatalError);
    message.Report(__FILE__, __LINE__);
    throw message;
}

// One row describes one scalar member: the constructor declares and wires it from here, and
// GetScalar searches by its name. A new row needs a matching entry at the same place in the Slot
// order, or values land in the wrong member.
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
    // The inherited expectation is removed first so that the muscle's own demand for a kinematic
    // measure replaces it.
    GetExpectedMembers().Remove(KivKinMeasure::GetRuntimeClass());
    GetExpectedMembers().Expect(KivKinMeasure::GetRuntimeClass(), 1, 1, 0);
}

// Goes straight to KivMechObject and so passes over the update of KivAppliedForce;
// KivMuscle::UpdateForce fills "Fin" itself once this returns.
void KivRecruitedForce::UpdateForce() {
    KivMechObject::UpdateForce();
}

void KivRecruitedForce::ConfigureHook() {
    KivAppliedForce::ConfigureHook();
    // Dimension 0 is let through here, which is why the position and velocity updates test for
    // exactly 1 before they read a component into a single double.
    if (GetDim() >= 2)
        Fatal(this, "Only a single 1-dimensional kinematic measure is allowed inside a muscle (YET)");
}

// --- KivMuscle -----------------------------------------------------------------------------------

KivMuscle::KivMuscle(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivRecruitedForce(owner, name, std::move(spec)),
      m_metabMember(DeclareMember<KivObjectPtrVar>(
          {this, "MetabModel", InitDemand::Optional, EvalMoment::DesignVar, AccessLevel::Detailed, true})) {
    // Only metabolic models may be referenced here, which matches the cast in CountDesignUpdate.
    m_metabMember->AllowClass(KivMetabModelBase::GetRuntimeClass());
    for (int i = 0; i < SlotCount; ++i) {
        const ScalarSpec& s = kScalars[i];
        m_scalars[i] = DeclareMember<KivVar>({this, s.name, InitDemand::Denied, s.moment, s.access, true});
        // Scalars written in the position, velocity and force stages follow time, while most
        // others wait for the output counter, since they depend on the recruited force.
        if (s.onTime)
            m_scalars[i]->AddDependency(&GetTimeMember());
        else
            m_scalars[i]->AddValueDependency(&GetOutputCounter());
    }
    GetExpectedMembers().Expect(KivMuscleModel::GetRuntimeClass(), 1, 1, 0);
}

// Inline: a muscle's output update reads and writes some thirty scalars through it.
inline double& KivMuscle::Value(Slot slot) const {
    // The noted pointer is null before ConfigureHook has run and for a scalar without exactly one
    // element; the member's own data is used then.
    if (double* element = m_scalarElements[slot])
        return *element;
    return m_scalars[slot]->Data()[0];
}

// Exact, case-sensitive match by linear search; an unknown name gives null, which the caller must
// check.
KivVar* KivMuscle::GetScalar(const char* name) const {
    for (int i = 0; i < SlotCount; ++i)
        if (std::strcmp(kScalars[i].name, name) == 0)
            return m_scalars[i];
    return nullptr;
}

// Fixes where the scalars are stored, then finds and attaches the muscle model. The element
// pointers noted here are used by later updates, so the storage must not move afterwards without
// noting them again.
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
    // A single scalar kept elsewhere, for example in a shared block, clears the flag, and the
    // output update then goes through Value for all of them.
    m_scalarsInRoom = true;
    for (int i = 0; i < SlotCount; ++i)
        m_scalarsInRoom = m_scalarsInRoom && m_scalarElements[i] == &m_scalarRoom[i];
    m_model = nullptr;
    // Stops at the first muscle model in member order, whether declared in the muscle or
    // referenced by it.
    for (std::size_t i = 0; i < GetMemberCount() && m_model == nullptr; ++i)
        m_model = KivMuscleModel::DynamicCast(ReferencedObject(GetMember(i)));
    if (m_model == nullptr)
        Fatal(this, "A muscle model (KivMuscleModel) or a reference to one must be declared in this object");
    // The model learns its muscle before its dependencies are configured.
    m_model->AttachMuscle(*this);
    ConfigureDependency(*m_model);
}

// A null result is no error: UpdateOutputs then tries the default metabolic model, and after that
// the muscle model's efficiencies.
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
    // With a negative direction the measure is the length itself; with a positive one it is the
    // length negated, so a position of -0.3 gives Lmt 0.3.
    Value(Lmt) = GetDirection() < 0 ? p : -p;
}

void KivMuscle::UpdateVel() {
    KivRecruitedForce::UpdateVel();
    if (GetDim() != 1)
        return;
    double v = 0.0;
    GetVel(&v);
    // Must use the same sign rule as Lmt, or LmtDot would not be its time derivative.
    Value(LmtDot) = GetDirection() < 0 ? v : -v;
}

// Runs before the recruitment: it provides the strength, the tendon force without recruitment and
// the gradient, from which the tendon force for a given Fm follows later.
void KivMuscle::UpdateForce() {
    if (m_model == nullptr)
        return;
    // The model needs the current length and velocity before it is asked for its strength below.
    m_model->SetLengthAndVelocity(Value(Lmt), Value(LmtDot), true);
    KivRecruitedForce::UpdateForce();
    Value(Strength) = m_model->GetStrength();
    Value(Ft0) = m_model->GetFt0();
    Value(Ft0Grad) = m_model->GetFt0Grad();
    if (GetFin().Data().GetCount() > 0) {
        // Only the part that is present at zero recruited force enters here. The sign mirrors that
        // of Lmt, so force times measure velocity equals -(Ft * LmtDot) for either direction.
        GetFin().Data()[0] = GetDirection() < 0 ? -Value(Ft0) : Value(Ft0);
        // The value was written through the raw data, so the member has to be marked as assigned
        // separately.
        GetFin().SetAssignmentState(1);
    }
}

// Without a muscle model no scalar can be derived, so only the inherited force output is updated.
void KivMuscle::CountOutputUpdate() {
    if (m_model == nullptr) {
        KivRecruitedForce::CountOutputUpdate();
        return;
    }
    // Where every scalar keeps its element in the muscle, the update reads and writes them there
    // directly; otherwise through their noted elements.
    if (m_scalarsInRoom)
        UpdateOutputs([this](Slot slot) -> double& { return m_scalarRoom[slot]; });
    else
        UpdateOutputs([this](Slot slot) -> double& { return Value(slot); });
}

// The order of steps matters: Ft comes first, then the model receives it, then its results are
// read, and the metabolic model runs last because it reads stored scalars. `value` must return a
// reference to the slot's element, as it serves for reading and writing.
template <class At> void KivMuscle::UpdateOutputs(At value) {
    // The counter only: "Fout" (of the one component a muscle has) is written from Ft below,
    // where a copy of "Fin" would have been overwritten.
    KivVector& fout = GetFout();
    AFloatData& foutData = fout.Data();
    const int foutCount = foutData.GetCount();
    if (foutCount == 1)
        KivForceBase::CountOutputUpdate();
    else
        KivRecruitedForce::CountOutputUpdate();
    const double strength = value(Strength);
    const double fm = value(Fm);
    // Linear in the recruited force: strength 1000, gradient 900, Ft0 50 and Fm 200 give 0.9 * 200
    // + 50 = 230. A strength of 0 gives 0 instead of a division by zero.
    const double ft = strength > 0.0 ? value(Ft0Grad) / strength * fm + value(Ft0) : 0.0;
    value(Ft) = ft;
    // Same sign rule as for "Fin", now with the full tendon force.
    if (foutCount > 0)
        foutData[0] = GetDirection() < 0 ? -ft : ft;
    if (foutCount == 1)
        fout.SetAssignmentState(1);
    const double lmtDot = value(LmtDot);
    // One model can be asked at several stages, so its inputs are set again here; the passive
    // force, lengths and energies read below belong to this length, velocity and force.
    m_model->SetLengthAndVelocity(value(Lmt), lmtDot, false);
    m_model->SetForce(ft);
    const KivMuscleModel& model = *m_model;
    value(Fp) = model.GetPassiveForce();
    value(PennationAngle) = model.GetPennationAngle();
    value(Lt) = model.GetLt();
    value(Lm) = model.GetLm();
    const double lmDot = model.GetLmDot();
    value(LmDot) = lmDot;
    value(CorrectedActivity) = model.GetCorrectedActivity();
    m_metabState = model.GetMetabolicState();
    // Recruited force as a share of the strength, so 200 of 1000 gives 0.2. It has to be stored
    // before ComputeMetabolism, which fetches it through GetActivity.
    value(Activity) = strength > 0.0 ? fm / strength : 0.0;
    const double epotT = model.GetEPOTt();
    value(EPOTt) = epotT;
    value(EPOTp) = model.GetEPOTp();
    const double epotMT = model.GetEPOTmt();
    value(EPOTmt) = epotMT;
    value(Pmt) = -(lmtDot * ft);
    // Positive while the muscle shortens: a force of 200 at a rate of -0.1 gives 20. The recruited
    // force is used here, whereas Pmt uses the tendon force.
    const double pm = -(fm * lmDot);
    value(Pm) = pm;
    const double t = GetTimeMember().Data()[0];
    // A backward difference of the tendon energy: a rise from 2.0 to 2.5 within 0.1 gives 5. A
    // step that does not advance time, such as the first one at time 0, gives 0.
    value(Pt) = t - m_prevTime > 0.0 ? (epotT - m_prevEPOTt) / (t - m_prevTime) : 0.0;
    // The muscle's own metabolic model takes precedence over the default one.
    if (KivMetabModelBase* metab = m_metabModel != nullptr ? m_metabModel : m_defaultMetabModel) {
        KivMetabolicRates rates;
        metab->ComputeMetabolism(*this, rates);
        value(Pmet) = rates.metabolicPower;
    } else {
        // With neither model, power is divided by a constant efficiency chosen by its sign; a
        // power of 0 counts as concentric.
        value(Pmet) = pm / (pm >= 0.0 ? model.GetConcentricEfficiency() : model.GetEccentricEfficiency());
    }
    // Stored last, because Pt above still needs the values of the previous update.
    m_prevTime = t;
    m_prevEPOTmt = epotMT;
    m_prevEPOTt = epotT;
}

// Recomputes the Pmt formula from the stored rate and tendon force, so it is current only when Ft
// is.
double KivMuscle::MechanicalPower() const {
    return -(Value(LmtDot) * Value(Ft));
}

void KivMuscle::ClearUpdateStamps() {
    // The base clears the stamps as for every mechanical object (the study restarts the global
    // stamp at the same moment); the power-rate history starts again with the analysis.
    KivRecruitedForce::ClearUpdateStamps();
    // Drops the recruited force left from the previous analysis, so the new one does not start
    // with it.
    if (GetDim() == 1)
        SetRecruitedForce(0.0);
    m_prevTime = 0.0;
    m_prevEPOTmt = 0.0;
    m_prevEPOTt = 0.0;
}

double KivMuscle::GetStrength() {
    return Value(Strength);
}

// The model's F0 and not the strength at the current length and velocity; 0 as long as no muscle
// model has been found.
double KivMuscle::GetNominalStrength() {
    return m_model != nullptr ? m_model->GetF0() : 0.0;
}

double KivMuscle::GetPassiveForce() {
    return Value(Fp);
}

// The growth of the tendon force as Fm goes from 0 to the full strength, not per unit of force;
// UpdateOutputs therefore divides it by the strength.
double KivMuscle::GetForceGradient() {
    return Value(Ft0Grad);
}

double KivMuscle::GetActivity() {
    return Value(Activity);
}

double KivMuscle::GetMusclePower() {
    return Value(Pm);
}

// Muscles only pull, so a negative force is stored as 0; NaN fails the comparison and becomes 0 as
// well.
void KivMuscle::SetRecruitedForce(double force) {
    Value(Fm) = force >= 0.0 ? force : 0.0;
}

// --- KivGeneralMuscle ----------------------------------------------------------------------------

KivGeneralMuscle::KivGeneralMuscle(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivMuscle(owner, name, std::move(spec)),
      m_forceDirection(DeclareMember<KivVar>(
          {this, "ForceDirection", InitDemand::Optional, EvalMoment::Const, AccessLevel::Detailed, true})) {
    // By default the measure is read as the muscle's length, with the force acting to shorten it.
    m_forceDirection->Data()[0] = -1.0;
}

void KivGeneralMuscle::ConfigureHook() {
    KivMuscle::ConfigureHook();
    // Truncated to an integer, a value between -1 and 1 would be 0 and silently reverse the
    // muscle: only the sign of a value of at least 1 in size is taken.
    const double direction = m_forceDirection->Data()[0];
    // The negated comparison refuses NaN too. A value of -3 passes and becomes -1, while -0.5 is
    // refused.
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
    // Hidden at first; ConfigureHook may show it once it is known what the model defines.
    m_viewMuscle->GetVisible().SetOn(false);
    m_viewMuscle->SetBuiltIn(true);
    // The path is built from the frames declared in the muscle, as its one measure component.
    GetExpectedMembers().Remove(KivKinMeasure::GetRuntimeClass());
    GetExpectedMembers().Expect(KivRefFrame::GetRuntimeClass(), 2, 0, 0);
    // The inherited source of measure components is switched off, since the derived classes set
    // their one component themselves.
    UseKinMeasureArr(nullptr);
    SetKinMeasureCount(1);
}

// The built-in drawing is always offered to the set; whether it shows depends on its "Visible"
// switch.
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
    // A muscle that already has a drawing of its own keeps the built-in one hidden, so the path is
    // not drawn twice; otherwise the default visibility setting decides.
    if (own.empty() && IsDefaultVisibilityOn("KivMuscleOnOff"))
        m_viewMuscle->GetVisible().SetOn(true);
}

// --- KivMuscleViaPoint ---------------------------------------------------------------------------

KivMuscleViaPoint::KivMuscleViaPoint(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivMuscleViaPointBase(owner, name, std::move(spec)),
      m_line(CreateMember<KivKinPLine>(this, "Line", InitDemand::Denied, EvalMoment::Const,
                                       AccessLevel::Detailed)) {
    // The line has to exist before the declared frames can be led into it. The measure is set
    // right away, and inside a constructor this call runs this class's version, not an override
    // further down.
    TakeFramesIntoPath(*m_line);
    EvaluateKinMeasureArr();
}

// The path line supplies the only component, which KivMuscle::UpdatePos then turns into Lmt.
void KivMuscleViaPoint::EvaluateKinMeasureArr() {
    SetKinMeasureCount(1);
    SetKinMeasure(m_line, 0, 0);
}

// --- KivMuscleShortestPath -----------------------------------------------------------------------

KivMuscleShortestPath::KivMuscleShortestPath(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivMuscleViaPointBase(owner, name, std::move(spec)),
      m_spLine(CreateMember<KivKinSPLine>(this, "SPLine", InitDemand::Denied, EvalMoment::Const,
                                          AccessLevel::Detailed)) {
    // Surfaces may be declared beside the frames that the base class already expects, and both are
    // handed to the path in the next step.
    GetExpectedMembers().Expect(KivSurface::GetRuntimeClass(), 0, 0, 0);
    TakeFramesAndSurfacesIntoPath(*m_spLine);
    EvaluateKinMeasureArr();
}

// Same scheme as in KivMuscleViaPoint, with "SPLine" as the source of the one component, so the
// stages in KivMuscle need not know which kind of path is used.
void KivMuscleShortestPath::EvaluateKinMeasureArr() {
    SetKinMeasureCount(1);
    SetKinMeasure(m_spLine, 0, 0);
}
