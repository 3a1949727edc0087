#pragma once
// Tests with real processes: the test program starts itself again, with a role in its
// environment, as another Kivano instance or start (see KivanoChildProcess.Run). Every XDG
// folder, the home and the temporary folder point into the test's folder; each child reports
// through files in its own folder, which the parent waits for (up to a generous bound, never
// a fixed pause).

#include "Kivlang/tests/RegistryTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace processtest {

inline std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(ReadWhole(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Writes a file whole: readers see it complete or not at all.
inline void WriteAtOnce(const std::filesystem::path& path, const std::string& text) {
    const std::filesystem::path partial = path.string() + ".partial";
    std::ofstream(partial, std::ios::binary) << text;
    std::filesystem::rename(partial, path);
}

inline void AppendLine(const std::filesystem::path& path, const std::string& line) {
    std::ofstream(path, std::ios::binary | std::ios::app) << line << '\n';
}

// The text on one line: line feeds as "\n", zero bytes as "\0".
inline std::string OneLine(const std::string& text) {
    std::string line;
    for (const char c : text) {
        if (c == '\n')
            line += "\\n";
        else if (c == '\0')
            line += "\\0";
        else
            line += c;
    }
    return line;
}

// key=value lines.
inline std::map<std::string, std::string> ReadReport(const std::filesystem::path& path) {
    std::map<std::string, std::string> report;
    for (const std::string& line : ReadLines(path)) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            report[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return report;
}

// Waits up to two minutes for the condition; false when it never held.
template <typename Condition> bool WaitFor(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline std::filesystem::path SelfExecutable() {
    return std::filesystem::read_symlink("/proc/self/exe");
}

struct Child {
    pid_t pid = 0;
    std::filesystem::path folder; // its report files
    bool ended = false;
    int status = -1;
};

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* sub : {"run", "data", "config", "etc", "share", "docs", "home", "tmp", "work"})
            std::filesystem::create_directories(folder / sub);
        std::filesystem::permissions(folder / "run", std::filesystem::perms::owner_all);
        environment = {{"XDG_RUNTIME_DIR", (folder / "run").string()},
                       {"XDG_DATA_HOME", (folder / "data").string()},
                       {"XDG_CONFIG_HOME", (folder / "config").string()},
                       {"XDG_CONFIG_DIRS", (folder / "etc").string()},
                       {"XDG_DATA_DIRS", (folder / "share").string()},
                       {"XDG_DOCUMENTS_DIR", (folder / "docs").string()},
                       {"HOME", (folder / "home").string()},
                       {"TMPDIR", (folder / "tmp").string()},
                       {"XDG_SESSION_ID", "kivano-test-session"}};
    }
    void TearDown() override {
        for (Child* child : children)
            if (!child->ended) {
                kill(child->pid, SIGKILL);
                waitpid(child->pid, nullptr, 0);
                child->ended = true;
            }
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Starts the test program (or another program file) in the role, with its report folder
    // named `name` in the test's folder, the test's environment and the extra variables.
    Child& Start(const std::string& role, const std::string& name,
                 const std::map<std::string, std::string>& extra = {},
                 const std::filesystem::path& workingFolder = {},
                 const std::filesystem::path& executable = SelfExecutable()) {
        owned.push_back(std::make_unique<Child>());
        Child& child = *owned.back();
        children.push_back(&child);
        child.folder = folder / "children" / name;
        std::filesystem::create_directories(child.folder);
        std::map<std::string, std::string> variables;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            const std::size_t equals = text.find('=');
            if (equals != std::string::npos)
                variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
        for (const auto& [key, value] : environment)
            variables[key] = value;
        for (const auto& [key, value] : extra)
            variables[key] = value;
        variables["KIVANO_CHILD_ROLE"] = role;
        variables["KIVANO_CHILD_DIR"] = child.folder.string();
        std::vector<std::string> entries;
        for (const auto& [key, value] : variables)
            entries.push_back(key + "=" + value);
        std::vector<char*> envp;
        for (std::string& entry : entries)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string program = executable.string();
        std::string filter = "--gtest_filter=KivanoChildProcess.Run";
        char* argv[] = {program.data(), filter.data(), nullptr};

        const std::string out = (child.folder / "stdout.txt").string();
        const std::string err = (child.folder / "stderr.txt").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (!workingFolder.empty())
            posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
        const int spawned = posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << program;
            child.ended = true;
        }
        return child;
    }

    // Waits for the child's end (two minutes at most, then it is killed): its exit status, or -1.
    int WaitExit(Child& child) {
        if (child.ended)
            return child.status;
        int wait = 0;
        const bool ended = WaitFor([&] { return waitpid(child.pid, &wait, WNOHANG) == child.pid; });
        if (!ended) {
            ADD_FAILURE() << "child " << child.folder << " did not end";
            kill(child.pid, SIGKILL);
            waitpid(child.pid, &wait, 0);
        }
        child.ended = true;
        child.status = ended && WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
        return child.status;
    }
    // Waits until the child has written the file.
    bool WaitForReport(const Child& child, const char* file) {
        const bool written = WaitFor([&] { return std::filesystem::exists(child.folder / file); });
        EXPECT_TRUE(written) << child.folder / file << "\n" << ReadWhole(child.folder / "stderr.txt");
        return written;
    }
    // Asks a running child to end and waits for it.
    int Stop(Child& child) {
        std::ofstream(child.folder / "stop") << "stop\n";
        return WaitExit(child);
    }
    void Kill(Child& child) {
        kill(child.pid, SIGKILL);
        waitpid(child.pid, nullptr, 0);
        child.ended = true;
    }

    std::filesystem::path folder = registrytest::FreshFolder("kivano-proc");
    std::map<std::string, std::string> environment;
    std::vector<std::unique_ptr<Child>> owned;
    std::vector<Child*> children;
};

} // namespace processtest
