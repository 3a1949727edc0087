// Data files read while a model is constructed: the three layouts into an output folder of
// constants, and the files that do not open, are not data files or hold a broken reference.
#include "KivModelLib/input/KivInputKIVDATA.h"
#include "KivModelLib/tests/MechTestSupport.h"

#include "KivStd/outputs/CHDF_KivObject_KivDataFlat.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// These tests load models whose KivInputKIVDATA object reads an HDF5 file and check the output
// folder built from it, or the error when that fails. The input is either a stored fixture or a
// small file made by the Write functions, which set the group attributes by which the layouts are
// told apart. LoadReading writes a model naming the file and loads it; an empty result means the
// load was not stopped. A file that does not open is only logged, whereas a broken reference
// inside a file that does open stops the load.
const std::string kTreeFixture =
    std::string(KIVANO_TEST_DATA_DIR) + "/../../../KivStd/tests/data/h5py_tree.kivdata.h5";

// Stores a fixed-length string of exactly text.size() bytes without a terminator. The text must
// not be empty, since HDF5 has no string type of size zero; WriteTopGroup therefore leaves out an
// empty file type.
void WriteText(H5::H5Object& object, const std::string& name, const std::string& text) {
    H5::StrType type(H5::PredType::C_S1, text.size());
    object.createAttribute(name, type, H5::DataSpace(H5S_SCALAR)).write(type, text.data());
}

// Writes exactly three attributes. WriteOlderTree depends on that number, so a fourth one here
// would change the layout its file stands for.
void WriteDescription(H5::H5Object& object, const std::string& name, const std::string& completeName,
                      const std::string& className) {
    WriteText(object, "Name", name);
    WriteText(object, "CompleteName", completeName);
    WriteText(object, "ClassName", className);
}

void WriteNumbers(H5::Group& group, const std::string& name, const std::vector<double>& values) {
    // HDF5 takes the dimensions as a pointer to an array. With one dimension, the address of this
    // single variable serves as that array.
    const hsize_t count = values.size();
    group.createDataSet(name, H5::PredType::NATIVE_DOUBLE, H5::DataSpace(1, &count))
        .write(values.data(), H5::PredType::NATIVE_DOUBLE);
}

// A file whose top group "Output" has the attribute FileType `fileType` (none when empty) and
// the descriptive attributes when `described`; with `reference`, it holds a reference to a
// missing value.
void WriteTopGroup(const std::string& file, const std::string& fileType, bool described, bool reference) {
    // An existing file of this name is replaced. The HDF5 objects close when they go out of scope,
    // so the file is complete once the function returns.
    H5::H5File h5(file, H5F_ACC_TRUNC);
    H5::Group top = h5.createGroup("Output");
    if (!fileType.empty())
        WriteText(top, "FileType", fileType);
    if (described)
        WriteDescription(top, "Output", "Main.Study.Output", "KivOutputFolder");
    // The target lies under the same root name as the top group, but no group called Missing is
    // ever created, so the reference cannot be resolved.
    if (reference) {
        H5::Group link = top.createGroup("Link");
        WriteDescription(link, "Link", "Main.Study.Output.Link", "KivFolder");
        WriteText(link, "RefTarget", "Main.Study.Output.Missing");
    }
}

// The older tree layout: exactly three attributes on the top group, values below "Members".
void WriteOlderTree(const std::string& file) {
    H5::H5File h5(file, H5F_ACC_TRUNC);
    H5::Group top = h5.createGroup("Output");
    WriteDescription(top, "Output", "Main.Study.Output", "KivOutputFolder");
    // No FileType is written in this layout, and the value sits one level deeper in the file than
    // in the model: Members/b is found later as Output.b, without Members in its path.
    H5::Group members = top.createGroup("Members");
    H5::Group b = members.createGroup("b");
    WriteDescription(b, "b", "Main.Study.Output.b", "KivVector");
    WriteNumbers(b, "Data", {4.5, -1.0});
}

