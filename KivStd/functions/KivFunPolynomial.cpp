/*
 * Turns a block of coefficients into polynomials of one parameter and evaluates them or their
 * derivatives for all components together. PrepareFunctionData builds the numeric object that both
 * evaluators and GetNumericFunction share; until it has run, the evaluators leave the output
 * untouched and GetNumericFunction returns null.
 */
#include "KivStd/functions/KivFunPolynomial.h"

#include "KivStd/functions/ParamFunMessages.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/Parser/AData.h"
#include "RUzod/interp/APolynomialFunction.h"

#include <cmath>

namespace {

constexpr const char* kFailed = "Polynomial function failed.";

} // namespace

KivFunPolynomial::KivFunPolynomial(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivParamFun(owner, name, std::move(spec)),
      m_polyCoef(CreateMember<KivFloat>(this, "PolyCoef", InitDemand::Obligatory, EvalMoment::DesignVar)) {
    AddDefiningMember(*m_polyCoef);
}

KivFunPolynomial::~KivFunPolynomial() = default;

void KivFunPolynomial::PrepareFunctionData() {
    const AFloatData& coef = m_polyCoef->Data();
    if (coef.GetCount() == 0)
        ParamFunMessages::Fatal(m_polyCoef, "Empty polynomial coefficients is not allowed");
    std::vector<std::int32_t> sizes;
    for (int i = 0; i + 1 < coef.GetRank(); ++i)
        sizes.push_back(coef.GetSize(i));
    // A single coefficient is one constant term whatever its rank, which also keeps a scalar of
    // rank 0 from asking for the size at index -1. Coefficients of 2×3 give two components with
    // three terms each.
    const int termCount = coef.GetCount() == 1 ? 1 : coef.GetSize(coef.GetRank() - 1);
    SetOutputSizes(std::move(sizes));
    // The old polynomial goes before its buffer is refilled, because assign may move the memory it
    // points to.
    m_polynomial.reset();
    m_coefficients.assign(coef.DoubleElements(), coef.DoubleElements() + coef.GetCount());
    m_polynomial =
        std::make_unique<RUzod::APolynomialFunction>(GetOutputCount(), termCount, m_coefficients.data());
}

void KivFunPolynomial::Evaluate(double* out, double t) {
    if (!m_polynomial)
        return;
    if (!m_polynomial->SetX(t) || !m_polynomial->Evaluate(out, 0))
        ParamFunMessages::Fatal(this, kFailed);
}

void KivFunPolynomial::EvaluateDerivative(double* out, double t, int order) {
    if (!m_polynomial)
        return;
    // The table of powers is kept for repeated orders at one parameter.
    if (!(t == m_polynomial->GetX()) && !m_polynomial->SetX(t))
        ParamFunMessages::Fatal(this, kFailed);
    if (!m_polynomial->Evaluate(out, order))
        ParamFunMessages::Fatal(this, kFailed);
}

RUzod::AFunction* KivFunPolynomial::GetNumericFunction() {
    return m_polynomial.get();
}
