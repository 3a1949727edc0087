/*
 * Holds the application object with its main model folder, the folders of the run and a temporary
 * folder of its own, and writes these facts as option text for the loader. SetFolders must come
 * before the definitions are asked for, since GetSystemDefinitions reads the folders and names it
 * stores. The temporary folder is guarded by a lock file beside it: the process holds the lock
 * while it lives, and any application object can clear away folders whose lock is free.
 * BuildLoaderDefinitions joins the text from GetDefinitionsText with the load arguments and parses
 * both in one pass.
 */
#include "Kivlang/KivlangApp.h"

#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/IADataList.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/KivlangAppDefaults.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/LoaderDefinitions.h"
#include "core/Format.h"
#include "core/LogTarget.h"
#include "core/PathHelpers.h"
#include "core/ProductVersionInfo.h"
#include "core/StringHelpers.h"

#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The slot holds the application built last. It does not own it; the constructor fills it and the
// destructor empties it.
KivlangApp*& AppSlot() {
    static KivlangApp* app = nullptr;
    return app;
}

constexpr std::string_view kTemporaryPrefix = "tempPID";
constexpr std::string_view kLockExtension = ".lck";

// Whether the open file is the one that the path names now (not one removed or replaced).
bool IsFileUnderName(int file, const std::string& path) {
    // Device and inode together identify a file. If the path was deleted and created again, fstat
    // still sees the old inode and stat the new one, so the answer is false. A failing call also
    // gives false.
    struct stat opened {};
    struct stat named {};
    return fstat(file, &opened) == 0 && stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

std::string CurrentFolder() {
    std::error_code error;
    std::filesystem::path current = std::filesystem::current_path(error);
    return error ? std::string() : current.string();
}

// Only null takes the fallback; an empty text is a given value and stays empty.
std::string TextOrDefault(const char* text, const std::string& fallback) {
    return text != nullptr ? std::string(text) : fallback;
}

// A text for the inside of an escaped argument string (---"...") that stays one model-text path:
// characters beyond ASCII as references, backslashes doubled, quotes escaped.
std::string PreparePath(std::string_view text) {
    // The quotes must be escaped second: the backslash put before each quote would otherwise be
    // doubled by EscapePathForArgument.
    std::string prepared = EscapePathForArgument(text);
    StrReplace(prepared, "\"", "\\\"");
    return prepared;
}

// The same for the inside of a model-text string literal: a quote, a tab or a line break of the
// text would end or break the literal, so they are written as references.
std::string PrepareString(std::string_view text) {
    std::string prepared = EscapePathForArgument(text);
    StrReplace(prepared, "\"", "&#34;");
    StrReplace(prepared, "\t", "&#9;");
    StrReplace(prepared, "\n", "&#10;");
    StrReplace(prepared, "\r", "&#13;");
    return prepared;
}

// GetString returns 0 on success. A missing list, a missing first argument or one that is not a
// string all give an empty text.
std::string FirstStringArgument(const IADataList* arguments) {
    const char* text = nullptr;
    if (arguments != nullptr && arguments->GetAt(0) != nullptr &&
        arguments->GetAt(0)->GetString(&text, 0) == 0 && text != nullptr)
        return text;
    return {};
}

} // namespace

KivlangApp::KivlangApp() {
    AppSlot() = this;
    KivTreeRoots::SetModelRoot(&m_mainFolder);
}

// The body runs while m_mainFolder still exists, so its address can be compared. Each shared
// setting is reset only if it still points to this application; one that a later application has
// taken over is left alone.
KivlangApp::~KivlangApp() {
    CleanTemporaryFolders();
    if (AppSlot() == this)
        AppSlot() = nullptr;
    if (KivTreeRoots::GetModelRoot() == &m_mainFolder)
        KivTreeRoots::SetModelRoot(nullptr);
    // The global root that the loads named belonged to this application (it is gone already).
    if (m_mainFolder.GetGlobalRootOfLoad() != nullptr &&
        KivTreeRoots::GetGlobalRoot() == m_mainFolder.GetGlobalRootOfLoad())
        KivTreeRoots::SetGlobalRoot(nullptr);
    if (!m_temporaryFolder.empty() && KivlangAppDefaults::GetTemporaryFolder() == m_temporaryFolder)
        KivlangAppDefaults::SetTemporaryFolder("");
    RemoveOwnTemporaryFolder();
}

