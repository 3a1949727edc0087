/*
 * Computes a weighted norm over the components of several sub-measures, with its first and second
 * time rates from closed formulas. At DesignVar, members the model leaves out get defaults, and
 * the order and offset are cached for the updates. ConfigureHook sizes the work arrays that the
 * updates fill through Gather. Within a step the updates must run in the order position, velocity,
 * acceleration, because the later ones reuse sums and factors the earlier ones left in the
 * members.
 */
#include "KivModelLib/mechanics/KivKinMeasureNormComb.h"

#include "KivModelLib/MechanicalMessages.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FatalObjectError.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/ObjectMessages.h"
#include "core/Format.h"

#include <cmath>
#include <limits>

namespace {} // namespace

KivKinMeasureNormComb::KivKinMeasureNormComb(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivKinMeasureCombBase(owner, name, std::move(spec)),
      m_order(CreateMember<KivVar>(this, "Order", InitDemand::Optional, EvalMoment::DesignVar)),
      m_offset(CreateMember<KivVar>(this, "Offset", InitDemand::Optional, EvalMoment::DesignVar)),
      m_weight(CreateMember<KivVector>(this, "Weight", InitDemand::Optional, EvalMoment::DesignVar)) {}

KivKinMeasureNormComb::~KivKinMeasureNormComb() = default;

int KivKinMeasureNormComb::SubComponentCount() {
    int total = 0;
    for (int i = 0; i < GetSubMeasureCount(); ++i)
        total += GetSubMeasure(i)->GetDim();
    return total;
}

void KivKinMeasureNormComb::EvaluateNDim() {
    GetNDimMember().Data()[0] = 1;
}

// The defaults go into the members themselves, so later code reads them in the same way as values
// from the model.
void KivKinMeasureNormComb::ResetForMoment(EvalMoment moment) {
    KivKinMeasureCombBase::ResetForMoment(moment);
    if (moment != EvalMoment::DesignVar)
        return;
    if (!m_order->IsDefinedInModel())
        m_order->Data()[0] = 2.0;
    if (!m_offset->IsDefinedInModel())
        m_offset->Data()[0] = 0.0;
    if (!m_weight->IsDefinedInModel()) {
        const int n = SubComponentCount();
        m_weight->Data().SetDimensions(std::vector<std::int32_t>{n});
        for (int i = 0; i < n; ++i)
            m_weight->Data()[i] = 1.0;
    }
}

std::uint32_t KivKinMeasureNormComb::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t result = KivKinMeasureCombBase::EvaluateMembersAtMoment(moment);
    if (moment != EvalMoment::DesignVar)
        return result;
    m_a = m_offset->Data()[0];
    m_p = m_order->Data()[0];
    // The order is the divisor in the exponent 1/P, so zero is refused. Negative orders pass this
    // test.
    if (m_order->IsDefinedInModel() && m_p == 0.0)
        FatalObjectError(m_order, "The 'Order', must be a non-zero number");
    const int n = SubComponentCount();
    if (m_weight->IsDefinedInModel() && m_weight->Data().GetCount() != n)
        FatalObjectError(
            m_weight,
            FormatString("The number of elements in the weight vector, 'Weight', must match the number "
                         "of components in the input measures (there are %d components in the %zu "
                         "input measures)",
                         n, static_cast<std::size_t>(GetSubMeasureCount())));
    return result;
}

void KivKinMeasureNormComb::ConfigureHook() {
    CollectSubMeasures();
    // The gathered arrays get their size in CollectSubMeasures, which therefore has to come first.
    // The pointers below are taken after that as well, since resizing a vector can move its
    // storage.
    m_x.assign(m_gatheredPos.size(), 0.0);
    SetUpValues();
    m_posTarget = m_gatheredPos.data();
    m_velTarget = m_gatheredVel.data();
    m_accTarget = m_gatheredAcc.data();
    m_jacobianTarget = &m_chainRuleMark;
    BuildFrameMaps();
}

void KivKinMeasureNormComb::Gather(std::vector<double>& gathered,
                                   void (KivKinMeasureBase::*get)(double*) const) {
    // Until ConfigureHook has filled the offsets, the second condition ends the loop at once and
    // nothing is written.
    for (int i = 0; i < GetSubMeasureCount() && static_cast<std::size_t>(i) < m_subMeasureOffsets.size(); ++i)
        (GetSubMeasure(i)->*get)(gathered.data() + m_subMeasureOffsets[static_cast<std::size_t>(i)]);
}

