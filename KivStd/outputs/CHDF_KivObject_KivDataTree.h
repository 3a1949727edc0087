#pragma once
// The tree layout of data files: one group per folder, one dataset per value (doubles, 32-bit
// integers, or texts for enumerations, strings, files and object pointers), and the name,
// complete name and class name of every object as text attributes. A reference is a group with
// the attribute "RefTarget"; a folder that holds a link to another output gets the attribute
// "FloatLink" instead of a dataset for it.
//
// Load copies the stored numbers into the values that exist below the folder (complete names
// are moved from the saved folder to the folder loaded into); LoadAsNewFolder builds a new output
// folder from the file, making the folders and values it needs.
//
// Datasets of numbers of any width are read (files written by other programs often hold 32-bit
// floats or 64-bit integers): the numbers are converted to the value's type when every one of
// them fits it without loss; otherwise the dataset is refused with a message and the value keeps
// its data. Datasets of texts are passed over. A load that reads nothing from a file that holds
// something fails. Groups nest at most kMaxGroupDepth levels: deeper ones are refused.

#include "KivStd/outputs/CHDF_KivObject.h"

#include <cstdint>
#include <memory>
#include <string>

namespace H5 {
class DataSet;
class Group;
class H5Object;
} // namespace H5
namespace RUzod::DataIO {
class CHDF5GroupObject;
}

class KivValue;

class CHDF_KivObject_KivDataTree : public CHDF_KivObject {
public:
    // The deepest nesting of groups that the loads read, deeper than the folders of a model nest.
    static constexpr int kMaxGroupDepth = 2500;

    explicit CHDF_KivObject_KivDataTree(KivFolder* folder);
    ~CHDF_KivObject_KivDataTree() override;

    bool Save(const std::string& fileName) override;
    bool Load(const std::string& fileName) override;
    bool LoadAsNewFolder(const std::string& fileName, EvalMoment moment) override;

    // Writes one object (and a folder's members) into the group.
    virtual void WriteObject(KivObject* object, H5::Group& location);
    // The walks of the two loads over the members of a group, in name order.
    virtual bool LoadIntoExisting(H5::Group& location, KivFolder* folder);
    virtual bool LoadCreatingObjects(H5::Group& location, KivFolder* folder, EvalMoment moment);

protected:
    // The text attribute of a group or dataset; a read failure is added to the error text.
    std::string ReadAttribute(const H5::H5Object& object, const std::string& name);
    // The complete name that stored complete names are moved to.
    std::string CurrentRootCompleteName() const;
    std::string Reroot(const std::string& text) const;
    // Opens the file's top group; false (with the reason in the error text) when it cannot.
    bool OpenTopGroup(const std::string& fileName, H5::Group& top);
    // Binds the reference to the target text moved to the folder loaded into.
    void RetargetReference(const std::string& target, KivObject* reference);
    // The same for the reference of a stored complete name below the folder; one not found is
    // reported (false).
    bool RetargetStoredReference(KivFolder* folder, const std::string& completeName,
                                 const std::string& target);
    // Reads a dataset of numbers into the existing value of the complete name when it is of the
    // dataset's kind (1 float, 2 integer); otherwise reports it (false).
    bool ReadExistingValue(H5::DataSet& dataSet, KivFolder* folder, const std::string& completeName,
                           int kind);
    // Reads a dataset of numbers into the value found or made for the complete name.
    void ReadFoundOrMadeValue(H5::DataSet& dataSet, KivFolder* folder, const std::string& completeName,
                              const std::string& name, int kind, EvalMoment moment);
    // For the load that makes objects: reads the name, moved complete name and class name of a
    // member group of `location`. A reference is queued to be bound once every object exists and
    // a float link is passed over; both give false.
    bool IsStoredFolder(const H5::Group& location, const H5::Group& group, std::string& name,
                        std::string& completeName, std::string& className);
    // Reads a dataset of numbers into the value: it takes the stored shape when its class allows
    // that shape, and the numbers converted to its type. A shape the value cannot take (or, with
    // `keepElementCount`, another element count than a non-scalar value has) or a number that
    // does not fit the value's type leaves it alone and is reported.
    void ReadNumbers(H5::DataSet& dataSet, KivValue* value, const std::string& completeName,
                     bool keepElementCount);
    // 1 for a dataset of floating-point numbers, 2 for integers (of any width), 0 for texts, -1
    // for anything else.
    static int NumberKind(const H5::DataSet& dataSet);
    // Counts one more level of nested groups for the walks; false (reported once) when the
    // group would lie deeper than kMaxGroupDepth.
    bool EnterGroupLevel();
    void LeaveGroupLevel() { --m_groupDepth; }
    // False with a message when nothing was read although the walk met members.
    bool CheckSomethingWasRead(const std::string& fileName);
    // The float (kind 1) or integer value found for a complete name, or one made in the folder.
    KivValue* FindOrMakeValue(KivFolder* folder, const std::string& completeName, const std::string& name,
                              int kind, int rank, EvalMoment moment);

    std::string m_newFolderCompleteName;
    std::string m_storedRootCompleteName;
    std::unique_ptr<RUzod::DataIO::CHDF5GroupObject> m_group;
    // What the walk of a load met and read: members of groups, and values and references read.
    std::uint64_t m_membersMet = 0;
    std::uint64_t m_objectsRead = 0;
    int m_groupDepth = 0;
    bool m_depthReported = false;

private:
    // Lists the members of the group in name order and opens each group or dataset for the
    // reader of its kind; false when the listing fails or a member cannot be opened or read.
    template <typename GroupReader, typename DataSetReader>
    bool ReadMembers(H5::Group& location, bool stepProgress, GroupReader readGroup,
                     DataSetReader readDataSet);
    void WriteValue(H5::Group& location, KivValue* value);
    void WriteAttribute(const H5::Group& group, const std::string& name, const std::string& text);
    void WriteGroupAttributes(const H5::Group& group, const KivObject* object);
};
