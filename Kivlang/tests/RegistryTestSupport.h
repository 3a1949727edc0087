#pragma once
// Helpers for the class-registry tests: descriptions of test classes, fresh temporary folders,
// running a tool and collecting its output, and a temporary log folder that collects what the
// registry writes to the logger.

#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/MemberDocTable.h"
#include "core/LogSystem.h"
#include "core/ProgramFolders.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

namespace registrytest {

inline constexpr MemberDocTable kNoDocs{0, nullptr};

// A test class without factories, description or flags.
constexpr KivClassInfo PlainClassInfo(std::string_view name, KivClassKind kind, KivRuntimeClassGetter parent,
                                      const MemberDocTable* docs = &kNoDocs) {
    return {name, kind, nullptr, nullptr, nullptr, parent, "", false, false, false, docs};
}

// A new, empty folder "<prefix>-<pid>-<n>" under $KIVANO_TEST_TMP (else the system's temporary
// folder); the caller removes it.
inline std::filesystem::path FreshFolder(std::string_view prefix) {
    static std::atomic<int> counter{0};
    const char* root = std::getenv("KIVANO_TEST_TMP");
    const std::filesystem::path base = root != nullptr && *root != '\0'
                                           ? std::filesystem::path(root)
                                           : std::filesystem::temp_directory_path();
    const std::filesystem::path folder =
        base / (std::string(prefix) + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// What a command run through the shell gave: its exit status (-1 when it did not exit normally)
// and everything it wrote to its standard output.
struct CommandResult {
    int status = -1;
    std::string output;
};

inline CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            result.output.append(buffer, got);
        const int status = pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return result;
}

// Points the process-wide logger at a fresh folder with one sink that admits every channel at
// every level; Text() is everything written to it so far, one line per record line, each
// "<time> <channel> <level name>  <text>". The folder goes at the end.
class LogCapture {
public:
    LogCapture() : m_folder(FreshFolder("kivano-registry-log")) {
        LogSystem::ResetInstanceForTests(m_folder);
        LogSystem::Instance().Configure("ALL=TRACE");
    }
    // The log system goes back to a fresh one, as a program starts it: nothing the capture
    // configured or holds reaches the logs of a later test in the same process.
    ~LogCapture() {
        LogSystem::ResetInstanceForTests(std::filesystem::path(GetAppDataFolder()) / "logs");
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    std::string Text() const {
        std::string all;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            all += text.str();
        }
        return all;
    }

    // How often `piece` occurs in the log.
    int Count(const std::string& piece) const {
        const std::string all = Text();
        int count = 0;
        for (auto at = all.find(piece); at != std::string::npos; at = all.find(piece, at + piece.size()))
            ++count;
        return count;
    }

private:
    std::filesystem::path m_folder;
};

} // namespace registrytest
