#pragma once
// Files, groups, group members and string attributes of HDF5 files, for the data-file
// writers and readers and the stored form of matrices. No library failure leaves these
// operations: each one keeps the failure's text (GetLastError) and returns a neutral result
// (false, 0, an empty text or an invalid handle).

#include "RUzod/hdf5/HDF5Forward.h"

#include <cstdint>
#include <string>

namespace RUzod::DataIO {

class CHDF5GroupObject {
public:
    CHDF5GroupObject() = default;
    CHDF5GroupObject(const CHDF5GroupObject&) = default;
    CHDF5GroupObject& operator=(const CHDF5GroupObject&) = default;
    virtual ~CHDF5GroupObject() = default;

    // Loads the object's data from a group of a file. This base loads nothing and answers false.
    virtual bool LoadFromFile(const std::string& fileName, const std::string& groupPath);
    // Saves the object's data as the group parentPath + "/" + name of a file (made when it does
    // not exist). This base only makes the (empty) group and answers false.
    virtual bool SaveToFile(const std::string& fileName, const std::string& parentPath,
                            const std::string& name);

    // True when the file opens read-only as an HDF5 file. Records nothing.
    bool CanOpenFile(const std::string& fileName);
    // True when the operating system knows the name (a folder counts too).
    static bool FileExists(const std::string& fileName);
    // True when the file opens read-only and has the group. Records nothing.
    bool FileHasGroup(const std::string& fileName, const std::string& groupPath);
    // Name of the member at the index of the file's root group (members in name order).
    std::string FileMemberName(const std::string& fileName, std::uint64_t index);
    // Opens the file read-only and the group in it; the group keeps the file open.
    H5::Group OpenFileGroup(const std::string& fileName, const std::string& groupPath);
    // Creates the file anew (replacing one of that name) with the group parentPath + "/" + name.
    H5::Group CreateFileAndGroup(const std::string& fileName, const std::string& parentPath,
                                 const std::string& name);
    H5::Group CreateGroup(const H5::H5Location& location, const std::string& name);
    // Makes parentPath + "/" + name a new, empty group, deleting a group of that path first.
    // An invalid group, without a recorded text, when parentPath is not a group of the file.
    H5::Group CreateOrReplaceGroup(const H5::H5Location& file, const std::string& parentPath,
                                   const std::string& name);
    H5::Group OpenGroup(const H5::H5Location& location, const std::string& name);
    // True when the path opens as a group. Records nothing.
    bool HasGroup(const H5::H5Location& file, const std::string& groupPath);
    std::uint64_t MemberCount(const H5::H5Location& group);
    std::string MemberName(const H5::H5Location& location, std::uint64_t index);
    // "Group", "DataSet", or an empty text for any other kind of member.
    std::string MemberType(const H5::H5Location& location, std::uint64_t index);
    H5::DataSet OpenDataSet(const H5::H5Location& location, const std::string& name);
    int AttributeCount(const H5::H5Object& object);
    H5::Attribute OpenAttribute(const H5::H5Object& object, unsigned index);
    std::string AttributeName(const H5::Attribute& attribute);
    std::uint64_t AttributeStorageSize(const H5::Attribute& attribute);
    // Reads a fixed-length string attribute of any size; the text ends at the first zero byte.
    // A failure leaves the text empty and answers false.
    bool ReadStringAttribute(const H5::Attribute& attribute, std::string& text);
    // Creates a scalar attribute of the type and writes the value buffer with that type.
    bool WriteStringAttribute(const H5::H5Object& object, const std::string& name, const H5::DataType& type,
                              const void* value);
    // Writes the text as a scalar fixed-length ASCII string of exactly its length, without a
    // stored terminator.
    bool WriteStringAttribute(const H5::H5Object& object, const std::string& name, const std::string& text);

    // The text of the failure of this object's most recent operation; empty when it succeeded.
    std::string GetLastError() const { return lastError; }

protected:
    std::string lastError;
};

} // namespace RUzod::DataIO
