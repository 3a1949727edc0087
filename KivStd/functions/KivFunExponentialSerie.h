#pragma once
// KivFunExponentialSerie: the parametric function whose components are sums of exponential
// terms, C0 + Σ C1·Base^(C2·t). "C1" and "C2" hold one coefficient per term and component, term
// by term: term i of component j is flat element i·(components) + j, so a C1 of shape 2×3 gives
// component 0 the flat elements 0, 2 and 4. The dimensions of C1 before its last give the shape
// of the result.

#include "KivStd/functions/KivParamFun.h"

#include <vector>

class KivFloatVar;

class KivFunExponentialSerie : public KivParamFun {
    KIV_RUNTIME_CLASS(KivFunExponentialSerie)
    KivFunExponentialSerie(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    void PrepareFunctionData() override;
    void Evaluate(double* out, double t) override;
    void EvaluateDerivative(double* out, double t, int order) override;

    std::int32_t GetTermCount() const { return m_termCount; }

private:
    KivFloatVar* m_base; // "Base"
    KivFloat* m_c0;      // "C0"
    KivFloat* m_c1;      // "C1"
    KivFloat* m_c2;      // "C2"

    // Copies of the data, taken when the function is rebuilt.
    std::int32_t m_outputCount = 0;
    std::int32_t m_termCount = 0;
    double m_baseValue = 0.0;
    std::vector<double> m_constant;
    std::vector<double> m_factors;
    std::vector<double> m_exponents;
};
