/*
 * Computes each output as a scalar function of one gathered sub-measure component and carries
 * velocity and acceleration through by the chain rule. EvaluateNDim resolves the function
 * pointers, the DesignVar pass checks their output counts, and ConfigureHook matches them to the
 * gathered components. The updates share cached state and must run in the order position,
 * velocity, acceleration: UpdateVel reads the positions gathered by UpdatePos, and UpdateAcc reads
 * the velocities and slopes left by UpdateVel.
 */
#include "KivModelLib/mechanics/KivKinMeasureFunComb1.h"

#include "KivModelLib/MechanicalMessages.h"
#include "KivStd/functions/KivParamFun.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FatalObjectError.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/ObjectMessages.h"
#include "core/Format.h"

namespace {} // namespace

KivKinMeasureFunComb1::KivKinMeasureFunComb1(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivKinMeasureCombBase(owner, name, std::move(spec)),
      m_functionsMember(
          CreateMember<KivObjectPtrArray>(this, "Functions", InitDemand::Obligatory, EvalMoment::Const)) {
    m_functionsMember->AllowClass(KivParamFun::GetRuntimeClass());
    m_functionsMember->AllowClass(KivObjectPtrNone::GetRuntimeClass());
    GetNDimMember().AddValueDependency(m_functionsMember);
}

KivKinMeasureFunComb1::~KivKinMeasureFunComb1() = default;

void KivKinMeasureFunComb1::EvaluateNDim() {
    const int count = m_functionsMember->Data().GetCount();
    GetNDimMember().Data()[0] = count;
    // Both vectors get one slot per entry, including pass-through entries, whose cast yields null.
    // The pointers are borrowed: this class never deletes the functions.
    m_functions.assign(static_cast<std::size_t>(count), nullptr);
    m_firstDerivatives.assign(static_cast<std::size_t>(count), 0.0);
    for (int i = 0; i < count; ++i)
        m_functions[static_cast<std::size_t>(i)] =
            dynamic_cast<KivParamFun*>(m_functionsMember->GetObjectAt(i));
}

std::uint32_t KivKinMeasureFunComb1::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t result = KivKinMeasureCombBase::EvaluateMembersAtMoment(moment);
    if (moment != EvalMoment::DesignVar)
        return result;
    // Each function is used as a scalar function of its component.
    for (KivParamFun* function : m_functions) {
        if (function == nullptr)
            continue;
        if (!function->HasOutputShape())
            function->UpdateFunctionData();
        // The update methods pass the address of a single double, so there is room for one value
        // per component.
        if (function->GetOutputCount() != 1)
            FatalObjectError(
                m_functionsMember,
                FormatString("The function '%s' in 'Functions' must return a single value, but it returns "
                             "%d values",
                             KivObject::GetCompleteName(function).c_str(),
                             static_cast<int>(function->GetOutputCount())));
    }
    return result;
}

void KivKinMeasureFunComb1::ConfigureHook() {
    CollectSubMeasures();
    SetUpValues();
    // Components are compared, not sub-measures: sub-measures of dimensions 3 and 1 need four
    // entries, pass-through entries included. The update loops then pair function i with gathered
    // component i.
    if (static_cast<std::size_t>(GetDim()) != m_gatheredPos.size())
        FatalObjectError(m_functionsMember,
                         "The number of input measures must match the number of functions provide by "
                         "pointers to the 'Functions' member.");
    // These are raw pointers into the gathered vectors, so resizing a vector later would leave its
    // target dangling.
    m_posTarget = m_gatheredPos.data();
    m_velTarget = m_gatheredVel.data();
    m_accTarget = m_gatheredAcc.data();
    m_jacobianTarget = &m_chainRuleMark;
    BuildFrameMaps();
}

void KivKinMeasureFunComb1::Gather(std::vector<double>& gathered,
                                   void (KivKinMeasureBase::*get)(double*) const) {
    for (int i = 0; i < GetSubMeasureCount() && static_cast<std::size_t>(i) < m_subMeasureOffsets.size(); ++i)
        (GetSubMeasure(i)->*get)(gathered.data() + m_subMeasureOffsets[static_cast<std::size_t>(i)]);
}

void KivKinMeasureFunComb1::UpdatePos() {
    KivKinMeasureCombBase::UpdatePos();
    Gather(m_gatheredPos, &KivKinMeasureBase::GetPos);
    for (std::size_t i = 0; i < m_functions.size() && i < m_gatheredPos.size(); ++i) {
        const double p = m_gatheredPos[i];
        if (m_functions[i] == nullptr)
            m_posValues[i] = p;
        else
            m_functions[i]->EvaluateDerivative(&m_posValues[i], p, 0);
    }
}

void KivKinMeasureFunComb1::UpdateVel() {
    KivKinMeasureCombBase::UpdateVel();
    Gather(m_gatheredVel, &KivKinMeasureBase::GetVel);
    for (std::size_t i = 0; i < m_functions.size() && i < m_gatheredVel.size(); ++i) {
        // The slope is kept for UpdateAcc. A pass-through entry has slope 1, so its velocity comes
        // out unchanged.
        if (m_functions[i] == nullptr)
            m_firstDerivatives[i] = 1.0;
        else
            m_functions[i]->EvaluateDerivative(&m_firstDerivatives[i], m_gatheredPos[i], 1);
        m_velValues[i] = m_firstDerivatives[i] * m_gatheredVel[i];
    }
}

// Differentiating f(p) twice over time gives f'(p) * a + f''(p) * v * v. For f(p) = p * p with p =
// 3, v = 2 and a = 1, the cached slope is 6 and the result is 6 * 1 + 2 * 4 = 14.
void KivKinMeasureFunComb1::UpdateAcc() {
    KivKinMeasureCombBase::UpdateAcc();
    Gather(m_gatheredAcc, &KivKinMeasureBase::GetAcc);
    for (std::size_t i = 0; i < m_functions.size() && i < m_gatheredAcc.size(); ++i) {
        const double v = m_gatheredVel[i];
        double second = 0.0;
        // For a pass-through entry the second derivative stays 0, which leaves just the gathered
        // acceleration.
        if (m_functions[i] != nullptr)
            m_functions[i]->EvaluateDerivative(&second, m_gatheredPos[i], 2);
        m_accValues[i] = m_firstDerivatives[i] * m_gatheredAcc[i] + second * v * v;
    }
}

void KivKinMeasureFunComb1::SetApproxPos(double, int) {
    AWarningMechSystem_ApproxPositionsNotSet(this, "this is not possible in KivKinMeasureFunComb1")
        .Report(__FILE__, __LINE__);
}
