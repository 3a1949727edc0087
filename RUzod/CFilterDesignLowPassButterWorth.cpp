/*
 * Designs a digital Butterworth low-pass and can convert it to other band shapes. Design places
 * the analog poles, scales them by the cutoff, expands them into a denominator and sends numerator
 * and denominator through the bilinear transform. The constructors store the result as the
 * filter's coefficients. TransformFromLowPass starts from those stored coefficients and replaces
 * them, so it needs a finished low-pass design to work on.
 */
#include "RUzod/CFilterDesignLowPassButterWorth.h"

#include <complex>
#include <numbers>

namespace RUzod::DataIO {

namespace {

using Complex = std::complex<double>;
using Polynomial = std::vector<double>;

// Product of two polynomials given in the same order of powers.
Polynomial convolve(const Polynomial& p, const Polynomial& q) {
    // Degrees add, so the length is one less than the sum of the sizes; neither input may be
    // empty.
    Polynomial r(p.size() + q.size() - 1, 0.0);
    for (std::size_t i = 0; i < p.size(); ++i) {
        for (std::size_t j = 0; j < q.size(); ++j) {
            r[i + j] += p[i] * q[j];
        }
    }
    return r;
}

// p^k by repeated convolution, starting from 1.
Polynomial power(const Polynomial& p, int k) {
    Polynomial r{1.0};
    for (int i = 0; i < k; ++i) {
        r = convolve(r, p);
    }
    return r;
}

// Poles of the analog Butterworth prototype of order n, in prototype order, and its gain.
std::vector<Complex> prototypePoles(int n, double& gain) {
    // The first m poles lie in the upper left half-plane, their conjugates follow, and an odd
    // order adds the real pole −1. For n = 3, theta = 2π/3 gives −0.5 ± 0.866i, then −1.
    const int m = n / 2;
    std::vector<Complex> poles(static_cast<std::size_t>(n));
    for (int i = 0; i < m; ++i) {
        const double theta = (2.0 * i + 1.0) * std::numbers::pi / (2.0 * n) + std::numbers::pi / 2.0;
        poles[i] = Complex(std::cos(theta), std::sin(theta));
        poles[m + i] = std::conj(poles[i]);
    }
    if (n % 2 == 1) {
        poles[n - 1] = Complex(-1.0, 0.0);
    }
    Complex product(1.0, 0.0);
    for (const Complex& p : poles) {
        product *= -p;
    }
    gain = product.real();
    return poles;
}

// Σ_k P[k]·(1 − z⁻¹)^(n−k)·(1 + z⁻¹)^k for P in descending powers of s, in ascending powers of z⁻¹.
Polynomial bilinear(const Polynomial& P) {
    // This substitutes s = (1 − z⁻¹)/(1 + z⁻¹) and clears the fraction with (1 + z⁻¹)^n. That
    // factor cancels between numerator and denominator only if both are passed in with the same
    // length.
    const int n = static_cast<int>(P.size()) - 1;
    Polynomial result(P.size(), 0.0);
    for (int k = 0; k <= n; ++k) {
        const Polynomial term = convolve(power({1.0, -1.0}, n - k), power({1.0, 1.0}, k));
        for (std::size_t i = 0; i < term.size(); ++i) {
            result[i] += P[k] * term[i];
        }
    }
    return result;
}

} // namespace

CFilterDesignLowPassButterWorth::CFilterDesignLowPassButterWorth(int n, double Wa, const double* z0,
                                                                 bool forwardBackward) {
    std::vector<double> b;
    std::vector<double> a;
    Design(n, Wa, b, a);
    this->forwardBackward = forwardBackward;
    const int count = static_cast<int>(a.size());
    SetCoefficients(count, a.data(), count, b.data(), z0);
}

CFilterDesignLowPassButterWorth::CFilterDesignLowPassButterWorth(int n, double Wa,
                                                                 bool automaticInitialConditions,
                                                                 bool forwardBackward) {
    std::vector<double> b;
    std::vector<double> a;
    Design(n, Wa, b, a);
    this->automaticInitialConditions = automaticInitialConditions;
    this->forwardBackward = forwardBackward;
    const int count = static_cast<int>(a.size());
    SetCoefficientsZeroState(count, a.data(), count, b.data());
    // The steady state depends on the coefficients, so it can only be computed after they are
    // stored.
    if (automaticInitialConditions) {
        UseSteadyStateAsInitialState();
    }
}

void CFilterDesignLowPassButterWorth::Design(int n, double Wa, std::vector<double>& b,
                                             std::vector<double>& a) {
    // A negative order counts as 0, which yields b = a = {1}, a filter that passes its input
    // unchanged.
    n = std::max(n, 0);
    double gain = 1.0;
    std::vector<Complex> poles = prototypePoles(n, gain);
    for (Complex& p : poles) {
        p *= Wa;
    }
    gain *= std::pow(Wa, n);

    // Π (s − p_i), descending powers of s.
    std::vector<Complex> den{Complex(1.0, 0.0)};
    for (const Complex& p : poles) {
        std::vector<Complex> next(den.size() + 1, Complex(0.0, 0.0));
        for (std::size_t k = 0; k < den.size(); ++k) {
            next[k] += den[k];
            next[k + 1] -= p * den[k];
        }
        den = std::move(next);
    }
    Polynomial denominator(den.size());
    for (std::size_t k = 0; k < den.size(); ++k) {
        // Complex poles come in conjugate pairs, so the imaginary parts are only rounding residue.
        denominator[k] = den[k].real();
    }
    Polynomial numerator(den.size(), 0.0);
    // The numerator is a constant padded to the denominator's length. It equals the denominator's
    // constant term, which makes the gain at frequency zero 1.
    numerator.back() = gain;

    b = bilinear(numerator);
    a = bilinear(denominator);
    // For n = 1 and Wa = 1, b = {1, 1} and a = {2, 0} become {0.5, 0.5} and {1, 0}.
    const double a0 = a[0];
    for (double& c : b) {
        c /= a0;
    }
    for (double& c : a) {
        c /= a0;
    }
}

double CFilterDesignLowPassButterWorth::BandPrototypeCutoff() {
    return std::tan(std::numbers::pi / 4.0);
}

void CFilterDesignLowPassButterWorth::TransformFromLowPass(const AllPass& substitution, const double* z0) {
    const Polynomial& N = substitution.N;
    const Polynomial& D = substitution.D;
    const int order = n;
    // Clearing the fraction with D^order multiplies the order by the all-pass degree: order 3
    // gives 4 coefficients for degree 1 and 7 for degree 2.
    const std::size_t length = static_cast<std::size_t>(order) * (N.size() - 1) + 1;
    // The results are built apart from b and a, because every pass of the loop still reads the
    // stored low-pass values.
    Polynomial B(length, 0.0);
    Polynomial A(length, 0.0);
    for (int k = 0; k <= order; ++k) {
        const Polynomial term = convolve(power(N, k), power(D, order - k));
        for (std::size_t i = 0; i < term.size(); ++i) {
            B[i] += b[k] * term[i];
            A[i] += a[k] * term[i];
        }
    }
    const double a0 = A[0];
    for (std::size_t i = 0; i < length; ++i) {
        B[i] /= a0;
        A[i] /= a0;
    }
    const int count = static_cast<int>(length);
    if (z0 != nullptr) {
        SetCoefficients(count, A.data(), count, B.data(), z0);
        return;
    }
    SetCoefficientsZeroState(count, A.data(), count, B.data());
    if (automaticInitialConditions) {
        UseSteadyStateAsInitialState();
    }
}

} // namespace RUzod::DataIO
