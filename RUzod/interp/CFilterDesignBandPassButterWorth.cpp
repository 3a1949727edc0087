#include "RUzod/interp/CFilterDesignBandPassButterWorth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace RUzod::DataIO {

namespace {

// The centre of the pass band in radians per sample: the image of the geometric mean of the
// pre-warped edges, where the gain is 1.
double BandCentre(const double W[2]) {
    const double low = std::tan(std::numbers::pi * W[0] / 2.0);
    const double high = std::tan(std::numbers::pi * W[1] / 2.0);
    return 2.0 * std::atan(std::sqrt(low * high));
}

} // namespace

CFilterDesignBandPassButterWorth::CFilterDesignBandPassButterWorth(int n, const double W[2], const double* z0,
                                                                   bool forwardBackward)
    : CFilterDesignLowPassButterWorth(DesignedByDerivedClass{}, false, forwardBackward) {
    std::vector<double> b;
    std::vector<double> a;
    DesignBandPass(n, W, b, a);
    StoreDesign(b, a, z0, {BandCentre(W)});
}

CFilterDesignBandPassButterWorth::CFilterDesignBandPassButterWorth(int n, const double W[2],
                                                                   bool automaticInitialConditions,
                                                                   bool forwardBackward)
    : CFilterDesignLowPassButterWorth(DesignedByDerivedClass{}, automaticInitialConditions, forwardBackward) {
    std::vector<double> b;
    std::vector<double> a;
    DesignBandPass(n, W, b, a);
    StoreDesign(b, a, nullptr, {BandCentre(W)});
}

// s → (s² + w0²)/(bw·s) between the pre-warped edges: each prototype pole p gives the two roots of
// s² − p·bw·s + w0²; n zeros go to s = 0 and n stay at infinity; the gain becomes bwⁿ.
void CFilterDesignBandPassButterWorth::DesignBandPass(int n, const double W[2], std::vector<double>& b,
                                                      std::vector<double>& a) {
    n = std::max(n, 0);
    const double low = std::tan(std::numbers::pi * W[0] / 2.0);
    const double high = std::tan(std::numbers::pi * W[1] / 2.0);
    const double bw = high - low;
    const double w0Squared = low * high;
    const Roots prototype = PrototypePoles(n);
    Roots poles;
    for (const Complex& p : prototype.pairs) {
        AddBandRoots(p * (bw / 2.0), true, w0Squared, poles);
    }
    for (const double p : prototype.reals) {
        AddBandRoots(p * (bw / 2.0), false, w0Squared, poles);
    }
    Roots zeros;
    zeros.reals.assign(static_cast<std::size_t>(n), 0.0);
    BilinearExpand(zeros, poles, std::pow(bw, n), b, a);
}

} // namespace RUzod::DataIO
