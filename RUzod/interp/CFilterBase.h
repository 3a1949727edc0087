#pragma once
// The base of Kivano's linear recursive (IIR or FIR) signal filters: the normalised numerator and
// denominator coefficients, the initial-state template, and the settings the filter classes of a
// model choose (automatic initial conditions, forward-backward filtering).

#include "RUzod/linalg/CMathObject.h"
#include "core/t_ErrVal.h"

#include <vector>

namespace RUzod::DataIO {

class CFilterBase : public CMathObject {
public:
    CFilterBase() = default;
    ~CFilterBase() override = default;

    // Filters count samples in[i·stride] into out[i·stride] (in and out may be the same array),
    // starting from z0 (n values) when given, else from the initial-state template.
    virtual t_ErrVal Filter(int count, const double* in, double* out, const double* z0, int stride) = 0;

    // The filter order n: max(na, nb) − 1, the length of the state.
    int GetOrder() const { return n; }
    // The n + 1 normalised numerator and denominator coefficients (a[0] = 1 unless it was 0).
    const std::vector<double>& GetNumerator() const { return b; }
    const std::vector<double>& GetDenominator() const { return a; }
    // The initial-state template: scaled by the first sample with automatic initial conditions.
    const std::vector<double>& GetInitialState() const { return zinit; }
    bool HasAutomaticInitialConditions() const { return automaticInitialConditions; }
    // Whether the owner asked for zero-phase (forward and backward) filtering.
    bool IsForwardBackward() const { return forwardBackward; }
    // Success unless construction failed; the owner reports the reason.
    const t_ErrVal& GetStatus() const { return status; }

protected:
    int na = 0;
    int nb = 0;
    std::vector<double> a;
    std::vector<double> b;
    int n = 0;
    std::vector<double> zinit;
    std::vector<double> z;
    bool automaticInitialConditions = false;
    bool forwardBackward = false;
    t_ErrVal status;
};

} // namespace RUzod::DataIO
