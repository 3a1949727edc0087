/*
 * Fills the table of callbacks through which the main frame reaches the engine, idle functions,
 * settings files, logs and scripts. Nearly all entries look up their answer when called, so they
 * follow later changes, and several answer with an empty string when their source is absent.
 */
#include "gui/MainFrameServices.h"

#include "gui/CKivanoApp.h"
#include "gui/browser/BrowserPaneGrids.h"
#include "gui/frame/CScriptDocument.h"
#include "gui/frame/ScriptDocuments.h"
#include "gui/shell/KivanoLogs.h"
#include "gui/shell/SettingsFiles.h"
#include "gui/shell/ZRTSettingsStorage.h"

#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivSettingsLogging.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/KivlangSettingsRoot.h"
#include "core/LogSystem.h"

// The returned callbacks capture the application by reference, so it must outlive every copy of
// the table. The engine pointer, by contrast, is read once here, so the engine instance has to
// exist before this call if the frame is to get one.
FrameServices MakeFrameServices(CKivanoApp& application) {
    FrameServices services;
    services.engine = IKivano::I2KivanoApp::Instance();
    services.makeObjectGrid = MakeBrowserPaneGrid;
    services.addIdleFunction = [&application](std::function<bool()> callback) {
        return application.AddIdleFunction(0, std::move(callback));
    };
    services.removeIdleFunction = [&application](std::int64_t id) { application.RemoveIdleFunction(id); };
    services.postTask = [&application](std::function<void()> task) { application.PostTask(std::move(task)); };
    services.workspaceFile = [] {
        ZRTSettingsStorageI* storage = SettingsStorage();
        return storage != nullptr ? storage->GetPath() : std::string();
    };
    services.defaultWorkspaceFile = [] { return GetSessionFilePath(); };
    services.activeLogs = []() -> std::string {
        KivlangApp* language = KivlangApp::GetApp();
        // One null test below covers three cases: no language application, no settings root, and a
        // root of another type, since dynamic_cast passes null through.
        auto* root = language != nullptr
                         ? dynamic_cast<KivlangSettingsRoot*>(language->GetSettingsRoot(false))
                         : nullptr;
        return root != nullptr ? root->GetLogging().GetActiveLogsText() : std::string();
    };
    services.configureLogs = [](const std::string& text) { LogSystem::Instance().Configure(text); };
    services.outputLog = [&application] { return application.GetLogs().GetOutputLogFile(); };
    services.fullLog = [&application] { return application.GetLogs().GetFullLogStream(); };
    services.recentModelFilesList = [&application] {
        // An empty folder must give an empty path; joined blindly it would become
        // "/RecentKivFiles.list.kivml", a file in the file system's root.
        return application.GetRoamingDataFolder().empty()
                   ? std::string()
                   : application.GetRoamingDataFolder() + "/RecentKivFiles.list.kivml";
    };
    services.activeScriptPath = [] {
        const CScriptDocument* document = GetActiveScriptDocument();
        return document != nullptr ? document->GetFilePath() : std::string();
    };
    return services;
}
