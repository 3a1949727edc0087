// The application's commands of the main window (files, projects, layouts, the update check,
// templates, print setup, settings, the documentation and about, the model view's image and
// scene exports and the end of the program), the operation selection by name and the special command texts.

#include "gui/app/CKivanoApp.h"

#include "gui/app/CMainFrame.h"
#include "gui/kit/CAssistantDlg.h"
#include "gui/kit/CommandIds.h"
#include "gui/kit/CommandTable.h"
#include "gui/kit/DockablePaneWnd.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/ToolBar.h"
#include "gui/shell/DocumentationLinks.h"
#include "gui/shell/KivWinGUISettingsRoot.h"
#include "gui/shell/SettingsFiles.h"
#include "gui/shell/UserCallbackGuard.h"
#include "gui/shell/ZRTSettingsStorage.h"
#include "gui/views/CModelView.h"
#include "gui/views/CModelViewPane.h"

#include "KivStd/operations/KivOperation.h"
#include "Kivlang/ANamePath.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivObject.h"
#include "Kivlang/KivlangApp.h"

#include <QAction>
#include <QApplication>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QTabBar>

#include <sstream>

namespace {

// Has to match the id of the "Settings" row in MainFramePaneTable, because the Settings command
// finds its pane through CMainFrame::GetPane, which answers an unknown id with null.
constexpr int kSettingsPaneId = 162;
constexpr int kAboutPage = 4;
constexpr int kExportModelViewImage = CommandId::ExportModelViewImage;
constexpr int kExportModelScene = CommandId::ExportModelScene;
constexpr int kAppExit = CommandId::AppExit;

// With no project open the settings store works on this run's own session file, so equal paths
// mean that there is no project. Open Project and Close Project take opposite enabled states from
// this one test.
bool NoProjectOpen() {
    return SettingsStorage()->GetPath() == GetSessionFilePath();
}

// The model view whose picture or scene the File menu exports: the one that holds the keyboard
// focus, else the first that shows, else the first, brought onto the screen.
CModelViewPane* ExportPane(CMainFrame& frame) {
    std::vector<CModelViewPane*> views;
    for (DockablePaneBasicWnd* pane : frame.modelViewPanes)
        if (auto* view = dynamic_cast<CModelViewPane*>(pane))
            views.push_back(view);
    // The focus is as a rule on a widget inside a pane, not on the pane itself, so the walk goes
    // up through the parents until one of them is a model view pane. With the focus elsewhere the
    // walk runs out of parents and the visible views are tried.
    for (QWidget* window = QApplication::focusWidget(); window != nullptr; window = window->parentWidget())
        for (CModelViewPane* view : views)
            if (window == view)
                return view;
    for (CModelViewPane* view : views)
        if (view->isVisible())
            return view;
    if (views.empty())
        return nullptr;
    ShowPaneOnScreen(views.front());
    return views.front();
}

} // namespace

// Ties the ids of the frame's command table to the application's methods, so the table must exist
// before this call. The handlers keep this object and a reference to the frame; both must live as
// long as the actions can fire.
void CKivanoApp::ConnectCommands(CMainFrame& frame) {
    CommandTable* commands = frame.GetCommands();
    // A command id without an action in the table is passed over without a message. Each handler
    // runs inside UserCallbackGuard, so a new command should be added through this helper and not
    // by a direct connection.
    const auto on = [commands](int id, std::function<void()> handler) {
        if (QAction* action = commands->GetAction(id))
            SetCommandHandler(*action, [handler = std::move(handler)] { UserCallbackGuard(handler); });
    };
    const auto update = [commands](int id, std::function<void(QAction&)> callback) {
        commands->SetUpdateCallback(id, [callback = std::move(callback)](QAction& action) {
            UserCallbackGuard([&] { callback(action); });
        });
    };
    // New does nothing: no document comes of it.
    on(CommandId::FileNew, [] {});
    on(CommandId::FileNewInclude, [this] { OnNewInclude(); });
    on(CommandId::FileNewFromTemplate, [this] { OnNewFromTemplate(); });
    on(CommandId::FileOpen, [this] { OnFileOpen(); });
    on(CommandId::FileSaveAll, [this] { OnSaveAll(); });
    on(CommandId::OpenProject, [this] { OnOpenProject(); });
    update(CommandId::OpenProject, [](QAction& action) { action.setEnabled(NoProjectOpen()); });
    on(CommandId::SaveProjectAs, [this] { OnSaveProjectAs(); });
    on(CommandId::CloseProject, [this] { OnCloseProject(); });
    update(CommandId::CloseProject, [](QAction& action) { action.setEnabled(!NoProjectOpen()); });
    on(CommandId::FilePrintSetup, [this] { OnFilePrintSetup(); });
    on(CommandId::Settings, [&frame] {
        if (QDockWidget* settings = frame.GetPane(kSettingsPaneId))
            ShowPaneOnScreen(settings);
    });
    on(CommandId::SaveLayouts, [this] { OnSaveLayouts(); });
    on(CommandId::SaveCurrentLayout, [this] { OnSaveCurrentLayout(); });
    on(CommandId::SaveCurrentLayoutAsStandard, [this] { OnSaveCurrentLayoutAs(0); });
    on(CommandId::SaveCurrentLayoutAsCompact, [this] { OnSaveCurrentLayoutAs(1); });
    on(CommandId::SaveCurrentLayoutAsTiled, [this] { OnSaveCurrentLayoutAs(2); });
    on(CommandId::RestoreLayouts, [this] { OnRestoreLayouts(); });
    on(CommandId::RestoreCurrentLayout, [this] { OnRestoreCurrentLayout(); });
    on(CommandId::FactoryReset, [this] { OnFactoryReset(); });
    on(CommandId::CheckForUpdates, [this] { RunUpdateNotifier("true"); });
    on(CommandId::AppAbout, [this] { ShowAssistant(kAboutPage); });
    on(CommandId::DocumentationHome, [] { OnDocumentationHome(); });
    on(CommandId::Tutorials, [] { OnTutorials(); });
    on(CommandId::KivlangReference, [] { OpenReferenceManual(ReferenceClass, "", ""); });
    on(CommandId::TOPXDocumentation, [] { OnModelRepositoryDocumentation(); });
    on(CommandId::OnlineDocumentation, [] { OnOnlineDocumentation(); });
    on(CommandId::ReleaseNotes, [] { OnReleaseNotes(); });
    on(kExportModelViewImage, [&frame] {
        if (CModelViewPane* pane = ExportPane(frame))
            pane->GetView().ExportImage();
    });
    on(kExportModelScene, [&frame] {
        if (CModelViewPane* pane = ExportPane(frame))
            pane->GetView().ExportScene();
    });
    // Exit closes the main window, which asks to save what is modified.
    on(kAppExit, [&frame] { frame.close(); });
}

