/*
 * Builds what a plug-in's process receives as vectors of strings, and makes the process from them.
 * The builders keep no state: arguments pass from BuildScriptArguments through
 * BuildPluginArguments, and the environment from CurrentEnvironment through BuildChildEnvironment,
 * to SpawnChild. SpawnChild hands the fork to the one ChildMaker thread and waits, so its caller
 * learns whether the program really began to run. The desktop's hooks stand apart from this and
 * share one locked record.
 */
#include "KivGUIPlugin/PluginLauncher.h"

#include "KivGUIPlugin/KivGUIPlugin.h"
#include "core/LogTarget.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The lock covers reading and replacing the functions, not calling them: each caller copies its
// function under the lock and runs the copy afterwards. A hook may therefore use these functions
// itself without a deadlock, and a slow one blocks nobody else.
struct Hooks {
    std::mutex lock;
    std::function<bool()> controlKey;
    std::function<void(pid_t)> activate;
    std::function<void()> watch;
};

Hooks& TheHooks() {
    static Hooks hooks;
    return hooks;
}

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a program counts. The regular-file test keeps out
    // directories, which can carry execute permission too.
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

} // namespace

std::pair<std::string, std::string> BuildScriptArguments(const std::string& command,
                                                         const std::string& scriptFile) {
    if (!scriptFile.empty()) {
        // PluginCommand starts out as DefaultPluginCommand, so without this comparison a model
        // that gives only a script file would be warned at each start.
        if (!command.empty() && command != DefaultPluginCommand)
            LogTargets::Plugin.Warning.Log(
                "Only one of command or script file can be used. Command will be ignored.\n");
        return {std::string(), scriptFile};
    }
    if (!command.empty())
        return {"-c", command};
    return {"-", std::string()};
}

std::string MakeInterpreterPath(std::string_view home) {
    if (home.empty())
        return {};
    // "/opt/py" and "/opt/py/" both give "/opt/py/bin/python3"; whether that file exists is not
    // checked here.
    std::string path(home);
    if (path.back() != '/')
        path += '/';
    return path + "bin/python3";
}

void WriteArgumentList(std::ostream& out, const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        out << "[]";
        return;
    }
    out << "['";
    for (std::size_t i = 0; i < arguments.size(); ++i)
        out << (i > 0 ? "', '" : "") << arguments[i];
    out << "']";
}

std::string QuotedPath(std::string_view path) {
    std::string quoted = "\"";
    // The path /a&b"c comes out as "/a&&b&"c" with the outer quotes included.
    for (const char c : path) {
        if (c == '"' || c == '&')
            quoted += '&';
        quoted += c;
    }
    return quoted + "\"";
}

std::vector<std::string> BuildPluginArguments(bool interactive,
                                              const std::pair<std::string, std::string>& script, int port,
                                              const std::string& id) {
    // Each possible item is laid out first and the empty ones are dropped after. Script "/p/a.py",
    // port 5000 and id "ab" without "-i" give /p/a.py -p 5000 -id ab, so sys.argv[2] is the port
    // and sys.argv[4] the id. With "-c" the positions hold too, because Python keeps the command
    // text out of sys.argv.
    std::vector<std::string> all = {
        interactive ? "-i" : "", script.first, script.second, "-p", std::to_string(port), "-id", id};
    std::erase_if(all, [](const std::string& item) { return item.empty(); });
    return all;
}

std::vector<std::string>
BuildChildEnvironment(const std::vector<std::string>& base,
                      const std::vector<std::pair<std::string, std::string>>& settings) {
    std::vector<std::string> block = base;
    for (const auto& [name, value] : settings) {
        const std::string item = name + "=" + value;
        // The first item of the name takes the new value; repeats are blanked and then erased.
        // Base A=1, B=2, A=3 with the setting A=9 becomes A=9, B=2.
        bool replaced = false;
        for (std::string& existing : block) {
            // The "=" must follow directly, so the name PATH does not match PATHEXT=x; the size
            // test comes first to keep that index in range.
            if (existing.size() > name.size() && existing.compare(0, name.size(), name) == 0 &&
                existing[name.size()] == '=') {
                existing = replaced ? std::string() : item;
                replaced = true;
            }
        }
        std::erase_if(block, [](const std::string& entry) { return entry.empty(); });
        if (!replaced)
            block.push_back(item);
    }
    return block;
}

