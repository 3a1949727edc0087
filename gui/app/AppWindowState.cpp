/*
 * Saves the main window, the open documents, the main file and the selected operation to the open
 * settings file, loads them back, and copies named layouts between that file and the user default
 * file. SaveState and LoadState are the two halves, each ending in its custom-state part. They
 * work on the one storage that SettingsStorage() returns, so the order matters: the state is saved
 * before another layout is selected or another file opened, and loaded after. The restore commands
 * pass through the default file and finish in OpenSettingsFile, which brings the window back to
 * the file that was open.
 */
#include "gui/app/AppWindowState.h"

#include "gui/app/CKivanoApp.h"

#include "gui/app/CMainFrame.h"
#include "gui/editor/CExpScriptFrm.h"
#include "gui/editor/CScriptDocument.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/shell/SettingsFiles.h"
#include "gui/shell/ZRTSettingsStorage.h"
#include "gui/shell/ZRTSettingsStore.h"

#include "core/LogSystem.h"
#include "core/ProgramFolders.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// How many names of missing files one box lists.
constexpr std::size_t kListedMissingFiles = 20;

// The text of the box that tells of the files of a file list that were not found: one file as
// the editor tells it, several as a count and the first few names.
std::string MissingFilesText(const std::vector<std::string>& missing) {
    // With 23 missing files the text gives the count 23, the first 20 names and "... and 3 more.";
    // with exactly 20 the last line is left out.
    if (missing.size() == 1)
        return "File '" + missing.front() + "' was not found!";
    std::string text = std::to_string(missing.size()) + " files were not found:";
    for (std::size_t i = 0; i < missing.size() && i < kListedMissingFiles; ++i)
        text += "\n'" + missing[i] + "'";
    if (missing.size() > kListedMissingFiles)
        text += "\n... and " + std::to_string(missing.size() - kListedMissingFiles) + " more.";
    return text;
}

// The key of the main window's state in a layout, and its two values.
constexpr const char* kMainFrameKey = "Workspace\\MainFrame";
constexpr const char* kStateValue = "State";
constexpr const char* kGeometryValue = "Geometry";

// The update hint that tells the panes the application's state was loaded.
constexpr std::int64_t kStateLoadedHint = 209;

// SaveCustomState and LoadCustomState must use the same stream names; renaming one leaves the
// value in existing settings files unread.
const std::u16string kSelectOperation = u"selectoperation.txt";
const std::u16string kFileList = u"filelist.txt";
const std::u16string kMainFile = u"mainfile.txt";
const std::u16string kLayoutName = u"activelayoutname.txt";
const std::u16string kLayoutNumber = u"activelayoutnumber.txt";
const std::u16string kTrackingNumber = u"factorytrackingnumber.txt";
const std::u16string kNoSubStorage;

// The position counts: OnSaveCurrentLayoutAs uses its index here, so 0 is L1 and 2 is L3.
const std::u16string kLayoutNames[] = {u"L1", u"L2", u"L3"};

// The layout number stored as text: a decimal integer after optional white space; an empty text
// is 0, and so is a text that is no number or lies outside 32 bits, with a warning.
int ParseLayoutNumber(const std::string& text) {
    if (text.empty())
        return 0;
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtol sets errno only on overflow and does not clear it, so an old ERANGE would otherwise
    // reject a good number.
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    // end == begin means no digits were found. Text after the digits is accepted, so "2x" gives 2.
    // The 32-bit limits matter where long is wider than int.
    if (end == begin || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
        LogSystem::Instance().Log("SYSTEM",
                                  "The stored layout number '" + text +
                                      "' is not a number of the layouts; the standard layout (0) is used.\n",
                                  LogWarning);
        return 0;
    }
    return static_cast<int>(value);
}

// Keeps empty pieces: "a\n" gives "a" and an empty string, and an empty text gives one empty
// piece. LoadCustomState therefore skips empty paths.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Uses the error code form, so a path that cannot be examined counts as missing instead of
// throwing.
bool FileExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

} // namespace

// --- The window state ----------------------------------------------------------------------------

void AppWindowState::SaveState() {
    // Without a main frame only the custom state is saved.
    if (auto* frame = qobject_cast<CMainFrame*>(m_application.GetMainWindow())) {
        // The panes are saved under the name of the active layout, so this has to run before
        // another layout is selected.
        frame->SavePaneStates(SettingsStorage()->GetLayoutName());
        ZRTSettingsStore store;
        if (store.CreateKey(kMainFrameKey)) {
            const QByteArray state = frame->saveState();
            const QByteArray geometry = frame->saveGeometry();
            store.Write(kStateValue, reinterpret_cast<const std::uint8_t*>(state.constData()),
                        static_cast<std::size_t>(state.size()));
            store.Write(kGeometryValue, reinterpret_cast<const std::uint8_t*>(geometry.constData()),
                        static_cast<std::size_t>(geometry.size()));
        }
    }
    SaveCustomState();
}

