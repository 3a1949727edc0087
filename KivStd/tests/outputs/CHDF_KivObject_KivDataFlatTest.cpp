/*
 * Checks the flat layout, in which a folder tree is stored as a table of records, TreeStructure,
 * beside plain arrays of numbers, KivFloats and KivInts. A record names its owner by index, and
 * the record of a value points to a block that holds the sizes of the value followed by its
 * elements. The tests save through the writer and look at the file without it, with h5dump or with
 * the HDF5 library and the Record struct. EditRecords also damages saved files, to show that a
 * load refuses them before it changes the model.
 */
#include "KivStd/outputs/CHDF_KivObject_KivDataFlat.h"

#include "KivStd/tests/DataFileTestSupport.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivRefObject.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>

using namespace datafiletest;

namespace {

class CHDF_KivObject_KivDataFlatTest : public DataFileTest {
protected:
    // Saves the given folder, or the output folder for null, and returns the full path. A failed
    // save is recorded but does not stop the test, so later steps still run with the returned
    // path.
    std::string SaveFlat(const char* name, KivFolder* folder = nullptr) {
        const std::string file = temp.File(name);
        CHDF_KivObject_KivDataFlat writer(folder != nullptr ? folder : &Output());
        EXPECT_TRUE(writer.Save(file)) << writer.GetErrorText();
        return file;
    }
    bool Contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    TempFolder temp{"flat"};
};

// The records as the file holds them, read and written with the library alone.
struct Record {
    // The text pointers are filled by HDF5 with memory that it allocated, and they can be null, as
    // floatLink is for a plain reference.
    char* name;
    char* className;
    char* refTarget;
    char* floatLink;
    // Tells how the record is to be understood; the tests meet Folder, FloatValue, IntValue and
    // RefTarget.
    char* dataType;
    // Index of the record of the owner. The root has -1, and an owner stands before its members,
    // so the number is below the index of the record itself.
    std::int32_t puid;
    // Number of sizes at the start of the block: 2 for the matrix m, and 1 for the scalar s, which
    // is stored with the single size 1.
    std::int32_t dims;
    // Position of the first entry of the block, counted in elements and not in bytes.
    std::int32_t startIndex;
    // Sizes and elements together: the 3 by 2 matrix m has 2 + 6 = 8.
    std::int32_t length;
};

// HDF5 matches the members of a compound type by name and converts between file and memory, so the
// layout in the file may differ from the struct. The offsets come from offsetof because the
// compiler may put padding between fields. A field added to Record is not read or written until it
// has a line here.
H5::CompType RecordType() {
    // A text of variable length is a char pointer in memory, which is why Record holds pointers
    // and not arrays.
    H5::StrType text(H5::PredType::C_S1, H5T_VARIABLE);
    H5::CompType type(sizeof(Record));
    type.insertMember("name", offsetof(Record, name), text);
    type.insertMember("className", offsetof(Record, className), text);
    type.insertMember("refTarget", offsetof(Record, refTarget), text);
    type.insertMember("floatLink", offsetof(Record, floatLink), text);
    type.insertMember("dataType", offsetof(Record, dataType), text);
    type.insertMember("puid", offsetof(Record, puid), H5::PredType::NATIVE_INT32);
    type.insertMember("dims", offsetof(Record, dims), H5::PredType::NATIVE_INT32);
    type.insertMember("startIndex", offsetof(Record, startIndex), H5::PredType::NATIVE_INT32);
    type.insertMember("length", offsetof(Record, length), H5::PredType::NATIVE_INT32);
    return type;
}

// Reads the records of the file, lets `change` alter them and writes them back.
void EditRecords(const std::string& file, const std::function<void(std::vector<Record>&)>& change) {
    H5::H5File h5(file, H5F_ACC_RDWR);
    H5::DataSet records = h5.openDataSet("/Output/TreeStructure");
    // The vector must have room for the whole dataset, since read fills the full extent without
    // knowing the size of the buffer.
    std::vector<Record> stored(static_cast<std::size_t>(records.getSpace().getSimpleExtentNpoints()));
    records.read(stored.data(), RecordType());
    // The texts as read belong to the library; `change` may put texts of its own in their place.
    std::vector<Record> asRead = stored;
    // The callback must leave the number of records as it is, because the write below covers the
    // whole dataset whatever the size of the vector.
    change(stored);
    // Has to come before the texts are given back, because unchanged records still point to them.
    records.write(stored.data(), RecordType());
    // Frees through the copy: a literal that a test put into a record must not be freed, and the
    // text it replaced would otherwise leak.
    H5::DataSet::vlenReclaim(asRead.data(), RecordType(), records.getSpace());
}

std::vector<double> ReadFloats(const std::string& file) {
    H5::H5File h5(file, H5F_ACC_RDONLY);
    H5::DataSet floats = h5.openDataSet("/Output/KivFloats");
    std::vector<double> values(static_cast<std::size_t>(floats.getSpace().getSimpleExtentNpoints()));
    floats.read(values.data(), H5::PredType::NATIVE_DOUBLE);
    return values;
}

// Gives the first record of that name, or the number of records if there is none. The callers use
// the result as an index at once, so the name must be in the file.
std::size_t IndexOf(const std::vector<Record>& records, const char* name) {
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i].name != nullptr && std::string(records[i].name) == name)
            return i;
    return records.size();
}

} // namespace

