#pragma once
// The interpolation of fewer than two points, or of a constant: the first data column everywhere.

#include "RUzod/interp/AInterpolFunction.h"

namespace RUzod {

class AConstInterpolFunction : public AInterpolFunction {
public:
    AConstInterpolFunction(int N, const double* T, const double* Data, int nOut);
    ~AConstInterpolFunction() override = default;

    // Order 0 writes the first data column (zeros without points); other orders write zeros.
    bool Evaluate(double* out, int order) override;
    bool CheckMonotonic() override { return true; }
    // Accepts every abscissa; it is not stored.
    bool SetX(double x) override { return true; }
};

} // namespace RUzod
