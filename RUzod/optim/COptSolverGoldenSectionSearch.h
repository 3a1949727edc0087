#pragma once
// The line search of the feasible-direction design optimiser: along a direction from a base
// point it keeps the design inside its bounds, restores feasibility of every constraint by
// bisection and refines the step by golden sections. Constraint values and gradients are
// normalised so that each variable bound counts as a constraint function of its own.

#include "RUzod/optim/COptSolver.h"

#include <array>

namespace RUzod::Opt {

// Function numbering: 0 the objective, 1..nEq+nIneq the problem's constraints, then for each
// variable k its lower-bound function (1 + nEq + nIneq + 2k) and its upper-bound function.
// Every constraint function is satisfied when at most 0. Bounds always count as constraints.
class COptSolverGoldenSectionSearch : public COptSolver {
public:
    explicit COptSolverGoldenSectionSearch(COptProb* problem);
    ~COptSolverGoldenSectionSearch() override;

    void SetBasePoint(const double* values);
    // output (nFun): the objective, the problem's constraints, then the bound terms of each
    // variable (scaled by the bound's magnitude when it is not 0).
    void NormalizedConstraints(double* output) const;
    // output (nFun rows of nVar, zeroed by the caller): the problem's gradients and the
    // gradients of the bound terms.
    void NormalizedGradients(double* output) const;
    // Evaluates the problem at basePoint + alpha·u into buffer (normalised values); answers the
    // objective and, in largestConstraint, the largest constraint value. A failed evaluation
    // answers +infinity for both, so the point counts as unusable.
    double EvaluateAlongLine(double alpha, const double* u, double* buffer, double& largestConstraint);
    // The step length along the unit direction u from the current design (the base point),
    // whose normalised values are g0; previousStep is the last step's length (0 or less on the
    // first step).
    double LineSearch(int maxRefinements, double tolerance, const double* g0, const double* u,
                      double previousStep);

    std::vector<double> basePoint;
    // Normalised values of the start point, the left interior point, the right interior point
    // (and the bisection points), and the end of the interval.
    std::array<std::vector<double>, 4> lineValues;

protected:
    // Writes text followed by "  " and each value, as one log line.
    void LogValues(const char* text, const double* values, std::size_t count, const char* separator = "  ");

private:
    double LargestConstraint(const double* values) const;
};

} // namespace RUzod::Opt