TEST_F(CHDF_KivObject_KivDataFlatTest, H5dumpShowsTheThreeDatasetsAndTheRootAttributes) {
    const std::string dump = Dump("-H -A", SaveFlat("layout.kivdata.h5"));
    // The text sizes are lengths without a terminating zero: 4 for Flat and 17 for
    // Main.Study.Output.
    for (const char* part : {"GROUP \"Output\"",
                             "ATTRIBUTE \"FileType\"",
                             "STRSIZE 4;",
                             "ATTRIBUTE \"RootName\"",
                             "STRSIZE 17;",
                             "STRPAD H5T_STR_NULLTERM;",
                             "DATASET \"KivFloats\"",
                             "H5T_IEEE_F64LE",
                             "H5S_UNLIMITED",
                             "DATASET \"KivInts\"",
                             "H5T_STD_I32LE",
                             "DATASET \"TreeStructure\"",
                             "H5T_COMPOUND",
                             "H5T_STRING",
                             "STRSIZE H5T_VARIABLE;",
                             "\"name\"",
                             "\"className\"",
                             "\"refTarget\"",
                             "\"floatLink\"",
                             "\"dataType\"",
                             "\"puid\"",
                             "\"dims\"",
                             "\"startIndex\"",
                             "\"length\""})
        EXPECT_TRUE(Contains(dump, part)) << part << " in\n" << dump;
    // Values that need less than 8192 elements together are one chunk of their size, so that a
    // small save is a small file; more grow in chunks of at least 8192 elements, however small
    // the first value.
    const std::string storage = Dump("-H -p -d /Output/KivFloats", temp.File("layout.kivdata.h5"));
    // The float values of the fixture take 20 places together, sizes included.
    EXPECT_TRUE(Contains(storage, "CHUNKED ( 20 )")) << storage;
    // One record per object of the saved subtree.
    EXPECT_TRUE(Contains(dump, "SIMPLE { ( " + std::to_string(CountSubtreeObjects(&Output())) + " ) / ( " +
                                   std::to_string(CountSubtreeObjects(&Output())) + " ) }"))
        << dump;
    // Guards the small file: one chunk of 8192 doubles would take 65536 bytes, twice this bound.
    EXPECT_LT(std::filesystem::file_size(temp.File("layout.kivdata.h5")), 32768u);
    auto* big = CreateMember<KivFloat>(&Output(), "big", InitDemand::Denied, EvalMoment::Const);
    // 9000 elements and their one size need 9001 places. With the 20 from before, the array has
    // 9021, which is above 8192 and so gets chunks of 8192.
    big->Data().SetVectorSize(9000);
    const std::string large = Dump("-H -p -d /Output/KivFloats", SaveFlat("large.kivdata.h5"));
    EXPECT_TRUE(Contains(large, "CHUNKED ( 8192 )")) << large;
    EXPECT_TRUE(Contains(large, "SIMPLE { ( 9021 ) / ( H5S_UNLIMITED ) }")) << large;
}

