/*
 * Opens documents by file type, switches between project files, saves what is modified and
 * remembers recent projects. OpenDocumentFile chooses between the editor, a project switch and the
 * desktop's programs by the extension. A switch goes through the window state's OpenSettingsFile.
 * SaveAllModified stands in front of closing a project and of opening one by path: when it answers
 * false, the caller stops before anything is switched. The open and save-as commands enter the
 * project both in a markup list and in the numbered entries of the settings store, while
 * OpenDocumentFile writes only the list.
 */
#include "gui/app/AppDocuments.h"

#include "gui/app/CKivanoApp.h"

#include "gui/app/CMainFrame.h"
#include "gui/editor/CScriptDocument.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/kit/WriteMarkupFile.h"
#include "gui/shell/KivWinGUISettingsRoot.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/shell/SettingsFiles.h"
#include "gui/shell/ShellOpen.h"
#include "gui/shell/ZRTSettingsStorage.h"
#include "gui/shell/ZRTSettingsStore.h"
#include "gui/shell/ZavuvFileDialog.h"
#include "gui/shell/ZavuvFileDialogData.h"

#include "Kivlang/DeclarationPlace.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivObject.h"
#include "Kivlang/KivlangApp.h"
#include "core/LogSystem.h"

#include <QFileDialog>
#include <QPageSetupDialog>
#include <QPrinter>

#include <algorithm>
#include <array>

namespace {

constexpr const char* kRecentFilesKey = "Recent File List";
constexpr std::size_t kRecentFileCount = 10;
constexpr const char* kProjectLink = "kv:kivproj";

// Whether the file's name ends with the extension (exact, case-sensitive) and is longer than it: a
// file named ".kiv" has no extension of its own.
bool EndsWith(const std::string& path, std::string_view extension) {
    // The folder part is cut off first, so that "/a/.kiv" is judged as ".kiv" and fails the length
    // test, while "/a/b.kiv" passes with the name "b.kiv".
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name =
        slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    return name.size() > extension.size() && name.substr(name.size() - extension.size()) == extension;
}

// The file types that the desktop opens with their own programs.
constexpr std::array<std::string_view, 16> kShellTypes = {".htm",  ".html", ".pdf",  ".ppt", ".doc", ".xls",
                                                          ".bmp",  ".jpg",  ".jpeg", ".png", ".gif", ".tif",
                                                          ".tiff", ".avi",  ".mpg",  ".mpeg"};

KivWinGUISettingsRoot* GuiSettingsRoot(KivlangApp* application) {
    // Null stands both for a missing application and for a settings root of another type, so
    // callers need one test only.
    return application != nullptr ? dynamic_cast<KivWinGUISettingsRoot*>(application->GetSettingsRoot(true))
                                  : nullptr;
}

// The object of the complete name in the application's loaded model; null without a model.
KivObject* FindModelObject(KivlangApp* language, const std::string& completeName) {
    if (language == nullptr || completeName.empty())
        return nullptr;
    return language->GetMainFolder().FindMember(completeName);
}

// The list of recent project files: "RecentWorkspaceFiles.list.kivml" in the roaming data folder.
std::string RecentProjectsList(const std::string& roamingFolder) {
    // Without a roaming folder the path is empty, which the callers take as a sign to write no
    // list.
    return roamingFolder.empty() ? std::string() : roamingFolder + "/RecentWorkspaceFiles.list.kivml";
}

// The project file dialog (open or save): "Kivano Project (*.kivproj)" and all files; the path
// chosen, empty on Cancel.
std::string AskProjectFile(bool save, QWidget* parent) {
    QFileDialog dialog(parent);
    dialog.setObjectName("ProjectFileDialog");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // An existing file is refused by the project switch itself, with its own message.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Qt adds this to a name typed without a suffix: "demo" comes back as "demo.kivproj".
    dialog.setDefaultSuffix("kivproj");
    dialog.setNameFilters({"Kivano Project (*.kivproj)", "All Files (*)"});
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front().toStdString();
}

} // namespace

AppDocuments::AppDocuments(CKivanoApp& application) : m_application(application) {}

// A unique_ptr needs the complete QPrinter type where it destroys the printer, and that type is
// included here.
AppDocuments::~AppDocuments() = default;

