#pragma once
// A design optimisation problem as Kivano's design optimisers see it: design variables with
// lower and upper bounds, one objective, equality and inequality constraints, their values
// after an evaluation and, on request, their gradients. The design study derives its problem
// from this class; the library supplies the adapters for equation systems and the penalty form.

#include <cstdint>
#include <vector>

namespace RUzod::Opt {

// Function numbering: 0 is the objective, 1..nEq the equality constraints (wanted at 0),
// nEq+1..nEq+nIneq the inequality constraints (satisfied when at most 0).
class COptProb {
public:
    COptProb(std::uint64_t nVar, std::uint64_t nEq, std::uint64_t nIneq);
    virtual ~COptProb();
    COptProb(const COptProb&) = delete;
    COptProb& operator=(const COptProb&) = delete;

    // Copies nVar values into x; derived problems also pass them to the model they stand for.
    virtual void SetVariables(const double* values);
    // x[i] := value; derived problems also pass it on.
    virtual void SetVariable(std::uint64_t i, double value);
    // Computes funValues at the current variables; false when the evaluation failed. The base
    // has nothing to evaluate and answers false.
    virtual bool Evaluate();
    // Fills gradients; false when that failed.
    virtual bool EvaluateGradients() = 0;
    // Forward differences with the step h[i] for variable i: every function's gradient is
    // written, funValues are left at the unperturbed point and x at its starting values. False
    // for a null step array, and when an evaluation failed (funValues then all zero when the
    // first one failed).
    virtual bool FiniteDifferenceGradients(const double* h);
    // The same with one step for all variables; false at once for a step of exactly 0.
    virtual bool FiniteDifferenceGradients(double h);

    void SetBounds(std::uint64_t i, double lower, double upper);

    // Gradient of function j with respect to variable i.
    double& Gradient(std::uint64_t j, std::uint64_t i) { return gradients[j * nVar + i]; }
    double Gradient(std::uint64_t j, std::uint64_t i) const { return gradients[j * nVar + i]; }

    std::uint64_t nVar;
    std::uint64_t nEq;
    std::uint64_t nIneq;
    std::uint64_t nFun;
    std::vector<double> x;
    std::vector<double> upperBound;
    std::vector<double> lowerBound;
    std::vector<bool> hasBounds;
    std::vector<double> funValues;
    // nFun rows of nVar: function j's gradient in row j.
    std::vector<double> gradients;

private:
    template <class Step> bool ForwardDifferences(Step step);
};

} // namespace RUzod::Opt
