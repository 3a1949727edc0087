/*
 * Saves and loads a subtree as three flat lists: one of float numbers, one of integers and one of
 * records that describe the objects. Saving walks the tree once, appends each value's block to its
 * list and notes the position in the object's record; the records are written last. Loading reads
 * all lists into memory and checks the records before any object is touched. It then either fills
 * existing objects found by path or creates a new folder, whose references are made at the end.
 */
#include "KivStd/outputs/CHDF_KivObject_KivDataFlat.h"

#include "KivStd/outputs/KivOutputFolder.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivRefObject.h"
#include "RUzod/hdf5/CHDF5DataSetObject.h"
#include "RUzod/hdf5/CHDF5GroupObject.h"
#include "core/LogStream.h"
#include "core/LogTarget.h"

#include <H5Cpp.h>
#include <boost/numeric/conversion/cast.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

using RUzod::DataIO::CHDF5DataSetObject;
using RUzod::DataIO::CHDF5GroupObject;
using RUzod::DataIO::HSize;

namespace {

// The record as the library reads and writes it: five text pointers and four integers.
struct StoredRecord {
    // In each of the five texts a null pointer stands for an absent text, which is kept apart from
    // an empty one.
    const char* name;
    const char* className;
    const char* refTarget;
    const char* floatLink;
    const char* dataType;
    // The index of the owning folder's record in the same list; -1 marks the root.
    std::int32_t puid;
    // How many numbers at the head of the block are dimension sizes. A scalar has one.
    std::int32_t dims;
    // Where the block begins in KivFloats or KivInts, counted in elements and including its sizes.
    std::int32_t startIndex;
    // Sizes and elements together: a 2 by 3 matrix has dims 2 and length 2 + 6 = 8.
    std::int32_t length;
};
// Five pointers of 8 bytes and four integers of 4 bytes make 40 + 16 = 56, with no padding between
// them.
static_assert(sizeof(StoredRecord) == 56, "the records of TreeStructure have 56 bytes");

H5::CompType RecordType() {
    // This type describes StoredRecord in memory and serves both writing and reading, so a changed
    // field must be changed here too. HDF5 matches the members of a compound by name, so the names
    // are part of the file format.
    H5::StrType text(H5::PredType::C_S1, H5T_VARIABLE);
    text.setStrpad(H5T_STR_NULLTERM);
    text.setCset(H5T_CSET_ASCII);
    H5::CompType type(sizeof(StoredRecord));
    type.insertMember("name", offsetof(StoredRecord, name), text);
    type.insertMember("className", offsetof(StoredRecord, className), text);
    type.insertMember("refTarget", offsetof(StoredRecord, refTarget), text);
    type.insertMember("floatLink", offsetof(StoredRecord, floatLink), text);
    type.insertMember("dataType", offsetof(StoredRecord, dataType), text);
    type.insertMember("puid", offsetof(StoredRecord, puid), H5::PredType::NATIVE_INT32);
    type.insertMember("dims", offsetof(StoredRecord, dims), H5::PredType::NATIVE_INT32);
    type.insertMember("startIndex", offsetof(StoredRecord, startIndex), H5::PredType::NATIVE_INT32);
    type.insertMember("length", offsetof(StoredRecord, length), H5::PredType::NATIVE_INT32);
    return type;
}

const char* TextOrNull(const std::optional<std::string>& text) {
    // The pointer is borrowed from the record: it holds only while the record's text lives and
    // stays unchanged.
    return text ? text->c_str() : nullptr;
}

std::optional<std::string> CopyText(const char* text) {
    return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

bool IsText(const std::optional<std::string>& text, const char* expected) {
    // An absent text equals nothing, so a record without a data type fails each of these tests.
    return text && *text == expected;
}

// The smallest chunk of the value datasets, in elements.
constexpr HSize kMinimumChunk = 8192;

std::int32_t Int32(std::int64_t number) {
    // Throws when the number does not fit 32 bits. Save catches this and turns it into an error
    // text.
    return boost::numeric_cast<std::int32_t>(number);
}

// The block a value writes into its long array: its `dims` dimension sizes (1 for a scalar),
// then its elements.
template <typename T> std::vector<T> ValueBlock(const AData& data, const T* elements, std::size_t dims) {
    const int rank = data.GetRank();
    const int count = data.GetCount();
    // A 2 by 3 matrix with the elements 1 to 6 becomes 2, 3, 1, 2, 3, 4, 5, 6, and the scalar 5
    // becomes 1, 5. The caller must pass at least one size even for rank 0, because the 1 of a
    // scalar is written there.
    std::vector<T> block(dims + static_cast<std::size_t>(count));
    for (int i = 0; i < rank; ++i)
        block[static_cast<std::size_t>(i)] = static_cast<T>(data.GetSize(i));
    if (rank == 0)
        block[0] = 1;
    if (count > 0)
        std::copy_n(elements, count, block.begin() + static_cast<std::ptrdiff_t>(dims));
    return block;
}

// The lengths of the blocks that the float and the integer values of the subtree write.
void SumBlockLengths(KivObject* root, std::int64_t& floats, std::int64_t& ints) {
    floats = 0;
    ints = 0;
    std::vector<KivObject*> pending{root};
    while (!pending.empty()) {
        KivObject* object = pending.back();
        pending.pop_back();
        if (object->IsFolder()) {
            for (KivObject* member : static_cast<KivFolder*>(object)->GetMembers())
                pending.push_back(member);
            continue;
        }
        const bool isFloat = IsKivFloat(object);
        if (!isFloat && !IsKivInt(object))
            continue;
        const AData& data = *static_cast<KivValue*>(object)->GetData();
        // This must stay the same length that WriteObjectRecord computes, since the chunk size of
        // the datasets is derived from these sums.
        const std::int64_t length = std::max(data.GetRank(), 1) + static_cast<std::int64_t>(data.GetCount());
        (isFloat ? floats : ints) += length;
    }
}

} // namespace

CHDF_KivObject_KivDataFlat::CHDF_KivObject_KivDataFlat(KivFolder* root) : CHDF_KivObject(root) {}

CHDF_KivObject_KivDataFlat::~CHDF_KivObject_KivDataFlat() = default;

// --- Writing --------------------------------------------------------------------------------

bool CHDF_KivObject_KivDataFlat::Save(const std::string& fileName) {
    // The total must be known before the first ProgressStep, which shows nothing while it is zero;
    // WriteTree also reserves its records by it.
    m_totalObjectCount = CountSubtreeObjects(m_root);
    BeginProgress("Saving");
    SaveReplacing(fileName, [&](H5::H5File& file) {
        m_group = std::make_unique<CHDF5GroupObject>();
        H5::Group top = m_group->CreateGroup(file, std::string(m_root->GetName().GetView()));
        if (!m_group->GetLastError().empty()) {
            m_errorText += "Unable to open output file " + fileName + ". Operation skipped\n" +
                           m_group->GetLastError() + "\n";
            return;
        }
        if (!m_group->WriteStringAttribute(top, "FileType", "Flat"))
            m_errorText += "Saving attribute of Flat is failed.\n";
        // The complete name is stored so that a load under another name can turn the stored
        // reference paths into paths below its own root.
        const std::string rootName = KivObject::GetCompleteName(m_root);
        if (!m_group->WriteStringAttribute(top, "RootName", rootName))
            m_errorText += "Saving attribute of " + rootName + " is failed.\n";
        try {
            // Only numbers that are too large are handled here. Exceptions of the HDF5 library
            // pass on to SaveReplacing, which then leaves the target file as it was.
            WriteTree(top);
        } catch (const boost::numeric::bad_numeric_cast&) {
            m_errorText +=
                "The saved values do not fit the flat layout: an index or length is above 2147483647.\n";
        }
    });
    // WriteTree releases the datasets itself when it finishes; these resets serve the case that an
    // exception cut it short.
    m_floatDataSet.reset();
    m_intDataSet.reset();
    m_floatWrapper.reset();
    m_intWrapper.reset();
    m_group.reset();
    EndProgress();
    return m_errorText.empty();
}

void CHDF_KivObject_KivDataFlat::WriteTree(H5::Group& group) {
    m_records.clear();
    m_records.reserve(m_totalObjectCount);
    m_floatWrapper = std::make_unique<CHDF5DataSetObject>(0, nullptr, &H5::PredType::NATIVE_DOUBLE);
    m_intWrapper = std::make_unique<CHDF5DataSetObject>(0, nullptr, &H5::PredType::NATIVE_INT32);
    m_floatOffset = 0;
    m_intOffset = 0;
    // The totals must be known before the walk, because the first block of each kind creates its
    // dataset and fixes the chunk size.
    SumBlockLengths(m_root, m_floatTotal, m_intTotal);
    WriteObjectRecord(m_root, group, -1);
    m_floatDataSet.reset();
    m_intDataSet.reset();
    m_floatWrapper.reset();
    m_intWrapper.reset();
    // Comes after the walk, since the positions in the records are complete only then.
    WriteTreeStructure(group);
    m_records.clear();
}

void CHDF_KivObject_KivDataFlat::WriteObjectRecord(KivObject* object, H5::Group& group,
                                                   std::int32_t ownerIndex) {
    ProgressStep();
    // The record is appended before those of the members, so an owner's index is smaller than
    // theirs. For a root holding folder A with value x the owner indexes are -1, 0 and 1.
    // CheckRecords and the creating load rely on this order.
    const auto index = static_cast<std::int32_t>(m_records.size());
    // Appending further records may move the list, so this reference must not be used after the
    // recursion into the members.
    TreeStructureRecord& record = m_records.emplace_back();
    record.name = std::string(object->GetName().GetView());
    record.className = RegistryClassName(object);
    record.puid = ownerIndex;
    if (object->IsFolder()) {
        record.dataType = "Folder";
        for (KivObject* member : static_cast<KivFolder*>(object)->GetMembers())
            WriteObjectRecord(member, group, Int32(index));
        return;
    }
    const bool isFloat = IsKivFloat(object);
    if (isFloat || IsKivInt(object)) {
        const AData& data = *static_cast<KivValue*>(object)->GetData();
        const int rank = data.GetRank();
        const int count = data.GetCount();
        const std::size_t dims = rank == 0 ? 1 : static_cast<std::size_t>(rank);
        const std::size_t length = dims + static_cast<std::size_t>(count);
        // Each kind has its own running position. A float scalar followed by a 2 by 3 float matrix
        // gets start 0 with length 2, then start 2 with length 8, and leaves the position at 10.
        std::int64_t& offset = isFloat ? m_floatOffset : m_intOffset;
        TreeStructureRecord& current = m_records[static_cast<std::size_t>(index)];
        current.dataType = isFloat ? "FloatValue" : "IntValue";
        current.startIndex = Int32(offset);
        current.dims = Int32(static_cast<std::int64_t>(dims));
        current.length = Int32(static_cast<std::int64_t>(length));
        // The result is not needed: the call throws when the end of the block passes the 32-bit
        // range, before the block is written.
        Int32(offset + static_cast<std::int64_t>(length));
        if (isFloat)
            WriteBlock(group, true, ValueBlock(data, data.DoubleElements(), dims).data(), length);
        else
            WriteBlock(group, false, ValueBlock(data, data.IntElements(), dims).data(), length);
        offset += static_cast<std::int64_t>(length);
        return;
    }
    // An object that is no folder, number or reference keeps a record without a data type, which
    // both ways of loading skip.
    if (IsKivRefObject(object)) {
        KivObject* target = object->GetLinkedTarget();
        // A reference without a target stores its own complete name, so the target text is not
        // empty, as CheckRecords demands.
        record.dataType = "RefTarget";
        record.refTarget =
            KivObject::GetCompleteName(object->IsReferenceFlagSet() && target != nullptr ? target : object);
    }
}

void CHDF_KivObject_KivDataFlat::WriteBlock(H5::Group& group, bool isFloat, const void* block,
                                            std::size_t length) {
    CHDF5DataSetObject& wrapper = isFloat ? *m_floatWrapper : *m_intWrapper;
    std::unique_ptr<H5::DataSet>& dataSet = isFloat ? m_floatDataSet : m_intDataSet;
    const char* name = isFloat ? "KivFloats" : "KivInts";
    const HSize size = length;
    int first = 0;
    // The dataset is created with its first block, so a tree without integers yields a file
    // without KivInts. Its extent is then already that of the block, which the flag 1 tells the
    // wrapper; later blocks pass 0.
    if (!dataSet) {
        // Chunks of at least kMinimumChunk elements: a small first block (2 for a scalar) would
        // otherwise split the values into millions of chunks. Values that need less than that
        // together make one chunk of their size. Readers do not see the chunking.
        const auto total = static_cast<HSize>(isFloat ? m_floatTotal : m_intTotal);
        // With 10 numbers in total the chunk is 10. With 20000 in total and a first block of 2 it
        // is 8192, and with a first block of 50000 it is 50000.
        const HSize chunk =
            total <= kMinimumChunk ? std::max<HSize>({total, size, 1}) : std::max<HSize>(size, kMinimumChunk);
        try {
            H5::Exception::dontPrint();
            // The list grows with each block, so its maximum size is unlimited; HDF5 allows that
            // only for chunked datasets.
            const HSize unlimited = H5S_UNLIMITED;
            H5::DSetCreatPropList properties;
            properties.setChunk(1, &chunk);
            dataSet = std::make_unique<H5::DataSet>(
                group.createDataSet(name, isFloat ? H5::PredType::NATIVE_DOUBLE : H5::PredType::NATIVE_INT32,
                                    H5::DataSpace(1, &size, &unlimited), properties));
        } catch (const H5::Exception& error) {
            m_errorText +=
                std::string("The dataset ") + name + " can not be created: " + error.getDetailMsg() + "\n";
            return;
        }
        first = 1;
    }
    if (dataSet->getId() <= 0)
        return;
    wrapper.WriteBlock(*dataSet, 1, &size, block, first);
    // The last record is that of the value being written, because its block follows directly after
    // its record was appended.
    if (!wrapper.GetLastError().empty())
        m_errorText += std::string("Writing the values of ") + TextOrNull(m_records.back().name) + " into " +
                       name + " is failed: " + wrapper.GetLastError() + "\n";
}

void CHDF_KivObject_KivDataFlat::WriteTreeStructure(H5::Group& group) {
    const H5::CompType type = RecordType();
    // These entries only point into the texts of m_records, which must stay unchanged until the
    // dataset is written.
    std::vector<StoredRecord> stored;
    stored.reserve(m_records.size());
    for (const TreeStructureRecord& record : m_records)
        stored.push_back({TextOrNull(record.name), TextOrNull(record.className), TextOrNull(record.refTarget),
                          TextOrNull(record.floatLink), TextOrNull(record.dataType), record.puid, record.dims,
                          record.startIndex, record.length});
    const HSize size = stored.size();
    CHDF5DataSetObject wrapper(1, &size, &type);
    if (!wrapper.WriteByPath(group, "TreeStructure", stored.data()))
        m_errorText += "Writing TreeStructure is failed: " + wrapper.GetLastError() + "\n";
}

// --- Reading --------------------------------------------------------------------------------

bool CHDF_KivObject_KivDataFlat::ReadFile(const std::string& fileName) {
    m_group = std::make_unique<CHDF5GroupObject>();
    // The number of records is not known yet. With a total of zero this step counts without moving
    // the display.
    ProgressStep();
    const std::string topName = m_group->FileMemberName(fileName, 0);
    if (topName.empty()) {
        m_errorText += "The file " + fileName + " holds no data. " + m_group->GetLastError() + "\n";
    } else {
        H5::Group top = m_group->OpenFileGroup(fileName, topName);
        if (!m_group->GetLastError().empty()) {
            m_errorText +=
                "The top group of " + fileName + " can not be opened: " + m_group->GetLastError() + "\n";
        } else {
            std::string failure;
            // A file without this attribute is accepted: the saved root name stays as it was and
            // no failure is noted. With an empty name Reroot returns its texts unchanged.
            ReadTextAttribute(top, "RootName", m_savedRootName, failure);
            m_errorText += failure;
            ReadDataSets(top);
            // Runs only after all datasets are in memory, because the records are compared with
            // both number lists, whatever order the file keeps them in.
            if (m_errorText.empty())
                CheckRecords();
        }
    }
    m_group.reset();
    if (m_errorText.empty())
        return true;
    m_errorText = "HDF read warnings: \n" + m_errorText;
    return false;
}

void CHDF_KivObject_KivDataFlat::ReadDataSets(H5::Group& top) {
    const std::uint64_t n = m_group->MemberCount(top);
    bool haveRecords = false;
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::string name = m_group->MemberName(top, i);
        // Other members of the group are ignored, so a file may hold additional data.
        if (name != "KivFloats" && name != "KivInts" && name != "TreeStructure")
            continue;
        H5::DataSet dataSet = m_group->OpenDataSet(top, name);
        if (!m_group->GetLastError().empty()) {
            m_errorText += "The dataset " + name + " can not be opened: " + m_group->GetLastError() + "\n";
            continue;
        }
        try {
            const H5::DataSpace space = dataSet.getSpace();
            if (space.getSimpleExtentNdims() != 1) {
                m_errorText += "The dataset " + name + " is not a list.\n";
                continue;
            }
            const hssize_t count = space.getSimpleExtentNpoints();
            // Records address the lists with 32-bit indexes, so a longer list is refused before
            // memory is allocated for it.
            if (count < 0 || count > std::numeric_limits<std::int32_t>::max()) {
                m_errorText += "The dataset " + name + " is too large.\n";
                continue;
            }
            const H5::DataType stored = dataSet.getDataType();
            if (name == "KivFloats") {
                // The stored type must be exactly the native one: 32-bit floats are refused, not
                // converted.
                if (!(stored == H5::PredType::NATIVE_DOUBLE)) {
                    m_errorText += "The dataset KivFloats does not hold 64-bit floating-point numbers.\n";
                    continue;
                }
                m_floats.assign(static_cast<std::size_t>(count), 0.0);
                dataSet.read(m_floats.data(), H5::PredType::NATIVE_DOUBLE);
            } else if (name == "KivInts") {
                if (!(stored == H5::PredType::NATIVE_INT32)) {
                    m_errorText += "The dataset KivInts does not hold 32-bit integers.\n";
                    continue;
                }
                m_ints.assign(static_cast<std::size_t>(count), 0);
                dataSet.read(m_ints.data(), H5::PredType::NATIVE_INT32);
            } else {
                if (stored.getClass() != H5T_COMPOUND) {
                    m_errorText += "The dataset TreeStructure does not hold records.\n";
                    continue;
                }
                const H5::CompType type = RecordType();
                const H5::CompType storedType = dataSet.getCompType();
                // Each expected member must be present, in whatever order; additional members are
                // ignored. The exception is caught below and becomes an error text.
                for (int m = 0; m < type.getNmembers(); ++m)
                    if (storedType.getMemberIndex(type.getMemberName(static_cast<unsigned>(m))) < 0)
                        throw H5::DataTypeIException("TreeStructure", "a member of the records is missing");
                std::vector<StoredRecord> stored(
                    static_cast<std::size_t>(count),
                    StoredRecord{nullptr, nullptr, nullptr, nullptr, nullptr, -1, -1, -1, -1});
                dataSet.read(stored.data(), type);
                m_records.clear();
                // The texts are copied here because the next call frees the memory the library
                // allocated for them.
                for (const StoredRecord& record : stored)
                    m_records.push_back({CopyText(record.name), CopyText(record.className),
                                         CopyText(record.refTarget), CopyText(record.floatLink),
                                         CopyText(record.dataType), record.puid, record.dims,
                                         record.startIndex, record.length});
                H5::DataSet::vlenReclaim(stored.data(), type, space);
                // From here on the progress display has a total, which is the number of records
                // and not of tree objects.
                m_totalObjectCount = m_records.size();
                haveRecords = true;
            }
        } catch (const H5::Exception& error) {
            m_errorText += "The dataset " + name + " can not be read: " + error.getDetailMsg() + "\n";
        }
    }
    // Only the records are required. A missing number list stays empty, and CheckRecords then
    // reports the values that point into it.
    if (!haveRecords && m_errorText.empty())
        m_errorText += "The file has no dataset TreeStructure.\n";
}

