#pragma once
// Butterworth high-pass design of order n at the normalised cutoff Wn (1 is half the sampling
// frequency): the analog prototype turned into a high-pass at the pre-warped cutoff and mapped by
// the bilinear transform.

#include "RUzod/interp/CFilterDesignLowPassButterWorth.h"

namespace RUzod::DataIO {

class CFilterDesignHighPassButterWorth : public CFilterDesignLowPassButterWorth {
public:
    // z0 holds the n values of the initial state.
    CFilterDesignHighPassButterWorth(int n, double Wn, const double* z0, bool forwardBackward);
    CFilterDesignHighPassButterWorth(int n, double Wn, bool automaticInitialConditions, bool forwardBackward);
    ~CFilterDesignHighPassButterWorth() override = default;

    // The digital high-pass coefficients b and a (n + 1 each, a[0] = 1) of order n at Wn.
    static void DesignHighPass(int n, double Wn, std::vector<double>& b, std::vector<double>& a);
};

} // namespace RUzod::DataIO
