#pragma once
// Butterworth low-pass filter design: the analog prototype of order n, scaled to the pre-warped
// cutoff and mapped by the bilinear transform. The high-pass, band-pass and band-stop designs build
// on it. Every design places its poles and zeros in the z-plane first and only then expands them
// into the numerator and denominator polynomials, which keeps designs with poles close to z = 1
// (low cutoffs, high orders) as accurate as the b/a form allows. A design whose expanded
// coefficients are unstable or miss the pass-band gain is refused: its status holds the reason.

#include "RUzod/interp/CFilterDesignBase.h"

#include <complex>
#include <initializer_list>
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

    // Whether the recursion with the denominator a (a[0] ≠ 0) is stable: every root of
    // a[0] + a[1]·z⁻¹ + … lies strictly inside the unit circle. Decided from the coefficients as
    // stored, by the Schur-Cohn step-down recursion in extended precision.
    static bool IsStable(const std::vector<double>& a);
    // |B(e^jω)/A(e^jω)| of the coefficients as stored, ω in radians per sample, evaluated in
    // extended precision (exactly signed sums at ω = 0 and ω = π).
    static double GainAt(const std::vector<double>& b, const std::vector<double>& a, double omega);

protected:
    using Complex = std::complex<double>;

    // Roots in the s-plane or the z-plane: every element of pairs stands for itself and its complex
    // conjugate, every element of reals for one real root.
    struct Roots {
        std::vector<Complex> pairs;
        std::vector<double> reals;
        std::size_t Count() const { return 2 * pairs.size() + reals.size(); }
    };

    // For the derived designs: the object is built empty and the derived constructor stores its own
    // design with StoreDesign.
    struct DesignedByDerivedClass {};
    CFilterDesignLowPassButterWorth(DesignedByDerivedClass, bool automaticInitialConditions,
                                    bool forwardBackward);

    // The poles of the analog Butterworth prototype of order n (cutoff 1), in prototype order.
    static Roots PrototypePoles(int n);

    // Adds the roots of s² − 2c·s + w0Squared, each of which an analog band design makes from one
    // prototype pole. For a prototype pair the roots stand for pairs too (the conjugate pole gives
    // their conjugates); for a real prototype pole, c is real and the roots are two reals or a pair.
    static void AddBandRoots(Complex c, bool fromPair, double w0Squared, Roots& roots);

    // Maps the analog design with the given finite zeros, poles and gain by the bilinear transform
    // s = (1 − z⁻¹)/(1 + z⁻¹) (the zeros at infinity go to z = −1) and expands it into b and a in
    // ascending powers of z⁻¹, a[0] = 1.
    static void BilinearExpand(const Roots& zeros, const Roots& poles, double gain, std::vector<double>& b,
                               std::vector<double>& a);

    // Stores a design with the state given the same way as to the constructor (z0 when not null,
    // else a zero or steady state), after checking its coefficients: an unstable design leaves
    // ERR_FILTER_UNSTABLE_DESIGN in the status, one whose gain at a pass-band frequency (radians
    // per sample, where the design's gain is 1) is off by more than a thousandth
    // ERR_FILTER_INACCURATE_DESIGN.
    void StoreDesign(const std::vector<double>& b, const std::vector<double>& a, const double* z0,
                     std::initializer_list<double> passFrequencies);
};

} // namespace RUzod::DataIO
