/*
 * Connects the main window to the running program through tables of callbacks, so that the window
 * calls a service and not the application object. One function fills the table for the frame; the
 * other fills a smaller one for the replay toolbar and hands the frame the replay built on it.
 * Most callbacks forward to the application and read its state when they are called, not when the
 * table is made. Where the object behind a query is absent, several of them answer with an empty
 * string, an empty list or false.
 */
#include "gui/app/MainFrameServices.h"

#include "gui/app/BrowserPanes.h"
#include "gui/app/CKivanoApp.h"
#include "gui/browser/BrowserPaneGrids.h"
#include "gui/browser/CExpTreePropertiesView.h"
#include "gui/editor/CFindInFilesDialog.h"
#include "gui/editor/CScriptDocument.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/kit/DockablePaneWnd.h"
#include "gui/shell/KivanoLogs.h"
#include "gui/shell/SettingsFiles.h"
#include "gui/shell/ZRTSettingsStorage.h"
#include "gui/views/CModelView.h"
#include "gui/views/CPlayerToolBar.h"

#include "KivStd/KivStdApp.h"
#include "KivStd/scene/KivModelViewDefinition.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivSettingsLogging.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/KivlangSettingsRoot.h"
#include "core/LogSystem.h"

#include <memory>

// The callbacks hold the application by reference, so it must outlive the returned table and every
// copy of it.
FrameServices MakeFrameServices(CKivanoApp& application) {
    FrameServices services;
    // The model browser's panes for this application (one main window at a time).
    static std::unique_ptr<BrowserPaneFactory> browserPanes;
    // The static keeps the factory alive after this function returns, as the table holds only a
    // plain pointer to it. A second call destroys the factory of the first, which leaves the
    // paneFactory of an earlier table dangling.
    browserPanes = std::make_unique<BrowserPaneFactory>(&application);
    services.paneFactory = browserPanes.get();
    // The engine and the language application are read once, here, so both pointers stay as they
    // are at this call. The callbacks below that need the language application ask for it again
    // each time.
    services.engine = IKivano::I2KivanoApp::Instance();
    services.application = application.GetLanguageApp();
    services.makeObjectGrid = MakeBrowserPaneGrid;
    services.makePropertiesTree = MakePropertiesTree;
    services.addIdleFunction = [&application](std::function<bool()> callback) {
        return application.AddIdleFunction(0, std::move(callback));
    };
    // Takes the id that addIdleFunction returned.
    services.removeIdleFunction = [&application](std::int64_t id) { application.RemoveIdleFunction(id); };
    services.postTask = [&application](std::function<void()> task) { application.PostTask(std::move(task)); };
    services.workspaceFile = [] {
        // Looked up at each call, so a settings file opened later is still found; with no storage
        // the path is empty.
        ZRTSettingsStorageI* storage = SettingsStorage();
        return storage != nullptr ? storage->GetPath() : std::string();
    };
    services.defaultWorkspaceFile = [] { return GetSessionFilePath(); };
    services.activeLogs = [&application]() -> std::string {
        KivlangApp* language = application.GetLanguageApp();
        // The cast also gives null when the settings root is missing or of another type, and the
        // log setting then reads as empty text.
        auto* root = language != nullptr
                         ? dynamic_cast<KivlangSettingsRoot*>(language->GetSettingsRoot(false))
                         : nullptr;
        return root != nullptr ? root->GetLogging().GetActiveLogsText() : std::string();
    };
    services.configureLogs = [](const std::string& text) { LogSystem::Instance().Configure(text); };
    services.outputLog = [&application] { return application.GetLogs().GetOutputLogFile(); };
    services.fullLog = [&application] { return application.GetLogs().GetFullLogStream(); };
    services.recentModelFilesList = [&application] {
        // Without this test an empty folder would give "/RecentKivFiles.list.kivml", a path at the
        // root of the file system.
        return application.GetRoamingDataFolder().empty()
                   ? std::string()
                   : application.GetRoamingDataFolder() + "/RecentKivFiles.list.kivml";
    };
    services.mainFile = [&application] { return application.GetMainFile(); };
    services.setMainFile = [&application](const std::string& path) { application.SetMainFile(path); };
    services.loadModelInGui = [&application] {
        // The hook is fetched at call time and may be unset, in which case the request does
        // nothing.
        if (ScriptModelHooks& hooks = GetScriptModelHooks(); hooks.loadModel)
            hooks.loadModel(application.GetMainFile());
    };
    services.switchLayout = [&application](const std::u16string& name) { application.SwitchLayout(name); };
    services.layoutNumber = [&application] { return application.GetActiveLayoutNumber(); };
    services.setLayoutNumber = [&application](int number) { application.SetActiveLayoutNumber(number); };
    services.selectOperation = [&application](const std::string& name) {
        return application.SelectOperation(name);
    };
    services.selectedOperationName = [&application] { return application.GetSelectedOperationName(); };
    services.hasSelectedOperation = [&application] { return application.GetSelectedOperation() != nullptr; };
    services.showAssistant = [&application](int page) { return application.ShowAssistant(page); };
    services.checkForUpdates = [&application] { application.CheckForUpdates(); };
    services.saveAllModified = [&application] { return application.SaveAllModified(); };
    services.standardViewNames = [&application] {
        std::vector<std::string> names;
        // A name's position is the index that applyStandardView takes, so an entry without a
        // definition still adds an empty name. With three entries and no definition in the second,
        // the third keeps index 2; skipping the second would shift it to 1.
        if (auto* language = dynamic_cast<KivStdApp*>(application.GetLanguageApp()))
            for (const AStandardModelViewRegistry::Entry& entry :
                 language->GetModelViewDefinitions().GetTree())
                names.push_back(entry.definition != nullptr ? entry.definition->GetViewName()
                                                            : std::string());
        return names;
    };
    services.applyStandardView = [&application](std::size_t index) {
        auto* language = dynamic_cast<KivStdApp*>(application.GetLanguageApp());
        if (language == nullptr)
            return false;
        const auto& tree = language->GetModelViewDefinitions().GetTree();
        // The bound is tested before the entry is read: with three entries, index 3 returns false
        // and nothing is applied.
        return index < tree.size() && language->ApplyModelViewDefinition(tree[index].definition);
    };
    services.redrawModelViews = [&application] {
        // The cast gives null when there is no main window or it is not a CMainFrame, and nothing
        // is redrawn. findChildren searches at any depth, so views nested inside a pane's inner
        // widgets are reached too.
        auto* frame = dynamic_cast<CMainFrame*>(application.GetMainWindow());
        if (frame == nullptr)
            return;
        for (DockablePaneBasicWnd* pane : frame->modelViewPanes)
            for (CModelView* view : pane->findChildren<CModelView*>())
                view->Redraw(true);
    };
    services.openDocumentFile = [&application](const std::string& path) {
        application.OpenDocumentFile(path);
    };
    services.findInFiles = [&application] {
        RunFindInFilesDialog(application.GetMainWindow(), application.GetLanguageApp());
    };
    services.activeScriptPath = [] {
        // Asked at each call, so the answer follows the active script; with none active it is
        // empty.
        const CScriptDocument* document = GetActiveScriptDocument();
        return document != nullptr ? document->GetFilePath() : std::string();
    };
    return services;
}

// Returns null, leaving the frame's replay interface as it was, when the frame has no replay
// toolbar. The callbacks refer to the application, which must outlive the toolbar's use of them.
CPlayerToolBar* InstallReplayToolBar(CMainFrame& frame, CKivanoApp& application) {
    ToolBar* bar = frame.GetReplayToolBar();
    if (bar == nullptr)
        return nullptr;
    ReplayServices services;
    services.selectedOperation = [&application] { return application.GetSelectedOperation(); };
    services.selectedOperationName = [&application] { return application.GetSelectedOperationName(); };
    services.addIdleFunction = [&application](std::function<bool()> callback) {
        return application.AddIdleFunction(0, std::move(callback));
    };
    services.removeIdleFunction = [&application](std::int64_t id) { application.RemoveIdleFunction(id); };
    services.idlePass = [&application] { application.OnIdle(0); };
    // The table is moved away here, so each callback has to be set above this line.
    auto* replay = new CPlayerToolBar(*bar, CompleteReplayServices(std::move(services), &frame));
    frame.SetReplayInterface(replay);
    return replay;
}