// A negative m_lockFile means that no temporary folder was made. In a forked child the process id
// differs from m_temporaryOwner, so the child only closes its copy of the descriptor: the folder
// stays, and the parent keeps the lock because both descriptors share one open file.
void KivlangApp::RemoveOwnTemporaryFolder() {
    if (m_lockFile < 0)
        return;
    // The folder and its lock file go while the lock is still held, so no other process's clean-up
    // removes a lock file that a process starting now has just made under the same name.
    if (getpid() == m_temporaryOwner && !m_temporaryFolder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_temporaryFolder, ignored);
        std::filesystem::remove(m_temporaryFolder + std::string(kLockExtension), ignored);
    }
    close(m_lockFile);
    m_lockFile = -1;
}

KivlangApp* KivlangApp::GetApp() {
    return AppSlot();
}

// The first string argument goes to the main folder as the load arguments, empty if there is none.
// The return value is 1 whenever DoLoad comes back, so it tells nothing about how the load went.
int KivlangApp::LoadModel(AWorkerControl* job, const ACollectedStr& mainFile, const IADataList* arguments) {
    // An application whose other threads read the tree says so before every load; a main folder
    // told so directly keeps it.
    if (IsTreeReadByOtherThreads())
        m_mainFolder.SetTreeReadByOtherThreads(true);
    m_mainFolder.DoLoad(job, std::string(mainFile.GetView()), FirstStringArgument(arguments));
    return 1;
}

int KivlangApp::CloseModel(AWorkerControl* job) {
    m_mainFolder.CloseModel(job, 1);
    return 1;
}

int KivlangApp::OnOperationSelected(AWorkerControl*) {
    return 0;
}

int KivlangApp::RunSelectedOperation(AWorkerControl*) {
    return 0;
}

bool KivlangApp::isPluginActive(std::string) {
    LogTargets::System.Error.Printf("KivlangApp::isPluginActive implementation called. Only the overwritten "
                                    "method is designed to be called.");
    return false;
}

int KivlangApp::RunSelfTest(std::string_view name, int& runCount, int& errorCount) {
    return ALibraryRegistry::Instance().RunSelfTest(name, runCount, errorCount);
}

// Adds nothing here, so BuildLoaderDefinitions then parses the load arguments alone.
void KivlangApp::GetDefinitionsText(std::string&, const void*) {}

// --- Folders ---------------------------------------------------------------------------------

void KivlangApp::SetFolders(const char* installFolder, const char* executablePath, const char* commonAppData,
                            const char* appData, const char* localAppData, const char* userFiles,
                            const char* temporaryRoot, const char* hostName, const char* userName) {
    // Each folder falls back on one set before it, so the order of these lines matters. With every
    // argument null, all folders become the current one. With only installFolder given,
    // m_executablePath is empty, and so are the data folders and the temporary root that derive
    // from it; no temporary folder is made then.
    const std::string current = CurrentFolder();
    m_installFolder = TextOrDefault(installFolder, current);
    m_executablePath = TextOrDefault(executablePath, installFolder == nullptr ? current : std::string());
    m_commonAppData = TextOrDefault(commonAppData, m_executablePath);
    m_appData = TextOrDefault(appData, m_commonAppData);
    m_localAppData = TextOrDefault(localAppData, m_appData);
    m_userFiles = TextOrDefault(userFiles, m_appData);
    m_hostName = TextOrDefault(hostName, "");
    m_userName = TextOrDefault(userName, "");
    m_temporaryRoot = TextOrDefault(temporaryRoot, m_localAppData);
    // Creating comes before cleaning, so the new folder is already locked when the clean-up meets
    // its lock file.
    if (!CreateTemporaryFolder().empty())
        KivlangAppDefaults::SetTemporaryFolder(m_temporaryFolder);
    CleanTemporaryFolders();
}

