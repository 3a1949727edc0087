#include "core/ProgramFolders.h"

#include "core/ProductVersionInfo.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Sets or unsets environment variables for one scope and restores them afterwards.
class EnvironmentGuard {
public:
    void Set(const char* name, const char* value) {
        Remember(name);
        if (value == nullptr)
            unsetenv(name);
        else
            setenv(name, value, 1);
    }
    ~EnvironmentGuard() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

private:
    void Remember(const char* name) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::string PasswordHome() {
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

} // namespace

TEST(ProgramFolders, FollowXdgVariablesAndHome) {
    const std::string version = GetVersionText(VersionFormatFolder);
    struct Case {
        const char* xdgData;
        const char* xdgConfig;
        const char* home;
        std::string appData;
        std::string config;
    };
    const Case cases[] = {
        {"/x/data", "/x/config", "/h", "/x/data/Kivano/" + version, "/x/config/Kivano"},
        {nullptr, nullptr, "/h", "/h/.local/share/Kivano/" + version, "/h/.config/Kivano"},
        {"", "", "/h/", "/h/.local/share/Kivano/" + version, "/h/.config/Kivano"},
        // Relative values are ignored, as the base-directory rules say.
        {"rel/data", "rel", "/h", "/h/.local/share/Kivano/" + version, "/h/.config/Kivano"},
        {"/with blank/d", "/c", "/h", "/with blank/d/Kivano/" + version, "/c/Kivano"},
    };
    for (const Case& c : cases) {
        EnvironmentGuard env;
        env.Set("XDG_DATA_HOME", c.xdgData);
        env.Set("XDG_CONFIG_HOME", c.xdgConfig);
        env.Set("HOME", c.home);
        EXPECT_EQ(GetAppDataFolder(), c.appData) << (c.xdgData ? c.xdgData : "(unset)");
        EXPECT_EQ(GetConfigFolder(), c.config) << (c.xdgConfig ? c.xdgConfig : "(unset)");
    }
}

TEST(ProgramFolders, WithoutHomeUseThePasswordEntry) {
    const std::string home = PasswordHome();
    if (home.empty())
        GTEST_SKIP() << "this user has no password entry";
    EnvironmentGuard env;
    env.Set("XDG_DATA_HOME", nullptr);
    env.Set("XDG_CONFIG_HOME", nullptr);
    env.Set("HOME", nullptr);
    EXPECT_EQ(GetAppDataFolder(),
              (std::filesystem::path(home) / ".local/share/Kivano" / GetVersionText(4)).string());
    EXPECT_EQ(GetConfigFolder(), (std::filesystem::path(home) / ".config/Kivano").string());
}