bool CHDF_KivObject_KivDataFlat::CheckRecords() {
    // Checking goes on after a damaged record, so the text names all of them; success means that
    // this call added nothing. The loading methods index the lists without further range checks
    // and depend on it.
    const std::size_t before = m_errorText.size();
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        const TreeStructureRecord& record = m_records[i];
        std::string problem;
        // The owner must come earlier in the list, which rules out cycles and lets
        // RecordCompleteName reach the root. The index is tested before it is used to look up the
        // owner's data type. A name with a dot is refused because paths are split at dots. The
        // root's own name is not checked here, since only the creating load uses it.
        if (i == 0 ? record.puid != -1
                   : record.puid < 0 || static_cast<std::size_t>(record.puid) >= i ||
                         !IsText(m_records[static_cast<std::size_t>(record.puid)].dataType, "Folder"))
            problem = "its owner index " + std::to_string(record.puid) + " names no earlier folder record";
        else if (i > 0 &&
                 (!record.name || record.name->empty() || record.name->find('.') != std::string::npos))
            problem = "it has no usable name";
        else if (record.dataType && !IsText(record.dataType, "Folder") &&
                 !IsText(record.dataType, "FloatValue") && !IsText(record.dataType, "IntValue") &&
                 !IsText(record.dataType, "RefTarget"))
            problem = "its data type " + *record.dataType + " is unknown";
        else if (IsText(record.dataType, "RefTarget") && (!record.refTarget || record.refTarget->empty()))
            problem = "its reference has no target";
        else if (IsText(record.dataType, "FloatValue") || IsText(record.dataType, "IntValue")) {
            const bool isFloat = IsText(record.dataType, "FloatValue");
            const std::int64_t available = isFloat ? static_cast<std::int64_t>(m_floats.size())
                                                   : static_cast<std::int64_t>(m_ints.size());
            // The end is computed in 64 bits, since start and length can each be close to the
            // 32-bit limit and their sum would overflow.
            if (record.dims < 1 || record.dims > 32 || record.startIndex < 0 || record.length < record.dims ||
                static_cast<std::int64_t>(record.startIndex) + record.length > available) {
                problem = "its block (start " + std::to_string(record.startIndex) + ", length " +
                          std::to_string(record.length) + ", " + std::to_string(record.dims) +
                          " sizes) lies outside the " + std::to_string(available) + " stored values";
            } else {
                // For the sizes 2 and 3 with length 8 the product 6 equals 8 - 2, so the record
                // passes. The limit is tested after each factor, so the 64-bit product cannot
                // overflow.
                std::int64_t product = 1;
                for (std::int32_t d = 0; d < record.dims && problem.empty(); ++d) {
                    const std::size_t at = static_cast<std::size_t>(record.startIndex + d);
                    const double size = isFloat ? m_floats[at] : m_ints[at];
                    // Written as a negated range test so that a NaN from the float list fails as
                    // well. A size such as 2.5 is caught by the comparison with its truncated
                    // value.
                    if (!(size >= 0.0 && size <= 2147483647.0) || std::trunc(size) != size)
                        problem = "its block has a dimension size that is no count";
                    else if ((product *= static_cast<std::int64_t>(size)) > 2147483647)
                        problem = "its block has too many elements";
                }
                if (problem.empty() && product != record.length - record.dims)
                    problem = "its block holds " + std::to_string(record.length - record.dims) +
                              " elements, its sizes " + std::to_string(product);
            }
        }
        if (!problem.empty())
            m_errorText += "Record " + std::to_string(i) + " (" + record.name.value_or("") +
                           ") of TreeStructure is damaged: " + problem + ".\n";
    }
    return m_errorText.size() == before;
}

