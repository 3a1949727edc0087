#pragma once
// Helpers for the tests of the logger and of the code that logs: a fresh temporary folder per
// test, reading files, and the sink files of a log folder.

#include "core/LogSystem.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace logtest {

// A fresh, empty folder under $KIVANO_TEST_TMP (or the system's temporary folder), removed at
// the end of the test.
class TempFolder {
public:
    TempFolder() {
        static std::atomic<int> counter{0};
        const char* root = std::getenv("KIVANO_TEST_TMP");
        const std::filesystem::path base = root != nullptr && *root != '\0'
                                               ? std::filesystem::path(root)
                                               : std::filesystem::temp_directory_path();
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name =
            info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "test";
        for (char& c : name)
            if (c == '/')
                c = '_';
        path_ = base / ("kivano-" + name + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The files of a folder, sorted by name; none when the folder does not exist.
inline std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    if (!std::filesystem::exists(folder))
        return files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The one sink file of the folder whose name holds "_<description>_"; fails the test when there
// is not exactly one.
inline std::filesystem::path SinkFile(const std::filesystem::path& folder, const std::string& description) {
    std::vector<std::filesystem::path> found;
    for (const auto& file : FilesIn(folder))
        if (file.filename().string().find("_" + description + "_") != std::string::npos)
            found.push_back(file);
    EXPECT_EQ(found.size(), 1u) << "sink files for " << description;
    return found.empty() ? std::filesystem::path() : found.front();
}

// The record lines of a sink file: for each line, the part after the time stamp (channel, level
// name, two blanks and the text), in order. Lines without a well-formed time stamp fail the test.
// The sink file must start with its creation line and must not end with a newline.
inline std::vector<std::string> SinkLines(const std::filesystem::path& file) {
    const std::string text = ReadFile(file);
    static const std::regex header(
        R"(^Create timestamp \(localtime\) : \d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}\n)");
    static const std::regex stamp(R"(^\d{4}:\d{2}:\d{2}-\d{2}:\d{2}:\d{2} )");
    std::smatch match;
    if (!std::regex_search(text, match, header)) {
        ADD_FAILURE() << "no creation line in " << file << ": " << text;
        return {};
    }
    std::vector<std::string> lines;
    const std::string body = match.suffix();
    if (body.empty())
        return lines;
    EXPECT_EQ(body.front(), '\n') << "every record line starts with a newline";
    std::size_t start = 1;
    while (true) {
        const std::size_t end = body.find('\n', start);
        const std::string line =
            body.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (std::regex_search(line, match, stamp))
            lines.push_back(match.suffix());
        else
            ADD_FAILURE() << "line without time stamp: '" << line << "'";
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

} // namespace logtest

namespace logtest {

// For tests of code that logs through the process-wide logger: replaces it by a fresh,
// unconfigured logger whose log folder lies in a temporary folder, and captures standard output
// for the whole test.
class GlobalLoggerTest : public testing::Test {
protected:
    void SetUp() override {
        LogSystem::ResetInstanceForTests(logFolder);
        testing::internal::CaptureStdout();
    }
    void TearDown() override {
        // Failures are reported on standard output too; a failed test shows what it captured.
        if (capturing_) {
            const std::string captured = testing::internal::GetCapturedStdout();
            if (HasFailure())
                std::fputs(captured.c_str(), stderr);
        }
        LogSystem::ResetInstanceForTests(logFolder);
    }
    // What the test wrote to standard output so far; ends the capture.
    std::string TakeStdout() {
        capturing_ = false;
        return testing::internal::GetCapturedStdout();
    }
    static std::vector<LogRecord> Pending() { return LogSystem::Instance().GetPendingRecords(); }

    TempFolder temp;
    std::filesystem::path logFolder = temp.Path() / "logs";

private:
    bool capturing_ = true;
};

} // namespace logtest
