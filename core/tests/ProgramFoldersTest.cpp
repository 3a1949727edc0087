/*
 * Checks where the program's folders are placed, from environment variables, the password entry
 * and what exists on disk. The tests change the process environment through EnvironmentGuard, call
 * GetAppDataFolder, GetConfigFolder or GetProgramFolders, and compare paths; the guard puts the
 * old values back at the end of its scope. GetProgramFolders also touches the disk: it makes the
 * application data folder and a private temporary root, so those tests point it at a temporary
 * folder.
 */
#include "core/ProgramFolders.h"

#include "core/ProductVersionInfo.h"

#include "LogTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Sets or unsets environment variables for one scope and restores them afterwards.
class EnvironmentGuard {
public:
    void Set(const char* name, const char* value) {
        // The old value has to be saved before the variable changes, or the destructor would
        // restore the new one.
        Remember(name);
        if (value == nullptr)
            unsetenv(name);
        else
            setenv(name, value, 1);
    }
    ~EnvironmentGuard() {
        // Runs backwards because one name can be set twice. The oldest entry, which holds the
        // value from before the guard, is then written last.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

private:
    void Remember(const char* name) {
        // The text is copied at once, since a later setenv may invalidate the pointer from getenv.
        // An unset variable is kept as nullopt, which differs from one set to an empty text.
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Reads the home folder from the user database, independent of HOME. Gives an empty text when the
// user has no entry.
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
    // An empty variable counts as unset, and the slash at the end of "/h/" is not doubled. Only
    // the data folder ends in the version; the configuration folder is the same for every version.
    const Case cases[] = {
        {"/x/data", "/x/config", "/h", "/x/data/Kivano/" + version, "/x/config/Kivano"},
        {nullptr, nullptr, "/h", "/h/.local/share/Kivano/" + version, "/h/.config/Kivano"},
        {"", "", "/h/", "/h/.local/share/Kivano/" + version, "/h/.config/Kivano"},
        // Relative values are ignored, as the base-directory rules say.
        {"rel/data", "rel", "/h", "/h/.local/share/Kivano/" + version, "/h/.config/Kivano"},
        {"/with blank/d", "/c", "/h", "/with blank/d/Kivano/" + version, "/c/Kivano"},
    };
    for (const Case& c : cases) {
        // Lives for one row, so the next row starts from the original environment.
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
    // With these three gone, the password entry is the only source left for a home folder.
    env.Set("XDG_DATA_HOME", nullptr);
    env.Set("XDG_CONFIG_HOME", nullptr);
    env.Set("HOME", nullptr);
    EXPECT_EQ(GetAppDataFolder(),
              (std::filesystem::path(home) / ".local/share/Kivano" / GetVersionText(4)).string());
    EXPECT_EQ(GetConfigFolder(), (std::filesystem::path(home) / ".config/Kivano").string());
}

TEST(ProgramFolders, TheEngineFoldersFollowTheEnvironment) {
    logtest::TempFolder temp;
    const std::string tmp = temp.Path().string();
    const std::string version = GetVersionText(VersionFormatFolder);
    const std::string root = tmp + "/kivano-" + std::to_string(getuid());
    const std::string appData = tmp + "/data/Kivano/" + version;
    // Two shared data folders of which only the second has Kivano's folder; a documents folder.
    std::filesystem::create_directories(tmp + "/shared2/Kivano/" + version);
    std::filesystem::create_directories(tmp + "/shared1");
    std::filesystem::create_directories(tmp + "/Docs");
    // The list is searched in order. The folder shared1 exists but has no Kivano folder for this
    // version, so the search must go on to shared2.
    const std::string shared = tmp + "/shared1:" + tmp + "/shared2";
    const std::string relative = "rel:" + tmp + "/shared2";
    const std::string docs = tmp + "/Docs";
    const std::string noDocs = tmp + "/NoDocs";
    const std::string firstShared = tmp + "/shared1";
    struct Case {
        const char* dataDirs;
        const char* documents;
        std::string commonAppData;
        std::string userFiles;
    };
    // The rows keep pointers into the strings above, which therefore have to outlive the table.
    // Without a usable shared folder the answer is the user's own data folder, and without a
    // usable documents folder it is HOME.
    const Case cases[] = {
        {shared.c_str(), docs.c_str(), tmp + "/shared2/Kivano/" + version, docs},
        // Relative entries and values are passed over; folders that do not exist too.
        {relative.c_str(), "Docs", tmp + "/shared2/Kivano/" + version, "/h"},
        {firstShared.c_str(), noDocs.c_str(), appData, "/h"},
        {"", "", appData.c_str(), "/h"},
    };
    for (const Case& c : cases) {
        EnvironmentGuard env;
        env.Set("XDG_DATA_DIRS", c.dataDirs);
        env.Set("XDG_DOCUMENTS_DIR", c.documents);
        // The temporary string lives until the call returns, which is enough because setenv copies
        // the value.
        env.Set("XDG_DATA_HOME", (tmp + "/data").c_str());
        env.Set("HOME", "/h");
        env.Set("TMPDIR", tmp.c_str());
        const ProgramFolders folders = GetProgramFolders();
        const std::string label = c.dataDirs;
        EXPECT_EQ(folders.commonAppData, c.commonAppData) << label;
        EXPECT_EQ(folders.userFiles, c.userFiles) << label;
        EXPECT_EQ(folders.appData, appData) << label;
        // The test does not create this folder itself, so the first row shows that
        // GetProgramFolders does. Later rows find it already there.
        EXPECT_TRUE(std::filesystem::is_directory(appData)) << "made when missing";
        EXPECT_EQ(folders.localAppData, folders.appData) << label;
        EXPECT_EQ(folders.temporaryRoot, root) << label;
    }
    // The program and the machine.
    EnvironmentGuard env;
    env.Set("TMPDIR", tmp.c_str());
    env.Set("XDG_DATA_HOME", (tmp + "/data").c_str());
    const ProgramFolders folders = GetProgramFolders();
    // Compares the files and not the spelling, because /proc/self/exe is a link to the program.
    EXPECT_TRUE(std::filesystem::equivalent(folders.executablePath, "/proc/self/exe"));
    EXPECT_EQ(folders.installFolder, std::filesystem::path(folders.executablePath).parent_path().string());
    // A name that is cut may come back without a terminator. The buffer starts zeroed and its last
    // byte is not offered, so the text ends in either case.
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(folders.hostName, host);
    const passwd* entry = getpwuid(getuid());
    if (entry != nullptr) {
        EXPECT_EQ(folders.userName, entry->pw_name);
    }
    // The temporary root is the user's alone.
    struct stat status {};
    ASSERT_EQ(lstat(root.c_str(), &status), 0);
    // The mask removes the file type bits and leaves the permissions.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST(ProgramFolders, ATemporaryRootOthersCanOpenOrALinkIsNotUsed) {
    logtest::TempFolder temp;
    // Has to match the name GetProgramFolders builds from TMPDIR and the user id; otherwise the
    // obstacles placed here would not be in its way.
    const std::filesystem::path root = temp.Path() / ("kivano-" + std::to_string(getuid()));
    EnvironmentGuard env;
    env.Set("TMPDIR", temp.Path().c_str());
    env.Set("XDG_DATA_HOME", (temp.Path() / "data").c_str());

    // An empty root means refused. The last mode, 0710, gives the group nothing but the right to
    // pass through, and that is already too much.
    for (const mode_t mode : {0777, 0755, 0710}) {
        std::filesystem::create_directory(root);
        // Set explicitly because the mode of a new folder is reduced by the process's umask.
        chmod(root.c_str(), mode);
        EXPECT_EQ(GetProgramFolders().temporaryRoot, "") << "open to others, mode " << std::oct << mode;
        std::filesystem::remove(root);
    }

    std::filesystem::create_directory(temp.Path() / "elsewhere");
    std::filesystem::create_directory_symlink(temp.Path() / "elsewhere", root);
    EXPECT_EQ(GetProgramFolders().temporaryRoot, "") << "a link";
    // Removes the link and leaves its target, which frees the name for the plain file below.
    std::filesystem::remove(root);

    // The unnamed stream closes at the end of the statement, so the file is complete before the
    // call.
    std::ofstream(root.string()) << "a file";
    EXPECT_EQ(GetProgramFolders().temporaryRoot, "") << "a file";
}
