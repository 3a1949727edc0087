/*
 * Translates the radial basis function chosen in the model into a kernel code and checks its
 * parameter. Until the model says otherwise, the style is a Gaussian with parameter 1.
 */
#include "KivModelLib/transforms/KivStyleRBFFun.h"

#include "KivStd/values/RaiseFatal.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFixedShapeValue.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/ObjectMessages.h"

#include <cmath>

namespace {

// The kernel each type names, by the type's value.
constexpr int kKernelOfType[] = {RBFKernelLinear,   RBFKernelCubic,        RBFKernelThinPlate,
                                 RBFKernelGaussian, RBFKernelMultiQuadric, RBFKernelInverseMultiQuadric};

} // namespace

KivStyleRBFFun::KivStyleRBFFun(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivStyle(owner, name, std::move(spec)),
      m_type(new KivEnumRBFFunType(this, ACollectedStr::Collect("Type"),
                                   MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal),
                                   KivValueShapes::Scalar)),
      m_param(CreateMember<KivVar>(this, "Param", InitDemand::Optional, EvalMoment::Const)) {
    m_type->SetRuntimeClass(KivEnumRBFFunType::GetRuntimeClass());
    const KivEnumStateTable& states = KivEnumRBFFunType::GetEnumStates();
    // With a shorter state table the type keeps its initial value, and KernelType still answers
    // Gaussian if that has no state.
    if (states.size() > 3)
        m_type->Data()[0] = states[3]; // RBF_Gaussian
    m_param->Data()[0] = 1.0;
}

// Type values and kernel codes are numbered differently, so the value indexes a table: value 2
// gives RBFKernelThinPlate, which is 4. A missing state becomes -1 and fails the range check.
int KivStyleRBFFun::KernelType() const {
    const KivEnumState* state = m_type->Data().GetCount() > 0 ? m_type->Data()[0] : nullptr;
    const int value = state != nullptr ? state->GetValue() : -1;
    if (value < 0 || value >= static_cast<int>(std::size(kKernelOfType)))
        return RBFKernelGaussian;
    return kKernelOfType[value];
}

std::uint32_t KivStyleRBFFun::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t result = KivStyle::EvaluateMembersAtMoment(moment);
    if (moment != EvalMoment::Const)
        return result;
    const double param = m_param->Data()[0];
    // Zero is refused too: with c = 0 the Gaussian would be 1 at every distance and the inverse
    // multiquadric would divide by zero at r = 0.
    if (param <= 0.0)
        RaiseFatal(AErrorInObject_FloatValueOutOfRange(m_param, 0.0, false, false, 0.0, false, true));
    return result;
}
