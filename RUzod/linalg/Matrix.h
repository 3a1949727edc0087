#pragma once
// The shape of a matrix: the root of Kivano's dense and sparse matrix types.

#include "RUzod/linalg/CMathObject.h"

#include <cstddef>

namespace RUzod::LinAlg {

// A 64-bit size or index as an int: SIZE_MAX (all bits set) becomes -1, a value up to
// 2147483647 stays itself, anything else throws boost's numeric positive_overflow.
int CheckedToInt(std::size_t value);
// A 64-bit size as an int; above 2147483647 throws boost's numeric positive_overflow.
int CheckedSize(std::size_t value);

// Resolves the block rows r0..r1 and columns c0..c1 of a nRow × nCol matrix as the block
// assignments read it: an upper bound below 0 or beyond the matrix becomes the last row or
// column. False for an empty range; std::out_of_range when a lower bound lies outside.
bool ResolveBlock(int nRow, int nCol, int r0, int& r1, int c0, int& c1);

// Row and column counts of a matrix of element type T (int, float or double). Both are 0
// after construction. Callers read them directly.
template <class T> class Matrix : public CMathObject {
public:
    Matrix() = default;
    Matrix(const Matrix&) = default;
    Matrix& operator=(const Matrix&) = default;
    ~Matrix() override = default;

    // Records the two counts; the full matrices also (re)allocate their elements.
    virtual void SetSize(int rows, int cols) {
        nRow = rows;
        nCol = cols;
    }
    // Number of elements, nRow·nCol.
    virtual int Size() const { return nRow * nCol; }

    int nRow = 0;
    int nCol = 0;
};

extern template class Matrix<int>;
extern template class Matrix<float>;
extern template class Matrix<double>;

} // namespace RUzod::LinAlg
