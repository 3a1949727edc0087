#include "gui/app/CKivanoApp.h"

#include "Kivlang/I2KivanoApp.h"
#include "core/AUsrMsg.h"
#include "core/CProgramArgParser.h"
#include "core/CrashHandler.h"
#include "core/LogSystem.h"
#include "core/ProductVersionInfo.h"
#include "core/ProgramFolders.h"
#include "gui/shell/DocumentationLinks.h"
#include "gui/shell/KivanoLogs.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/shell/ShellOpen.h"
#include "gui/shell/SingleInstance.h"

#include <QAbstractEventDispatcher>
#include <QEvent>
#include <QPrinter>
#include <QSettings>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace {

// The event that wakes the user-interface thread when the task queue receives work.
QEvent::Type WakeEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

std::atomic<std::int64_t> g_nextIdleFunctionId{0};

// Events that do not end an idle period: painting.
bool IsPaintEvent(const QEvent* event) {
    const QEvent::Type type = event->type();
    return type == QEvent::Paint || type == QEvent::UpdateRequest || type == QEvent::UpdateLater;
}

// "InstallDir" of the group "Kivano.M.m (64-bit)" in Kivano/Kivano.conf of the first folder of
// $XDG_CONFIG_DIRS (default /etc/xdg) that has it; empty when none does.
std::string ReadInstallDir() {
    const char* value = std::getenv("XDG_CONFIG_DIRS");
    std::string_view list = value != nullptr && *value != '\0' ? value : "/etc/xdg";
    const QString key = QString::fromStdString(GetVersionText(VersionFormatTitle) + "/InstallDir");
    while (!list.empty()) {
        const std::size_t colon = list.find(':');
        const std::string folder(list.substr(0, colon));
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
        if (folder.empty() || folder.front() != '/')
            continue;
        const std::string file = folder + "/Kivano/Kivano.conf";
        std::error_code error;
        if (!std::filesystem::is_regular_file(file, error))
            continue;
        const QSettings settings(QString::fromStdString(file), QSettings::IniFormat);
        const std::string installDir = settings.value(key).toString().toStdString();
        if (!installDir.empty())
            return installDir;
    }
    return {};
}

} // namespace

CKivanoApp::CKivanoApp(int& argc, char** argv)
    : QApplication(argc, argv), m_idleTimer(std::make_unique<QTimer>()),
      m_engineWaitTimer(std::make_unique<QTimer>()), m_logs(CKivanoLogs::CreateLogs()) {
    m_idleTimer->setSingleShot(true);
    m_idleTimer->setInterval(0);
    connect(m_idleTimer.get(), &QTimer::timeout, this, [this] { RunIdlePass(); });
    m_engineWaitTimer->setInterval(10);
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (m_idleWanted && !m_idleTimer->isActive())
                m_idleTimer->start();
        });
}

CKivanoApp::~CKivanoApp() {
    m_instanceQueue.reset();
    {
        std::lock_guard lock(m_taskLock);
        m_tasks.clear();
        m_taskCount = 0;
    }
    m_logs->Close();
    if (m_madeTemporaryFolder) {
        std::error_code ignored;
        std::filesystem::remove_all(m_temporaryFolder, ignored);
    }
}

CKivanoApp* CKivanoApp::GetApp() {
    return qobject_cast<CKivanoApp*>(QCoreApplication::instance());
}

// --- Idle processing and the task queue ----------------------------------------------------------

bool CKivanoApp::OnIdle(long count) {
    bool result = false;
    bool more = false;
    for (std::size_t i = 0; i < m_idleFunctions.size(); ++i) {
        const IdleFunction& function = m_idleFunctions[i];
        if (function.idleCount == count) {
            if (function.callback())
                more = true;
        } else if (function.idleCount > count) {
            more = true;
        }
    }
    if (more)
        result = true;

    if (m_taskCount.load() > 0) {
        std::function<void()> task;
        bool taken = false;
        {
            std::lock_guard lock(m_taskLock);
            if (!m_tasks.empty()) {
                task = std::move(m_tasks.back());
                m_tasks.pop_back();
                --m_taskCount;
                taken = true;
            }
        }
        if (taken) {
            result = true;
            task();
        }
    }

    if (m_instanceQueue && m_instanceQueue->IsOpen()) {
        if (std::optional<std::string> request = m_instanceQueue->TryReceive()) {
            result = true;
            HandleInstanceRequest(*request);
        }
    }
    return result;
}

