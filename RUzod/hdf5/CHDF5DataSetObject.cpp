/*
 * Creates, reads, writes and grows HDF5 datasets and their attributes through the C++ library.
 * Library calls run inside RunHDF5Operation or TestHDF5, which turn a failure into a neutral
 * result; checks made here put their own text in lastError from inside the running operation. The
 * rank, extent and element type held by the object shape the datasets it creates, while reads and
 * writes follow the type stored in the dataset itself. For block-wise storage,
 * CreateExtendableDataSet comes first, since WriteBlock needs a dataset that can be extended.
 */
#include "RUzod/hdf5/CHDF5DataSetObject.h"

#include "RUzod/hdf5/HDF5Failure.h"

#include <climits>
#include <type_traits>
#include <vector>

namespace RUzod::DataIO {

// The dims pointers are handed to the library as they are, so a different integer type would make
// it misread the sizes.
static_assert(std::is_same_v<HSize, hsize_t>, "HSize must be the library's hsize_t");

namespace {

// Element count of a dataspace, or -1 when it exceeds the 32-bit range.
long long CountElements(const H5::DataSpace& space) {
    // A count of 2147483647 still passes; 2147483648 gives -1, which callers test as a negative
    // value.
    const hssize_t count = space.getSimpleExtentNpoints();
    return count > INT_MAX ? -1 : static_cast<long long>(count);
}

std::string TooLargeText(const std::string& subject) {
    return "Dataset has more than 2147483647 elements ('" + subject + "')";
}

} // namespace

CHDF5DataSetObject::CHDF5DataSetObject(int rank, const HSize* dims, const H5::DataType* dataType)
    : rank(rank), dims(dims), dataType(dataType) {}

// The stored type also serves as the memory type, so the elements are not converted. The handle is
// closed after a successful write, and the caller has to open the dataset again to use it further.
bool CHDF5DataSetObject::Write(H5::DataSet& dataset, const void* buffer) {
    dataBuffer = buffer;
    return RunHDF5Operation(lastError, {}, false, [&] {
        dataset.write(buffer, dataset.getDataType());
        dataset.close();
        return true;
    });
}

bool CHDF5DataSetObject::WriteByPath(const H5::H5Location& location, const std::string& path,
                                     const void* buffer) {
    // An existing dataset keeps its own type and extent, and the object's rank and dims are not
    // compared with them. The buffer must therefore match what is stored, not what the object
    // describes.
    if (!HasDataSet(location, path)) {
        CreateDataSet(location, path);
        // CreateDataSet reports only through its handle and lastError, so the empty text is the
        // sign of success. A path already taken by a group ends here, because the dataset cannot
        // be created over it.
        if (!lastError.empty())
            return false;
    }
    dataBuffer = buffer;
    return RunHDF5Operation(lastError, path, false, [&] {
        const H5::DataSet dataset = location.openDataSet(path);
        dataset.write(buffer, dataset.getDataType());
        return true;
    });
}

bool CHDF5DataSetObject::CreateByPath(const H5::H5Location& location, const std::string& path,
                                      const void* buffer) {
    dataBuffer = buffer;
    CreateDataSet(location, path);
    return lastError.empty();
}

// Lets library exceptions pass through, so it has to be called from inside RunHDF5Operation, as
// Read and ReadByPath do. The size is checked before the read, so a refused dataset leaves the
// buffer untouched.
bool CHDF5DataSetObject::ReadWhole(const H5::DataSet& dataset, void* buffer, const std::string& subject) {
    if (CountElements(dataset.getSpace()) < 0) {
        lastError = TooLargeText(subject);
        return false;
    }
    dataset.read(buffer, dataset.getDataType());
    return true;
}

bool CHDF5DataSetObject::Read(const H5::DataSet& dataset, void* buffer) {
    return RunHDF5Operation(lastError, {}, false, [&] { return ReadWhole(dataset, buffer, {}); });
}

bool CHDF5DataSetObject::ReadByPath(const H5::H5Location& group, const std::string& path, void* buffer) {
    return RunHDF5Operation(lastError, path, false,
                            [&] { return ReadWhole(group.openDataSet(path), buffer, path); });
}

// Goes through the virtual ReadByPath, so a derived class that overrides that method changes this
// one too.
bool CHDF5DataSetObject::ReadFromFile(const H5::H5Location& file, const std::string& path, void* buffer) {
    return ReadByPath(file, path, buffer);
}

H5::DataSet CHDF5DataSetObject::CreateDataSet(const H5::H5Location& location, const std::string& path) {
    return RunHDF5Operation(lastError, path, H5::DataSet(), [&] {
        const H5::DataSpace space(rank, dims);
        return location.createDataSet(path, *dataType, space);
    });
}

H5::DataSet CHDF5DataSetObject::CreateExtendableDataSet(const H5::H5Location& location,
                                                        const std::string& path, int newRank,
                                                        const HSize* newDims) {
    // The object keeps the caller's pointer, not a copy, and later CreateDataSet calls use the new
    // rank and dims as well. The array must stay alive as long as the object may use it.
    rank = newRank;
    dims = newDims;
    return RunHDF5Operation(lastError, path, H5::DataSet(), [&] {
        const std::vector<hsize_t> maxDims(static_cast<size_t>(rank), H5S_UNLIMITED);
        const H5::DataSpace space(rank, dims, maxDims.data());
        H5::DSetCreatPropList properties;
        // HDF5 allows unlimited dimensions only with chunked storage. The chunk takes the starting
        // extent as its size, so each size in dims must be above zero.
        properties.setChunk(rank, dims);
        return location.createDataSet(path, *dataType, space, properties);
    });
}

void CHDF5DataSetObject::WriteBlock(H5::DataSet& dataset, int blockRank, const HSize* blockDims,
                                    const void* buffer, int first) {
    // As in CreateExtendableDataSet, the object's own rank and extent are replaced, here by those
    // of the block, and the pointer is kept.
    rank = blockRank;
    dims = blockDims;
    dataBuffer = buffer;
    RunHDF5Operation(lastError, {}, false, [&] {
        if (first == 1) {
            dataset.extend(blockDims);
            dataset.write(buffer, dataset.getDataType());
            return true;
        }
        const H5::DataSpace current = dataset.getSpace();
        // The loops and the selection below read one size per dimension from blockDims, so a
        // different rank has to be refused before the dataset is touched.
        if (current.getSimpleExtentNdims() != blockRank) {
            lastError = "Block rank does not match the dataset's rank";
            return false;
        }
        // The old extent becomes the block's offset. With rank 1, 10 stored elements and a block
        // of 5 give start 10 and a new extent of 15; with rank 2, an extent of 3 x 4 and a block
        // of 2 x 4 give start (3, 4) and an extent of 5 x 8.
        std::vector<hsize_t> start(static_cast<size_t>(blockRank));
        current.getSimpleExtentDims(start.data());
        std::vector<hsize_t> grown(start);
        for (size_t i = 0; i < grown.size(); ++i)
            grown[i] += blockDims[i];
        dataset.extend(grown.data());
        // The dataspace is fetched again after the extension, because the one in current still
        // describes the old extent and the block would lie outside it.
        H5::DataSpace fileSpace = dataset.getSpace();
        fileSpace.selectHyperslab(H5S_SELECT_SET, blockDims, start.data());
        const H5::DataSpace memorySpace(blockRank, blockDims);
        dataset.write(buffer, dataset.getDataType(), memorySpace, fileSpace);
        return true;
    });
}

bool CHDF5DataSetObject::WriteAttribute(const H5::H5Location& location, const std::string& dataSetPath,
                                        const std::string& attributeName, const H5::DataType& type,
                                        const void* buffer) {
    return RunHDF5Operation(lastError, dataSetPath + "@" + attributeName, false, [&] {
        const H5::DataSet dataset = location.openDataSet(dataSetPath);
        // The attribute is created each time, so a name the dataset already has makes the
        // operation fail and the old value stays.
        dataset.createAttribute(attributeName, type, H5::DataSpace(H5S_SCALAR)).write(type, buffer);
        return true;
    });
}

bool CHDF5DataSetObject::ReadAttribute(const H5::H5Location& location, const std::string& dataSetPath,
                                       const std::string& attributeName, const H5::DataType& type,
                                       void* buffer) {
    const std::string subject = dataSetPath + "@" + attributeName;
    return RunHDF5Operation(lastError, subject, false, [&] {
        const H5::Attribute attribute = location.openDataSet(dataSetPath).openAttribute(attributeName);
        // The buffer is meant for one value, so an attribute with several elements is refused
        // before anything is written to it.
        if (attribute.getSpace().getSimpleExtentNpoints() != 1) {
            lastError = "Attribute is not a single value ('" + subject + "')";
            return false;
        }
        attribute.read(type, buffer);
        return true;
    });
}

H5::Attribute CHDF5DataSetObject::OpenAttribute(const H5::DataSet& dataset, unsigned index) {
    return RunHDF5Operation(lastError, {}, H5::Attribute(), [&] { return dataset.openAttribute(index); });
}

int CHDF5DataSetObject::AttributeCount(const H5::DataSet& dataset) {
    return RunHDF5Operation(lastError, {}, 0, [&] { return dataset.getNumAttrs(); });
}

int CHDF5DataSetObject::GetRank(const H5::DataSet& dataset) {
    return RunHDF5Operation(lastError, {}, -1, [&] { return dataset.getSpace().getSimpleExtentNdims(); });
}

void CHDF5DataSetObject::GetDimensions(const H5::DataSet& dataset, int* sizes) {
    RunHDF5Operation(lastError, {}, false, [&] {
        const H5::DataSpace space = dataset.getSpace();
        std::vector<hsize_t> extent(static_cast<size_t>(space.getSimpleExtentNdims()));
        space.getSimpleExtentDims(extent.data());
        // All sizes are checked before the first one is stored, so the caller never gets a partly
        // filled array.
        for (const hsize_t size : extent) {
            if (size > INT_MAX) {
                lastError = "Dataset dimension above 2147483647";
                return false;
            }
        }
        for (size_t i = 0; i < extent.size(); ++i)
            sizes[i] = static_cast<int>(extent[i]);
        return true;
    });
}

int CHDF5DataSetObject::GetElementCount(const H5::DataSet& dataset) {
    return RunHDF5Operation(lastError, {}, 1, [&] {
        const long long count = CountElements(dataset.getSpace());
        if (count < 0) {
            lastError = TooLargeText({});
            // This 0 marks a dataset that is too large, whereas a library failure yields the
            // neutral 1; GetLastError tells the reason in both cases.
            return 0;
        }
        return static_cast<int>(count);
    });
}

int CHDF5DataSetObject::ElementCount(const H5::H5Location& file, const std::string& path) {
    return RunHDF5Operation(lastError, path, 0, [&] {
        const long long count = CountElements(file.openDataSet(path).getSpace());
        if (count < 0) {
            lastError = TooLargeText(path);
            return 0;
        }
        return static_cast<int>(count);
    });
}

// Tests by really opening the path as a dataset, so a group at that path answers false just as a
// missing name does.
bool CHDF5DataSetObject::HasDataSet(const H5::H5Location& file, const std::string& path) {
    return TestHDF5(lastError, [&] { file.openDataSet(path).close(); });
}

bool CHDF5DataSetObject::HasDataSetInGroup(const H5::H5Location& group, const std::string& path) {
    return HasDataSet(group, path);
}

} // namespace RUzod::DataIO
