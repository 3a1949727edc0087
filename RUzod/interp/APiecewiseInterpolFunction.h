#pragma once
// The base of the piecewise interpolations: it remembers the interval of the last abscissa, so that
// the search for the next one starts there.

#include "RUzod/interp/AInterpolFunction.h"

namespace RUzod {

class APiecewiseInterpolFunction : public AInterpolFunction {
public:
    ~APiecewiseInterpolFunction() override = default;

protected:
    APiecewiseInterpolFunction(int N, const double* T, const double* Data, int nOut)
        : AInterpolFunction(N, T, Data, nOut) {}

    int a = 0; // the cached interval: T[a] <= x < T[a + 1]
};

} // namespace RUzod
