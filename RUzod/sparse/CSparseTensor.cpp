/*
 * Instantiates the four tensor orders here once, matching the header's extern declarations.
 */
#include "RUzod/sparse/CSparseTensor.h"

namespace AMech {

template class CSparseTensor<1>;
template class CSparseTensor<2>;
template class CSparseTensor<3>;
template class CSparseTensor<4>;

} // namespace AMech
