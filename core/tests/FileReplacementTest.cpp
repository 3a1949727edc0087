/*
 * Exercises the replacement of files on a real file system and looks at the result code, the
 * reason text, the bytes and mode of the target and the names left in the folder. The fixture
 * gives a test an empty folder, and its helpers write, read and inspect files there without the
 * code under test. The tests go from ReplaceFileContents, over links and refused names, to a
 * FileReplacement that is never committed, and end with ReplaceFileByWriting, which takes its text
 * from a callback. The entry counts reveal a leftover temporary file, so a test that makes one
 * more name there must raise its expected count.
 */
#include "core/FileReplacement.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class FileReplacementTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        // The process id keeps test processes that run side by side apart, the test name the tests
        // of one process.
        m_folder = fs::path(tmp != nullptr ? tmp : fs::temp_directory_path().string()) /
                   ("kivano-replace-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by an earlier process with the same id would add its files to the counts
        // of Entries().
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    static void Write(const fs::path& path, const std::string& text) {
        // The unnamed stream is closed at the end of the statement, so the text is in the file
        // when Write returns.
        std::ofstream(path, std::ios::binary) << text;
    }
    // Gives an empty text for a missing file as well as for an empty one, so a comparison with ""
    // would not prove that the file exists.
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The permission bits with the set-id and sticky bits, without the file type: a regular file
    // with st_mode 0100600 gives 0600. stat follows links, so a link gives the mode of its target.
    static unsigned Mode(const fs::path& path) {
        struct stat status {};
        EXPECT_EQ(::stat(path.c_str(), &status), 0);
        return status.st_mode & 07777;
    }
    // The names in the folder: a save leaves no new file behind.
    std::size_t Entries() const {
        // Counts the names of the folder itself: a link or a subfolder is one entry, whatever lies
        // behind it.
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(m_folder), {}));
    }

    fs::path m_folder;
};

} // namespace

TEST_F(FileReplacementTest, ARegularFileIsReplacedWholeAndKeepsItsMode) {
    const fs::path file = m_folder / "values.kivset";
    Write(file, "old\n");
    // 0600 differs from the 0644 that a new file gets under the common umask 022, so the check
    // below tells a kept mode from a default one.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    // Both names share one inode, so writing into the old file in place would show under the
    // second name too.
    fs::create_hard_link(file, m_folder / "second-name");
    std::string reason;
    EXPECT_EQ(ReplaceFileContents(file.string(), "new\n", reason), FileReplaceResult::Done) << reason;
    EXPECT_EQ(Read(file), "new\n");
    EXPECT_EQ(Mode(file), 0600u);
    // The new contents are a new file: the old one stays whole under its other name.
    EXPECT_EQ(Read(m_folder / "second-name"), "old\n");
    // The file and its hard link; a third name would be a leftover temporary file.
    EXPECT_EQ(Entries(), 2u);

    // A new file gets the mode of new files: what the umask leaves of 0666.
    const mode_t mask = ::umask(022);
    const fs::path fresh = m_folder / "fresh.kivset";
    EXPECT_EQ(ReplaceFileContents(fresh.string(), "x", reason), FileReplaceResult::Done) << reason;
    // 0666 without the bits of 022 is 0644. The umask holds for the whole process, so the old one
    // is put back afterwards for the tests that follow.
    EXPECT_EQ(Mode(fresh), 0644u);
    ::umask(mask);
}

TEST_F(FileReplacementTest, ASymbolicLinkStaysALinkAndItsTargetGetsTheContents) {
    fs::create_directories(m_folder / "real");
    const fs::path target = m_folder / "real" / "values.kivset";
    Write(target, "old\n");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    // A relative link to a relative link: both are followed from the folder of the link.
    fs::create_symlink("real/values.kivset", m_folder / "inner-link");
    fs::create_symlink("inner-link", m_folder / "outer-link");
    std::string reason;
    EXPECT_EQ(ReplaceFileContents((m_folder / "outer-link").string(), "new\n", reason),
              FileReplaceResult::Done)
        << reason;
    EXPECT_TRUE(fs::is_symlink(m_folder / "outer-link"));
    EXPECT_TRUE(fs::is_symlink(m_folder / "inner-link"));
    EXPECT_EQ(Read(target), "new\n");
    EXPECT_EQ(Mode(target), 0600u);
    // The target's own folder is counted too, since a leftover there would not show in a count of
    // m_folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder / "real"), {}), 1);

    // A link to a missing file makes that file and stays a link.
    fs::create_symlink("real/later.kivset", m_folder / "dangling");
    EXPECT_EQ(ReplaceFileContents((m_folder / "dangling").string(), "made\n", reason),
              FileReplaceResult::Done);
    EXPECT_TRUE(fs::is_symlink(m_folder / "dangling"));
    EXPECT_EQ(Read(m_folder / "real" / "later.kivset"), "made\n");
}

