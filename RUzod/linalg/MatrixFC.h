#pragma once
// A full matrix stored column by column (element (i, j) at i + j·nRow): the usual exchange
// type of Kivano's numerics and the layout BLAS and LAPACK work on.

#include "RUzod/linalg/MatrixF.h"

namespace RUzod::LinAlg {

template <class T> class MatrixFR;

template <class T> class MatrixFC : public MatrixF<T> {
public:
    using MatrixF<T>::nRow;
    using MatrixF<T>::nCol;
    using MatrixF<T>::n;
    using MatrixF<T>::data;

    MatrixFC() = default;
    MatrixFC(int rows, int cols) : MatrixF<T>(rows, cols) {}
    MatrixFC(int rows, int cols, T value) : MatrixF<T>(rows, cols, value) {}
    MatrixFC(std::size_t rows, std::size_t cols) : MatrixF<T>(rows, cols) {}
    MatrixFC(std::size_t rows, std::size_t cols, T value) : MatrixF<T>(rows, cols, value) {}
    // Only the row count goes through the size check.
    MatrixFC(std::size_t rows, int cols) : MatrixF<T>(CheckedSize(rows), cols) {}
    MatrixFC(const MatrixFC& other) = default;
    MatrixFC(MatrixFC&& other) noexcept = default;
    // Same shape; element (i, j) taken from the row-major source, so the buffer is reordered.
    explicit MatrixFC(const MatrixFR<T>& other);
    MatrixFC& operator=(const MatrixFC& other) = default;
    MatrixFC& operator=(MatrixFC&& other) noexcept = default;
    ~MatrixFC() override = default;

    T& operator()(int i, int j) { return data[i + j * nRow]; }
    const T& operator()(int i, int j) const { return data[i + j * nRow]; }

    // Copies src into rows r0..r1 and columns c0..c1, reading src column by column. An upper
    // bound below 0 or beyond the matrix means the last row or column; an empty range copies
    // nothing. r0 and c0 must lie inside the matrix (std::out_of_range otherwise).
    void SetBlock(const T* src, int r0, int r1, int c0, int c1);
    // The same with 64-bit bounds; SIZE_MAX means the last row or column, values above
    // 2147483647 throw boost's numeric positive_overflow.
    void SetBlock(const T* src, std::size_t r0, std::size_t r1, std::size_t c0, std::size_t c1);
    // As SetBlock, reading src row by row.
    void SetBlockRowWise(const T* src, int r0, int r1, int c0, int c1);
    // Becomes the nCol × nRow transpose; the buffer and n stay.
    void TransposeInPlace();

    // Each row on one line, every element followed by one blank.
    void Print(std::ostream& out) const override;
    bool ReadData(const H5::H5File& file, DataIO::CHDF5DataSetObject& descriptor,
                  const std::string& groupPath, const std::string& name) override;
    bool WriteData(const H5::H5File& file, DataIO::CHDF5DataSetObject& descriptor,
                   const std::string& groupPath, const std::string& name) override;
};

extern template class MatrixFC<int>;
extern template class MatrixFC<float>;
extern template class MatrixFC<double>;

} // namespace RUzod::LinAlg
