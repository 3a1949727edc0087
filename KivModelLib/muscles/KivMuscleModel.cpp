/*
 * Turns a muscle's length and lengthening rate into the strength that the recruitment uses, then
 * turns the solved tendon force into fibre, tendon, energy and metabolic values.
 * SetLengthAndVelocity stores its inputs and runs the virtual UpdateStrength; SetForce stores the
 * force and runs the virtual UpdateState, which reads that length, rate and strength, so it has to
 * come second. Both rest on constants derived at DesignVar, after the members have their values.
 * The variants replace the law behind these calls while the protocol and the activity calculation
 * stay in the base. One process-wide flag, shared by the models, limits the deprecation warnings.
 */
#include "KivModelLib/muscles/KivMuscleModel.h"

#include "KivModelLib/mechanics/ModelValueChecks.h"
#include "KivModelLib/muscles/KivCalibratedValueWriter.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/ObjectMessages.h"
#include "Kivlang/SystemMessages.h"
#include "core/AUsrMsg.h"

#include <cmath>
#include <string>

namespace {

// Since the last evaluation of a muscle model's "UpdConfig": whether a deprecated member of a
// muscle model was reported. Worker thread only.
bool gMuscleDeprecationReported = false;

// The value is written at construction, so it acts as the member's default: Epsilon0 starts at
// 0.05, for example.
KivVar* MakeVar(KivFolder* owner, const char* name, InitDemand demand, EvalMoment moment, double value) {
    auto* member = CreateMember<KivVar>(owner, name, demand, moment);
    member->Data()[0] = value;
    return member;
}

double ValueOf(const KivVar* member) {
    return member->Data()[0];
}

} // namespace

// --- KivMuscleModel ------------------------------------------------------------------------------

KivMuscleModel::KivMuscleModel(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivConstitutiveModel(owner, name, std::move(spec)),
      m_f0(MakeVar(this, "F0", InitDemand::Obligatory, EvalMoment::DesignVar, 0.0)),
      m_lf0(MakeVar(this, "Lf0", InitDemand::Optional, EvalMoment::DesignVar, 0.0)),
      m_vol0(MakeVar(this, "Vol0", InitDemand::Optional, EvalMoment::DesignVar, 0.0)),
      m_fiberLengthSource(m_lf0) {}

KivMuscleModel::~KivMuscleModel() = default;

// Answers null for a null pointer as well as for an object of another class.
KivMuscleModel* KivMuscleModel::DynamicCast(KivObject* object) {
    return dynamic_cast<KivMuscleModel*>(object);
}

double KivMuscleModel::GetF0() const {
    return ValueOf(m_f0);
}

double KivMuscleModel::GetLf0() const {
    return ValueOf(m_fiberLengthSource);
}

double KivMuscleModel::GetVol0() const {
    return ValueOf(m_vol0);
}

void KivMuscleModel::SetLengthAndVelocity(double lmt, double lmtDot, bool forced) {
    bool changed = false;
    // A NaN never equals the stored value, so it always counts as a change.
    if (!(lmt == m_lmt)) {
        m_lmt = lmt;
        changed = true;
    }
    if (!(lmtDot == m_lmtDot)) {
        m_lmtDot = lmtDot;
        changed = true;
    }
    // A forced call recomputes even with equal inputs, because the strength can depend on more
    // than Lmt and LmtDot, such as the expression S or a changed F0.
    if (changed || forced) {
        ++m_strengthUpdates;
        UpdateStrength();
    }
}

// UpdateState reads the stored length, rate and strength, so SetLengthAndVelocity must have run
// for the same step first.
void KivMuscleModel::SetForce(double tendonForce) {
    m_tendonForce = tendonForce;
    m_tendonForceCopy = tendonForce;
    UpdateState();
}

double KivMuscleModel::ComputeActivity(double force, double strength) {
    // Written as a negated comparison so that a NaN force also ends here with activity 0.
    if (!(force > 0.0))
        return 0.0;
    // Force 25 at strength 100 gives 0.25. The result has no upper limit, and a positive force
    // over zero strength gives infinity, which the NaN test below lets through.
    const double activity = force / strength;
    if (std::isnan(activity)) {
        if (force >= 1e-6)
            KivErrorInObject_IncompleteCodedError(
                this, "Bad muscle activity calculation: Muscle force and strength leads to NaN.",
                AUsrIO::Error)
                .Report(__FILE__, __LINE__);
        return 0.0;
    }
    return activity;
}

void KivMuscleModel::AttachMuscle(KivModelledMuscle&) {}

void KivMuscleModel::WriteCalibratedFiberLength(KivCalibratedValueWriter& calibration, double value) {
    calibration.WriteCalibratedValue(*m_lf0, value);
}

void KivMuscleModel::WriteCalibratedTendonLength(KivCalibratedValueWriter&, double) {}

// Gradient equal to strength and Ft0 = 0 make the tendon force activity · F0, so activity 1 gives
// exactly the strength.
void KivMuscleModel::UpdateStrength() {
    const double f0 = GetF0();
    m_strength = f0;
    m_ft0Grad = f0;
    m_ft0 = 0.0;
}

// There is no tendon element here: the fibre takes the whole length and rate, and m_lt is left
// untouched. The metabolic state gets the constant Lf0 as fibre length, not m_lm.
void KivMuscleModel::UpdateState() {
    m_lm = m_lmt;
    m_lmDot = m_lmtDot;
    m_correctedActivity = ComputeActivity(m_tendonForce, m_strength);
    // The values are matched by position to f0, fIso, fIsoVel, lf, vf, ff; reordering the struct's
    // fields would silently mix them up. Isometric and velocity-dependent strength are the same
    // here.
    m_metab = {GetF0(), m_strength, m_strength, GetLf0(), m_lmtDot, m_tendonForce};
}

std::uint32_t KivMuscleModel::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t result = KivConstitutiveModel::EvaluateMembersAtMoment(moment);
    if (moment == EvalMoment::DesignVar) {
        // The strength enters the muscle's every force and the recruitment's every bound: a NaN
        // would take the muscle out of the recruitment without a word.
        modelcheck::RequireFinite(*m_f0);
        // The value is remembered only when a warning was given, so F0 = -5 warns once over
        // repeated evaluations and a later -6 warns again.
        if (GetF0() != m_warnedF0 && modelcheck::WarnIfNegative(*m_f0, *this, "strength", GetF0()))
            m_warnedF0 = GetF0();
        const KivMuscleConstants& c = kMuscleConstants;
        m_fastFraction = c.fastFraction;
        m_slowMaxVelocity = c.k1 * GetLf0();
        // K2 is the extra velocity on top of K1, hence the sum: Lf0 = 0.1 gives 0.2 for slow
        // fibres and 1.0 for fast ones.
        m_fastMaxVelocity = (c.k2 + c.k1) * GetLf0();
    }
    return result;
}

