#include "RUzod/interp/ABsplineInterpol.h"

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
    knotValue.assign(knot.begin(), knot.end());
    weights.resize(static_cast<std::size_t>(std::max(k, 1)));
    left.resize(static_cast<std::size_t>(std::max(k, 1)));
    right.resize(static_cast<std::size_t>(std::max(k, 1)));
    parameterSpan = spanOf(k);
}

bool ABsplineInterpol::SetParameter(double uIn) {
    if (std::isnan(uIn)) {
        return false;
    }
    // The parameter is used as it is: the knot spans are half open and the right end belongs to the
    // last span, so the curve's ends are its first and last points exactly and the abscissae of those
    // points can be solved for. Beyond the right end within its unit the curve holds its end.
    if (std::floor(uIn) == floorUmax) {
        uIn = umax;
    }
    uSet = uIn;
    parameterSpan = spanOf(k);
    return true;
}

int ABsplineInterpol::spanOf(int order) const {
    // The knots are k zeros and then the integers: the span of u >= 0 is k − 1 + ⌊u⌋, checked, with a
    // search of the knots as the fallback.
    const int size = static_cast<int>(knot.size());
    const double base = std::floor(uSet);
    int s = base >= -1.0 && base <= knotValue.back() ? static_cast<int>(base) + order - 1 : -1;
    if (uSet == knotValue.back()) {
        // The right end closes the last span that is not empty.
        s = static_cast<int>(std::lower_bound(knotValue.begin(), knotValue.end(), uSet) - knotValue.begin()) -
            1;
    } else if (order != k || s < 0 || s + 1 >= size || !(knotValue[s] <= uSet) ||
               !(uSet < knotValue[s + 1])) {
        const auto above = std::upper_bound(knotValue.begin(), knotValue.end(), uSet);
        if (above == knotValue.begin() || above == knotValue.end()) {
            return -1;
        }
        s = static_cast<int>(above - knotValue.begin()) - 1;
    }
    if (s - (order - 1) < 0 || s + order - 1 >= size) {
        return -1;
    }
    return s;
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
    const int span = order == k ? parameterSpan : spanOf(order);
    if (span < 0) {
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

namespace {

// The values of the degree + 1 basis functions not zero in the knot span [t[span], t[span + 1]) at u,
// by de Boor's recurrence; left and right hold degree + 1 entries.
void spanValues(const double* t, int span, int degree, double u, double* left, double* right,
                double* values) {
    values[0] = 1.0;
    for (int j = 1; j <= degree; ++j) {
        left[j] = u - t[span + 1 - j];
        right[j] = t[span + j] - u;
        double saved = 0.0;
        for (int q = 0; q < j; ++q) {
            const double temp = values[q] / (right[q + 1] + left[j - q]);
            values[q] = saved + right[q + 1] * temp;
            saved = left[j - q] * temp;
        }
        values[j] = saved;
    }
}

// The same recurrence for the cubic functions, written out.
void cubicSpanValues(const double* t, int span, double u, double* values) {
    const double l1 = u - t[span];
    const double l2 = u - t[span - 1];
    const double l3 = u - t[span - 2];
    const double r1 = t[span + 1] - u;
    const double r2 = t[span + 2] - u;
    const double r3 = t[span + 3] - u;
    // Order 2.
    double temp = 1.0 / (r1 + l1);
    double n0 = r1 * temp;
    double n1 = l1 * temp;
    // Order 3.
    temp = n0 / (r1 + l2);
    n0 = r1 * temp;
    double saved = l2 * temp;
    temp = n1 / (r2 + l1);
    n1 = saved + r2 * temp;
    double n2 = l1 * temp;
    // Order 4.
    temp = n0 / (r1 + l3);
    values[0] = r1 * temp;
    saved = l3 * temp;
    temp = n1 / (r2 + l2);
    values[1] = saved + r2 * temp;
    saved = l2 * temp;
    temp = n2 / (r3 + l1);
    values[2] = saved + r3 * temp;
    values[3] = l1 * temp;
}

} // namespace

bool ABsplineInterpol::EvaluateAtParameter(double* X, double* out, int r) {
    *X = 0.0;
    for (int j = 0; j < nOut; ++j) {
        out[j] = 0.0;
    }
    const int span = parameterSpan;
    if (span < 0) {
        return true;
    }
    const int first = span - (k - 1);
    double* w = weights.data();
    if (r != 0) {
        basisRange(first, k, k, r, w);
    } else if (k == 4) {
        cubicSpanValues(knotValue.data(), span, uSet, w);
    } else {
        spanValues(knotValue.data(), span, k - 1, uSet, left.data(), right.data(), w);
    }
    const double* t = T + first;
    if (nOut == 1) {
        const double* y = Data + first;
        double sumX = 0.0;
        double sumY = 0.0;
        for (int c = 0; c < k; ++c) {
            sumY += w[c] * y[c];
            sumX += w[c] * t[c];
        }
        out[0] = sumY;
        *X = sumX;
        return true;
    }
    for (int c = 0; c < k; ++c) {
        const int i = first + c;
        for (int j = 0; j < nOut; ++j) {
            out[j] += w[c] * Data[static_cast<long>(j) * N + i];
        }
        *X += w[c] * t[c];
    }
    return true;
}

} // namespace RUzod
