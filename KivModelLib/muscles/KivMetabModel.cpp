/*
 * Computes the metabolic power and heat rates of one muscle from its mechanical state, by constant
 * efficiencies or by two heat-rate formulas that differ in their terms and bounds. The muscle
 * calls ComputeMetabolism at the end of its output update, when its power, activity and muscle
 * model are current. The two heat-rate models build a total heat from muscle mass and fibre state,
 * then turn it into power by one shared helper. Coefficients live in members with defaults. The
 * only state that changes from step to step is the pair of message counters in the base, which
 * ClearUpdateStamps sets back to 0.
 */
#include "KivModelLib/muscles/KivMetabModel.h"

#include "KivModelLib/MechanicalMessages.h"
#include "KivModelLib/muscles/KivMuscleModel.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"
#include "core/AUsrMsg.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace {

// The default is written straight into element 0, so the coefficient has a usable value even when
// a model never mentions the Optional member.
KivVar* MakeVar(KivFolder* owner, const char* name, double value) {
    auto* member = CreateMember<KivVar>(owner, name, InitDemand::Optional, EvalMoment::DesignVar);
    member->Data()[0] = value;
    return member;
}

KivSwitchVar* MakeSwitch(KivFolder* owner, const char* name, bool on) {
    auto* member = CreateMember<KivSwitchVar>(owner, name, InitDemand::Optional, EvalMoment::DesignVar);
    member->SetOn(on);
    return member;
}

double ValueOf(const KivVar* member) {
    return member->Data()[0];
}

// Keeps an undefined power or activity from turning the whole heat sum into NaN; the muscle then
// counts as passive in that step.
double NanAsZero(double value) {
    return std::isnan(value) ? 0.0 : value;
}

// The metabolic power from the total heat rate: H + Pm when shortening or isometric; when
// lengthening H + Pm · coefficient if the switch is On, else H.
double MetabolicPower(double heat, double pm, double vf, const KivSwitchVar& addEcc, double coefficient) {
    // Written as a negated comparison so that a NaN velocity also takes this branch.
    if (!(vf > 0.0))
        return heat + pm;
    // Power is negative while lengthening, so adding it lowers the result: heat 100 and power -30
    // give 70 with the switch On and coefficient 1, but 100 with it Off.
    return addEcc.IsOn() ? heat + pm * coefficient : heat;
}

} // namespace

// --- KivMetabModelBase ---------------------------------------------------------------------------

KivMetabModelBase::KivMetabModelBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivConstitutiveModel(owner, name, std::move(spec)) {}

KivMetabModelBase::~KivMetabModelBase() = default;

// Gives null for a null pointer or an object of another class, which callers use as the test for
// "no metabolic model".
KivMetabModelBase* KivMetabModelBase::DynamicCast(KivObject* object) {
    return dynamic_cast<KivMetabModelBase*>(object);
}

// Leaves the caller's struct untouched, so the zeros come from the default initialisers of
// KivMetabolicRates; a reused struct would keep its old values.
void KivMetabModelBase::ComputeMetabolism(KivModelledMuscle&, KivMetabolicRates&) {}

// Each kind of issue has its own counter, so a zero volume message does not silence a later fibre
// length message.
void KivMetabModelBase::ReportZeroVolume(KivModelledMuscle& muscle, const char* text) {
    ReportCounted(m_zeroVolumeCount, muscle, "Zero muscle volume", text);
}

void KivMetabModelBase::ReportFiberLengthIssue(KivModelledMuscle& muscle, const char* text) {
    ReportCounted(m_fiberLengthCount, muscle, "Fiber length issue", text);
}

void KivMetabModelBase::ReportCounted(int& counter, KivModelledMuscle& muscle, const char* issue,
                                      const char* text) {
    // The counter belongs to the model and not to a muscle, so only the first report names a
    // muscle, however many muscles share the model.
    if (counter == 0) {
        const std::string message = std::string(issue) + " :  " + text;
        AMessageMuscSystem_MetabolicModel(this, &muscle.GetMuscleObject(), message.c_str(), AUsrIO::Error)
            .Report(__FILE__, __LINE__);
    } else if (counter == 1) {
        const std::string message =
            std::string(issue) +
            " :  Several muscles have similar issue in this metabolic model, see previous "
            "messages. ";
        AMessageMuscSystem_MetabolicModel(this, nullptr, message.c_str(), AUsrIO::ImportantWarning)
            .Report(__FILE__, __LINE__);
    }
    // Stops at the largest int, since a signed overflow is undefined and these calls can recur in
    // each step of a long analysis.
    if (counter < std::numeric_limits<int>::max())
        ++counter;
}

