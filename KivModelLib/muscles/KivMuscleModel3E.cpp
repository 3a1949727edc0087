/*
 * Computes a pennated muscle's strength, state and energies from force laws that read one cached
 * parameter set. EvaluateMembersAtMoment must fill that set and the search brackets at DesignVar
 * before the rest gives useful numbers. UpdateStrength then solves the equilibrium at activity 0
 * and 1, where SolveTendonLength probes EquilibriumResidual. UpdateState goes the other way: it
 * takes a given tendon force and recovers lengths, fibre force and activity through
 * EvaluateAtTendonForce. Both paths write the same state fields, so these hold the result of
 * whichever ran last.
 */
#include "KivModelLib/muscles/KivMuscleModel3E.h"

#include "KivModelLib/MechanicalMessages.h"
#include "KivModelLib/muscles/KivCalibratedValueWriter.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/ObjectMessages.h"
#include "core/AUsrMsg.h"

#include <cmath>
#include <numbers>

namespace {

// Creates a DesignVar member under the owner and presets its first element, so even an Obligatory
// member starts from a defined number.
KivVar* MakeVar(KivFolder* owner, const char* name, InitDemand demand, double value) {
    auto* member = CreateMember<KivVar>(owner, name, demand, EvalMoment::DesignVar);
    member->Data()[0] = value;
    return member;
}

double ValueOf(const KivVar* member) {
    return member->Data()[0];
}

// Whether the System value Compatibility.CompatibilityMode_Kivano5_3 is 1.
bool LegacyPennationMode() {
    KivObject* object = KivTreeRoots::GetGlobalRoot();
    for (const char* name : {"System", "Compatibility", "CompatibilityMode_Kivano5_3"}) {
        // A missing folder anywhere on the path means normal mode, not an error.
        if (object == nullptr)
            return false;
        object = object->FindMember(name);
    }
    // The last lookup is not tested in the loop; dynamic_cast turns a null or a member of another
    // type into null, which also reads as normal mode.
    auto* mode = dynamic_cast<KivIntVar*>(object);
    return mode != nullptr && mode->Data()[0] == 1;
}

// A quarter degree: the pennation angle the legacy force-length factor uses for γ = 0.
constexpr double kQuarterDegree = 0.004363323129985824;
// 88.2 degrees: above it a muscle with strength gets the pennation warning.
constexpr double kSteepPennation = 1.5393804002589986;
// Equals 0.96343 / 0.35327, the limit of the power form in ForceLengthFactor as c approaches 1, so
// the two branches join there. The limit has the opposite sign, which squaring u removes.
constexpr double kLogShape = 2.7271775129504348;
// An absolute step in tendon length for the forward difference in SolveTendonLength; it does not
// scale with the size of the muscle.
constexpr double kDifferenceStep = 1e-8;
// Each iteration costs two residual evaluations, one for the value and one for the slope.
constexpr int kMaxIterations = 1000;

} // namespace

