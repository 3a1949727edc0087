// The settings files at the start: the factory default, the user default and the session, with
// the boxes each failure shows.

#include "gui/shell/StartupSettingsFiles.h"

#include "gui/WorkerNotifyCallback.h"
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
    };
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
        {"a failed session copy opens the session path all the same",
         8,
         8,
         false,
         true,
         {"Copy to session file failed"},
         8,
         false},
    };
    InstallDesktopDisplayLastErrorHook();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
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
        if (c.userIsFolder)
            fs::create_directories(user);
        if (c.sessionBlocked) {
            ASSERT_TRUE(WriteFactoryTrackingNumber(session, 5));
        }
        {
            settingstest::BoxCapture boxes;
            ZRTStructuredStorageImpl storage;
            OpenStartupSettingsFiles(factory, user, session, storage);
            std::vector<std::string> captions;
            for (const settingstest::Box& box : boxes.Shown())
                captions.push_back(box.caption);
            EXPECT_EQ(captions, c.captions);
            if (c.sessionBlocked) {
                EXPECT_EQ(boxes.Shown().at(0).text.rfind("Failed to create session file: '" + session +
                                                             "'. User default will be used instead.\n\n",
                                                         0),
                          0u)
                    << boxes.Shown().at(0).text;
            }
            EXPECT_EQ(storage.GetPath(), session);
            EXPECT_EQ(storage.GetLayoutName(), u"L1");
        }
        EXPECT_EQ(c.userIsFolder ? std::nullopt : ReadFactoryTrackingNumber(user),
                  c.userAfter ? std::optional<std::int64_t>(*c.userAfter) : std::nullopt);
        if (c.sessionBlocked) {
            EXPECT_EQ(ReadFactoryTrackingNumber(session), 5) << "the session that was there is opened";
        } else if (c.sessionHasNumber) {
            EXPECT_EQ(ReadFactoryTrackingNumber(session), c.userAfter);
        } else {
            EXPECT_EQ(ReadFactoryTrackingNumber(session).value_or(0), 0) << "an empty session";
        }
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    InstallDisplayLastErrorHook(nullptr);
}

TEST(StartupSettingsFiles, FactoryNumberStamping) {
    const fs::path folder = registrytest::FreshFolder("kivano-factory-number");
    const std::string user = (folder / "settings.kivproj").string();
    ASSERT_TRUE(WriteFactoryTrackingNumber(user, 8));
    {
        settingstest::BoxCapture boxes;
        StampFactoryNumber(user, 9);
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].text, "9");
        EXPECT_EQ(boxes.Shown()[0].caption, "Factory Number written");
    }
    EXPECT_EQ(ReadFactoryTrackingNumber(user), 9);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
