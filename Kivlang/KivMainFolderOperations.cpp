// The model root's class operations ("Send to", "Load Values", "Reset Values", "Update Values")
// and the loading of modified-values files.

#include "Kivlang/KivMainFolder.h"

#include "Kivlang/AClassOperations.h"
#include "Kivlang/FileMessages.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/IADataList.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivObjectWalk.h"
#include "Kivlang/KivSettingsLogging.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/KivlangSettingsRoot.h"
#include "Kivlang/ObjectMessages.h"
#include "Kivlang/Parser/AFileData.h"
#include "Kivlang/Parser/AIncludeTree2Gen.h"
#include "Kivlang/Parser/ANameScopeRecord.h"
#include "Kivlang/Parser/KivlangValueInitLoader.h"
#include "Kivlang/SendToFile.h"
#include "Kivlang/SystemMessages.h"
#include "Kivlang/WorkerReports.h"
#include "core/ATexFileLocationOf.h"
#include "core/AUsrMsg.h"
#include "core/Format.h"
#include "core/LogStream.h"
#include "core/LogTarget.h"
#include "core/PathHelpers.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

constexpr const char* kValuesFilter = "Kivlang (*.kivset)|*.kivset| All Files (*.*)|*.*||";

// The base folders of a file value's elements; none for other values.
std::vector<ACollectedStr> FileBaseFolders(const KivValue& value) {
    // The caller takes this list before it gives the value new data. Null data, or data of another
    // element type, gives an empty list, which KeepFileBaseFolders takes as nothing to keep.
    std::vector<ACollectedStr> folders;
    const AData* data = value.GetData();
    if (data == nullptr || data->GetElementType() != ADataFile)
        return folders;
    for (int i = 0; i < data->GetCount(); ++i)
        folders.push_back(data->FileElements()[i].baseFolder);
    return folders;
}

// A values file writes a file name relative to the folder its value resolves it against (the
// folder of the model file that declared it), so a name read back keeps that folder wherever the
// values file lies. Elements the file added take the folder of the first.
void KeepFileBaseFolders(KivValue& value, const std::vector<ACollectedStr>& folders) {
    // The data is fetched afresh, because SetValueFromExpression has run since the folders were
    // collected. It can be null or of another element type by now, and then nothing is done.
    AData* data = value.GetData();
    // The first folder serves as the fallback for added elements, so an empty list or an empty
    // first folder ends the work before any element is touched.
    if (folders.empty() || folders.front().IsEmpty() || data == nullptr ||
        data->GetElementType() != ADataFile)
        return;
    auto& files = static_cast<AFileData&>(*data);
    for (int i = 0; i < files.GetCount(); ++i) {
        // With folders {A, B} and three elements after the load, element 0 gets A, element 1 gets
        // B and element 2, which has no entry of its own, gets A again.
        const std::size_t from =
            static_cast<std::size_t>(i) < folders.size() ? static_cast<std::size_t>(i) : 0;
        files.SetBaseFolder(folders[from], i);
    }
}

