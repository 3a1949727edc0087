#include "gui/PluginService.h"

#include "gui/CKivanoApp.h"
#include "gui/LoadModelInGui.h"
#include "gui/frame/CMainFrame.h"
#include "gui/frame/DockablePaneWnd.h"
#include "gui/frame/GuiUtilities.h"
#include "gui/services/PluginToolkitServer.h"
#include "gui/services/ServiceHandlers.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/shell/SingleInstance.h"

#include "KivGUIPlugin/PluginServiceRecord.h"
#include "Kivlang/ANamePath.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivObject.h"
#include "core/LogSystem.h"

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <memory>

std::atomic<int> PluginServicePort{0};

namespace {

std::unique_ptr<PluginToolkitServer>& ProcessHost() {
    static std::unique_ptr<PluginToolkitServer> host;
    return host;
}

// The application's selection, then a wait until the engine has taken it on its own thread, so
// that a run asked for next runs this operation. The bound only ends a wait on an engine that no
// longer answers.
bool SelectOperationAndWait(const std::string& operationName, std::string& error) {
    CKivanoApp* app = CKivanoApp::GetApp();
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    if (app == nullptr || engine == nullptr) {
        error = "Select operation is not allowed";
        return false;
    }
    // A selection the desktop asked for a moment ago (the operation toolbar's default after a
    // load) may still be on its way to the worker: it is taken first.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    const auto pumpUntil = [&](const std::function<bool()>& done) {
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        }
        return true;
    };
    pumpUntil([engine] { return engine->IsIdle() && engine->NoGUIRequestPending(); });
    if (!app->SelectOperation(operationName, &error))
        return false;
    KivObject* found = ANamePath(operationName).Resolve();
    KivObject* operation = found != nullptr && found->IsReference() && found->GetLinkedTarget() != nullptr
                               ? found->GetLinkedTarget()
                               : found;
    if (operation == nullptr) {
        error = "The operation cannot be selected now";
        return false;
    }
    // This runs on the user interface's thread, which the worker hands each notification to and
    // waits for: events are handled while the wait lasts. The operation is the head job before
    // the worker has finished taking it, and a run is refused until the worker is idle again.
    if (!pumpUntil([engine, operation] {
            return engine->IsOperationSelected(operation) && engine->IsIdle() &&
                   engine->NoGUIRequestPending();
        })) {
        error = "The operation cannot be selected now";
        return false;
    }
    return true;
}

} // namespace

void ShowPluginServiceFailure(const std::string& text) {
    LogSystem::Instance().Log("PLUGIN", text + "\n", LogError);
    if (CKivanoApp* app = CKivanoApp::GetApp())
        app->PostTask([text] { ShowMessageBox(text, {}, MessageBoxIcon::Warning, MessageBoxButtons::Ok); });
}

ServiceDesktop DefaultServiceDesktop() {
    ServiceDesktop desktop;
    desktop.postToGui = [](std::function<void()> task) {
        if (CKivanoApp* app = CKivanoApp::GetApp())
            app->PostTask(std::move(task));
        // else dropped here, and the call is answered as dropped
    };
    desktop.loadModelInGui = [](const std::string& path, int skipSaving) {
        LoadModelInGui(path.c_str(), skipSaving, nullptr);
    };
    desktop.showModelWindow = [] {
        CKivanoApp* app = CKivanoApp::GetApp();
        auto* frame = app != nullptr ? qobject_cast<CMainFrame*>(app->GetMainWindow()) : nullptr;
        if (frame != nullptr && !frame->modelViewPanes.empty())
            ShowPaneOnScreen(frame->modelViewPanes.front());
    };
    desktop.selectOperation = SelectOperationAndWait;
    desktop.waitForEngineIdle = [] { WaitForEngineIdle(true); };
    return desktop;
}

void StartPluginToolkitServer() {
    std::unique_ptr<PluginToolkitServer>& host = ProcessHost();
    if (host)
        return;
    host = std::make_unique<PluginToolkitServer>(
        MakeServiceHandlers(DefaultServiceDesktop()),
        PluginToolkitServer::Settings{.serviceFolder = GetInstanceSocketFolder(),
                                      .reportFailure = ShowPluginServiceFailure});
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
    ProcessHost().reset();
}

std::string GetPluginServiceToken() {
    const std::unique_ptr<PluginToolkitServer>& host = ProcessHost();
    return host ? host->GetToken() : std::string();
}
