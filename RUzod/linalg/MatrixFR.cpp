/*
 * Fills, patches and prints row-major matrices. Input may come in either storage order, but writes
 * end up at j + i·nCol.
 */
#include "RUzod/linalg/MatrixFR.h"

#include <algorithm>
#include <ostream>

namespace RUzod::LinAlg {

template <class T>
MatrixFR<T>::MatrixFR(int rows, int cols, const T* values, bool rowMajor) : MatrixF<T>(rows, cols) {
    if (values == nullptr)
        return;
    if (rowMajor) {
        std::copy(values, values + n, data);
        return;
    }
    // In a 2 × 3 matrix, element (0, 1) is read from values[0 + 1·2] = values[2] and lands in
    // data[1].
    for (int i = 0; i < nRow; ++i)
        for (int j = 0; j < nCol; ++j)
            (*this)(i, j) = values[i + j * nRow];
}

template <class T> void MatrixFR<T>::SetBlock(const T* src, int r0, int r1, int c0, int c1) {
    if (!ResolveBlock(nRow, nCol, r0, r1, c0, c1))
        return;
    // src is packed: it advances once per element written, without skipping anything between rows.
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
            (*this)(r, c) = *src++;
}

template <class T> void MatrixFR<T>::Print(std::ostream& out) const {
    for (int i = 0; i < nRow; ++i) {
        for (int j = 0; j < nCol; ++j)
            out << (*this)(i, j) << " ";
        out << std::endl;
    }
}

template class MatrixFR<int>;
template class MatrixFR<float>;
template class MatrixFR<double>;

} // namespace RUzod::LinAlg
