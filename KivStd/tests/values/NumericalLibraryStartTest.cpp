#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

// A program starts the numerical library's thread pool with one thread unless its environment
// asks for more, and sees the environment it was given. Each case starts this test program again
// with the probe below alone, as a program is started, and reads what the probe saw first thing.

namespace {

constexpr const char* kProbeSwitch = "KIVANO_TEST_START_PROBE";

int ThreadsOfThisProcess() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0)
            return std::atoi(line.c_str() + 8);
    return -1;
}

std::string ThisProgram() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

// The probe's line of a start of this program with the given environment setting.
std::string ProbeLineOfAStart(const std::string& setting) {
    const std::string command = "env -u OPENBLAS_NUM_THREADS " + setting + " " + kProbeSwitch + "=1 '" +
                                ThisProgram() +
                                "' --gtest_filter=NumericalLibraryStart.ProbeOfAStartedProgram";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return {};
    std::string output;
    for (int c = std::fgetc(pipe.get()); c != EOF; c = std::fgetc(pipe.get()))
        output += static_cast<char>(c);
    const std::size_t begin = output.find("probe:");
    return begin == std::string::npos ? output : output.substr(begin, output.find('\n', begin) - begin);
}

} // namespace

// Run alone by the test below; skipped in any other run.
TEST(NumericalLibraryStart, ProbeOfAStartedProgram) {
    if (std::getenv(kProbeSwitch) == nullptr)
        GTEST_SKIP() << "run by NumericalLibraryStart.StartsOneThreadUnlessAskedAndKeepsTheGivenEnvironment";
    const char* given = std::getenv("OPENBLAS_NUM_THREADS");
    std::printf("probe: threads %d, OPENBLAS_NUM_THREADS %s\n", ThreadsOfThisProcess(),
                given != nullptr ? given : "unset");
}

TEST(NumericalLibraryStart, StartsOneThreadUnlessAskedAndKeepsTheGivenEnvironment) {
    ASSERT_FALSE(ThisProgram().empty());
    struct Case {
        const char* setting;
        const char* expected;
    };
    // Unset, the pool starts with one thread and the program sees no setting; a setting of the
    // environment is the library's and the program's, as given.
    const Case cases[] = {
        {"", "probe: threads 1, OPENBLAS_NUM_THREADS unset"},
        {"OPENBLAS_NUM_THREADS=2", "probe: threads 2, OPENBLAS_NUM_THREADS 2"},
        {"OPENBLAS_NUM_THREADS=1", "probe: threads 1, OPENBLAS_NUM_THREADS 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProbeLineOfAStart(c.setting), c.expected) << "started with '" << c.setting << "'";
}
