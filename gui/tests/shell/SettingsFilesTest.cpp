/*
 * Checks the life of the settings files on disk: naming a session file, renewing the user default
 * from the factory file, copying it to a session, setting a damaged file aside and pruning old
 * sessions. Most tests write small compound files whose marker stream says where the content came
 * from, call one function, and read the marker back to see which file won. Tests that touch files
 * work in a fresh folder and remove it at the end. The session path is fixed for the life of a
 * process, so comparing two of them takes a second run of this same test program.
 */
#include "gui/shell/SettingsFiles.h"
#include "gui/shell/CompoundFile.h"

#include "gui/tests/shell/SettingsTestSupport.h"

#include "Kivlang/tests/RegistryTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The form of a random (version 4) UUID in lower case: the third group starts with 4 and the
// fourth with 8, 9, a or b.
const std::regex
    kSessionFile(R"(^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\.kivproj$)");

// A settings file with the number as the text of its tracking-number stream (no stream when
// `number` is null) and a marker stream that tells the files apart.
void MakeSettingsFile(const fs::path& path, const char* number, const std::string& marker) {
    CompoundNode root("Root Entry", true);
    // A null number leaves out the whole Config storage, while an empty string still creates the
    // stream with no bytes in it. TrackingNumbers checks both, and both read as 0.
    if (number != nullptr)
        root.Add("Config", true)->Add("factorytrackingnumber.txt", false)->Data() = number;
    root.Add("Marker", false)->Data() = marker;
    std::string error;
    // An ASSERT needs a function that returns void, and it leaves only this helper: the calling
    // test carries on after the failure is recorded.
    ASSERT_TRUE(WriteCompoundFile(root, path.string(), error)) << error;
}

// An unreadable file and a file without the marker both give "(none)", so a failed copy shows up
// as a plain mismatch in the caller and not as a null access.
std::string MarkerOf(const fs::path& path) {
    std::string error;
    const auto root = ReadCompoundFile(path.string(), error);
    const CompoundNode* marker = root != nullptr ? root->Find("Marker") : nullptr;
    return marker != nullptr ? marker->Data() : "(none)";
}

// Run by the test below in a process of its own: prints this process's session file.
TEST(SettingsFilesHelper, PrintSessionPath) {
    // In a normal run the variable is not set and the test counts as skipped;
    // SessionPathOfAnotherProcess sets it for its child.
    if (std::getenv("KIVANO_PRINT_SESSION_PATH") == nullptr)
        GTEST_SKIP() << "only run as a child of SessionPathIsOneAProcess";
    // The prefix lets the parent find the path among the test framework's own output.
    std::printf("SESSION=%s\n", GetSessionFilePath().c_str());
}

// Starts this same executable again, limited by the filter to the printing test, and cuts the path
// out of its output. An empty string comes back, with a failure recorded, when the child printed
// no path.
std::string SessionPathOfAnotherProcess() {
    // readlink does not end its result with a null character, so the buffer starts zeroed and its
    // last byte is held back.
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    EXPECT_GT(length, 0);
    const registrytest::CommandResult run =
        registrytest::RunCommand("KIVANO_PRINT_SESSION_PATH=1 '" + std::string(self) +
                                 "' --gtest_filter=SettingsFilesHelper.PrintSessionPath");
    const auto at = run.output.find("SESSION=");
    EXPECT_NE(at, std::string::npos) << run.output;
    // 8 is the length of "SESSION=". With the prefix at 100 and the line's end at 150, the path
    // starts at 108 and is 150 - 100 - 8 = 42 characters long.
    return at == std::string::npos ? "" : run.output.substr(at + 8, run.output.find('\n', at) - at - 8);
}

TEST(SettingsFiles, SessionPathIsOneAProcess) {
    const std::string first = GetSessionFilePath();
    // A second call must not make a new identifier, or one run would spread its settings over
    // several files.
    EXPECT_EQ(GetSessionFilePath(), first);
    const fs::path path(first);
    EXPECT_EQ(path.parent_path().filename(), "sessions");
    EXPECT_TRUE(std::regex_match(path.filename().string(), kSessionFile)) << first;

    const std::string other = SessionPathOfAnotherProcess();
    EXPECT_TRUE(std::regex_match(fs::path(other).filename().string(), kSessionFile)) << other;
    // Both processes share the folder and differ only in the file name.
    EXPECT_EQ(fs::path(other).parent_path(), path.parent_path());
    EXPECT_NE(other, first);
}

