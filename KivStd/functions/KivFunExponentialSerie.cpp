/*
 * Evaluates C0 plus a sum of terms C1 * Base^(C2 * t), and its derivatives by t, for each output
 * element. PrepareFunctionData checks the shapes against C1, fills in a missing C0 and copies the
 * coefficients into flat arrays. It must run before an evaluation, which reads just those copies,
 * so later changes of the members need another run.
 */
#include "KivStd/functions/KivFunExponentialSerie.h"

#include "KivStd/functions/ParamFunMessages.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/Parser/AData.h"

#include <cmath>

KivFunExponentialSerie::KivFunExponentialSerie(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivParamFun(owner, name, std::move(spec)),
      m_base(CreateMember<KivVar>(this, "Base", InitDemand::Optional, EvalMoment::DesignVar)),
      m_c0(KivFloat::CreateMember(
          {this, "C0", InitDemand::Optional, EvalMoment::DesignVar, AccessLevel::Normal, false})),
      m_c1(KivFloat::CreateMember(
          {this, "C1", InitDemand::Obligatory, EvalMoment::DesignVar, AccessLevel::Normal, false})),
      m_c2(KivFloat::CreateMember(
          {this, "C2", InitDemand::Obligatory, EvalMoment::DesignVar, AccessLevel::Normal, false})) {
    m_base->Data()[0] = std::exp(1.0);
    AddDefiningMember(*m_base);
    AddDefiningMember(*m_c0);
    AddDefiningMember(*m_c1);
    AddDefiningMember(*m_c2);
}

void KivFunExponentialSerie::PrepareFunctionData() {
    const AFloatData& c1 = m_c1->Data();
    if (c1.GetCount() == 0)
        ParamFunMessages::Fatal(m_c1, "Empty coefficients data is not allowed");
    // The last dimension of C1 counts the terms, the ones before it shape the output: sizes {2, 3}
    // give two outputs of three terms each. A single element is one term, which also avoids
    // calling back() on an empty size list.
    std::vector<std::int32_t> c1Sizes = c1.GetSizes();
    std::vector<std::int32_t> outputSizes(c1Sizes.begin(),
                                          c1Sizes.empty() ? c1Sizes.end() : c1Sizes.end() - 1);
    const std::int32_t termCount = c1.GetCount() == 1 ? 1 : c1Sizes.back();
    SetOutputSizes(outputSizes);
    const std::int32_t outputCount = GetOutputCount();

    if (m_c2->IsDefinedInModel()) {
        if (m_c2->Data().GetSizes() != c1Sizes)
            ParamFunMessages::Fatal(m_c2, "Dimensions must match C1");
    } else {
        m_c2->Data().SetDimensions(c1Sizes);
    }
    if (m_c0->IsDefinedInModel()) {
        if (m_c0->Data().GetSizes() != outputSizes)
            ParamFunMessages::Fatal(
                m_c0, "Dimensions must the function output dimensions defined by coefficients in C1");
    } else {
        // Without C0 in the model the constant part is zero in the output's shape.
        m_c0->Data().SetDimensions(outputSizes);
        for (int i = 0; i < m_c0->Data().GetCount(); ++i)
            m_c0->Data()[i] = 0.0;
        m_c0->SetAssignmentState(1);
    }

    m_outputCount = outputCount;
    m_termCount = termCount;
    m_baseValue = m_base->Data()[0];
    const AFloatData& c0 = m_c0->Data();
    const AFloatData& c2 = m_c2->Data();
    m_constant.assign(c0.DoubleElements(), c0.DoubleElements() + c0.GetCount());
    m_factors.assign(c1.DoubleElements(), c1.DoubleElements() + c1.GetCount());
    m_exponents.assign(c2.DoubleElements(), c2.DoubleElements() + c2.GetCount());
}

void KivFunExponentialSerie::Evaluate(double* out, double t) {
    EvaluateDerivative(out, t, 0);
}

void KivFunExponentialSerie::EvaluateDerivative(double* out, double t, int order) {
    // The exact comparison holds for the default Base, which comes from the same std::exp(1.0);
    // the logarithm is then 1 and is skipped.
    const bool natural = m_baseValue == std::exp(1.0);
    const double logBase = natural ? 1.0 : std::log(m_baseValue);
    // Each derivative brings down one factor C2 * ln(Base). With Base 2, C1 3, C2 2 and t 1, order
    // 0 gives 3 * 1 * 4 = 12 and order 1 gives 3 * 1.386 * 4, about 16.64. std::pow(0, 0) is 1, so
    // a term with C2 0 still counts at order 0.
    const auto power = [order](double factor) {
        return order == 2 ? factor * factor : std::pow(factor, order);
    };
    for (std::int32_t j = 0; j < m_outputCount; ++j) {
        double sum = order == 0 ? m_constant[static_cast<std::size_t>(j)] : 0.0;
        for (std::int32_t i = 0; i < m_termCount; ++i) {
            // Terms lie one output block apart: with two outputs, i = 2 and j = 1 give 2 * 2 + 1 =
            // 5.
            const auto k = static_cast<std::size_t>(i) * static_cast<std::size_t>(m_outputCount) + j;
            const double a = m_factors[k];
            const double c = m_exponents[k];
            sum += natural ? a * power(c) * std::exp(c * t)
                           : a * power(c * logBase) * std::pow(m_baseValue, c * t);
        }
        out[j] = sum;
    }
}