KivMuscleModel3E::KivMuscleModel3E(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivMuscleModel(owner, name, std::move(spec)), m_lt0(MakeVar(this, "Lt0", InitDemand::Obligatory, 0.0)),
      m_gamma0(MakeVar(this, "Gamma0", InitDemand::Optional, 0.0)),
      m_epsilon0(MakeVar(this, "Epsilon0", InitDemand::Optional, 0.05)),
      m_fcFast(MakeVar(this, "Fcfast", InitDemand::Obligatory, kMuscleConstants.fastFraction)),
      m_jt(MakeVar(this, "Jt", InitDemand::Optional, 3.0)),
      m_jpe(MakeVar(this, "Jpe", InitDemand::Optional, 3.0)),
      m_k1(MakeVar(this, "K1", InitDemand::Optional, kMuscleConstants.k1)),
      m_k2(MakeVar(this, "K2", InitDemand::Optional, kMuscleConstants.k2)),
      m_peFactor(MakeVar(this, "PEFactor", InitDemand::Optional, 5.0)),
      m_lfbar(MakeVar(this, "Lfbar", InitDemand::Optional, 0.0)),
      m_gammabar(MakeVar(this, "Gammabar", InitDemand::Optional, 0.0)),
      m_epsilonbar(MakeVar(this, "Epsilonbar", InitDemand::Optional, 0.05)) {}

KivMuscleModel3E::~KivMuscleModel3E() = default;

// --- The laws ------------------------------------------------------------------------------------

double KivMuscleModel3E::ForceLengthFactor(const Laws& laws, double lf, double lf0, double gamma) {
    // Outside legacy mode gamma has no influence, because c is then the fixed architecture index.
    double c = laws.ia;
    if (laws.legacy) {
        // With an angle of exactly 0, c would be 1 and the logarithmic form would apply. A quarter
        // degree gives c - 1 of about 9.5e-6, above the 1e-7 limit below, so the power form is
        // used.
        if (gamma == 0.0)
            gamma = kQuarterDegree;
        c = 1.0 / std::cos(gamma);
    }
    // Must precede the logarithm and the power, which need a positive length ratio.
    if (lf <= 0.0)
        return 0.0;
    double u;
    // Near c = 1 the power form tends to 0 / 0, so its logarithmic limit takes over. For lf = 1.2
    // · lf0, u is 2.727 · 0.1823 = 0.497 and the factor is about 0.78.
    if (std::abs(c - 1.0) <= 1e-7)
        u = kLogShape * std::log(lf / lf0);
    else
        u = (std::pow(lf / lf0, (1.0 - 1.0 / c) * 0.96343) - 1.0) / ((1.0 - c) * 0.35327);
    return std::exp(-u * u);
}

double KivMuscleModel3E::ForceVelocityFactor(const Laws& laws, double v) {
    // V0 grows linearly with the fast fraction, from k1 · lf0 at 0 to (k1 + k2) · lf0 at 1.
    const double v0 = (laws.fcFast * laws.k2 + laws.k1) * laws.lf0;
    const double ve = (1.3 * laws.f0 - laws.f0) * v0 / laws.f0;
    const double k = 0.4 * laws.fcFast + 0.1;
    // The lengthening branch reaches exactly 1.3 at ve, so the cap on v holds the factor at 1.3
    // for faster lengthening.
    if (v > ve)
        v = ve;
    // Both branches give 1 at v = 0. Shortening at V0 gives 0 and faster shortening a negative
    // factor. With fcFast = 0.5, k is 0.3, and shortening at half of V0 gives 0.5 · 0.3 / (0.3 +
    // 0.5) = 0.1875.
    if (v < 0.0)
        return (v0 + v) * k / (v0 * k - v);
    return (k * ve + 1.3 * v + 1.3 * k * v - k * v) / (k * ve + v);
}

double KivMuscleModel3E::TendonForceLaw(const Laws& laws, double lt) {
    const double dlt = laws.eps0 * laws.lt0;
    const double lt1 = (1.0 + laws.eps0) * laws.lt0;
    const double e = std::exp(laws.jt);
    // Negative here, with the slope the exponential has at lt0. The search thus sees a continuous,
    // sloping residual for a slack tendon, instead of a flat one without Newton information.
    if (lt < laws.lt0)
        return (lt - laws.lt0) * laws.jt * laws.f0 / ((e - 1.0) * dlt);
    if (lt <= lt1)
        return laws.f0 * (std::exp(laws.jt * (lt - laws.lt0) / dlt) - 1.0) / (e - 1.0);
    return laws.f0 * (laws.jt / dlt) * e / (e - 1.0) * (lt - lt1) + laws.f0;
}

double KivMuscleModel3E::TendonLengthAtForce(const Laws& laws, double force) {
    const double dlt = laws.eps0 * laws.lt0;
    const double e = std::exp(laws.jt);
    if (force <= 0.0)
        return laws.lt0;
    // Solves the exponential branch for the length. At force = f0 the logarithm is jt and the
    // result lt0 + dlt, which is where the straight branch below starts.
    if (force < laws.f0)
        return laws.lt0 + std::log((e * force - force + laws.f0) / laws.f0) * dlt / laws.jt;
    const double lt1 = (1.0 + laws.eps0) * laws.lt0;
    return lt1 + (force - laws.f0) / ((laws.jt / dlt) * e / (e - 1.0) * laws.f0);
}

double KivMuscleModel3E::PassiveFiberForce(const Laws& laws, double lf) {
    // The exponential starts at 0 for lf0 and reaches f0 at lf0 · peFactor, so with the default
    // factor 5 at five times lf0. A peFactor of 1 would make the divisor below zero.
    if (lf < laws.lf0)
        return 0.0;
    return laws.f0 * (std::exp(laws.jpe * (lf - laws.lf0) / (laws.lf0 * laws.peFactor - laws.lf0)) - 1.0) /
           (std::exp(laws.jpe) - 1.0);
}

// Closed form of the integral, with x1 as the length where the force reaches f0. At x = x0 both
// terms vanish, so energy is counted from the unloaded length.
double KivMuscleModel3E::SpringEnergy(double x, double x0, double x1, double f0, double j) {
    const double span = x1 - x0;
    return f0 / (std::exp(j) - 1.0) * (span / j * (std::exp(j * (x - x0) / span) - 1.0) - (x - x0));
}

// --- The equilibrium -----------------------------------------------------------------------------

double KivMuscleModel3E::EquilibriumResidual(double activity, double lt) {
    // Counts the calls made for numerical slopes too, not just the search's own points.
    ++m_residualCount;
    const Laws& laws = m_laws;
    const double h = std::sin(laws.gamma0) * laws.lf0;
    // What the tendon leaves of Lmt is the fibres' projection on the line of action; with the
    // constant height h it gives the angle and the length. A tendon longer than Lmt makes lf
    // negative, for which the length factor and the passive force are both 0.
    const double lm = m_lmt - lt;
    const double gamma = std::atan(h / lm);
    const double cosGamma = std::cos(gamma);
    const double lf = lm / cosGamma;
    m_pennation = gamma;
    m_lf = lf;
    m_metab.lf = lf;
    const double ft = TendonForceLaw(laws, lt);
    const double fpe = PassiveFiberForce(laws, lf);
    m_fiberVelocity = cosGamma * m_lmtDot;
    const double fa = ForceLengthFactor(laws, lf, laws.lf0, laws.gamma0) * laws.f0 *
                      ForceVelocityFactor(laws, m_fiberVelocity) * activity;
    // Only the stored forces are clamped. The returned residual uses the raw values, because
    // clamping would flatten it and hide its sign from the search.
    m_tendonForce = ft > 0.0 ? ft : 0.0;
    m_fpe = fpe > 0.0 ? fpe : 0.0;
    m_fa = fa > 0.0 ? fa : 0.0;
    return cosGamma * (fa + fpe) - ft;
}

// Reads and clears the flag in one go, so a true result must be followed by the report.
bool KivMuscleModel3E::ArmedFailure() {
    const bool armed = m_failureArmed;
    m_failureArmed = false;
    return armed;
}

void KivMuscleModel3E::ReportConvergenceFailure() {
    const AErrorMath_ConvergenceFailed message(this,
                                               "Muscle model failure, check the muscle length parameters");
    message.Report(__FILE__, __LINE__);
    throw message;
}

double KivMuscleModel3E::SolveTendonLength(double activity, double lower, double upper, double tolerance) {
    const double fLower = EquilibriumResidual(activity, lower);
    const double fUpper = EquilibriumResidual(activity, upper);
    // Equal signs mean that no root is bracketed. ArmedFailure stands last so that the flag is
    // used up only by a real failure; once it is used up, the search goes on regardless.
    if (fLower != 0.0 && fUpper != 0.0 && (fLower > 0.0) == (fUpper > 0.0) && ArmedFailure())
        ReportConvergenceFailure();
    if (fLower == 0.0)
        return lower;
    if (fUpper == 0.0)
        return upper;
    double xl = lower;
    double xh = upper;
    // Orients the bracket so that the residual is negative at xl and positive at xh. xl may
    // therefore be the larger length, and the bisection step below may be negative.
    if (!(fLower < 0.0)) {
        xl = upper;
        xh = lower;
    }
    double x = 0.5 * (lower + upper);
    double step = std::abs(upper - lower);
    double previousStep = step;
    auto derivative = [&](double at, double value) {
        // Evaluating the slope overwrites the stored state with that of the shifted length, so
        // callers must evaluate the residual again at the returned root.
        return (EquilibriumResidual(activity, at + kDifferenceStep) - value) / kDifferenceStep;
    };
    double f = EquilibriumResidual(activity, x);
    double df = derivative(x, f);
    for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
        const double oldStep = step;
        const double oldX = x;
        // Bisects if the Newton step would leave the bracket or would exceed half of the step
        // before last. A zero slope makes the product f · f, which also selects bisection and
        // avoids dividing by zero.
        if (((x - xh) * df - f) * ((x - xl) * df - f) >= 0.0 ||
            std::abs(2.0 * f) > std::abs(previousStep * df)) {
            step = 0.5 * (xh - xl);
            x = xl + step;
        } else {
            step = f / df;
            x -= step;
        }
        // Noted before the new evaluation but acted on after the tolerance test, so a step of zero
        // length at an exact root still returns that root.
        const bool stalled = x == oldX;
        f = EquilibriumResidual(activity, x);
        df = derivative(x, f);
        if (std::abs(f) < tolerance)
            return x;
        if (stalled)
            break;
        if (f < 0.0)
            xl = x;
        else
            xh = x;
        previousStep = oldStep;
    }
    // The first failure throws; later ones return 0 without a message until ClearUpdateStamps arms
    // the flag again.
    if (ArmedFailure())
        ReportConvergenceFailure();
    return 0.0;
}

