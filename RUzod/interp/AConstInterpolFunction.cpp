/*
 * Evaluates without consulting the abscissa, and reads Data only for order 0 with N above 0.
 */
#include "RUzod/interp/AConstInterpolFunction.h"

namespace RUzod {

AConstInterpolFunction::AConstInterpolFunction(int N, const double* T, const double* Data, int nOut)
    : AInterpolFunction(N, T, Data, nOut) {}

bool AConstInterpolFunction::Evaluate(double* out, int order) {
    for (int i = 0; i < nOut; ++i) {
        out[i] = order == 0 && N > 0 ? Data[static_cast<long>(i) * N] : 0.0;
    }
    return true;
}

} // namespace RUzod
