/*
 * Owns the process's one plug-in toolkit server and supplies the callbacks through which its
 * service handlers reach the desktop. Starting builds the host, then publishes its port and token.
 * Closing and stopping first zero the port and withdraw the publication, so the service is no
 * longer announced while its calls are ended. Closing keeps the host object and stopping destroys
 * it, so closing comes first. The host pointer has no lock, so these three calls belong on one
 * thread; only the port is atomic.
 */
#include "gui/app/PluginService.h"

#include "gui/app/CKivanoApp.h"
#include "gui/app/CMainFrame.h"
#include "gui/app/LoadModelInGui.h"
#include "gui/kit/DockablePaneWnd.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/services/PluginToolkitServer.h"
#include "gui/services/ServiceHandlers.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/shell/SingleInstance.h"

#include "KivGUIPlugin/PluginServiceRecord.h"
#include "Kivlang/ANamePath.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivObject.h"
#include "core/LogSystem.h"

#include <functional>
#include <memory>

std::atomic<int> PluginServicePort{0};

namespace {

// An empty pointer means that no host exists. The reference lets the start fill it and the stop
// clear it.
std::unique_ptr<PluginToolkitServer>& ProcessHost() {
    static std::unique_ptr<PluginToolkitServer> host;
    return host;
}

// The application's selection, asked for at once: the operation object (a reference's target)
// whose selection the engine takes next; the service waits for the engine on its own thread.
KivObject* SelectOperationNow(const std::string& operationName, std::string& error) {
    CKivanoApp* app = CKivanoApp::GetApp();
    if (app == nullptr || IKivano::I2KivanoApp::Instance() == nullptr) {
        error = "Select operation is not allowed";
        return nullptr;
    }
    if (!app->SelectOperation(operationName, &error))
        return nullptr;
    // The selection reports only success, so the object is looked up again by name. A reference
    // gives its linked target, and one without a target gives itself.
    KivObject* found = ANamePath(operationName).Resolve();
    KivObject* operation = found != nullptr && found->IsReference() && found->GetLinkedTarget() != nullptr
                               ? found->GetLinkedTarget()
                               : found;
    if (operation == nullptr)
        error = "The operation cannot be selected now";
    return operation;
}

} // namespace

void ShowPluginServiceFailure(const std::string& text) {
    LogSystem::Instance().Log("PLUGIN", text + "\n", LogError);
    // The task holds its own copy of the text because it runs after this call has returned.
    // Without an application only the log entry remains.
    if (CKivanoApp* app = CKivanoApp::GetApp())
        app->GetIdle().PostTask(
            [text] { ShowMessageBox(text, {}, MessageBoxIcon::Warning, MessageBoxButtons::Ok); });
}

ServiceDesktop DefaultServiceDesktop() {
    ServiceDesktop desktop;
    desktop.postToGui = [](std::function<void()> task) {
        if (CKivanoApp* app = CKivanoApp::GetApp())
            app->GetIdle().PostTask(std::move(task));
        // else dropped here, and the call is answered as dropped
    };
    desktop.loadModelInGui = [](const std::string& path, int skipSaving) {
        LoadModelInGui(path.c_str(), skipSaving, nullptr);
    };
    desktop.showModelWindow = [] {
        CKivanoApp* app = CKivanoApp::GetApp();
        // The cast gives null for a missing window as well as for one of another type, and then
        // nothing is shown.
        auto* frame = app != nullptr ? qobject_cast<CMainFrame*>(app->GetMainWindow()) : nullptr;
        if (frame != nullptr && !frame->modelViewPanes.empty())
            ShowPaneOnScreen(frame->modelViewPanes.front());
    };
    desktop.selectOperation = SelectOperationNow;
    return desktop;
}

void StartPluginToolkitServer() {
    std::unique_ptr<PluginToolkitServer>& host = ProcessHost();
    // The test is for the host, not its port: a host left with port 0 also blocks another start
    // until it is stopped.
    if (host)
        return;
    const std::string folder = GetInstanceSocketFolder();
    host = std::make_unique<PluginToolkitServer>(
        MakeServiceHandlers(DefaultServiceDesktop()),
        PluginToolkitServer::Settings{.serviceFolder = folder, .reportFailure = ShowPluginServiceFailure});
    // With port 0 nothing can be reached at all, so the warning about the missing folder would
    // mislead.
    if (folder.empty() && host->GetPort() > 0)
        LogSystem::Instance().Log("PLUGIN",
                                  "No service file is written: " + DescribeMissingInstanceSocketFolder() +
                                      " Only the plug-ins that Kivano starts itself can reach its "
                                      "remote-control service.\n",
                                  LogWarning);
    PluginServicePort = host->GetPort();
    if (PluginServicePort > 0)
        PublishPluginService(PluginServicePort, host->GetToken());
}

void ClosePluginToolkitServer() {
    PluginServicePort = 0;
    WithdrawPluginService();
    if (const std::unique_ptr<PluginToolkitServer>& host = ProcessHost())
        host->CloseCalls();
}

void StopPluginToolkitServer() {
    PluginServicePort = 0;
    WithdrawPluginService();
    // Resetting an empty pointer does nothing, so stopping without a start is harmless, and a
    // later start builds a new host.
    ProcessHost().reset();
}