// The result tells only whether Qt accepted the stored window state. Panes and custom state are
// loaded either way, and false also comes back when there is no main frame or no stored state.
bool AppWindowState::LoadState() {
    bool restored = false;
    if (auto* frame = qobject_cast<CMainFrame*>(m_application.GetMainWindow())) {
        ZRTSettingsStore store;
        std::vector<std::uint8_t> state;
        std::vector<std::uint8_t> geometry;
        if (store.Open(kMainFrameKey) && store.Read(kStateValue, state)) {
            // Geometry is optional and goes first, so the docks and toolbars of restoreState are
            // laid out in a window that already has its size.
            if (store.Read(kGeometryValue, geometry) && !geometry.empty())
                frame->restoreGeometry(QByteArray(reinterpret_cast<const char*>(geometry.data()),
                                                  static_cast<qsizetype>(geometry.size())));
            restored = frame->restoreState(QByteArray(reinterpret_cast<const char*>(state.data()),
                                                      static_cast<qsizetype>(state.size())));
        }
        frame->LoadPaneStates(SettingsStorage()->GetLayoutName());
    }
    LoadCustomState();
    return restored;
}

void AppWindowState::SaveCustomState() {
    ZRTSettingsStorageI* storage = SettingsStorage();
    // Operation, file list and main file go to the files storage, name and number of the layout to
    // the layout storage, the tracking number to the configuration storage. LoadCustomState reads
    // back all but the layout name, which OpenSettingsFile reads, and the tracking number.
    storage->WriteStream(*FilesStoragePath, kNoSubStorage, kSelectOperation,
                         m_application.GetSelectedOperationName());
    storage->WriteStream(*FilesStoragePath, kNoSubStorage, kFileList, GetOpenScriptDocumentPaths());
    storage->WriteStream(*FilesStoragePath, kNoSubStorage, kMainFile, m_application.GetMainFile());
    storage->WriteStreamW(*LayoutSettingStoragePath, kNoSubStorage, kLayoutName, storage->GetLayoutName());
    storage->WriteStream(*LayoutSettingStoragePath, kNoSubStorage, kLayoutNumber,
                         std::to_string(m_activeLayoutNumber));
    storage->WriteStream(*ConfigStoragePath, kNoSubStorage, kTrackingNumber,
                         std::to_string(FactoryTrackingNumber));
}

void AppWindowState::LoadCustomState() {
    ZRTSettingsStorageI* storage = SettingsStorage();
    m_application.GetMainFrame();
    // Set before the main file is handled, because SelectOperation below takes the name back from
    // the application.
    m_application.SetSelectedOperationName(
        storage->ReadStream(*FilesStoragePath, kNoSubStorage, kSelectOperation));

    const std::string fileList = storage->ReadStream(*FilesStoragePath, kNoSubStorage, kFileList);
    // An empty list leaves the open documents as they are; it does not close them.
    if (!fileList.empty()) {
        const std::vector<std::string> paths = SplitLines(fileList);
        // The sorted copy serves the binary searches and shrinks as open documents are found;
        // paths keeps the stored order, in which the files are opened. With "b", "a" stored and a,
        // c open, a stays, c closes and b is opened.
        std::vector<std::string> toOpen = paths;
        std::sort(toOpen.begin(), toOpen.end());
        // Documents of the list that are open stay; the others close.
        for (CScriptDocument* document : GetOpenScriptDocuments()) {
            const auto found = std::lower_bound(toOpen.begin(), toOpen.end(), document->GetFilePath());
            if (found != toOpen.end() && *found == document->GetFilePath())
                toOpen.erase(found);
            else if (document->GetFrame() != nullptr)
                document->GetFrame()->close();
        }
        // Files that no longer exist are told in one box, not one box each.
        std::vector<std::string> missing;
        for (const std::string& path : paths) {
            const auto found = std::lower_bound(toOpen.begin(), toOpen.end(), path);
            // A path no longer in toOpen belongs to a document that is already open.
            if (found == toOpen.end() || *found != path || path.empty())
                continue;
            std::error_code error;
            if (!std::filesystem::exists(std::filesystem::path(path), error))
                missing.push_back(path);
            else
                OpenScriptFile(path);
        }
        if (!missing.empty())
            ShowMessageBox(MissingFilesText(missing), {}, MessageBoxIcon::Error);
    }

    const std::string mainFile = storage->ReadStream(*FilesStoragePath, kNoSubStorage, kMainFile);
    if (!mainFile.empty()) {
        // The model is loaded only when the main file changes, so switching layouts with the same
        // main file does not load it again.
        if (mainFile != m_application.GetMainFile()) {
            m_application.SetMainFile(mainFile);
            if (CMainFrame* frame = qobject_cast<CMainFrame*>(m_application.GetMainWindow()))
                frame->LoadModelCommand();
        }
        // Comes after the load command, so that the operation is selected with the new main file
        // in place.
        m_application.SelectOperation(m_application.GetSelectedOperationName());
    }

    m_activeLayoutNumber =
        ParseLayoutNumber(storage->ReadStream(*LayoutSettingStoragePath, kNoSubStorage, kLayoutNumber));
    // Sent last, when documents, main file and layout number are set, so panes that react to the
    // hint see the loaded values.
    if (CMainFrame* frame = m_application.GetMainFrame())
        frame->BroadcastUpdate(kStateLoadedHint);
}

