/*
 * Narrows sizes to int, throwing Boost's positive overflow above INT_MAX, and instantiates the
 * matrix base for three element types.
 */
#include "RUzod/Matrix.h"

#include <boost/numeric/conversion/converter_policies.hpp>
#include <climits>
#include <cstdint>

namespace RUzod::LinAlg {

int CheckedToInt(std::size_t value) {
    // SIZE_MAX is what −1 becomes as a size, so it maps back to −1; CheckedSize throws for it
    // instead.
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

template class Matrix<int>;
template class Matrix<float>;
template class Matrix<double>;

} // namespace RUzod::LinAlg
