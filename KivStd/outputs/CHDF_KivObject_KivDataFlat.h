#pragma once
// The flat layout of data files: the top group holds one table "TreeStructure" with a record per
// object of the saved subtree (depth first, the saved folder first) and two long arrays,
// "KivFloats" and "KivInts", into which every float and integer value writes one block: its
// dimension sizes, then its elements. The top group's attribute "RootName" keeps the complete
// name of the saved folder, so that stored reference targets can be moved to another folder.
//
// A load checks every record of the file (owner indices, block positions and lengths, dimension
// sizes) before it uses any of them; a file with a damaged record is refused as a whole.

#include "KivStd/outputs/CHDF_KivObject.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace H5 {
class DataSet;
class Group;
} // namespace H5
namespace RUzod::DataIO {
class CHDF5DataSetObject;
class CHDF5GroupObject;
} // namespace RUzod::DataIO

class KivValue;

// One object of the saved subtree as the table "TreeStructure" holds it. Absent texts stay empty
// optionals; unused numbers are -1.
struct TreeStructureRecord {
    std::optional<std::string> name;
    std::optional<std::string> className;
    std::optional<std::string> refTarget;
    std::optional<std::string> floatLink;
    std::optional<std::string> dataType;
    std::int32_t puid = -1;
    std::int32_t dims = -1;
    std::int32_t startIndex = -1;
    std::int32_t length = -1;
};

class CHDF_KivObject_KivDataFlat : public CHDF_KivObject {
public:
    explicit CHDF_KivObject_KivDataFlat(KivFolder* root);
    ~CHDF_KivObject_KivDataFlat() override;

    bool Save(const std::string& fileName) override;
    bool Load(const std::string& fileName) override;
    bool LoadAsNewFolder(const std::string& fileName, EvalMoment moment) override;

    // Writes the three datasets of the root object's subtree into the group.
    virtual void WriteTree(H5::Group& group);

    // Reads and checks the file's records and value arrays; false with the reasons in the error
    // text.
    bool ReadFile(const std::string& fileName);
    bool LoadIntoExisting(KivFolder* root);
    bool LoadCreatingObjects(EvalMoment moment);
    // The root object's complete name, then the names of the record's owners and its own.
    std::string RecordCompleteName(std::size_t index) const;

    const std::vector<TreeStructureRecord>& GetRecords() const { return m_records; }

private:
    void WriteObjectRecord(KivObject* object, H5::Group& group, std::int32_t ownerIndex);
    void WriteBlock(H5::Group& group, bool isFloat, const void* block, std::size_t length);
    void WriteTreeStructure(H5::Group& group);
    void ReadDataSets(H5::Group& top);
    // Checks every record against the others and the value arrays; describes each problem.
    bool CheckRecords();
    // Gives the value the block's shape (when its class allows it) and elements.
    void ApplyBlock(const TreeStructureRecord& record, KivValue* value, const std::string& path);

    std::string m_newFolderCompleteName;
    std::string m_savedRootName;
    std::vector<TreeStructureRecord> m_records;
    std::vector<double> m_floats;
    std::vector<std::int32_t> m_ints;
    std::unique_ptr<RUzod::DataIO::CHDF5GroupObject> m_group;
    std::unique_ptr<RUzod::DataIO::CHDF5DataSetObject> m_floatWrapper;
    std::unique_ptr<RUzod::DataIO::CHDF5DataSetObject> m_intWrapper;
    std::unique_ptr<H5::DataSet> m_floatDataSet;
    std::unique_ptr<H5::DataSet> m_intDataSet;
    std::int64_t m_floatOffset = 0;
    std::int64_t m_intOffset = 0;
    // The lengths of all blocks of the save, for the chunks of the two arrays.
    std::int64_t m_floatTotal = 0;
    std::int64_t m_intTotal = 0;
};
