/*
 * Builds a high-pass filter in two steps: the base constructor designs and stores the low-pass at
 * the same cutoff, then TransformFromLowPass rewrites those stored coefficients with the all-pass
 * from Substitution.
 */
#include "RUzod/CFilterDesignHighPassButterWorth.h"

#include <cmath>
#include <numbers>

namespace RUzod::DataIO {

namespace {

double prewarp(double Wn) {
    return std::tan(std::numbers::pi * Wn / 2.0);
}

} // namespace

// z⁻¹ → (c − z⁻¹)/(1 − c·z⁻¹) moves the low-pass cutoff at Wn to a high-pass cutoff at Wn.
CFilterDesignHighPassButterWorth::AllPass CFilterDesignHighPassButterWorth::Substitution(double Wn) {
    const double omega = std::numbers::pi * Wn;
    // The second cosine is cos 0 = 1, so c = cos(π·Wn). Wn = 0.5 gives c ≈ 0, and z⁻¹ simply
    // becomes −z⁻¹.
    const double c = std::cos((omega + omega) / 2.0) / std::cos((omega - omega) / 2.0);
    return {{c, -1.0}, {1.0, -c}};
}

CFilterDesignHighPassButterWorth::CFilterDesignHighPassButterWorth(int n, double Wn, const double* z0,
                                                                   bool forwardBackward)
    : CFilterDesignLowPassButterWorth(n, prewarp(Wn), z0, forwardBackward) {
    TransformFromLowPass(Substitution(Wn), z0);
}

CFilterDesignHighPassButterWorth::CFilterDesignHighPassButterWorth(int n, double Wn,
                                                                   bool automaticInitialConditions,
                                                                   bool forwardBackward)
    : CFilterDesignLowPassButterWorth(n, prewarp(Wn), automaticInitialConditions, forwardBackward) {
    // With a null state the transform picks a zero or steady state by the flag the base
    // constructor stored.
    TransformFromLowPass(Substitution(Wn), nullptr);
}

} // namespace RUzod::DataIO
