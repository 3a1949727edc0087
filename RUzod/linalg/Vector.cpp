/*
 * Copies a full matrix into a column vector and prints vectors one element per line.
 */
#include "RUzod/linalg/Vector.h"

#include <cstring>
#include <ostream>

namespace RUzod::LinAlg {

template <class T> void Vector<T>::Copy(const MatrixF<T>& other) {
    if (this == &other)
        return;
    MatrixF<T>::SetSize(other.n, 1);
    // SetSize has made both buffers n elements long; an empty source skips the memcpy.
    if (n > 0)
        std::memcpy(data, other.data, sizeof(T) * static_cast<std::size_t>(n));
}

template <class T> void Vector<T>::Print(std::ostream& out) const {
    for (int i = 0; i < n; ++i)
        out << data[i] << "\n";
}

template class Vector<int>;
template class Vector<float>;
template class Vector<double>;

} // namespace RUzod::LinAlg