bool AppDocuments::OpenDocumentFile(const std::string& path) {
    const auto openInEditor = [&path] { return OpenScriptFile(path) != nullptr; };
    if (EndsWith(path, ".kiv"))
        return openInEditor();
    if (EndsWith(path, ".kivproj")) {
        // Asked before anything is queued or recorded, so Cancel or a failed save leaves the
        // current project open.
        if (!SaveAllModified())
            return false;
        // The switch is queued and runs after this method has returned, so the lambda keeps its
        // own copy of the path; a captured reference could be dangling by then. The true returned
        // below means that the switch is queued, not that it succeeded.
        m_application.GetIdle().PostTask(
            [this, path] { m_application.GetWindowState().OpenSettingsFile(path, false, false, false); });
        if (const std::string list = RecentProjectsList(m_application.GetFolders().GetRoamingDataFolder());
            !list.empty())
            WriteMarkupFile(path, kProjectLink, list, false);
        return true;
    }
    if (EndsWith(path, ".zavuv")) {
        ShowMessageBox(
            "Kivano workspace files (.zavuv) was used for the former gui system but is now obsolete and "
            "replaced with the project files (.kivproj). You may still use your workspace files in older "
            "versions of Kivano. We are sorry for the inconvenience.");
        return false;
    }
    if (EndsWith(path, ".kivmcr") || EndsWith(path, ".txt") || EndsWith(path, ".kivset"))
        return openInEditor();
    // A file that the desktop took ends here with false, as no document was opened in the editor.
    // The comparison keeps case, so "A.PDF" matches no entry and goes on to the message and the
    // editor.
    for (std::string_view extension : kShellTypes)
        if (EndsWith(path, extension)) {
            // The desktop's program opens it; the editor only when nothing answered at all.
            if (ShellOpen(path) != 0)
                return false;
            break;
        }
    const std::string text = "Kivano does not know how to open file " + path +
                             ".\nThe file will be opened as an Kivlang (text) file.\n";
    LogSystem::Instance().Log("SYSTEM", text + "\n", LogInfo);
    ShowMessageBox(text);
    return openInEditor();
}

void AppDocuments::OnFileOpen() {
    KivWinGUISettingsRoot* root = GuiSettingsRoot(m_application.GetLanguageApp());
    if (root == nullptr || root->File_Dialog == nullptr)
        return;
    // The dialog starts in the folder of the active document: "/m/a.kiv" gives "/m". A document
    // that has no path yet has no slash either, so the dialog keeps the folder it had.
    if (const CScriptDocument* active = GetActiveScriptDocument()) {
        const std::string& path = active->GetFilePath();
        const std::size_t slash = path.find_last_of("/\\");
        if (slash != std::string::npos)
            root->File_Dialog->SetCurrentFolder(path.substr(0, slash).c_str());
    }
    ZavuvFileDialog dialog(true, m_application.GetMainWindow(), *root->File_Dialog);
    dialog.Run();
    const std::string chosen = dialog.GetPathName();
    if (!chosen.empty())
        m_application.OpenDocumentFile(chosen);
}

void AppDocuments::OnSaveAll() {
    SaveModifiedScriptDocuments();
}

bool AppDocuments::SaveAllModified() {
    // The window state and the settings script are written before the question, so they are stored
    // even when the user then cancels.
    m_application.GetWindowState().SaveState();
    if (KivWinGUISettingsRoot* root = GuiSettingsRoot(m_application.GetLanguageApp()))
        root->WriteSettingsScript();
    std::string modified;
    std::string untitled;
    int count = 0;
    ForEachScriptDocument([&](CScriptDocument& document) {
        ++count;
        // A document without a path is listed even when unmodified, because it exists in no file
        // yet; SaveModifiedScriptDocuments selects by the same rule.
        if (document.GetFilePath().empty())
            untitled += "  " + document.GetTitle() + "\n";
        else if (document.IsModified())
            modified += "  " + document.GetFilePath() + "\n";
    });
    if (count == 0)
        return true;
    // Used for Cancel and for a failed save alike. Clearing the close request keeps a later call,
    // made for a project switch, from being taken for the end of the program.
    const auto closingCalledOff = [this] {
        if (auto* frame = qobject_cast<CMainFrame*>(m_application.GetMainWindow()))
            frame->closeRequested = 0;
        return false;
    };
    // Starts as No, so that with nothing to save neither branch below applies and the method goes
    // on to answer true.
    MessageBoxAnswer answer = MessageBoxAnswer::No;
    if (!modified.empty() || !untitled.empty()) {
        std::string question;
        if (!modified.empty())
            question += "Modified Files : \n" + modified;
        if (!untitled.empty())
            question += "New Files :\n" + untitled;
        question += "\nDo you want to save?";
        answer = ShowMessageBox(question, {}, MessageBoxIcon::Warning, MessageBoxButtons::YesNoCancel);
    }
    if (answer == MessageBoxAnswer::Cancel)
        return closingCalledOff();
    // No skips the saving but still lets the caller go on; a save that fails counts as a refusal,
    // so unsaved text is not dropped.
    if (answer == MessageBoxAnswer::Yes && !SaveModifiedScriptDocuments())
        return closingCalledOff();
    // The engine is asked to exit only when this call belongs to a closing main window and the
    // saving question has been settled.
    if (CMainFrame* frame = m_application.GetMainFrame(); frame != nullptr && frame->closeRequested != 0)
        if (IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance())
            engine->RequestExit(1);
    return true;
}

