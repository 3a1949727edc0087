#pragma once
// A full matrix: the shape plus an owned buffer of nRow·nCol elements, 64-byte aligned for
// BLAS and LAPACK. The buffer order belongs to the subclasses (MatrixFC column by column,
// MatrixFR row by row, Vector a single column); MatrixF's own operations treat it as a flat
// sequence. A matrix can store itself in, and load itself from, a group of an HDF5 file: a
// dataset "data" of nRow × nCol elements in row order with the int attributes "RowNum" and
// "ColNum".

#include "RUzod/hdf5/CHDF5GroupObject.h"
#include "RUzod/linalg/Matrix.h"

#include <concepts>
#include <cstddef>
#include <iosfwd>
#include <string>

namespace RUzod::DataIO {
class CHDF5DataSetObject;
}

namespace RUzod::LinAlg {

template <class T> class MatrixF : public Matrix<T>, public DataIO::CHDF5GroupObject {
public:
    using Matrix<T>::nRow;
    using Matrix<T>::nCol;

    MatrixF() = default;
    // Elements not set. Negative sizes, or more than 2147483647 elements, throw boost's
    // numeric overflow exceptions.
    MatrixF(int rows, int cols);
    MatrixF(int rows, int cols, T value);
    // Sizes above 2147483647 throw boost's numeric positive_overflow (nCol tested first).
    MatrixF(std::size_t rows, std::size_t cols);
    MatrixF(std::size_t rows, std::size_t cols, T value);
    MatrixF(const MatrixF& other);
    MatrixF(MatrixF&& other) noexcept;
    // Takes the other's shape and elements (as Copy).
    MatrixF& operator=(const MatrixF& other);
    MatrixF& operator=(MatrixF&& other) noexcept;
    ~MatrixF() override;

    // Keeps the elements when the shape stays; otherwise the elements are undefined afterwards.
    void SetSize(int rows, int cols) override;
    int Size() const override { return n; }
    // SetSize, then every element set to value.
    virtual void SetSize(int rows, int cols, T value);
    // Takes the other's shape and its elements in buffer order (no reordering between
    // storage orders).
    virtual void Copy(const MatrixF& other);
    virtual void Print(std::ostream& out) const = 0;
    // Reads the stored matrix at groupPath + "/" + name, taking the stored shape. On failure
    // the matrix is unchanged, the text is in GetLastError and the answer is false.
    virtual bool ReadData(const H5::H5File& file, DataIO::CHDF5DataSetObject& descriptor,
                          const std::string& groupPath, const std::string& name);
    // Writes the matrix as the dataset groupPath + "/" + name with its two attributes.
    virtual bool WriteData(const H5::H5File& file, DataIO::CHDF5DataSetObject& descriptor,
                           const std::string& groupPath, const std::string& name);

    // Loads the matrix stored in the group, with the stored shape. False, with the reason in
    // GetLastError and the matrix unchanged, when the file, the group or the stored matrix
    // cannot be read ("Group doesn't exist." for a missing group).
    bool LoadFromFile(const std::string& fileName, const std::string& groupPath) override;
    // Stores the matrix as the group parentPath + "/" + groupName (replacing one of that path)
    // of the file, which is made when it does not exist. False, with the reason in
    // GetLastError, when anything could not be written.
    bool SaveToFile(const std::string& fileName, const std::string& parentPath,
                    const std::string& groupName) override;

    // Element operations over the n elements in buffer order; another operand must hold at
    // least n elements. Each answers the matrix itself.
    MatrixF& Fill(T value);
    MatrixF& CopyValues(const MatrixF& other);
    MatrixF& Scale(T s);
    MatrixF& DivideBy(T s);
    MatrixF& AddElements(const MatrixF& other);
    MatrixF& SubtractElements(const MatrixF& other);
    MatrixF& MultiplyElements(const MatrixF& other);
    MatrixF& DivideElements(const MatrixF& other);
    // Square roots from the first element on; stops at the first negative element (earlier
    // ones replaced, that one and later ones untouched) and answers false.
    bool SqrtElements() requires std::floating_point<T>;

    T* Data() { return data; }
    const T* Data() const { return data; }

    int n = 0;
    T* data = nullptr;

protected:
    // Writes rowOrder (nRow × nCol elements, row by row) with the two attributes.
    bool WriteRowOrder(const H5::H5File& file, DataIO::CHDF5DataSetObject& descriptor,
                       const std::string& path, const T* rowOrder);
    // Replaces the buffer and shape; the old buffer is released.
    void Adopt(T* buffer, int rows, int cols);
};

extern template class MatrixF<int>;
extern template class MatrixF<float>;
extern template class MatrixF<double>;

} // namespace RUzod::LinAlg
