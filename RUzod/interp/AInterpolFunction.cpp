/*
 * Fixes the accepted range once from the two end abscissae, so T has to be ascending.
 */
#include "RUzod/interp/AInterpolFunction.h"

#include <limits>

namespace RUzod {

AInterpolFunction::AInterpolFunction(int N, const double* T, const double* Data, int nOut)
    : nOut(nOut), N(N), Nm1(N - 1), x(std::numeric_limits<double>::quiet_NaN()), T(T), Data(Data) {
    // Without points T is not read and the bounds stay 0.
    if (N > 0) {
        span = T[N - 1] - T[0];
        upperBound = T[N - 1] + span * tolerance / N;
        lowerBound = T[0] - span * tolerance / N;
    }
}

bool AInterpolFunction::SetArgument(const double* args, int index) {
    return index == 0 && SetX(args[0]);
}

bool AInterpolFunction::CheckMonotonic() {
    for (int i = 1; i < N; ++i) {
        // Negated so that NaN fails too.
        if (!(T[i - 1] < T[i])) {
            return false;
        }
    }
    return true;
}

bool AInterpolFunction::SetX(double xIn) {
    // Stored even when rejected.
    x = xIn;
    return lowerBound <= x && x <= upperBound;
}

} // namespace RUzod
