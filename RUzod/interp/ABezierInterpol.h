#pragma once
// Bezier-curve interpolation: the data points are the control points of one Bezier curve of degree
// N − 1 over u in [0, 1]. The curve passes through the first and last points and is pulled toward
// the others.

#include "RUzod/interp/AInternParamInterpolFunction.h"

#include <cstdint>
#include <vector>

namespace RUzod {

class ABezierInterpol : public AInternParamInterpolFunction {
public:
    // Needs N >= 2.
    ABezierInterpol(int N, const double* T, const double* Data, int nOut);
    ~ABezierInterpol() override = default;

    // Tabulates the powers of u and 1 − u, cut off where a term falls below the tolerance.
    bool SetParameter(double u) override;
    bool EvaluateAtParameter(double* X, double* out, int r) override;

private:
    // Weight table r: (r+1) × (r+1), entry (a, b) = binom(r, a) when a + b = r, else 0.
    void extendDerivativeWeights(int r);

    double uSet = 0.0;
    std::vector<double> binomial;
    std::vector<double> power;
    std::vector<double> coPower;
    std::vector<std::vector<std::int64_t>> derivativeWeights;
    int firstIndex = 0;
    int lastIndex = 0;
};

} // namespace RUzod
