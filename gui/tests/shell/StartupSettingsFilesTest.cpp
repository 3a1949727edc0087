// The settings files at the start: the factory default, the user default and the session, with
// the boxes each failure shows.

#include "gui/shell/StartupSettingsFiles.h"

#include "gui/app/WorkerNotifyCallback.h"
#include "gui/shell/SettingsFiles.h"
#include "gui/shell/ZRTSettingsStorage.h"
#include "gui/tests/shell/SettingsTestSupport.h"

#include "Kivlang/tests/FileTestSupport.h"
#include "Kivlang/tests/RegistryTestSupport.h"
#include "core/CrashHandler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

// Each row builds its own folder, calls OpenStartupSettingsFiles once and is then checked twice:
// first the boxes and the storage while it is open, then the files on disk once the storage is
// gone. What the rows pin down is the order of the steps: the user default is settled first, and
// the session is copied from the result.
TEST(StartupSettingsFiles, FactoryUserDefaultAndSession) {
    struct Case {
        const char* name;
        std::optional<int> factory; // the factory default's number; none: no file
        std::optional<int> user;    // the user default's number; none: no file
        bool userIsFolder;          // the user default's place is taken by a folder: the copy fails
        bool sessionBlocked;        // the session file exists already: the session copy fails
        std::vector<std::string> captions;
        std::optional<int> userAfter;
        bool sessionHasNumber;
        const char* userBytes = nullptr; // the user default's place holds these bytes: damaged
        bool userOpened = false;         // the storage opens the user default (read only), not the session
    };
    // The rows are filled by position, so a new member of Case belongs at the end, with a default,
    // or the values of the existing rows shift. For example, factory 9 over user 8 expects no box,
    // a user default of 9 afterwards and a session that carries 9 as well.
    const Case cases[] = {
        {"neither file",
         std::nullopt,
         std::nullopt,
         false,
         false,
         {"Factory settings file not found", "Default settings file not found"},
         std::nullopt,
         false},
        {"no user default: the factory's is copied", 8, std::nullopt, false, false, {}, 8, true},
        {"a higher factory number overwrites without a box", 9, 8, false, false, {}, 9, true},
        {"an equal number keeps the user default", 8, 8, false, false, {}, 8, true},
        {"a lower factory number keeps the user default", 7, 8, false, false, {}, 8, true},
        {"no factory default keeps the user default", std::nullopt, 8, false, false, {}, 8, true},
        {"a failed factory copy",
         8,
         std::nullopt,
         true,
         false,
         {"Copy settings file failed", "Default settings file not found"},
         std::nullopt,
         false},
        {"a failed session copy opens the user default, read only",
         8,
         8,
         false,
         true,
         {"Copy to session file failed"},
         8,
         false,
         nullptr,
         true},
        {"a damaged user default is kept aside and the factory default takes its place",
         8,
         std::nullopt,
         false,
         false,
         {"Damaged settings file"},
         8,
         true,
         "not a compound file"},
        {"a damaged user default without a factory default: nothing to start from",
         std::nullopt,
         std::nullopt,
         false,
         false,
         {"Damaged settings file", "Factory settings file not found", "Default settings file not found"},
         std::nullopt,
         false,
         ""},
        {"a damaged user default and a failed session copy: the new user default, read only",
         9,
         std::nullopt,
         false,
         true,
         {"Damaged settings file", "Copy to session file failed"},
         9,
         false,
         "\xd0\xcf\x11\xe0 cut",
         true},
    };
    // The hook is set once for all rows and taken out again with nullptr after the loop, so that
    // it does not stay installed for the tests that run later in the same process.
    InstallDesktopDisplayLastErrorHook();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row keeps the kept-aside files and sessions of one row out of the
        // counts of the next.
        const fs::path folder = registrytest::FreshFolder("kivano-start-settings");
        const std::string factory = (folder / "Assist" / "settings.kivproj").string();
        const std::string user = (folder / "local" / "settings.kivproj").string();
        const fs::path sessions = folder / "sessions";
        const std::string session = (sessions / "s.kivproj").string();
        fs::create_directories(folder / "Assist");
        fs::create_directories(folder / "local");
        fs::create_directories(sessions);
        if (c.factory) {
            ASSERT_TRUE(WriteFactoryTrackingNumber(factory, *c.factory));
        }
        if (c.user) {
            ASSERT_TRUE(WriteFactoryTrackingNumber(user, *c.user));
        }
        // A folder in the file's place makes the copy fail for whichever user runs the test;
        // taking away write permission would not stop root.
        if (c.userIsFolder)
            fs::create_directories(user);
        // The number 5 is used by no factory or user default in the table, so finding it again at
        // the end proves that the existing session was not overwritten.
        if (c.sessionBlocked) {
            ASSERT_TRUE(WriteFactoryTrackingNumber(session, 5));
        }
        // The pointer is tested and not the text: null means that no damaged file is wanted.
        if (c.userBytes != nullptr)
            filetest::WriteFile(user, c.userBytes);
        {
            // The recorder is declared before the storage and so outlives it: a box shown while
            // the storage is destroyed would still be recorded. The inner block ends before the
            // files are examined, so nothing holds them open by then.
            settingstest::BoxCapture boxes;
            ZRTStructuredStorageImpl storage;
            OpenStartupSettingsFiles(factory, user, session, storage);
            std::vector<std::string> captions;
            for (const settingstest::Box& box : boxes.Shown())
                captions.push_back(box.caption);
            // Comparing whole vectors checks the order and the number of the boxes too; one box
            // too many fails the row.
            EXPECT_EQ(captions, c.captions);
            // The session is copied last, so its box is the last one, as in the row that also has
            // a damaged user default and shows two. Searching with rfind from position 0 is a test
            // for the beginning only; the text after the blank line is left open.
            if (c.sessionBlocked) {
                const std::string text = boxes.Shown().back().text;
                EXPECT_EQ(text.rfind("Failed to create session file: '" + session +
                                         "'. User default will be used instead.\n\n",
                                     0),
                          0u)
                    << text;
            }
            // Damage is found before any copy is tried, so its box comes first in each row that
            // has one.
            if (c.userBytes != nullptr) {
                EXPECT_EQ(boxes.Shown().at(0).text.rfind("The settings file '" + user + "' is damaged", 0),
                          0u)
                    << boxes.Shown().at(0).text;
            }
            // With a failed session copy the storage's path is the user default itself; in the
            // other rows it is the session, even where there was nothing to copy into it.
            EXPECT_EQ(storage.GetPath(), c.userOpened ? user : session);
            EXPECT_EQ(storage.GetLayoutName(), u"L1");
        }
        // The damaged user default is kept, byte for byte, beside the new one.
        std::vector<fs::path> kept;
        // The name is matched by its beginning because the part after "damaged-" is not fixed.
        for (const auto& entry : fs::directory_iterator(folder / "local"))
            if (entry.path().filename().string().rfind("settings.kivproj.damaged-", 0) == 0)
                kept.push_back(entry.path());
        // This has to be an ASSERT: with an empty list the call of front() below would be
        // undefined.
        ASSERT_EQ(kept.size(), c.userBytes != nullptr ? 1u : 0u);
        if (c.userBytes != nullptr) {
            EXPECT_EQ(filetest::ReadFile(kept.front()), c.userBytes);
        }
        // The session folder holds the one session file: a copy that failed left nothing behind.
        std::size_t sessionFiles = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(sessions))
            ++sessionFiles;
        // A blocked row also counts one file, the session that was put there beforehand.
        EXPECT_EQ(sessionFiles, c.userOpened && !c.sessionBlocked ? 0u : 1u);
        // The row with a folder in the file's place is not read at all; no number is taken as its
        // result. The expected int is widened to the 64-bit type that the reader's optional holds.
        EXPECT_EQ(c.userIsFolder ? std::nullopt : ReadFactoryTrackingNumber(user),
                  c.userAfter ? std::optional<std::int64_t>(*c.userAfter) : std::nullopt);
        if (c.sessionBlocked) {
            EXPECT_EQ(ReadFactoryTrackingNumber(session), 5) << "the session that was there is opened";
        } else if (c.sessionHasNumber) {
            // The session is a copy of the user default as it was settled, so both must carry the
            // same number: 9 in both after factory 9 replaced user 8.
            EXPECT_EQ(ReadFactoryTrackingNumber(session), c.userAfter);
        } else {
            // A missing number and a number of zero both pass here.
            EXPECT_EQ(ReadFactoryTrackingNumber(session).value_or(0), 0) << "an empty session";
        }
        // The overload with an error code does not throw, so a failed clean-up cannot fail the
        // test.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    InstallDisplayLastErrorHook(nullptr);
}

// Starts from a file with the number 8 so that reading 9 afterwards can only come from the
// stamping. The success is reported to the user in a box whose whole text is the number.
TEST(StartupSettingsFiles, FactoryNumberStamping) {
    const fs::path folder = registrytest::FreshFolder("kivano-factory-number");
    const std::string user = (folder / "settings.kivproj").string();
    ASSERT_TRUE(WriteFactoryTrackingNumber(user, 8));
    {
        settingstest::BoxCapture boxes;
        StampFactoryNumber(user, 9);
        // Checked with ASSERT since the lines below index the first box.
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].text, "9");
        EXPECT_EQ(boxes.Shown()[0].caption, "Factory Number written");
    }
    EXPECT_EQ(ReadFactoryTrackingNumber(user), 9);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
