#pragma once
// Butterworth band-pass design of order 2n passing the normalised band W[0] < W[1] (1 is half
// the sampling frequency): the low-pass prototype with the delay z⁻¹ replaced by an all-pass function.

#include "RUzod/CFilterDesignLowPassButterWorth.h"

namespace RUzod::DataIO {

class CFilterDesignBandPassButterWorth : public CFilterDesignLowPassButterWorth {
public:
    // z0 holds the 2n values of the initial state.
    CFilterDesignBandPassButterWorth(int n, const double W[2], const double* z0, bool forwardBackward);
    CFilterDesignBandPassButterWorth(int n, const double W[2], bool automaticInitialConditions,
                                     bool forwardBackward);
    ~CFilterDesignBandPassButterWorth() override = default;

private:
    static AllPass Substitution(const double W[2]);
};

} // namespace RUzod::DataIO