std::int64_t CKivanoApp::AddIdleFunction(int idleCount, std::function<bool()> callback) {
    const std::int64_t id = g_nextIdleFunctionId++;
    m_idleFunctions.push_back({id, idleCount, std::move(callback)});
    return id;
}

void CKivanoApp::RemoveIdleFunction(std::int64_t id) {
    const auto found = std::find_if(m_idleFunctions.begin(), m_idleFunctions.end(),
                                    [id](const IdleFunction& function) { return function.id == id; });
    if (found != m_idleFunctions.end())
        m_idleFunctions.erase(found);
}

void CKivanoApp::PostTask(std::function<void()> task) {
    bool wasEmpty = false;
    {
        std::lock_guard lock(m_taskLock);
        wasEmpty = m_tasks.empty();
        m_tasks.push_back(std::move(task));
        ++m_taskCount;
    }
    // While the queue holds tasks the idle passes go on by themselves; the first task wakes
    // the event loop.
    if (wasEmpty)
        Wake();
}

void CKivanoApp::PostTaskDeferred(std::function<void()> task) {
    PostTask([this, task = std::move(task)] { PostTask(task); });
}

void CKivanoApp::Wake() {
    QCoreApplication::postEvent(this, new QEvent(WakeEventType()));
}

void CKivanoApp::RunIdlePass() {
    // No idle work while a message box waits for the user: the passes go on after it.
    if (GetOpenMessageBoxCount() > 0)
        return;
    bool more = true;
    try {
        more = OnIdle(m_idleCount++);
    } catch (...) {
        const std::string text = GetCurrentExceptionMessage().value_or("Unknown error (*)");
        LogSystem::Instance().Log("UI", "\nError in idle processing: " + text + "\n", LogCritical);
        more = m_taskCount.load() > 0;
    }
    if (more)
        m_idleTimer->start();
    else
        m_idleWanted = false;
}

bool CKivanoApp::notify(QObject* receiver, QEvent* event) {
    const bool fromLoop = m_notifyDepth == 0;
    ++m_notifyDepth;
    struct Depth {
        int& depth;
        ~Depth() { --depth; }
    } depth{m_notifyDepth};
    const bool ends = fromLoop && receiver != m_idleTimer.get() && receiver != m_engineWaitTimer.get() &&
                      !IsPaintEvent(event);
    bool handled = false;
    try {
        handled = QApplication::notify(receiver, event);
    } catch (const AUsrIO::AUsrMsg& message) {
        // A Kivano message that no handler took: it reaches the log and the output pane as every
        // message does, the user reads it, and the program goes on.
        AUsrIO::AUsrMsg::WriteToLog(message);
        ShowMessageBox(GetCurrentExceptionMessage().value_or(std::string()), {}, MessageBoxIcon::Error);
    } catch (...) {
        // Anything else leaves the program in a state nobody knows: the crash handling reports it.
        std::terminate();
    }
    if (ends) {
        m_idleWanted = true;
        m_idleCount = 0;
    }
    return handled;
}

bool CKivanoApp::event(QEvent* event) {
    if (event->type() == WakeEventType())
        return true;
    if (event->type() == QEvent::Quit)
        m_quitRequested = true;
    return QApplication::event(event);
}

void WaitForEngineIdle(bool pump) {
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    if (engine == nullptr)
        return;
    // Taking the changed flag clears the engine's idle word too: whether it was idle is read first.
    const bool idle = engine->IsIdle();
    engine->TakeChangedFlag();
    if (idle)
        return;
    CKivanoApp* app = CKivanoApp::GetApp();
    if (pump && app != nullptr)
        app->m_engineWaitTimer->start(); // wakes the loop to look at the engine again
    while (!engine->IsIdle()) {
        if (engine->IsExitRequested() || (app != nullptr && app->IsQuitRequested()))
            break;
        if (pump && app != nullptr)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pump && app != nullptr)
        app->m_engineWaitTimer->stop();
}

