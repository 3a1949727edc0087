#pragma once
// KivFunPolynomial: the parametric function whose components are polynomials of the parameter.
// "PolyCoef" holds the coefficients in increasing powers along its last dimension; the dimensions
// before it give the shape of the result (a scalar for a scalar or a vector of coefficients).

#include "KivStd/functions/KivParamFun.h"

#include <memory>
#include <vector>

namespace RUzod {
class APolynomialFunction;
}

class KivFunPolynomial : public KivParamFun {
    KIV_RUNTIME_CLASS(KivFunPolynomial)
    KivFunPolynomial(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivFunPolynomial() override;

    void PrepareFunctionData() override;
    void Evaluate(double* out, double t) override;
    // Any order of 0 and above (orders above the degree give 0); a negative order is an error.
    void EvaluateDerivative(double* out, double t, int order) override;
    RUzod::AFunction* GetNumericFunction() override;

private:
    KivFloat* m_polyCoef; // "PolyCoef"
    // The numeric polynomial and the coefficients it reads, rebuilt with the data.
    std::vector<double> m_coefficients;
    std::unique_ptr<RUzod::APolynomialFunction> m_polynomial;
};