void KivKinMeasureNormComb::CheckRate(double& value) {
    if (std::isfinite(value))
        return;
    // The value is replaced on every call, while the warning waits for ClearUpdateStamps before it
    // can appear again. Velocity and acceleration share the flag.
    value = 0.0;
    if (!m_undefinedRateWarningArmed)
        return;
    m_undefinedRateWarningArmed = false;
    AWarningMechSystem_SingularPosition(
        this,
        "The norm is at a point where its rate of change is undefined (all terms "
        "zero).\nThe velocity and acceleration are reported as 0.",
        AUsrIO::ImportantWarning)
        .Report(__FILE__, __LINE__);
}

void KivKinMeasureNormComb::ClearUpdateStamps() {
    KivKinMeasureCombBase::ClearUpdateStamps();
    m_undefinedRateWarningArmed = true;
}

void KivKinMeasureNormComb::UpdatePos() {
    KivKinMeasureCombBase::UpdatePos();
    Gather(m_gatheredPos, &KivKinMeasureBase::GetPos);
    const AFloatData& w = m_weight->Data();
    m_s = 0.0;
    for (std::size_t i = 0; i < m_gatheredPos.size(); ++i) {
        // Terms and sum are kept for the rates. With order 2, offset 0, unit weights and positions
        // 3 and 4, the sum is 25 and the result 5.
        m_x[i] = w[static_cast<int>(i)] * m_gatheredPos[i] + m_a;
        m_s += std::pow(m_x[i], m_p);
    }
    // The offset is taken off once, after the root: order 2, offset 1 and two positions at 0 give
    // √2 − 1, about 0.414, and not 0.
    m_posValues[0] = std::pow(m_s, 1.0 / m_p) - m_a;
}

void KivKinMeasureNormComb::UpdateVel() {
    KivKinMeasureCombBase::UpdateVel();
    Gather(m_gatheredVel, &KivKinMeasureBase::GetVel);
    const AFloatData& w = m_weight->Data();
    m_sDot = 0.0;
    for (std::size_t i = 0; i < m_gatheredVel.size(); ++i)
        m_sDot += m_p * std::pow(m_x[i], m_p - 1.0) * (w[static_cast<int>(i)] * m_gatheredVel[i]);
    // Kept for UpdateAcc. With positions 3 and 4 and velocities 1 and 0, m_sDot is 6 and the
    // factor 25^(−1/2) = 0.2, so the rate is 0.2·6/2 = 0.6.
    m_factor = std::pow(m_s, 1.0 / m_p - 1.0);
    double vel = m_factor * m_sDot / m_p;
    // With all terms zero the factor has no finite value whatever the velocities are.
    if (!std::isfinite(m_factor))
        vel = std::numeric_limits<double>::quiet_NaN();
    CheckRate(vel);
    m_velValues[0] = vel;
}

void KivKinMeasureNormComb::UpdateAcc() {
    KivKinMeasureCombBase::UpdateAcc();
    Gather(m_gatheredAcc, &KivKinMeasureBase::GetAcc);
    const AFloatData& w = m_weight->Data();
    double sDDot = 0.0;
    for (std::size_t i = 0; i < m_gatheredAcc.size(); ++i) {
        const double wv = w[static_cast<int>(i)] * m_gatheredVel[i];
        const double wa = w[static_cast<int>(i)] * m_gatheredAcc[i];
        sDDot +=
            m_p * ((m_p - 1.0) * std::pow(m_x[i], m_p - 2.0) * wv * wv + std::pow(m_x[i], m_p - 1.0) * wa);
    }
    // Product rule on the velocity formula, using m_sDot and m_factor from UpdateVel. With zero
    // accelerations the same example has sDDot = 2 and gives (−0.5·0.008·36 + 0.2·2)/2 = 0.128.
    double acc =
        ((1.0 / m_p - 1.0) * std::pow(m_s, 1.0 / m_p - 2.0) * m_sDot * m_sDot + m_factor * sDDot) / m_p;
    if (!std::isfinite(m_factor))
        acc = std::numeric_limits<double>::quiet_NaN();
    CheckRate(acc);
    m_accValues[0] = acc;
}

// Many sets of components share one norm (3 and 4, or 5 and 0, with order 2), so a value cannot be
// passed back to the sub-measures.
void KivKinMeasureNormComb::SetApproxPos(double, int) {
    AWarningMechSystem_ApproxPositionsNotSet(this, "this is not possible in KivKinMeasureNormComb")
        .Report(__FILE__, __LINE__);
}
