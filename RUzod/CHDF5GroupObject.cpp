/*
 * Manages HDF5 groups: it opens or creates files, creates, replaces and opens groups, lists their
 * members and handles string attributes. Some methods take a file name and open the file
 * themselves, while the others work on a location the caller holds open. Library exceptions become
 * a text in lastError, which the operations clear on entry, and failing calls return an empty
 * handle, zero, an empty string or false. The existence tests are quieter: they answer false
 * without leaving a text.
 */
#include "RUzod/CHDF5GroupObject.h"

#include "RUzod/HDF5Failure.h"

#include <H5Cpp.h>
#include <sys/stat.h>
#include <vector>

namespace RUzod::DataIO {

bool CHDF5GroupObject::LoadFromFile(const std::string& /*fileName*/, const std::string& /*groupPath*/) {
    return false;
}

bool CHDF5GroupObject::SaveToFile(const std::string& fileName, const std::string& parentPath,
                                  const std::string& name) {
    lastError.clear();
    BeginHDF5Call();
    try {
        // Truncating would erase an existing file, so that mode is used only when there is none
        // yet.
        H5::H5File file =
            FileExists(fileName) ? H5::H5File(fileName, H5F_ACC_RDWR) : H5::H5File(fileName, H5F_ACC_TRUNC);
        H5::Group group = CreateOrReplaceGroup(file, parentPath, name);
        group.close();
        file.close();
    } catch (const H5::Exception& failure) {
        lastError = DescribeHDF5Failure(failure, fileName);
    }
    return false;
}

// False covers a missing file, one without read access and one that is not HDF5.
bool CHDF5GroupObject::CanOpenFile(const std::string& fileName) {
    lastError.clear();
    BeginHDF5Call();
    try {
        H5::H5File file(fileName, H5F_ACC_RDONLY);
        file.close();
        return true;
    } catch (const H5::Exception&) {
        return false;
    }
}

// Tests only that the path can be queried, so a directory or a file in another format also gives
// true. lastError is not touched.
bool CHDF5GroupObject::FileExists(const std::string& fileName) {
    struct stat status {};
    return ::stat(fileName.c_str(), &status) == 0;
}

// Opens the file only for the test and cannot tell a missing file from a missing group.
bool CHDF5GroupObject::FileHasGroup(const std::string& fileName, const std::string& groupPath) {
    lastError.clear();
    BeginHDF5Call();
    try {
        H5::H5File file(fileName, H5F_ACC_RDONLY);
        H5::Group group = file.openGroup(groupPath);
        group.close();
        file.close();
        return true;
    } catch (const H5::Exception&) {
        return false;
    }
}

std::string CHDF5GroupObject::FileMemberName(const std::string& fileName, std::uint64_t index) {
    lastError.clear();
    BeginHDF5Call();
    try {
        H5::H5File file(fileName, H5F_ACC_RDONLY);
        // The index counts the members of the root group.
        return file.getObjnameByIdx(index);
    } catch (const H5::Exception& failure) {
        lastError = DescribeHDF5Failure(failure, fileName);
        return {};
    }
}

H5::Group CHDF5GroupObject::OpenFileGroup(const std::string& fileName, const std::string& groupPath) {
    lastError.clear();
    BeginHDF5Call();
    try {
        H5::H5File file(fileName, H5F_ACC_RDONLY);
        // The local file object goes away on return, but HDF5 by default keeps the file open while
        // an object in it is open, so the group stays usable. Its access remains read-only.
        return file.openGroup(groupPath);
    } catch (const H5::Exception& failure) {
        lastError = DescribeHDF5Failure(failure, fileName + ":" + groupPath);
        return {};
    }
}

H5::Group CHDF5GroupObject::CreateFileAndGroup(const std::string& fileName, const std::string& parentPath,
                                               const std::string& name) {
    lastError.clear();
    BeginHDF5Call();
    try {
        // An existing file of this name loses its contents. The new one holds only the root group
        // and intermediate groups are not created, so a deeper parentPath ends in an error.
        H5::H5File file(fileName, H5F_ACC_TRUNC);
        return file.createGroup(JoinHDF5Path(parentPath, name));
    } catch (const H5::Exception& failure) {
        lastError = DescribeHDF5Failure(failure, fileName);
        return {};
    }
}

// An existing object of the same name makes this fail; CreateOrReplaceGroup is the variant that
// replaces a group.
H5::Group CHDF5GroupObject::CreateGroup(const H5::H5Location& location, const std::string& name) {
    lastError.clear();
    BeginHDF5Call();
    try {
        return location.createGroup(name);
    } catch (const H5::Exception& failure) {
        lastError = DescribeHDF5Failure(failure, name);
        return {};
    }
}

H5::Group CHDF5GroupObject::CreateOrReplaceGroup(const H5::H5Location& file, const std::string& parentPath,
                                                 const std::string& name) {
    lastError.clear();
    BeginHDF5Call();
    const std::string path = JoinHDF5Path(parentPath, name);
    // A missing parent gives an empty group while lastError stays empty, so callers cannot rely on
    // the text alone to detect it.
    if (!HasGroup(file, parentPath))
        return {};
    try {
        // Removing the old group makes everything below it unreachable through this path. If the
        // path holds a dataset instead, HasGroup is false, nothing is removed and createGroup
        // reports the conflict.
        if (HasGroup(file, path))
            file.unlink(path);
        return file.createGroup(path);
    } catch (const H5::Exception& failure) {
        lastError = DescribeHDF5Failure(failure, path);
        return {};
    }
}

H5::Group CHDF5GroupObject::OpenGroup(const H5::H5Location& location, const std::string& name) {
    lastError.clear();
    BeginHDF5Call();
    try {
        return location.openGroup(name);
    } catch (const H5::Exception& failure) {
        lastError = DescribeHDF5Failure(failure, name);
        return {};
    }
}

// Clears lastError even when the group is absent, so callers must save an earlier error text
// before asking.
bool CHDF5GroupObject::HasGroup(const H5::H5Location& file, const std::string& groupPath) {
    lastError.clear();
    BeginHDF5Call();
    try {
        H5::Group group = file.openGroup(groupPath);
        group.close();
        return true;
    } catch (const H5::Exception&) {
        return false;
    }
}

// Gives the upper bound for the index of MemberName and MemberType. Zero means an empty group or a
// failure, which lastError distinguishes.
std::uint64_t CHDF5GroupObject::MemberCount(const H5::H5Location& group) {
    lastError.clear();
    BeginHDF5Call();
    try {
        return group.getNumObjs();
    } catch (const H5::Exception& failure) {
        lastError = DescribeHDF5Failure(failure, {});
        return 0;
    }
}

std::string CHDF5GroupObject::MemberName(const H5::H5Location& location, std::uint64_t index) {
    lastError.clear();
    BeginHDF5Call();
    try {
        return location.getObjnameByIdx(index);
    } catch (const H5::Exception& failure) {
        lastError = DescribeHDF5Failure(failure, {});
        return {};
    }
}

std::string CHDF5GroupObject::MemberType(const H5::H5Location& location, std::uint64_t index) {
    lastError.clear();
    BeginHDF5Call();
    try {
        // Members are counted by ascending name, the order getObjnameByIdx uses as well, so one
        // index means the same member here and in MemberName.
        switch (location.childObjType(index, H5_INDEX_NAME, H5_ITER_INC)) {
        case H5O_TYPE_GROUP:
            return "Group";
        case H5O_TYPE_DATASET:
            return "DataSet";
        // Other kinds, such as a named datatype, give an empty string without an error text.
        default:
            return {};
        }
    } catch (const H5::Exception& failure) {
        lastError = DescribeHDF5Failure(failure, {});
        return {};
    }
}

H5::DataSet CHDF5GroupObject::OpenDataSet(const H5::H5Location& location, const std::string& name) {
    lastError.clear();
    BeginHDF5Call();
    try {
        return location.openDataSet(name);
    } catch (const H5::Exception& failure) {
        lastError = DescribeHDF5Failure(failure, name);
        return {};
    }
}

// Returns 0 on failure as well as for an object without attributes; valid indexes for
// OpenAttribute lie below the result.
int CHDF5GroupObject::AttributeCount(const H5::H5Object& object) {
    lastError.clear();
    BeginHDF5Call();
    try {
        return object.getNumAttrs();
    } catch (const H5::Exception& failure) {
        lastError = DescribeHDF5Failure(failure, {});
        return 0;
    }
}

H5::Attribute CHDF5GroupObject::OpenAttribute(const H5::H5Object& object, unsigned index) {
    lastError.clear();
    BeginHDF5Call();
    try {
        return object.openAttribute(index);
    } catch (const H5::Exception& failure) {
        lastError = DescribeHDF5Failure(failure, {});
        return {};
    }
}

std::string CHDF5GroupObject::AttributeName(const H5::Attribute& attribute) {
    lastError.clear();
    BeginHDF5Call();
    try {
        return attribute.getName();
    } catch (const H5::Exception& failure) {
        lastError = DescribeHDF5Failure(failure, {});
        return {};
    }
}

// The size is in bytes and covers the whole attribute value, with 0 on failure.
std::uint64_t CHDF5GroupObject::AttributeStorageSize(const H5::Attribute& attribute) {
    lastError.clear();
    BeginHDF5Call();
    try {
        return attribute.getStorageSize();
    } catch (const H5::Exception& failure) {
        lastError = DescribeHDF5Failure(failure, {});
        return 0;
    }
}

bool CHDF5GroupObject::ReadStringAttribute(const H5::Attribute& attribute, std::string& text) {
    lastError.clear();
    BeginHDF5Call();
    // Cleared up front so that a failed read leaves no stale text behind.
    text.clear();
    try {
        const hsize_t size = attribute.getStorageSize();
        const H5::StrType type(H5::PredType::C_S1, size);
        // The stored bytes need not end in zero, so one extra byte guarantees a terminator: an
        // attribute of 3 bytes is read into a buffer of 4.
        std::vector<char> buffer(size + 1, '\0');
        attribute.read(type, buffer.data());
        // Copying stops at the first zero byte, which drops padding but also anything after an
        // embedded zero.
        text.assign(buffer.data());
        return true;
    } catch (const H5::Exception& failure) {
        lastError = DescribeHDF5Failure(failure, {});
        return false;
    }
}

// The value must be laid out as type describes, since the same type is used in the file and in
// memory. An attribute that already exists makes the call fail.
bool CHDF5GroupObject::WriteStringAttribute(const H5::H5Object& object, const std::string& name,
                                            const H5::DataType& type, const void* value) {
    lastError.clear();
    BeginHDF5Call();
    try {
        H5::Attribute attribute = object.createAttribute(name, type, H5::DataSpace(H5S_SCALAR));
        attribute.write(type, value);
        return true;
    } catch (const H5::Exception& failure) {
        lastError = DescribeHDF5Failure(failure, name);
        return false;
    }
}

bool CHDF5GroupObject::WriteStringAttribute(const H5::H5Object& object, const std::string& name,
                                            const std::string& text) {
    // The library has no string type of size 0; an empty text is stored as one zero byte.
    const std::string stored = text.empty() ? std::string(1, '\0') : text;
    lastError.clear();
    BeginHDF5Call();
    try {
        // The size leaves out a terminator: "abc" is stored as exactly 3 bytes, and
        // ReadStringAttribute adds the zero when reading. An empty text, kept as one zero byte,
        // reads back as empty.
        H5::StrType type(H5::PredType::C_S1, stored.size());
        type.setStrpad(H5T_STR_NULLTERM);
        // The called overload reports its own failures; the handler below covers building the
        // string type.
        return WriteStringAttribute(object, name, type, stored.data());
    } catch (const H5::Exception& failure) {
        lastError = DescribeHDF5Failure(failure, name);
        return false;
    }
}

} // namespace RUzod::DataIO
