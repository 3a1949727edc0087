/*
 * Runs the operations "Save data" and "Load data" on the output folder of the fixture and checks
 * what ends up on disk and in the model. The round trips save, overwrite the values in memory,
 * load again and compare snapshots, so a load that does nothing cannot pass. --type chooses the
 * layout of a save, where "Deep" gives a file of type "Tree"; a load is given no layout and has to
 * find it in the file. Failures arrive as thrown AStdUsrMsg objects whose text is compared. Two
 * further tests call the resolving of references and the progress percentage directly.
 */
#include "KivStd/outputs/CHDF_KivObject.h"

#include "KivStd/outputs/CHDF_KivObject_KivDataFlat.h"
#include "KivStd/outputs/CHDF_KivObject_KivDataTree.h"
#include "KivStd/tests/DataFileTestSupport.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivRefObject.h"
#include "core/AStdUsrMsg.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace datafiletest;

namespace {

class CHDF_KivObjectTest : public DataFileTest {
protected:
    TempFolder temp{"datafile"};
};

// A file whose top group carries the given text attributes.
void WriteTopGroup(const std::string& fileName,
                   const std::vector<std::pair<std::string, std::string>>& attributes) {
    H5::H5File file(fileName, H5F_ACC_TRUNC);
    H5::Group top = file.createGroup("Output");
    for (const auto& [name, text] : attributes) {
        // The string type is as long as the text, with no room for a terminating zero. The text
        // must not be empty, because HDF5 has no string type of size zero.
        H5::StrType type(H5::PredType::C_S1, text.size());
        top.createAttribute(name, type, H5::DataSpace(H5S_SCALAR)).write(type, text.data());
    }
}

// A file that cannot be opened gives an empty string here, not an error.
std::string ReadAll(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts the direct entries of the folder, whatever their kind, without descending. The braces
// stand for a default-made iterator, which marks the end of a directory walk.
std::size_t EntriesIn(const std::filesystem::path& folder) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

} // namespace

TEST_F(CHDF_KivObjectTest, SaveDataAndLoadDataRoundTripTheOutputFolderInBothLayouts) {
    const std::vector<ValueSnapshot> saved = Snapshot(&Output());
    ASSERT_GE(saved.size(), 7u); // t, StateCountCurrent, StateCountData, x, y, s, m
    for (const char* layout : {"Flat", "Deep"}) {
        const std::string file = temp.File(std::string(layout) + ".kivdata.h5");
        RunOperation("Save data", "--file=\"" + file + "\" --type=" + layout);
        Scramble(&Output());
        // The target is cleared by hand, so that the check after the load shows that the load
        // itself set it again.
        reference->SetTarget(nullptr);
        // If scrambling left the values as they were, the comparison after the load would prove
        // nothing.
        ASSERT_NE(Snapshot(&Output()), saved);
        RunOperation("Load data", "--file=\"" + file + "\"");
        EXPECT_EQ(Snapshot(&Output()), saved) << layout;
        EXPECT_EQ(scalar->Data().GetRank(), 0) << layout << ": a scalar stays a scalar";
        EXPECT_EQ(reference->GetTarget(), Output().FindMemberPath("Model")) << layout;
        // The state index stands at the last stored row.
        EXPECT_EQ(Output().GetAbscissaFolder().GetCurrentRow(), 4) << layout;
    }
}

TEST_F(CHDF_KivObjectTest, DetectionNamesTheLayoutFromTheTopGroup) {
    // Three attributes outweigh the stored type: that case says Flat and is still taken for the
    // older tree. An unknown type is handed back as it stands, and a group without FileType gives
    // an empty string.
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
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before it is examined.
    std::ofstream(text) << "not an HDF5 file\n";
    EXPECT_EQ(DetectKivDataFileType(text), "");
    EXPECT_EQ(DetectKivDataFileType(temp.File("missing.kivdata.h5")), "");
}

TEST_F(CHDF_KivObjectTest, LoadDataOfAFileThatIsNoDataFileIsAFatalErrorThatSaysSo) {
    const std::string text = temp.File("notes.kivdata.h5");
    std::ofstream(text) << "not an HDF5 file\n";
    const std::string other = temp.File("other.kivdata.h5");
    // This file is valid HDF5 with an unknown type, so it fails at the choice of the layout, while
    // the text file already fails at the opening.
    WriteTopGroup(other, {{"FileType", "Spreadsheet"}});
    const struct {
        std::string file;
        const char* message;
    } cases[] = {{text, "The file could not be opened for reading."},
                 {other, "File format is not right, please make sure you are loading a .kivdata.h5 file."}};
    for (const auto& c : cases) {
        try {
            RunOperation("Load data", "--file=\"" + c.file + "\"");
            // Reached if the operation did not throw. The failure is recorded without leaving the
            // test, so the next case still runs.
            ADD_FAILURE() << c.file << " loaded";
        } catch (const AUsrIO::AStdUsrMsg& message) {
            EXPECT_NE(message.ToString().find(c.message), std::string::npos) << message.ToString();
            EXPECT_EQ(message.GetKind(), AUsrIO::FatalError);
        }
    }
}

TEST_F(CHDF_KivObjectTest, AFailedSaveIsReportedWithItsReasonAndAWrongExtensionIsAdded) {
    for (const char* layout : {"Flat", "Deep"}) {
        // The folders in this path do not exist, and the save has to fail rather than create them.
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
    // The extension is appended to the whole name, not put in place of .h5: run1.h5 becomes
    // run1.h5.kivdata.h5.
    EXPECT_EQ(DetectKivDataFileType(plain + ".kivdata.h5"), "Flat");
}

TEST_F(CHDF_KivObjectTest, ALowerCaseLayoutCancelsTheSave) {
    const std::string file = temp.File("lower.kivdata.h5");
    // Layout names are matched with their case. An unmatched one ends the operation without a file
    // and without an exception, which would fail this test.
    RunOperation("Save data", "--file=\"" + file + "\" --type=flat");
    EXPECT_FALSE(std::filesystem::exists(file));
}

namespace {

// Gives the references of a load into a new folder directly.
class PendingReferences : public CHDF_KivObject_KivDataTree {
public:
    PendingReferences(KivFolder* root, KivOutputFolder* newFolder, std::vector<PendingReference> pending)
        : CHDF_KivObject_KivDataTree(root) {
        // No file is read here, so the folder and the list have to be set by hand before
        // ResolvePendingReferences is called.
        m_newFolder = newFolder;
        m_pendingReferences = std::move(pending);
    }
};

} // namespace

TEST_F(CHDF_KivObjectTest, PendingReferencesAreMadeWhenParentAndTargetExistAndReportedOtherwise) {
    const std::string model = "Main.Study.Output.Model";
    // An entry is the path of the parent, the name of the reference to make and the path of its
    // target. The first can be made, the second has no parent and the third no target.
    PendingReferences resolver(&Output(), &Output(),
                               {{model, "toAbscissa", "Main.Study.Output.Abscissa"},
                                {"Main.Study.Output.Missing", "lost", model},
                                {model, "nowhere", "Main.Study.Output.Nothing"}});
    // The result is false because of the last two entries, yet the first is still made. The
    // messages follow the order of the list, one line per failed entry.
    EXPECT_FALSE(resolver.ResolvePendingReferences());
    EXPECT_EQ(resolver.GetErrorText(), "Cannot find parent object Main.Study.Output.Missing\n"
                                       "Cannot find reference Main.Study.Output.Nothing\n");
    auto* made = dynamic_cast<KivRefObject*>(Output().FindMemberPath("Model.toAbscissa"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetTarget(), &Output().GetAbscissaFolder());
    EXPECT_EQ(made->GetMemberSpec().GetInitDemand(), InitDemand::Denied);
    // Without a target no reference is left behind, not even an empty one.
    EXPECT_EQ(Output().FindMemberPath("Model.nowhere"), nullptr);
}

TEST(ProgressPercentageToShow, EveryGrowthOfThePercentageIsShownAlsoForSmallTrees) {
    // Percentages are rounded down, and -1 means that there is nothing new to show. With 200
    // objects the first gives 0.5, cut to 0 and not above the last 0, so -1; the second gives 1;
    // the third gives 1.5, again 1, so -1; the fourth gives 2. A total of 0 gives -1 at both
    // steps.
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
            // The last value moves on only when something was shown; storing -1 would make the
            // next percentage look new.
            if (shown >= 0)
                last = shown;
        }
    }
}

TEST_F(CHDF_KivObjectTest, ADiskThatFillsUpLeavesTheOldFileAndNoHalfWrittenOne) {
    // 800 KB of values; the child process below may write files of at most 64 KB, as a full disk
    // would allow (writes beyond the limit fail with an error instead of the signal).
    auto* big = CreateMember<KivFloat>(&Output(), "big", InitDemand::Denied, EvalMoment::Const);
    big->Data().SetVectorSize(100000);
    for (int i = 0; i < 100000; ++i)
        big->Data()[i] = 0.5 * i;
    const std::string file = temp.File("full.kivdata.h5");
    const std::string folder = std::filesystem::path(file).parent_path().string();
    for (const char* layout : {"Flat", "Deep"}) {
        SCOPED_TRACE(layout);
        std::ofstream(file) << "the results of yesterday\n";
        const auto saveWithAFullDisk = [&] {
            // Past the limit the system sends SIGXFSZ, which ends a process by default. With the
            // signal ignored, the write returns the error "File too large" instead, which the save
            // can report.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{65536, 65536};
            // The limit holds for the whole process, and an unprivileged process cannot raise a
            // lowered hard limit again, so this must run in the child and not in the test process.
            setrlimit(RLIMIT_FSIZE, &limit);
            try {
                RunOperation("Save data", "--file=\"" + file + "\" --type=" + layout);
                std::cerr << "saved without a complaint\n";
            } catch (const AUsrIO::AStdUsrMsg& message) {
                std::cerr << message.ToString() << "\n";
            }
            // The old text must still be there, and the folder must hold one entry: a second one
            // would be a file that the save left behind.
            const bool untouched = ReadAll(file) == "the results of yesterday\n";
            std::cerr << (untouched ? "old file kept" : "old file changed") << ", " << EntriesIn(folder)
                      << " files\n";
            // Without the exit handlers: a thread an earlier test of the process started (the
            // plug-ins' child starter) is not in this forked child, and destroying its state
            // would wait for it for ever.
            std::_Exit(untouched && EntriesIn(folder) == 1 ? 0 : 1);
        };
        // The child has to exit with 0 and its error output has to match: first the message of the
        // save, then the verdict that the child prints.
        EXPECT_EXIT(saveWithAFullDisk(), ::testing::ExitedWithCode(0),
                    "FILE1.*The file could not be written completely; .*full.kivdata.h5 is left as it was: "
                    "File too large(.|\n)*old file kept, 1 files");
    }
}

TEST_F(CHDF_KivObjectTest, SaveDataWritesThroughALinkKeepsTheModeAndRefusesAPipe) {
    const std::string real = temp.File("real.kivdata.h5");
    const std::string link = temp.File("link.kivdata.h5");
    const std::string pipe = temp.File("pipe.kivdata.h5");
    const std::vector<ValueSnapshot> saved = Snapshot(&Output());
    for (const char* layout : {"Flat", "Deep"}) {
        SCOPED_TRACE(layout);
        // Clears what the previous layout left, since create_symlink and mkfifo fail on an
        // existing name. Removing a path that is not there is no error.
        std::filesystem::remove(real);
        std::filesystem::remove(link);
        std::filesystem::remove(pipe);
        std::ofstream(real) << "old";
        // This differs from the mode a new file gets under the usual umask, so a save that put a
        // new file in place without taking over the mode would show below.
        std::filesystem::permissions(real, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_write);
        // The target is relative and is resolved from the folder of the link, not from the working
        // directory.
        std::filesystem::create_symlink("real.kivdata.h5", link);
        RunOperation("Save data", "--file=\"" + link + "\" --type=" + layout);
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(DetectKivDataFileType(real), std::string(layout) == "Flat" ? "Flat" : "Tree");
        EXPECT_EQ(std::filesystem::status(real).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        Scramble(&Output());
        RunOperation("Load data", "--file=\"" + link + "\"");
        EXPECT_EQ(Snapshot(&Output()), saved);

        // Nobody reads from this pipe. Opening it for writing would normally wait for a reader, so
        // the refusal has to come before such an opening.
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        try {
            RunOperation("Save data", "--file=\"" + pipe + "\" --type=" + layout);
            ADD_FAILURE() << "a save into a named pipe succeeded";
        } catch (const AUsrIO::AStdUsrMsg& message) {
            EXPECT_NE(message.ToString().find(
                          "The file is a named pipe, not a regular file; nothing is written to it."),
                      std::string::npos)
                << message.ToString();
        }
        EXPECT_TRUE(std::filesystem::is_fifo(pipe));
    }
}
