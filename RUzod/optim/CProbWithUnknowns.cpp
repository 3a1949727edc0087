/*
 * Keeps a problem's unknowns in a vector allocated after its count is checked; both setters write
 * unchecked, so an index must stay below nUnknowns.
 */
#include "RUzod/optim/CProbWithUnknowns.h"

#include "RUzod/linalg/Matrix.h"

#include <algorithm>

namespace RUzod::Opt {

CProbWithUnknowns::CProbWithUnknowns(std::size_t count)
    : nUnknowns((LinAlg::CheckedSize(count), count)), x(count, 0.0) {}

CProbWithUnknowns::~CProbWithUnknowns() = default;

void CProbWithUnknowns::SetUnknowns(const double* values) {
    std::copy(values, values + nUnknowns, x.begin());
}

double* CProbWithUnknowns::SetUnknown(std::size_t i, double value) {
    x[i] = value;
    return x.data();
}

} // namespace RUzod::Opt
