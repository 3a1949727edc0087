/*
 * Checks the tree layout, in which folders and references become HDF5 groups, values become
 * datasets, and names and classes are text attributes. The tests save with the writer, or build
 * files with the library as another program or the older layout would, and load them into existing
 * values or as a new folder. Stored complete names decide which existing value a dataset goes to,
 * after the stored root has been exchanged for the root of the reader. A dataset that does not fit
 * is reported and leaves its value alone while the others are loaded.
 */
#include "KivStd/outputs/CHDF_KivObject_KivDataTree.h"

#include "KivStd/outputs/CHDF_KivObject_KivDataTree_Deprecated.h"
#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/tests/DataFileTestSupport.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivString.h"
#include "Kivlang/Parser/AObjectPtrData.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>

using namespace datafiletest;

namespace {

class CHDF_KivObject_KivDataTreeTest : public DataFileTest {
protected:
    // A failed save is recorded with its reason, and the path is returned all the same, so the
    // test goes on.
    std::string SaveTree(const char* name) {
        const std::string file = temp.File(name);
        CHDF_KivObject_KivDataTree writer(&Output());
        EXPECT_TRUE(writer.Save(file)) << writer.GetErrorText();
        return file;
    }
    bool Contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    TempFolder temp{"tree"};
};

// The part of an h5dump text from the line that opens `what` to the next line that opens an
// object of the same kind.
std::string Section(const std::string& dump, const std::string& what) {
    const std::size_t start = dump.find(what);
    if (start == std::string::npos)
        return {};
    // The kind is the first word, GROUP for a group. The search for the end starts behind the
    // opening text, so it does not find that text again. A nested group ends the section of a
    // group too, so what is left is its own attributes and whatever the dump prints before the
    // first inner group.
    const std::string kind = what.substr(0, what.find(' '));
    const std::size_t end = dump.find(kind + " \"", start + what.size());
    return dump.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace

TEST_F(CHDF_KivObject_KivDataTreeTest, H5dumpShowsGroupsDatasetsAndTextAttributesOfTheTreeLayout) {
    auto* names = CreateMember<KivString>(&Output(), "labels", InitDemand::Denied, EvalMoment::Const);
    names->Data().SetVectorSize(2);
    names->Data()[0] = ACollectedStr::Collect("left");
    names->Data()[1] = ACollectedStr::Collect("right");
    const std::string dump = Dump("-H -A", SaveTree("layout.kivdata.h5"));
    const std::string top = Section(dump, "GROUP \"Output\"");
    // The text sizes are 4 for Tree, 17 for Main.Study.Output, 15 for KivOutputFolder and 23 for
    // Main.Study.Output.Model. A value of rank 0 gets a scalar dataspace and the matrix keeps its
    // 3 by 2 shape, unlike the flat layout, which puts the sizes in front of the elements.
    const struct {
        std::string section;
        std::vector<std::string> parts;
    } cases[] = {
        {top.substr(0, top.find("GROUP \"Abscissa\"")),
         {"ATTRIBUTE \"FileType\"", "STRSIZE 4;", "STRPAD H5T_STR_NULLTERM;", "CSET H5T_CSET_ASCII;",
          "DATASPACE  SCALAR", "ATTRIBUTE \"Name\"", "ATTRIBUTE \"CompleteName\"", "STRSIZE 17;",
          "ATTRIBUTE \"ClassName\"", "STRSIZE 15;"}},
        {Section(dump, "DATASET \"s\""),
         {"H5T_IEEE_F64LE", "DATASPACE  SCALAR", "ATTRIBUTE \"CompleteName\""}},
        {Section(dump, "DATASET \"m\""),
         {"H5T_STD_I32LE", "SIMPLE { ( 3, 2 ) / ( 3, 2 ) }", "ATTRIBUTE \"ClassName\""}},
        {Section(dump, "DATASET \"t\""), {"H5T_IEEE_F64LE", "SIMPLE { ( 5 ) / ( 5 ) }"}},
        {Section(dump, "DATASET \"labels\""), {"STRSIZE H5T_VARIABLE;", "SIMPLE { ( 2 ) / ( 2 ) }"}},
        {Section(dump, "GROUP \"r\""), {"ATTRIBUTE \"RefTarget\"", "STRSIZE 23;"}},
        {Section(dump, "GROUP \"Model\""), {"DATASET \"x\"", "DATASET \"y\"", "ATTRIBUTE \"ClassName\""}},
    };
    for (const auto& c : cases) {
        // An empty section means that the object is not in the dump at all; the whole dump then
        // tells more than a list of parts not found.
        ASSERT_FALSE(c.section.empty()) << dump;
        for (const std::string& part : c.parts)
            EXPECT_TRUE(Contains(c.section, part)) << part << " in\n" << c.section;
    }
    // Attribute texts are stored without a terminating zero.
    EXPECT_TRUE(Contains(Dump("-A -a /Output/CompleteName", temp.File("layout.kivdata.h5")),
                         "\"Main.Study.Output\""));
}

TEST_F(CHDF_KivObject_KivDataTreeTest, LoadAsNewFolderBuildsTheFoldersAndValuesAndLoadFollowsAnotherRoot) {
    const std::string file = SaveTree("copy.kivdata.h5");
    const std::vector<ValueSnapshot> saved = Snapshot(&Output());
    KivFolder* holder = studytest::MakeFolder(main, "Holder");
    CHDF_KivObject_KivDataTree reader(holder);
    // DesignVar differs from the Const that the other tests pass, so the check below shows that
    // the argument reaches the new folder.
    ASSERT_TRUE(reader.LoadAsNewFolder(file, EvalMoment::DesignVar)) << reader.GetErrorText();
    KivOutputFolder* copy = reader.GetNewFolder();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(KivObject::GetCompleteName(copy), "Main.Holder.Output");
    EXPECT_EQ(copy->GetMemberSpec().GetEvalMoment(), EvalMoment::DesignVar);
    // The copy holds the same values at the same places below its own root (members of a group
    // are read in name order, so the order of the copy's members may differ).
    std::vector<ValueSnapshot> loaded = Snapshot(copy);
    std::vector<ValueSnapshot> expected = saved;
    // The root is cut off on both sides: Main.Holder.Output.s and Main.Study.Output.s both become
    // .s and can be compared.
    for (ValueSnapshot& value : loaded)
        value.path = value.path.substr(std::string("Main.Holder.Output").size());
    for (ValueSnapshot& value : expected)
        value.path = value.path.substr(std::string("Main.Study.Output").size());
    const auto byPath = [](const ValueSnapshot& a, const ValueSnapshot& b) { return a.path < b.path; };
    // Both lists are sorted by path, so that values of the same place are compared with each
    // other.
    std::sort(loaded.begin(), loaded.end(), byPath);
    std::sort(expected.begin(), expected.end(), byPath);
    EXPECT_EQ(loaded, expected);
    EXPECT_TRUE(copy->FindMemberPath("s")->IsDerivedFrom(KivFloatVar::GetRuntimeClass()));
    EXPECT_TRUE(copy->FindMemberPath("Model")->IsDerivedFrom(KivFolder::GetRuntimeClass()));

    // Load into the copy: the stored complete names move from Main.Study.Output to the copy.
    Scramble(copy);
    // The root of this reader is the copy, so Main.Study.Output.s in the file has to be found as
    // Main.Holder.Output.s.
    CHDF_KivObject_KivDataTree again(copy);
    EXPECT_TRUE(again.Load(file)) << again.GetErrorText();
    EXPECT_EQ(Snapshot(copy).size(), saved.size());
    EXPECT_EQ(Snapshot(copy)[0].elements, saved[0].elements);
}

TEST_F(CHDF_KivObject_KivDataTreeTest, AValueWhoseClassRefusesTheStoredShapeKeepsItsDataAndIsReported) {
    auto* pair = CreateMember<KivFloat>(&Output(), "w", InitDemand::Denied, EvalMoment::Const);
    pair->Data().SetVectorSize(2);
    const std::string file = SaveTree("shape.kivdata.h5");
    // Frees the name w for an object of another class, while the file still holds two numbers
    // under that name.
    delete pair;
    auto* single = CreateMember<KivFloatVar>(&Output(), "w", InitDemand::Denied, EvalMoment::Const);
    // A marker for the checks below: the refused dataset must leave both the rank and this number
    // as they are.
    single->Data()[0] = 7.0;
    CHDF_KivObject_KivDataTree reader(&Output());
    EXPECT_FALSE(reader.Load(file));
    EXPECT_TRUE(Contains(reader.GetErrorText(), "The size of Main.Study.Output.w is not identical"))
        << reader.GetErrorText();
    EXPECT_EQ(single->Data().GetRank(), 0);
    EXPECT_EQ(single->Data()[0], 7.0);
}

TEST_F(CHDF_KivObject_KivDataTreeTest, WriteFailuresReachTheErrorText) {
    // A second link in one folder cannot write the folder's "FloatLink" attribute again; two
    // values of one name cannot both have a dataset.
    CreateMember<KivOutputFloatLink>(&Output(), "link1", InitDemand::Denied, EvalMoment::Const);
    CreateMember<KivOutputFloatLink>(&Output(), "link2", InitDemand::Denied, EvalMoment::Const);
    CreateMember<KivFloatVar>(&Output(), "s", InitDemand::Denied, EvalMoment::Const);
    CHDF_KivObject_KivDataTree writer(&Output());
    // The save goes on after a failure and collects the reasons in one text, so both messages are
    // expected after a single call.
    EXPECT_FALSE(writer.Save(temp.File("twice.kivdata.h5")));
    EXPECT_TRUE(Contains(writer.GetErrorText(), "Saving attribute of KivOutputFloatLink is failed.\n"));
    EXPECT_TRUE(Contains(writer.GetErrorText(), "Saving KivFloat value of s is failed."));
    // Everything else was still written.
    CHDF_KivObject_KivDataTree reader(&Output());
    Scramble(&Output());
    // The return value is not looked at; the saved number in m shows that the matrix was written
    // in spite of the failures.
    reader.Load(temp.File("twice.kivdata.h5"));
    EXPECT_EQ(matrix->Data()[5], 43);
}

TEST_F(CHDF_KivObject_KivDataTreeTest, DamagedFilesGiveClearErrorsAndLeaveTheValuesAlone) {
    const std::string good = SaveTree("good.kivdata.h5");
    const auto size = std::filesystem::file_size(good);
    const std::vector<ValueSnapshot> before = Snapshot(&Output());
    for (const double keep : {0.3, 0.6, 0.9}) {
        const std::string cut = temp.File("cut.kivdata.h5");
        std::filesystem::copy_file(good, cut, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::resize_file(cut, static_cast<std::uintmax_t>(static_cast<double>(size) * keep));
        CHDF_KivObject_KivDataTree reader(&Output());
        EXPECT_FALSE(reader.Load(cut)) << keep;
        EXPECT_FALSE(reader.GetErrorText().empty()) << keep;
        // The same cut file is also loaded as a new folder, with main as the folder that would
        // hold it.
        CHDF_KivObject_KivDataTree creator(main);
        EXPECT_FALSE(creator.LoadAsNewFolder(cut, EvalMoment::Const)) << keep;
    }
    EXPECT_EQ(Snapshot(&Output()), before);
}

TEST_F(CHDF_KivObject_KivDataTreeTest, AFileWrittenByH5pyLoads) {
    // The folder comes from a macro that the build has to define.
    const std::string file = std::string(KIVANO_TEST_DATA_DIR) + "/h5py_tree.kivdata.h5";
    KivFolder* holder = studytest::MakeFolder(main, "Holder");
    CHDF_KivObject_KivDataTree reader(holder);
    ASSERT_TRUE(reader.LoadAsNewFolder(file, EvalMoment::Const)) << reader.GetErrorText();
    KivOutputFolder* loaded = reader.GetNewFolder();
    ASSERT_NE(loaded, nullptr);
    auto* time = dynamic_cast<KivFloat*>(loaded->FindMemberPath("Abscissa.t"));
    ASSERT_NE(time, nullptr);
    ASSERT_EQ(time->Data().GetCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(time->Data()[i], 0.25 * i);
    auto* force = dynamic_cast<KivFloat*>(loaded->FindMemberPath("Model.force"));
    ASSERT_NE(force, nullptr);
    // The shape is kept as 4 by 3. Index 11 is the last of the 12 elements, so a read that stopped
    // early would show.
    EXPECT_EQ(force->Data().GetDimensions()->SizeVector(), (std::vector<std::int32_t>{4, 3}));
    EXPECT_DOUBLE_EQ(force->Data()[11], 11.5);
    auto* gain = dynamic_cast<KivFloat*>(loaded->FindMemberPath("gain"));
    ASSERT_NE(gain, nullptr);
    // A single number has to arrive with rank 0, not as a vector of one element.
    EXPECT_EQ(gain->Data().GetRank(), 0);
    EXPECT_DOUBLE_EQ(gain->Data()[0], 1.5);
    auto* counts = dynamic_cast<KivInt*>(loaded->FindMemberPath("Abscissa.StateCountData"));
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(counts->Data().GetCount(), 4);
    // numpy's default 64-bit integers and single-precision floats are read as well.
    auto* count = dynamic_cast<KivInt*>(loaded->FindMemberPath("Model.count"));
    ASSERT_NE(count, nullptr);
    // An integer value has 32-bit elements in memory, so the stored 64-bit numbers are narrowed.
    // Numbers that do not fit are refused, as a test further down shows.
    EXPECT_EQ(count->Data().ElementVector(), (std::vector<std::int32_t>{0, 1, 2}));
    auto* ratio = dynamic_cast<KivFloat*>(loaded->FindMemberPath("Model.ratio"));
    ASSERT_NE(ratio, nullptr);
    EXPECT_EQ(ratio->Data().ElementVector(), (std::vector<double>{0.5, 0.25}));

    // Into existing values: the same numbers, and a load that reports success.
    Scramble(loaded);
    CHDF_KivObject_KivDataTree again(loaded);
    EXPECT_TRUE(again.Load(file)) << again.GetErrorText();
    EXPECT_EQ(count->Data().ElementVector(), (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_EQ(ratio->Data().ElementVector(), (std::vector<double>{0.5, 0.25}));
}

namespace {

// Works for groups and datasets alike, since H5Object is a base of both. The type is as long as
// the text, so no terminating zero is stored and the text must not be empty. HDF5 refuses a second
// attribute of the same name on one object, so a repeated call throws.
void WriteText(H5::H5Object& object, const std::string& name, const std::string& text) {
    H5::StrType type(H5::PredType::C_S1, text.size());
    object.createAttribute(name, type, H5::DataSpace(H5S_SCALAR)).write(type, text.data());
}

// Writes the three texts that describe an object. FileType is not among them: a top group with
// just these three is what DetectKivDataFileType calls TreeDeprecated, so the tests of the present
// layout write FileType as well.
void WriteObjectGroup(H5::Group& group, const std::string& name, const std::string& completeName,
                      const std::string& className) {
    WriteText(group, "Name", name);
    WriteText(group, "CompleteName", completeName);
    WriteText(group, "ClassName", className);
}

} // namespace

TEST_F(CHDF_KivObject_KivDataTreeTest, TheOlderTreeLayoutIsReadIntoExistingAndNewFolders) {
    // Output → container → folder a (KivFolder) → container → value b → dataset Data [2].
    const std::string file = temp.File("older.kivdata.h5");
    {
        // The inner block destroys the handles at its end. HDF5 keeps a file open as long as one
        // of its objects is open, and the readers below need the file complete on disk.
        H5::H5File h5(file, H5F_ACC_TRUNC);
        H5::Group top = h5.createGroup("Output");
        WriteObjectGroup(top, "Output", "Main.Study.Output", "KivOutputFolder");
        // The container groups carry no attributes and are no part of a path: the value inside is
        // found as a.b further down.
        H5::Group members = top.createGroup("Members");
        H5::Group a = members.createGroup("a");
        WriteObjectGroup(a, "a", "Main.Study.Output.a", "KivFolder");
        H5::Group inner = a.createGroup("Members");
        H5::Group b = inner.createGroup("b");
        WriteObjectGroup(b, "b", "Main.Study.Output.a.b", "KivVector");
        const hsize_t two = 2;
        const double values[] = {4.5, -1.0};
        // In this layout a value is a group, and its numbers are in the dataset Data inside it.
        b.createDataSet("Data", H5::PredType::NATIVE_DOUBLE, H5::DataSpace(1, &two))
            .write(values, H5::PredType::NATIVE_DOUBLE);
        // A dataset of another name beside Data must not disturb the load of b.
        b.createDataSet("Other", H5::PredType::NATIVE_DOUBLE, H5::DataSpace(1, &two))
            .write(values, H5::PredType::NATIVE_DOUBLE);
    }
    ASSERT_EQ(DetectKivDataFileType(file), "TreeDeprecated");

    KivFolder* a = studytest::MakeFolder(&Output(), "a");
    // The value starts with two zeros, so the numbers checked after the load must come from the
    // file.
    KivFloat* b = studytest::MakeConstant(a, "b", {0.0, 0.0});
    CHDF_KivObject_KivDataTree_Deprecated reader(&Output());
    ASSERT_TRUE(reader.Load(file)) << reader.GetErrorText();
    EXPECT_EQ(b->Data().ElementVector(), (std::vector<double>{4.5, -1.0}));

    KivFolder* holder = studytest::MakeFolder(main, "Holder");
    CHDF_KivObject_KivDataTree_Deprecated creator(holder);
    ASSERT_TRUE(creator.LoadAsNewFolder(file, EvalMoment::Const)) << creator.GetErrorText();
    // The class stored for b is KivVector; the cast asks that the object made for it is a kind of
    // KivFloat.
    auto* made = dynamic_cast<KivFloat*>(creator.GetNewFolder()->FindMemberPath("a.b"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Data().ElementVector(), (std::vector<double>{4.5, -1.0}));
}

TEST_F(CHDF_KivObject_KivDataTreeTest, WithoutAStoredRootCompleteNamesAreLookedUpAsStored) {
    const std::string file = SaveTree("noroot.kivdata.h5");
    // The file and the group are temporaries that close at the end of the statement, so the reader
    // finds the attribute gone.
    H5::H5File(file, H5F_ACC_RDWR).openGroup("Output").removeAttr("CompleteName");
    const std::vector<ValueSnapshot> saved = Snapshot(&Output());
    Scramble(&Output());
    CHDF_KivObject_KivDataTree reader(&Output());
    // Without a stored root there is nothing to exchange, and Main.Study.Output.s is looked up as
    // it is. It is found because the reader works on the same folder that was saved.
    EXPECT_TRUE(reader.Load(file)) << reader.GetErrorText();
    EXPECT_EQ(Snapshot(&Output()), saved);
}

namespace {

// The texts of a dataset of variable-length strings.
std::vector<std::string> ReadTexts(const std::string& file, const std::string& path) {
    H5::H5File h5(file, H5F_ACC_RDONLY);
    H5::DataSet dataSet = h5.openDataSet(path);
    std::vector<char*> texts(static_cast<std::size_t>(dataSet.getSpace().getSimpleExtentNpoints()));
    H5::StrType type(H5::PredType::C_S1, H5T_VARIABLE);
    dataSet.read(texts.data(), type);
    // The strings copy the characters, which must happen before vlenReclaim frees them. The
    // pointers must not be null, because a string cannot be made from a null pointer.
    std::vector<std::string> result(texts.begin(), texts.end());
    H5::DataSet::vlenReclaim(texts.data(), type, dataSet.getSpace());
    return result;
}

} // namespace

TEST_F(CHDF_KivObject_KivDataTreeTest, ObjectPointersAndFilesAreStoredAsTextsAndPassedOverByTheReaders) {
    auto* pointers = CreateMember<KivObjectPtr>(&Output(), "targets", InitDemand::Denied, EvalMoment::Const);
    pointers->Data().SetVectorSize(3);
    pointers->Data()[0].object = scalar;
    // A pointer to nothing keeps its place as an empty text, so the entries after it do not move
    // up.
    pointers->Data()[1].object = nullptr;
    pointers->Data()[2].object = matrix;
    auto* file = CreateMember<KivFileVar>(&Output(), "source", InitDemand::Denied, EvalMoment::Const);
    file->SetFileNameText("data/run.txt");
    const std::string saved = SaveTree("texts.kivdata.h5");
    // Stored is the short name of the object, s or m, not its complete name.
    EXPECT_EQ(ReadTexts(saved, "/Output/targets"), (std::vector<std::string>{"s", "", "m"}));
    const std::vector<std::string> fileTexts = ReadTexts(saved, "/Output/source");
    // A file value is stored as four texts. The first is the name as it was set, and the third has
    // to contain its last part, run.txt.
    ASSERT_EQ(fileTexts.size(), 4u);
    EXPECT_EQ(fileTexts[0], "data/run.txt");
    EXPECT_NE(fileTexts[2].find("run.txt"), std::string::npos) << fileTexts[2];
    CHDF_KivObject_KivDataTree reader(&Output());
    // The text datasets are passed over without a message and do not make the load fail. The
    // pointers are not made again from the stored names; the value keeps what it had.
    EXPECT_TRUE(reader.Load(saved)) << reader.GetErrorText();
    EXPECT_EQ(pointers->Data()[2].object, matrix);
}

namespace {

// Replaces the dataset at `path` of a saved tree file by one of the file type that holds the
// numbers (a scalar for no sizes), as another program would write it.
template <typename T>
void StoreAs(const std::string& file, const std::string& path, const H5::PredType& fileType,
             const H5::PredType& memoryType, const std::vector<hsize_t>& sizes,
             const std::vector<T>& numbers) {
    // T, memoryType and numbers have to agree: memoryType must describe T, and numbers needs as
    // many entries as the product of the sizes, or one for a scalar, because write reads from the
    // bare pointer. HDF5 converts from memoryType to fileType while writing.
    H5::H5File h5(file, H5F_ACC_RDWR);
    // A group cannot hold two links of one name, so the saved dataset has to go first.
    h5.unlink(path);
    const H5::DataSpace space = sizes.empty() ? H5::DataSpace(H5S_SCALAR)
                                              : H5::DataSpace(static_cast<int>(sizes.size()), sizes.data());
    H5::DataSet dataSet = h5.createDataSet(path, fileType, space);
    dataSet.write(numbers.data(), memoryType);
    // Takes the part after the last slash: /Output/s gives s and the complete name
    // Main.Study.Output.s. This fits datasets that lie directly in the top group.
    const std::string name = path.substr(path.rfind('/') + 1);
    WriteText(dataSet, "Name", name);
    WriteText(dataSet, "CompleteName", "Main.Study.Output." + name);
    // The attributes went with the old dataset and are written anew. The class is KivFloat even
    // for the integer value m, and the loads into existing values below work all the same.
    WriteText(dataSet, "ClassName", "KivFloat");
}

} // namespace

TEST_F(CHDF_KivObject_KivDataTreeTest, NumbersOfOtherWidthsAreReadWhenTheyFitAndRefusedOneByOneOtherwise) {
    // 32-bit floats into a float value, 64-bit integers into an integer value.
    const std::string file = SaveTree("widths.kivdata.h5");
    // 2.25 is exact in 32 bits, so the result can be compared for equality.
    StoreAs<float>(file, "/Output/s", H5::PredType::IEEE_F32LE, H5::PredType::NATIVE_FLOAT, {}, {2.25f});
    // 2147483647 is the largest 32-bit integer, so it just fits. The shape 2 by 3 differs from the
    // saved 3 by 2, which shows that the value takes over the stored sizes.
    StoreAs<std::int64_t>(file, "/Output/m", H5::PredType::STD_I64LE, H5::PredType::NATIVE_INT64, {2, 3},
                          {1, -2, 3, -4, 5, 2147483647});
    Scramble(&Output());
    {
        CHDF_KivObject_KivDataTree reader(&Output());
        EXPECT_TRUE(reader.Load(file)) << reader.GetErrorText();
    }
    EXPECT_EQ(scalar->Data().GetRank(), 0);
    EXPECT_EQ(scalar->Data()[0], 2.25);
    EXPECT_EQ(matrix->Data().GetDimensions()->SizeVector(), (std::vector<std::int32_t>{2, 3}));
    EXPECT_EQ(matrix->Data()[5], 2147483647);

    // Each dataset whose numbers do not fit the value is refused with its reason; the others load.
    const struct {
        const char* what;
        std::function<void(const std::string&)> store;
        const char* message;
    } cases[] = {
        {"an integer above 32 bits",
         [](const std::string& f) {
             // 5000000000 is above 2147483647, the largest 32-bit integer. The 1 before it would
             // fit, but the dataset is refused as a whole.
             StoreAs<std::int64_t>(f, "/Output/m", H5::PredType::STD_I64LE, H5::PredType::NATIVE_INT64, {2},
                                   {1, 5000000000});
         },
         "The dataset of Main.Study.Output.m holds the integer 5000000000, which does not fit 32 bits; it is "
         "not read.\n"},
        {"a fraction for an integer value",
         [](const std::string& f) {
             // The numbers are stored big-endian, unlike those of the writer. The message names
             // 2.5, so the bytes are converted before the number is judged.
             StoreAs<double>(f, "/Output/m", H5::PredType::IEEE_F64BE, H5::PredType::NATIVE_DOUBLE, {2},
                             {1.0, 2.5});
         },
         "The dataset of Main.Study.Output.m holds the number 2.5, which is no 32-bit integer; it is not "
         "read.\n"},
        {"an integer that a double does not hold exactly",
         [](const std::string& f) {
             // The number is 2^60 + 1. A double has 53 significant bits, so just above 2^60 its
             // values are 256 apart, and the number would silently become 2^60.
             StoreAs<std::uint64_t>(f, "/Output/s", H5::PredType::STD_U64LE, H5::PredType::NATIVE_UINT64, {},
                                    {(std::uint64_t{1} << 60) + 1});
         },
         "The dataset of Main.Study.Output.s holds the integer 1152921504606846977, which does not fit a "
         "64-bit float exactly; it is not read.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Sets what goes into the file: s = 2.5 and -7 as the first element of m. The shape is set
        // as well, because the first part of the test left a 2 by 3 matrix.
        scalar->Data()[0] = 2.5;
        matrix->Data().SetDimensions(std::vector<std::int32_t>{3, 2});
        matrix->Data()[0] = -7;
        const std::string refused = SaveTree("refused.kivdata.h5");
        c.store(refused);
        // From here on memory differs from the file: after the load, -1 means that a value was
        // kept, while 2.5 or -7 means that it was read.
        scalar->Data()[0] = -1.0;
        matrix->Data()[0] = -1;
        CHDF_KivObject_KivDataTree reader(&Output());
        EXPECT_FALSE(reader.Load(refused));
        // The whole text is compared, so the value that was read must not have left a message.
        EXPECT_EQ(reader.GetErrorText(), c.message);
        // The refused value keeps its data; the other one is read.
        const bool matrixRefused = std::string(c.message).find(".m holds") != std::string::npos;
        // In the first two cases m is refused and stays -1 while s becomes 2.5; in the third m
        // becomes -7 and s stays -1.
        EXPECT_EQ(matrix->Data()[0], matrixRefused ? -1 : -7);
        EXPECT_EQ(scalar->Data()[0], matrixRefused ? 2.5 : -1.0);
    }
}

TEST_F(CHDF_KivObject_KivDataTreeTest, AFileFromWhichNothingIsReadIsNoSuccess) {
    // Every number of the file is refused: the load must not look successful.
    const std::string file = temp.File("nothing.kivdata.h5");
    {
        H5::H5File h5(file, H5F_ACC_TRUNC);
        H5::Group top = h5.createGroup("Output");
        WriteText(top, "FileType", "Tree");
        WriteObjectGroup(top, "Output", "Main.Study.Output", "KivOutputFolder");
        // The one dataset of the file holds a text of fixed length 4. Texts are passed over, and
        // here there is no number beside them that could count as read.
        H5::DataSet labels =
            top.createDataSet("labels", H5::StrType(H5::PredType::C_S1, 4), H5::DataSpace(H5S_SCALAR));
        labels.write("abcd", H5::StrType(H5::PredType::C_S1, 4));
        WriteText(labels, "CompleteName", "Main.Study.Output.labels");
    }
    const std::vector<ValueSnapshot> before = Snapshot(&Output());
    CHDF_KivObject_KivDataTree reader(&Output());
    EXPECT_FALSE(reader.Load(file));
    EXPECT_EQ(reader.GetErrorText(),
              "Nothing was read from " + file + ": it holds no numbers for the values of the folder.\n");
    EXPECT_EQ(Snapshot(&Output()), before);
}

namespace {

// A tree file whose top group holds `depth` groups "g", each inside the one before; the deepest
// holds the scalar s = 7.25. The groups down to one level below the limit of the loads are
// folders without complete name (the loads read no deeper; the names would only make the file
// slow to write).
void WriteNestedGroups(const std::string& file, int depth) {
    H5::H5File h5(file, H5F_ACC_TRUNC);
    H5::Group top = h5.createGroup("Output");
    WriteText(top, "FileType", "Tree");
    WriteObjectGroup(top, "Output", "Main.Study.Output", "KivOutputFolder");
    H5::Group current = top;
    for (int i = 0; i < depth; ++i) {
        H5::Group inner = current.createGroup("g");
        // Groups 0 to kMaxGroupDepth get a name and a class, so the first group past the limit
        // still looks like a regular folder, and its depth is the reason to refuse it.
        if (i <= CHDF_KivObject_KivDataTree::kMaxGroupDepth) {
            WriteText(inner, "Name", "g");
            WriteText(inner, "ClassName", "KivFolder");
        }
        // The assignment gives up the handle of the outer group, so few handles are open at a time
        // even with 30000 levels.
        current = inner;
    }
    const double value = 7.25;
    H5::DataSet s = current.createDataSet("s", H5::PredType::NATIVE_DOUBLE, H5::DataSpace(H5S_SCALAR));
    s.write(&value, H5::PredType::NATIVE_DOUBLE);
    WriteText(s, "Name", "s");
    // The complete name says that s lies directly in the output folder. The load goes by this name
    // and not by the position in the file, so the number reaches the scalar of the fixture from
    // far below.
    WriteText(s, "CompleteName", "Main.Study.Output.s");
}

} // namespace

TEST_F(CHDF_KivObject_KivDataTreeTest, GroupsNestedBeyondTheLimitAreRefusedWithoutExhaustingTheStack) {
    const int limit = CHDF_KivObject_KivDataTree::kMaxGroupDepth;
    const std::string deepest = temp.File("deepest.kivdata.h5");
    // As many nested groups as the limit allows: this file has to load without a failure.
    WriteNestedGroups(deepest, limit);
    {
        CHDF_KivObject_KivDataTree reader(&Output());
        EXPECT_TRUE(reader.Load(deepest)) << reader.GetErrorText();
        EXPECT_EQ(scalar->Data()[0], 7.25) << "the value at the deepest level read is read";
    }
    const std::string tooDeep = temp.File("too-deep.kivdata.h5");
    // Far beyond the limit: a reader that called itself for each of 30000 levels could run out of
    // stack, so reaching the checks at all is part of the test.
    WriteNestedGroups(tooDeep, 30000);
    // The limit is spelled out in this text, so a change of kMaxGroupDepth has to be made here
    // too.
    const std::string message = "The groups of the file are nested deeper than 2500 levels; the groups below "
                                "that depth are not read.\n";
    // Differs from the 7.25 in the file, so the check after the load shows that the value below
    // the limit was not read.
    scalar->Data()[0] = 1.0;
    CHDF_KivObject_KivDataTree reader(&Output());
    EXPECT_FALSE(reader.Load(tooDeep));
    // The message about the depth stands alone: although no number was read, the text "Nothing was
    // read" is not added to it.
    EXPECT_EQ(reader.GetErrorText(), message);
    EXPECT_EQ(scalar->Data()[0], 1.0);

    KivFolder* holder = studytest::MakeFolder(main, "Holder");
    CHDF_KivObject_KivDataTree creator(holder);
    // Loading as a new folder keeps to the same limit and gives the same text.
    EXPECT_FALSE(creator.LoadAsNewFolder(tooDeep, EvalMoment::Const));
    EXPECT_EQ(creator.GetErrorText(), message);
}
