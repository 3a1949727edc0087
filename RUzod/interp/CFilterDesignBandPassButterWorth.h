#pragma once
// Butterworth band-pass design of order 2n passing the normalised band W[0] < W[1] (1 is half
// the sampling frequency): the analog prototype turned into a band-pass between the pre-warped band
// edges and mapped by the bilinear transform.

#include "RUzod/interp/CFilterDesignLowPassButterWorth.h"

namespace RUzod::DataIO {

class CFilterDesignBandPassButterWorth : public CFilterDesignLowPassButterWorth {
public:
    // z0 holds the 2n values of the initial state.
    CFilterDesignBandPassButterWorth(int n, const double W[2], const double* z0, bool forwardBackward);
    CFilterDesignBandPassButterWorth(int n, const double W[2], bool automaticInitialConditions,
                                     bool forwardBackward);
    ~CFilterDesignBandPassButterWorth() override = default;

    // The digital band-pass coefficients b and a (2n + 1 each, a[0] = 1) for the band W.
    static void DesignBandPass(int n, const double W[2], std::vector<double>& b, std::vector<double>& a);
};

} // namespace RUzod::DataIO