class KivInputKIVDATATest : public mechtest::MechAppTest {
protected:
    // Loads a model whose input object "Input" reads `fileName` (written into the model as is).
    std::optional<AUsrIO::AStdUsrMsg> LoadReading(const std::string& fileName) {
        // The name goes into the model text without escaping, so a character reference in it
        // reaches the reader unchanged.
        const std::filesystem::path model = folder / "input.kiv";
        filetest::WriteFile(model, "Main = {\n  KivInputKIVDATA Input = { FileName = \"" + fileName +
                                       "\"; };\n  KivFloat After = {1.0};\n};\n");
        return Load(model.string());
    }
    // Looks the object up anew on each call, so it stays usable after a Close and a second load.
    KivInputKIVDATA* Input() { return dynamic_cast<KivInputKIVDATA*>(Find("Main.Input")); }
    std::string Path(const std::string& name) const { return (folder / name).string(); }
};

TEST_F(KivInputKIVDATATest, AFileWrittenByH5pyBecomesAnOutputFolderOfConstants) {
    const auto stopped = LoadReading(kTreeFixture);
    ASSERT_FALSE(stopped.has_value()) << stopped->ToString() << log.Text();
    ASSERT_NE(Input(), nullptr);
    // The reader is needed during the load only and is gone afterwards, also when the file could
    // not be opened.
    EXPECT_EQ(Input()->GetReader(), nullptr);
    EXPECT_EQ(Input()->GetReadMoment(), EvalMoment::Const);
    auto* output = dynamic_cast<KivOutputFolder*>(Find("Main.Input.Output"));
    ASSERT_NE(output, nullptr);
    auto* force = dynamic_cast<KivFloat*>(Find("Main.Input.Output.Model.force"));
    ASSERT_NE(force, nullptr);
    // Four rows of three make twelve values, which the loop reads through one running index from
    // 0.5 up to 11.5.
    EXPECT_EQ(force->Data().GetDimensions()->SizeVector(), (std::vector<std::int32_t>{4, 3}));
    for (int i = 0; i < 12; ++i)
        EXPECT_DOUBLE_EQ(force->Data()[i], i + 0.5);
    EXPECT_EQ(force->GetMemberSpec().GetEvalMoment(), EvalMoment::Const);
    EXPECT_EQ(force->GetMemberSpec().GetInitDemand(), InitDemand::Denied);
    auto* count = dynamic_cast<KivInt*>(Find("Main.Input.Output.Model.count"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->Data().ElementVector(), (std::vector<std::int32_t>{0, 1, 2}));
    auto* gain = dynamic_cast<KivFloat*>(Find("Main.Input.Output.gain"));
    ASSERT_NE(gain, nullptr);
    EXPECT_DOUBLE_EQ(gain->Data()[0], 1.5);
    EXPECT_EQ(log.Count("Fail to open the file."), 0);

    // The same data saved in the flat layout loads back with equal values.
    const std::string flat = Path("flat.kivdata.h5");
    // The writer works on the folder of the loaded model, so saving has to come before Close.
    // After the second load the objects are looked up again rather than reached through the
    // earlier pointers.
    CHDF_KivObject_KivDataFlat writer(output);
    ASSERT_TRUE(writer.Save(flat)) << writer.GetErrorText();
    Close();
    // Confirms that the second load really reads the flat layout and does not pass by going
    // through the tree layout again.
    ASSERT_EQ(DetectKivDataFileType(flat), "Flat");
    const auto again = LoadReading(flat);
    ASSERT_FALSE(again.has_value()) << again->ToString() << log.Text();
    auto* flatForce = dynamic_cast<KivFloat*>(Find("Main.Input.Output.Model.force"));
    ASSERT_NE(flatForce, nullptr);
    for (int i = 0; i < 12; ++i)
        EXPECT_DOUBLE_EQ(flatForce->Data()[i], i + 0.5);
    auto* flatGain = dynamic_cast<KivFloat*>(Find("Main.Input.Output.gain"));
    ASSERT_NE(flatGain, nullptr);
    EXPECT_DOUBLE_EQ(flatGain->Data()[0], 1.5);
    EXPECT_EQ(Input()->GetReader(), nullptr);
}

TEST_F(KivInputKIVDATATest, FilesThatDoNotOpenAreOneErrorAndTheLoadGoesOn) {
    struct Case {
        const char* what;
        const char* file;
        // Null means that no file is written at all, while an empty string means a file whose top
        // group has no FileType.
        const char* fileType;
        bool described;
    };
    // The first case is fully described and differs from an accepted file only in "tree" for
    // "Tree", so the type is compared with regard to case.
    const Case cases[] = {
        {"a file type differing in case", "lower.kivdata.h5", "tree", true},
        {"a top group without attributes", "bare.kivdata.h5", "", false},
        {"a missing file", "missing.kivdata.h5", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = Path(c.file);
        if (c.fileType != nullptr)
            WriteTopGroup(file, c.fileType, c.described, false);
        // The count is taken anew before each load, so the check below holds whatever earlier
        // passes left in the log.
        const int before = log.Count("Fail to open the file.");
        const auto stopped = LoadReading(file);
        ASSERT_FALSE(stopped.has_value()) << stopped->ToString();
        EXPECT_EQ(log.Count("Fail to open the file."), before + 1) << log.Text();
        EXPECT_GT(log.Count(c.file), 0);
        ASSERT_NE(Input(), nullptr);
        EXPECT_EQ(Find("Main.Input.Output"), nullptr);
        EXPECT_EQ(Input()->GetReader(), nullptr);
        // After stands behind Input in the model, so finding it shows that the load went on past
        // the failed file.
        EXPECT_NE(Find("Main.After"), nullptr);
        Close();
    }
}

TEST_F(KivInputKIVDATATest, TheOlderTreeLayoutIsReadAfterTheDeprecationWarning) {
    const std::string file = Path("older.kivdata.h5");
    WriteOlderTree(file);
    const auto stopped = LoadReading(file);
    ASSERT_FALSE(stopped.has_value()) << stopped->ToString() << log.Text();
    // The warning must come once for the whole file, with both its heading and its text, and it
    // does not stop the load.
    EXPECT_EQ(log.Count("  :  Deprecated"), 1) << log.Text();
    EXPECT_EQ(log.Count("The format of .kivdata.h5 has been redesigned. This file's format is deprecated. "
                        "Please save the data with the new format."),
              1);
    auto* b = dynamic_cast<KivFloat*>(Find("Main.Input.Output.b"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Data().ElementVector(), (std::vector<double>{4.5, -1.0}));
}

TEST_F(KivInputKIVDATATest, AReferenceWithoutTargetStopsTheLoad) {
    const std::string file = Path("broken.kivdata.h5");
    // The type is valid and the group is described, so the file opens and the reference is the
    // only thing that can fail.
    WriteTopGroup(file, "Tree", true, true);
    const auto stopped = LoadReading(file);
    ASSERT_TRUE(stopped.has_value()) << log.Text();
    const std::string text = stopped->ToString();
    EXPECT_NE(text.find("KIVDATA file object :  "), std::string::npos) << text;
    EXPECT_NE(text.find("Cannot find reference "), std::string::npos) << text;
    EXPECT_NE(text.find("Missing"), std::string::npos) << text;
}

TEST_F(KivInputKIVDATATest, CharacterReferencesInTheNameAreDecoded) {
    const std::string file = Path("with_underscore.kivdata.h5");
    std::filesystem::copy_file(kTreeFixture, file);
    // The file on disk has a plain underscore, and 95 is the decimal code of that character, so
    // "with&#95;underscore" has to become "with_underscore" before the file is opened. Without
    // decoding, the file would be missing, which does not stop a load. The checks on gain and on
    // the log therefore prove the decoding, not the empty result.
    const auto stopped = LoadReading(Path("with&#95;underscore.kivdata.h5"));
    ASSERT_FALSE(stopped.has_value()) << stopped->ToString() << log.Text();
    EXPECT_NE(Find("Main.Input.Output.gain"), nullptr) << log.Text();
    EXPECT_EQ(log.Count("Fail to open the file."), 0);
}

} // namespace