// Returns the existing folder on a repeated call and an empty text on failure, which is what
// SetFolders tests. The members are set only at the end, so a non-empty m_temporaryFolder means
// that the lock is held.
const std::string& KivlangApp::CreateTemporaryFolder() {
    if (!m_temporaryFolder.empty() || m_temporaryRoot.empty())
        return m_temporaryFolder;
    // Process 4711 gets the folder tempPID4711 and, beside it, the lock file tempPID4711.lck.
    const std::string name = std::string(kTemporaryPrefix) + std::to_string(getpid());
    const std::filesystem::path root = std::filesystem::absolute(m_temporaryRoot);
    const std::filesystem::path folder = root / name;
    std::error_code error;
    // A failure here is not tested on its own; without the root, opening the lock file fails and
    // ends the attempt.
    std::filesystem::create_directories(root, error);
    const std::string lockPath = (root / (name + std::string(kLockExtension))).string();
    // The lock comes before the folder, so another process's clean-up never sees the folder
    // unlocked. A lock file that a clean-up removed between our open and our lock is no lock:
    // take the one under the name then.
    int lock = -1;
    // Five tries with 10 ms before each but the first, so a lock held by someone else costs about
    // 40 ms of waiting before the method gives up.
    for (int attempt = 0; attempt < 5 && lock < 0; ++attempt) {
        if (attempt > 0)
            usleep(10000);
        const int candidate = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (candidate < 0)
            return m_temporaryFolder;
        if (flock(candidate, LOCK_EX | LOCK_NB) == 0 && IsFileUnderName(candidate, lockPath))
            lock = candidate;
        else
            close(candidate);
    }
    if (lock < 0)
        return m_temporaryFolder;
    std::filesystem::create_directories(folder, error);
    // On failure the lock file stays behind unlocked, and a later clean-up can remove it.
    if (error || !std::filesystem::is_directory(folder, error)) {
        close(lock);
        return m_temporaryFolder;
    }
    m_lockFile = lock;
    m_temporaryOwner = getpid();
    m_temporaryFolder = folder.string();
    return m_temporaryFolder;
}

// Works from the lock files, not the folders: a folder without a lock file is left alone. The own
// folder is passed over as well, because flock treats a second open of the same file as a rival
// even within one process.
void KivlangApp::CleanTemporaryFolders() {
    if (m_temporaryRoot.empty())
        return;
    std::error_code error;
    const std::filesystem::path root = std::filesystem::absolute(m_temporaryRoot, error);
    std::filesystem::directory_iterator entries(root, error);
    if (error)
        return;
    for (const std::filesystem::directory_entry& entry : entries) {
        const std::string fileName = entry.path().filename().string();
        if (entry.is_directory(error) || fileName.size() <= kTemporaryPrefix.size() ||
            !fileName.starts_with(kTemporaryPrefix) || !fileName.ends_with(kLockExtension))
            continue;
        // Opened without O_CREAT, so a lock file that another process removed since the listing is
        // not brought back.
        const int lock = open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
        if (lock < 0)
            continue;
        // Only a lock file that no running process holds can be locked; one that was replaced
        // meanwhile belongs to a process starting now.
        if (flock(lock, LOCK_EX | LOCK_NB) != 0 || !IsFileUnderName(lock, entry.path().string())) {
            close(lock);
            continue;
        }
        const std::filesystem::path folder =
            root / fileName.substr(0, fileName.size() - kLockExtension.size());
        // The folder goes first, then the lock file, then the lock itself, the same order as in
        // RemoveOwnTemporaryFolder.
        std::error_code removal;
        std::filesystem::remove_all(folder, removal);
        if (removal)
            LogTargets::System.Warning.Log("CleanTemporaryFolders deleting '" + folder.string() +
                                           "' error: " + removal.message() + "\n");
        std::filesystem::remove(entry.path(), removal);
        close(lock);
    }
}

void KivlangApp::SetPythonHomes(std::string pythonHome, std::string pluginPythonHome) {
    m_pythonHome = std::move(pythonHome);
    m_pluginPythonHome = std::move(pluginPythonHome);
}

// --- Definitions -----------------------------------------------------------------------------

