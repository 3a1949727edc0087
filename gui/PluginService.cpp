#include "gui/PluginService.h"

#include "gui/CKivanoApp.h"
#include "gui/frame/CMainFrame.h"
#include "gui/frame/DockablePaneWnd.h"
#include "gui/frame/GuiUtilities.h"
#include "gui/services/PluginToolkitServer.h"
#include "gui/services/ServiceHandlers.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/shell/SingleInstance.h"

#include "KivGUIPlugin/PluginServiceRecord.h"
#include "Kivlang/I2KivanoApp.h"
#include "core/LogSystem.h"

#include <memory>

std::atomic<int> PluginServicePort{0};

namespace {

std::unique_ptr<PluginToolkitServer>& ProcessHost() {
    static std::unique_ptr<PluginToolkitServer> host;
    return host;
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
    desktop.loadModelInGui = [](const std::string& path, int) {
        if (IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance())
            engine->LoadModelFile(path.c_str(), "");
    };
    desktop.showModelWindow = [] {
        CKivanoApp* app = CKivanoApp::GetApp();
        auto* frame = app != nullptr ? qobject_cast<CMainFrame*>(app->GetMainWindow()) : nullptr;
        if (frame != nullptr && !frame->modelViewPanes.empty())
            ShowPaneOnScreen(frame->modelViewPanes.front());
    };
    desktop.selectOperation = SelectOperationByName;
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

void StopPluginToolkitServer() {
    PluginServicePort = 0;
    WithdrawPluginService();
    ProcessHost().reset();
}

std::string GetPluginServiceToken() {
    const std::unique_ptr<PluginToolkitServer>& host = ProcessHost();
    return host ? host->GetToken() : std::string();
}
