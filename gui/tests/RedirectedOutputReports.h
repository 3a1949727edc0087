#pragma once
// The desktop's worker sends standard output to its log file while it runs (the Output pane shows
// what operations print), and GoogleTest writes its reports to standard output: a failed
// assertion inside a test with a running worker would reach only that log, and ctest would show a
// failure with no message. While standard output is not the file the program started with, this
// listener writes each failed assertion, with its test's name, to standard error as well.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>

namespace guitest {

class RedirectedOutputReports : public testing::EmptyTestEventListener {
public:
    RedirectedOutputReports() : m_started(Identity()) {}

    // The test's name is kept from its start: GoogleTest reports a result under its own lock,
    // which its questions about the current test take too.
    void OnTestStart(const testing::TestInfo& test) override {
        m_test = std::string(test.test_suite_name()) + "." + test.name();
    }
    void OnTestEnd(const testing::TestInfo&) override { m_test.clear(); }

    void OnTestPartResult(const testing::TestPartResult& result) override {
        if (!result.failed() || Identity() == m_started)
            return;
        std::fprintf(stderr, "[ FAILED ] %s (standard output redirected)\n%s:%d: Failure\n%s\n", m_test.c_str(),
                     result.file_name() != nullptr ? result.file_name() : "unknown file", result.line_number(),
                     result.message());
        std::fflush(stderr);
    }

private:
    // The device and node of the file behind standard output.
    static std::pair<dev_t, ino_t> Identity() {
        struct stat status {};
        if (fstat(STDOUT_FILENO, &status) != 0)
            return {0, 0};
        return {status.st_dev, status.st_ino};
    }

    std::pair<dev_t, ino_t> m_started;
    std::string m_test;
};

} // namespace guitest