std::vector<std::string> CurrentEnvironment() {
    std::vector<std::string> block;
    // environ itself can be null, for example after clearenv, and then the block is empty.
    for (char** item = environ; item != nullptr && *item != nullptr; ++item)
        block.emplace_back(*item);
    return block;
}

std::optional<std::string> FindVariable(const std::vector<std::string>& environment, std::string_view name) {
    // The first match wins. "NAME=" gives an empty string, which differs from the nullopt of a
    // variable that is not there.
    for (const std::string& item : environment)
        if (item.size() > name.size() && item.compare(0, name.size(), name) == 0 && item[name.size()] == '=')
            return item.substr(name.size() + 1);
    return std::nullopt;
}

std::string SearchExecutable(std::string_view name, std::string_view searchPath) {
    // A name with a slash is a path, not a bare name, and is refused instead of being joined to a
    // folder.
    if (name.empty() || name.find('/') != std::string_view::npos)
        return {};
    std::size_t start = 0;
    // For "/a::b:/c" the pieces are "/a", "", "b" and "/c", and only "/a" and "/c" are tried.
    // After the last piece, start becomes size + 1, which ends the loop.
    while (start <= searchPath.size()) {
        std::size_t end = searchPath.find(':', start);
        if (end == std::string_view::npos)
            end = searchPath.size();
        const std::string_view folder = searchPath.substr(start, end - start);
        if (!folder.empty() && folder.front() == '/') {
            std::string candidate(folder);
            if (candidate.back() != '/')
                candidate += '/';
            candidate += name;
            if (IsExecutableFile(candidate))
                return candidate;
        }
        start = end + 1;
    }
    return {};
}