// An existing file is opened unless refuseExisting is set. A missing one is first created as a
// copy with saveCopy, else the session file is opened in its place, which is why path is taken by
// value. skipSaving is for callers that have saved already and since pointed the storage at
// another file, where saving again would write the window's state into the wrong one.
void AppWindowState::OpenSettingsFile(std::string path, bool saveCopy, bool refuseExisting, bool skipSaving) {
    ZRTSettingsStorageI* storage = SettingsStorage();
    if (!skipSaving)
        SaveState();
    // Compared after saving, so naming the open file still saves the state to it.
    if (path == storage->GetPath())
        return;
    bool stateCameWithCopy = false;
    if (FileExists(path)) {
        if (refuseExisting) {
            ShowMessageBox("Operation aborted. File already exists: '" + path + "'", "Operation aborted",
                           MessageBoxIcon::Warning);
            return;
        }
    } else if (saveCopy) {
        // The copy is made from the storage that is open now, so the window already shows its
        // state and the load below is left out.
        storage->SaveCopyAs(path);
        stateCameWithCopy = true;
    } else {
        path = GetSessionFilePath();
    }
    if (!storage->Open(path, false))
        return;
    const std::u16string layout = storage->ReadStreamW(*LayoutSettingStoragePath, kNoSubStorage, kLayoutName);
    // The layout stored in the file comes first; L1 is the fallback when this leaves no layout
    // selected, as with a file that names none.
    if (!layout.empty())
        storage->SelectLayout(layout);
    if (!storage->HasLayout())
        storage->SelectLayout(u"L1");
    if (!stateCameWithCopy)
        LoadLayoutState();
    if (CMainFrame* frame = qobject_cast<CMainFrame*>(m_application.GetMainWindow()))
        frame->UpdateWindowTitle();
}

bool AppWindowState::LoadLayoutState() {
    if (auto* frame = qobject_cast<CMainFrame*>(m_application.GetMainWindow())) {
        // Hidden first, so that panes of the former layout do not stay visible when the new one
        // lacks them.
        frame->HideVisiblePanes();
        frame->RedrawLater();
    }
    return LoadState();
}

// --- Layouts ---------------------------------------------------------------------------------------

std::string AppWindowState::GetUserDefaultSettingsPath() const {
    const std::string& local = m_application.GetFolders().GetLocalDataFolder();
    // The application data folder stands in while the program's own folders are not set.
    const std::string folder = local.empty() ? GetAppDataFolder() : local;
    return (std::filesystem::path(folder) / GetUserDefaultSettingsName()).string();
}

std::string AppWindowState::GetFactoryDefaultSettingsPath() const {
    // Same file name as the user default, but in the assist folder; OnFactoryReset copies this one
    // over the other.
    return (std::filesystem::path(m_application.GetFolders().GetAssistFolder()) /
            GetUserDefaultSettingsName())
        .string();
}

void AppWindowState::SwitchLayout(const std::u16string& name) {
    ZRTSettingsStorageI* storage = SettingsStorage();
    // Must precede SelectLayout, or the window's present state would be written to the new layout.
    // It also runs when the active layout is chosen again, which then only saves.
    SaveState();
    if (name == storage->GetLayoutName())
        return;
    storage->SelectLayout(name);
    // A layout with nothing stored leaves the window as it stands.
    if (storage->HasLayout())
        LoadLayoutState();
}

void AppWindowState::OnSaveLayouts() {
    ZRTSettingsStorageI* storage = SettingsStorage();
    // Writes the window's present state to the open file first, since the copies below are taken
    // from there and not from the window.
    SaveState();
    for (const std::u16string& name : kLayoutNames)
        storage->CopyLayoutToFile(name, name, GetUserDefaultSettingsPath());
    ShowMessageBox("Layouts successfully saved to settings", "Layouts saved to settings",
                   MessageBoxIcon::Information);
}

