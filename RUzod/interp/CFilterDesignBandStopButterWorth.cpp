/*
 * Computes band-stop coefficients by moving the low-pass prototype's poles and zeros in the analog
 * plane and leaving the expansion into digital coefficients to the base class. The base
 * constructor used here only sets the flags, so each constructor body must run the design and then
 * StoreDesign, which loads the coefficients and checks them.
 */
#include "RUzod/interp/CFilterDesignBandStopButterWorth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace RUzod::DataIO {

CFilterDesignBandStopButterWorth::CFilterDesignBandStopButterWorth(int n, const double W[2], const double* z0,
                                                                   bool forwardBackward)
    : CFilterDesignLowPassButterWorth(DesignedByDerivedClass{}, false, forwardBackward) {
    std::vector<double> b;
    std::vector<double> a;
    DesignBandStop(n, W, b, a);
    // The pass bands lie on both sides of the stop band, so the gain is checked at both ends of
    // the spectrum, zero frequency and half the sampling frequency.
    StoreDesign(b, a, z0, {0.0, std::numbers::pi});
}

CFilterDesignBandStopButterWorth::CFilterDesignBandStopButterWorth(int n, const double W[2],
                                                                   bool automaticInitialConditions,
                                                                   bool forwardBackward)
    : CFilterDesignLowPassButterWorth(DesignedByDerivedClass{}, automaticInitialConditions, forwardBackward) {
    std::vector<double> b;
    std::vector<double> a;
    DesignBandStop(n, W, b, a);
    StoreDesign(b, a, nullptr, {0.0, std::numbers::pi});
}

// s → bw·s/(s² + w0²) between the pre-warped edges: each prototype pole p gives the two roots of
// s² − (bw/p)·s + w0², and the n zeros at infinity go to the pairs ±j·w0. The prototype's gain at
// zero frequency is 1.
void CFilterDesignBandStopButterWorth::DesignBandStop(int n, const double W[2], std::vector<double>& b,
                                                      std::vector<double>& a) {
    n = std::max(n, 0);
    // Pre-warping undoes the bilinear transform's bending of the frequency axis: an edge at 0.5
    // becomes tan(π/4) = 1.
    const double low = std::tan(std::numbers::pi * W[0] / 2.0);
    const double high = std::tan(std::numbers::pi * W[1] / 2.0);
    const double bw = high - low;
    const double w0Squared = low * high;
    const Roots prototype = PrototypePoles(n);
    Roots poles;
    for (const Complex& p : prototype.pairs) {
        // AddBandRoots takes half the sum of the two roots, hence the 2 in the denominator.
        AddBandRoots(bw / (2.0 * p), true, w0Squared, poles);
    }
    for (const double p : prototype.reals) {
        AddBandRoots(bw / (2.0 * p), false, w0Squared, poles);
    }
    Roots zeros;
    // n pairs make 2n zeros, as many as there are poles, so none is left at infinity.
    zeros.pairs.assign(static_cast<std::size_t>(n), Complex(0.0, std::sqrt(w0Squared)));
    BilinearExpand(zeros, poles, 1.0, b, a);
}

} // namespace RUzod::DataIO
