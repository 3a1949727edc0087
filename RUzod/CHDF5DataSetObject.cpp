/*
 * Creates, writes, reads and inspects HDF5 datasets and their attributes, turning library
 * exceptions into a text in lastError. The public operations clear lastError first, so it
 * describes the latest call only, and several results are ambiguous unless it is checked. The
 * shape and element type held by the object serve dataset creation; reads and writes take the type
 * from the dataset itself, so the caller's buffer must already have that layout. Extendable
 * datasets are created first and then filled block by block through WriteBlock.
 */
#include "RUzod/CHDF5DataSetObject.h"

#include "RUzod/HDF5Failure.h"

#include <H5Cpp.h>
#include <climits>
#include <type_traits>
#include <vector>

namespace RUzod::DataIO {

// Dimension arrays go to the library as they are, which works only if both types are identical.
static_assert(std::is_same_v<HSize, hsize_t>, "HSize must be the library's hsize_t");

namespace {

// Element count of a dataspace, or -1 when it exceeds the 32-bit range.
long long CountElements(const H5::DataSpace& space) {
    // INT_MAX itself is still accepted; 2147483648 elements give -1.
    const hssize_t count = space.getSimpleExtentNpoints();
    return count > INT_MAX ? -1 : static_cast<long long>(count);
}

std::string TooLargeText(const std::string& subject) {
    return "Dataset has more than 2147483647 elements ('" + subject + "')";
}

} // namespace

// Only the pointers are kept, so dims and dataType must stay valid until the last creation that
// uses them.
CHDF5DataSetObject::CHDF5DataSetObject(int rank, const HSize* dims, const H5::DataType* dataType)
    : rank(rank), dims(dims), dataType(dataType) {}

bool CHDF5DataSetObject::Write(H5::DataSet& dataset, const void* buffer) {
    lastError.clear();
    BeginHDF5Call();
    dataBuffer = buffer;
    try {
        // The dataset's own type also serves as the memory type, so no conversion takes place.
        dataset.write(buffer, dataset.getDataType());
        // The caller's handle is closed on success and cannot be used for further access.
        dataset.close();
        return true;
    } catch (const H5::Exception& failure) {
        lastError = DescribeHDF5Failure(failure, {});
        return false;
    }
}

bool CHDF5DataSetObject::WriteByPath(const H5::H5Location& location, const std::string& path,
                                     const void* buffer) {
    lastError.clear();
    BeginHDF5Call();
    dataBuffer = buffer;
    // The stored shape and type matter only if the dataset has to be created. An existing one
    // keeps its own, and the buffer must match it.
    if (!HasDataSet(location, path)) {
        H5::DataSet created = CreateDataSet(location, path);
        // CreateDataSet returns an empty handle on failure, so lastError is the signal to test.
        if (!lastError.empty())
            return false;
        created.close();
    }
    try {
        H5::DataSet dataset = location.openDataSet(path);
        dataset.write(buffer, dataset.getDataType());
        dataset.close();
        return true;
    } catch (const H5::Exception& failure) {
        lastError = DescribeHDF5Failure(failure, path);
        return false;
    }
}

// Creates the dataset without writing to it; only the address of buffer is remembered. It fails if
// the path is already taken.
bool CHDF5DataSetObject::CreateByPath(const H5::H5Location& location, const std::string& path,
                                      const void* buffer) {
    lastError.clear();
    BeginHDF5Call();
    dataBuffer = buffer;
    H5::DataSet created = CreateDataSet(location, path);
    return lastError.empty();
}

// Shared by the read methods, which clear lastError beforehand. It catches library exceptions
// itself, and the size check comes before the read, so an oversized dataset leaves the buffer
// untouched.
bool CHDF5DataSetObject::ReadWhole(const H5::DataSet& dataset, void* buffer, const std::string& subject) {
    try {
        if (CountElements(dataset.getSpace()) < 0) {
            lastError = TooLargeText(subject);
            return false;
        }
        dataset.read(buffer, dataset.getDataType());
        return true;
    } catch (const H5::Exception& failure) {
        lastError = DescribeHDF5Failure(failure, subject);
        return false;
    }
}

bool CHDF5DataSetObject::Read(const H5::DataSet& dataset, void* buffer) {
    lastError.clear();
    BeginHDF5Call();
    return ReadWhole(dataset, buffer, {});
}

bool CHDF5DataSetObject::ReadByPath(const H5::H5Location& group, const std::string& path, void* buffer) {
    lastError.clear();
    BeginHDF5Call();
    try {
        const H5::DataSet dataset = group.openDataSet(path);
        // ReadWhole handles its own failures; the handler below is there for a dataset that cannot
        // be opened.
        return ReadWhole(dataset, buffer, path);
    } catch (const H5::Exception& failure) {
        lastError = DescribeHDF5Failure(failure, path);
        return false;
    }
}

bool CHDF5DataSetObject::ReadFromFile(const H5::H5Location& file, const std::string& path, void* buffer) {
    return ReadByPath(file, path, buffer);
}

H5::DataSet CHDF5DataSetObject::CreateDataSet(const H5::H5Location& location, const std::string& path) {
    lastError.clear();
    BeginHDF5Call();
    try {
        // The extent is fixed, as no maximum dimensions are given; a dataset that must grow comes
        // from CreateExtendableDataSet.
        const H5::DataSpace space(rank, dims);
        return location.createDataSet(path, *dataType, space);
    } catch (const H5::Exception& failure) {
        lastError = DescribeHDF5Failure(failure, path);
        return {};
    }
}

H5::DataSet CHDF5DataSetObject::CreateExtendableDataSet(const H5::H5Location& location,
                                                        const std::string& path, int newRank,
                                                        const HSize* newDims) {
    lastError.clear();
    BeginHDF5Call();
    // The new shape replaces the one held by the object, so later calls to CreateDataSet use it
    // too.
    rank = newRank;
    dims = newDims;
    try {
        const std::vector<hsize_t> maxDims(static_cast<size_t>(rank), H5S_UNLIMITED);
        const H5::DataSpace space(rank, dims, maxDims.data());
        H5::DSetCreatPropList properties;
        // HDF5 allows unlimited dimensions only with chunked storage. The initial shape doubles as
        // the chunk shape, so every dimension must be above zero.
        properties.setChunk(rank, dims);
        return location.createDataSet(path, *dataType, space, properties);
    } catch (const H5::Exception& failure) {
        lastError = DescribeHDF5Failure(failure, path);
        return {};
    }
}

// Nothing is returned, so callers learn of a failure only through lastError. The dataset must
// allow its dimensions to grow, as one from CreateExtendableDataSet does.
void CHDF5DataSetObject::WriteBlock(H5::DataSet& dataset, int blockRank, const HSize* blockDims,
                                    const void* buffer, int first) {
    lastError.clear();
    BeginHDF5Call();
    rank = blockRank;
    dims = blockDims;
    dataBuffer = buffer;
    try {
        // The first block defines the extent and fills the whole dataset, so no selection is
        // needed.
        if (first == 1) {
            dataset.extend(blockDims);
            dataset.write(buffer, dataset.getDataType());
            return;
        }
        const H5::DataSpace current = dataset.getSpace();
        // The loops and the selection below read one entry of blockDims per dataset dimension, so
        // the ranks must agree.
        if (current.getSimpleExtentNdims() != blockRank) {
            lastError = "Block rank does not match the dataset's rank";
            return;
        }
        std::vector<hsize_t> start(static_cast<size_t>(blockRank));
        current.getSimpleExtentDims(start.data());
        std::vector<hsize_t> grown(start);
        // Every dimension grows by the block's size, and the old extent becomes the block's start.
        // In one dimension, 10 elements plus a block of 5 give 15, with the block at indices 10 to
        // 14.
        for (size_t i = 0; i < grown.size(); ++i)
            grown[i] += blockDims[i];
        dataset.extend(grown.data());
        // The dataspace must be fetched again, because the one read before the extension still has
        // the old extent and could not hold the selection.
        H5::DataSpace fileSpace = dataset.getSpace();
        fileSpace.selectHyperslab(H5S_SELECT_SET, blockDims, start.data());
        // The buffer holds just the block, so memory needs its own dataspace of that shape.
        const H5::DataSpace memorySpace(blockRank, blockDims);
        dataset.write(buffer, dataset.getDataType(), memorySpace, fileSpace);
    } catch (const H5::Exception& failure) {
        lastError = DescribeHDF5Failure(failure, {});
    }
}

bool CHDF5DataSetObject::WriteAttribute(const H5::H5Location& location, const std::string& dataSetPath,
                                        const std::string& attributeName, const H5::DataType& type,
                                        const void* buffer) {
    lastError.clear();
    BeginHDF5Call();
    try {
        const H5::DataSet dataset = location.openDataSet(dataSetPath);
        // Creation fails if the attribute already exists, so an existing value is not overwritten
        // but reported as an error.
        H5::Attribute attribute = dataset.createAttribute(attributeName, type, H5::DataSpace(H5S_SCALAR));
        attribute.write(type, buffer);
        return true;
    } catch (const H5::Exception& failure) {
        lastError = DescribeHDF5Failure(failure, dataSetPath + "@" + attributeName);
        return false;
    }
}

bool CHDF5DataSetObject::ReadAttribute(const H5::H5Location& location, const std::string& dataSetPath,
                                       const std::string& attributeName, const H5::DataType& type,
                                       void* buffer) {
    lastError.clear();
    BeginHDF5Call();
    try {
        const H5::DataSet dataset = location.openDataSet(dataSetPath);
        const H5::Attribute attribute = dataset.openAttribute(attributeName);
        // The buffer is meant for one value, so larger attributes are refused before anything is
        // written to it. An array attribute with one element passes.
        if (attribute.getSpace().getSimpleExtentNpoints() != 1) {
            lastError = "Attribute is not a single value ('" + dataSetPath + "@" + attributeName + "')";
            return false;
        }
        attribute.read(type, buffer);
        return true;
    } catch (const H5::Exception& failure) {
        lastError = DescribeHDF5Failure(failure, dataSetPath + "@" + attributeName);
        return false;
    }
}

// Gives an empty attribute on failure, for instance when index is not below AttributeCount.
H5::Attribute CHDF5DataSetObject::OpenAttribute(const H5::DataSet& dataset, unsigned index) {
    lastError.clear();
    BeginHDF5Call();
    try {
        return dataset.openAttribute(index);
    } catch (const H5::Exception& failure) {
        lastError = DescribeHDF5Failure(failure, {});
        return {};
    }
}

int CHDF5DataSetObject::AttributeCount(const H5::DataSet& dataset) {
    lastError.clear();
    BeginHDF5Call();
    try {
        return dataset.getNumAttrs();
    } catch (const H5::Exception& failure) {
        lastError = DescribeHDF5Failure(failure, {});
        // Zero is also the count of a dataset without attributes; lastError tells the two apart.
        return 0;
    }
}

int CHDF5DataSetObject::GetRank(const H5::DataSet& dataset) {
    lastError.clear();
    BeginHDF5Call();
    try {
        // A scalar dataset has rank 0, which is why failure is reported as -1.
        return dataset.getSpace().getSimpleExtentNdims();
    } catch (const H5::Exception& failure) {
        lastError = DescribeHDF5Failure(failure, {});
        return -1;
    }
}

void CHDF5DataSetObject::GetDimensions(const H5::DataSet& dataset, int* sizes) {
    lastError.clear();
    BeginHDF5Call();
    try {
        const H5::DataSpace space = dataset.getSpace();
        std::vector<hsize_t> extent(static_cast<size_t>(space.getSimpleExtentNdims()));
        space.getSimpleExtentDims(extent.data());
        // All dimensions are checked before the first is copied, so sizes is left untouched when
        // one is too large. The caller provides one entry per dimension, as counted by GetRank.
        for (const hsize_t size : extent) {
            if (size > INT_MAX) {
                lastError = "Dataset dimension above 2147483647";
                return;
            }
        }
        for (size_t i = 0; i < extent.size(); ++i)
            sizes[i] = static_cast<int>(extent[i]);
    } catch (const H5::Exception& failure) {
        lastError = DescribeHDF5Failure(failure, {});
    }
}

// Returns 0 for too many elements and 1 when the library fails. Both are also valid counts, so
// lastError has to be consulted.
int CHDF5DataSetObject::GetElementCount(const H5::DataSet& dataset) {
    lastError.clear();
    BeginHDF5Call();
    try {
        const long long count = CountElements(dataset.getSpace());
        if (count < 0) {
            lastError = TooLargeText({});
            return 0;
        }
        return static_cast<int>(count);
    } catch (const H5::Exception& failure) {
        lastError = DescribeHDF5Failure(failure, {});
        return 1;
    }
}

// Unlike GetElementCount, this gives 0 for both kinds of failure.
int CHDF5DataSetObject::ElementCount(const H5::H5Location& file, const std::string& path) {
    lastError.clear();
    BeginHDF5Call();
    try {
        const H5::DataSet dataset = file.openDataSet(path);
        const long long count = CountElements(dataset.getSpace());
        if (count < 0) {
            lastError = TooLargeText(path);
            return 0;
        }
        return static_cast<int>(count);
    } catch (const H5::Exception& failure) {
        lastError = DescribeHDF5Failure(failure, path);
        return 0;
    }
}

// Any failure to open counts as absence and leaves lastError empty. The call also wipes an earlier
// error text, so read that first.
bool CHDF5DataSetObject::HasDataSet(const H5::H5Location& file, const std::string& path) {
    lastError.clear();
    BeginHDF5Call();
    try {
        H5::DataSet dataset = file.openDataSet(path);
        dataset.close();
        return true;
    } catch (const H5::Exception&) {
        return false;
    }
}

bool CHDF5DataSetObject::HasDataSetInGroup(const H5::H5Location& group, const std::string& path) {
    return HasDataSet(group, path);
}

} // namespace RUzod::DataIO
