/*
 * Saves a folder's subtree to an HDF5 file as nested groups and datasets, and reads such a file
 * back into existing objects or into a new folder. Saving recurses from the root, with name
 * attributes that identify each object again. Both loads open the file's first top-level member,
 * read the stored root name from it and then walk the members through one shared routine with two
 * callbacks. That stored name must be known before the walk, because it moves stored names to the
 * present root. Problems collect in one error text, and a load or save succeeds only if it stays
 * empty.
 */
#include "KivStd/outputs/CHDF_KivObject_KivDataTree.h"

#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivRefObject.h"
#include "Kivlang/KivString.h"
#include "Kivlang/Parser/AEnumData.h"
#include "Kivlang/Parser/AFileData.h"
#include "Kivlang/Parser/AObjectPtrData.h"
#include "RUzod/hdf5/CHDF5DataSetObject.h"
#include "RUzod/hdf5/CHDF5GroupObject.h"
#include "core/Format.h"

#include <H5Cpp.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using RUzod::DataIO::CHDF5DataSetObject;
using RUzod::DataIO::CHDF5GroupObject;

namespace {

// The text that starts the failure message of a value's dataset, by the value's kind.
const char* SavingText(int elementType) {
    // The default case stands for object pointers: WriteValue returns early for element types that
    // are neither listed here nor ADataObjectPtr.
    switch (elementType) {
    case ADataDouble:
        return "Saving KivFloat value of ";
    case ADataInt:
        return "Saving KivInt value of ";
    case ADataEnum:
        return "Saving KivEnum value of ";
    case ADataFile:
        return "Saving KivFile value of ";
    case ADataString:
        return "Saving KivString value of ";
    default:
        return "Saving KivObjPtr value of ";
    }
}

// Elements of this type are pointers to null-terminated texts, so texts of different lengths share
// one dataset. The buffer written with it must therefore be an array of char pointers, as
// WriteValue builds it.
H5::StrType VariableTextType() {
    H5::StrType type(H5::PredType::C_S1, H5T_VARIABLE);
    type.setStrpad(H5T_STR_NULLTERM);
    type.setCset(H5T_CSET_ASCII);
    return type;
}

// The texts a value of texts stores, one per element (four for a file value).
std::vector<std::string> ElementTexts(const AData& data) {
    // Texts are appended in flat element order, since WriteValue stores them under the value's own
    // dimensions and text i has to belong to element i.
    std::vector<std::string> texts;
    const int count = data.GetCount();
    switch (data.GetElementType()) {
    case ADataEnum: {
        // An element without a state still gives an empty text, which keeps the number of texts
        // equal to the product of the dimensions: a 2 by 3 value with one unset state yields 6
        // texts, not 5.
        KivEnumState* const* states = const_cast<AData&>(data).EnumElements();
        for (int i = 0; i < count; ++i)
            texts.push_back(states != nullptr && states[i] != nullptr ? KivObject::GetCompleteName(states[i])
                                                                      : std::string());
        break;
    }
    case ADataString: {
        const ACollectedStr* strings = const_cast<AData&>(data).StringElements();
        for (int i = 0; i < count; ++i)
            texts.emplace_back(strings[i].GetView());
        break;
    }
    case ADataObjectPtr: {
        // A pointed-to object is stored by its own name alone, unlike an enum state, which is
        // stored by its complete name. A null pointer gives an empty text to hold its place.
        const TObjectPtrData* pointers = data.ObjectPtrElements();
        for (int i = 0; i < count; ++i)
            texts.emplace_back(pointers[i].object != nullptr ? pointers[i].object->GetName().GetView()
                                                             : std::string_view());
        break;
    }
    case ADataFile: {
        // Takes element 0 alone and turns it into four texts in a fixed order: name, base folder,
        // full path, shown text. WriteValue replaces the dataset's dimensions to match this
        // number, so both places must change together.
        const TFileData& file = data.FileElements()[0];
        std::string shown;
        data.ElementToText(shown, 0, nullptr, false);
        texts = {std::string(file.name.GetView()), std::string(file.baseFolder.GetView()),
                 std::string(file.fullPath.GetView()), shown};
        break;
    }
    default:
        break;
    }
    return texts;
}

// Integers that doubles hold exactly: up to 2^53 in magnitude.
constexpr std::int64_t kLargestExactInteger = std::int64_t{1} << 53;

// The parameter is 64 bits wide so that the comparison happens before any narrowing: 2147483648 is
// refused here, while a 32-bit parameter would already have changed it.
bool FitsInt32(std::int64_t number) {
    return number >= std::numeric_limits<std::int32_t>::min() &&
           number <= std::numeric_limits<std::int32_t>::max();
}

// Reads the `count` numbers of the dataset converted to doubles (`toFloat`) or to 32-bit
// integers. False, with the reason in `problem`, when one of them does not fit without loss or
// the dataset holds no numbers.
bool ReadConverted(const H5::DataSet& dataSet, std::size_t count, bool toFloat, std::vector<double>& doubles,
                   std::vector<std::int32_t>& ints, std::string& problem) {
    // One vector gets `count` elements and the other is emptied; the caller picks between them by
    // the same flag. After a false result the contents may be partly filled and must not be used.
    // A count of 0 skips the reads below, and a dataset of numbers then succeeds with empty
    // vectors.
    doubles.assign(toFloat ? count : 0, 0.0);
    ints.assign(toFloat ? 0 : count, 0);
    const H5T_class_t typeClass = dataSet.getTypeClass();
    if (typeClass == H5T_FLOAT) {
        std::vector<double> numbers(count);
        // A stored float of at most 8 bytes widens to a double without loss and needs no check. A
        // wider one is read as long double first so that the loss can be measured.
        if (dataSet.getFloatType().getSize() <= sizeof(double)) {
            if (count > 0)
                dataSet.read(numbers.data(), H5::PredType::NATIVE_DOUBLE);
        } else {
            std::vector<long double> wide(count);
            if (count > 0)
                dataSet.read(wide.data(), H5::PredType::NATIVE_LDOUBLE);
            for (std::size_t i = 0; i < count; ++i) {
                numbers[i] = static_cast<double>(wide[i]);
                // A number passes if it comes back unchanged from the trip through a double: 0.5
                // does, one with more significant bits than a double has does not. NaN is unequal
                // even to itself, so without the extra test every NaN would be refused as a loss.
                if (static_cast<long double>(numbers[i]) != wide[i] && !std::isnan(wide[i])) {
                    problem = "holds floating-point numbers that a 64-bit float cannot hold without loss";
                    return false;
                }
            }
        }
        if (toFloat) {
            doubles = std::move(numbers);
            return true;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const double number = numbers[i];
            // The range test is written as a negated "inside" so that NaN, for which both
            // comparisons are false, is refused too. 3.0 passes, 3.5 fails the trunc test and 3e9
            // fails the range. This must come before the cast below, since casting an out-of-range
            // double to an integer is undefined.
            if (!(number >= std::numeric_limits<std::int32_t>::min() &&
                  number <= std::numeric_limits<std::int32_t>::max()) ||
                std::trunc(number) != number) {
                problem =
                    "holds the number " + FormatString("%.17g", number) + ", which is no 32-bit integer";
                return false;
            }
            ints[i] = static_cast<std::int32_t>(number);
        }
        return true;
    }
    if (typeClass == H5T_INTEGER) {
        const H5::IntType type = dataSet.getIntType();
        if (type.getSize() > sizeof(std::int64_t)) {
            problem = "holds integers wider than 64 bits";
            return false;
        }
        // Of the types left here, just the unsigned 8-byte one can exceed a signed 64-bit integer,
        // and HDF5 would clip such numbers silently when converting them. Smaller unsigned types
        // fit and take the common path.
        const bool wideUnsigned = type.getSign() == H5T_SGN_NONE && type.getSize() == sizeof(std::uint64_t);
        std::vector<std::int64_t> numbers(count);
        if (wideUnsigned) {
            std::vector<std::uint64_t> unsignedNumbers(count);
            if (count > 0)
                dataSet.read(unsignedNumbers.data(), H5::PredType::NATIVE_UINT64);
            for (std::size_t i = 0; i < count; ++i) {
                // This limit serves both targets and keeps the cast to signed exact. For a 32-bit
                // target it is a first sieve: 3000000000 passes here and is refused by FitsInt32
                // in the loop below.
                if (unsignedNumbers[i] > static_cast<std::uint64_t>(kLargestExactInteger)) {
                    problem = "holds the integer " + std::to_string(unsignedNumbers[i]) +
                              ", which does not fit " + (toFloat ? "a 64-bit float exactly" : "32 bits");
                    return false;
                }
                numbers[i] = static_cast<std::int64_t>(unsignedNumbers[i]);
            }
        } else if (count > 0) {
            dataSet.read(numbers.data(), H5::PredType::NATIVE_INT64);
        }
        for (std::size_t i = 0; i < count; ++i) {
            const std::int64_t number = numbers[i];
            // Above 2^53 neighbouring integers share a double: 9007199254740993 would turn into
            // 9007199254740992. So 5000000000 is accepted for a float value but refused for an
            // integer value.
            const bool fits = toFloat ? number >= -kLargestExactInteger && number <= kLargestExactInteger
                                      : FitsInt32(number);
            if (!fits) {
                problem = "holds the integer " + std::to_string(number) + ", which does not fit " +
                          (toFloat ? "a 64-bit float exactly" : "32 bits");
                return false;
            }
            if (toFloat)
                doubles[i] = static_cast<double>(number);
            else
                ints[i] = static_cast<std::int32_t>(number);
        }
        return true;
    }
    problem = "holds no numbers";
    return false;
}

} // namespace

