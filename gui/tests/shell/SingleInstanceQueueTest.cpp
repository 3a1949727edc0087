// The single-instance queue within one process: requests up to 1024 bytes travel whole (zero
// bytes included) and in order, longer ones are not sent, and a queue without a private folder
// stays closed with its warning logged.

#include "gui/shell/SingleInstance.h"

#include "Kivlang/tests/RegistryTestSupport.h"
#include "gui/tests/ScopedVariable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

using kiv_test::ScopedVariable;

class SingleInstanceQueueTest : public ::testing::Test {
protected:
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder = registrytest::FreshFolder("kivano-queue");
};

} // namespace

TEST_F(SingleInstanceQueueTest, RequestsTravelWholeAndInOrder) {
    std::filesystem::create_directories(folder / "run");
    const ScopedVariable runtime("XDG_RUNTIME_DIR", (folder / "run").string());
    std::atomic<int> arrivals{0};
    SingleInstanceQueue queue([&arrivals] { ++arrivals; });
    ASSERT_TRUE(queue.IsOpen());
    EXPECT_EQ(queue.GetPath(), (folder / "run" / "kivano" / GetInstanceQueueName(getpid())).string());
    const std::string requests[] = {"open /m/a.kiv", std::string("open /m/a.kiv\0b", 15),
                                    std::string(1024, 'x'), ""};
    std::string error;
    for (const std::string& request : requests)
        EXPECT_EQ(SendInstanceRequest(queue.GetPath(), request, error), InstanceSendResult::Taken) << error;
    EXPECT_EQ(SendInstanceRequest(queue.GetPath(), std::string(1025, 'x'), error),
              InstanceSendResult::Failed);
    EXPECT_EQ(error, "The request of 1025 bytes is longer than the 1024 bytes that message queue " +
                         GetInstanceQueueName(getpid()) + " takes; it was not sent.");
    EXPECT_EQ(queue.GetUnreadCount(), 4u);
    EXPECT_EQ(arrivals.load(), 4); // each told before its sender had the answer
    for (const std::string& request : requests)
        EXPECT_EQ(queue.TryReceive(), std::optional<std::string>(request));
    EXPECT_EQ(queue.TryReceive(), std::nullopt);
}

TEST_F(SingleInstanceQueueTest, WithoutAFolderOfTheUsersAloneTheQueueStaysClosedAndSaysSo) {
    registrytest::LogCapture log;
    // Both places are taken by files: no folder can be made there.
    std::filesystem::create_directories(folder / "run");
    std::ofstream(folder / "run" / "kivano") << "file\n";
    std::filesystem::create_directories(folder / "tmp");
    std::ofstream(folder / "tmp" / ("kivano-" + std::to_string(getuid()))) << "file\n";
    const ScopedVariable runtime("XDG_RUNTIME_DIR", (folder / "run").string());
    const ScopedVariable temporary("TMPDIR", (folder / "tmp").string());
    EXPECT_EQ(GetInstanceSocketFolder(), "");
    SingleInstanceQueue queue;
    EXPECT_FALSE(queue.IsOpen());
    EXPECT_EQ(queue.TryReceive(), std::nullopt);
    EXPECT_NE(log.Text().find("Failed to initialize process message queue with error: 13 - "),
              std::string::npos)
        << log.Text();
}
