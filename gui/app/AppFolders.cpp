/*
 * Works out the paths of the program's installation, data and temporary files by joining fixed
 * names onto the folders it is given, and creates the ones it may create. SetUpFolders fills the
 * members in sequence, and later steps build on earlier ones: the help path needs the installation
 * folder, the per-version documents folder needs the documents folder, and the temporary folder
 * may fall back on the data folder. MakeDataFolder is the shared step that stores a path, then
 * either finds the folder or asks the user. The flag m_madeTemporaryFolder carries the ownership
 * of the temporary folder from the set-up to the destructor.
 */
#include "gui/app/AppFolders.h"

#include "gui/shell/DocumentationLinks.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/shell/ShellOpen.h"

#include "core/LogSystem.h"
#include "core/ProductVersionInfo.h"
#include "core/ProgramFolders.h"

#include <QSettings>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

// "InstallDir" of the group "Kivano.M.m (64-bit)" in Kivano/Kivano.conf of the first folder of
// $XDG_CONFIG_DIRS (default /etc/xdg) that has it; empty when none does.
std::string ReadInstallDir() {
    const char* value = std::getenv("XDG_CONFIG_DIRS");
    std::string_view list = value != nullptr && *value != '\0' ? value : "/etc/xdg";
    const QString key = QString::fromStdString(GetVersionText(VersionFormatTitle) + "/InstallDir");
    // Each round cuts one entry off the front: "/a::/b" gives "/a", then an empty entry, then
    // "/b". The last entry has no colon and leaves the list empty, which ends the loop.
    while (!list.empty()) {
        const std::size_t colon = list.find(':');
        const std::string folder(list.substr(0, colon));
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
        // A relative entry would be looked up from the process's current folder, so only absolute
        // ones count.
        if (folder.empty() || folder.front() != '/')
            continue;
        const std::string file = folder + "/Kivano/Kivano.conf";
        std::error_code error;
        if (!std::filesystem::is_regular_file(file, error))
            continue;
        const QSettings settings(QString::fromStdString(file), QSettings::IniFormat);
        // A missing key reads as an empty text, so a configuration file without this version's
        // group passes the search on to the next folder.
        const std::string installDir = settings.value(key).toString().toStdString();
        if (!installDir.empty())
            return installDir;
    }
    return {};
}

} // namespace

AppFolders::~AppFolders() {
    // A folder that was already there before the set-up is not this object's and stays.
    if (m_madeTemporaryFolder) {
        std::error_code ignored;
        std::filesystem::remove_all(m_temporaryFolder, ignored);
    }
}

void AppFolders::SetUpFolders() {
    const ProgramFolders folders = GetProgramFolders();
    m_programFolder = folders.installFolder;
    m_installFolder = ReadInstallDir();
    if (m_installFolder.empty())
        m_installFolder = m_programFolder;
    m_helpFilePath = m_installFolder + "/Documentation/index.html";
    const std::string versionFolder = GetVersionText(VersionFormatFolder);
    MakeDataFolder(m_roamingDataFolder, GetAppDataFolder(), nullptr, nullptr);
    m_localDataFolder = m_roamingDataFolder;
    MakeDataFolder(m_commonDataFolder, folders.commonAppData, nullptr, nullptr);
    MakeDataFolder(m_documentsFolder, folders.userFiles, nullptr, nullptr, false);
    // Creating this folder also creates missing parents, so a documents folder that the user
    // agreed to go on without is tried for here.
    MakeDataFolder(m_versionDocumentsFolder, m_documentsFolder, versionFolder.c_str(), nullptr);
    // The process id keeps instances that run at the same time apart: process 4711 gets
    // "process-4711".
    const std::string temporary = "process-" + std::to_string(getpid());
    // Without a temporary root of the user's alone (the shared one is open to others), the
    // process's temporary folder goes under the data folder, as the engine's does.
    std::string temporaryRoot = folders.temporaryRoot;
    if (temporaryRoot.empty()) {
        temporaryRoot = m_roamingDataFolder;
        LogSystem::Instance().Log("SYSTEM",
                                  "The temporary folder kivano-" + std::to_string(getuid()) +
                                      " is not a folder of this user's alone: temporary files go to " +
                                      temporaryRoot + "\n",
                                  LogWarning);
    }
    std::error_code error;
    // This has to be asked before MakeDataFolder, after which the folder exists in either case.
    const bool temporaryExisted =
        !temporaryRoot.empty() && std::filesystem::exists(temporaryRoot + "/" + temporary, error);
    // On a second set-up the folder exists because the first one made it. Comparing with the
    // earlier path keeps the ownership, which would otherwise be lost and the folder left behind.
    const std::string madeBefore = m_madeTemporaryFolder ? m_temporaryFolder : std::string();
    MakeDataFolder(m_temporaryFolder, temporaryRoot, temporary.c_str(), nullptr);
    // A folder this application made on an earlier set-up is still its own to remove.
    m_madeTemporaryFolder = (!temporaryExisted || m_temporaryFolder == madeBefore) &&
                            std::filesystem::is_directory(m_temporaryFolder, error);
    m_assistFolder = m_installFolder + "/Assist";
    m_documentationFolder = m_installFolder + "/Documentation";
    // Handed over last, when all the paths in it are filled in.
    SetApplicationFolders({m_installFolder, m_assistFolder, m_documentationFolder, m_helpFilePath,
                           m_roamingDataFolder, m_versionDocumentsFolder, m_assistFolder + "/Demo"});
}