namespace {

// Makes the child: fork, then in the child only calls that are safe after a fork in a program
// with threads, until the program runs. The child gets `endSignal` when the thread that made it
// ends (the process's end included, however it ends), starts with default signal handling and an
// empty signal mask, and reports a failure before the program runs through a pipe.
pid_t ForkChild(char* const* argv, char* const* envp, const char* folder, int endSignal, int& error) {
    int report[2];
    // Close-on-exec makes the pipe tell success from failure: a successful execve closes the
    // child's write end and the parent reads end-of-file, while a failure sends its errno value.
    if (pipe2(report, O_CLOEXEC) != 0) {
        error = errno;
        return 0;
    }
    // Taken before the fork, so that the child has a value to compare getppid() with.
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        error = errno;
        close(report[0]);
        close(report[1]);
        return 0;
    }
    if (child == 0) {
        int failure = 0;
        // The signal is requested first and the parent checked second. A parent that ended before
        // the request would never trigger the signal, and the comparison catches just that case.
        if (endSignal != 0 && (prctl(PR_SET_PDEATHSIG, endSignal) != 0 || getppid() != parent))
            _exit(127); // the parent is gone already
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        // execve resets handlers but leaves ignored signals ignored, so each is set to default
        // here. The calls for SIGKILL and SIGSTOP fail, which changes nothing.
        for (int signal = 1; signal < NSIG; ++signal)
            sigaction(signal, &standard, nullptr);
        // The mask survives execve, and a SIGTERM left blocked would hold back kChildEndSignal. It
        // is emptied only after the handlers are reset, so no handler of Kivano's runs in the
        // child.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Done in the child, so Kivano's own working folder does not change.
        if (folder != nullptr && chdir(folder) != 0)
            failure = errno;
        if (failure == 0) {
            execve(argv[0], argv, envp);
            failure = errno;
        }
        [[maybe_unused]] const ssize_t written = write(report[1], &failure, sizeof failure);
        // _exit skips the exit handlers and stream buffers that were copied from the parent.
        _exit(127);
    }
    // The parent's write end must be closed before reading, or the read would never see
    // end-of-file after a successful start.
    close(report[1]);
    int failure = 0;
    ssize_t got = 0;
    do {
        got = read(report[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    // A whole int means that the program did not start; end-of-file means that it did.
    if (got == static_cast<ssize_t>(sizeof failure)) {
        int status = 0;
        // Collects the failed child, which would otherwise stay behind as a zombie.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        error = failure;
        return 0;
    }
    error = 0;
    return child;
}

// The one thread that makes the children, living as long as the process: a child's end signal
// comes when the thread that made it ends, and the threads that start plug-ins (the worker's, a
// dialog's) may end before the process does.
class ChildMaker {
public:
    static ChildMaker& Instance() {
        static ChildMaker maker;
        return maker;
    }
    ~ChildMaker() {
        {
            // Setting the flag under the lock keeps Run from missing it between its check and its
            // wait.
            const std::lock_guard guard(m_lock);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    // Runs `make` on the maker's thread and answers its result. In a process forked from the
    // maker's (which has no such thread), on the calling thread.
    pid_t Make(std::function<pid_t()> make) {
        if (getpid() != m_owner)
            return make();
        std::packaged_task<pid_t()> task(std::move(make));
        std::future<pid_t> made = task.get_future();
        {
            const std::lock_guard guard(m_lock);
            // The queue holds the address of this local task, so Make must not return before the
            // task has run; get() waits for that and passes on an exception from it.
            m_tasks.push_back(&task);
        }
        m_wake.notify_all();
        return made.get();
    }

private:
    ChildMaker() : m_owner(getpid()), m_thread([this] { Run(); }) {}

    void Run() {
        std::unique_lock hold(m_lock);
        for (;;) {
            m_wake.wait(hold, [this] { return m_stopping || !m_tasks.empty(); });
            // Woken with an empty queue, the thread can only be stopping; tasks queued before the
            // stop are still run.
            if (m_tasks.empty())
                return;
            std::packaged_task<pid_t()>* task = m_tasks.front();
            m_tasks.pop_front();
            // Released while a child is made, so other threads can queue theirs; the children are
            // still made one after another.
            hold.unlock();
            (*task)();
            hold.lock();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::packaged_task<pid_t()>*> m_tasks;
    bool m_stopping = false;
    pid_t m_owner;
    // Declared last, so that the lock, the queue and the flag exist before Run begins to use them.
    std::thread m_thread;
};

} // namespace

pid_t SpawnChild(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                 const std::string& workingDirectory, int& error) {
    error = 0;
    if (arguments.empty()) {
        error = EINVAL;
        return 0;
    }
    // Both arrays are built before the fork, because allocating memory in the child of a threaded
    // program may deadlock. They point into the caller's strings, which stay alive since Make
    // waits.
    std::vector<char*> argv;
    for (const std::string& item : arguments)
        argv.push_back(const_cast<char*>(item.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& item : environment)
        envp.push_back(const_cast<char*>(item.c_str()));
    envp.push_back(nullptr);
    const char* folder = workingDirectory.empty() ? nullptr : workingDirectory.c_str();
    int failure = 0;
    const pid_t child = ChildMaker::Instance().Make(
        [&] { return ForkChild(argv.data(), envp.data(), folder, kChildEndSignal, failure); });
    error = failure;
    return child;
}

// Installing an empty function removes the query, and IsControlKeyHeld then answers false.
void InstallControlKeyQuery(std::function<bool()> query) {
    Hooks& hooks = TheHooks();
    const std::lock_guard guard(hooks.lock);
    hooks.controlKey = std::move(query);
}

bool IsControlKeyHeld() {
    std::function<bool()> query;
    {
        Hooks& hooks = TheHooks();
        const std::lock_guard guard(hooks.lock);
        query = hooks.controlKey;
    }
    return query && query();
}

void InstallWindowActivation(std::function<void(pid_t process)> activate) {
    Hooks& hooks = TheHooks();
    const std::lock_guard guard(hooks.lock);
    hooks.activate = std::move(activate);
}

void ActivateWindowOfProcess(pid_t process) {
    std::function<void(pid_t)> activate;
    {
        Hooks& hooks = TheHooks();
        const std::lock_guard guard(hooks.lock);
        activate = hooks.activate;
    }
    if (activate)
        activate(process);
    else
        LogTargets::Plugin.Debug.Log("No window activation here: plug-in " + std::to_string(process) +
                                     " is not brought to the front.\n");
}

void InstallStartedPluginWatch(std::function<void()> watch) {
    Hooks& hooks = TheHooks();
    const std::lock_guard guard(hooks.lock);
    hooks.watch = std::move(watch);
}

// The hook is not told which plug-in was started; it has to find that out itself.
void WatchStartedPlugins() {
    std::function<void()> watch;
    {
        Hooks& hooks = TheHooks();
        const std::lock_guard guard(hooks.lock);
        watch = hooks.watch;
    }
    if (watch)
        watch();
}
