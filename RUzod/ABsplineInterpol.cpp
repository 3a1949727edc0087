#include "RUzod/ABsplineInterpol.h"

#include <algorithm>
#include <cmath>

namespace RUzod {

ABsplineInterpol::ABsplineInterpol(int N, const double* T, const double* Data, int k, int nOut)
    : AInternParamInterpolFunction(N, T, Data, nOut, 0.0, N - k + 1.0), k(k), lastKnot(N + 2 * k - 3),
      floorUmax(static_cast<int>(std::floor(umax))) {
    // k zeros, then 1, 2, ..., N − k + 1, then that value repeated. Order 1 reads one knot beyond
    // N + 2k − 2, so the table always reaches N + k entries.
    const int count = std::max(N + 2 * k - 2, N + k);
    knot.assign(static_cast<std::size_t>(std::max(count, 1)), 0);
    for (int i = std::max(k, 1); i < count; ++i) {
        knot[i] = i <= N ? knot[i - 1] + 1 : knot[i - 1];
    }
}

bool ABsplineInterpol::SetParameter(double uIn) {
    if (std::isnan(uIn)) {
        return false;
    }
    double c = std::floor(uIn);
    if (uIn - c < 1e-12) {
        uIn += 1e-12;
    }
    if (c == floorUmax) {
        uIn = floorUmax - 1e-12;
    }
    uSet = uIn;
    const int base = static_cast<int>(std::floor(uSet));
    firstBasis = std::max(base, 0);
    lastBasis = std::min(base + 2 * k - 2, N - 1);
    return true;
}

double ABsplineInterpol::BasisValue(int i, int order) const {
    return BasisDerivative(i, order, 0);
}

double ABsplineInterpol::BasisDerivative(int i, int order, int r) const {
    double value = 0.0;
    basisRange(i, 1, order, r, &value);
    return value;
}

void ABsplineInterpol::basisRange(int first, int count, int order, int r, double* result) const {
    if (order <= 0) {
        std::fill_n(result, count, 0.0);
        return;
    }
    r = std::max(r, 0);
    // Bottom-up over the triangle of lower-order functions: t(s, j) holds the derivative of order s
    // of N_{first+j, p} for the current p. Each entry is the expression of the Cox–de Boor recursion
    // and of its derivative, computed once.
    const int width = count + order - 1;
    scratch.assign(static_cast<std::size_t>(r + 1) * width, 0.0);
    const auto t = [&](int s, int j) -> double& { return scratch[static_cast<std::size_t>(s) * width + j]; };
    for (int j = 0; j < width; ++j) {
        t(0, j) = knot[first + j] <= uSet && uSet < knot[first + j + 1] ? 1.0 : 0.0;
    }
    for (int p = 2; p <= order; ++p) {
        for (int j = 0; j + p <= width; ++j) {
            const int lo = first + j;
            const bool left = knot[lo + p - 1] != knot[lo];
            const bool right = knot[lo + p] != knot[lo + 1];
            const double leftSpan = knot[lo + p - 1] - knot[lo];
            const double rightSpan = knot[lo + p] - knot[lo + 1];
            // Descending s: t(s − 1, j) is still of order p − 1 when t(s, j) is computed.
            for (int s = r; s >= 0; --s) {
                double value = 0.0;
                if (s == 0) {
                    if (left) {
                        value += (uSet - knot[lo]) / leftSpan * t(0, j);
                    }
                    if (right) {
                        value += (knot[lo + p] - uSet) / rightSpan * t(0, j + 1);
                    }
                } else {
                    if (left) {
                        value += (s * t(s - 1, j) + (uSet - knot[lo]) * t(s, j)) / leftSpan;
                    }
                    if (right) {
                        value += ((knot[lo + p] - uSet) * t(s, j + 1) - s * t(s - 1, j + 1)) / rightSpan;
                    }
                }
                t(s, j) = value;
            }
        }
    }
    for (int c = 0; c < count; ++c) {
        result[c] = t(r, c);
    }
}

bool ABsplineInterpol::EvaluateAtParameter(double* X, double* out, int r) {
    *X = 0.0;
    for (int j = 0; j < nOut; ++j) {
        out[j] = 0.0;
    }
    const int count = lastBasis - firstBasis + 1;
    if (count <= 0) {
        return true;
    }
    weights.resize(static_cast<std::size_t>(count));
    basisRange(firstBasis, count, k, r, weights.data());
    for (int c = 0; c < count; ++c) {
        const int i = firstBasis + c;
        for (int j = 0; j < nOut; ++j) {
            out[j] += weights[c] * Data[static_cast<long>(j) * N + i];
        }
        *X += weights[c] * T[i];
    }
    return true;
}

} // namespace RUzod