std::string CHDF_KivObject_KivDataFlat::RecordCompleteName(std::size_t index) const {
    std::vector<std::size_t> chain;
    // Climbs from the record to the root and collects the indexes on the way, then names them in
    // reverse. The root's stored name is left out, and the current root's complete name takes its
    // place: with the root "Main.Out", value x in folder A gives "Main.Out.A.x". The loop ends
    // only for records that passed CheckRecords.
    for (std::size_t at = index; m_records[at].puid != -1; at = static_cast<std::size_t>(m_records[at].puid))
        chain.push_back(at);
    std::string path = KivObject::GetCompleteName(m_root);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        path += "." + m_records[*it].name.value_or("");
    return path;
}

void CHDF_KivObject_KivDataFlat::ApplyBlock(const TreeStructureRecord& record, KivValue* value,
                                            const std::string& path) {
    // The record must have passed CheckRecords, and the value's kind must match its data type; the
    // callers test the latter.
    const bool isFloat = IsText(record.dataType, "FloatValue");
    const auto start = static_cast<std::size_t>(record.startIndex);
    std::vector<std::int32_t> sizes;
    for (std::int32_t d = 0; d < record.dims; ++d)
        sizes.push_back(static_cast<std::int32_t>(isFloat ? m_floats[start + static_cast<std::size_t>(d)]
                                                          : m_ints[start + static_cast<std::size_t>(d)]));
    AData* data = value->GetData();
    const ADimensions* declared = value->GetDeclaredShape();
    // A scalar is stored with the single size 1: a value that is a scalar stays one.
    const bool scalarValue =
        (data->GetRank() == 0 && data->GetCount() == 1) || (declared->IsFixed() && declared->GetRank() == 0);
    // Without sizes the value keeps rank 0. A value that is an array keeps the size 1 and becomes
    // a list of one element.
    if (sizes.size() == 1 && sizes[0] == 1 && scalarValue)
        sizes.clear();
    sizes.push_back(ADimensions::EndMarker);
    // A value with an undefined shape takes any sizes. Otherwise a mismatch is reported and the
    // value keeps its old sizes and elements.
    if (declared->GetKind() != ADimensions::KindUndefined && !declared->IsCompatible(sizes.data())) {
        m_errorText += "\nThe size of " + path +
                       " is not identical with the size of the same object in the .kivdata.h5 file.\n";
        return;
    }
    // The sizes are set before the elements are copied, so that the data has room for them.
    data->SetDimensions(sizes.data());
    const int count = record.length - record.dims;
    // The elements follow the sizes: with start 2, dims 2 and length 8 the six elements at 4 to 9
    // are copied to position 0 onwards. An empty value ends with its sizes.
    if (count > 0)
        data->CopyRange(isFloat ? static_cast<const void*>(m_floats.data())
                                : static_cast<const void*>(m_ints.data()),
                        0, record.startIndex + record.dims, count);
}