CHDF_KivObject_KivDataTree::CHDF_KivObject_KivDataTree(KivFolder* folder) : CHDF_KivObject(folder) {}

CHDF_KivObject_KivDataTree::~CHDF_KivObject_KivDataTree() = default;

// --- Writing --------------------------------------------------------------------------------

bool CHDF_KivObject_KivDataTree::Save(const std::string& fileName) {
    m_totalObjectCount = CountSubtreeObjects(m_root);
    BeginProgress("Saving");
    const bool saved = SaveReplacing(fileName, [&](H5::H5File& file) {
        // WriteObject and WriteAttribute use m_group without testing it, so it has to exist before
        // the first write and stay until the whole subtree is written.
        if (!m_group)
            m_group = std::make_unique<CHDF5GroupObject>();
        H5::Group top = m_group->CreateGroup(file, std::string(m_root->GetName().GetView()));
        if (!m_group->GetLastError().empty()) {
            m_errorText += "Unable to open output file " + fileName + ". Operation skipped";
            return;
        }
        // The root is counted by hand because WriteObject, which steps the progress, runs for its
        // members and not for the root itself.
        ++m_processedCount;
        WriteAttribute(top, "FileType", "Tree");
        WriteGroupAttributes(top, m_root);
        for (KivObject* member : m_root->GetMembers())
            WriteObject(member, top);
    });
    m_group.reset();
    EndProgress();
    // The callback returns nothing, so a failure inside it shows only in m_errorText; the result
    // needs both a successful SaveReplacing and an empty text.
    return saved && m_errorText.empty();
}

