#pragma once
// Butterworth band-stop design of order 2n stopping the normalised band W[0] < W[1] (1 is half
// the sampling frequency): the analog prototype turned into a band-stop between the pre-warped band
// edges and mapped by the bilinear transform.

#include "RUzod/interp/CFilterDesignLowPassButterWorth.h"

namespace RUzod::DataIO {

class CFilterDesignBandStopButterWorth : public CFilterDesignLowPassButterWorth {
public:
    // z0 holds the 2n values of the initial state.
    CFilterDesignBandStopButterWorth(int n, const double W[2], const double* z0, bool forwardBackward);
    CFilterDesignBandStopButterWorth(int n, const double W[2], bool automaticInitialConditions,
                                     bool forwardBackward);
    ~CFilterDesignBandStopButterWorth() override = default;

    // The digital band-stop coefficients b and a (2n + 1 each, a[0] = 1) for the band W.
    static void DesignBandStop(int n, const double W[2], std::vector<double>& b, std::vector<double>& a);
};

} // namespace RUzod::DataIO
