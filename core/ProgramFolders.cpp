#include "core/ProgramFolders.h"

#include "core/ProductVersionInfo.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

std::filesystem::path HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0')
        return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && *found->pw_dir != '\0')
        return found->pw_dir;
    // No home at all (a system account): keep the files with the temporary files.
    return std::filesystem::temp_directory_path();
}

// The XDG base folder named by the variable, or the home folder joined with the default.
std::filesystem::path XdgBaseFolder(const char* variable, std::string_view defaultUnderHome) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
        std::filesystem::path folder(value);
        if (folder.is_absolute())
            return folder;
    }
    return HomeFolder() / defaultUnderHome;
}

} // namespace

std::string GetAppDataFolder() {
    return (XdgBaseFolder("XDG_DATA_HOME", ".local/share") / "Kivano" / GetVersionText(VersionFormatFolder))
        .string();
}

std::string GetConfigFolder() {
    return (XdgBaseFolder("XDG_CONFIG_HOME", ".config") / "Kivano").string();
}