// Writes depth first. A folder becomes a group holding its members, a reference a group holding
// attributes alone, and a value goes to WriteValue. An object of another kind steps the progress
// but leaves nothing in the file.
void CHDF_KivObject_KivDataTree::WriteObject(KivObject* object, H5::Group& location) {
    ProgressStep();
    const std::string name(object->GetName().GetView());
    if (object->IsFolder()) {
        H5::Group group = m_group->CreateGroup(location, name);
        if (!m_group->GetLastError().empty())
            m_errorText += "Saving group of " + name + " is failed: " + m_group->GetLastError() + "\n";
        WriteGroupAttributes(group, object);
        for (KivObject* member : static_cast<KivFolder*>(object)->GetMembers())
            WriteObject(member, group);
        return;
    }
    if (IsKivRefObject(object)) {
        H5::Group group = m_group->CreateGroup(location, name);
        if (!m_group->GetLastError().empty())
            m_errorText += "Saving group of " + name + " is failed: " + m_group->GetLastError() + "\n";
        WriteGroupAttributes(group, object);
        KivObject* target = object->GetLinkedTarget();
        // An unset reference stores its own complete name as the target. The attribute is thus not
        // left empty, and the loads rely on that: a group whose RefTarget is empty is treated as a
        // folder.
        WriteAttribute(
            group, "RefTarget",
            KivObject::GetCompleteName(object->IsReferenceFlagSet() && target != nullptr ? target : object));
        return;
    }
    if (object->IsValue())
        WriteValue(location, static_cast<KivValue*>(object));
}

