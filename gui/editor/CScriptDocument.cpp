/*
 * Ties one model file to its editor view and frame: loading, saving, noticing changes made by
 * other programs, and the state shown in title and tab. OnOpenDocument and DoSave end alike: path,
 * read-only flag, hint to the view, save point, then the file's time in m_knownTime.
 * CheckExternalChange compares the file with that time and text, and runs on activation and before
 * SaveIfModified or LoadAsMainFile. The loaded model is reached through the script model hooks,
 * which may be unset.
 */
#include "gui/editor/CScriptDocument.h"

#include "Kivlang/KivFile.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivlangApp.h"
#include "gui/editor/CExpScriptFrm.h"
#include "gui/editor/CExpScriptView.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/kit/WriteMarkupFile.h"
#include "gui/shell/MessageBoxes.h"

#include <QApplication>
#include <QFileDialog>
#include <QMdiArea>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Used on both sides of a comparison, so that a file with CR LF line ends equals the same text
// with LF alone.
std::string WithoutCarriageReturns(std::string text) {
    std::erase(text, '\r');
    return text;
}

// The whole text of the file, or nothing with the reason in `problem`. Only a regular file is
// read: anything else (a named pipe, a device) is refused before it is opened, and the file is
// opened without waiting and looked at again once open, so that the window never waits for the
// other end of a pipe that took the file's place meanwhile.
std::optional<std::string> ReadWhole(const std::string& path, std::string& problem) {
    const auto fail = [&problem](std::string reason) -> std::optional<std::string> {
        problem = std::move(reason);
        return std::nullopt;
    };
    const auto notRegular = [](const struct stat& status) {
        return S_ISDIR(status.st_mode) ? "Is a directory" : "Not a regular file";
    };
    struct stat status {};
    // stat follows symbolic links, so a link to a regular file is accepted.
    if (::stat(path.c_str(), &status) != 0)
        return fail(std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        return fail(notRegular(status));
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return fail(std::strerror(errno));
    // The descriptor is closed on every return below, whether the read succeeds or fails.
    const struct Closer {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } closer{descriptor};
    if (::fstat(descriptor, &status) != 0)
        return fail(std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        return fail(notRegular(status));
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(descriptor, buffer, sizeof buffer);
        // A read interrupted by a signal has delivered nothing and is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(std::strerror(errno));
        // Zero bytes means the end of the file. An empty file thus returns an empty text, which
        // differs from the nullopt of a failure.
        if (n == 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// A file without the owner's write permission counts as read-only, whoever runs Kivano.
bool IsReadOnlyFile(const fs::path& path) {
    // The permission bits are read instead of asking for access, because root would be granted
    // access to such a file. A missing file is not read-only, so a new name can be saved.
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    return !error && fs::exists(status) && (status.permissions() & fs::perms::owner_write) == fs::perms::none;
}

// The colour of a tab of the loaded model's files, each channel scaled by a percentage.
QColor Scaled(int percent) {
    // The division is in whole numbers and the result is capped at 255: 110 percent turns (197,
    // 212, 242) into (216, 233, 255), and 90 percent into (177, 190, 217).
    const auto channel = [&](int value) { return std::min(255, value * percent / 100); };
    return QColor(channel(197), channel(212), channel(242));
}

// Null when no hook is installed or there is no application, so callers must test the result.
KivMainFolder* LoadedModel() {
    const ScriptModelHooks& hooks = GetScriptModelHooks();
    KivlangApp* app = hooks.application ? hooks.application() : nullptr;
    return app ? &app->GetMainFolder() : nullptr;
}

// Compares the files themselves and not their names, so two paths or links to one file match. A
// path that cannot be looked up matches nothing.
bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code error;
    const bool same = fs::equivalent(a, b, error);
    return !error && same;
}

} // namespace

CScriptDocument::CScriptDocument()
    : m_file(std::make_unique<KivFileVar>(
          nullptr, ACollectedStr::Collect("File"),
          MemberSpec(InitDemand::Denied, EvalMoment::Const, AccessLevel::Normal))),
      m_stamp(NextScriptActivationStamp()) {
    m_file->SetRuntimeClass(KivFileVar::GetRuntimeClass());
}

CScriptDocument::~CScriptDocument() = default;

std::string CScriptDocument::GetDefaultTitle() {
    // The number is drawn at the first request and then kept, so an unnamed document keeps one
    // title and documents that never need one use up no number.
    if (m_newModelNumber == 0)
        m_newModelNumber = NextNewModelNumber();
    return "NewModel" + std::to_string(m_newModelNumber);
}

std::string CScriptDocument::GetFilePath() const {
    return std::string(m_file->Data().GetFileRecord(0).GetView());
}

void CScriptDocument::SetPathName(const std::string& path) {
    m_file->Data().SetFileName(ACollectedStr::Collect(path), 0);
}

std::string CScriptDocument::GetTitle() {
    const std::string path = GetFilePath();
    const std::string name = path.empty() ? GetDefaultTitle() : fs::path(path).filename().string();
    // A modified "/m/a.kiv" gives "a.kiv*" followed by three spaces.
    return name + (IsModified() ? "*" : "") + "   ";
}

bool CScriptDocument::IsModified() const {
    return m_view && m_view->IsTextModified();
}

void CScriptDocument::Retitle() {
    if (m_frame)
        m_frame->Refresh();
}

void CScriptDocument::OnModifiedChanged() {
    Retitle();
}

void CScriptDocument::OnUpdate(int hint, std::string_view text) {
    if (m_view)
        m_view->OnUpdate(hint, text);
}

// If the time cannot be read, m_hasKnownTime becomes false: GetLoadState then reports NotLoaded,
// and CheckExternalChange relies on comparing the texts.
void CScriptDocument::SetFileKnown(const fs::path& path) {
    std::error_code error;
    const auto time = fs::last_write_time(path, error);
    m_hasKnownTime = !error;
    m_knownTime = error ? fs::file_time_type{} : time;
}

bool CScriptDocument::OnOpenDocument(const std::string& path) {
    std::string problem;
    // The file is read completely before the document is touched, so a failed load leaves the old
    // path and text in place.
    const std::optional<std::string> text = ReadWhole(path, problem);
    if (!text) {
        ShowMessageBox("The file '" + path + "' could not be read: " + problem, {}, MessageBoxIcon::Error);
        return false;
    }
    SetPathName(path);
    // Scintilla refuses changes to a read-only text, so the flag left by an earlier file has to go
    // before the new text is set.
    m_view->setReadOnly(false);
    m_view->SetAllText(*text);
    // Set before the hint, because the view answers it by asking the document for this flag.
    m_readOnly = IsReadOnlyFile(path);
    OnUpdate(CExpScriptView::HintLoadedOrSaved, {});
    if (!GetRecentModelFilesPath().empty())
        WriteMarkupFile(path, "kv:edt", GetRecentModelFilesPath(), false);
    // Comes after SetAllText, since it takes the hash of the text now in the view and clears the
    // change that setting it caused.
    m_view->SetSavePoint();
    SetFileKnown(path);
    Retitle();
    return true;
}

bool CScriptDocument::WriteFile(const std::string& path) {
    // Checked explicitly because the rename below depends on the rights of the directory and would
    // replace a read-only file.
    if (IsReadOnlyFile(path)) {
        ShowMessageBox("The file '" + path + "' is read-only and was not saved.", {}, MessageBoxIcon::Error);
        return false;
    }
    // Written beside the file and renamed over it: the old file stays whole until the new one
    // is complete.
    std::string temporary = path + ".kivsave-XXXXXX";
    // mkstemp replaces the X letters in the string itself, so temporary then holds the real name.
    // It lies in the same directory because rename cannot cross file systems.
    const int descriptor = mkstemp(temporary.data());
    // The error number comes in as an argument, since unlink may change errno before the message
    // is built. Without a descriptor no file was created and there is none to remove.
    const auto fail = [&](int error) {
        if (descriptor >= 0)
            ::unlink(temporary.c_str());
        ShowMessageBox("The file '" + path + "' could not be saved: " + std::strerror(error), {},
                       MessageBoxIcon::Error);
        return false;
    };
    if (descriptor < 0)
        return fail(errno);
    const std::string text = m_view->GetAllText();
    std::size_t written = 0;
    // write may take fewer bytes than it was offered, so the loop goes on from the count reached
    // so far.
    while (written < text.size()) {
        const ssize_t n = ::write(descriptor, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved first, because close may overwrite errno.
            const int error = errno;
            ::close(descriptor);
            return fail(error);
        }
        written += static_cast<std::size_t>(n);
    }
    // The data are flushed before the rename, so the old file is not replaced by one whose
    // contents have yet to reach the disk.
    if (::fsync(descriptor) != 0 || ::close(descriptor) != 0)
        return fail(errno);
    std::error_code error;
    // mkstemp creates the file for its owner alone. The new file takes the permissions of the one
    // it replaces, or rw-r--r-- when there was none.
    const fs::file_status old = fs::status(path, error);
    const fs::perms permissions =
        !error && fs::exists(old)
            ? old.permissions()
            : fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(temporary, permissions, error);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return fail(errno);
    return true;
}

// With replace, the document takes over the name it was saved under. Without it the text is only
// written to that path, and the document's own path, save point and known time stay as they were;
// an unnamed document then needs a path from the caller.
bool CScriptDocument::DoSave(const std::string& path, bool replace) {
    std::string name = path.empty() ? GetFilePath() : path;
    if (name.empty()) {
        if (!replace)
            return false;
        std::string proposed = GetDefaultTitle();
        // The proposal ends before the first colon or slash, which have no place in a file name;
        // "NewModel3" has none and becomes "NewModel3.kiv".
        proposed = proposed.substr(0, proposed.find_first_of(":/\\")) + ".kiv";
        const QString chosen = QFileDialog::getSaveFileName(
            QApplication::activeWindow(), QStringLiteral("Save"), QString::fromStdString(proposed),
            QStringLiteral("Kivlang Files (*.kiv)"));
        if (chosen.isEmpty())
            return false;
        name = chosen.toStdString();
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool saved = WriteFile(name);
    QApplication::restoreOverrideCursor();
    if (!saved)
        return false;
    if (!replace)
        return true;
    SetPathName(name);
    // WriteFile refuses read-only files, so a file that was just saved is writable.
    m_readOnly = false;
    OnUpdate(CExpScriptView::HintLoadedOrSaved, {});
    if (!GetRecentModelFilesPath().empty())
        WriteMarkupFile(name, "kv:edt", GetRecentModelFilesPath(), false);
    m_view->SetSavePoint();
    // Records the time of our own write, so that the next check does not take it for a change from
    // outside.
    SetFileKnown(name);
    Retitle();
    return true;
}

// True tells the caller to go on: there was nothing to save, the user chose No, or the save
// succeeded. Cancel and a failed save give false.
bool CScriptDocument::SaveModified() {
    if (!IsModified())
        return true;
    const std::string path = GetFilePath();
    const MessageBoxAnswer answer =
        ShowMessageBox("Save changes to " + (path.empty() ? GetDefaultTitle() : path) + "?", {},
                       MessageBoxIcon::Warning, MessageBoxButtons::YesNoCancel);
    if (answer == MessageBoxAnswer::Cancel)
        return false;
    if (answer == MessageBoxAnswer::No)
        return true;
    return path.empty() ? false : DoSave();
}

bool CScriptDocument::SaveIfModified() {
    if (m_readOnly)
        return true;
    // This check may reload the text or declare it modified, so IsModified is asked only
    // afterwards.
    CheckExternalChange(false);
    return !IsModified() || DoSave();
}

bool CScriptDocument::Reload() {
    // Read before loading, because the new text resets what the view shows.
    const int firstLine = m_view->GetFirstVisibleLine();
    if (!OnOpenDocument(GetFilePath()))
        return false;
    m_view->SetFirstVisibleLine(firstLine);
    return true;
}

void CScriptDocument::CheckExternalChange(bool quiet) {
    // The question box may activate the frame again: that activation asks nothing.
    if (m_checkingExternalChange)
        return;
    const std::string path = GetFilePath();
    if (path.empty())
        return;
    std::error_code error;
    const auto size = fs::file_size(path, error);
    // A missing, unreadable or empty file raises no question.
    if (error || size == 0)
        return;
    const auto time = fs::last_write_time(path, error);
    // A time no later than the known one means no change. Without a known time the check goes on
    // to compare the texts.
    if (error || (m_hasKnownTime && time <= m_knownTime))
        return;
    std::string problem;
    if (const auto text = ReadWhole(path, problem)) {
        // A file that was only touched, or whose line ends alone differ, is not reported. If it
        // cannot be read, the check goes on as for a changed file.
        if (WithoutCarriageReturns(*text) == WithoutCarriageReturns(m_view->GetAllText()))
            return;
    }
    m_checkingExternalChange = true;
    // Clears the flag on every way out, an exception included; left set, it would silence all
    // later checks of this document.
    const struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_checkingExternalChange};
    // A read-only document holds no edits that could be lost, so it is reloaded without a
    // question. With quiet the same goes for a document that is not modified.
    bool reload = m_readOnly || (quiet && !IsModified());
    if (!reload)
        reload = ShowMessageBox(
                     path + "\nThis file has been modified outside of the Kivano editor. Do you want to "
                            "reload it?",
                     {}, MessageBoxIcon::Question, MessageBoxButtons::YesNo) == MessageBoxAnswer::Yes;
    if (reload) {
        Reload();
    } else {
        // The text kept now differs from the file, so it counts as modified until it is saved. The
        // time stored is the one read before the question: the same change is not asked about
        // twice, but a later one is.
        m_view->ResetSavePoint();
        m_hasKnownTime = true;
        m_knownTime = time;
    }
}

void CScriptDocument::LoadAsMainFile() {
    if (!m_readOnly) {
        CheckExternalChange(false);
        // The model is loaded from the path and not from the view, so a save that fails or is
        // cancelled stops the load.
        if (IsModified() && !DoSave())
            return;
    }
    ScriptModelHooks& hooks = GetScriptModelHooks();
    const std::string lastMain = hooks.lastMainFile ? hooks.lastMainFile() : std::string();
    const std::string path = GetFilePath();
    // The view definitions are reset only when another file becomes the main file; loading the
    // same one again keeps them.
    if (path != lastMain && hooks.resetModelViewDefinitions)
        hooks.resetModelViewDefinitions();
    if (hooks.loadModel)
        hooks.loadModel(path);
}

int CScriptDocument::GetLoadState() const {
    if (!m_hasKnownTime)
        return NotLoaded;
    const std::string path = GetFilePath();
    std::error_code error;
    if (!fs::exists(path, error)) {
        // Only a file known to be missing counts as Deleted. Other failures, such as a directory
        // that may not be searched, throw, so callers such as GetTabColor can throw too.
        if (error && error != std::errc::no_such_file_or_directory)
            throw fs::filesystem_error("Cannot test the file", path, error);
        return Deleted;
    }
    const KivMainFolder* model = LoadedModel();
    if (model && model->GetLoadState() > KivMainFolder::NoModel) {
        // The main file is recognised by its exact path and tested first, because it may also
        // appear among the model's files. The others are compared as files, so a link or another
        // spelling still matches.
        if (model->GetMainFilePath() == path)
            return LoadedMainFile;
        for (const std::string& file : model->GetModelFiles()) {
            if (SameFile(file, path))
                return Loaded;
        }
    }
    return NotLoaded;
}

std::string CScriptDocument::LoadStateText(int state) {
    switch (state) {
    case NotLoaded:
        return "Not Loaded";
    case Loaded:
        return "Loaded";
    case LoadedMainFile:
        return "Loaded - Main file";
    case Deleted:
        return "Deleted";
    default:
        return "UNHANDLED LOADSTATE";
    }
}

std::string CScriptDocument::GetLoadStateText() const {
    return LoadStateText(GetLoadState()) + (m_readOnly ? " : Read Only" : "");
}

// The load state decides first, then the read-only flag, so a loaded read-only file keeps its
// loaded colour. The last two colours tell whether some other model is fully loaded.
QColor CScriptDocument::GetTabColor() const {
    static const QColor loaded = Scaled(110);
    static const QColor mainFile = Scaled(90);
    switch (GetLoadState()) {
    case Loaded:
        return loaded;
    case LoadedMainFile:
        return mainFile;
    case Deleted:
        return QColor(128, 0, 0);
    default:
        break;
    }
    if (m_readOnly)
        return QColor(192, 192, 192);
    const KivMainFolder* model = LoadedModel();
    if (model && model->GetLoadState() == KivMainFolder::Loaded)
        return QColor(245, 114, 24);
    return QColor(224, 224, 224);
}

void CScriptDocument::Activate() {
    if (m_frame && m_frame->mdiArea())
        m_frame->mdiArea()->setActiveSubWindow(m_frame);
}

void CScriptDocument::OnActivated() {
    // The old stamp is kept before a new one is drawn, so the previous activation can still be
    // compared.
    m_previousStamp = m_stamp;
    m_stamp = NextScriptActivationStamp();
    Retitle();
    // Comes last because it may open a question box; stamp and title are up to date by then.
    CheckExternalChange(false);
}

void CScriptDocument::OnCloseDocument() {
    QMdiArea* area = m_frame ? m_frame->mdiArea() : nullptr;
    if (!area)
        return;
    const QList<QMdiSubWindow*> windows = area->subWindowList();
    const int index = static_cast<int>(windows.indexOf(m_frame));
    // The window before this one takes over, or the second when this is the first: index 2 gives
    // 1, and index 0 gives 1. With a single window, 1 is out of range and nothing is activated.
    // The frame must still be in the area for its index to be found.
    const int neighbour = index > 0 ? index - 1 : 1;
    if (index >= 0 && neighbour < windows.size())
        area->setActiveSubWindow(windows[neighbour]);
}
