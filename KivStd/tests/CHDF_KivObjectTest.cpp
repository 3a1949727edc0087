/*
 * Checks the saving and loading of an output folder as HDF5 data files, mostly through the same
 * named operations that take their options as text. A round trip compares snapshots of the folder
 * before the save and after the load, with the values spoiled in between. Small files written
 * directly with the HDF5 library test how the layout is detected and refused. The last tests go
 * below the operations, to the references that a load leaves to be made at its end and to the
 * percentage that reports progress.
 */
#include "KivStd/CHDF_KivObject.h"

#include "DataFileTestSupport.h"
#include "KivStd/CHDF_KivObject_KivDataFlat.h"
#include "KivStd/CHDF_KivObject_KivDataTree.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivRefObject.h"
#include "core/AStdUsrMsg.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <fstream>

using namespace datafiletest;

namespace {

// GoogleTest makes a new fixture object for each test, so each test has its own TempFolder and
// file names can't clash between tests.
class CHDF_KivObjectTest : public DataFileTest {
protected:
    TempFolder temp{"datafile"};
};

// A file whose top group carries the given text attributes.
void WriteTopGroup(const std::string& fileName,
                   const std::vector<std::pair<std::string, std::string>>& attributes) {
    // H5F_ACC_TRUNC replaces a file of the same name, so no attributes of an earlier one remain.
    // The group gets attributes but no data, which is enough for detection.
    H5::H5File file(fileName, H5F_ACC_TRUNC);
    H5::Group top = file.createGroup("Output");
    for (const auto& [name, text] : attributes) {
        // The string type is exactly as long as the text, with no room for an ending zero byte.
        // HDF5 refuses a string size of 0, so the texts must not be empty.
        H5::StrType type(H5::PredType::C_S1, text.size());
        top.createAttribute(name, type, H5::DataSpace(H5S_SCALAR)).write(type, text.data());
    }
}

} // namespace

TEST_F(CHDF_KivObjectTest, SaveDataAndLoadDataRoundTripTheOutputFolderInBothLayouts) {
    const std::vector<ValueSnapshot> saved = Snapshot(&Output());
    // Without this lower bound, two empty snapshots would compare as equal and the round trip
    // would prove nothing.
    ASSERT_GE(saved.size(), 7u); // t, StateCountCurrent, StateCountData, x, y, s, m
    for (const char* layout : {"Flat", "Deep"}) {
        const std::string file = temp.File(std::string(layout) + ".kivdata.h5");
        RunOperation("Save data", "--file=\"" + file + "\" --type=" + layout);
        Scramble(&Output());
        reference->SetTarget(nullptr);
        // Makes sure that the folder really differs before the load; otherwise the comparison
        // after it would pass even if the load did nothing.
        ASSERT_NE(Snapshot(&Output()), saved);
        // No type is given here, so the load has to find out from the file which of the two
        // layouts it holds.
        RunOperation("Load data", "--file=\"" + file + "\"");
        EXPECT_EQ(Snapshot(&Output()), saved) << layout;
        EXPECT_EQ(scalar->Data().GetRank(), 0) << layout << ": a scalar stays a scalar";
        EXPECT_EQ(reference->GetTarget(), Output().FindMemberPath("Model")) << layout;
        // The state index stands at the last stored row.
        EXPECT_EQ(Output().GetAbscissaFolder().GetCurrentRow(), 4) << layout;
    }
}

TEST_F(CHDF_KivObjectTest, DetectionNamesTheLayoutFromTheTopGroup) {
    // The case with three attributes shows that FileType alone does not decide: it says Flat, yet
    // Name and CompleteName beside it make the result TreeDeprecated. A type that is not known
    // comes back as it was written, and a missing one gives an empty text.
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> attributes;
        const char* expected;
    } cases[] = {
        {"flat", {{"FileType", "Flat"}, {"RootName", "Main.Output"}}, "Flat"},
        {"tree",
         {{"FileType", "Tree"}, {"Name", "Output"}, {"CompleteName", "Main.O"}, {"ClassName", "K"}},
         "Tree"},
        {"three attributes",
         {{"Name", "Output"}, {"CompleteName", "Main.O"}, {"FileType", "Flat"}},
         "TreeDeprecated"},
        {"other type", {{"FileType", "Spreadsheet"}}, "Spreadsheet"},
        {"no type", {{"Name", "Output"}}, ""},
    };
    for (const auto& c : cases) {
        const std::string file = temp.File(std::string(c.name) + ".kivdata.h5");
        WriteTopGroup(file, c.attributes);
        EXPECT_EQ(DetectKivDataFileType(file), c.expected) << c.name;
    }
    const std::string text = temp.File("text.kivdata.h5");
    // The stream is a temporary that is closed at the end of this statement, so the text is on
    // disk before the detection opens the file.
    std::ofstream(text) << "not an HDF5 file\n";
    EXPECT_EQ(DetectKivDataFileType(text), "");
    EXPECT_EQ(DetectKivDataFileType(temp.File("missing.kivdata.h5")), "");
}