void AppDocuments::OnOpenProject() {
    const std::string path = AskProjectFile(false, m_application.GetMainWindow());
    if (path.empty())
        return;
    // The switch runs directly here, unlike in OpenDocumentFile, so it has returned before the
    // path is recorded.
    m_application.GetWindowState().OpenSettingsFile(path, false, false, false);
    if (const std::string list = RecentProjectsList(m_application.GetFolders().GetRoamingDataFolder());
        !list.empty())
        WriteMarkupFile(path, kProjectLink, list, false);
    AddToRecentFileList(path);
}

void AppDocuments::OnSaveProjectAs() {
    const std::string path = AskProjectFile(true, m_application.GetMainWindow());
    if (path.empty())
        return;
    m_application.GetWindowState().OpenSettingsFile(path, true, true, false);
    if (const std::string list = RecentProjectsList(m_application.GetFolders().GetRoamingDataFolder());
        !list.empty())
        WriteMarkupFile(path, kProjectLink, list, false);
    AddToRecentFileList(path);
}

void AppDocuments::OnCloseProject() {
    m_application.GetWindowState().SaveState();
    // Comes before the steps that cannot be taken back: on Cancel the documents stay open and the
    // engine is not reset.
    if (!SaveAllModified())
        return;
    CloseAllScriptDocuments();
    // An engine that is absent or may not reset is left alone; the switch to the session file
    // follows in either case.
    if (IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
        engine != nullptr && engine->MayReset())
        engine->ResetOperation();
    // With the session file as settings path, the File menu counts no project as open and offers
    // Open Project again.
    m_application.GetWindowState().OpenSettingsFile(GetSessionFilePath(), false, false, false);
}

void AppDocuments::OnNewInclude() {
    if (CScriptDocument* document = NewScriptDocument())
        document->Activate();
}

void AppDocuments::AddToRecentFileList(const std::string& path) {
    std::vector<std::string> files = GetRecentFileList();
    // Removing the path before inserting it in front moves a known project up instead of listing
    // it twice: A, B, C with B added becomes B, A, C.
    std::erase(files, path);
    files.insert(files.begin(), path);
    if (files.size() > kRecentFileCount)
        files.resize(kRecentFileCount);
    ZRTSettingsStore store;
    if (!store.CreateKey(kRecentFilesKey))
        return;
    // Runs over all ten places, not just the used ones. With three files, File1 to File3 are
    // written and File4 to File10 deleted, so no older entry turns up again when the list is read.
    for (std::size_t i = 0; i < kRecentFileCount; ++i) {
        const std::string name = "File" + std::to_string(i + 1);
        if (i < files.size())
            store.Write(name, files[i]);
        else
            store.DeleteValue(name);
    }
}

std::vector<std::string> AppDocuments::GetRecentFileList() const {
    std::vector<std::string> files;
    ZRTSettingsStore store;
    if (!store.Open(kRecentFilesKey))
        return files;
    for (std::size_t i = 0; i < kRecentFileCount; ++i) {
        std::string path;
        // Missing or empty entries are skipped, not treated as the end: with only File1 and File3
        // stored, the list has two paths, and the next write puts them into File1 and File2.
        if (store.Read("File" + std::to_string(i + 1), path) && !path.empty())
            files.push_back(path);
    }
    return files;
}

bool AppDocuments::SaveModifiedScriptDocuments() {
    bool saved = true;
    ForEachScriptDocument([&saved](CScriptDocument& document) {
        // The callback cannot stop the loop, so the flag does: after the first failed or cancelled
        // save the remaining documents are visited but not saved.
        if (saved && (document.IsModified() || document.GetFilePath().empty()))
            saved = document.DoSave();
    });
    return saved;
}

QPrinter& AppDocuments::GetPrinter() {
    // Created on first use and then kept, so that page settings last as long as this object.
    if (m_printer == nullptr)
        m_printer = std::make_unique<QPrinter>();
    return *m_printer;
}

void AppDocuments::OnFilePrintSetup() {
    // Qt's dialog stores the accepted settings in the printer it was given, which is why it gets
    // the shared one and not a temporary.
    QPageSetupDialog dialog(&GetPrinter(), m_application.GetMainWindow());
    dialog.exec();
}

void AppDocuments::EditObjectDefinition(const std::string& completeName) {
    const KivObject* object = FindModelObject(m_application.GetLanguageApp(), completeName);
    const std::vector<DeclarationPlace> places =
        object != nullptr ? GetDeclarationPlaces(*object) : std::vector<DeclarationPlace>();
    // A name that resolves to nothing, or to an object the model text does not declare, opens
    // nothing (and tells nothing: the editor would only report a file without name). Of several
    // places the editor opens the main one, the declaration.
    if (!places.empty() && !places.front().file.empty())
        OpenScriptFile(places.front().file + "(" + std::to_string(places.front().line) + ")");
}
