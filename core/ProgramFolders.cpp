#include "core/ProgramFolders.h"

#include "core/ProductVersionInfo.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

// The user's entry of the password database: its home folder and login name (empty when the
// user has none).
struct PasswordEntry {
    std::string home;
    std::string name;
};

PasswordEntry ReadPasswordEntry() {
    PasswordEntry result;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return result;
    if (found->pw_dir != nullptr)
        result.home = found->pw_dir;
    if (found->pw_name != nullptr)
        result.name = found->pw_name;
    return result;
}

std::filesystem::path HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0')
        return home;
    const std::string entryHome = ReadPasswordEntry().home;
    if (!entryHome.empty())
        return entryHome;
    // No home at all (a system account): keep the files with the temporary files.
    return std::filesystem::temp_directory_path();
}

// The value of the variable when it is an absolute path.
std::optional<std::filesystem::path> AbsoluteVariable(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0' || !std::filesystem::path(value).is_absolute())
        return std::nullopt;
    return std::filesystem::path(value);
}

// Kivano/<version folder> in the first absolute folder of $XDG_DATA_DIRS (default
// /usr/local/share:/usr/share) where it exists; empty when there is none.
std::string SharedDataFolder() {
    const char* value = std::getenv("XDG_DATA_DIRS");
    std::string_view list = value != nullptr && *value != '\0' ? value : "/usr/local/share:/usr/share";
    while (!list.empty()) {
        const std::size_t colon = list.find(':');
        const std::filesystem::path entry(list.substr(0, colon));
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
        if (!entry.is_absolute())
            continue;
        const std::filesystem::path folder = entry / "Kivano" / GetVersionText(VersionFormatFolder);
        std::error_code error;
        if (std::filesystem::is_directory(folder, error))
            return folder.string();
    }
    return {};
}

// The folder when it exists, else empty.
std::string ExistingFolder(const std::filesystem::path& folder) {
    std::error_code error;
    return std::filesystem::is_directory(folder, error) ? folder.string() : std::string();
}

// kivano-<uid> in the system's temporary folder, made for the user alone; another user's folder,
// one that other users may open, or a link of that name is not used (the remote-control service
// refuses such a folder for its files too).
std::string TemporaryRoot() {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error)
        return {};
    const std::filesystem::path root = base / ("kivano-" + std::to_string(getuid()));
    mkdir(root.c_str(), 0700);
    struct stat status {};
    if (lstat(root.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != getuid() ||
        (status.st_mode & 077) != 0)
        return {};
    return root.string();
}

std::string ExecutablePath() {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

std::string HostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

// The XDG base folder named by the variable, or the home folder joined with the default.
std::filesystem::path XdgBaseFolder(const char* variable, std::string_view defaultUnderHome) {
    return AbsoluteVariable(variable).value_or(HomeFolder() / defaultUnderHome);
}

} // namespace

std::string GetAppDataFolder() {
    return (XdgBaseFolder("XDG_DATA_HOME", ".local/share") / "Kivano" / GetVersionText(VersionFormatFolder))
        .string();
}

std::string GetConfigFolder() {
    return (XdgBaseFolder("XDG_CONFIG_HOME", ".config") / "Kivano").string();
}

ProgramFolders GetProgramFolders() {
    ProgramFolders folders;
    folders.executablePath = ExecutablePath();
    folders.installFolder = std::filesystem::path(folders.executablePath).parent_path().string();
    folders.appData = GetAppDataFolder();
    std::error_code error; // a folder that cannot be made is reported by the loads that use it
    std::filesystem::create_directories(folders.appData, error);
    folders.commonAppData = SharedDataFolder();
    if (folders.commonAppData.empty())
        folders.commonAppData = folders.appData;
    folders.localAppData = folders.appData;
    if (const std::optional<std::filesystem::path> documents = AbsoluteVariable("XDG_DOCUMENTS_DIR"))
        folders.userFiles = ExistingFolder(*documents);
    if (folders.userFiles.empty())
        folders.userFiles = HomeFolder().string();
    folders.temporaryRoot = TemporaryRoot();
    folders.hostName = HostName();
    folders.userName = ReadPasswordEntry().name;
    if (folders.userName.empty()) {
        const char* user = std::getenv("USER");
        folders.userName = user != nullptr ? user : "";
    }
    return folders;
}
