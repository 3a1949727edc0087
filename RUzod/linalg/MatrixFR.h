#pragma once
// A full matrix stored row by row (element (i, j) at j + i·nCol).

#include "RUzod/linalg/MatrixF.h"

namespace RUzod::LinAlg {

template <class T> class MatrixFR : public MatrixF<T> {
public:
    using MatrixF<T>::nRow;
    using MatrixF<T>::nCol;
    using MatrixF<T>::n;
    using MatrixF<T>::data;

    MatrixFR() = default;
    MatrixFR(int rows, int cols) : MatrixF<T>(rows, cols) {}
    MatrixFR(int rows, int cols, T value) : MatrixF<T>(rows, cols, value) {}
    MatrixFR(std::size_t rows, std::size_t cols) : MatrixF<T>(rows, cols) {}
    MatrixFR(std::size_t rows, std::size_t cols, T value) : MatrixF<T>(rows, cols, value) {}
    // values null: elements not set. rowMajor: the rows·cols values are copied as they are;
    // otherwise they are read column by column (element (i, j) from values[i + j·rows]).
    MatrixFR(int rows, int cols, const T* values, bool rowMajor);
    MatrixFR(const MatrixFR& other) = default;
    MatrixFR(MatrixFR&& other) noexcept = default;
    MatrixFR& operator=(const MatrixFR& other) = default;
    MatrixFR& operator=(MatrixFR&& other) noexcept = default;
    ~MatrixFR() override = default;

    T& operator()(int i, int j) { return data[j + i * nCol]; }
    const T& operator()(int i, int j) const { return data[j + i * nCol]; }

    // Copies src, read row by row, into rows r0..r1 and columns c0..c1; bounds as
    // MatrixFC::SetBlock.
    void SetBlock(const T* src, int r0, int r1, int c0, int c1);

    // Each row on one line, every element followed by one blank.
    void Print(std::ostream& out) const override;
};

extern template class MatrixFR<int>;
extern template class MatrixFR<float>;
extern template class MatrixFR<double>;

} // namespace RUzod::LinAlg
