/*
 * Answers one stored value at every parameter and zeros for its derivatives; PrepareFunctionData
 * has to run first, as it refuses an empty value and sets the output sizes that bound the later
 * writes.
 */
#include "KivStd/functions/KivFunConst.h"

#include "KivStd/functions/ParamFunMessages.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/Parser/AData.h"

#include <algorithm>

KivFunConst::KivFunConst(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivParamFun(owner, name, std::move(spec)),
      m_value(CreateMember<KivFloat>(this, "Value", InitDemand::Obligatory, EvalMoment::DesignVar)) {
    AddDefiningMember(*m_value);
}

void KivFunConst::PrepareFunctionData() {
    const AData& value = m_value->Data();
    if (value.GetCount() == 0)
        ParamFunMessages::Fatal(m_value, "Empty coefficients are not allowed");
    std::vector<std::int32_t> sizes;
    for (int i = 0; i < value.GetRank(); ++i)
        sizes.push_back(value.GetSize(i));
    // A scalar has rank 0 and so hands over an empty list of sizes.
    SetOutputSizes(std::move(sizes));
}

void KivFunConst::Evaluate(double* out, double t) {
    EvaluateDerivative(out, t, 0);
}

void KivFunConst::EvaluateDerivative(double* out, double /*t*/, int order) {
    const AFloatData& value = m_value->Data();
    // The smaller count bounds the loop, so it neither reads past the value nor writes past the
    // prepared output.
    const int count = std::min(GetOutputCount(), value.GetCount());
    for (int i = 0; i < count; ++i)
        out[i] = order == 0 ? value[i] : 0.0;
}