// --- The protocol --------------------------------------------------------------------------------

void KivMuscleModel3E::UpdateStrength() {
    const Laws& laws = m_laws;
    const double h = std::sin(laws.gamma0) * laws.lf0;
    // With lf0 = 0.1 and lt0 = 0.2 the limit is 0.2 + 0.24 = 0.44. Beyond it, or at an Lmt of
    // exactly 0, the equilibrium is not solved and a state without force is stored; only the
    // stretched case warns.
    const bool stretched = m_lmt > 2.0 * laws.lf0 + 1.2 * laws.lt0;
    if (stretched || m_lmt == 0.0) {
        m_fpe = 0.0;
        m_tendonForce = 0.0;
        m_fa = 0.0;
        m_pennation = std::numbers::pi / 2.0;
        m_metab.lf = 0.0;
        m_lt = laws.lt0;
        m_strength = 0.0;
        m_ft0 = 0.0;
        m_ft0Grad = 0.0;
        m_lf = h;
        m_fiberVelocity = 0.0;
        if (stretched && m_stretchArmed) {
            m_stretchArmed = false;
            AWarningMuscSystem_MuscleWithNoStrength(this, "The muscle has been stretched too much")
                .Report(__FILE__, __LINE__);
        }
        return;
    }
    const double tolerance = laws.f0 * 1e-8;
    const double lt0 = SolveTendonLength(0.0, m_bracket0[0], m_bracket0[1], tolerance);
    m_lt = lt0;
    // The search may leave the state of another point behind, so it is refreshed at the root
    // before the tendon force is read.
    EquilibriumResidual(0.0, lt0);
    m_ft0 = m_tendonForce;
    const double lt1 = SolveTendonLength(1.0, m_bracket1[0], m_bracket1[1], tolerance);
    m_lt = lt1;
    // The angle and passive force used below must belong to activity 1, so this has to be the last
    // evaluation; it is also the state left for the getters.
    EquilibriumResidual(1.0, lt1);
    const double f1 = m_tendonForce;
    const double cosGamma = std::cos(m_pennation);
    // Removes the passive share from the tendon force. In normal mode cos(γ) · (Fa + Fpe) = Ft
    // leaves cos(γ) · Fa; legacy mode divides the passive force by the cosine instead.
    m_strength = laws.legacy ? f1 - m_fpe / cosGamma : f1 - cosGamma * m_fpe;
    if (m_pennation > kSteepPennation && m_strength != 0.0)
        AWarningMuscSystem_MuscleWithNoStrength(this, "Pennation angle close to 90 degrees")
            .Report(__FILE__, __LINE__);
    // The rise in tendon force from activity 0 to 1, so ft0 plus activity times this value joins
    // the two solved points.
    m_ft0Grad = f1 - m_ft0;
}