TEST_F(CHDF_KivObjectTest, LoadDataOfAFileThatIsNoDataFileIsAFatalErrorThatSaysSo) {
    const std::string text = temp.File("notes.kivdata.h5");
    std::ofstream(text) << "not an HDF5 file\n";
    const std::string other = temp.File("other.kivdata.h5");
    WriteTopGroup(other, {{"FileType", "Spreadsheet"}});
    // The two files fail at different stages: the text file can't be opened as HDF5 at all, while
    // the other one opens and is refused for its type.
    const struct {
        std::string file;
        const char* message;
    } cases[] = {{text, "The file could not be opened for reading."},
                 {other, "File format is not right, please make sure you are loading a .kivdata.h5 file."}};
    for (const auto& c : cases) {
        try {
            RunOperation("Load data", "--file=\"" + c.file + "\"");
            // Reached only when the operation did not throw; without it, a load that wrongly
            // succeeds would pass unnoticed.
            ADD_FAILURE() << c.file << " loaded";
        } catch (const AUsrIO::AStdUsrMsg& message) {
            EXPECT_NE(message.ToString().find(c.message), std::string::npos) << message.ToString();
            EXPECT_EQ(message.GetKind(), AUsrIO::FatalError);
        }
    }
}

TEST_F(CHDF_KivObjectTest, AFailedSaveIsReportedWithItsReasonAndAWrongExtensionIsAdded) {
    for (const char* layout : {"Flat", "Deep"}) {
        // The folders of this path are not made, so the output file can't be created. The message
        // has to name the full path, in both layouts.
        const std::string file = temp.File("no/such/folder/x.kivdata.h5");
        try {
            RunOperation("Save data", "--file=\"" + file + "\" --type=" + layout);
            ADD_FAILURE() << layout << ": a save into a missing folder succeeded";
        } catch (const AUsrIO::AStdUsrMsg& message) {
            EXPECT_NE(message.ToString().find("Unable to open output file " + file), std::string::npos)
                << message.ToString();
        }
    }
    const std::string plain = temp.File("run1.h5");
    RunOperation("Save data", "--file=\"" + plain + "\" --type=Flat");
    // The extension is appended to the whole name and does not replace the old one: run1.h5
    // becomes run1.h5.kivdata.h5.
    EXPECT_EQ(DetectKivDataFileType(plain + ".kivdata.h5"), "Flat");
}

TEST_F(CHDF_KivObjectTest, ALowerCaseLayoutCancelsTheSave) {
    const std::string file = temp.File("lower.kivdata.h5");
    // Layout names are matched with their case. The operation must return without throwing, as an
    // exception here would fail the test, and it must leave no file behind.
    RunOperation("Save data", "--file=\"" + file + "\" --type=flat");
    EXPECT_FALSE(std::filesystem::exists(file));
}

namespace {

// Gives the references of a load into a new folder directly.
class PendingReferences : public CHDF_KivObject_KivDataTree {
public:
    // Fills the base class's list of pending references and its new folder by hand, so that
    // ResolvePendingReferences can be tested without reading a file.
    PendingReferences(KivFolder* root, KivOutputFolder* newFolder, std::vector<PendingReference> pending)
        : CHDF_KivObject_KivDataTree(root) {
        m_newFolder = newFolder;
        m_pendingReferences = std::move(pending);
    }
};

} // namespace

TEST_F(CHDF_KivObjectTest, PendingReferencesAreMadeWhenParentAndTargetExistAndReportedOtherwise) {
    const std::string model = "Main.Study.Output.Model";
    // Each entry holds the complete name of the parent, the name of the new reference and the
    // complete name of its target. The first can be made, the second lacks its parent and the
    // third its target.
    PendingReferences resolver(&Output(), &Output(),
                               {{model, "toAbscissa", "Main.Study.Output.Abscissa"},
                                {"Main.Study.Output.Missing", "lost", model},
                                {model, "nowhere", "Main.Study.Output.Nothing"}});
    // One failure is enough for false, but the other entries are still handled: the first
    // reference exists afterwards, and the error text has a line for each failure in the order of
    // the entries.
    EXPECT_FALSE(resolver.ResolvePendingReferences());
    EXPECT_EQ(resolver.GetErrorText(), "Cannot find parent object Main.Study.Output.Missing\n"
                                       "Cannot find reference Main.Study.Output.Nothing\n");
    auto* made = dynamic_cast<KivRefObject*>(Output().FindMemberPath("Model.toAbscissa"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetTarget(), &Output().GetAbscissaFolder());
    EXPECT_EQ(made->GetMemberSpec().GetInitDemand(), InitDemand::Denied);
    // A reference whose target is missing is not left behind as a member without a target.
    EXPECT_EQ(Output().FindMemberPath("Model.nowhere"), nullptr);
}

TEST(ProgressPercentageToShow, EveryGrowthOfThePercentageIsShownAlsoForSmallTrees) {
    // Percentages are rounded down, and -1 means that there is nothing new to show. With 200
    // objects the first step is 0.5 percent, which is still 0 and gives -1; the second gives 1,
    // the third is 1.5 and gives -1 again, and the fourth gives 2. A total of 0 gives -1
    // throughout.
    const struct {
        std::uint64_t total;
        std::vector<std::int32_t> shown; // after each processed object
    } cases[] = {
        {0, {-1, -1}}, {1, {100}}, {3, {33, 66, 100}}, {40, {2, 5, 7, 10}}, {200, {-1, 1, -1, 2}},
    };
    for (const auto& c : cases) {
        std::int32_t last = 0;
        for (std::size_t i = 0; i < c.shown.size(); ++i) {
            const std::int32_t shown = ProgressPercentageToShow(i + 1, c.total, last);
            EXPECT_EQ(shown, c.shown[i]) << c.total << " objects, step " << i + 1;
            // Only a percentage that was shown becomes the new mark; storing the -1 would lose the
            // value that the next step must exceed.
            if (shown >= 0)
                last = shown;
        }
    }
}