bool CHDF_KivObject_KivDataFlat::Load(const std::string& fileName) {
    BeginProgress("Loading");
    // The objects are touched only when the whole file was read and checked without a message.
    if (ReadFile(fileName))
        LoadIntoExisting(m_root);
    EndProgress();
    return m_errorText.empty();
}

bool CHDF_KivObject_KivDataFlat::LoadIntoExisting(KivFolder* root) {
    m_errorText.clear();
    if (m_records.empty())
        return true;
    int mismatches = 0;
    const std::string rootName = KivObject::GetCompleteName(root);
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        ProgressStep();
        const TreeStructureRecord& record = m_records[i];
        const bool isFloat = IsText(record.dataType, "FloatValue");
        const bool isInt = IsText(record.dataType, "IntValue");
        const bool isRef = IsText(record.dataType, "RefTarget");
        // Folders and records without a data type need no counterpart; a missing folder shows
        // through the values and references below it.
        if (!isFloat && !isInt && !isRef)
            continue;
        const std::string path = RecordCompleteName(i);
        // The result may be null. The class tests answer false for null, so a missing object and
        // one of another class end in the same message.
        KivObject* found = root->FindByPath(path);
        if (isFloat && IsKivFloat(found)) {
            ApplyBlock(record, static_cast<KivValue*>(found), path);
        } else if (isInt && IsKivInt(found)) {
            ApplyBlock(record, static_cast<KivValue*>(found), path);
        } else if (isRef && IsKivRefObject(found)) {
            // The stored target carries the name of the saved root. With "Main.Out" saved and
            // "Main.Run" loaded into, "Main.Out.x" is looked up as "Main.Run.x".
            static_cast<KivRefObject*>(found)->SetTarget(
                root->FindByPath(::Reroot(*record.refTarget, m_savedRootName, rootName)));
        } else {
            m_errorText += path + " has no match object in the KIVDATA file.\n";
            ++mismatches;
        }
    }
    // Sizes refused by ApplyBlock are not counted here. They remain in the error text, by which
    // Load decides its result.
    if (mismatches == 0)
        return true;
    LogStream(LogTargets::System.Error) << m_errorText << "\n";
    return false;
}

