/*
 * Designs Butterworth low-pass filters and supplies the steps that the high-pass and band designs
 * reuse. Poles start on the unit circle in PrototypePoles, are scaled or transformed in the analog
 * plane, and become coefficients in BilinearExpand. StoreDesign then loads these into the filter,
 * checks stability and pass-band gain, and sets the status when a check fails.
 */
#include "RUzod/interp/CFilterDesignLowPassButterWorth.h"

#include "RUzod/ErrorValues.h"

#include <cmath>
#include <numbers>

namespace RUzod::DataIO {

namespace {

using Polynomial = std::vector<double>;

// Multiplies p (ascending powers of z⁻¹) by the factor f in place.
void multiply(Polynomial& p, const Polynomial& f) {
    // Degrees add, so the length is the sum of the lengths less one. The product needs its own
    // array, because each old p[i] is read for several results.
    Polynomial r(p.size() + f.size() - 1, 0.0);
    for (std::size_t i = 0; i < p.size(); ++i) {
        for (std::size_t j = 0; j < f.size(); ++j) {
            r[i + j] += p[i] * f[j];
        }
    }
    p = std::move(r);
}

// |1 − s|² for an analog root s: the bilinear transform's factor for s and its conjugate.
double distanceFromOneSquared(std::complex<double> s) {
    const double re = 1.0 - s.real();
    return re * re + s.imag() * s.imag();
}

// Π (1 − z_k·z⁻¹) over the images z_k = (1 + s)/(1 − s) of the analog roots, in ascending powers of
// z⁻¹, with one factor (1 + z⁻¹) for each of the extra roots at infinity. A root pair s, s̄ gives the
// real factor 1 − 2·Re z·z⁻¹ + |z|²·z⁻², computed from s without forming z.
Polynomial expandImages(const std::vector<std::complex<double>>& pairs, const std::vector<double>& reals,
                        std::size_t atInfinity) {
    Polynomial p{1.0};
    for (const std::complex<double>& s : pairs) {
        const double d = distanceFromOneSquared(s);
        const double modulus = std::norm(s);
        // Follows from multiplying (1 + s)/(1 − s) by the conjugate of its denominator. For s = j,
        // d = 2, re = 0 and normSquared = 1, which gives the factor 1 + z⁻² with roots ±j.
        const double re = (1.0 - modulus) / d;
        const double plus = 1.0 + s.real();
        const double normSquared = (plus * plus + s.imag() * s.imag()) / d;
        multiply(p, {1.0, -2.0 * re, normSquared});
    }
    for (const double s : reals) {
        // A root at s = 0 gives 1 − z⁻¹, a root at z = 1. A real root at s = 1 would divide by
        // zero; the poles of these designs lie at negative s.
        multiply(p, {1.0, -(1.0 + s) / (1.0 - s)});
    }
    for (std::size_t k = 0; k < atInfinity; ++k) {
        multiply(p, {1.0, 1.0});
    }
    return p;
}

// Π (1 − s) over the roots, each pair counted with its conjugate.
double productOfOneMinus(const std::vector<std::complex<double>>& pairs, const std::vector<double>& reals) {
    double product = 1.0;
    for (const std::complex<double>& s : pairs) {
        product *= distanceFromOneSquared(s);
    }
    for (const double s : reals) {
        product *= 1.0 - s;
    }
    return product;
}

} // namespace

CFilterDesignLowPassButterWorth::CFilterDesignLowPassButterWorth(int n, double Wa, const double* z0,
                                                                 bool forwardBackward) {
    this->forwardBackward = forwardBackward;
    std::vector<double> b;
    std::vector<double> a;
    Design(n, Wa, b, a);
    StoreDesign(b, a, z0, {0.0});
}

CFilterDesignLowPassButterWorth::CFilterDesignLowPassButterWorth(int n, double Wa,
                                                                 bool automaticInitialConditions,
                                                                 bool forwardBackward) {
    this->automaticInitialConditions = automaticInitialConditions;
    this->forwardBackward = forwardBackward;
    std::vector<double> b;
    std::vector<double> a;
    Design(n, Wa, b, a);
    StoreDesign(b, a, nullptr, {0.0});
}

// Sets only the flags. The derived constructor must compute its coefficients and call StoreDesign
// before the filter has any.
CFilterDesignLowPassButterWorth::CFilterDesignLowPassButterWorth(DesignedByDerivedClass,
                                                                 bool automaticInitialConditions,
                                                                 bool forwardBackward) {
    this->automaticInitialConditions = automaticInitialConditions;
    this->forwardBackward = forwardBackward;
}

// Returns the n left-half-plane poles on the unit circle, with only the upper one of each
// conjugate pair stored. For n = 3, i = 0 gives θ = π/6 + π/2 = 2π/3, the pole −0.5 + 0.866j, and
// the odd order adds the real pole −1. For n = 0 the result is empty.
CFilterDesignLowPassButterWorth::Roots CFilterDesignLowPassButterWorth::PrototypePoles(int n) {
    Roots poles;
    for (int i = 0; i < n / 2; ++i) {
        const double theta = (2.0 * i + 1.0) * std::numbers::pi / (2.0 * n) + std::numbers::pi / 2.0;
        poles.pairs.emplace_back(std::cos(theta), std::sin(theta));
    }
    if (n % 2 == 1) {
        poles.reals.push_back(-1.0);
    }
    return poles;
}

// Adds the two roots of s² − 2c·s + w0Squared. With fromPair, c stands for itself and its
// conjugate, so each root is stored as a pair of its own, four roots in all; otherwise c is real
// and the two roots are either one conjugate pair or two real values.
void CFilterDesignLowPassButterWorth::AddBandRoots(Complex c, bool fromPair, double w0Squared, Roots& roots) {
    // The root of larger modulus without cancellation, the other from the product of the roots.
    if (fromPair) {
        Complex d = std::sqrt(c * c - w0Squared);
        // The sign of this dot product tells whether d points away from c. Turning it to the same
        // side makes c + d at least as long as c, so no digits cancel.
        if ((std::conj(c) * d).real() < 0.0) {
            d = -d;
        }
        const Complex larger = c + d;
        roots.pairs.push_back(larger);
        roots.pairs.push_back(w0Squared / larger);
        return;
    }
    const double centre = c.real();
    const double discriminant = centre * centre - w0Squared;
    if (discriminant < 0.0) {
        roots.pairs.emplace_back(centre, std::sqrt(-discriminant));
        return;
    }
    // With centre = −1.25 and w0Squared = 1 the discriminant is 0.5625, so larger = −1.25 − 0.75 =
    // −2 and the other root is 1/−2 = −0.5.
    const double larger = centre + std::copysign(std::sqrt(discriminant), centre);
    roots.reals.push_back(larger);
    roots.reals.push_back(w0Squared / larger);
}

void CFilterDesignLowPassButterWorth::BilinearExpand(const Roots& zeros, const Roots& poles, double gain,
                                                     std::vector<double>& b, std::vector<double>& a) {
    // There must be no more zeros than poles, as the difference is unsigned. The missing zeros
    // become factors 1 + z⁻¹, which gives b the same length as a.
    const std::size_t atInfinity = poles.Count() - zeros.Count();
    // Substituting s = (1 − z⁻¹)/(1 + z⁻¹) pulls a constant 1 − r out of the factor for each root
    // r; these constants are collected here. For one pole at −1 and gain 1 the result is 1/2, so b
    // = {0.5, 0.5}, a = {1, 0} and the gain at zero frequency is 1.
    const double digitalGain =
        gain * productOfOneMinus(zeros.pairs, zeros.reals) / productOfOneMinus(poles.pairs, poles.reals);
    b = expandImages(zeros.pairs, zeros.reals, atInfinity);
    for (double& c : b) {
        c *= digitalGain;
    }
    a = expandImages(poles.pairs, poles.reals, 0);
}

void CFilterDesignLowPassButterWorth::Design(int n, double Wa, std::vector<double>& b,
                                             std::vector<double>& a) {
    n = std::max(n, 0);
    Roots poles = PrototypePoles(n);
    for (Complex& p : poles.pairs) {
        p *= Wa;
    }
    for (double& p : poles.reals) {
        p *= Wa;
    }
    // Waⁿ equals the product of the negated poles, which makes the gain at zero frequency 1. Wa is
    // used as the analog cutoff as given; no tangent is taken here.
    BilinearExpand({}, poles, std::pow(Wa, n), b, a);
}

// Tests whether all roots of a lie inside the unit circle without computing them, by lowering the
// degree one step at a time. For {1, −1.5, 0.56}, with roots 0.7 and 0.8, k is 0.56, the next
// polynomial is {0.6864, −0.66} and its k is about −0.96, so the result is true. The negated
// comparison also rejects NaN.
bool CFilterDesignLowPassButterWorth::IsStable(const std::vector<double>& a) {
    std::vector<long double> c(a.begin(), a.end());
    for (std::size_t m = c.size(); m-- > 1;) {
        const long double k = c[m] / c[0];
        if (!(std::fabs(k) < 1.0L)) {
            return false;
        }
        // The step-down: the polynomial of one degree less whose roots lie inside the unit circle
        // exactly when those of c do.
        std::vector<long double> d(m);
        for (std::size_t i = 0; i < m; ++i) {
            d[i] = c[i] - k * c[m - i];
        }
        c = std::move(d);
    }
    return true;
}

double CFilterDesignLowPassButterWorth::GainAt(const std::vector<double>& b, const std::vector<double>& a,
                                               double omega) {
    const auto evaluate = [omega](const std::vector<double>& c) -> std::complex<long double> {
        // Exact comparison works because the designs pass these very constants. At them z⁻¹ is 1
        // or −1, so the sum stays real.
        if (omega == 0.0 || omega == std::numbers::pi) {
            // Signed sums with compensation: poles and zeros near z = ±1 make them cancel deeply.
            const bool alternate = omega != 0.0;
            long double sum = 0.0L;
            long double compensation = 0.0L;
            for (std::size_t k = 0; k < c.size(); ++k) {
                const long double term = alternate && k % 2 == 1 ? -c[k] : c[k];
                const long double t = sum + term;
                // Recovers what rounding dropped from t, taking the difference from the larger
                // operand. For 1, 1e40, −1e40 the running sum ends at 0 and the compensation at 1,
                // so the result is 1.
                compensation += std::fabs(sum) >= std::fabs(term) ? (sum - t) + term : (term - t) + sum;
                sum = t;
            }
            return sum + compensation;
        }
        // Horner in z⁻¹ = e^(−jω).
        const std::complex<long double> inverse(std::cos(static_cast<long double>(omega)),
                                                -std::sin(static_cast<long double>(omega)));
        std::complex<long double> value = 0.0L;
        for (std::size_t k = c.size(); k-- > 0;) {
            value = value * inverse + static_cast<long double>(c[k]);
        }
        return value;
    };
    return static_cast<double>(std::abs(evaluate(b)) / std::abs(evaluate(a)));
}

void CFilterDesignLowPassButterWorth::StoreDesign(const std::vector<double>& b, const std::vector<double>& a,
                                                  const double* z0,
                                                  std::initializer_list<double> passFrequencies) {
    // One count serves both arrays, so b must be as long as a, as BilinearExpand delivers them.
    const int count = static_cast<int>(a.size());
    if (z0 != nullptr) {
        // An explicit state overrides the automatic one.
        automaticInitialConditions = false;
        SetCoefficients(count, a.data(), count, b.data(), z0);
    } else {
        SetCoefficientsZeroState(count, a.data(), count, b.data());
    }
    // The checks read the members, which the parameters of the same name hide, so they test the
    // coefficients the filter holds after loading.
    if (!IsStable(this->a)) {
        status = ERR_FILTER_UNSTABLE_DESIGN;
        return;
    }
    for (const double omega : passFrequencies) {
        // NaN fails too.
        if (!(std::fabs(GainAt(this->b, this->a, omega) - 1.0) <= 1e-3)) {
            status = ERR_FILTER_INACCURATE_DESIGN;
            return;
        }
    }
    // Comes last, so a design that failed a check has already returned with its status and gets no
    // steady state.
    if (z0 == nullptr && automaticInitialConditions) {
        UseSteadyStateAsInitialState();
    }
}

} // namespace RUzod::DataIO
