#pragma once
// Piecewise-linear interpolation of the data points. Beyond the ends the function continues as the
// end value with zero derivative; no abscissa is rejected.

#include "RUzod/interp/APiecewiseInterpolFunction.h"

#include <vector>

namespace RUzod {

class APiecewiseLinearInterpol : public APiecewiseInterpolFunction {
public:
    // Needs N >= 2; with fewer points it acts as the constant first column.
    APiecewiseLinearInterpol(int N, const double* T, const double* Data, int nOut);
    ~APiecewiseLinearInterpol() override = default;

    // Order 0: the interpolated values; order 1: the slopes; other orders: zeros. False before the
    // first SetX.
    bool Evaluate(double* out, int order) override;
    // Finds the interval of x, searching from the previous one. Always true.
    bool SetX(double x) override;

private:
    std::vector<double> slope; // nOut × N, row by row; column N−1 is zero
    double offset = 0.0;       // x − T[a]
    const double* dataColumn = nullptr;
    const double* slopeColumn = nullptr;
};

} // namespace RUzod
