/*
 * Moves elements between a column-by-column buffer, with element (i, j) at i + j·nRow, and
 * row-by-row sequences, where it lies at j + i·nCol. The HDF5 methods build on the base class from
 * opposite ends: WriteData reorders into a scratch buffer before the base writes, while ReadData
 * lets the base load first and reorders afterwards.
 */
#include "RUzod/linalg/MatrixFC.h"

#include "RUzod/linalg/AlignedElements.h"
#include "RUzod/linalg/MatrixFR.h"

#include <algorithm>
#include <ostream>
#include <utility>

namespace RUzod::LinAlg {

// A 2 × 3 source buffer 1 2 3 4 5 6 becomes 1 4 2 5 3 6.
template <class T> MatrixFC<T>::MatrixFC(const MatrixFR<T>& other) : MatrixF<T>(other.nRow, other.nCol) {
    for (int i = 0; i < nRow; ++i)
        for (int j = 0; j < nCol; ++j)
            (*this)(i, j) = other(i, j);
}

template <class T> void MatrixFC<T>::SetBlock(const T* src, int r0, int r1, int c0, int c1) {
    // Rows 1..2 and columns 0..1 take four elements of src, in the order (1,0), (2,0), (1,1),
    // (2,1).
    if (!ResolveBlock(nRow, nCol, r0, r1, c0, c1))
        return;
    for (int c = c0; c <= c1; ++c)
        for (int r = r0; r <= r1; ++r)
            (*this)(r, c) = *src++;
}

template <class T>
void MatrixFC<T>::SetBlock(const T* src, std::size_t r0, std::size_t r1, std::size_t c0, std::size_t c1) {
    // Separate statements fix which bound throws first when several are too large.
    const int col1 = CheckedToInt(c1);
    const int col0 = CheckedToInt(c0);
    const int row1 = CheckedToInt(r1);
    const int row0 = CheckedToInt(r0);
    SetBlock(src, row0, row1, col0, col1);
}

template <class T> void MatrixFC<T>::SetBlockRowWise(const T* src, int r0, int r1, int c0, int c1) {
    if (!ResolveBlock(nRow, nCol, r0, r1, c0, c1))
        return;
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
            (*this)(r, c) = *src++;
}

template <class T> void MatrixFC<T>::TransposeInPlace() {
    // With at most one element nothing moves, but the shape must still be swapped: 0 × 5 becomes 5
    // × 0.
    if (n > 1) {
        // Writing straight into data would overwrite elements not yet read.
        const ElementsPtr<T> copy(AllocateElements<T>(static_cast<std::size_t>(n)));
        std::copy(data, data + n, copy.get());
        // Element (i, j) of this nRow × nCol matrix becomes element (j, i) of the nCol × nRow one.
        for (int i = 0; i < nRow; ++i)
            for (int j = 0; j < nCol; ++j)
                data[j + i * nCol] = copy[i + j * nRow];
    }
    // Swapped last, because the loops index with the old shape.
    std::swap(nRow, nCol);
}

template <class T> void MatrixFC<T>::Print(std::ostream& out) const {
    for (int i = 0; i < nRow; ++i) {
        for (int j = 0; j < nCol; ++j)
            out << (*this)(i, j) << " ";
        out << std::endl;
    }
}

template <class T>
bool MatrixFC<T>::WriteData(const H5::H5File& file, DataIO::CHDF5DataSetObject& descriptor,
                            const std::string& groupPath, const std::string& name) {
    const ElementsPtr<T> rowOrder(AllocateElements<T>(static_cast<std::size_t>(n)));
    for (int i = 0; i < nRow; ++i)
        for (int j = 0; j < nCol; ++j)
            rowOrder[j + i * nCol] = (*this)(i, j);
    return this->WriteRowOrder(file, descriptor, groupPath + "/" + name, rowOrder.get());
}

template <class T>
bool MatrixFC<T>::ReadData(const H5::H5File& file, DataIO::CHDF5DataSetObject& descriptor,
                           const std::string& groupPath, const std::string& name) {
    // On success nRow, nCol and n are already the stored ones, and the loops below rely on them.
    if (!MatrixF<T>::ReadData(file, descriptor, groupPath, name))
        return false;
    // The stored elements arrive in row order; bring them into column order.
    if (n > 1) {
        const ElementsPtr<T> rowOrder(AllocateElements<T>(static_cast<std::size_t>(n)));
        std::copy(data, data + n, rowOrder.get());
        for (int i = 0; i < nRow; ++i)
            for (int j = 0; j < nCol; ++j)
                (*this)(i, j) = rowOrder[j + i * nCol];
    }
    return true;
}

template class MatrixFC<int>;
template class MatrixFC<float>;
template class MatrixFC<double>;

} // namespace RUzod::LinAlg