void AppWindowState::OnSaveCurrentLayout() {
    ZRTSettingsStorageI* storage = SettingsStorage();
    SaveState();
    const std::u16string current = storage->GetLayoutName();
    storage->CopyLayoutToFile(current, current, GetUserDefaultSettingsPath());
    ShowMessageBox("Current layout successfully saved to settings", "Layout saved to settings",
                   MessageBoxIcon::Information);
}

void AppWindowState::OnSaveCurrentLayoutAs(int index) {
    // Keeps the index within the three entries of kLayoutNames.
    if (index < 0 || index > 2)
        return;
    ZRTSettingsStorageI* storage = SettingsStorage();
    SaveState();
    // Source and target names may differ: with L3 active and index 1, the window's layout is
    // stored as L2 in the user default file. The open file keeps its own L2.
    storage->CopyLayoutToFile(storage->GetLayoutName(), kLayoutNames[index], GetUserDefaultSettingsPath());
    ShowMessageBox(index == 0 ? "Current layout successfully saved to default settings"
                              : "Current layout successfully saved to default settings ",
                   "Layout saved to settings", MessageBoxIcon::Information);
}

void AppWindowState::RestoreAllLayouts() {
    ZRTSettingsStorageI* storage = SettingsStorage();
    SaveState();
    // Taken before Open, after which the storage stands on the default file and would no longer
    // give this path.
    const std::string openPath = storage->GetPath();
    storage->Open(GetUserDefaultSettingsPath(), true);
    for (const std::u16string& name : kLayoutNames)
        storage->CopyLayoutToFile(name, name, openPath);
    // Goes back to the first file. Saving is skipped because the storage still stands on the
    // default file; the state written by SaveState above is read back here, with the layouts just
    // copied over.
    OpenSettingsFile(openPath, false, false, true);
}

void AppWindowState::OnRestoreLayouts() {
    if (ShowMessageBox("Warning: The current layouts will be irrevocable lost.", "Discard current layouts",
                       MessageBoxIcon::Warning, MessageBoxButtons::OkCancel) != MessageBoxAnswer::Ok)
        return;
    RestoreAllLayouts();
    ShowMessageBox("Layouts successfully restored from settings", "Layouts restored from settings",
                   MessageBoxIcon::Information);
}

void AppWindowState::OnRestoreCurrentLayout() {
    if (ShowMessageBox("Warning: Current layout will be irrevocable lost.", "Discard current layout",
                       MessageBoxIcon::Warning, MessageBoxButtons::OkCancel) != MessageBoxAnswer::Ok)
        return;
    ZRTSettingsStorageI* storage = SettingsStorage();
    SaveState();
    const std::string openPath = storage->GetPath();
    // Like the path, the layout name is read before the default file is opened, which may have
    // another layout active.
    const std::u16string layout = storage->GetLayoutName();
    storage->Open(GetUserDefaultSettingsPath(), true);
    // Only the active layout is replaced; the others in the open file keep their contents, unlike
    // in RestoreAllLayouts.
    storage->CopyLayoutToFile(layout, layout, openPath);
    OpenSettingsFile(openPath, false, false, true);
    ShowMessageBox("Layout successfully restored from settings", "Layout restored from settings",
                   MessageBoxIcon::Information);
}

void AppWindowState::OnFactoryReset() {
    if (ShowMessageBox("Warning: This will completely reset the layouts in settings.",
                       "Reset to factory layouts", MessageBoxIcon::Warning,
                       MessageBoxButtons::OkCancel) != MessageBoxAnswer::Ok)
        return;
    const std::string factory = GetFactoryDefaultSettingsPath();
    std::error_code error;
    // Checked before anything is overwritten, so without a factory file the user default and the
    // layouts stay unchanged.
    if (!std::filesystem::is_regular_file(factory, error)) {
        ShowMessageBox(factory, "Factory settings file not found", MessageBoxIcon::Error);
        return;
    }
    if (!std::filesystem::copy_file(factory, GetUserDefaultSettingsPath(),
                                    std::filesystem::copy_options::overwrite_existing, error) ||
        error) {
        ShowMessageBox("Failed to copy factory default settings file. An empty file will be used.",
                       "Copy settings file failed", MessageBoxIcon::Error);
        return;
    }
    // The user default file now holds the factory layouts, so the ordinary restore carries them on
    // into the open settings file.
    RestoreAllLayouts();
    ShowMessageBox("Factory reset complete.", "Layouts was reset from factory settings",
                   MessageBoxIcon::Information);
}
