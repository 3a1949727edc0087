#pragma once
// Datasets of HDF5 files: creation with a rank, extent and element type, whole-dataset reads
// and writes, block-wise growth of an extendable dataset, and dataset attributes. Like the
// group wrapper, no library failure leaves an operation: the failure's text is kept
// (GetLastError) and a neutral result is returned.
//
// Whole-dataset reads and writes use the dataset's stored type in memory: the caller's buffer
// holds elements of exactly that layout and at least GetElementCount of them. Datasets of more
// than 2147483647 elements are refused.

#include "RUzod/hdf5/HDF5Forward.h"

#include <string>

namespace RUzod::DataIO {

class CHDF5DataSetObject {
public:
    // rank sizes in dims and the element type; neither is copied, both must outlive the object.
    CHDF5DataSetObject(int rank, const HSize* dims, const H5::DataType* dataType);
    CHDF5DataSetObject(const CHDF5DataSetObject&) = default;
    CHDF5DataSetObject& operator=(const CHDF5DataSetObject&) = default;
    virtual ~CHDF5DataSetObject() = default;

    // Writes the buffer over the whole dataset, then closes the dataset.
    virtual bool Write(H5::DataSet& dataset, const void* buffer);
    // Creates the dataset at the path (or takes the existing one) and writes the whole buffer.
    virtual bool WriteByPath(const H5::H5Location& location, const std::string& path, const void* buffer);
    // Keeps the buffer and creates the dataset; writes nothing.
    virtual bool CreateByPath(const H5::H5Location& location, const std::string& path, const void* buffer);
    // Reads the whole dataset into the buffer.
    virtual bool Read(const H5::DataSet& dataset, void* buffer);
    // Reads the dataset at the path of the group. A missing dataset is a failure.
    virtual bool ReadByPath(const H5::H5Location& group, const std::string& path, void* buffer);
    // Reads the dataset at the path of the file. A missing dataset is a failure.
    virtual bool ReadFromFile(const H5::H5Location& file, const std::string& path, void* buffer);

    // A dataset of the object's type, rank and extent: fixed size, contiguous, no filters.
    H5::DataSet CreateDataSet(const H5::H5Location& location, const std::string& path);
    // A chunked dataset of the object's type whose extent starts at dims and may grow without
    // limit in every dimension; the chunk sizes are dims. The object keeps rank and dims.
    H5::DataSet CreateExtendableDataSet(const H5::H5Location& location, const std::string& path, int rank,
                                        const HSize* dims);
    // first = 1: sets the extent to dims and writes the buffer over the whole dataset.
    // Otherwise grows every dimension by dims and writes the buffer into the new corner; for
    // rank 1 the block lands behind the elements already stored.
    void WriteBlock(H5::DataSet& dataset, int rank, const HSize* dims, const void* buffer, int first);
    // A scalar attribute of the type on the dataset at the path, written from the buffer.
    bool WriteAttribute(const H5::H5Location& location, const std::string& dataSetPath,
                        const std::string& attributeName, const H5::DataType& type, const void* buffer);
    // Reads the named attribute of the dataset at the path into the buffer, converted to the type.
    bool ReadAttribute(const H5::H5Location& location, const std::string& dataSetPath,
                       const std::string& attributeName, const H5::DataType& type, void* buffer);
    H5::Attribute OpenAttribute(const H5::DataSet& dataset, unsigned index);
    int AttributeCount(const H5::DataSet& dataset);
    // Rank of the dataset's dataspace; -1 on failure.
    int GetRank(const H5::DataSet& dataset);
    // Stores one size per dimension in dims; the array is left alone on failure or when a size
    // does not fit in 32 bits.
    void GetDimensions(const H5::DataSet& dataset, int* dims);
    // Product of the sizes; 1 for a scalar. 1 on a library failure, 0 when the product does not
    // fit in 32 bits.
    int GetElementCount(const H5::DataSet& dataset);
    // Element count of the dataset at the path of the file; 0 when there is none.
    int ElementCount(const H5::H5Location& file, const std::string& path);
    // True when a dataset opens at the path. Records nothing.
    bool HasDataSet(const H5::H5Location& file, const std::string& path);
    bool HasDataSetInGroup(const H5::H5Location& group, const std::string& path);

    std::string GetLastError() const { return lastError; }

protected:
    std::string lastError;
    int rank;
    const HSize* dims;
    const H5::DataType* dataType;
    const void* dataBuffer = nullptr;

private:
    bool ReadWhole(const H5::DataSet& dataset, void* buffer, const std::string& subject);
};

} // namespace RUzod::DataIO
