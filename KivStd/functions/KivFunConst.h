#pragma once
// KivFunConst: the parametric function that answers its "Value" at every parameter; its
// derivatives are zero.

#include "KivStd/functions/KivParamFun.h"

class KivFunConst : public KivParamFun {
    KIV_RUNTIME_CLASS(KivFunConst)
    KivFunConst(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    void PrepareFunctionData() override;
    void Evaluate(double* out, double t) override;
    void EvaluateDerivative(double* out, double t, int order) override;

private:
    KivFloat* m_value; // "Value"
};