void CHDF_KivObject_KivDataTree::WriteValue(H5::Group& location, KivValue* value) {
    // A link is stored as a mark on the enclosing group, without a dataset of its own. When a load
    // meets a member group with this mark, it passes over that group together with its members.
    if (IsKivOutputFloatLink(value) && !value->IsDerivedFrom(KivOutputFloat::GetRuntimeClass())) {
        WriteAttribute(location, "FloatLink", "KivOutputFloatLink");
        return;
    }
    // A value without data or elements is left out of the file and is not reported as an error.
    const AData* data = value->GetData();
    if (data == nullptr || data->Elements() == nullptr)
        return;
    const int elementType = data->GetElementType();
    // Class and element type must agree, because the element buffer is handed to HDF5 as it lies
    // in memory, under the native type chosen from these flags.
    const bool isFloat = IsKivFloat(value) && elementType == ADataDouble;
    const bool isInt = IsKivInt(value) && elementType == ADataInt;
    const bool isText = elementType == ADataEnum || elementType == ADataString || elementType == ADataFile ||
                        elementType == ADataObjectPtr;
    if (!isFloat && !isInt && !isText)
        return;

    // A scalar has rank 0 and leaves this list empty; a 2 by 3 value gives {2, 3}.
    std::vector<RUzod::DataIO::HSize> sizes;
    for (int i = 0; i < data->GetRank(); ++i)
        sizes.push_back(static_cast<RUzod::DataIO::HSize>(data->GetSize(i)));
    // The pointers refer to the characters owned by `texts`, so that vector must stay alive and
    // unchanged until Write has finished.
    std::vector<std::string> texts;
    std::vector<const char*> textPointers;
    const void* buffer = data->Elements();
    H5::DataType type = isFloat ? H5::DataType(H5::PredType::NATIVE_DOUBLE)
                        : isInt ? H5::DataType(H5::PredType::NATIVE_INT32)
                                : H5::DataType(VariableTextType());
    if (isText) {
        texts = ElementTexts(*data);
        for (const std::string& text : texts)
            textPointers.push_back(text.c_str());
        buffer = textPointers.data();
        // A file value's own dimensions do not describe what is stored, as ElementTexts returns
        // four texts for it.
        if (elementType == ADataFile)
            sizes = {4};
    }
    const int rank = static_cast<int>(sizes.size());
    CHDF5DataSetObject dataSetWrapper(rank, sizes.data(), &type);
    const std::string name(value->GetName().GetView());
    H5::DataSet dataSet = dataSetWrapper.CreateDataSet(location, name);
    bool failed = !dataSetWrapper.GetLastError().empty();
    std::string causes = dataSetWrapper.GetLastError();
    // These are the attributes by which a load identifies the dataset: CompleteName finds an
    // existing value, Name is used to make a new one. They are written through a separate helper,
    // so their errors do not mix with those of the dataset.
    const std::string attributeTexts[] = {name, KivObject::GetCompleteName(value), RegistryClassName(value)};
    const char* attributeNames[] = {"Name", "CompleteName", "ClassName"};
    CHDF5GroupObject attributeWriter;
    for (int i = 0; i < 3; ++i) {
        if (!attributeWriter.WriteStringAttribute(dataSet, attributeNames[i], attributeTexts[i])) {
            m_errorText += "Saving attribute of " + attributeTexts[i] + " is failed.\n";
            failed = true;
        }
    }
    if (!dataSetWrapper.Write(dataSet, buffer)) {
        failed = true;
        causes += (causes.empty() ? "" : "; ") + dataSetWrapper.GetLastError();
    }
    // One closing message covers the dataset, whatever went wrong with it. A failed attribute has
    // its own line already and adds no cause here, so the message may end without one.
    if (failed)
        m_errorText +=
            SavingText(elementType) + name + " is failed." + (causes.empty() ? "" : " " + causes) + "\n";
}

// Needs m_group, so it may run only while Save holds it. A failure is noted and the save goes on;
// the message shows the attribute's text, not its name.
void CHDF_KivObject_KivDataTree::WriteAttribute(const H5::Group& group, const std::string& name,
                                                const std::string& text) {
    if (!m_group->WriteStringAttribute(group, name, text))
        m_errorText += "Saving attribute of " + text + " is failed.\n";
}

// The loads depend on these three: CompleteName finds an existing object, Name is used when one
// has to be made, and ClassName decides which folder class to make.
void CHDF_KivObject_KivDataTree::WriteGroupAttributes(const H5::Group& group, const KivObject* object) {
    WriteAttribute(group, "Name", std::string(object->GetName().GetView()));
    WriteAttribute(group, "CompleteName", KivObject::GetCompleteName(object));
    WriteAttribute(group, "ClassName", RegistryClassName(object));
}

// --- Reading --------------------------------------------------------------------------------

std::string CHDF_KivObject_KivDataTree::ReadAttribute(const H5::H5Object& object, const std::string& name) {
    // Callers take an empty result to mean that the attribute does not apply, as with RefTarget on
    // a folder's group. A failure text, on the other hand, lands in m_errorText and makes the
    // whole load return false.
    std::string text;
    std::string failure;
    ReadTextAttribute(object, name, text, failure);
    if (!failure.empty())
        m_errorText += "Fail to retrieve groups' attribute values.\n" + failure;
    return text;
}

// Once LoadAsNewFolder has set m_newFolder, stored names belong below that folder; before that,
// and in Load, they belong below m_root.
std::string CHDF_KivObject_KivDataTree::CurrentRootCompleteName() const {
    return m_newFolder != nullptr ? m_newFolderCompleteName : KivObject::GetCompleteName(m_root);
}

// Uses the root name stored in the file, so both loads read that attribute from the top group
// before they walk its members.
std::string CHDF_KivObject_KivDataTree::Reroot(const std::string& text) const {
    return ::Reroot(text, m_storedRootCompleteName, CurrentRootCompleteName());
}

// Takes the file's member at index 0 as the saved folder and does not compare its name with
// m_root, so a file saved from a folder of another name can be loaded. The m_group made here
// serves the whole walk that follows.
bool CHDF_KivObject_KivDataTree::OpenTopGroup(const std::string& fileName, H5::Group& top) {
    m_group = std::make_unique<CHDF5GroupObject>();
    const std::string topName = m_group->FileMemberName(fileName, 0);
    // An empty name without an error means a file whose root group has no members; it gets its own
    // wording in the message.
    if (!m_group->GetLastError().empty() || topName.empty()) {
        m_errorText += "The file " + fileName + " holds no data: " +
                       (m_group->GetLastError().empty() ? std::string("its root group is empty")
                                                        : m_group->GetLastError()) +
                       "\n";
        return false;
    }
    top = m_group->OpenFileGroup(fileName, topName);
    if (!m_group->GetLastError().empty()) {
        m_errorText +=
            "The top group of " + fileName + " can not be opened: " + m_group->GetLastError() + "\n";
        return false;
    }
    return true;
}

