/*
 * Interpolates each output linearly between table points and holds the end values outside the
 * table. The constructor computes the slopes, SetX picks the interval and sets the column
 * pointers, and Evaluate reads through them, so SetX comes first.
 */
#include "RUzod/APiecewiseLinearInterpol.h"

#include <algorithm>

namespace RUzod {

APiecewiseLinearInterpol::APiecewiseLinearInterpol(int N, const double* T, const double* Data, int nOut)
    : APiecewiseInterpolFunction(N, T, Data, nOut),
      slope(static_cast<std::size_t>(std::max(nOut, 0)) * std::max(N, 0), 0.0) {
    for (int i = 0; i < nOut; ++i) {
        // The last column keeps slope 0: T = {0, 1, 3} with Data = {0, 2, 8} gives slopes {2, 3,
        // 0}.
        for (int j = 0; j + 1 < N; ++j) {
            const long at = static_cast<long>(i) * N + j;
            slope[at] = (Data[at + 1] - Data[at]) / (T[j + 1] - T[j]);
        }
    }
}

bool APiecewiseLinearInterpol::SetX(double xIn) {
    x = xIn;
    if (N < 2) {
        offset = 0.0;
        dataColumn = N > 0 ? Data : nullptr;
        slopeColumn = N > 0 ? slope.data() : nullptr;
        return true;
    }
    // The previous walk may have left the index at -1 or N - 1.
    a = std::clamp(a, 0, N - 2);
    // Walk from the previous interval; the walk keeps one direction and stops at the ends, and after
    // N steps at the latest (an abscissa that is not a number compares false with every point).
    for (int steps = 0; steps <= N; ++steps) {
        if (T[a] <= x && x < T[a + 1]) {
            break;
        }
        if (x < T[a]) {
            --a;
        }
        if (x >= T[a + 1]) {
            ++a;
        }
        if (!(0 <= a && a < N - 2)) {
            break;
        }
    }
    if (T[0] <= x && x < T[N - 1]) {
        // In the table above, x = 2 gives interval 1 and offset 1, hence 2 + 3 · 1 = 5.
        offset = x - T[a];
        dataColumn = Data + a;
        slopeColumn = slope.data() + a;
    } else {
        offset = 0.0;
        dataColumn = Data + (x >= T[N - 1] ? N - 1 : 0);
        // The zero slope column makes the derivative vanish outside the table.
        slopeColumn = slope.data() + (N - 1);
    }
    return true;
}

bool APiecewiseLinearInterpol::Evaluate(double* out, int order) {
    if (dataColumn == nullptr && nOut > 0) {
        return false;
    }
    for (int i = 0; i < nOut; ++i) {
        const long row = static_cast<long>(i) * N;
        switch (order) {
        case 0:
            out[i] = dataColumn[row] + slopeColumn[row] * offset;
            break;
        case 1:
            out[i] = slopeColumn[row];
            break;
        default:
            out[i] = 0.0;
        }
    }
    return true;
}

} // namespace RUzod
