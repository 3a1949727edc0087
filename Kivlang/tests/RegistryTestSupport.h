#pragma once
// Helpers for the class-registry tests: descriptions of test classes, and a temporary log folder
// that collects what the registry writes to the logger.

#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/MemberDocTable.h"
#include "core/LogSystem.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace registrytest {

inline constexpr MemberDocTable kNoDocs{0, nullptr};

// A test class without factories, description or flags.
constexpr KivClassInfo PlainClassInfo(std::string_view name, KivClassKind kind, KivRuntimeClassGetter parent,
                                      const MemberDocTable* docs = &kNoDocs) {
    return {name, kind, nullptr, nullptr, nullptr, parent, "", false, false, false, docs};
}

// Points the process-wide logger at a fresh folder with one sink that admits every channel at
// every level; Text() is everything written to it so far, one line per record line, each
// "<time> <channel> <level name>  <text>". The folder goes at the end.
class LogCapture {
public:
    LogCapture() {
        static std::atomic<int> counter{0};
        const char* root = std::getenv("KIVANO_TEST_TMP");
        const std::filesystem::path base = root != nullptr && *root != '\0'
                                               ? std::filesystem::path(root)
                                               : std::filesystem::temp_directory_path();
        m_folder =
            base / ("kivano-registry-log-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        LogSystem::ResetInstanceForTests(m_folder);
        LogSystem::Instance().Configure("ALL=TRACE");
    }
    ~LogCapture() {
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
