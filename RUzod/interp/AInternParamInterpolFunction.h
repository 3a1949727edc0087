#pragma once
// The base of the interpolations that treat the points as control points of a parametric curve
// u ↦ (X(u), Y(u)), u in [umin, umax]: setting the abscissa solves X(u) = x, and the derivatives by x
// follow from those by u.

#include "RUzod/interp/AInterpolFunction.h"

#include <vector>

namespace RUzod {

class AInternParamInterpolFunction : public AInterpolFunction {
public:
    ~AInternParamInterpolFunction() override = default;

    // Orders 0 to 2: Y and its first and second derivatives by x at the solved parameter. A higher
    // order writes the parametric derivative of that order and answers false.
    bool Evaluate(double* out, int order) override;
    // Solves X(u) = x, from the previous solution: secant steps to within 1 % of the span, then
    // Newton steps with backtracking to the tolerance times the span, or to a few roundings of the
    // abscissae when these are large against their span. False outside the accepted range or when
    // the solve fails; the stored abscissa is then x itself.
    bool SetX(double x) override;

    virtual bool SetParameter(double u) = 0;
    // Writes d^rX/du^r into *X and d^rY/du^r into out, at the parameter last set.
    virtual bool EvaluateAtParameter(double* X, double* out, int r) = 0;

protected:
    AInternParamInterpolFunction(int N, const double* T, const double* Data, int nOut, double umin,
                                 double umax);

    double u;
    double umax;
    double umin;
    double mid;
    double range;
    // The residual |X(u) − x| at which the solve stops.
    double accuracy = 0.0;
    std::vector<double> work;

private:
    // Sets the parameter and evaluates X there; false when either fails.
    bool evaluateX(double parameter, double& X);
};

} // namespace RUzod