// Empty parts are dropped, so "/a//b/" gives {"a", "b"}, and "" or "/" gives an empty list. The
// leading slash is lost this way, which is why CollectSendToFiles tells absolute from relative
// paths before it relies on the components.
std::vector<std::string> SplitComponents(const std::string& path) {
    std::vector<std::string> components;
    size_t start = 0;
    while (start <= path.size()) {
        // Without a further slash find answers npos, and min cuts that to the length, so that the
        // last part is taken too. For "a/b" the rounds are 0 to 1 ("a") and 2 to 3 ("b"); start is
        // then 4, beyond the length 3, and the loop ends.
        const size_t end = std::min(path.find('/', start), path.size());
        if (end > start)
            components.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

// A file or folder of the file system held open; closed when it goes.
class OpenHandle {
public:
    // Takes ownership of the descriptor. A negative number, such as the result of a failed open,
    // means that nothing is held, so the result of an open call can be passed in unchecked and
    // asked about with IsOpen.
    explicit OpenHandle(int fd = -1) : m_fd(fd) {}
    ~OpenHandle() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // The other handle is left with -1, so that the descriptor is closed once and not by both
    // destructors.
    OpenHandle(OpenHandle&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    OpenHandle& operator=(OpenHandle&& other) noexcept {
        // The swap hands the descriptor held until now to the other handle, whose destructor
        // closes it. When a temporary is assigned, that happens at the end of the statement.
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    int Get() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }
    // Closes now and answers whether the last writes reached the file.
    bool Close() {
        // The member is set to -1 before the close, so the destructor does not close the same
        // number again, even when this close fails. With nothing open the answer is true.
        const int fd = std::exchange(m_fd, -1);
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

std::string ErrnoText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// The folder a "Send to" copies into. The folder itself may be a link (the user chose it); below
// it the copy never writes through a link: a folder link is followed only when its real folder
// lies inside the destination, and a link standing where a file goes is replaced by the file.
class SendToDestination {
public:
    // A constructor has no result to answer with, so a failure is kept in m_error, and Copy then
    // gives that text for each file instead of touching the disk.
    explicit SendToDestination(const std::string& folder) : m_shown(folder) {
        const std::string path = FileSystemPathText(folder);
        std::error_code error;
        // The error from here is not looked at. Whether the folder can be used is decided by the
        // open that follows, whose errno gives the reason. Passing the error code keeps file
        // system errors from being thrown.
        std::filesystem::create_directories(path, error);
        // O_NOFOLLOW is left out here on purpose of the rule above: the chosen folder may be a
        // link. O_DIRECTORY makes the open fail when the path names something other than a folder.
        m_root = OpenHandle(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!m_root.IsOpen()) {
            m_error = ErrnoText(errno);
            return;
        }
        // The path with its links resolved. OpenFolder compares resolved link targets with it, and
        // such a comparison only works when both sides are real paths.
        m_real = std::filesystem::canonical(path, error);
        if (error)
            m_error = error.message();
    }

    // Copies the file at `source` to the place `components` name below the destination (its
    // folders made as needed). Answers the reason when it could not, and whether a link was
    // replaced.
    std::optional<std::string> Copy(const std::string& source, const std::vector<std::string>& components,
                                    bool& replacedLink) const {
        // Set before the first return, so that the caller finds a defined value after a failure
        // too.
        replacedLink = false;
        if (!m_error.empty())
            return m_error;
        // The type, mode and identity are asked of the open descriptor and not of the path, so
        // they belong to the very file that is read below, even if the path is given to another
        // file meanwhile.
        OpenHandle in(::open(FileSystemPathText(source).c_str(), O_RDONLY | O_CLOEXEC));
        struct stat from {};
        if (!in.IsOpen() || ::fstat(in.Get(), &from) != 0)
            return ErrnoText(errno);
        if (!S_ISREG(from.st_mode))
            return std::string("The file to copy is no regular file");
        OpenHandle folder;
        // There must be at least one component, since end() - 1 has no meaning for an empty list;
        // CopySendToFiles turns such files away first. {"sub", "x.txt"} gives the folder list
        // {"sub"} and the name "x.txt".
        const std::vector<std::string> folders(components.begin(), components.end() - 1);
        if (std::optional<std::string> refused = OpenFolder(folders, true, folder))
            return refused;
        const char* name = components.back().c_str();
        // Opened without following a link and without blocking on a pipe; emptied only once it
        // is known to be a plain file other than the source.
        constexpr int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
        // Only the nine read, write and execute bits are taken over; set-user-ID, set-group-ID and
        // the sticky bit are not. At creation the process's umask may narrow the mode, so fchmod
        // sets it again at the end.
        const mode_t mode = from.st_mode & 0777;
        OpenHandle out(::openat(folder.Get(), name, flags, mode));
        struct stat at {};
        // O_NOFOLLOW makes the open fail with ELOOP when the name itself is a link. The look at
        // the entry, again without following, confirms this before anything is removed.
        if (!out.IsOpen() && errno == ELOOP && ::fstatat(folder.Get(), name, &at, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(at.st_mode)) {
            // This removes the link and leaves the file it points to as it was.
            if (::unlinkat(folder.Get(), name, 0) != 0)
                return ErrnoText(errno);
            replacedLink = true;
            // O_EXCL makes the open fail when something stands at the name again, so this second
            // open yields a newly made file or none.
            out = OpenHandle(::openat(folder.Get(), name, flags | O_EXCL, mode));
        }
        struct stat to {};
        if (!out.IsOpen() || ::fstat(out.Get(), &to) != 0)
            return ErrnoText(errno);
        // A device, for example, can be opened for writing and gets as far as this check. A folder
        // cannot: its open has already failed above.
        if (!S_ISREG(to.st_mode))
            return "'" + Shown(components) + "' in the destination is no regular file";
        // The same device and inode number mean the same file, also when it is reached by another
        // path or a hard link. Going on would empty the source before its first byte was read.
        if (to.st_dev == from.st_dev && to.st_ino == from.st_ino)
            return "The destination file is the file itself";
        // O_NONBLOCK was wanted for the open alone, so it is taken off while the other status
        // flags stay. The truncation comes last, after each check that can refuse the target, so a
        // refused file keeps its contents.
        const int status = ::fcntl(out.Get(), F_GETFL);
        if (status < 0 || ::fcntl(out.Get(), F_SETFL, status & ~O_NONBLOCK) != 0 ||
            ::ftruncate(out.Get(), 0) != 0)
            return ErrnoText(errno);
        std::array<char, 1 << 16> buffer;
        for (;;) {
            // A read broken off by a signal (EINTR) is repeated. Zero bytes mean the end of the
            // file, so an empty source leaves an empty copy.
            const ssize_t got = ::read(in.Get(), buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return ErrnoText(errno);
            if (got == 0)
                break;
            // write may take fewer bytes than offered. If 65536 were read and the first call takes
            // 40000, the next round offers the remaining 25536 from that position.
            for (ssize_t done = 0; done < got;) {
                const ssize_t put = ::write(out.Get(), buffer.data() + done, static_cast<size_t>(got - done));
                if (put < 0 && errno == EINTR)
                    continue;
                if (put < 0)
                    return ErrnoText(errno);
                done += put;
            }
        }
        // The mode is set while the descriptor is still open. The result of the close counts as
        // well, because some file systems report a failed write only then.
        if (::fchmod(out.Get(), mode) != 0 || !out.Close())
            return ErrnoText(errno);
        return std::nullopt;
    }

private:
    // Opens the folder below the destination that `folders` name, making those missing. A link
    // among them is followed (when `followInside`) only to a real folder inside the destination,
    // reached again from the destination without following any link.
    std::optional<std::string> OpenFolder(const std::vector<std::string>& folders, bool followInside,
                                          OpenHandle& result) const {
        // Opening "." gives a second descriptor for the destination folder, so that `current` can
        // be replaced and closed on the way down while m_root stays open for the next file.
        OpenHandle current(::openat(m_root.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!current.IsOpen())
            return ErrnoText(errno);
        // Keeps the real path of the folder that `current` holds, in step with each move
        // downwards. It is needed to resolve a link that is met, since a descriptor alone gives no
        // path.
        std::filesystem::path real = m_real;
        constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        for (std::size_t i = 0; i < folders.size(); ++i) {
            const char* name = folders[i].c_str();
            OpenHandle next(::openat(current.Get(), name, flags));
            // EEXIST is no failure here: something else may have made the entry since the open.
            // The second open decides in both cases whether it is a real folder. The mode 0777 is
            // narrowed by the umask.
            if (!next.IsOpen() && errno == ENOENT) {
                if (::mkdirat(current.Get(), name, 0777) != 0 && errno != EEXIST)
                    return ErrnoText(errno);
                next = OpenHandle(::openat(current.Get(), name, flags));
            }
            if (next.IsOpen()) {
                current = std::move(next);
                real /= folders[i];
                continue;
            }
            // Saved at once, because the fstatat below may overwrite errno, and the message should
            // give the reason why the folder did not open.
            const int error = errno;
            struct stat at {};
            // The open fails for a link, but also for a plain file or for lack of permission. Only
            // a link is looked into further; the others end with the saved error.
            if (::fstatat(current.Get(), name, &at, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(at.st_mode))
                return ErrnoText(error);
            // The components up to and including this one: at i = 1 of {"a", "b", "c"} the message
            // names "a/b".
            const std::vector<std::string> shownPath(folders.begin(),
                                                     folders.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            const std::string link =
                "the link '" + Shown(shownPath) + "' in the destination folder '" + m_shown + "'";
            std::error_code resolveError;
            // Follows the whole chain of links to its end. A link that leads nowhere, or in a
            // circle, fails here and is refused.
            const std::filesystem::path target = std::filesystem::canonical(real / folders[i], resolveError);
            if (resolveError)
                return "'Send to' does not follow " + link + ": " + resolveError.message();
            // With the destination "/out", the target "/out/x/y" gives "x/y" and is accepted,
            // while "/other" gives "../other" and is refused. A link to the destination itself
            // gives ".", which is skipped below, so that the walk ends at the destination folder.
            const std::filesystem::path below = target.lexically_relative(m_real);
            if (!followInside || below.empty() || *below.begin() == "..")
                return "'Send to' does not write through " + link + ", which leads to '" + target.string() +
                       "' outside it";
            std::vector<std::string> inside;
            for (const std::filesystem::path& part : below)
                if (part != ".")
                    inside.push_back(part.string());
            // The resolved names are opened again from m_root with followInside false. A link that
            // appears among them in the meantime is therefore refused, and the recursion goes no
            // deeper than one level. `current` is replaced only when this succeeds.
            if (std::optional<std::string> refused = OpenFolder(inside, false, current))
                return refused;
            // The folder reached lies at the link's target, so a later link must be resolved from
            // there and not from the path through this link.
            real = target;
        }
        // The result is handed over only here, after the last component; a refusal on the way
        // leaves the caller's handle as it was.
        result = std::move(current);
        return std::nullopt;
    }

    static std::string Shown(const std::vector<std::string>& components) {
        std::string shown;
        for (const std::string& component : components)
            shown += (shown.empty() ? "" : "/") + component;
        return shown;
    }

    // The destination as the caller wrote it, used in messages only.
    std::string m_shown;
    // The open destination folder. OpenFolder starts from this descriptor for each file, so the
    // copies go to one and the same folder even if its path is renamed or replaced during the run.
    OpenHandle m_root;
    // The destination's path with its links resolved, the measure for whether a link's target lies
    // inside.
    std::filesystem::path m_real;
    // Why the destination could not be used; empty when it can be.
    std::string m_error;
};

} // namespace

// --- Class operations ----------------------------------------------------------------------------

AClassOperations* KivMainFolder::GetClassOperations() {
    // The operation objects, the entries and the table are static: they are made at the first call
    // and shared by all main folders, and the returned pointer stays valid after the call.
    static const CDoClassOperationFunction<KivMainFolder> sendTo(&KivMainFolder::OnSendTo);
    static const CDoClassOperationFunction<KivMainFolder> loadValues(&KivMainFolder::OnLoadValues);
    static const CDoClassOperationFunction<KivMainFolder> resetValues(&KivMainFolder::OnResetValues);
    static const CDoClassOperationFunction<KivMainFolder> updateValues(&KivMainFolder::OnUpdateValues);
    static const ClassOperationEntry own[] = {
        MakeClassOperation(
            "Send to", &sendTo,
            {ArgumentSpec("s", "sendTodir", "Destination directory", ProgramArgOption::Text, "<dir-name>")}),
        MakeClassOperation(
            "Load Values", &loadValues,
            {ArgumentSpec("f", "file", "Path of value file", ProgramArgOption::Text, "set-value-file")}),
        MakeClassOperation("Reset Values", &resetValues, {}),
        MakeClassOperation("Update Values", &updateValues, {}),
        {},
    };
    static AClassOperations table(KivFolder::GetClassOperations(), own);
    table.BuildInterfaceTable();
    return &table;
}

void KivMainFolder::OnLoadValues(const ACollectedStr&, const IADataList* arguments, void* context) {
    std::string path;
    GetOperationFilePath(path, arguments, 0, context);
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    // An argument comes first, then the user's choice. The active project's file is taken only
    // when there is no engine or asking is not allowed, so a user who cancels the dialog does not
    // get the project's file loaded instead.
    if (path.empty() && engine != nullptr && IKivano::I2KivanoApp::AskingIsAllowed()) {
        std::string fileName;
        engine->AskFileName(fileName, path, true, "kivset", "Load Modified Values file", 6, kValuesFilter);
    } else if (path.empty()) {
        // Nobody to ask: the values file of the active project, if it names one.
        path = GetValuesFileName().value_or(std::string());
    }
    if (path.empty()) {
        LogStream(LogTargets::System.Info) << "...'Loading values' canceled\n";
        return;
    }
    // The temporary file variable turns the given name into the file name to load. It is let go
    // only after the load has ended.
    std::unique_ptr<KivFileVar> file = CreateTempFileVar(path);
    const std::string resolved(file->GetFileName().GetView());
    LoadValuesFile(resolved);
    DeleteTempFileVar(std::move(file), false);
}

void KivMainFolder::OnResetValues(const ACollectedStr&, const IADataList*, void*) {
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    // Without a user to agree (an unattended run) the macro asked for it: the values are reset.
    if (engine != nullptr && IKivano::I2KivanoApp::AskingIsAllowed()) {
        constexpr int kOkCancel = 1;
        constexpr int kOk = 1;
        if (engine->ShowMessageBox("Do you want to reset all edited values?", kOkCancel) != kOk)
            return;
    }
    // The walk goes over the whole tree below the main folder and calls ResetValue on each value
    // it meets; nothing is sorted out here by whether the value was set.
    for (KivValueWalk walk(this); !walk.IsDone(); walk.Advance())
        KivValue::DynamicCast(walk.Current())->ResetValue();
}

void KivMainFolder::OnUpdateValues(const ACollectedStr&, const IADataList*, void*) {
    LogTargets::System.Info.Log("Updating expressions...\n");
    ReevaluateValues();
    LogTargets::System.Info.Log("...Finished updating expressions\n");
}

// --- Modified values -----------------------------------------------------------------------------

bool KivMainFolder::LoadValuesFile(const std::string& fileName) {
    std::string name = fileName;
    // A given name goes before the active project's values file. With neither, the answer is false
    // and no message is logged.
    if (name.empty())
        name = GetValuesFileName().value_or(std::string());
    if (name.empty())
        return false;
    return LoadValuesController(this, FileSystemPathText(name));
}

bool LoadValuesController(KivFolder* folder, const std::string& path) {
    // Without a catch block here an unexpected exception leaves the function. User messages are
    // not affected by the setting, since OverrideValues catches those itself.
    if (GetAppCrashDumpSetting() == 1)
        return OverrideValues(folder, path);
    try {
        return OverrideValues(folder, path);
    } catch (...) {
        ReportUnknownException("Value-file load controller", "");
        LogTargets::Kivlang.Error.Log("Value-file file invalid.\n");
        return false;
    }
}

bool OverrideValues(KivFolder* folder, const std::string& path) {
    LogTargets::System.Info.Log(
        FormatString("Loading and overriding values from : '%s' ...\n", path.c_str()));
    try {
        KivlangValueInitLoader loader(folder, KivTreeRoots::GetGlobalRoot(), nullptr, 1);
        loader.Load(path.c_str());
        // The walk comes after the load because it takes the new values from the initialisers in
        // the name scope records. A value without a record, or whose record has no initialiser, is
        // passed over and keeps its data.
        for (KivValueWalk walk(folder); !walk.IsDone(); walk.Advance()) {
            KivValue* value = KivValue::DynamicCast(walk.Current());
            const ANameScopeRecord* record = value->GetConstructionScope();
            if (record == nullptr || record->GetInitialiser() == nullptr)
                continue;
            // Must come before SetValueFromExpression, which gives the value new data; the folders
            // could not be read from the old data afterwards.
            const std::vector<ACollectedStr> folders = FileBaseFolders(*value);
            value->SetValueFromExpression(*record->GetInitialiser());
            KeepFileBaseFolders(*value, folders);
        }
        // Looked at only after the walk, so the answer can be false although values were
        // overridden. The closing line is then not logged.
        if (loader.GetParseResult() != 0)
            return false;
    } catch (const AUsrIO::AStdUsrMsg& message) {
        AUsrIO::AUsrMsg::WriteToLog(message);
        return false;
    }
    LogTargets::System.Info.Log("...Values updated\n");
    return true;
}

// --- Send to -------------------------------------------------------------------------------------

void KivMainFolder::OnSendTo(const ACollectedStr&, const IADataList* arguments, void* context) {
    LogStream(LogTargets::System.Info) << GetCompleteName(this) << " :  Send model to ...\n";
    std::string destination;
    GetOperationFilePath(destination, arguments, 0, context);
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    if (destination.empty() && engine != nullptr && IKivano::I2KivanoApp::AskingIsAllowed())
        engine->AskFolder("Select 'Send to' destination directory", destination);
    if (destination.empty()) {
        LogTargets::System.Info.Log("...'Send to' canceled\n");
        return;
    }
    std::vector<SendToFile> files;
    // When the answer is false the list is empty, so the call below copies no file, though it
    // still makes the destination folder if that is missing.
    CollectSendToFiles(files);
    CopySendToFiles(files, destination);
    LogTargets::System.Info.Log("...'Send model to' finished.\n");
}

bool KivMainFolder::CollectSendToFiles(std::vector<SendToFile>& files) {
    files.clear();
    bool projectFound = false;
    SubfolderPicker& subfolders = GetSystemSubfolders();
    for (int i = 0; i < subfolders.GetSize(); ++i) {
        KivSystemFolder* project = subfolders.GetAt(i);
        if (!project->IsActive())
            continue;
        // The first active project in the order of the subfolders supplies the files. Each later
        // one is reported and skipped, and its files do not join the list.
        if (projectFound) {
            KivErrorInObject_IncompleteCodedError(
                project,
                "Multiple active projects are found. Files for 'Send to' is skipped for this project",
                AUsrIO::ImportantWarning)
                .Report(__FILE__, __LINE__);
            continue;
        }
        projectFound = true;
        project->CollectSendToFiles(files);
    }
    if (!projectFound) {
        // The main file goes in first on purpose of the removal of repeats below, which keeps the
        // first entry of a path: if the include tree names the main file again, the entry marked
        // MainFile is the one that stays.
        files.push_back({m_mainFilePath, GetPathFileName(m_mainFilePath), SendToFile::MainFile, {}});
        if (const std::shared_ptr<AIncludeTree2Gen> tree = GetIncludeTree()) {
            for (const ACollectedStr& name : tree->GetFileNames())
                files.push_back(
                    {std::string(name.GetView()), std::string(name.GetView()), SendToFile::ModelFile, {}});
        }
        for (KivObjectWalk walk(this); !walk.IsDone(); walk.Advance()) {
            const KivValue* value = KivValue::DynamicCast(walk.Current());
            const AData* data = value != nullptr ? value->GetData() : nullptr;
            if (data == nullptr || data->GetElementType() != ADataFile)
                continue;
            const auto& names = static_cast<const AFileData&>(*data);
            // The file itself, never the temporary file of a name in URI form.
            for (int e = 0; e < names.GetCount(); ++e)
                if (!names[e].name.IsEmpty() && !names.GetSourceFileName(e).IsEmpty())
                    files.push_back({std::string(names.GetSourceFileName(e).GetView()),
                                     std::string(names.GetSourceRelativeName(e).GetView()),
                                     SendToFile::ValueFile,
                                     {}});
        }
    }
    // Normalise (a relative name was opened relative to the working folder), drop repeats, and
    // cut every path below the folder that all of them share.
    std::error_code noFolder;
    // If the working folder cannot be found out, relative names stay relative. They pass the later
    // check only when the first file is relative as well.
    const std::string workingFolder = std::filesystem::current_path(noFolder).string();
    for (SendToFile& file : files) {
        // Backslashes are turned first, because the test for an absolute path and the splitting
        // know only "/". In the working folder "/work" the name "sub\x.txt" then becomes
        // "/work/sub/x.txt".
        std::replace(file.sourcePath.begin(), file.sourcePath.end(), '\\', '/');
        if (!noFolder && !file.sourcePath.empty() && file.sourcePath[0] != '/')
            file.sourcePath = JoinPaths(workingFolder, file.sourcePath);
        // "a/../b" and "a/./b" name "b" and "a/b": no component may climb out of the copy.
        if (!file.sourcePath.empty())
            file.sourcePath = std::filesystem::path(file.sourcePath).lexically_normal().generic_string();
    }
    // Paths are compared after normalising, so "/m/a/../x" and "/m/x" count as one file. The order
    // of first appearance is kept.
    std::vector<SendToFile> unique;
    for (SendToFile& file : files)
        if (std::none_of(unique.begin(), unique.end(),
                         [&](const SendToFile& kept) { return kept.sourcePath == file.sourcePath; }))
            unique.push_back(std::move(file));
    files = std::move(unique);
    if (files.empty())
        return false;
    // The first file sets the kind that the others must share. Absolute and relative paths have no
    // common folder to cut off, so a mixture empties the list and nothing is copied.
    const bool absolute = !files.front().sourcePath.empty() && files.front().sourcePath[0] == '/';
    std::vector<std::string> common;
    bool first = true;
    for (SendToFile& file : files) {
        if ((!file.sourcePath.empty() && file.sourcePath[0] == '/') != absolute) {
            KivErrorInObject_IncompleteCodedError(
                this, "'Send to' cannot copy files named by absolute and by relative paths together.",
                AUsrIO::FatalError)
                .Report(__FILE__, __LINE__);
            files.clear();
            return false;
        }
        file.components = SplitComponents(file.sourcePath);
        // The folder part without the file name. An empty path has no components, and then nothing
        // may be taken off the end.
        const std::vector<std::string> folder(file.components.begin(),
                                              file.components.end() - (file.components.empty() ? 0 : 1));
        if (first) {
            common = folder;
            first = false;
            continue;
        }
        // The common folder shrinks to the leading parts that agree. For "/m/a/main.x",
        // "/m/a/sub/v.x" and "/m/b/w.x" it goes from {m, a} to {m}, and the components left are
        // "a/main.x", "a/sub/v.x" and "b/w.x".
        size_t shared = 0;
        while (shared < common.size() && shared < folder.size() && common[shared] == folder[shared])
            ++shared;
        common.resize(shared);
    }
    // Only folder parts went into `common`, so at least the file name is left. A single file loses
    // its whole folder and lands directly in the destination.
    for (SendToFile& file : files)
        file.components.erase(file.components.begin(),
                              file.components.begin() + static_cast<std::ptrdiff_t>(common.size()));
    return true;
}

int KivMainFolder::CopySendToFiles(std::vector<SendToFile>& files, const std::string& destination) {
    std::string folder = destination;
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\')
        folder += '/';
    // Made once for all files. If the destination cannot be opened, each Copy answers with that
    // reason, so each file is reported and the result is 0.
    const SendToDestination copy(destination);
    std::string mainCopy;
    int copied = 0;
    for (const SendToFile& file : files) {
        // A file whose place below the common folder is not a plain path would land outside the
        // destination: it is not copied. Components are checked as the file system reads them.
        std::vector<std::string> components;
        // Both forms are needed: the converted components are checked and copied to, while the
        // original ones make up the paths shown in the log.
        for (const std::string& component : file.components)
            components.push_back(FileSystemPathText(component));
        if (components.empty() || std::any_of(components.begin(), components.end(), [](const std::string& c) {
                return c.empty() || c == "." || c == ".." || c.find('/') != std::string::npos;
            })) {
            AErrorInFile(file.sourcePath.c_str(), "The file lies outside the folder of the model copy.",
                         std::nullopt, true)
                .Report(__FILE__, __LINE__);
            continue;
        }
        std::string target = folder;
        for (size_t c = 0; c < file.components.size(); ++c) {
            target += file.components[c];
            if (c + 1 < file.components.size())
                target += '/';
        }
        // Noted before the copy and cleared again if it fails, so that the closing line names a
        // main file only when its copy succeeded.
        if (file.kind == SendToFile::MainFile)
            mainCopy = target;
        {
            LogStream line(LogTargets::System.Info);
            // No line end is written after the two names: the text " - finished" or " - failed"
            // that follows the copy completes this line.
            line << "Copying file : ";
            std::string shown;
            for (size_t c = 0; c < file.components.size(); ++c)
                shown += (c == 0 ? "" : "/") + file.components[c];
            ATex::FileNameOf(file.sourcePath.c_str(), std::nullopt, shown.c_str())
                .Write(line, AUsrIO::GetRenderMode(), 0);
            line << "  ->  ";
            ATex::FileNameOf(target.c_str(), std::nullopt).Write(line, AUsrIO::GetRenderMode(), 0);
        }
        bool replacedLink = false;
        const std::optional<std::string> failure = copy.Copy(file.sourcePath, components, replacedLink);
        if (!failure) {
            LogTargets::System.Info.Log(
                replacedLink ? " - finished (the link there was replaced by the file)\n" : " - finished\n");
            ++copied;
            continue;
        }
        if (file.kind == SendToFile::MainFile)
            mainCopy.clear();
        LogTargets::System.Error.Log(" - failed (" + *failure + ")\n");
        AErrorInFile(file.sourcePath.c_str(), failure->c_str(), std::nullopt, true)
            .Report(__FILE__, __LINE__);
    }
    if (!mainCopy.empty()) {
        LogStream line(LogTargets::System.Info);
        line << "\nThe main file of the copy is ";
        ATex::FileLocationOf(mainCopy.c_str(), std::nullopt).Write(line, AUsrIO::GetRenderMode(), 0);
        line << "\n";
    }
    return copied;
}