// Without the reset, a second analysis with the same model would stay silent about issues that
// were reported in the first.
void KivMetabModelBase::ClearUpdateStamps() {
    KivConstitutiveModel::ClearUpdateStamps();
    m_zeroVolumeCount = 0;
    m_fiberLengthCount = 0;
}

// --- KivMetabModelSimple -------------------------------------------------------------------------

KivMetabModelSimple::KivMetabModelSimple(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivMetabModelBase(owner, name, std::move(spec)), m_etaCon(MakeVar(this, "EtaCon", 0.25)),
      m_etaEcc(MakeVar(this, "EtaEcc", -1.2)) {
    // The counting hook caches the efficiencies: it runs after they are evaluated.
    GetDesignCounter().AddValueDependency(m_etaCon);
    GetDesignCounter().AddValueDependency(m_etaEcc);
}

// Runs after both efficiencies are evaluated, thanks to the dependencies added in the constructor;
// ComputeMetabolism then reads plain doubles instead of members.
void KivMetabModelSimple::CountDesignUpdate() {
    KivMetabModelBase::CountDesignUpdate();
    m_con = ValueOf(m_etaCon);
    m_ecc = ValueOf(m_etaEcc);
}

// With the defaults, a power of 50 gives 50 / 0.25 = 200 and a heat rate of 150. A power of -60
// gives -60 / -1.2 = 50 and a heat rate of 110, so the negative EtaEcc keeps metabolic power
// positive.
void KivMetabModelSimple::ComputeMetabolism(KivModelledMuscle& muscle, KivMetabolicRates& rates) {
    const double pm = muscle.GetMusclePower();
    const double eta = pm < 0.0 ? m_ecc : m_con;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    rates.metabolicPower = pm / eta;
    rates.heatRate = pm / eta - pm;
    rates.basalHeatRate = 0.0;
    // NaN marks the rates that this model does not split out, as distinct from a rate that is
    // computed and happens to be 0.
    rates.activationHeatRate = nan;
    rates.maintenanceHeatRate = nan;
    rates.shorteningLengtheningHeatRate = nan;
}

// --- KivMetabModelB ------------------------------------------------------------------------------

KivMetabModelB::KivMetabModelB(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivMetabModelBase(owner, name, std::move(spec)), m_basal(MakeVar(this, "CoefBasalPower", 0.0225)),
      m_slConIso(MakeVar(this, "CoefSLPowerConIso", 0.16)), m_slCon(MakeVar(this, "CoefSLPowerCon", 0.18)),
      m_slEcc(MakeVar(this, "CoefSLPowerEcc", 0.157)), m_actPhi0(MakeVar(this, "CoefActPowerPhi0", 0.06)),
      m_actSlow(MakeVar(this, "CoefActPowerSlow", 40.0)), m_actFast(MakeVar(this, "CoefActPowerFast", 133.0)),
      m_maintSlow(MakeVar(this, "CoefMaintPowerSlow", 74.0)),
      m_maintFast(MakeVar(this, "CoefMaintPowerFast", 111.0)),
      m_density(MakeVar(this, "MuscleDensity", 1059.7)),
      m_addEcc(MakeSwitch(this, "AddMusclePowerForEcc", true)),
      m_addEccCoef(MakeVar(this, "AddMusclePowerForEccCoef", 1.0)) {}

// Piecewise linear and continuous up to its end: 0.4 gives 0.5, 0.8 gives 0.8, 1.25 gives 0.5, and
// from 1.5 on the factor is 0. NaN would fail each test and give 0, so the caller handles it
// first.
double KivMetabModelB::MaintenanceLengthFactor(double l) {
    if (l <= 0.5)
        return 0.5;
    if (l <= 1.0)
        return l;
    if (l <= 1.5)
        return 3.0 - 2.0 * l;
    return 0.0;
}

// Sums four heat rates and adds muscle power by the lengthening rule. The muscle must have stored
// its power and activity and updated its muscle model before this call, because all three are read
// here.
void KivMetabModelB::ComputeMetabolism(KivModelledMuscle& muscle, KivMetabolicRates& rates) {
    KivMuscleModel& model = muscle.GetMuscleModel();
    const KivMuscleMetabolicState& state = model.GetMetabolicState();
    const double vol0 = model.GetVol0();
    const double mass = vol0 * ValueOf(m_density);
    // Only a message: the calculation goes on, and a mass of 0 makes the three mass-based terms
    // vanish while the shortening-lengthening term remains.
    if (vol0 <= 0.0)
        ReportZeroVolume(muscle, "KivMetabModelB neglects activation, maintenance and basal metabolic power "
                                 "contributions.");
    const double pm = NanAsZero(muscle.GetMusclePower());
    const double a = NanAsZero(muscle.GetActivity());
    const double cf = model.GetFastFraction();
    const double vf = state.vf;
    const double ff = state.ff;

    const double basal = mass * ValueOf(m_basal);
    // Falls back to the nominal strength when the state holds no positive isometric force, so the
    // activity part of the shortening heat does not vanish or change sign.
    const double fi = state.fIso <= 0.0 ? muscle.GetNominalStrength() : state.fIso;
    double sl;
    // Positive vf is lengthening. For shortening the minus sign makes the heat positive: vf -0.1,
    // fi 1000, activity 0.5 and ff 400 give (80 + 72) * 0.1 = 15.2 with the defaults.
    if (vf > 0.0)
        sl = ff * ValueOf(m_slEcc) * vf;
    else
        sl = -(fi * a * ValueOf(m_slConIso) + ff * ValueOf(m_slCon)) * vf;
    if (sl < 0.0)
        sl = 0.0;
    double s = 0.0;
    double q = 0.0;
    // Activity is split into a slow-fibre share s and a fast-fibre share q. At 0.5 they are about
    // 0.707 and 0.293, so slow fibres dominate at low activity; both reach 1 at activity 1 and
    // grow linearly above it without a jump. Negative activity leaves both at 0.
    if (a > 1.0) {
        s = q = a;
    } else if (a >= 0.0) {
        s = std::sin(a * std::numbers::pi / 2.0);
        q = 1.0 - std::cos(a * std::numbers::pi / 2.0);
    }
    const double activation =
        ((1.0 - cf) * ValueOf(m_actSlow) * s + cf * ValueOf(m_actFast) * q) * mass * ValueOf(m_actPhi0);
    const double l = state.lf / model.GetLf0();
    double g;
    // 0 / 0 gives NaN when fibre length and optimal length are both zero. The factor for the
    // optimal length, 1, is used then, and the issue is reported.
    if (std::isnan(l)) {
        ReportFiberLengthIssue(muscle,
                               "Normalization problem because of zero optimal fiber-length. KivMetabModelB "
                               "assumes optimal fiber length at all positions.");
        g = 1.0;
    } else {
        g = MaintenanceLengthFactor(l);
    }
    const double maintenance =
        ((1.0 - cf) * ValueOf(m_maintSlow) * s + cf * ValueOf(m_maintFast) * q) * g * mass;
    double heat = basal + activation + maintenance + sl;
    // The floor acts on the total only. The separate rates below are passed on as computed, so
    // they may add up to less than heatRate when it applies.
    if (heat < basal)
        heat = basal;
    rates.metabolicPower = MetabolicPower(heat, pm, vf, *m_addEcc, ValueOf(m_addEccCoef));
    rates.heatRate = heat;
    rates.basalHeatRate = basal;
    rates.activationHeatRate = activation;
    rates.maintenanceHeatRate = maintenance;
    rates.shorteningLengtheningHeatRate = sl;
}

// --- KivMetabModelU ------------------------------------------------------------------------------

KivMetabModelU::KivMetabModelU(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivMetabModelBase(owner, name, std::move(spec)), m_amSlow(MakeVar(this, "CoefActMaintPowerSlow", 25.0)),
      m_amFast(MakeVar(this, "CoefActMaintPowerFast", 128.0)), m_slEcc(MakeVar(this, "CoefSLPowerEcc", 0.3)),
      m_amAer(MakeVar(this, "CoefActMaintPowerAer", 1.5)),
      m_heatMin(MakeVar(this, "HeatPowerMinPerMass", 1.0)), m_density(MakeVar(this, "MuscleDensity", 1059.7)),
      m_addEcc(MakeSwitch(this, "AddMusclePowerForEcc", false)),
      m_addEccCoef(MakeVar(this, "AddMusclePowerForEccCoef", 1.0)) {}

// Works with heat rates per unit mass and multiplies by mass at the end. Activation and
// maintenance are one combined term, reported as the activation rate, with maintenance and basal
// left at 0.
void KivMetabModelU::ComputeMetabolism(KivModelledMuscle& muscle, KivMetabolicRates& rates) {
    KivMuscleModel& model = muscle.GetMuscleModel();
    const KivMuscleMetabolicState& state = model.GetMetabolicState();
    const double vol0 = model.GetVol0();
    const double mass = vol0 * ValueOf(m_density);
    if (vol0 <= 0.0)
        ReportZeroVolume(muscle,
                         "KivMetabModelU neglects all heat rate contributions. Only the external muscle "
                         "mechanical power is included.");
    const double pm = NanAsZero(muscle.GetMusclePower());
    const double a = NanAsZero(muscle.GetActivity());
    const double cf = model.GetFastFraction();
    const double vs = model.GetSlowMaxVelocity();
    const double vfast = model.GetFastMaxVelocity();
    const double vf = state.vf;
    const double aer = ValueOf(m_amAer);
    if (vfast <= 0.0 || vs <= 0.0)
        ReportFiberLengthIssue(
            muscle, "Normalization problem because max. contraction velocities are zero (e.g. due "
                    "to zero optimal fiber length). KivMetabModelU neglects shortening-lengthening "
                    "heat rate contribution.");
    // Zero velocities would divide by zero, so the coefficient becomes 0 and its contribution
    // drops out. With the defaults, vfast 12 gives 153 / 12 = 12.75 and vs 4 gives 100 / 4 = 25.
    const double alphaF = vfast > 0.0 ? (ValueOf(m_amFast) + ValueOf(m_amSlow)) / vfast : 0.0;
    const double alphaS = vs > 0.0 ? 4.0 * ValueOf(m_amSlow) / vs : 0.0;
    const double hAM = cf * ValueOf(m_amFast) + ValueOf(m_amSlow);
    double effective = NanAsZero((a + a) * 0.5);
    // A negative base with the exponent 0.6 would make std::pow return NaN.
    if (effective < 0.0)
        effective = 0.0;
    double lengthFactor = state.fIso / state.f0;
    double am;
    // Beyond the optimal length, 40 % of the combined term is independent of length and 60 %
    // follows the isometric force: a ratio of 0.8 gives a factor of 0.88. At or below that length
    // the ratio is set to 1, because the shortening-lengthening term uses it too.
    if (state.lf > model.GetLf0()) {
        am = std::pow(effective, 0.6) * hAM * aer * (0.6 * lengthFactor + 0.4);
    } else {
        am = std::pow(effective, 0.6) * hAM * aer;
        lengthFactor = 1.0;
    }
    double slPrime;
    // The sign of slPrime follows vf, so their product is a positive heat in both directions.
    // Lengthening is linear in the activation, shortening quadratic and weighted by the fast fibre
    // fraction.
    if (vf > 0.0)
        slPrime = effective * alphaS * ValueOf(m_slEcc);
    else
        slPrime = -effective * effective * ((1.0 - cf) * alphaS + cf * alphaF);
    slPrime = NanAsZero(slPrime);
    const double sl = vf * aer * lengthFactor * slPrime;
    // The lower bound applies per mass before scaling: with activity 0 and the default bound of
    // 1.0, the heat equals the mass while both reported parts are 0.
    const double heat = mass * std::max(ValueOf(m_heatMin), am + sl);
    rates.metabolicPower = MetabolicPower(heat, pm, vf, *m_addEcc, ValueOf(m_addEccCoef));
    rates.heatRate = heat;
    rates.basalHeatRate = 0.0;
    rates.activationHeatRate = mass * am;
    rates.maintenanceHeatRate = 0.0;
    rates.shorteningLengtheningHeatRate = mass * sl;
}
