/*
 * Starts an external program as a child process and, if asked, waits for its end. Execute splits
 * the argument text into words and hands them to Start, which builds the argument vector and
 * spawns the child. A started child then goes either to WaitFor or to a background thread, so that
 * its exit status is collected. The flag m_nameAsWritten links the attempts: a failed start sets
 * it, and it changes both the file name Execute passes and the way Start looks it up.
 */
#include "KivStd/operations/KivOperationShellExec.h"

#include "Kivlang/CreateMember.h"
#include "Kivlang/FileMessages.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "core/LogStream.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// Both switches made here begin as On, so an operation that sets neither leaves the program its
// standard streams and waits for it.
KivSwitchVar* MakeSwitchOn(KivFolder* owner, const char* name) {
    auto* flag = CreateMember<KivSwitchVar>(owner, name, InitDemand::Optional, EvalMoment::Const);
    flag->SetOn(true);
    return flag;
}

// Collects the started process when it ends, so that it leaves no zombie behind.
void ReapInBackground(pid_t process) {
    // The process id is captured by value because the detached thread outlives this call.
    std::thread([process] {
        int status = 0;
        // A wait interrupted by a signal is repeated; another error ends the loop, since there is
        // then no child to collect.
        while (waitpid(process, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// A regular file that nobody may execute: a document, opened with the desktop's opener.
bool IsDocument(const std::string& path) {
    // A missing path or a directory answers false and so takes the direct start, whose error gives
    // the reason. The execute permission is asked for the user running this process.
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) != 0;
}

// Logs the command as the words it is started with.
void LogCommand(const std::vector<std::string>& words, const std::string& directory) {
    LogStream line(LogTargets::System.Info);
    line << "Shell execution:";
    for (const std::string& word : words)
        line << " \"" << word << "\"";
    line << "\n  Working directory: " << directory << "\n";
}

// Ties the spawn actions to a scope, so that each return from Start releases them. Copying is
// ruled out because two copies would destroy the same actions twice.
class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&m_actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&m_actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

} // namespace

KivOperationShellExec::KivOperationShellExec(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivOperation(owner, name, std::move(spec)),
      m_fileName(CreateMember<KivFileVar>(this, "FileName", InitDemand::Obligatory, EvalMoment::Const)),
      m_arguments(CreateMember<KivStringVar>(this, "Arguments", InitDemand::Optional, EvalMoment::DesignVar)),
      m_workDir(CreateMember<KivFileVar>(this, "WorkDir", InitDemand::Optional, EvalMoment::Const)),
      m_show(MakeSwitchOn(this, "Show")), m_wait(MakeSwitchOn(this, "Wait")) {}

bool KivOperationShellExec::MomentHook(EvalMoment moment) {
    // The default is filled in before the base class handles the moment; a directory given by the
    // model is left alone.
    if (moment == EvalMoment::Const && !m_workDir->IsDefinedInModel())
        m_workDir->SetFileNameText(DeclarationFolderOf(this).c_str());
    return KivOperation::MomentHook(moment);
}

// Walks the text once with two flags: quoted makes blanks part of the word, inWord tells that a
// word has begun even if it has no characters yet. The text -o "my file" "" gives three words: -o,
// my file and an empty one. Quotes inside a word join its parts, so a"b c"d gives ab cd. An
// unclosed quote runs to the end of the text.
std::vector<std::string> KivOperationShellExec::SplitArguments(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
            // A quote alone begins a word, which is what keeps "" as an empty argument.
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no separator after it, so it is added here.
    if (inWord)
        words.push_back(word);
    return words;
}

bool KivOperationShellExec::Start(const std::string& file, const std::vector<std::string>& arguments,
                                  const std::string& directory, int& process, std::string& reason) const {
    std::vector<std::string> words;
    // For a document the program to start is xdg-open, a bare name that must be found along the
    // PATH, even when the file name itself is not searched for.
    const bool searchPath = m_nameAsWritten || IsDocument(file);
    if (IsDocument(file))
        words.push_back("xdg-open");
    words.push_back(file);
    words.insert(words.end(), arguments.begin(), arguments.end());
    LogCommand(words, directory);

    SpawnActions actions;
    // The change of directory takes place in the child only; this process keeps its own. With an
    // empty text the child inherits it.
    if (!directory.empty())
        posix_spawn_file_actions_addchdir_np(actions.Get(), directory.c_str());
    // Input then reads as ended at once, and both output streams are discarded.
    if (!m_show->IsOn()) {
        posix_spawn_file_actions_addopen(actions.Get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(actions.Get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(actions.Get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    // The entries point into the strings of words, which must stay unchanged until the spawn call
    // returns. The closing null marks the end of the list.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int error = searchPath ? posix_spawnp(&pid, argv[0], actions.Get(), nullptr, argv.data(), environ)
                                 : posix_spawn(&pid, argv[0], actions.Get(), nullptr, argv.data(), environ);
    // The spawn functions return the error number instead of setting errno, so the reason is made
    // from the result.
    if (error != 0) {
        reason = std::strerror(error);
        return false;
    }
    process = pid;
    return true;
}

// Polls every 20 milliseconds instead of blocking, so that requests to the engine are noticed
// while the program runs. Without an engine instance only the end of the program ends the wait.
void KivOperationShellExec::WaitFor(int process) const {
    constexpr auto kPoll = std::chrono::milliseconds(20);
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(process, &status, WNOHANG);
        // A result of 0 means the child still runs. An error other than an interruption means
        // there is nothing to wait for.
        if (done == process || (done < 0 && errno != EINTR))
            return;
        if (engine != nullptr && (engine->IsExitRequested() || !engine->NoGUIRequestPending())) {
            LogTargets::System.Info.Printf("Stopped waiting for the started program; it goes on running.\n");
            // The child is not stopped, so its exit status still has to be collected later.
            ReapInBackground(process);
            return;
        }
        std::this_thread::sleep_for(kPoll);
    }
}

void KivOperationShellExec::Execute(AWorkerControl* record) {
    BeginExecution(record, "Operation Shell Execute");
    BeginStep(record, nullptr);
    const std::vector<std::string> arguments = SplitArguments(
        m_arguments->GetData()->GetCount() > 0 ? std::string(m_arguments->GetStringAt(0).GetView())
                                               : std::string());
    const std::string directory(m_workDir->GetFileName().GetView());
    // Runs at most twice: a failure with the resolved name sets the flag and repeats, a failure
    // with the name as written is reported. Once the flag is set, later runs make a single
    // attempt.
    for (;;) {
        const std::string file(m_nameAsWritten ? m_fileName->Data().FileElements()[0].name.GetView()
                                               : m_fileName->GetFileName().GetView());
        int process = 0;
        std::string reason;
        if (Start(file, arguments, directory, process, reason)) {
            if (m_wait->IsOn())
                WaitFor(process);
            else
                ReapInBackground(process);
            break;
        }
        if (!m_nameAsWritten) {
            m_nameAsWritten = true; // one more try, with the name as written
            continue;
        }
        const std::string argumentText =
            m_arguments->GetData()->GetCount() > 0 ? std::string(m_arguments->GetStringAt(0).GetView()) : "";
        AErrorInFile_ShellExec(m_fileName, reason.c_str(), file.c_str(), argumentText.c_str(),
                               directory.c_str())
            .Report(__FILE__, __LINE__);
        break;
    }
    EndStep(record, nullptr, true);
    EndExecution(record, nullptr);
}
