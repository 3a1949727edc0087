/*
 * Holds the application's parts together and joins them to Qt's event loop. Events pass through
 * notify, which restarts the idle period after an outermost event that ends it; OnIdle then runs
 * the idle functions and takes a waiting request of another program start, which
 * HandleInstanceRequest turns into an opened document. The selected operation is kept as a name
 * and looked up in the loaded model at each use, so no pointer into a replaced model is held.
 */
#include "gui/app/CKivanoApp.h"

#include "gui/app/CMainFrame.h"
#include "gui/app/WorkerNotifyCallback.h"
#include "gui/shell/DocumentationLinks.h"
#include "gui/shell/KivanoLogs.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/shell/SingleInstance.h"

#include "KivStd/operations/KivOperation.h"
#include "Kivlang/ANamePath.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivObject.h"
#include "Kivlang/KivlangApp.h"
#include "core/AUsrMsg.h"
#include "core/CrashHandler.h"

#include <QEvent>
#include <QWidget>

namespace {

// The object of the complete name in the application's loaded model; null without a model.
KivObject* FindModelObject(KivlangApp* language, const std::string& completeName) {
    if (language == nullptr || completeName.empty())
        return nullptr;
    return language->GetMainFolder().FindMember(completeName);
}

} // namespace

// Members are initialised in the order the class declares them, not in the order written here, so
// m_folders must be declared before m_updates, which takes it. The parts given *this receive an
// application still under construction and must not use its other parts in their constructors.
CKivanoApp::CKivanoApp(int& argc, char** argv)
    : QApplication(argc, argv), m_windowState(std::make_unique<AppWindowState>(*this)),
      m_idle(std::make_unique<AppIdle>(*this, [this](long count) { return OnIdle(count); })),
      m_folders(std::make_unique<AppFolders>()), m_updates(std::make_unique<AppUpdates>(*m_folders)),
      m_logs(CKivanoLogs::CreateLogs()), m_start(std::make_unique<AppStart>(*this)),
      m_documents(std::make_unique<AppDocuments>(*this)), m_templates(std::make_unique<AppTemplates>(*this)),
      m_commands(std::make_unique<AppCommands>(*this)) {}

CKivanoApp::~CKivanoApp() {
    // The queue's callback calls m_idle->Wake(), so the queue has to go while m_idle still exists.
    m_instanceQueue.reset();
    m_logs->Close();
    m_folders.reset();
}

CKivanoApp* CKivanoApp::GetApp() {
    return qobject_cast<CKivanoApp*>(QCoreApplication::instance());
}

// --- Idle processing and the task queue ----------------------------------------------------------

bool CKivanoApp::OnIdle(long count) {
    // At most one request is taken in a pass. With two waiting, the first pass handles one and
    // returns true to report work done, and the second is left for a later pass.
    bool result = m_idle->RunFunctionsAndTask(count);
    if (m_instanceQueue && m_instanceQueue->IsOpen()) {
        if (std::optional<std::string> request = m_instanceQueue->TryReceive()) {
            result = true;
            HandleInstanceRequest(*request);
        }
    }
    return result;
}

bool CKivanoApp::notify(QObject* receiver, QEvent* event) {
    // Only an event delivered straight from the outermost loop has depth 0. One sent from inside a
    // handler, or by the loop of a modal box, finds a depth of at least 1 and leaves the idle
    // period alone.
    const bool fromLoop = m_notifyDepth == 0;
    ++m_notifyDepth;
    // The destructor lowers the depth on every way out; a count left too high would stop the idle
    // period from restarting for good.
    struct Depth {
        int& depth;
        ~Depth() { --depth; }
    } depth{m_notifyDepth};
    // This is asked before the delivery because the receiver may delete itself in its handler.
    const bool ends = fromLoop && m_idle->EndsIdlePeriod(receiver, *event);
    bool handled = false;
    try {
        handled = QApplication::notify(receiver, event);
    } catch (const AUsrIO::AUsrMsg& message) {
        // A Kivano message that no handler took: it reaches the log and the output pane as every
        // message does, the user reads it, and the program goes on.
        AUsrIO::AUsrMsg::WriteToLog(message);
        // The depth is still raised while the box is open, so its events count as nested. The
        // event is then reported as not handled, and the idle period can still restart below.
        ShowMessageBox(GetCurrentExceptionMessage().value_or(std::string()), {}, MessageBoxIcon::Error);
    } catch (...) {
        // Anything else leaves the program in a state nobody knows: the crash handling reports it.
        std::terminate();
    }
    if (ends)
        m_idle->RestartIdlePeriod();
    return handled;
}