void KivMuscleModel::CountUpdate() {
    ClearDeprecationFlag();
}

void KivMuscleModel::ClearDeprecationFlag() {
    gMuscleDeprecationReported = false;
}

bool KivMuscleModel::IsDeprecationReported() {
    return gMuscleDeprecationReported;
}

void KivMuscleModel::SetDeprecationReported() {
    gMuscleDeprecationReported = true;
}

void KivMuscleModel::ReportDeprecated(const KivObject& member, const char* text) {
    ASystemMessages::AError_DeprecatedObject(&member, text, AUsrIO::ImportantWarning)
        .Report(__FILE__, __LINE__);
}

void KivMuscleModel::ReportUndefined(const KivObject& member) {
    AErrorInObject_DefineDemandUnsatisfied(&member).Report(__FILE__, __LINE__);
}

KivVar* KivMuscleModel::ChooseMember(KivVar* current, KivVar* legacy, const char* ignoredText,
                                     const char* generalText, bool required) {
    const bool currentDefined = current->IsDefinedInModel();
    const bool legacyDefined = legacy->IsDefinedInModel();
    // The flag silences only the warning; the choice below is made the same way whether or not it
    // is set.
    if (legacyDefined && !IsDeprecationReported()) {
        ReportDeprecated(*legacy, currentDefined ? ignoredText : generalText);
        SetDeprecationReported();
    }
    if (!currentDefined && legacyDefined)
        return legacy;
    // Reached with neither member defined, `current` is still answered, so the caller has a member
    // to read.
    if (!currentDefined && required)
        ReportUndefined(*current);
    return current;
}

// --- KivMuscleModelUsr1 --------------------------------------------------------------------------