TEST_F(CHDF_KivObject_KivDataFlatTest, EachValueWritesItsSizesAndElementsAsOneBlock) {
    const std::string file = SaveFlat("blocks.kivdata.h5");
    const std::vector<double> floats = ReadFloats(file);
    // Used for reading here: the lambda changes nothing, and the same records are written back. A
    // failed ASSERT inside it leaves the lambda, not the test.
    EditRecords(file, [&](std::vector<Record>& records) {
        ASSERT_EQ(records[0].puid, -1);
        EXPECT_STREQ(records[0].dataType, "Folder");
        EXPECT_STREQ(records[0].className, "KivOutputFolder");
        const Record& s = records[IndexOf(records, "s")];
        EXPECT_EQ(s.dims, 1);
        EXPECT_EQ(s.length, 2);
        // Keeps the two reads below within the array.
        ASSERT_LT(static_cast<std::size_t>(s.startIndex + 1), floats.size());
        // The block of s is 1.0, 2.5: its one size, then its element. In this array the sizes are
        // stored as doubles too.
        EXPECT_EQ(floats[static_cast<std::size_t>(s.startIndex)], 1.0);
        EXPECT_EQ(floats[static_cast<std::size_t>(s.startIndex) + 1], 2.5);
        const Record& m = records[IndexOf(records, "m")];
        EXPECT_STREQ(m.dataType, "IntValue");
        EXPECT_EQ(m.dims, 2);
        EXPECT_EQ(m.length, 8);
        const Record& r = records[IndexOf(records, "r")];
        EXPECT_STREQ(r.dataType, "RefTarget");
        // The target is stored as a complete name, which a load into a new folder has to move to
        // the new root.
        EXPECT_STREQ(r.refTarget, "Main.Study.Output.Model");
        EXPECT_EQ(r.floatLink, nullptr);
        // Owners come before their members, and blocks follow each other without gaps.
        std::int64_t nextFloat = 0;
        // Starts at 1 because record 0 is the root, which has no owner. nextFloat is the place
        // where the next float block must begin: after a block at 0 with length 6 the next one has
        // to start at 6.
        for (std::size_t i = 1; i < records.size(); ++i) {
            EXPECT_LT(records[i].puid, static_cast<std::int32_t>(i));
            if (records[i].dataType != nullptr && std::string(records[i].dataType) == "FloatValue") {
                EXPECT_EQ(records[i].startIndex, nextFloat) << records[i].name;
                nextFloat += records[i].length;
            }
        }
        // The last block ends where the array ends, so no stored number is left without a record.
        EXPECT_EQ(nextFloat, static_cast<std::int64_t>(floats.size()));
    });
}

TEST_F(CHDF_KivObject_KivDataFlatTest, LoadAsNewFolderMakesTheTreeAndTheReferences) {
    const std::string file = SaveFlat("copy.kivdata.h5");
    KivFolder* holder = studytest::MakeFolder(main, "Holder");
    // For LoadAsNewFolder the reader is given the folder that is to hold the new one, not the
    // folder to fill as with Load.
    CHDF_KivObject_KivDataFlat reader(holder);
    ASSERT_TRUE(reader.LoadAsNewFolder(file, EvalMoment::Const)) << reader.GetErrorText();
    KivOutputFolder* copy = reader.GetNewFolder();
    ASSERT_NE(copy, nullptr);
    const std::vector<ValueSnapshot> saved = Snapshot(&Output());
    std::vector<ValueSnapshot> loaded = Snapshot(copy);
    ASSERT_EQ(loaded.size(), saved.size());
    // The copy lies under another root, so its paths differ and are replaced before comparing.
    // Values are paired by position, so the copy must also have them in the saved order.
    for (std::size_t i = 0; i < saved.size(); ++i)
        loaded[i].path = saved[i].path;
    EXPECT_EQ(loaded, saved);
    auto* s = copy->FindMemberPath("s");
    ASSERT_NE(s, nullptr);
    // The scalar has to be made with its own class again, not as a general KivFloat.
    EXPECT_TRUE(s->IsDerivedFrom(KivFloatVar::GetRuntimeClass()));
    auto* r =
        dynamic_cast<KivRefObject*>(copy->GetMember(static_cast<std::size_t>(copy->FindMemberExact("r"))));
    ASSERT_NE(r, nullptr);
    // The file names Main.Study.Output.Model, which still exists, but the new reference must point
    // to the Model inside the copy.
    EXPECT_EQ(r->GetTarget(), copy->FindMemberPath("Model"));
}

