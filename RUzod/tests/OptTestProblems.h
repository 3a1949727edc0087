#pragma once
// Small design problems for the optimiser tests: functions given as lambdas, with counters and a
// switch that makes chosen evaluations fail.

#include "RUzod/optim/COptProb.h"

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

namespace kiv_test {

// A problem whose objective and constraints come from one function of the variables (answering
// nFun values) and whose gradients come from another (answering nFun·nVar values, row by row),
// or from forward differences when none is given.
class LambdaProblem : public RUzod::Opt::COptProb {
public:
    using Values = std::function<std::vector<double>(const std::vector<double>&)>;

    LambdaProblem(std::uint64_t nVar, std::uint64_t nEq, std::uint64_t nIneq, Values values,
                  Values gradientValues = nullptr)
        : COptProb(nVar, nEq, nIneq), values(std::move(values)), gradientValues(std::move(gradientValues)) {}

    void SetVariables(const double* v) override {
        COptProb::SetVariables(v);
        ++setCalls;
    }
    bool Evaluate() override {
        ++evaluations;
        if (failing.count(evaluations) != 0)
            return false;
        funValues = values(x);
        return true;
    }
    bool EvaluateGradients() override {
        if (!gradientValues)
            return FiniteDifferenceGradients(1e-7);
        gradients = gradientValues(x);
        return true;
    }

    Values values;
    Values gradientValues;
    // Evaluation numbers (counted from 1) that fail.
    std::set<int> failing;
    int evaluations = 0;
    int setCalls = 0;
};

// Minimise (x0 - 2)² + (x1 - 2)² subject to x0 + x1 <= 2 within [-3, 3]²: the KKT point is
// (1, 1) with multiplier 2. Gradients are analytic.
class BoundedQuadratic : public LambdaProblem {
public:
    BoundedQuadratic()
        : LambdaProblem(
              2, 0, 1,
              [](const std::vector<double>& x) {
                  return std::vector<double>{(x[0] - 2) * (x[0] - 2) + (x[1] - 2) * (x[1] - 2),
                                             x[0] + x[1] - 2.0};
              },
              [](const std::vector<double>& x) {
                  return std::vector<double>{2 * (x[0] - 2), 2 * (x[1] - 2), 1.0, 1.0};
              }) {
        SetBounds(0, -3.0, 3.0);
        SetBounds(1, -3.0, 3.0);
    }
};

} // namespace kiv_test