bool CHDF_KivObject_KivDataFlat::LoadCreatingObjects(EvalMoment moment) {
    m_errorText.clear();
    if (m_records.empty())
        return true;
    const std::string name = m_records[0].name.value_or("");
    // The name becomes a single member of the root, so an empty name or one with a dot is refused
    // before anything is created.
    if (name.empty() || name.find('.') != std::string::npos) {
        m_errorText += "The first record of TreeStructure names no folder.\n";
        return false;
    }
    m_newFolder = CreateMember<KivOutputFolder>(m_root, name.c_str(), InitDemand::Denied, moment);
    // RecordCompleteName builds its paths from m_root, so from here on they start at the new
    // folder.
    m_root = m_newFolder;
    m_newFolderCompleteName = KivObject::GetCompleteName(m_newFolder);
    bool result = true;
    // Record 0 is the new folder itself. Owners precede their members in the list, so a parent has
    // had its turn before its members are reached.
    for (std::size_t i = 1; i < m_records.size(); ++i) {
        const TreeStructureRecord& record = m_records[i];
        if (!record.dataType)
            continue;
        const std::string path = ::Reroot(RecordCompleteName(i), m_savedRootName, m_newFolderCompleteName);
        const std::string parentPath = ::Reroot(RecordCompleteName(static_cast<std::size_t>(record.puid)),
                                                m_savedRootName, m_newFolderCompleteName);
        // A target may come later in the list, so only the names are kept here; LoadAsNewFolder
        // has the references made at the end.
        if (*record.dataType == "RefTarget") {
            m_pendingReferences.push_back(
                {parentPath, *record.name,
                 ::Reroot(*record.refTarget, m_savedRootName, m_newFolderCompleteName)});
            continue;
        }
        // An object that is already at the path is used again, so nothing is created twice; its
        // class is checked below.
        KivObject* existing = m_newFolder->FindByPath(path);
        if (existing == nullptr) {
            KivFolder* parent = KivFolder::DynamicCast(m_newFolder->FindByPath(parentPath));
            if (parent == nullptr) {
                m_errorText += "Cannot find " + parentPath + " before " + path + "\n";
                result = false;
                continue;
            }
            const char* memberName = record.name->c_str();
            // One size and one element describe a scalar and a list of one element alike, so both
            // become a variable here. Other blocks, for example dims 1 with length 4, get the
            // general value class.
            const bool scalarBlock = record.dims == 1 && record.length == 2;
            if (*record.dataType == "Folder")
                existing = CreateMember<KivFolder>(parent, memberName, InitDemand::Denied, moment);
            else if (*record.dataType == "FloatValue")
                existing = scalarBlock
                               ? static_cast<KivObject*>(CreateMember<KivFloatVar>(
                                     parent, memberName, InitDemand::Denied, moment))
                               : CreateMember<KivFloat>(parent, memberName, InitDemand::Denied, moment);
            else
                existing = scalarBlock ? static_cast<KivObject*>(CreateMember<KivIntVar>(
                                             parent, memberName, InitDemand::Denied, moment))
                                       : CreateMember<KivInt>(parent, memberName, InitDemand::Denied, moment);
        }
        if (*record.dataType == "Folder") {
            if (KivFolder::DynamicCast(existing) == nullptr)
                m_errorText += path + " exists and is no folder.\n";
            // A folder has no block, so its record ends here.
            continue;
        }
        const bool isFloat = *record.dataType == "FloatValue";
        // A reused object can be of another class. Its data is then left alone, and the message
        // makes the load fail at the end although the loop goes on.
        if (isFloat ? IsKivFloat(existing) : IsKivInt(existing))
            ApplyBlock(record, static_cast<KivValue*>(existing), path);
        else
            m_errorText += path + " exists and is no " + (isFloat ? "float" : "integer") +
                           " value; its data is not read.\n";
    }
    return result;
}

bool CHDF_KivObject_KivDataFlat::LoadAsNewFolder(const std::string& fileName, EvalMoment moment) {
    if (!ReadFile(fileName))
        return false;
    // Stops before the references when the folder could not be named or a parent was missing. What
    // was created until then remains in the new folder.
    if (!LoadCreatingObjects(moment))
        return false;
    // The references are made first, even when messages are already present, so an earlier message
    // does not keep them from being linked.
    return ResolvePendingReferences() && m_errorText.empty();
}
