#include "KivGUIPlugin/PluginLauncher.h"

#include "KivGUIPlugin/KivGUIPlugin.h"
#include "core/LogTarget.h"

#include <cerrno>
#include <csignal>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Hooks {
    std::mutex lock;
    std::function<bool()> controlKey;
    std::function<void(pid_t)> activate;
};

Hooks& TheHooks() {
    static Hooks hooks;
    return hooks;
}

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

} // namespace

std::pair<std::string, std::string> BuildScriptArguments(const std::string& command,
                                                         const std::string& scriptFile) {
    if (!scriptFile.empty()) {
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
        bool replaced = false;
        for (std::string& existing : block) {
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
    for (char** item = environ; item != nullptr && *item != nullptr; ++item)
        block.emplace_back(*item);
    return block;
}

std::optional<std::string> FindVariable(const std::vector<std::string>& environment, std::string_view name) {
    for (const std::string& item : environment)
        if (item.size() > name.size() && item.compare(0, name.size(), name) == 0 && item[name.size()] == '=')
            return item.substr(name.size() + 1);
    return std::nullopt;
}

std::string SearchExecutable(std::string_view name, std::string_view searchPath) {
    if (name.empty() || name.find('/') != std::string_view::npos)
        return {};
    std::size_t start = 0;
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

pid_t SpawnChild(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                 const std::string& workingDirectory, int& error) {
    error = 0;
    if (arguments.empty()) {
        error = EINVAL;
        return 0;
    }
    std::vector<char*> argv;
    for (const std::string& item : arguments)
        argv.push_back(const_cast<char*>(item.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& item : environment)
        envp.push_back(const_cast<char*>(item.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    // The child starts with default signal handling and an empty signal mask, whatever this
    // process has blocked or ignored.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    error = posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? child : 0;
}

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