TEST(SettingsFiles, SessionIdsCarryTheVersionAndVariantBits) {
    // Every byte pattern: the version and variant bits are forced, the rest kept.
    for (const std::uint8_t fill : {0x00, 0xFF, 0x5A}) {
        // The fill 0x5A shows both changes: byte 6 becomes 4a (version 4 in the high half) and
        // byte 8 becomes 9a (its top two bits set to 10), giving
        // "5a5a5a5a-5a5a-4a5a-9a5a-5a5a5a5a5a5a".
        std::array<std::uint8_t, 16> bytes{};
        bytes.fill(fill);
        const std::string id = FormatSessionId(bytes);
        EXPECT_TRUE(std::regex_match(id + ".kivproj", kSessionFile)) << id;
    }
    // Multiples of 17 give the bytes 00, 11, 22 up to ff, so a misplaced byte is easy to spot.
    // Byte 6 changes from 66 to 46; byte 8 is 88, whose top bits already are 10, and stays.
    std::array<std::uint8_t, 16> counting{};
    for (int i = 0; i < 16; ++i)
        counting[i] = static_cast<std::uint8_t>(i * 17);
    EXPECT_EQ(FormatSessionId(counting), "00112233-4455-4677-8899-aabbccddeeff");
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(std::regex_match(MakeSessionId() + ".kivproj", kSessionFile));
}

// The renewal of the user default: the two files as they are before start-up, and which file the
// user default is afterwards.
struct RenewalCase {
    const char* what;
    const char* factoryNumber; // null: no tracking-number stream
    bool userExists;
    // Read only when userExists is true; null then means a user file without the number stream.
    const char* userNumber;
    const char* expectedUser; // "factory" or "user"
};

// The factory file replaces the user default when the user file is missing or has a lower number.
// A missing number counts as 0, so 9 wins over it. A number that is not decimal, on either side,
// keeps the user's file: "9x" does not count as 9, nor " 8" as 8.
TEST(SettingsFiles, UserDefaultIsRenewedOnlyForAHigherFactoryNumber) {
    const RenewalCase cases[] = {
        {"factory 9, user 8", "9", true, "8", "factory"},
        {"factory 9, user 9", "9", true, "9", "user"},
        {"factory 8, user 8", "8", true, "8", "user"},
        {"factory without number, user 8", nullptr, true, "8", "user"},
        {"factory 9, user without number (0)", "9", true, nullptr, "factory"},
        {"factory without number, no user", nullptr, false, nullptr, "factory"},
        {"factory 9, no user", "9", false, nullptr, "factory"},
        {"factory number not decimal", "9x", true, "8", "user"},
        {"user number not decimal", "9", true, " 8", "user"},
    };
    for (const RenewalCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder, so a user file of the case before cannot stand in
        // for one that should be missing.
        const fs::path folder = registrytest::FreshFolder("kivano-settings-files");
        const fs::path factory = folder / "Assist" / GetUserDefaultSettingsName();
        const fs::path user = folder / GetUserDefaultSettingsName();
        fs::create_directories(factory.parent_path());
        MakeSettingsFile(factory, c.factoryNumber, "factory");
        if (c.userExists)
            MakeSettingsFile(user, c.userNumber, "user");
        // The result is true even when the user's file was rightly kept, so only the marker tells
        // whether a renewal took place.
        EXPECT_TRUE(RenewUserDefault(factory.string(), user.string()));
        EXPECT_EQ(MarkerOf(user), c.expectedUser);
        fs::remove_all(folder);
    }
}

// Two outcomes have to stay apart: 0 for a readable settings file whose number is absent or empty,
// and no value for a file that is missing, is not a compound file or holds text that is not a
// number.
TEST(SettingsFiles, TrackingNumbers) {
    const fs::path folder = registrytest::FreshFolder("kivano-settings-numbers");
    EXPECT_EQ(ReadFactoryTrackingNumber((folder / "missing.kivproj").string()), std::nullopt);
    MakeSettingsFile(folder / "none.kivproj", nullptr, "");
    EXPECT_EQ(ReadFactoryTrackingNumber((folder / "none.kivproj").string()), 0);
    MakeSettingsFile(folder / "empty.kivproj", "", "");
    EXPECT_EQ(ReadFactoryTrackingNumber((folder / "empty.kivproj").string()), 0);
    MakeSettingsFile(folder / "nine.kivproj", "9", "");
    EXPECT_EQ(ReadFactoryTrackingNumber((folder / "nine.kivproj").string()), 9);
    MakeSettingsFile(folder / "word.kivproj", "eight", "");
    EXPECT_EQ(ReadFactoryTrackingNumber((folder / "word.kivproj").string()), std::nullopt);
    std::ofstream(folder / "text.kivproj") << "not a compound file";
    EXPECT_EQ(ReadFactoryTrackingNumber((folder / "text.kivproj").string()), std::nullopt);
    // The number is replaced in a file that already holds "9", so the new value has to take the
    // old one's place.
    ASSERT_TRUE(WriteFactoryTrackingNumber((folder / "nine.kivproj").string(), 8));
    EXPECT_EQ(ReadFactoryTrackingNumber((folder / "nine.kivproj").string()), 8);
    fs::remove_all(folder);
}

