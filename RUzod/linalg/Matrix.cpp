/*
 * Narrows sizes to int, settles block bounds and instantiates the shape class for its three
 * element types.
 */
#include "RUzod/linalg/Matrix.h"

#include <boost/numeric/conversion/converter_policies.hpp>
#include <climits>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace RUzod::LinAlg {

int CheckedToInt(std::size_t value) {
    // Tested ahead of the range check, which would otherwise throw for this value.
    if (value == SIZE_MAX)
        return -1;
    if (value > static_cast<std::size_t>(INT_MAX))
        throw boost::numeric::positive_overflow();
    return static_cast<int>(value);
}

int CheckedSize(std::size_t value) {
    if (value > static_cast<std::size_t>(INT_MAX))
        throw boost::numeric::positive_overflow();
    return static_cast<int>(value);
}

bool ResolveBlock(int nRow, int nCol, int r0, int& r1, int c0, int& c1) {
    if (r1 < 0 || r1 >= nRow)
        r1 = nRow - 1;
    if (c1 < 0 || c1 >= nCol)
        c1 = nCol - 1;
    // With nRow 3, r0 = 4 and r1 = 9, r1 has become 2, so a start past the end counts as an empty
    // range. Only a negative start gets as far as the throw.
    if (r1 < r0 || c1 < c0)
        return false;
    if (r0 < 0 || c0 < 0)
        throw std::out_of_range("Matrix block starts at row " + std::to_string(r0) + ", column " +
                                std::to_string(c0) + ", outside the matrix");
    return true;
}

template class Matrix<int>;
template class Matrix<float>;
template class Matrix<double>;

} // namespace RUzod::LinAlg
