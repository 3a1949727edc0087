/*
 * Connects menu commands to the parts of the application that carry them out, and runs commands
 * that arrive as text. The handlers fetch those parts when a command runs, not when it is
 * connected. They hold this object and the frame by reference, so both have to outlive the
 * connected commands. A command text passes through SplitSpecialCommandText into
 * ExecuteSpecialCommand and from there to the demo package installer, which calls back to ask for
 * a folder.
 */
#include "gui/app/AppCommands.h"

#include "gui/app/CKivanoApp.h"

#include "gui/app/CMainFrame.h"
#include "gui/kit/ACommandContainer.h"
#include "gui/kit/CAssistantDlg.h"
#include "gui/kit/CFolderDialog.h"
#include "gui/kit/CommandIds.h"
#include "gui/kit/CommandTable.h"
#include "gui/kit/DockablePaneWnd.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/ToolBar.h"
#include "gui/shell/DemoPackages.h"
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

constexpr int kSettingsPaneId = 162;
constexpr int kAboutPage = 4;
constexpr int kExportModelViewImage = CommandId::ExportModelViewImage;
constexpr int kExportModelScene = CommandId::ExportModelScene;
constexpr int kAppExit = CommandId::AppExit;

bool NoProjectOpen() {
    // Settings kept in the session file mean that no project is open; AppDocuments::OnCloseProject
    // switches back to that file.
    return SettingsStorage()->GetPath() == GetSessionFilePath();
}

// The model view whose picture or scene the File menu exports: the one that holds the keyboard
// focus, else the first that shows, else the first, brought onto the screen.
CModelViewPane* ExportPane(CMainFrame& frame) {
    std::vector<CModelViewPane*> views;
    // Panes in the list that are not model view panes fail the cast and are left out.
    for (DockablePaneBasicWnd* pane : frame.modelViewPanes)
        if (auto* view = dynamic_cast<CModelViewPane*>(pane))
            views.push_back(view);
    // The focus usually sits in a child widget inside a pane, so the search climbs from the
    // focused widget through its parents until one of them is a view pane.
    for (QWidget* window = QApplication::focusWidget(); window != nullptr; window = window->parentWidget())
        for (CModelViewPane* view : views)
            if (window == view)
                return view;
    // Qt's isVisible is false when the pane or one of its parents is hidden, but true for a pane
    // that other windows merely cover.
    for (CModelViewPane* view : views)
        if (view->isVisible())
            return view;
    // Without a single view the callers get null, and the export command does nothing.
    if (views.empty())
        return nullptr;
    ShowPaneOnScreen(views.front());
    return views.front();
}

} // namespace

