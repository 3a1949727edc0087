/*
 * Computes a point of the curve, or its derivative by u, as a weighted sum of the data columns and
 * of T. SetParameter must run first: it fills the power tables that EvaluateAtParameter combines
 * with the binomials fixed at construction. Derivatives also need the product-rule tables, which
 * are built on first use and kept for later calls.
 */
#include "RUzod/interp/ABezierInterpol.h"

#include <cmath>

namespace RUzod {

// The size of binomial sets that of the power tables, so it must stay declared before them. The 1
// × 1 table {1} is order 0, from which extendDerivativeWeights grows.
ABezierInterpol::ABezierInterpol(int N, const double* T, const double* Data, int nOut)
    : AInternParamInterpolFunction(N, T, Data, nOut, 0.0, 1.0),
      binomial(static_cast<std::size_t>(std::max(N, 1))), power(binomial.size(), 0.0),
      coPower(binomial.size(), 0.0), derivativeWeights{{1}}, lastIndex(N - 1) {
    // binom(N−1, i) as a running product of ratios: exact for small N, and neither underflowing nor
    // overflowing in its steps for curves of many points.
    const int n = N - 1;
    for (int i = 0; i < N; ++i) {
        // Symmetry allows the shorter product: n = 4, i = 2 gives 1·3/1 = 3, then 3·4/2 = 6.
        const int k = std::min(i, n - i);
        double c = 1.0;
        for (int j = 1; j <= k; ++j) {
            c = c * (n - k + j) / j;
        }
        binomial[i] = c;
    }
}

bool ABezierInterpol::SetParameter(double uIn) {
    uSet = uIn;
    const int n = N - 1;
    power[0] = 1.0;
    int i = 1;
    for (; i < N; ++i) {
        power[i] = power[i - 1] * uIn;
        // The terms binom(n, i)·u^i start at 1 and their ratios shrink with i, so once one is
        // below the tolerance the later ones are smaller still and can be zeroed.
        if (std::fabs(binomial[i] * power[i]) < tolerance) {
            ++i;
            break;
        }
    }
    for (; i < N; ++i) {
        power[i] = 0.0;
    }
    coPower[n] = 1.0;
    i = n - 1;
    for (; i >= 0; --i) {
        // coPower[i] holds (1 − u)^(n − i), hence the fill from the top down.
        coPower[i] = (1.0 - uIn) * coPower[i + 1];
        if (std::fabs(binomial[i] * coPower[i]) < tolerance) {
            --i;
            break;
        }
    }
    for (; i >= 0; --i) {
        coPower[i] = 0.0;
    }
    firstIndex = 0;
    lastIndex = n;
    return true;
}

void ABezierInterpol::extendDerivativeWeights(int r) {
    while (static_cast<int>(derivativeWeights.size()) <= r) {
        const int q = static_cast<int>(derivativeWeights.size()); // the new table's order
        const std::vector<std::int64_t>& previous = derivativeWeights.back();
        std::vector<std::int64_t> table(static_cast<std::size_t>(q + 1) * (q + 1), 0);
        for (int a = 0; a < q; ++a) {
            for (int b = 0; b < q; ++b) {
                const std::int64_t entry = previous[static_cast<std::size_t>(a) * q + b];
                // Differentiating a term raises either a or b by one, so each entry feeds two:
                // order 2 gets 1, 2, 1.
                table[static_cast<std::size_t>(a + 1) * (q + 1) + b] += entry;
                table[static_cast<std::size_t>(a) * (q + 1) + b + 1] += entry;
            }
        }
        // previous refers into derivativeWeights, and this call may move its elements, so it comes
        // last.
        derivativeWeights.push_back(std::move(table));
    }
}

bool ABezierInterpol::EvaluateAtParameter(double* X, double* out, int r) {
    *X = 0.0;
    for (int i = 0; i < nOut; ++i) {
        out[i] = 0.0;
    }
    if (r < 0) {
        return false;
    }
    const int n = N - 1;
    if (r > 0) {
        extendDerivativeWeights(r);
    }
    std::vector<double> A(static_cast<std::size_t>(r) + 1);
    std::vector<double> B(static_cast<std::size_t>(r) + 1);
    for (int k = firstIndex; k <= lastIndex; ++k) {
        double w = 0.0;
        if (r == 0) {
            w = power[k] * binomial[k] * coPower[k];
        } else {
            const int q = n - k;
            for (int e = 0; e <= r; ++e) {
                double a = 0.0;
                // An order above the exponent k gives 0, which also keeps the index k − e from
                // going negative.
                if (e <= k) {
                    a = power[k - e];
                    for (int f = 0; f < e; ++f) {
                        a *= k - f;
                    }
                }
                A[e] = a;
                double b = 0.0;
                if (e <= q) {
                    b = coPower[k + e];
                    for (int f = 0; f < e; ++f) {
                        // The factors −q, −q + 1, … carry the sign of the inner derivative: q = 3,
                        // e = 2 gives (−3)(−2) = 6.
                        b *= -q + f;
                    }
                }
                B[e] = b;
            }
            const std::vector<std::int64_t>& table = derivativeWeights[r];
            double sum = 0.0;
            for (int a = 0; a <= r; ++a) {
                for (int b = 0; b <= r; ++b) {
                    const std::int64_t entry = table[static_cast<std::size_t>(a) * (r + 1) + b];
                    if (entry != 0) {
                        sum += static_cast<double>(entry) * A[a] * B[b];
                    }
                }
            }
            // For N = 3, u = 0.5, r = 1 the three weights are −1, 0 and 1.
            w = binomial[k] * sum;
        }
        if (std::fabs(w) > tolerance) {
            for (int i = 0; i < nOut; ++i) {
                out[i] += w * Data[static_cast<long>(i) * N + k];
            }
            *X += w * T[k];
        }
    }
    return true;
}

} // namespace RUzod