// The result rests on m_errorText alone. The walk goes on past a bad member and adds its reason to
// that text, so one load can report several problems.
bool CHDF_KivObject_KivDataTree::Load(const std::string& fileName) {
    H5::Group top;
    if (!OpenTopGroup(fileName, top))
        return false;
    m_storedRootCompleteName = ReadAttribute(top, "CompleteName");
    m_totalObjectCount = CountSubtreeObjects(m_root);
    BeginProgress("Loading");
    LoadIntoExisting(top, m_root);
    CheckSomethingWasRead(fileName);
    EndProgress();
    return m_errorText.empty();
}

bool CHDF_KivObject_KivDataTree::LoadAsNewFolder(const std::string& fileName, EvalMoment moment) {
    H5::Group top;
    if (!OpenTopGroup(fileName, top))
        return false;
    m_storedRootCompleteName = ReadAttribute(top, "CompleteName");
    const std::string name = ReadAttribute(top, "Name");
    // The stored name must be one plain member name. An empty one, or one with a dot, is refused
    // before anything is created.
    if (name.empty() || name.find('.') != std::string::npos) {
        m_errorText += "The top group of " + fileName + " names no folder.\n";
        return false;
    }
    m_newFolder = CreateMember<KivOutputFolder>(m_root, name.c_str(), InitDemand::Denied, moment);
    // Has to follow the creation at once: from the moment m_newFolder is set,
    // CurrentRootCompleteName returns this text, and an empty one would spoil every name moved
    // during the walk.
    m_newFolderCompleteName = KivObject::GetCompleteName(m_newFolder);
    if (!LoadCreatingObjects(top, m_newFolder, moment) || !CheckSomethingWasRead(fileName))
        return false;
    // References come last because a target may be stored after the reference that names it; by
    // now the walk has made the folders and values it could.
    return ResolvePendingReferences() && m_errorText.empty();
}

// Returns 1 for floats, 2 for integers, 0 for texts and -1 for another or unreadable type. Callers
// pass over 0 without a message and report a negative kind, so texts that Save wrote are not read
// back.
int CHDF_KivObject_KivDataTree::NumberKind(const H5::DataSet& dataSet) {
    // A dataset whose type can't be read becomes -1 instead of an exception, so it is reported
    // like any unsuitable one and the walk continues.
    try {
        switch (dataSet.getTypeClass()) {
        case H5T_FLOAT:
            return 1;
        case H5T_INTEGER:
            return 2;
        case H5T_STRING:
            return 0;
        default:
            return -1;
        }
    } catch (const H5::Exception&) {
    }
    return -1;
}

// A true result must be paired with one LeaveGroupLevel; a false one leaves the depth as it was
// and must not be. HDF5 links can lead from a group back to one of its owners, and this limit is
// what ends a walk round such a loop.
bool CHDF_KivObject_KivDataTree::EnterGroupLevel() {
    if (m_groupDepth >= kMaxGroupDepth) {
        // Many groups can reach the limit in one load, so the message is given once.
        if (!m_depthReported)
            m_errorText += "The groups of the file are nested deeper than " + std::to_string(kMaxGroupDepth) +
                           " levels; the groups below that depth are not read.\n";
        m_depthReported = true;
        return false;
    }
    ++m_groupDepth;
    return true;
}

// Separates an empty saved folder, which is a valid file, from one whose members gave nothing.
// With no members met the result is true; with three text datasets, m_membersMet is 3 and
// m_objectsRead is 0, so the load fails with a message.
bool CHDF_KivObject_KivDataTree::CheckSomethingWasRead(const std::string& fileName) {
    if (m_objectsRead > 0 || !m_pendingReferences.empty() || m_membersMet == 0)
        return true;
    if (!m_errorText.empty())
        return false; // the reasons are given already
    m_errorText +=
        "Nothing was read from " + fileName + ": it holds no numbers for the values of the folder.\n";
    return false;
}

// The type test guards the static_cast at the end, since the object was found by name and may be
// of any class.
void CHDF_KivObject_KivDataTree::RetargetReference(const std::string& target, KivObject* reference) {
    if (!IsKivRefObject(reference)) {
        m_errorText += KivObject::GetCompleteName(reference) + " is no reference; its target is not set.\n";
        return;
    }
    const std::string current = KivObject::GetCompleteName(m_root);
    // When the folder has been renamed or moved, a target that does not mention the stored root
    // lay outside the saved subtree, and the reference keeps its present target. If the root names
    // agree, or none was stored, the target is looked up in every case.
    if (!m_storedRootCompleteName.empty() && current != m_storedRootCompleteName &&
        target.find(m_storedRootCompleteName) == std::string::npos)
        return;
    static_cast<KivRefObject*>(reference)->SetTarget(
        m_root->FindByPath(::Reroot(target, m_storedRootCompleteName, current)));
}