const std::vector<ProgramArgOption>& KivlangApp::BuildLoaderDefinitions(std::string_view loadArguments,
                                                                        const void* context) {
    // The blank keeps the last definition apart from the first load argument. The returned
    // reference is to a member that the next call fills again.
    std::string text;
    GetDefinitionsText(text, context);
    text += " ";
    text += loadArguments;
    ParseLoaderOptions(text, m_definitions);
    return m_definitions;
}

void KivlangApp::GetSystemDefinitions(std::string& text, const void*, const std::string& versionText, int v1,
                                      int v2, int v3, int v4, const std::string& legalNotice) {
    // Earlier content of the text is dropped, so a caller adding its own definitions must append
    // them after this call.
    text.clear();
    std::string version = versionText;
    // Dots become underscores so that the version can be part of a name: 1.2.3 gives KIVANO_1_2_3.
    StrReplace(version, ".", "_");
    const std::string mainFile = m_mainFolder.GetMainFilePath();
    const std::string mainFileName = GetPathFileName(mainFile);
    // Only the last extension is cut: a.b.c gives a.b, and a name without a dot stays whole.
    const size_t dot = mainFileName.rfind('.');
    const std::string mainName = dot == std::string::npos ? mainFileName : mainFileName.substr(0, dot);
    const std::string mainFolder = PreparePath(GetParentPath(mainFile));

    // None of the three helpers escapes its value. Callers pass paths through PreparePath and
    // string contents through PrepareString first.
    const auto number = [&text](const char* name, int value) {
        text += FormatString(" -def %s = ---\"%i\"", name, value);
    };
    // Every definition begins with a blank, so that each is an option of its own.
    const auto string = [&text](const char* name, const std::string& value) {
        // The escaped inner quotes make the argument a string literal in model text, whereas a
        // path goes without them and a number stands bare.
        text += std::string(" -def ") + name + " =---\"\\\"" + value + "\\\"\"";
    };
    const auto path = [&text](const char* name, const std::string& value) {
        text += std::string(" -p ") + name + " =---\"" + value + "\"";
    };
    text += " -def KIVANO_" + version;
    number("KIVANO_V1", v1);
    number("KIVANO_V2", v2);
    number("KIVANO_V3", v3);
    number("KIVANO_V4", v4);
    text += " -def KIVANO_COPYRIGHT = ---\"\\\"" + PrepareString(legalNotice) + "\\\"\"";
    text += " -def KIVANO_ARCH = ---\"\\\"x64\\\"\"";
    string("KIVANO_HOSTNAME", PrepareString(m_hostName));
    string("KIVANO_USERNAME", PrepareString(m_userName));
    path("KIVANO_PATH_INSTALLDIR", PreparePath(m_installFolder));
    path("KIVANO_PATH_EXEDIR", PreparePath(GetParentPath(m_executablePath)));
    string("KIVANO_PATH_EXE", PrepareString(m_executablePath));
    string("KIVANO_FILENAME_EXE", PrepareString(GetPathFileName(m_executablePath)));
    path("KIVANO_PATH_APPDATA", PreparePath(m_appData));
    path("KIVANO_PATH_APPDATA_COMMON", PreparePath(m_commonAppData));
    path("KIVANO_PATH_APPDATA_LOCAL", PreparePath(m_localAppData));
    path("KIVANO_PATH_MYFILES", PreparePath(m_userFiles));
    string("KIVANO_FILENAME_MAINFILE", PrepareString(mainFileName));
    string("KIVANO_NAME_MAINFILE", PrepareString(mainName));
    string("KIVANO_PATH_MAINFILE", PrepareString(mainFile));
    path("KIVANO_PATH_MAINFILEDIR", mainFolder);
    // The folder's own name without its path: for /a/b/c.x this is b.
    string("KIVANO_NAME_MAINFILEDIR", PrepareString(GetPathFileName(GetParentPath(mainFile))));
}

// The patch number becomes KIVANO_V3 and the build number KIVANO_V4. The context is handed on, but
// GetSystemDefinitions does not read it.
void KivlangApp::GetProductSystemDefinitions(std::string& text, const void* context) {
    const ProductVersionInfo& version = GetProductVersionInfo();
    GetSystemDefinitions(text, context, GetVersionText(VersionFormatNumbers), version.major, version.minor,
                         version.patch, version.buildNumber, GetLegalNoticeText());
}
