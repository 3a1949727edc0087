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
    std::fill_n(result, count, 0.0);
    r = std::max(r, 0);
    const int degree = order - 1;
    if (order <= 0 || r > degree) {
        return;
    }
    // The knot span [knot[span], knot[span + 1]) that holds the parameter; only N_{span−degree..span}
    // are not zero there.
    // The knots are k zeros and then the integers: the span of u ≥ 0 is k − 1 + ⌊u⌋, checked, with a
    // search of the knots as the fallback.
    int span = static_cast<int>(std::floor(uSet)) + order - 1;
    if (order != k || span < 0 || span + 1 >= static_cast<int>(knot.size()) || !(knot[span] <= uSet) ||
        !(uSet < knot[span + 1])) {
        const auto above = std::upper_bound(knot.begin(), knot.end(), uSet);
        if (above == knot.begin() || above == knot.end()) {
            return;
        }
        span = static_cast<int>(above - knot.begin()) - 1;
    }
    if (span - degree < 0 || span + degree >= static_cast<int>(knot.size())) {
        return;
    }
    const int w = order;
    scratch.resize(static_cast<std::size_t>(w) * w + 4 * static_cast<std::size_t>(w));
    double* ndu = scratch.data(); // w × w: the basis triangle (upper) and the knot differences
    double* left = ndu + w * w;   // w
    double* right = left + w;     // w
    double* a = right + w;        // 2 × w: the coefficients of the derivative recurrence
    const auto at = [w](double* m, int row, int col) -> double& { return m[row * w + col]; };
    // de Boor's recurrence: the order-1 … order-k functions of the span, once each.
    at(ndu, 0, 0) = 1.0;
    for (int j = 1; j <= degree; ++j) {
        left[j] = uSet - knot[span + 1 - j];
        right[j] = knot[span + j] - uSet;
        double saved = 0.0;
        for (int q = 0; q < j; ++q) {
            at(ndu, j, q) = right[q + 1] + left[j - q];
            const double temp = at(ndu, q, j - 1) / at(ndu, j, q);
            at(ndu, q, j) = saved + right[q + 1] * temp;
            saved = left[j - q] * temp;
        }
        at(ndu, j, j) = saved;
    }
    const auto store = [&](int q, double value) {
        const int c = span - degree + q - first;
        if (c >= 0 && c < count) {
            result[c] = value;
        }
    };
    if (r == 0) {
        for (int q = 0; q <= degree; ++q) {
            store(q, at(ndu, q, degree));
        }
        return;
    }
    // The derivative of order r of each function from the triangle's lower orders.
    double factor = degree;
    for (int d = 1; d < r; ++d) {
        factor *= degree - d;
    }
    for (int q = 0; q <= degree; ++q) {
        double* previous = a;
        double* current = a + w;
        previous[0] = 1.0;
        double value = 0.0;
        for (int d = 1; d <= r; ++d) {
            value = 0.0;
            const int qd = q - d;
            const int pd = degree - d;
            if (q >= d) {
                current[0] = previous[0] / at(ndu, pd + 1, qd);
                value = current[0] * at(ndu, qd, pd);
            }
            const int j1 = qd >= -1 ? 1 : -qd;
            const int j2 = q - 1 <= pd ? d - 1 : degree - q;
            for (int j = j1; j <= j2; ++j) {
                current[j] = (previous[j] - previous[j - 1]) / at(ndu, pd + 1, qd + j);
                value += current[j] * at(ndu, qd + j, pd);
            }
            if (q <= pd) {
                current[d] = -previous[d - 1] / at(ndu, pd + 1, q);
                value += current[d] * at(ndu, q, pd);
            }
            std::swap(previous, current);
        }
        store(q, value * factor);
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
