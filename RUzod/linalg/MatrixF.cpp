/*
 * Implements the storage, element arithmetic and HDF5 exchange of a full matrix whose owned buffer
 * is handled as a flat run of n elements. Shapes are checked against the int range before memory
 * is requested for them. Saving runs from SaveToFile through the virtual WriteData to
 * WriteRowOrder, and loading from LoadFromFile through the virtual ReadData to Adopt, so a
 * subclass with another buffer order reorders by overriding those two virtual methods. File
 * failures found here leave their text in lastError and answer false.
 */
#include "RUzod/linalg/MatrixF.h"

#include "RUzod/hdf5/CHDF5DataSetObject.h"
#include "RUzod/hdf5/HDF5Failure.h"
#include "RUzod/linalg/AlignedElements.h"

#include <H5Cpp.h>
#include <algorithm>
#include <boost/numeric/conversion/converter_policies.hpp>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

namespace RUzod::LinAlg {

namespace {

// Element count of a rows × cols shape; negative sizes and counts beyond the int range throw
// boost's numeric overflow exceptions, as oversized 64-bit sizes do.
int CheckedCount(int rows, int cols) {
    // The signs are tested first because two negative sizes would multiply to a positive count: -2
    // × -3 gives 6 and would pass the range test.
    if (rows < 0 || cols < 0)
        throw boost::numeric::negative_overflow();
    // The product is formed in 64 bits, since it may not fit an int: 50000 × 50000 is 2500000000
    // and throws, while 46340 × 46340 is 2147395600 and passes.
    const long long count = static_cast<long long>(rows) * cols;
    if (count > INT_MAX)
        throw boost::numeric::positive_overflow();
    return static_cast<int>(count);
}

// Declared without a general definition, so a new element type needs its own specialization. The
// references are to HDF5's predefined type objects, so callers may keep their addresses.
template <class T> const H5::PredType& StoredType();
template <> const H5::PredType& StoredType<int>() {
    return H5::PredType::NATIVE_INT32;
}
template <> const H5::PredType& StoredType<float>() {
    return H5::PredType::NATIVE_FLOAT;
}
template <> const H5::PredType& StoredType<double>() {
    return H5::PredType::NATIVE_DOUBLE;
}

// The class of stored elements that converts into T without losing its kind.
template <class T> H5T_class_t StoredClass() {
    // Comparing the class and not the exact type lets HDF5 convert between widths: a stored float
    // dataset loads into a double matrix, an integer one is refused.
    return std::is_integral_v<T> ? H5T_INTEGER : H5T_FLOAT;
}

} // namespace

template <class T> MatrixF<T>::MatrixF(int rows, int cols) {
    // The count is checked before anything is allocated. An empty shape keeps its sizes: 0 × 5 has
    // n 0 but nCol 5.
    n = CheckedCount(rows, cols);
    nRow = rows;
    nCol = cols;
    data = AllocateElements<T>(static_cast<std::size_t>(n));
}

template <class T> MatrixF<T>::MatrixF(int rows, int cols, T value) : MatrixF(rows, cols) {
    Fill(value);
}

template <class T>
MatrixF<T>::MatrixF(std::size_t rows, std::size_t cols) : MatrixF(CheckedSize(rows), CheckedSize(cols)) {}

template <class T> MatrixF<T>::MatrixF(std::size_t rows, std::size_t cols, T value) : MatrixF(rows, cols) {
    Fill(value);
}

template <class T>
MatrixF<T>::MatrixF(const MatrixF& other) : Matrix<T>(other), DataIO::CHDF5GroupObject(other) {
    n = other.n;
    data = AllocateElements<T>(static_cast<std::size_t>(n));
    // An empty source may have a null buffer, which memcpy must not be given even for zero bytes.
    if (n > 0)
        std::memcpy(data, other.data, sizeof(T) * static_cast<std::size_t>(n));
}

template <class T>
MatrixF<T>::MatrixF(MatrixF&& other) noexcept
    : Matrix<T>(other), DataIO::CHDF5GroupObject(other), n(other.n), data(other.data) {
    // The source becomes an empty 0 × 0 matrix; if it kept its pointer, both destructors would
    // release the same buffer.
    other.nRow = 0;
    other.nCol = 0;
    other.n = 0;
    other.data = nullptr;
}

template <class T> MatrixF<T>& MatrixF<T>::operator=(const MatrixF& other) {
    if (this != &other)
        Copy(other);
    return *this;
}

template <class T> MatrixF<T>& MatrixF<T>::operator=(MatrixF&& other) noexcept {
    if (this != &other) {
        // Swapping hands the old buffer to the other matrix, whose destructor releases it. The
        // CHDF5GroupObject part is not exchanged.
        std::swap(nRow, other.nRow);
        std::swap(nCol, other.nCol);
        std::swap(n, other.n);
        std::swap(data, other.data);
    }
    return *this;
}

template <class T> MatrixF<T>::~MatrixF() {
    ReleaseElements(data);
}

template <class T> void MatrixF<T>::SetSize(int rows, int cols) {
    if (rows == nRow && cols == nCol)
        return;
    // Throws on a bad shape before any member has changed.
    const int count = CheckedCount(rows, cols);
    // A buffer of the same element count serves the new shape as it is; its contents are
    // undefined for the new shape either way.
    if (count != n || (count > 0 && data == nullptr)) {
        // The new buffer is obtained before the old one is released, so an allocation that throws
        // leaves the matrix as it was.
        T* buffer = AllocateElements<T>(static_cast<std::size_t>(count));
        ReleaseElements(data);
        data = buffer;
        n = count;
    }
    nRow = rows;
    nCol = cols;
}

template <class T> void MatrixF<T>::SetSize(int rows, int cols, T value) {
    SetSize(rows, cols);
    Fill(value);
}

template <class T> void MatrixF<T>::Copy(const MatrixF& other) {
    if (this == &other)
        return;
    SetSize(other.nRow, other.nCol);
    if (n > 0)
        std::memcpy(data, other.data, sizeof(T) * static_cast<std::size_t>(n));
}

// Takes ownership of the buffer, which must come from AllocateElements, hold rows × cols elements
// and differ from the current one, as that is released first. The product is not checked here;
// ReadData has tested the range beforehand.
template <class T> void MatrixF<T>::Adopt(T* buffer, int rows, int cols) {
    ReleaseElements(data);
    data = buffer;
    nRow = rows;
    nCol = cols;
    n = rows * cols;
}

template <class T> MatrixF<T>& MatrixF<T>::Fill(T value) {
    std::fill(data, data + n, value);
    return *this;
}

// Only the first n elements are copied and the shape stays: a 2 × 2 matrix takes the first four
// elements of a 3 × 3 one.
template <class T> MatrixF<T>& MatrixF<T>::CopyValues(const MatrixF& other) {
    if (n > 0 && this != &other)
        std::memcpy(data, other.data, sizeof(T) * static_cast<std::size_t>(n));
    return *this;
}

template <class T> MatrixF<T>& MatrixF<T>::Scale(T s) {
    for (int k = 0; k < n; ++k)
        data[k] *= s;
    return *this;
}

// Divides each element instead of multiplying by 1/s, which would be 0 for an int s of 2. Int
// quotients truncate toward zero (7 / 2 gives 3), and an int s must not be 0.
template <class T> MatrixF<T>& MatrixF<T>::DivideBy(T s) {
    for (int k = 0; k < n; ++k)
        data[k] /= s;
    return *this;
}

// The other matrix may be this one, since each element is read and written at the same position;
// the elements are then doubled.
template <class T> MatrixF<T>& MatrixF<T>::AddElements(const MatrixF& other) {
    for (int k = 0; k < n; ++k)
        data[k] += other.data[k];
    return *this;
}

template <class T> MatrixF<T>& MatrixF<T>::SubtractElements(const MatrixF& other) {
    for (int k = 0; k < n; ++k)
        data[k] -= other.data[k];
    return *this;
}

template <class T> MatrixF<T>& MatrixF<T>::MultiplyElements(const MatrixF& other) {
    for (int k = 0; k < n; ++k)
        data[k] *= other.data[k];
    return *this;
}

// For int matrices no divisor among the first n elements may be 0.
template <class T> MatrixF<T>& MatrixF<T>::DivideElements(const MatrixF& other) {
    for (int k = 0; k < n; ++k)
        data[k] /= other.data[k];
    return *this;
}

template <class T> bool MatrixF<T>::SqrtElements() requires std::floating_point<T> {
    for (int k = 0; k < n; ++k) {
        // Elements 4, 9, -1, 16 end as 2, 3, -1, 16 with the answer false. NaN does not compare
        // below 0, so it passes and stays NaN.
        if (data[k] < 0)
            return false;
        data[k] = std::sqrt(data[k]);
    }
    return true;
}

template <class T>
bool MatrixF<T>::SaveToFile(const std::string& fileName, const std::string& parentPath,
                            const std::string& groupName) {
    return DataIO::RunHDF5Operation(lastError, fileName, false, [&] {
        // H5F_ACC_TRUNC empties an existing file, so it is used just for a new one; otherwise the
        // other groups in the file would be lost.
        H5::H5File file =
            FileExists(fileName) ? H5::H5File(fileName, H5F_ACC_RDWR) : H5::H5File(fileName, H5F_ACC_TRUNC);
        H5::Group group = CreateOrReplaceGroup(file, parentPath, groupName);
        // A negative id means there is no group to write into. A reason already in lastError is
        // kept, being more specific than the text set here.
        if (group.getId() < 0) {
            if (lastError.empty())
                lastError = "Group doesn't exist. ('" + parentPath + "')";
            return false;
        }
        group.close();
        const DataIO::HSize dims[2] = {static_cast<DataIO::HSize>(nRow), static_cast<DataIO::HSize>(nCol)};
        DataIO::CHDF5DataSetObject descriptor(2, dims, &StoredType<T>());
        return WriteData(file, descriptor, DataIO::JoinHDF5Path(parentPath, groupName), "data");
    });
}

template <class T>
bool MatrixF<T>::WriteData(const H5::H5File& file, DataIO::CHDF5DataSetObject& descriptor,
                           const std::string& groupPath, const std::string& name) {
    return WriteRowOrder(file, descriptor, DataIO::JoinHDF5Path(groupPath, name), data);
}

template <class T>
bool MatrixF<T>::WriteRowOrder(const H5::H5File& file, DataIO::CHDF5DataSetObject& descriptor,
                               const std::string& path, const T* rowOrder) {
    lastError.clear();
    const int rows = nRow;
    const int cols = nCol;
    // The dataset is written first because the attributes are attached to it. The first failing
    // step ends the chain, and its text is taken over.
    if (!descriptor.WriteByPath(file, path, rowOrder) ||
        !descriptor.WriteAttribute(file, path, "RowNum", H5::PredType::NATIVE_INT, &rows) ||
        !descriptor.WriteAttribute(file, path, "ColNum", H5::PredType::NATIVE_INT, &cols)) {
        lastError = descriptor.GetLastError();
        return false;
    }
    return true;
}

template <class T> bool MatrixF<T>::LoadFromFile(const std::string& fileName, const std::string& groupPath) {
    return DataIO::RunHDF5Operation(lastError, fileName, false, [&] {
        const H5::H5File file(fileName, H5F_ACC_RDONLY);
        if (!HasGroup(file, groupPath)) {
            lastError = "Group doesn't exist.";
            return false;
        }
        // These sizes are the matrix's present ones and need not match the file: ReadData takes
        // the shape from the dataset and uses the descriptor for the attributes.
        const DataIO::HSize dims[2] = {static_cast<DataIO::HSize>(nRow), static_cast<DataIO::HSize>(nCol)};
        DataIO::CHDF5DataSetObject descriptor(2, dims, &StoredType<T>());
        return ReadData(file, descriptor, groupPath, "data");
    });
}

template <class T>
bool MatrixF<T>::ReadData(const H5::H5File& file, DataIO::CHDF5DataSetObject& descriptor,
                          const std::string& groupPath, const std::string& name) {
    const std::string path = DataIO::JoinHDF5Path(groupPath, name);
    return DataIO::RunHDF5Operation(lastError, path, false, [&] {
        const H5::DataSet dataset = file.openDataSet(path);
        const H5::DataSpace space = dataset.getSpace();
        // The rank is settled before the extents are read, because getSimpleExtentDims writes one
        // entry per dimension and extent has room for two.
        if (space.getSimpleExtentNdims() != 2) {
            lastError = "Stored matrix data is not two-dimensional ('" + path + "')";
            return false;
        }
        hsize_t extent[2] = {0, 0};
        space.getSimpleExtentDims(extent);
        // Each extent is bounded before the product is formed, so the 64-bit product cannot wrap.
        // 65536 × 32768 is 2147483648, one element too many.
        if (extent[0] > INT_MAX || extent[1] > INT_MAX ||
            extent[0] * extent[1] > static_cast<hsize_t>(INT_MAX)) {
            lastError = "Stored matrix has more than 2147483647 elements ('" + path + "')";
            return false;
        }
        if (dataset.getTypeClass() != StoredClass<T>()) {
            lastError = std::string("Stored matrix elements are not ") +
                        (std::is_integral_v<T> ? "integers" : "floating-point numbers") + " ('" + path + "')";
            return false;
        }
        int rowNum = -1;
        int colNum = -1;
        if (!descriptor.ReadAttribute(file, path, "ColNum", H5::PredType::NATIVE_INT, &colNum) ||
            !descriptor.ReadAttribute(file, path, "RowNum", H5::PredType::NATIVE_INT, &rowNum)) {
            lastError = descriptor.GetLastError();
            return false;
        }
        const int rows = static_cast<int>(extent[0]);
        const int cols = static_cast<int>(extent[1]);
        // Both sizes must agree, not just the element count: a 3 × 4 dataset marked RowNum 4,
        // ColNum 3 is refused.
        if (rowNum != rows || colNum != cols) {
            lastError = "Stored matrix size RowNum " + std::to_string(rowNum) + ", ColNum " +
                        std::to_string(colNum) + " does not match its data of " + std::to_string(rows) +
                        " x " + std::to_string(cols) + " elements ('" + path + "')";
            return false;
        }
        // The elements are read into a separate buffer, so a failing read frees that buffer and
        // leaves the matrix unchanged. Adopt takes it over once the read has succeeded.
        ElementsPtr<T> buffer(AllocateElements<T>(static_cast<std::size_t>(rows) * cols));
        if (rows > 0 && cols > 0)
            dataset.read(buffer.get(), StoredType<T>());
        Adopt(buffer.release(), rows, cols);
        return true;
    });
}

// The header declares these instantiations extern, so another element type needs a line in both
// places and a StoredType specialization.
template class MatrixF<int>;
template class MatrixF<float>;
template class MatrixF<double>;

} // namespace RUzod::LinAlg
