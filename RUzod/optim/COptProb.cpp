/*
 * Holds the variables, bounds, function values and gradients of a design problem, and approximates
 * gradients by forward differences through the virtual SetVariables and Evaluate of the derived
 * problem.
 */
#include "RUzod/optim/COptProb.h"

#include <algorithm>

namespace RUzod::Opt {

// With 2 variables, 1 equality and 3 inequalities, nFun is 5 and gradients holds 10 values.
COptProb::COptProb(std::uint64_t nVar, std::uint64_t nEq, std::uint64_t nIneq)
    : nVar(nVar), nEq(nEq), nIneq(nIneq), nFun(1 + nEq + nIneq), x(nVar), upperBound(nVar, 0.0),
      lowerBound(nVar, 0.0), hasBounds(nVar, false), funValues(nFun, 0.0), gradients(nFun * nVar, 0.0) {}

COptProb::~COptProb() = default;

void COptProb::SetVariables(const double* values) {
    std::copy(values, values + nVar, x.begin());
}

void COptProb::SetVariable(std::uint64_t i, double value) {
    x[i] = value;
}

bool COptProb::Evaluate() {
    return false;
}

void COptProb::SetBounds(std::uint64_t i, double lower, double upper) {
    hasBounds[i] = true;
    lowerBound[i] = lower;
    upperBound[i] = upper;
}

// Costs nVar + 1 evaluations when none fails; a failure stops the loop with the columns of earlier
// variables already written.
template <class Step> bool COptProb::ForwardDifferences(Step step) {
    bool ok = Evaluate();
    std::vector<double> atStart(nFun, 0.0);
    if (ok) {
        atStart = funValues;
        for (std::uint64_t i = 0; i < nVar; ++i) {
            const double h = step(i);
            const double start = x[i];
            x[i] = start + h;
            // The virtual call lets a derived problem pass the shifted variable to its model
            // before Evaluate.
            SetVariables(x.data());
            ok = Evaluate();
            x[i] = start;
            if (!ok)
                break;
            // A value going from 4 to 4.41 with h = 0.1 gives 4.1.
            for (std::uint64_t j = 0; j < nFun; ++j)
                Gradient(j, i) = (funValues[j] - atStart[j]) / h;
        }
    }
    funValues = atStart;
    return ok;
}

bool COptProb::FiniteDifferenceGradients(const double* h) {
    if (h == nullptr)
        return false;
    return ForwardDifferences([h](std::uint64_t i) { return h[i]; });
}

bool COptProb::FiniteDifferenceGradients(double h) {
    if (h == 0.0)
        return false;
    return ForwardDifferences([h](std::uint64_t) { return h; });
}

} // namespace RUzod::Opt
