#pragma once
// AppFolders: the program's folders of the running desktop, found and made once at the start
// (SetUpFolders), in this order:
//
//   1. the program folder (the executable's) and the installation folder ("InstallDir" of the
//      configuration in $XDG_CONFIG_DIRS, else the program folder), with the documentation's
//      start page, the assistant's and the documentation's folders in it
//   2. the per-version data folder (roaming and local alike), made
//   3. the shared data folder, made
//   4. the user's documents folder (looked for only) and its per-version folder, made
//   5. this process's temporary folder "process-<pid>" under the user's own temporary root (the
//      data folder without one), made; removed with the object when this object made it
//   6. the folders handed to the documentation's links
//
// A folder that cannot be had asks whether to go on; No or Cancel ends the process with status
// 1. Before SetUpFolders every folder is empty. The process's current folder is left alone.

#include <string>
#include <string_view>

class AppFolders {
public:
    AppFolders() = default;
    // Removes the temporary folder when SetUpFolders made it.
    ~AppFolders();
    AppFolders(const AppFolders&) = delete;
    AppFolders& operator=(const AppFolders&) = delete;

    // Steps 1 to 6.
    void SetUpFolders();
    // Makes the folder base/first/second (the parts given) and stores its path in the target;
    // with `create` false the folder is only looked for. Asks the user when it cannot be had.
    static void MakeDataFolder(std::string& target, const std::string& base, const char* first,
                               const char* second, bool create = true);

    const std::string& GetProgramFolder() const { return m_programFolder; }
    const std::string& GetInstallFolder() const { return m_installFolder; }
    const std::string& GetRoamingDataFolder() const { return m_roamingDataFolder; }
    const std::string& GetLocalDataFolder() const { return m_localDataFolder; }
    const std::string& GetCommonDataFolder() const { return m_commonDataFolder; }
    const std::string& GetDocumentsFolder() const { return m_documentsFolder; }
    const std::string& GetVersionDocumentsFolder() const { return m_versionDocumentsFolder; }
    const std::string& GetTemporaryFolder() const { return m_temporaryFolder; }
    const std::string& GetAssistFolder() const { return m_assistFolder; }
    const std::string& GetDocumentationFolder() const { return m_documentationFolder; }
    const std::string& GetHelpFilePath() const { return m_helpFilePath; }
    // The start page in the assistant folder, and the recent lists in the user's data folder.
    std::string GetGettingStartedPath() const;
    std::string GetRecentFilesListPath() const;
    std::string GetRecentWorkspaceFilesListPath() const;

    // Opens the desktop's file manager at the folder of the file (a name without a folder as
    // it is); a refusal is shown in a box.
    static void OpenExplorerAt(std::string_view filePath);
    // The folder that OpenExplorerAt opens for the path.
    static std::string ExplorerFolderOf(std::string_view filePath);

private:
    std::string m_programFolder;
    std::string m_installFolder;
    std::string m_roamingDataFolder;
    std::string m_localDataFolder;
    std::string m_commonDataFolder;
    std::string m_documentsFolder;
    std::string m_versionDocumentsFolder;
    std::string m_temporaryFolder;
    std::string m_assistFolder;
    std::string m_documentationFolder;
    std::string m_helpFilePath;
    bool m_madeTemporaryFolder = false;
};