// --- The single-instance queue -------------------------------------------------------------------

bool CKivanoApp::OpenInstanceQueue() {
    if (!m_instanceQueue)
        m_instanceQueue = std::make_unique<SingleInstanceQueue>([this] { Wake(); });
    return m_instanceQueue->IsOpen();
}

void CKivanoApp::HandleInstanceRequest(const std::string& request) {
    std::string command = request;
    std::string argument = request;
    const std::size_t blank = request.find(' ');
    if (blank == std::string::npos) {
        ShowMessageBox("Invalid command received: " + request, {}, MessageBoxIcon::Error);
    } else {
        command = request.substr(0, blank);
        argument = request.substr(blank + 1);
    }
    // Only an existing model file named by its absolute path is opened: what a start forwards.
    if (command == "open" && IsForwardableModelPath(argument)) {
        OpenDocumentFile(argument);
        RaiseMainWindow();
        return;
    }
    ShowMessageBox("Unknown command received: " + request, {}, MessageBoxIcon::Error);
}

void CKivanoApp::RaiseMainWindow() {
    if (m_mainWindow == nullptr)
        return;
    if (m_mainWindow->isMinimized())
        m_mainWindow->showNormal();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

// --- Program folders -----------------------------------------------------------------------------

void CKivanoApp::SetUpFolders() {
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
    MakeDataFolder(m_versionDocumentsFolder, m_documentsFolder, versionFolder.c_str(), nullptr);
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
    const bool temporaryExisted =
        !temporaryRoot.empty() && std::filesystem::exists(temporaryRoot + "/" + temporary, error);
    const std::string madeBefore = m_madeTemporaryFolder ? m_temporaryFolder : std::string();
    MakeDataFolder(m_temporaryFolder, temporaryRoot, temporary.c_str(), nullptr);
    // A folder this application made on an earlier set-up is still its own to remove.
    m_madeTemporaryFolder = (!temporaryExisted || m_temporaryFolder == madeBefore) &&
                            std::filesystem::is_directory(m_temporaryFolder, error);
    m_assistFolder = m_installFolder + "/Assist";
    m_documentationFolder = m_installFolder + "/Documentation";
    SetApplicationFolders({m_installFolder, m_assistFolder, m_documentationFolder, m_helpFilePath,
                           m_roamingDataFolder, m_versionDocumentsFolder, m_assistFolder + "/Demo"});
}

void CKivanoApp::MakeDataFolder(std::string& target, const std::string& base, const char* first,
                                const char* second, bool create) {
    std::filesystem::path folder(base);
    for (const char* part : {first, second})
        if (part != nullptr)
            folder /= part;
    target = folder.string();
    std::error_code error;
    if (create && !base.empty())
        std::filesystem::create_directories(folder, error);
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
    std::_Exit(1);
}

std::string CKivanoApp::ExplorerFolderOf(std::string_view filePath) {
    std::string folder(filePath);
    std::replace(folder.begin(), folder.end(), '\\', '/');
    const std::size_t last = folder.rfind('/');
    if (last != std::string::npos && last > 0)
        folder.erase(last);
    return folder;
}

void CKivanoApp::OpenExplorerAt(std::string_view filePath) {
    const std::string folder = ExplorerFolderOf(filePath);
    std::string text;
    if (!FormatShellExecuteError(text, ShellOpen(folder), "Cannot open explorer at ", folder))
        ShowMessageBox(text, {}, MessageBoxIcon::None, MessageBoxButtons::Ok);
}

// --- Logs --------------------------------------------------------------------------------------------

bool CKivanoApp::OpenLogs() {
    m_logs->SetLogFolder(std::nullopt);
    return m_logs->Open();
}