void KivMuscleModel3E::EvaluateAtTendonForce() {
    const Laws& laws = m_laws;
    const double force = m_tendonForce;
    const double h = std::sin(laws.gamma0) * laws.lf0;
    m_lt = TendonLengthAtForce(laws, force);
    m_lm = m_lmt - m_lt;
    m_lf = std::sqrt(m_lm * m_lm + h * h);
    double fpe = PassiveFiberForce(laws, m_lf);
    // An unloaded tendon cannot balance a passive pull, so that pull is dropped rather than
    // reported as a negative fibre force.
    if (force == 0.0 && fpe != 0.0)
        fpe = 0.0;
    // Rounding in the square root may put lf just below h; asin would then get an argument above
    // 1.
    const double gamma = m_lf < h ? std::numbers::pi / 2.0 : std::asin(h / m_lf);
    const double cosGamma = std::cos(gamma);
    m_pennation = gamma;
    m_fp = cosGamma * fpe;
    const char* corrected =
        "Internal muscle model equilibrium corrected: extreme conditions led to negative fiber force.";
    double ff;
    if (!laws.legacy) {
        ff = force / cosGamma - fpe;
        if (ff < 0.0) {
            // Deficits up to 1e-8 · f0 count as rounding and are removed silently.
            if (-ff > laws.f0 * 1e-8)
                KivErrorInObject_IncompleteCodedError(this, corrected, AUsrIO::ImportantWarning)
                    .Report(__FILE__, __LINE__);
            ff = 0.0;
            // Gives the whole load to the passive element so that the balance still holds. With
            // force 10, cosine 0.8 and passive force 15, ff is 12.5 - 15 = -2.5; it becomes 0, fpe
            // 12.5 and m_fp 10.
            fpe = force / cosGamma;
            m_fp = fpe * cosGamma;
        }
    } else {
        ff = force / cosGamma - cosGamma * fpe;
        if (ff < 0.0) {
            KivErrorInObject_IncompleteCodedError(this, corrected, AUsrIO::ImportantWarning)
                .Report(__FILE__, __LINE__);
            ff = 0.0;
            // Legacy balance: cos(γ) · fpe must equal force / cos(γ), hence the second division by
            // the cosine in the next step. Here any negative value is reported, however small.
            m_fp = force / cosGamma;
            fpe = m_fp / cosGamma;
        }
    }
    m_fpe = fpe;
    const double fl = ForceLengthFactor(laws, m_lf, laws.lf0, gamma);
    m_fiberVelocity = cosGamma * m_lmtDot;
    const double fv = ForceVelocityFactor(laws, m_fiberVelocity);
    m_metab = {laws.f0, laws.f0 * fl, laws.f0 * fl * fv, m_lf, m_fiberVelocity, ff};
    // Compares the fibre force with the force available at full activity for this length and
    // velocity.
    m_correctedActivity = ComputeActivity(ff, laws.f0 * fl * fv);
}