// Does all checks and the conversion into local vectors first and touches the value at the end, so
// a refused dataset leaves the old shape and elements in place. With keepElementCount, a value
// that already has a shape must keep its number of elements.
void CHDF_KivObject_KivDataTree::ReadNumbers(H5::DataSet& dataSet, KivValue* value,
                                             const std::string& completeName, bool keepElementCount) {
    CHDF5DataSetObject reader(0, nullptr, nullptr);
    const int rank = reader.GetRank(dataSet);
    // A negative rank means that the query failed; 32 is the largest rank HDF5 allows.
    if (rank < 0 || rank > 32) {
        m_errorText +=
            "The dataset of " + completeName + " has no readable shape. " + reader.GetLastError() + "\n";
        return;
    }
    // One place more than the rank, for the end marker that closes a dimension list: a 2 by 3
    // dataset gives {2, 3, EndMarker} and a scalar gives {EndMarker}.
    std::vector<std::int32_t> sizes(static_cast<std::size_t>(rank) + 1, ADimensions::EndMarker);
    std::vector<int> extent(static_cast<std::size_t>(rank), 0);
    if (rank > 0)
        reader.GetDimensions(dataSet, extent.data());
    const int count = reader.GetElementCount(dataSet);
    if (!reader.GetLastError().empty()) {
        m_errorText +=
            "The dataset of " + completeName + " has no readable shape. " + reader.GetLastError() + "\n";
        return;
    }
    for (int i = 0; i < rank; ++i)
        sizes[static_cast<std::size_t>(i)] = extent[static_cast<std::size_t>(i)];

    AData* data = value->GetData();
    const ADimensions* declared = value->GetDeclaredShape();
    // A scalar, or a value made by the load that has no shape yet, takes any element count.
    const bool scalarData = (data->GetRank() == 0 && data->GetCount() == 1) ||
                            data->GetDimensions()->GetKind() == ADimensions::KindUndefined;
    // Compares numbers of elements, not shapes: a 2 by 3 value holds 6, so a 3 by 2 dataset passes
    // this test and is left to the declared shape below, while a dataset of 4 is refused.
    const bool countDiffers = keepElementCount && !scalarData && data->GetCount() != count;
    const bool shapeRefused =
        declared->GetKind() != ADimensions::KindUndefined && !declared->IsCompatible(sizes.data());
    if (countDiffers || shapeRefused) {
        m_errorText += "\nThe size of " + completeName +
                       " is not identical with the size of the same object in the .kivdata.h5 file.";
        if (shapeRefused)
            m_errorText += "\n";
        return;
    }
    // The target type follows the value, not the dataset, so integers in the file can fill a float
    // value, and whole floats an integer value.
    const bool isFloat = data->GetElementType() == ADataDouble;
    std::vector<double> doubles;
    std::vector<std::int32_t> ints;
    std::string problem;
    try {
        if (!ReadConverted(dataSet, static_cast<std::size_t>(count), isFloat, doubles, ints, problem)) {
            m_errorText += "The dataset of " + completeName + " " + problem + "; it is not read.\n";
            return;
        }
    } catch (const H5::Exception& error) {
        m_errorText += "The dataset of " + completeName + " can not be read: " + error.getDetailMsg() + "\n";
        return;
    }
    const void* buffer =
        isFloat ? static_cast<const void*>(doubles.data()) : static_cast<const void*>(ints.data());
    // The new shape is set before the copy so that the value has `count` elements to receive. For
    // an empty dataset the shape is all that changes.
    data->SetDimensions(sizes.data());
    if (count > 0)
        data->CopyRange(buffer, 0, 0, count);
    // Counted at the very end, so a refused dataset does not make CheckSomethingWasRead believe
    // that data arrived.
    ++m_objectsRead;
}