TEST_F(CHDF_KivObject_KivDataFlatTest, EveryRecordIsCheckedBeforeAnyIsUsed) {
    const std::string good = SaveFlat("good.kivdata.h5");
    const std::vector<double> floats = ReadFloats(good);
    const auto floatCount = static_cast<std::int32_t>(floats.size());
    // Each case breaks one rule of the records. With 20 floats, a start at 19 and a length of 2
    // would need place 20, one past the end. For m, length 1 is less than its 2 sizes, and length
    // 7 disagrees with 2 + 3 * 2 = 8. An owner must be an earlier record and no value, so a later
    // index, the record itself and s are refused.
    const struct {
        const char* name;
        std::function<void(std::vector<Record>&)> damage;
        const char* reason;
    } cases[] = {
        {"block beyond the values", [&](auto& r) { r[IndexOf(r, "s")].startIndex = floatCount - 1; },
         "lies outside"},
        {"negative start", [](auto& r) { r[IndexOf(r, "s")].startIndex = -5; }, "lies outside"},
        {"length below dims", [](auto& r) { r[IndexOf(r, "m")].length = 1; }, "lies outside"},
        {"sizes and length disagree", [](auto& r) { r[IndexOf(r, "m")].length = 7; }, "elements, its sizes"},
        {"owner after the record", [](auto& r) { r[1].puid = static_cast<std::int32_t>(r.size()); },
         "owner index"},
        {"owner is itself", [](auto& r) { r[2].puid = 2; }, "owner index"},
        {"owner is a value",
         [](auto& r) { r[IndexOf(r, "m")].puid = static_cast<std::int32_t>(IndexOf(r, "s")); },
         "owner index"},
        {"unknown kind", [](auto& r) { r[IndexOf(r, "s")].dataType = const_cast<char*>("Sound"); },
         "unknown"},
        {"name with a dot", [](auto& r) { r[IndexOf(r, "s")].name = const_cast<char*>("a.b"); },
         "no usable name"},
    };
    for (const auto& c : cases) {
        const std::string file = temp.File("damaged.kivdata.h5");
        // Each round starts from the good file, so the damages do not add up.
        std::filesystem::copy_file(good, file, std::filesystem::copy_options::overwrite_existing);
        EditRecords(file, c.damage);
        // Makes memory differ from the file, so that even a partly done load would show as a
        // change.
        Scramble(&Output());
        const std::vector<ValueSnapshot> scrambled = Snapshot(&Output());
        CHDF_KivObject_KivDataFlat reader(&Output());
        EXPECT_FALSE(reader.Load(file)) << c.name;
        EXPECT_TRUE(Contains(reader.GetErrorText(), "of TreeStructure is damaged"))
            << c.name << reader.GetErrorText();
        EXPECT_TRUE(Contains(reader.GetErrorText(), c.reason)) << c.name << reader.GetErrorText();
        EXPECT_EQ(Snapshot(&Output()), scrambled) << c.name << ": nothing was loaded";
        // Loading as a new folder has to refuse the file as well, and then there is no new folder
        // to fetch.
        CHDF_KivObject_KivDataFlat creator(main);
        EXPECT_FALSE(creator.LoadAsNewFolder(file, EvalMoment::Const)) << c.name;
        EXPECT_EQ(creator.GetNewFolder(), nullptr) << c.name;
    }
}

TEST_F(CHDF_KivObject_KivDataFlatTest, TruncatedFilesAndMissingDatasetsGiveErrorsNotCrashes) {
    const std::string good = SaveFlat("good.kivdata.h5");
    const auto size = std::filesystem::file_size(good);
    for (const double keep : {0.0, 0.2, 0.5, 0.8, 0.95}) {
        const std::string cut = temp.File("cut.kivdata.h5");
        std::filesystem::copy_file(good, cut, std::filesystem::copy_options::overwrite_existing);
        // Keeps the given share of the bytes; 0.0 leaves an empty file.
        std::filesystem::resize_file(cut, static_cast<std::uintmax_t>(static_cast<double>(size) * keep));
        CHDF_KivObject_KivDataFlat reader(&Output());
        EXPECT_FALSE(reader.Load(cut)) << keep;
        EXPECT_TRUE(Contains(reader.GetErrorText(), "HDF read warnings: \n"))
            << keep << reader.GetErrorText();
    }
    const std::string noRecords = temp.File("norecords.kivdata.h5");
    std::filesystem::copy_file(good, noRecords);
    // The file object is a temporary and closes here, so the change is on disk before the reader
    // opens the file.
    H5::H5File(noRecords, H5F_ACC_RDWR).unlink("/Output/TreeStructure");
    CHDF_KivObject_KivDataFlat reader(&Output());
    EXPECT_FALSE(reader.Load(noRecords));
    EXPECT_TRUE(Contains(reader.GetErrorText(), "no dataset TreeStructure")) << reader.GetErrorText();
}

TEST_F(CHDF_KivObject_KivDataFlatTest, RecordsWithoutMatchingObjectsAreReportedAndTheOthersLoaded) {
    const std::string file = SaveFlat("match.kivdata.h5");
    // The record of s stays in the file while its object is gone from the folder. The pointer must
    // not be used after this.
    delete scalar;
    Scramble(&Output());
    CHDF_KivObject_KivDataFlat reader(&Output());
    EXPECT_FALSE(reader.Load(file));
    // The whole text is compared: one line for s and nothing about other records.
    EXPECT_EQ(reader.GetErrorText(), "Main.Study.Output.s has no match object in the KIVDATA file.\n");
    // The matrix was scrambled and has its saved number again, so the load went on in spite of the
    // unmatched record.
    EXPECT_EQ(matrix->Data()[5], 43);

    // A folder without integer values gives a file without "KivInts".
    KivFolder* plain = studytest::MakeFolder(main, "Plain");
    studytest::MakeConstant(plain, "k", {1.0, 2.0});
    const std::string floatsOnly = SaveFlat("floats.kivdata.h5", plain);
    EXPECT_FALSE(Contains(Dump("-H", floatsOnly), "KivInts"));
}