void KivMuscleModel3E::UpdateState() {
    const Laws& laws = m_laws;
    // Must run first, since the energies below read the tendon and fibre lengths it stores.
    EvaluateAtTendonForce();
    // The whole rate of Lmt goes to the fibre part; the tendon's own rate is not modelled.
    m_lmDot = m_lmtDot;
    m_epotT = SpringEnergy(m_lt, laws.lt0, (1.0 + laws.eps0) * laws.lt0, laws.f0, laws.jt);
    m_epotP = SpringEnergy(m_lf, laws.lf0, laws.lf0 * laws.peFactor, laws.f0, laws.jpe);
    m_epotMT = m_epotT + m_epotP;
}

void KivMuscleModel3E::AttachMuscle(KivModelledMuscle& muscle) {
    // Attaching the same muscle again is allowed. A second one is refused because lengths, forces
    // and flags are stored once per model.
    if (m_muscle != nullptr && m_muscle != &muscle) {
        const KivErrorInObject_IncompleteCodedError message(
            &muscle.GetMuscleObject(),
            "Two muscles use the same muscle model. This is not allowed for KivMuscleModel3E, yet!",
            AUsrIO::FatalError);
        message.Report(__FILE__, __LINE__);
        throw message;
    }
    m_muscle = &muscle;
}

