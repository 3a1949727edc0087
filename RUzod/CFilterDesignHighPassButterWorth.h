#pragma once
// Butterworth high-pass design of order n at the normalised cutoff Wn (1 is half the sampling
// frequency): the low-pass prototype with the delay z⁻¹ replaced by an all-pass function.

#include "RUzod/CFilterDesignLowPassButterWorth.h"

namespace RUzod::DataIO {

class CFilterDesignHighPassButterWorth : public CFilterDesignLowPassButterWorth {
public:
    // z0 holds the n values of the initial state.
    CFilterDesignHighPassButterWorth(int n, double Wn, const double* z0, bool forwardBackward);
    CFilterDesignHighPassButterWorth(int n, double Wn, bool automaticInitialConditions, bool forwardBackward);
    ~CFilterDesignHighPassButterWorth() override = default;

private:
    static AllPass Substitution(double Wn);
};

} // namespace RUzod::DataIO
