/*
 * Opens, creates and lists HDF5 files and groups, and reads and writes string attributes. The
 * methods taking a file name open the file for that one call, while the others work on a location
 * or object the caller already holds. Failures are caught by RunHDF5Operation, which keeps the
 * text in lastError, or by TestHDF5 for the yes-or-no questions. Saving builds on these parts:
 * SaveToFile opens or creates the file and lets CreateOrReplaceGroup make the group, which in turn
 * asks HasGroup about the parent and the target.
 */
#include "RUzod/hdf5/CHDF5GroupObject.h"

#include "RUzod/hdf5/HDF5Failure.h"

#include <sys/stat.h>
#include <vector>

namespace RUzod::DataIO {

bool CHDF5GroupObject::LoadFromFile(const std::string& /*fileName*/, const std::string& /*groupPath*/) {
    return false;
}

bool CHDF5GroupObject::SaveToFile(const std::string& fileName, const std::string& parentPath,
                                  const std::string& name) {
    return RunHDF5Operation(lastError, fileName, false, [&] {
        // An existing file is opened for update so that its other groups survive; only a name not
        // found is created. An existing file that is not HDF5 fails to open and is not
        // overwritten.
        H5::H5File file =
            FileExists(fileName) ? H5::H5File(fileName, H5F_ACC_RDWR) : H5::H5File(fileName, H5F_ACC_TRUNC);
        H5::Group group = CreateOrReplaceGroup(file, parentPath, name);
        group.close();
        file.close();
        // The answer is false even when the group was made, since this base has no data to save.
        return false;
    });
}

bool CHDF5GroupObject::CanOpenFile(const std::string& fileName) {
    // The file is closed again inside the test, so no handle stays open after the answer.
    return TestHDF5(lastError, [&] { H5::H5File(fileName, H5F_ACC_RDONLY).close(); });
}

bool CHDF5GroupObject::FileExists(const std::string& fileName) {
    struct stat status {};
    return ::stat(fileName.c_str(), &status) == 0;
}

bool CHDF5GroupObject::FileHasGroup(const std::string& fileName, const std::string& groupPath) {
    return TestHDF5(lastError, [&] { H5::H5File(fileName, H5F_ACC_RDONLY).openGroup(groupPath).close(); });
}

std::string CHDF5GroupObject::FileMemberName(const std::string& fileName, std::uint64_t index) {
    return RunHDF5Operation(lastError, fileName, std::string(),
                            [&] { return H5::H5File(fileName, H5F_ACC_RDONLY).getObjnameByIdx(index); });
}

H5::Group CHDF5GroupObject::OpenFileGroup(const std::string& fileName, const std::string& groupPath) {
    // The temporary file object ends with this statement; the returned group is what keeps the
    // file open until the caller releases it.
    return RunHDF5Operation(lastError, fileName + ":" + groupPath, H5::Group(),
                            [&] { return H5::H5File(fileName, H5F_ACC_RDONLY).openGroup(groupPath); });
}

H5::Group CHDF5GroupObject::CreateFileAndGroup(const std::string& fileName, const std::string& parentPath,
                                               const std::string& name) {
    return RunHDF5Operation(lastError, fileName, H5::Group(), [&] {
        // The new file holds only its root group and the library does not create missing groups
        // along a path, so parentPath has to name the root.
        return H5::H5File(fileName, H5F_ACC_TRUNC).createGroup(JoinHDF5Path(parentPath, name));
    });
}

H5::Group CHDF5GroupObject::CreateGroup(const H5::H5Location& location, const std::string& name) {
    return RunHDF5Operation(lastError, name, H5::Group(), [&] { return location.createGroup(name); });
}

H5::Group CHDF5GroupObject::CreateOrReplaceGroup(const H5::H5Location& file, const std::string& parentPath,
                                                 const std::string& name) {
    if (!HasGroup(file, parentPath))
        return {};
    const std::string path = JoinHDF5Path(parentPath, name);
    // Only a group counts as existing. If a dataset has that path, nothing is unlinked, the
    // creation fails and the dataset stays.
    const bool exists = HasGroup(file, path);
    return RunHDF5Operation(lastError, path, H5::Group(), [&] {
        // The old group must be unlinked first, because HDF5 refuses to create a group under a
        // name in use. Its members go with it unless they are also linked from elsewhere.
        if (exists)
            file.unlink(path);
        return file.createGroup(path);
    });
}

H5::Group CHDF5GroupObject::OpenGroup(const H5::H5Location& location, const std::string& name) {
    return RunHDF5Operation(lastError, name, H5::Group(), [&] { return location.openGroup(name); });
}

bool CHDF5GroupObject::HasGroup(const H5::H5Location& file, const std::string& groupPath) {
    return TestHDF5(lastError, [&] { file.openGroup(groupPath).close(); });
}

std::uint64_t CHDF5GroupObject::MemberCount(const H5::H5Location& group) {
    return RunHDF5Operation(lastError, {}, std::uint64_t{0},
                            [&] { return static_cast<std::uint64_t>(group.getNumObjs()); });
}

std::string CHDF5GroupObject::MemberName(const H5::H5Location& location, std::uint64_t index) {
    return RunHDF5Operation(lastError, {}, std::string(), [&] { return location.getObjnameByIdx(index); });
}

std::string CHDF5GroupObject::MemberType(const H5::H5Location& location, std::uint64_t index) {
    return RunHDF5Operation(lastError, {}, std::string(), [&]() -> std::string {
        // Name order, ascending, is the order MemberName uses, so one index means the same member
        // in both. Adding or removing members can shift the indices.
        switch (location.childObjType(index, H5_INDEX_NAME, H5_ITER_INC)) {
        case H5O_TYPE_GROUP:
            return "Group";
        case H5O_TYPE_DATASET:
            return "DataSet";
        default:
            return {};
        }
    });
}

H5::DataSet CHDF5GroupObject::OpenDataSet(const H5::H5Location& location, const std::string& name) {
    return RunHDF5Operation(lastError, name, H5::DataSet(), [&] { return location.openDataSet(name); });
}

int CHDF5GroupObject::AttributeCount(const H5::H5Object& object) {
    return RunHDF5Operation(lastError, {}, 0, [&] { return object.getNumAttrs(); });
}

H5::Attribute CHDF5GroupObject::OpenAttribute(const H5::H5Object& object, unsigned index) {
    return RunHDF5Operation(lastError, {}, H5::Attribute(), [&] { return object.openAttribute(index); });
}

std::string CHDF5GroupObject::AttributeName(const H5::Attribute& attribute) {
    return RunHDF5Operation(lastError, {}, std::string(), [&] { return attribute.getName(); });
}

std::uint64_t CHDF5GroupObject::AttributeStorageSize(const H5::Attribute& attribute) {
    return RunHDF5Operation(lastError, {}, std::uint64_t{0},
                            [&] { return static_cast<std::uint64_t>(attribute.getStorageSize()); });
}

bool CHDF5GroupObject::ReadStringAttribute(const H5::Attribute& attribute, std::string& text) {
    // Cleared before the read, so a failure cannot leave the caller with the text of an earlier
    // attribute.
    text.clear();
    return RunHDF5Operation(lastError, {}, false, [&] {
        const hsize_t size = attribute.getStorageSize();
        const H5::StrType type(H5::PredType::C_S1, size);
        // The extra zero byte ends texts stored without a terminator: "abc" takes 3 bytes in the
        // file and 4 here. An empty text stored as one zero byte comes back as empty.
        std::vector<char> buffer(size + 1, '\0');
        attribute.read(type, buffer.data());
        text.assign(buffer.data());
        return true;
    });
}

bool CHDF5GroupObject::WriteStringAttribute(const H5::H5Object& object, const std::string& name,
                                            const H5::DataType& type, const void* value) {
    return RunHDF5Operation(lastError, name, false, [&] {
        // The same type describes the stored attribute and the buffer, so value must point to as
        // many bytes as the type's size. An attribute of that name already on the object makes the
        // creation fail.
        object.createAttribute(name, type, H5::DataSpace(H5S_SCALAR)).write(type, value);
        return true;
    });
}

bool CHDF5GroupObject::WriteStringAttribute(const H5::H5Object& object, const std::string& name,
                                            const std::string& text) {
    // The library has no string type of size 0; an empty text is stored as one zero byte.
    const std::string stored = text.empty() ? std::string(1, '\0') : text;
    return RunHDF5Operation(lastError, name, false, [&] {
        // The size is that of the text, so "abc" makes a 3-byte type. A zero byte inside the text
        // is stored too, but ReadStringAttribute stops at it.
        H5::StrType type(H5::PredType::C_S1, stored.size());
        type.setStrpad(H5T_STR_NULLTERM);
        object.createAttribute(name, type, H5::DataSpace(H5S_SCALAR)).write(type, stored.data());
        return true;
    });
}

} // namespace RUzod::DataIO
