#pragma once
// Butterworth low-pass filter design: the analog prototype of order n, scaled to the pre-warped
// cutoff and mapped by the bilinear transform. The high-pass, band-pass and band-stop designs build
// on it by substituting an all-pass function of the delay into the low-pass prototype.

#include "RUzod/CFilterDesignBase.h"

#include <vector>

namespace RUzod::DataIO {

class CFilterDesignLowPassButterWorth : public CFilterDesignBase {
public:
    // Wa is the pre-warped analog cutoff tan(π·Wn/2), Wn the cutoff divided by half the sampling
    // frequency. z0 holds the n values of the initial state.
    CFilterDesignLowPassButterWorth(int n, double Wa, const double* z0, bool forwardBackward);
    CFilterDesignLowPassButterWorth(int n, double Wa, bool automaticInitialConditions, bool forwardBackward);
    ~CFilterDesignLowPassButterWorth() override = default;

    // The digital low-pass coefficients b and a (n + 1 each, a[0] = 1) of order n at the pre-warped
    // cutoff Wa.
    static void Design(int n, double Wa, std::vector<double>& b, std::vector<double>& a);

protected:
    // A replacement N(z⁻¹)/D(z⁻¹) of the delay z⁻¹, polynomials in ascending powers of one degree.
    struct AllPass {
        std::vector<double> N;
        std::vector<double> D;
    };

    // The prototype cutoff of the band designs: half the Nyquist frequency, tan(π/4).
    static double BandPrototypeCutoff();

    // Replaces z⁻¹ in the stored low-pass coefficients by the all-pass function and stores the result
    // with the state given the same way as to the constructor: z0 when not null, else a zero or
    // steady state.
    void TransformFromLowPass(const AllPass& substitution, const double* z0);
};

} // namespace RUzod::DataIO