TEST_F(FileReplacementTest, NamesThatAreNoRegularFilesAreRefusedAndLeftAlone) {
    // A plain open of a pipe for writing blocks until a reader comes, so the refusal has to be
    // decided before the name is opened; otherwise this test would hang.
    const fs::path pipe = m_folder / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_directories(m_folder / "folder");
    fs::create_symlink("pipe", m_folder / "link-to-pipe");
    // A link may name a target that does not exist yet, which is what allows the circle to be
    // built one link at a time.
    fs::create_symlink("circle-b", m_folder / "circle-a");
    fs::create_symlink("circle-a", m_folder / "circle-b");
    struct Case {
        fs::path path;
        const char* refusal;
    };
    const Case cases[] = {
        {pipe, "The file is a named pipe, not a regular file; nothing is written to it."},
        {m_folder / "link-to-pipe",
         "The file is a named pipe, not a regular file; nothing is written to it."},
        {m_folder / "folder", "The file is a folder, not a regular file; nothing is written to it."},
        {"/dev/null", "The file is a device, not a regular file; nothing is written to it."},
        {m_folder / "circle-a", "The symbolic links of the file name go round in a circle (or are nested too "
                                "deeply); nothing is written."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        // A fresh text for each case, so that the reason of an earlier case cannot satisfy the
        // comparison.
        std::string reason;
        EXPECT_EQ(ReplaceFileContents(c.path.string(), "text", reason), FileReplaceResult::Refused);
        EXPECT_EQ(reason, c.refusal);
    }
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_TRUE(fs::is_symlink(m_folder / "link-to-pipe"));
    EXPECT_TRUE(fs::is_empty(m_folder / "folder"));
    // Shows that the device node was not exchanged for a regular file, which a process with enough
    // rights could do.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // The pipe, the folder and three links; /dev/null lies outside the folder.
    EXPECT_EQ(Entries(), 5u);
}

TEST_F(FileReplacementTest, AnUncommittedReplacementLeavesTheTargetAndNoNewFile) {
    const fs::path file = m_folder / "data.h5";
    Write(file, "old");
    {
        // The inner scope ends the object without a Commit, and its destructor has to remove the
        // temporary file.
        FileReplacement replacement(file.string());
        ASSERT_TRUE(replacement.IsOpen());
        EXPECT_EQ(replacement.GetTargetPath(), file.string());
        // A rename is atomic only within one file system, so the temporary file belongs beside its
        // target.
        EXPECT_EQ(fs::path(replacement.GetTemporaryPath()).parent_path(), m_folder);
        Write(replacement.GetTemporaryPath(), "half");
        EXPECT_EQ(Entries(), 2u);
    }
    EXPECT_EQ(Read(file), "old");
    EXPECT_EQ(Entries(), 1u);

    // A folder that does not exist takes no new file: the failure names the system's reason.
    FileReplacement missing((m_folder / "no-such-folder" / "x").string());
    // A refusal and a failure to open are separate states: here the name is acceptable but no file
    // could be made. Commit must then report failure as well.
    EXPECT_FALSE(missing.IsRefused());
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.GetFailure(), "No such file or directory");
    EXPECT_FALSE(missing.Commit());
    std::string reason;
    EXPECT_EQ(ReplaceFileContents((m_folder / "no-such-folder" / "x").string(), "x", reason),
              FileReplaceResult::OpenFailed);
    EXPECT_EQ(reason, "No such file or directory");
}

// A file written through a stream: the whole text in place at the end; a writer that stops with
// an exception leaves the earlier file and no new one; a device is refused before anything is
// written; what failed reads as a sentence.
TEST_F(FileReplacementTest, AFileWrittenThroughAStreamReplacesTheOldOneOnlyWhenComplete) {
    const fs::path file = m_folder / "scene.x3d";
    Write(file, "old");
    std::string reason;
    // Larger than common stream buffers, so that part of the text is likely to have reached the
    // temporary file before the writer throws below.
    const std::string big(200000, 'x');
    EXPECT_EQ(ReplaceFileByWriting(
                  file.string(), [&](std::ostream& out) { out << big << "\nend\n"; }, reason),
              FileReplaceResult::Done)
        << reason;
    EXPECT_EQ(Read(file), big + "\nend\n");

    Write(file, "old");
    // The writer's exception passes through to the caller instead of becoming a result code, and
    // the cleanup happens on the way.
    EXPECT_THROW(ReplaceFileByWriting(
                     file.string(),
                     [&](std::ostream& out) {
                         out << big;
                         throw std::runtime_error("a drawing cannot be written");
                     },
                     reason),
                 std::runtime_error);
    EXPECT_EQ(Read(file), "old");
    EXPECT_EQ(Entries(), 1u);

    // Writes to /dev/full fail for want of space. The result is still Refused and not WriteFailed,
    // because the kind of the target is checked before the writer is called.
    const fs::path link = m_folder / "full.x3d";
    fs::create_symlink("/dev/full", link);
    bool called = false;
    EXPECT_EQ(ReplaceFileByWriting(
                  link.string(), [&](std::ostream&) { called = true; }, reason),
              FileReplaceResult::Refused);
    EXPECT_FALSE(called);
    EXPECT_EQ(DescribeFileReplaceFailure(FileReplaceResult::Refused, reason),
              "The file is a device, not a regular file; nothing is written to it.");
    // A refusal's reason is already a sentence and is passed on as it is; the system's reason for
    // a failed write is put into one.
    EXPECT_EQ(
        DescribeFileReplaceFailure(FileReplaceResult::WriteFailed, "No space left on device"),
        "The file could not be written completely (No space left on device); the earlier file is kept.");
    EXPECT_EQ(Entries(), 2u);
}