QPrinter& CKivanoApp::GetPrinter() {
    // The printer is made at the first request and then kept, so a page setup chosen in
    // OnFilePrintSetup is still there for the next user of GetPrinter.
    if (m_printer == nullptr)
        m_printer = std::make_unique<QPrinter>();
    return *m_printer;
}

void CKivanoApp::OnFilePrintSetup() {
    QPageSetupDialog dialog(&GetPrinter(), m_mainWindow);
    dialog.exec();
}

// Selects in a fixed order: model loaded, name resolved, object an operation, engine willing,
// request taken. The name is stored after the last step, so a refusal leaves the earlier selection
// as it was.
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
    // A reference stands for its target in the class test and in the request to the engine; a
    // reference without a target is tested as it is.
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
    // The name kept is that of the object found, not of its target: a reference Ref to an
    // operation Run is stored under Ref's own name, and GetSelectedOperation follows it again at
    // each call.
    m_selectedOperation = KivObject::GetCompleteName(found);
    return true;
}

std::vector<std::string> CKivanoApp::SplitSpecialCommandText(const std::string& text) {
    // Words, grouped: a word that opens a double quote joins the words up to the one that closes
    // it into one argument.
    std::vector<std::string> arguments;
    std::istringstream words(text);
    std::string word;
    // Words with the same group number become one argument. InstallDemoPackage "My Demo" puts the
    // first word into group 0 and both others into group 1, which gives the arguments
    // InstallDemoPackage and My Demo. lastGroup starts at -1 so that the first word opens an
    // argument instead of joining one.
    int group = 0;
    int lastGroup = -1;
    bool quoted = false;
    while (words >> word) {
        if (!word.empty() && word.front() == '"') {
            word.erase(0, word.find_first_not_of('"') == std::string::npos ? word.size()
                                                                           : word.find_first_not_of('"'));
            quoted = true;
        }
        if (!word.empty() && word.back() == '"') {
            const std::size_t last = word.find_last_not_of('"');
            word.erase(last == std::string::npos ? 0 : last + 1);
            quoted = false;
        }
        if (group == lastGroup)
            arguments.back() += " " + word;
        else
            arguments.push_back(word);
        lastGroup = group;
        if (!quoted)
            ++group;
    }
    return arguments;
}

// Answers 0 when the text is empty or the package name is missing, 2 for a first word it does not
// know, and 1 once the installation was called. How that installation ended, for example with a
// cancelled folder dialog, does not show in the result.
int CKivanoApp::ExecuteSpecialCommand(const std::string& text) {
    const std::vector<std::string> arguments = SplitSpecialCommandText(text);
    if (arguments.empty())
        return 0;
    if (arguments[0] != "InstallDemoPackage")
        return 2;
    if (arguments.size() < 2)
        return 0;
    InstallDemoPackage(arguments[1]);
    return 1;
}

int CKivanoApp::ShowAssistant(int page) {
    if (showAssistantHook)
        return showAssistantHook(page);
    auto* root = m_languageApp != nullptr
                     ? dynamic_cast<KivWinGUISettingsRoot*>(m_languageApp->GetSettingsRoot(true))
                     : nullptr;
    // Without a language application, or with a settings root of another class, root is null and
    // the assistant opens without its settings object.
    return OpenAssistantPage(page, m_mainWindow, root != nullptr ? root->Kivano_Assistant : nullptr);
}