bool CKivanoApp::event(QEvent* event) {
    if (event->type() == AppIdle::WakeEventType())
        return true;
    if (DeliverNotificationAhead(event))
        return true;
    if (event->type() == QEvent::Quit)
        m_quitRequested = true;
    return QApplication::event(event);
}

// Both failures show a box and return null, so callers must test the result. Code that merely asks
// whether a window exists tests m_mainWindow, as RaiseMainWindow does.
CMainFrame* CKivanoApp::GetMainFrame() const {
    if (m_mainWindow == nullptr) {
        ShowMessageBox("Mainframe not initialized");
        return nullptr;
    }
    auto* frame = qobject_cast<CMainFrame*>(m_mainWindow.data());
    if (frame == nullptr)
        ShowMessageBox("Unexpected mainframe type");
    return frame;
}

bool CKivanoApp::OpenDocumentFile(const std::string& path) {
    return m_documents->OpenDocumentFile(path);
}

// --- The single-instance queue -------------------------------------------------------------------

bool CKivanoApp::OpenInstanceQueue() {
    // The queue is made on the first call; later calls only report whether it is open. Its
    // callback does no more than wake the idle processing, and OnIdle fetches the request.
    if (!m_instanceQueue)
        m_instanceQueue = std::make_unique<SingleInstanceQueue>([this] { m_idle->Wake(); });
    return m_instanceQueue->IsOpen();
}

void CKivanoApp::HandleInstanceRequest(const std::string& request) {
    std::string command = request;
    std::string argument = request;
    // Only the first blank splits, so a path may hold blanks: "open /data/my model" gives "open"
    // and "/data/my model".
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
    // Raising does not bring back a minimized window, so it is restored first.
    if (m_mainWindow->isMinimized())
        m_mainWindow->showNormal();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

// --- Logs --------------------------------------------------------------------------------------------

bool CKivanoApp::OpenLogs() {
    m_logs->SetLogFolder(std::nullopt);
    return m_logs->Open();
}

// --- The selected operation --------------------------------------------------------------------

KivOperation* CKivanoApp::GetSelectedOperation() const {
    KivlangApp* language = m_languageApp;
    if (language == nullptr || !language->IsModelLoaded())
        return nullptr;
    KivObject* object = FindModelObject(language, m_selectedOperation);
    if (object == nullptr)
        return nullptr;
    // A reference is followed before the type test, since the cast below relies on the test having
    // seen the same object.
    if (KivObject* target = object->GetReferenceTarget())
        object = target;
    if (!object->IsDerivedFrom(KivOperation::GetRuntimeClass()))
        return nullptr;
    return static_cast<KivOperation*>(object);
}

// The reason is written only on failure and may be null. A refusal at any step leaves the earlier
// selection as it was, because the name is stored last.
bool CKivanoApp::SelectOperation(const std::string& name, std::string* reason) {
    const auto fail = [reason](const char* text) {
        if (reason != nullptr)
            *reason = text;
        return false;
    };
    KivlangApp* language = m_languageApp;
    if (language == nullptr || !language->IsModelLoaded())
        return fail("Model not loaded");
    KivObject* found = ANamePath(name).Resolve();
    if (found == nullptr)
        return fail("Operation does not exist in current model");
    KivObject* operation =
        found->IsReference() && found->GetLinkedTarget() != nullptr ? found->GetLinkedTarget() : found;
    if (!operation->IsDerivedFrom(KivOperation::GetRuntimeClass()))
        return fail("Operation does not exist in current model");
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    if (engine == nullptr || !engine->MaySelectOperation())
        return fail("Select operation is not allowed");
    // The engine may still refuse when it takes the request.
    if (engine->ChooseOperation(operation) != 0)
        return fail("Select operation is not allowed");
    // The engine gets the target, but the name stored is that of the object found, which may be a
    // reference; GetSelectedOperation follows it again.
    m_selectedOperation = KivObject::GetCompleteName(found);
    return true;
}