// Walks one group level for both loads; the callbacks decide what a group or dataset means, and
// recursion happens inside readGroup. A failed member turns the result false but does not stop its
// siblings from being read.
template <typename GroupReader, typename DataSetReader>
bool CHDF_KivObject_KivDataTree::ReadMembers(H5::Group& location, bool stepProgress, GroupReader readGroup,
                                             DataSetReader readDataSet) {
    const std::uint64_t n = m_group->MemberCount(location);
    if (!m_group->GetLastError().empty()) {
        m_errorText += "The members of a group can not be listed: " + m_group->GetLastError() + "\n";
        return false;
    }
    bool result = true;
    for (std::uint64_t i = 0; i < n; ++i) {
        // Load asks for steps because it counted the existing subtree beforehand; LoadAsNewFolder
        // starts no progress and passes false.
        if (stepProgress)
            ProgressStep();
        const std::string type = m_group->MemberType(location, i);
        const std::string name = m_group->MemberName(location, i);
        // Counted before the member is opened, so a file whose members all fail to open is not
        // mistaken for an empty folder.
        if (type == "Group" || type == "DataSet")
            ++m_membersMet;
        if (type == "Group") {
            if (!EnterGroupLevel()) {
                result = false;
                // Skips LeaveGroupLevel on purpose, as the refused group did not raise the depth.
                continue;
            }
            H5::Group group = m_group->OpenGroup(location, name);
            if (!m_group->GetLastError().empty()) {
                m_errorText += "Group " + name + " can not be opened.\n";
                result = false;
            } else if (!readGroup(name, group)) {
                result = false;
            }
            // Runs after a failed open or a failed callback too; otherwise the depth would creep
            // up with each bad group and later siblings would hit the limit too early.
            LeaveGroupLevel();
        } else if (type == "DataSet") {
            H5::DataSet dataSet = m_group->OpenDataSet(location, name);
            if (!m_group->GetLastError().empty()) {
                m_errorText += "DataSet " + name + " can not be opened.\n";
                result = false;
            } else if (!readDataSet(dataSet)) {
                result = false;
            }
        }
    }
    return result;
}

bool CHDF_KivObject_KivDataTree::RetargetStoredReference(KivFolder* folder, const std::string& completeName,
                                                         const std::string& target) {
    KivObject* reference = folder->FindByPath(completeName);
    if (reference == nullptr) {
        m_errorText += completeName + " has no match object in the KIVDATA file.\n";
        return false;
    }
    RetargetReference(target, reference);
    // Counts the object even when RetargetReference keeps its present target, so a file that holds
    // nothing but references still passes CheckSomethingWasRead.
    ++m_objectsRead;
    return true;
}

// Fills a value that is already there and makes none. Passing false to ReadNumbers lets the
// element count change as far as the declared shape permits. True means that a matching value was
// found; a refusal by ReadNumbers shows in m_errorText alone.
bool CHDF_KivObject_KivDataTree::ReadExistingValue(H5::DataSet& dataSet, KivFolder* folder,
                                                   const std::string& completeName, int kind) {
    if (kind < 0) {
        m_errorText += "The dataset of " + completeName + " holds no numbers; it is not read.\n";
        return false;
    }
    KivObject* found = completeName.empty() ? nullptr : folder->FindByPath(completeName);
    if (IsKivFloat(found) || IsKivInt(found)) {
        ReadNumbers(dataSet, static_cast<KivValue*>(found), completeName, false);
        return true;
    }
    m_errorText += completeName + " has no match object in the KIVDATA file.\n";
    return false;
}

// Passes true to ReadNumbers, so an existing value with a shape keeps its element count, while one
// just made without a shape takes what the file holds.
void CHDF_KivObject_KivDataTree::ReadFoundOrMadeValue(H5::DataSet& dataSet, KivFolder* folder,
                                                      const std::string& completeName,
                                                      const std::string& name, int kind, EvalMoment moment) {
    if (kind < 0) {
        m_errorText += "The dataset of " + completeName + " holds no numbers; it is not read.\n";
        return;
    }
    // This helper describes no dataset of its own; it is there to ask for the rank, which decides
    // between a scalar variable and a value of free shape.
    CHDF5DataSetObject shape(0, nullptr, nullptr);
    KivValue* value = FindOrMakeValue(folder, completeName, name, kind, shape.GetRank(dataSet), moment);
    if (value != nullptr)
        ReadNumbers(dataSet, value, completeName, true);
}

// Besides testing, it queues a reference for ResolvePendingReferences, so it must be called once
// per group. The three texts are filled in even when the result is false.
bool CHDF_KivObject_KivDataTree::IsStoredFolder(const H5::Group& location, const H5::Group& group,
                                                std::string& name, std::string& completeName,
                                                std::string& className) {
    name = ReadAttribute(group, "Name");
    completeName = Reroot(ReadAttribute(group, "CompleteName"));
    className = ReadAttribute(group, "ClassName");
    const std::string refTarget = ReadAttribute(group, "RefTarget");
    const std::string floatLink = ReadAttribute(group, "FloatLink");
    if (!refTarget.empty()) {
        // The owner's name comes from the enclosing group and is kept apart from the reference's
        // own name. Owner and target are both moved to the present root here, so the queue holds
        // no names of the old one.
        m_pendingReferences.push_back(
            {Reroot(ReadAttribute(location, "CompleteName")), name, Reroot(refTarget)});
        return false;
    }
    return floatLink.empty();
}