void AppCommands::ConnectCommands(CMainFrame& frame) {
    CommandTable* commands = frame.GetCommands();
    // An id for which the table has no action is passed over silently. The handler is moved into
    // the stored lambda, so it lives as long as the connection does.
    const auto on = [commands](int id, std::function<void()> handler) {
        if (QAction* action = commands->GetAction(id))
            SetCommandHandler(*action, [handler = std::move(handler)] { UserCallbackGuard(handler); });
    };
    // The guard takes a callable without arguments, so an inner lambda binds the action. It refers
    // to the callback and the action by reference, which holds only while the guard runs it before
    // returning.
    const auto update = [commands](int id, std::function<void(QAction&)> callback) {
        commands->SetUpdateCallback(id, [callback = std::move(callback)](QAction& action) {
            UserCallbackGuard([&] { callback(action); });
        });
    };
    // New does nothing: no document comes of it.
    on(CommandId::FileNew, [] {});
    on(CommandId::FileNewInclude, [this] { m_application.GetDocuments().OnNewInclude(); });
    on(CommandId::FileNewFromTemplate, [this] { m_application.GetTemplates().OnNewFromTemplate(); });
    on(CommandId::FileOpen, [this] { m_application.GetDocuments().OnFileOpen(); });
    on(CommandId::FileSaveAll, [this] { m_application.GetDocuments().OnSaveAll(); });
    on(CommandId::OpenProject, [this] { m_application.GetDocuments().OnOpenProject(); });
    // Enabled under the opposite condition to Close Project below, so that one of the two is
    // available at a time.
    update(CommandId::OpenProject, [](QAction& action) { action.setEnabled(NoProjectOpen()); });
    on(CommandId::SaveProjectAs, [this] { m_application.GetDocuments().OnSaveProjectAs(); });
    on(CommandId::CloseProject, [this] { m_application.GetDocuments().OnCloseProject(); });
    update(CommandId::CloseProject, [](QAction& action) { action.setEnabled(!NoProjectOpen()); });
    on(CommandId::FilePrintSetup, [this] { m_application.GetDocuments().OnFilePrintSetup(); });
    on(CommandId::Settings, [&frame] {
        // The pane is looked up on each call; when the frame has none under this id, the command
        // does nothing.
        if (QDockWidget* settings = frame.GetPane(kSettingsPaneId))
            ShowPaneOnScreen(settings);
    });
    on(CommandId::SaveLayouts, [this] { m_application.GetWindowState().OnSaveLayouts(); });
    on(CommandId::SaveCurrentLayout, [this] { m_application.GetWindowState().OnSaveCurrentLayout(); });
    // The number is all that tells the three commands apart, so 0, 1 and 2 must agree with the
    // numbering that OnSaveCurrentLayoutAs uses.
    on(CommandId::SaveCurrentLayoutAsStandard, [this] { m_application.GetWindowState().OnSaveCurrentLayoutAs(0); });
    on(CommandId::SaveCurrentLayoutAsCompact, [this] { m_application.GetWindowState().OnSaveCurrentLayoutAs(1); });
    on(CommandId::SaveCurrentLayoutAsTiled, [this] { m_application.GetWindowState().OnSaveCurrentLayoutAs(2); });
    on(CommandId::RestoreLayouts, [this] { m_application.GetWindowState().OnRestoreLayouts(); });
    on(CommandId::RestoreCurrentLayout, [this] { m_application.GetWindowState().OnRestoreCurrentLayout(); });
    on(CommandId::FactoryReset, [this] { m_application.GetWindowState().OnFactoryReset(); });
    on(CommandId::CheckForUpdates, [this] { m_application.GetUpdates().RunUpdateNotifier("true"); });
    on(CommandId::AppAbout, [this] { ShowAssistant(kAboutPage); });
    on(CommandId::DocumentationHome, [] { OnDocumentationHome(); });
    on(CommandId::Tutorials, [] { OnTutorials(); });
    on(CommandId::KivlangReference, [] { OpenReferenceManual(ReferenceClass, "", ""); });
    on(CommandId::TOPXDocumentation, [] { OnModelRepositoryDocumentation(); });
    on(CommandId::OnlineDocumentation, [] { OnOnlineDocumentation(); });
    on(CommandId::ReleaseNotes, [] { OnReleaseNotes(); });
    // The pane is chosen when the command runs, so the focus and visibility at that moment decide
    // which view is exported.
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
    // Words that share a group number form one argument. For InstallDemoPackage "My Pack" x the
    // groups are 0, 1, 1 and 2, which gives InstallDemoPackage, My Pack and x.
    int group = 0;
    // Starts unlike any group, so the first word opens a new argument instead of being appended to
    // the back of an empty vector.
    int lastGroup = -1;
    bool quoted = false;
    while (words >> word) {
        if (!word.empty() && word.front() == '"') {
            word.erase(0, word.find_first_not_of('"') == std::string::npos ? word.size()
                                                                           : word.find_first_not_of('"'));
            quoted = true;
        }
        // Tested after the opening quote, so a single word quoted on both sides opens and closes
        // at once and stays an argument of its own.
        if (!word.empty() && word.back() == '"') {
            const std::size_t last = word.find_last_not_of('"');
            word.erase(last == std::string::npos ? 0 : last + 1);
            quoted = false;
        }
        // Reading by words has already dropped the blanks, so a run of several blanks inside
        // quotes comes back as one.
        if (group == lastGroup)
            arguments.back() += " " + word;
        else
            arguments.push_back(word);
        lastGroup = group;
        // While a quote is open the group stays the same; if it is never closed, the rest of the
        // text ends up in one argument.
        if (!quoted)
            ++group;
    }
    return arguments;
}

int AppCommands::ExecuteSpecialCommand(const std::string& text) {
    const std::vector<std::string> arguments = SplitSpecialCommandText(text);
    // Has to come before the command name is read, since a text of blanks gives no arguments.
    if (arguments.empty())
        return 0;
    if (arguments[0] != "InstallDemoPackage")
        return 2;
    if (arguments.size() < 2)
        return 0;
    // Nothing comes back from the installation, so the 1 below is also the answer after the user
    // cancels the folder dialog. Arguments after the package name are ignored.
    InstallDemoPackage(arguments[1]);
    return 1;
}

int AppCommands::ShowAssistant(int page) {
    // A hook that is set replaces the dialog completely, and its return value is passed on as the
    // page.
    if (showAssistantHook)
        return showAssistantHook(page);
    // Without a language application, or with a settings root of another type, the assistant is
    // opened with null in place of its settings.
    KivlangApp* language = m_application.GetLanguageApp();
    auto* root = language != nullptr ? dynamic_cast<KivWinGUISettingsRoot*>(language->GetSettingsRoot(true))
                                     : nullptr;
    return OpenAssistantPage(page, m_application.GetMainWindow(),
                             root != nullptr ? root->Kivano_Assistant : nullptr);
}

void AppCommands::InstallDemoPackage(const std::string& package) {
    ::InstallDemoPackage(package, [this](const std::string& startFolder) {
        CFolderDialog dialog("Select directory for unpacking", startFolder, m_application.GetMainWindow());
        // An empty text tells the installer that no folder was chosen.
        if (dialog.exec() != QDialog::Accepted)
            return std::string();
        const QStringList chosen = dialog.selectedFiles();
        // An accepted dialog may have no selected entry; then the folder it stands in is taken.
        return chosen.isEmpty() ? dialog.GetFolderPath() : chosen.front().toStdString();
    });
}

bool AppCommands::RunDemoPackageScript(const std::string& package, const std::string& targetFolder,
                                       const std::string& descriptionFolder, bool preInstall) {
    // The leading :: selects the free function of the same name; without it this method would call
    // itself without end.
    return ::RunDemoPackageScript(package, targetFolder, descriptionFolder, preInstall);
}

ACommandContainer& AppCommands::GetCommandContainer() {
    return ACommandContainer::Instance();
}