TEST(SettingsFiles, TheUserDefaultCopiesToANewSessionFileOnly) {
    const fs::path folder = registrytest::FreshFolder("kivano-settings-session");
    const fs::path user = folder / GetUserDefaultSettingsName();
    // Nothing in this test creates the "sessions" folder; MakeSessionFile has to.
    const fs::path session = folder / "sessions" / "0a1b2c3d-0000-4000-8000-000000000000.kivproj";
    EXPECT_FALSE(MakeSessionFile(user.string(), session.string())) << "no user default";
    MakeSettingsFile(user, "8", "user");
    EXPECT_TRUE(MakeSessionFile(user.string(), session.string()));
    EXPECT_EQ(MarkerOf(session), "user");
    // The source gets a new marker before the second call, so a session file that was overwritten
    // would no longer read "user".
    MakeSettingsFile(user, "8", "changed user");
    EXPECT_FALSE(MakeSessionFile(user.string(), session.string()));
    EXPECT_EQ(MarkerOf(session), "user");
    fs::remove_all(folder);
}

// The files of a folder, by name.
std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no particular order; sorting makes the result comparable with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SettingsFiles, ASessionCopyThatDoesNotFitLeavesNoFile) {
    const fs::path folder = registrytest::FreshFolder("kivano-settings-full");
    const fs::path user = folder / GetUserDefaultSettingsName();
    const fs::path session = folder / "sessions" / "s.kivproj";
    // Written before the size limit applies, since the 200000-byte marker alone is far over 65536
    // bytes.
    MakeSettingsFile(user, "8", std::string(200000, 'u'));
    {
        // A write past 64 KiB fails as on a full disk.
        const settingstest::FileSizeLimit limit(65536);
        // Cleared first so that EFBIG can only come from the call below. MakeSessionFile must keep
        // the value intact through its own clean-up.
        errno = 0;
        EXPECT_FALSE(MakeSessionFile(user.string(), session.string()));
        EXPECT_EQ(errno, EFBIG) << "the reason is left for the box that tells of the failure";
    }
    EXPECT_EQ(NamesIn(folder / "sessions"), std::vector<std::string>{})
        << "neither a session nor a temporary file";
    EXPECT_EQ(MarkerOf(user), std::string(200000, 'u'));
    fs::remove_all(folder);
}

TEST(SettingsFiles, ADamagedFileIsKeptAsideUnderANameOfItsOwn) {
    const fs::path folder = registrytest::FreshFolder("kivano-settings-aside");
    const fs::path file = folder / "settings.kivproj";
    // The original name, ".damaged-", eight digits, six digits and, when needed, a further "-" and
    // number. That last part keeps names apart when several files are set aside within the same
    // second.
    const std::regex asideName(R"(^settings\.kivproj\.damaged-[0-9]{8}-[0-9]{6}(-[0-9]+)?$)");
    std::vector<std::string> kept;
    for (const char* bytes : {"first damage", "second damage", "third damage"}) {
        std::ofstream(file, std::ios::binary) << bytes;
        const std::string aside = MoveDamagedFileAside(file.string());
        ASSERT_FALSE(aside.empty());
        EXPECT_TRUE(std::regex_match(fs::path(aside).filename().string(), asideName)) << aside;
        EXPECT_FALSE(fs::exists(file));
        std::ifstream in(aside, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes) << "nothing written over";
        kept.push_back(aside);
    }
    EXPECT_EQ(NamesIn(folder).size(), 3u) << "three damaged files, three names, within one second or not";
    // An empty result means that nothing was moved, as here where the file does not exist.
    EXPECT_TRUE(MoveDamagedFileAside((folder / "missing.kivproj").string()).empty());
    fs::remove_all(folder);
}

TEST(SettingsFiles, OldSessionFilesArePrunedToTheNewest) {
    const fs::path folder = registrytest::FreshFolder("kivano-settings-prune");
    // The time is set after the write, because writing would bring it back to the present.
    const auto make = [&](const std::string& name, int age) {
        std::ofstream(folder / name) << name;
        fs::last_write_time(folder / name, fs::file_time_type::clock::now() - std::chrono::hours(age));
    };
    for (int i = 0; i < 14; ++i)
        make("s" + std::to_string(i) + ".kivproj", 100 + i); // s0 newest, s13 oldest
    make("current.kivproj", 1000);                           // this run's, oldest of all: stays
    make("notes.txt", 2000);                                 // not a session file: stays
    // Of the 14 other session files the 10 newest stay, so s10 to s13 go, which makes 4. The
    // current file is outside the count as well as protected: if it took one of the ten places,
    // five would go.
    EXPECT_EQ(RemoveOldSessionFiles(folder.string(), (folder / "current.kivproj").string(), 10), 4);
    std::vector<std::string> expected{"current.kivproj", "notes.txt"};
    for (int i = 0; i < 10; ++i)
        expected.push_back("s" + std::to_string(i) + ".kivproj");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(NamesIn(folder), expected);
    // A second run finds just ten others and has nothing left to remove.
    EXPECT_EQ(RemoveOldSessionFiles(folder.string(), (folder / "current.kivproj").string(), 10), 0);
    EXPECT_EQ(RemoveOldSessionFiles((folder / "none").string(), "", 10), 0) << "a missing folder";
    fs::remove_all(folder);
}

} // namespace