// Makes no objects. The recursion passes the same folder down at each level, because objects are
// found by complete name and not by their place in the file.
bool CHDF_KivObject_KivDataTree::LoadIntoExisting(H5::Group& location, KivFolder* folder) {
    const auto readGroup = [&](const std::string&, H5::Group& group) {
        const std::string completeName = ReadAttribute(group, "CompleteName");
        const std::string refTarget = ReadAttribute(group, "RefTarget");
        const std::string floatLink = ReadAttribute(group, "FloatLink");
        // A reference is dealt with before the group could be entered, as it has no members to
        // read.
        if (!refTarget.empty())
            return RetargetStoredReference(folder, completeName, refTarget);
        return !floatLink.empty() || LoadIntoExisting(group, folder);
    };
    const auto readDataSet = [&](H5::DataSet& dataSet) {
        const int kind = NumberKind(dataSet);
        // Texts count as handled, not as failed; CheckSomethingWasRead still notices when a file
        // held nothing else.
        if (kind == 0)
            return true;
        return ReadExistingValue(dataSet, folder, Reroot(ReadAttribute(dataSet, "CompleteName")), kind);
    };
    return ReadMembers(location, true, readGroup, readDataSet);
}

// Looks for the object first, so that a second value is not made for one that exists. The kind
// must be 1 or 2, since anything but 1 ends in an integer value; the caller sorts out the others.
// On null, the reason is already in m_errorText.
KivValue* CHDF_KivObject_KivDataTree::FindOrMakeValue(KivFolder* folder, const std::string& completeName,
                                                      const std::string& name, int kind, int rank,
                                                      EvalMoment moment) {
    KivObject* found = completeName.empty() ? nullptr : folder->FindByPath(completeName);
    if (found != nullptr) {
        // A value of either kind takes the numbers that fit its type.
        if (IsKivFloat(found) || IsKivInt(found))
            return static_cast<KivValue*>(found);
        m_errorText += completeName + " exists and is no " + (kind == 1 ? "float" : "integer") +
                       " value; its data is not read.\n";
        return nullptr;
    }
    // The plain name matters just for making a value, so it is tested after the search by complete
    // name has found nothing.
    if (name.empty() || name.find('.') != std::string::npos) {
        m_errorText += "A dataset of " + KivObject::GetCompleteName(folder) + " names no value.\n";
        return nullptr;
    }
    // A stored scalar becomes a scalar variable; any other shape a value of free shape.
    if (kind == 1)
        return rank == 0 ? static_cast<KivValue*>(
                               CreateMember<KivFloatVar>(folder, name.c_str(), InitDemand::Denied, moment))
                         : CreateMember<KivFloat>(folder, name.c_str(), InitDemand::Denied, moment);
    return rank == 0 ? static_cast<KivValue*>(
                           CreateMember<KivIntVar>(folder, name.c_str(), InitDemand::Denied, moment))
                     : CreateMember<KivInt>(folder, name.c_str(), InitDemand::Denied, moment);
}

// Hands the found or newly made folder down to the next level, because new members need their
// direct owner; LoadIntoExisting can keep one folder throughout.
bool CHDF_KivObject_KivDataTree::LoadCreatingObjects(H5::Group& location, KivFolder* folder,
                                                     EvalMoment moment) {
    const auto readGroup = [&](const std::string& memberName, H5::Group& group) {
        std::string name;
        std::string completeName;
        std::string className;
        // References and marked groups are finished at this point: the former wait in the queue,
        // the latter are passed over.
        if (!IsStoredFolder(location, group, name, completeName, className))
            return true;
        KivObject* found = completeName.empty() ? nullptr : folder->FindByPath(completeName);
        KivFolder* into = nullptr;
        if (found != nullptr) {
            into = KivFolder::DynamicCast(found);
            if (into == nullptr) {
                m_errorText += completeName + " exists and is no folder; its group is not read.\n";
                // True keeps this conflict from ending LoadAsNewFolder before the references are
                // resolved; the message still makes the load return false in the end.
                return true;
            }
        } else if (name.empty() || name.find('.') != std::string::npos) {
            m_errorText += "Group " + memberName + " names no folder.\n";
            return false;
        } else if (className == "KivOutputFolder") {
            into = CreateMember<KivOutputFolder>(folder, name.c_str(), InitDemand::Denied, moment);
        } else if (className == "KivFolder") {
            into = CreateMember<KivFolder>(folder, name.c_str(), InitDemand::Denied, moment);
        }
        // For a new folder, any other class name leaves `into` null: the group is then passed over
        // with all its members, without a message, and is not counted as read.
        if (into != nullptr)
            ++m_objectsRead;
        return into == nullptr || LoadCreatingObjects(group, into, moment);
    };
    const auto readDataSet = [&](H5::DataSet& dataSet) {
        const int kind = NumberKind(dataSet);
        if (kind == 0)
            return true;
        const std::string name = ReadAttribute(dataSet, "Name");
        const std::string completeName = Reroot(ReadAttribute(dataSet, "CompleteName"));
        ReadFoundOrMadeValue(dataSet, folder, completeName, name, kind, moment);
        // A refused value does not turn the walk false; its reason stands in m_errorText, which
        // LoadAsNewFolder tests last.
        return true;
    };
    return ReadMembers(location, false, readGroup, readDataSet);
}