KivMuscleModelUsr1::KivMuscleModelUsr1(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivMuscleModel(owner, name, std::move(spec)),
      m_s(MakeVar(this, "S", InitDemand::Obligatory, EvalMoment::VelVar, 0.0)) {}

// S replaces F0 as the strength only; the metabolic state filled by the inherited UpdateState
// still takes its f0 from F0.
void KivMuscleModelUsr1::UpdateStrength() {
    m_strength = ValueOf(m_s);
    m_ft0Grad = m_strength;
    m_ft0 = 0.0;
}

// --- KivMuscleModel2ELin -------------------------------------------------------------------------

KivMuscleModel2ELin::KivMuscleModel2ELin(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivMuscleModel(owner, name, std::move(spec)),
      m_lfbar(MakeVar(this, "Lfbar", InitDemand::Optional, EvalMoment::DesignVar, 0.0)),
      m_lt0Member(MakeVar(this, "Lt0", InitDemand::Obligatory, EvalMoment::DesignVar, 0.0)),
      m_epsilon0(MakeVar(this, "Epsilon0", InitDemand::Optional, EvalMoment::DesignVar, 0.05)),
      m_epsilonbar(MakeVar(this, "Epsilonbar", InitDemand::Optional, EvalMoment::DesignVar, 0.05)),
      m_v0Member(MakeVar(this, "V0", InitDemand::Obligatory, EvalMoment::DesignVar, 0.0)) {}

std::uint32_t KivMuscleModel2ELin::EvaluateMembersAtMoment(EvalMoment moment) {
    // The base must run first so the members hold their values. The maximal velocities it derives
    // from Lf0 are replaced below by ones derived from V0.
    const std::uint32_t result = KivMuscleModel::EvaluateMembersAtMoment(moment);
    if (moment != EvalMoment::DesignVar)
        return result;
    const char* general = "Lfbar and Espilonbar are deprecated objects. It is recommended to use Lf0 and "
                          "Epsilon0, respectively.";
    // Lf0 and Epsilon0 are declared optional because the older member can stand in for each; the
    // demand for one of the two is enforced here. Both calls share the flag, so a model using both
    // older names gets one warning.
    KivVar* fiber = ChooseMember(&GetLf0Member(), m_lfbar, "Lfbar is ignored, Lf0 is used.", general, true);
    SetFiberLengthSource(fiber);
    KivVar* strain =
        ChooseMember(m_epsilon0, m_epsilonbar, "Epsilonbar is ignored, Epsilon0 is used.", general, true);
    // This m_f0 is the class's own cached number and hides the base's private member pointer of
    // the same name.
    m_f0 = GetF0();
    m_lf = ValueOf(fiber);
    m_lt0 = ValueOf(m_lt0Member);
    m_eps0 = ValueOf(strain);
    m_v0 = ValueOf(m_v0Member);
    // Stiffness that stretches the tendon by Epsilon0 · Lt0 at force F0: F0 = 100, Lt0 = 0.2 and
    // Epsilon0 = 0.05 give 10000.
    m_kt = m_f0 / (m_lt0 * m_eps0);
    const KivMuscleConstants& c = kMuscleConstants;
    const double r = c.k2 / c.k1;
    // Chosen so that the mean of the slow and fast velocities, weighted by the fibre fraction, is
    // V0: with r = 4 and half fast fibres, V0 = 3 gives 1 and 5.
    const double slow = m_v0 / (1.0 + c.fastFraction * r);
    SetMaxVelocities(slow, (1.0 + r) * slow);
    return result;
}

// Both members are written so that the calibrated length takes effect whichever of them
// ChooseMember picks.
void KivMuscleModel2ELin::WriteCalibratedFiberLength(KivCalibratedValueWriter& calibration, double value) {
    KivMuscleModel::WriteCalibratedFiberLength(calibration, value);
    calibration.WriteCalibratedValue(*m_lfbar, value);
}

void KivMuscleModel2ELin::WriteCalibratedTendonLength(KivCalibratedValueWriter& calibration, double value) {
    calibration.WriteCalibratedValue(*m_lt0Member, value);
}

void KivMuscleModel2ELin::UpdateStrength() {
    const double v = m_lmtDot;
    // The factor 3/25 is fixed: it does not follow Epsilon0.
    m_strength = m_f0 * (2.0 * m_lmt - 2.0 * m_lt0 - m_lf) * (v - m_v0) /
                 (3.0 * m_lt0 * (v - m_v0) / 25.0 - m_v0 * m_lf);
    m_ft0Grad = m_strength;
    m_ft0 = 0.0;
}

void KivMuscleModel2ELin::UpdateState() {
    const double force = m_tendonForce;
    // The tendon's own rate is neglected: the fibre is given the full muscle-tendon rate.
    m_lmDot = m_lmtDot;
    // The tendon length comes first, as the fibre gets what remains of Lmt. With stiffness 10000,
    // force 50 and Lt0 = 0.2 it is 0.205, leaving a fibre of 0.095 at Lmt = 0.3.
    m_lt = force / m_kt + m_lt0;
    m_lm = m_lmt - m_lt;
    m_correctedActivity = ComputeActivity(force, m_strength);
    // Linear in the fibre length: 1 at Lm = Lf and 0 at half of it; Lm = 0.095 with Lf = 0.1 gives
    // 0.9.
    const double lengthFactor = 2.0 * m_lm / m_lf - 1.0;
    m_metab = {m_f0, m_f0 * lengthFactor, (1.0 - m_lmDot / m_v0) * m_f0 * lengthFactor, m_lm, m_lmDot, force};
    const double stretch = force / m_kt;
    // Energy of a linear spring; a stretch of 0.005 at stiffness 10000 stores 0.125.
    m_epotT = stretch * stretch * m_kt / 2.0;
    m_epotMT = m_epotT + m_epotP;
}
