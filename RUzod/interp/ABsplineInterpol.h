#pragma once
// B-spline interpolation of order k: the data points are the control points of a B-spline curve on
// clamped integer knots, u in [0, N − k + 1]. The curve passes through the first and last points
// and approximates the interior ones; order 2 is the piecewise-linear interpolation.

#include "RUzod/interp/AInternParamInterpolFunction.h"

#include <vector>

namespace RUzod {

class ABsplineInterpol : public AInternParamInterpolFunction {
public:
    // Needs N >= 2 and 1 <= k <= N.
    ABsplineInterpol(int N, const double* T, const double* Data, int k, int nOut);
    ~ABsplineInterpol() override = default;

    // Finds the knot span of u, whose k basis functions are the only ones not zero there; the right
    // end u = umax closes the last span, so both ends give the end points exactly. False for a
    // parameter that is not a number.
    bool SetParameter(double u) override;
    bool EvaluateAtParameter(double* X, double* out, int r) override;

    // The Cox–de Boor basis function N_{i,k} and its derivative of order r at the parameter last set.
    double BasisValue(int i, int k) const;
    double BasisDerivative(int i, int k, int r) const;

private:
    // The knot span [knot[span], knot[span + 1]) of the parameter for the functions of the given order,
    // with order − 1 knots on either side of it; −1 when there is none.
    int spanOf(int order) const;
    // The derivatives of order r of N_{first..first+count−1, order} at the parameter into result:
    // the order functions that are not zero in the parameter's knot span come from one pass of de
    // Boor's recurrence, the others are 0.
    void basisRange(int first, int count, int order, int r, double* result) const;

    double uSet = 0.0;
    int k;
    std::vector<int> knot;
    int lastKnot;
    std::vector<double> knotValue;
    int parameterSpan = -1;
    int floorUmax;
    // Workspaces of the evaluations, sized once: the k basis values and de Boor's knot differences.
    std::vector<double> weights;
    std::vector<double> left;
    std::vector<double> right;
    mutable std::vector<double> scratch;
};

} // namespace RUzod
