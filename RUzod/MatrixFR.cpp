/*
 * Fills, partly overwrites and prints matrices from flat arrays.
 */
#include "RUzod/MatrixFR.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <string>

namespace RUzod::LinAlg {

template <class T>
MatrixFR<T>::MatrixFR(int rows, int cols, const T* values, bool rowMajor) : MatrixF<T>(rows, cols) {
    if (values == nullptr)
        return;
    if (rowMajor) {
        std::copy(values, values + n, data);
        return;
    }
    // Column-major input is reordered: in a 2 x 3 matrix, element (1, 2) comes from values[1 + 2 ·
    // 2] = values[5].
    for (int i = 0; i < nRow; ++i)
        for (int j = 0; j < nCol; ++j)
            (*this)(i, j) = values[i + j * nRow];
}

// Both ends are inclusive, and a negative or too large end means the last row or column. The
// source is read without gaps, row by row, at the width left after this clamping. An empty block
// returns before the start is checked.
template <class T> void MatrixFR<T>::SetBlock(const T* src, int r0, int r1, int c0, int c1) {
    if (r1 < 0 || r1 >= nRow)
        r1 = nRow - 1;
    if (c1 < 0 || c1 >= nCol)
        c1 = nCol - 1;
    if (r1 < r0 || c1 < c0)
        return;
    if (r0 < 0 || c0 < 0)
        throw std::out_of_range("Matrix block starts at row " + std::to_string(r0) + ", column " +
                                std::to_string(c0) + ", outside the matrix");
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