void KivMuscleModel3E::WriteCalibratedFiberLength(KivCalibratedValueWriter& calibration, double value) {
    KivMuscleModel::WriteCalibratedFiberLength(calibration, value);
    // Lfbar is written as well, so the calibrated length arrives whichever of the two members
    // ChooseMember selects.
    calibration.WriteCalibratedValue(*m_lfbar, value);
}

void KivMuscleModel3E::WriteCalibratedTendonLength(KivCalibratedValueWriter& calibration, double value) {
    // Only the member changes; the cached laws and brackets keep the old length until the next
    // DesignVar evaluation.
    calibration.WriteCalibratedValue(*m_lt0, value);
}

void KivMuscleModel3E::ClearUpdateStamps() {
    KivMuscleModel::ClearUpdateStamps();
    m_stretchArmed = true;
    m_failureArmed = true;
}

std::uint32_t KivMuscleModel3E::EvaluateMembersAtMoment(EvalMoment moment) {
    // The base class handles every moment; the laws are rebuilt only at DesignVar.
    const std::uint32_t result = KivMuscleModel::EvaluateMembersAtMoment(moment);
    if (moment != EvalMoment::DesignVar)
        return result;
    const char* general =
        "Lfbar, Gammabar, and Espilonbar are deprecated objects. It is recommended to use Lf0, "
        "Gamma0, and Epsilon0, respectively.";
    KivVar* fiber = ChooseMember(&GetLf0Member(), m_lfbar, "Lfbar is ignored, Lf0 is used.", general, true);
    SetFiberLengthSource(fiber);
    KivVar* gamma =
        ChooseMember(m_gamma0, m_gammabar, "Gammabar is ignored, Gamma0 is used.", general, false);
    KivVar* strain =
        ChooseMember(m_epsilon0, m_epsilonbar, "Epsilonbar is ignored, Epsilon0 is used.", general, true);
    Laws& laws = m_laws;
    laws.legacy = LegacyPennationMode();
    laws.f0 = GetF0();
    laws.lf0 = ValueOf(fiber);
    laws.gamma0 = ValueOf(gamma);
    laws.eps0 = ValueOf(strain);
    laws.lt0 = ValueOf(m_lt0);
    laws.fcFast = ValueOf(m_fcFast);
    laws.jt = ValueOf(m_jt);
    laws.jpe = ValueOf(m_jpe);
    laws.k1 = ValueOf(m_k1);
    laws.k2 = ValueOf(m_k2);
    laws.peFactor = ValueOf(m_peFactor);
    SetFastFraction(laws.fcFast);
    m_correctedActivity = 0.0;
    const double dlt = laws.eps0 * laws.lt0;
    // The lower end lies on the slack branch, where the tendon force is negative, and the upper
    // end far up the straight one. With lt0 = 0.2 and eps0 = 0.05 the bracket is 0.195 to 0.3; for
    // jt = 3 the tendon pulls about 29.4 · f0 at the top, so the residual normally changes sign
    // between them.
    m_bracket0[0] = m_bracket1[0] = laws.lt0 - 0.5 * dlt;
    m_bracket0[1] = m_bracket1[1] = laws.lt0 + 10.0 * dlt;
    // The values V0 takes in ForceVelocityFactor for a fast fraction of 0 and of 1.
    SetMaxVelocities(laws.k1 * laws.lf0, (laws.k2 + laws.k1) * laws.lf0);
    return result;
}