void AppFolders::MakeDataFolder(std::string& target, const std::string& base, const char* first,
                                const char* second, bool create) {
    // Null parts are skipped: base "/data" with "sessions" and null gives "/data/sessions". A part
    // must be relative, since appending an absolute path replaces the base.
    std::filesystem::path folder(base);
    for (const char* part : {first, second})
        if (part != nullptr)
            folder /= part;
    // Stored before the folder is tried, so after a Yes the target names a folder that may not
    // exist.
    target = folder.string();
    std::error_code error;
    if (create && !base.empty())
        std::filesystem::create_directories(folder, error);
    // This test alone decides, whatever create_directories reported. An empty base counts as a
    // failure, as the parts alone would be a path relative to the current folder.
    const bool made = !base.empty() && std::filesystem::is_directory(folder, error);
    if (made)
        return;
    const MessageBoxAnswer answer =
        ShowMessageBox("Kivano Application Data folder '" + target +
                           "' could not be accessed or created. \n\nDo you want to continue?",
                       {}, MessageBoxIcon::Warning, MessageBoxButtons::YesNoCancel);
    if (answer == MessageBoxAnswer::Yes)
        return;
    // No window exists yet: the start ends here.
    std::fflush(nullptr);
    // Ends without running destructors or exit handlers, which is why the streams are flushed
    // first.
    std::_Exit(1);
}

std::string AppFolders::ExplorerFolderOf(std::string_view filePath) {
    std::string folder(filePath);
    std::replace(folder.begin(), folder.end(), '\\', '/');
    // "C:\work\a.kiv" becomes "C:/work". A path whose only slash is the first character is kept
    // whole, as cutting there would leave an empty text.
    const std::size_t last = folder.rfind('/');
    if (last != std::string::npos && last > 0)
        folder.erase(last);
    return folder;
}

void AppFolders::OpenExplorerAt(std::string_view filePath) {
    const std::string folder = ExplorerFolderOf(filePath);
    std::string text;
    if (!FormatShellExecuteError(text, ShellOpen(folder), "Cannot open explorer at ", folder))
        ShowMessageBox(text, {}, MessageBoxIcon::None, MessageBoxButtons::Ok);
}

// This path and the two list paths below are joined at each call, so they are meaningful only
// after SetUpFolders.
std::string AppFolders::GetGettingStartedPath() const {
    return m_assistFolder + "/GettingStarted.html";
}

std::string AppFolders::GetRecentFilesListPath() const {
    return m_roamingDataFolder + "/RecentKivFiles.list.kivml";
}

std::string AppFolders::GetRecentWorkspaceFilesListPath() const {
    return m_roamingDataFolder + "/RecentZavuvAndMainFiles.list.kivml";
}
