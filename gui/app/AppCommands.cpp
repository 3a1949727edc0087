#include "gui/app/AppCommands.h"

#include "gui/app/CKivanoApp.h"

#include "gui/app/CMainFrame.h"
#include "gui/kit/ACommandContainer.h"
#include "gui/kit/CAssistantDlg.h"
#include "gui/kit/CFolderDialog.h"
#include "gui/kit/CommandTable.h"
#include "gui/kit/DockablePaneWnd.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/ToolBar.h"
#include "gui/shell/DemoPackages.h"
#include "gui/shell/DocumentationLinks.h"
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

constexpr int kSettingsPaneId = 162;
constexpr int kAboutPage = 4;
constexpr int kExportModelViewImage = 33060;
constexpr int kExportModelScene = 33061;
constexpr int kAppExit = 57665;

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

void AppCommands::ConnectCommands(CMainFrame& frame) {
    CommandTable* commands = frame.GetCommands();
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
    on(57600, [] {});
    on(32896, [this] { m_application.GetDocuments().OnNewInclude(); });
    on(32886, [this] { m_application.GetTemplates().OnNewFromTemplate(); });
    on(32891, [this] { m_application.GetDocuments().OnFileOpen(); });
    on(32889, [this] { m_application.GetDocuments().OnSaveAll(); });
    on(32789, [this] { m_application.GetDocuments().OnOpenProject(); });
    update(32789, [](QAction& action) { action.setEnabled(NoProjectOpen()); });
    on(32857, [this] { m_application.GetDocuments().OnSaveProjectAs(); });
    on(32890, [this] { m_application.GetDocuments().OnCloseProject(); });
    update(32890, [](QAction& action) { action.setEnabled(!NoProjectOpen()); });
    on(57606, [this] { m_application.GetDocuments().OnFilePrintSetup(); });
    on(293, [&frame] {
        if (QDockWidget* settings = frame.GetPane(kSettingsPaneId))
            ShowPaneOnScreen(settings);
    });
    on(33035, [this] { m_application.GetWindowState().OnSaveLayouts(); });
    on(33036, [this] { m_application.GetWindowState().OnSaveCurrentLayout(); });
    on(33037, [this] { m_application.GetWindowState().OnSaveCurrentLayoutAs(0); });
    on(33038, [this] { m_application.GetWindowState().OnSaveCurrentLayoutAs(1); });
    on(33039, [this] { m_application.GetWindowState().OnSaveCurrentLayoutAs(2); });
    on(33040, [this] { m_application.GetWindowState().OnRestoreLayouts(); });
    on(33041, [this] { m_application.GetWindowState().OnRestoreCurrentLayout(); });
    on(33043, [this] { m_application.GetWindowState().OnFactoryReset(); });
    on(32998, [this] { m_application.GetUpdates().RunUpdateNotifier("true"); });
    on(57664, [this] { ShowAssistant(kAboutPage); });
    on(32970, [] { OnDocumentationHome(); });
    on(32976, [] { OnTutorials(); });
    on(32978, [] { OpenReferenceManual(ReferenceClass, "", ""); });
    on(33047, [] { OnModelRepositoryDocumentation(); });
    on(32974, [] { OnOnlineDocumentation(); });
    on(32977, [] { OnReleaseNotes(); });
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

std::vector<std::string> AppCommands::SplitSpecialCommandText(const std::string& text) {
    // Words, grouped: a word that opens a double quote joins the words up to the one that closes
    // it into one argument.
    std::vector<std::string> arguments;
    std::istringstream words(text);
    std::string word;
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

int AppCommands::ExecuteSpecialCommand(const std::string& text) {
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

int AppCommands::ShowAssistant(int page) {
    if (showAssistantHook)
        return showAssistantHook(page);
    return OpenAssistantPage(page, m_application.GetMainWindow());
}

void AppCommands::InstallDemoPackage(const std::string& package) {
    ::InstallDemoPackage(package, [this](const std::string& startFolder) {
        CFolderDialog dialog("Select directory for unpacking", startFolder, m_application.GetMainWindow());
        if (dialog.exec() != QDialog::Accepted)
            return std::string();
        const QStringList chosen = dialog.selectedFiles();
        return chosen.isEmpty() ? dialog.GetFolderPath() : chosen.front().toStdString();
    });
}

bool AppCommands::RunDemoPackageScript(const std::string& package, const std::string& targetFolder,
                                       const std::string& descriptionFolder, bool preInstall) {
    return ::RunDemoPackageScript(package, targetFolder, descriptionFolder, preInstall);
}

ACommandContainer& AppCommands::GetCommandContainer() {
    return ACommandContainer::Instance();
}
