/*
 * Designs a Butterworth band-stop filter from a low-pass prototype. The base constructor builds
 * the prototype at the band cutoff, then TransformFromLowPass replaces its delay by the all-pass
 * function that Substitution derives from the band edges.
 */
#include "RUzod/CFilterDesignBandStopButterWorth.h"

#include <cmath>
#include <numbers>

namespace RUzod::DataIO {

// z⁻¹ → (q − 2α/(1+k)·z⁻¹ + z⁻²)/(1 − 2α/(1+k)·z⁻¹ + q·z⁻²) maps the prototype cutoff to the two
// edges of the stop band.
CFilterDesignBandStopButterWorth::AllPass CFilterDesignBandStopButterWorth::Substitution(const double W[2]) {
    // For W = {0.25, 0.75}, alpha is 0 and k is 1, so q and middle are 0 and z⁻¹ becomes z⁻².
    const double omega1 = std::numbers::pi * W[0];
    const double omega2 = std::numbers::pi * W[1];
    const double alpha = std::cos((omega1 + omega2) / 2.0) / std::cos((omega2 - omega1) / 2.0);
    const double k = std::tan((omega2 - omega1) / 2.0) * std::tan(std::numbers::pi / 4.0);
    const double q = (1.0 - k) / (1.0 + k);
    const double middle = -2.0 * alpha / (1.0 + k);
    // Numerator and denominator hold the same coefficients in reverse order, which makes the
    // function all-pass.
    return {{q, middle, 1.0}, {1.0, middle, q}};
}

CFilterDesignBandStopButterWorth::CFilterDesignBandStopButterWorth(int n, const double W[2], const double* z0,
                                                                   bool forwardBackward)
    : CFilterDesignLowPassButterWorth(n, BandPrototypeCutoff(), z0, forwardBackward) {
    TransformFromLowPass(Substitution(W), z0);
}

CFilterDesignBandStopButterWorth::CFilterDesignBandStopButterWorth(int n, const double W[2],
                                                                   bool automaticInitialConditions,
                                                                   bool forwardBackward)
    : CFilterDesignLowPassButterWorth(n, BandPrototypeCutoff(), automaticInitialConditions, forwardBackward) {
    // No initial state is given here, hence the null pointer.
    TransformFromLowPass(Substitution(W), nullptr);
}

} // namespace RUzod::DataIO
