#include "RUzod/interp/APiecewiseLinearInterpol.h"

#include <algorithm>

namespace RUzod {

APiecewiseLinearInterpol::APiecewiseLinearInterpol(int N, const double* T, const double* Data, int nOut)
    : APiecewiseInterpolFunction(N, T, Data, nOut),
      slope(static_cast<std::size_t>(std::max(nOut, 0)) * std::max(N, 0), 0.0) {
    for (int i = 0; i < nOut; ++i) {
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
    // The interval of x: the previous one or a neighbour of it when the abscissae come in order, else
    // a binary search. x outside the points lands in the first or last interval, and an abscissa
    // that is not a number compares false with every point and is handled below.
    a = std::clamp(a, 0, N - 2);
    if (!(T[a] <= x && x < T[a + 1])) {
        if (a + 2 < N && T[a + 1] <= x && x < T[a + 2]) {
            ++a;
        } else if (a > 0 && T[a - 1] <= x && x < T[a]) {
            --a;
        } else {
            const auto above = std::upper_bound(T, T + N, x) - T;
            a = std::clamp(static_cast<int>(above) - 1, 0, N - 2);
        }
    }
    if (T[0] <= x && x < T[N - 1]) {
        offset = x - T[a];
        dataColumn = Data + a;
        slopeColumn = slope.data() + a;
    } else {
        offset = 0.0;
        dataColumn = Data + (x >= T[N - 1] ? N - 1 : 0);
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
