// Forwarding a start to the running instance, with real processes: the test program runs itself
// as the instance and as the later starts (KivanoChildProcess.cpp).

#include "ProcessTestSupport.h"

#include "gui/shell/SingleInstance.h"

#include <sys/stat.h>

using namespace processtest;

namespace {

// Checks how a start hands its model file to an instance that is already running, over a socket
// whose path the instance reports. An instance child runs until the test stops it, telling in
// ready.txt that its queue is open and in opened.txt what it has opened; a start child ends by
// itself and leaves "forwarded" or "started" in result.txt. Requests are taken asynchronously, so
// a test first waits for ready.txt and later sends a marker request to learn that the earlier ones
// have been handled.
class SingleInstanceTest : public ProcessTest {
protected:
    void SetUp() override {
        ProcessTest::SetUp();
        work = folder / "work";
        // The base set-up has to come first, since an ofstream creates no folders. y.kiv is kept
        // for the marker request; the tests forward other files.
        std::ofstream(work / "x.kiv") << "Main = {};\n";
        std::ofstream(work / "y.kiv") << "Main = {};\n";
    }

    // A running instance, once it reports its queue open.
    Child& StartInstance(const std::string& name, const std::map<std::string, std::string>& extra = {},
                         const std::filesystem::path& executable = SelfExecutable()) {
        Child& child = Start("instance", name, extra, {}, executable);
        // If no report comes, the check of the queue is skipped and the child is returned all the
        // same. A missing key reads as an empty string, so it fails the comparison instead of
        // throwing.
        if (WaitForReport(child, "ready.txt")) {
            EXPECT_EQ(ReadReport(child.folder / "ready.txt")["open"], "1");
        }
        return child;
    }
    std::string SocketOf(const Child& instance) { return ReadReport(instance.folder / "ready.txt")["path"]; }
    // Starts with the file argument from the work folder: "forwarded" or "started".
    std::string StartWith(const std::string& name, const std::string& file, Child** started = nullptr) {
        // The work folder is the child's current folder, so a relative file name is resolved
        // there.
        Child& child = Start("start", name, {{"KIVANO_CHILD_FILE", file}}, work);
        if (started != nullptr)
            *started = &child;
        EXPECT_EQ(WaitExit(child), 0) << ReadWhole(child.folder / "stderr.txt");
        return ReadWhole(child.folder / "result.txt");
    }
    // Hands the instance y.kiv directly and waits until it has opened it: every request sent
    // before has been handled then.
    std::vector<std::string> OpenedAfterMarker(const Child& instance) {
        // Call this once for an instance: a second call would find the first marker in opened.txt
        // and return without waiting.
        std::string error;
        EXPECT_EQ(SendInstanceRequest(SocketOf(instance), "open " + (work / "y.kiv").string(), error),
                  InstanceSendResult::Taken)
            << error;
        const std::string marker = "open " + (work / "y.kiv").string();
        EXPECT_TRUE(WaitFor([&] {
            const std::vector<std::string> lines = ReadLines(instance.folder / "opened.txt");
            // Each opening writes two lines, "open ..." and then "raised ...". With the marker as
            // the last line the second is still to come, so the wait goes on until something
            // follows it.
            return std::find(lines.begin(), lines.end(), marker) != lines.end() && lines.back() != marker;
        }));
        return ReadLines(instance.folder / "opened.txt");
    }

    std::filesystem::path work;
};

} // namespace

TEST_F(SingleInstanceTest, AStartWithARelativeModelHandsItsAbsolutePathToTheInstance) {
    Child& instance = StartInstance("instance");
    // The socket is the user's alone, in a folder of the user's alone.
    struct stat socketStatus {};
    struct stat folderStatus {};
    ASSERT_EQ(stat(SocketOf(instance).c_str(), &socketStatus), 0);
    ASSERT_EQ(stat((folder / "run" / "kivano").c_str(), &folderStatus), 0);
    EXPECT_TRUE(S_ISSOCK(socketStatus.st_mode));
    // The mask drops the file type and keeps the permission bits, with the set-id and sticky bits.
    EXPECT_EQ(socketStatus.st_mode & 07777, 0600u);
    EXPECT_EQ(folderStatus.st_mode & 07777, 0700u);
    EXPECT_EQ(std::filesystem::path(SocketOf(instance)).filename().string(),
              "ZRT_" + ReadReport(instance.folder / "ready.txt")["pid"]);

    Child* start = nullptr;
    EXPECT_EQ(StartWith("start", "x.kiv", &start), "forwarded\n");
    EXPECT_FALSE(std::filesystem::exists(start->folder / "boxes.txt"));
    // Taken on an idle pass; the minimised window is restored.
    const std::vector<std::string> expected = {"open " + (work / "x.kiv").string(), "raised minimized=0"};
    // The start may end before the instance has opened the file, so the lines are polled until
    // they match exactly.
    EXPECT_TRUE(WaitFor([&] { return ReadLines(instance.folder / "opened.txt") == expected; }))
        << ReadWhole(instance.folder / "opened.txt");
    EXPECT_EQ(Stop(instance), 0);
    // An orderly stop removes the socket, unlike a kill.
    EXPECT_FALSE(std::filesystem::exists(SocketOf(instance)));
}

TEST_F(SingleInstanceTest, OnlyAModelFileGoesOnlyToAnInstanceOfTheSameProgramAndSession) {
    std::filesystem::create_directories(folder / "elsewhere");
    // The copy keeps the file name, so only its folder tells the two programs apart.
    const std::filesystem::path copy = folder / "elsewhere" / "gui_tests";
    std::error_code linkError;
    // A hard link costs nothing but cannot cross file systems; the error code lets the test fall
    // back to a real copy instead of throwing.
    std::filesystem::create_hard_link(SelfExecutable(), copy, linkError);
    if (linkError)
        std::filesystem::copy_file(SelfExecutable(), copy);
    struct Row {
        const char* file;
        bool copied; // the instance runs the copy of the program elsewhere
        const char* session;
        bool forwarded;
    };
    // The first row is the one that is forwarded. Each other row changes a single thing from it:
    // the case of the extension, the extension, the file being absent, the program's folder or the
    // instance's session.
    const Row rows[] = {
        {"x.kiv", false, "kivano-test-session", true},      {"x.KIV", false, "kivano-test-session", false},
        {"x.kivproj", false, "kivano-test-session", false}, {"x.kivmcr", false, "kivano-test-session", false},
        {"", false, "kivano-test-session", false},          {"x.kiv", true, "kivano-test-session", false},
        {"x.kiv", false, "another-session", false},
    };
    int index = 0;
    for (const Row& row : rows) {
        const std::string name = std::to_string(index++);
        Child& instance = StartInstance("instance" + name, {{"XDG_SESSION_ID", row.session}},
                                        row.copied ? copy : SelfExecutable());
        Child* start = nullptr;
        EXPECT_EQ(StartWith("start" + name, row.file, &start), row.forwarded ? "forwarded\n" : "started\n")
            << row.file << " " << row.copied << " " << row.session;
        EXPECT_FALSE(std::filesystem::exists(start->folder / "boxes.txt")) << row.file;
        // A forwarded file gives four lines, its own two before the marker's two; otherwise the
        // marker's two stand alone.
        std::vector<std::string> expected;
        if (row.forwarded)
            expected = {"open " + (work / row.file).string(), "raised minimized=0"};
        expected.push_back("open " + (work / "y.kiv").string());
        expected.push_back("raised minimized=0");
        EXPECT_EQ(OpenedAfterMarker(instance), expected) << row.file;
        // Stopped before the next row, or an instance of this row could receive the next row's
        // file.
        EXPECT_EQ(Stop(instance), 0);
    }
}

TEST_F(SingleInstanceTest, OfTwoRunningInstancesTheOneWithTheHigherProcessIdReceives) {
    Child& first = StartInstance("first");
    Child& second = StartInstance("second");
    // Process ids can wrap around, so the instance started second need not have the higher one.
    Child& later = first.pid > second.pid ? first : second;
    Child& earlier = first.pid > second.pid ? second : first;
    EXPECT_EQ(StartWith("start", "x.kiv"), "forwarded\n");
    const std::vector<std::string> marker = {"open " + (work / "y.kiv").string(), "raised minimized=0"};
    std::vector<std::string> expected = {"open " + (work / "x.kiv").string(), "raised minimized=0"};
    expected.insert(expected.end(), marker.begin(), marker.end());
    EXPECT_EQ(OpenedAfterMarker(later), expected);
    // The marker goes straight to this instance's socket, so finding nothing else shows that x.kiv
    // never came here.
    EXPECT_EQ(OpenedAfterMarker(earlier), marker);
    EXPECT_EQ(Stop(first), 0);
    EXPECT_EQ(Stop(second), 0);
}

TEST_F(SingleInstanceTest, ARequestOverTheLimitIsNotSentAndItsErrorIsShown) {
    std::filesystem::path deep = work;
    std::string relative;
    // Five names of 200 characters with their slashes and x.kiv make 1010 characters, so "open "
    // and the relative path would still fit in 1024 bytes. The work folder's path in front takes
    // the request over the limit.
    for (int level = 0; level < 5; ++level) {
        const std::string part(200, static_cast<char>('a' + level));
        deep /= part;
        relative += part + "/";
    }
    std::filesystem::create_directories(deep);
    std::ofstream(deep / "x.kiv") << "Main = {};\n";
    Child& instance = StartInstance("instance");
    Child* start = nullptr;
    EXPECT_EQ(StartWith("start", relative + "x.kiv", &start), "started\n");
    const std::vector<std::string> boxes = ReadLines(start->folder / "boxes.txt");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("is longer than the 1024 bytes that message queue ZRT_" +
                            ReadReport(instance.folder / "ready.txt")["pid"] + " takes"),
              std::string::npos)
        << boxes[0];
    EXPECT_EQ(OpenedAfterMarker(instance),
              (std::vector<std::string>{"open " + (work / "y.kiv").string(), "raised minimized=0"}));
    EXPECT_EQ(Stop(instance), 0);
}

TEST_F(SingleInstanceTest, WithAThousandAndTwentyFourRequestsUnreadTheQueueIsFull) {
    // The instance is told to leave its requests unread, so the queue fills up.
    Child& instance = StartInstance("instance", {{"KIVANO_CHILD_HOLD", "1"}});
    const std::string request = "open " + (work / "x.kiv").string();
    std::string error;
    // ASSERT ends the test at the first refusal, because the next check makes sense only with
    // exactly the maximum waiting.
    for (std::size_t i = 0; i < MaxUnreadInstanceRequests; ++i)
        ASSERT_EQ(SendInstanceRequest(SocketOf(instance), request, error), InstanceSendResult::Taken)
            << i << error;
    EXPECT_EQ(SendInstanceRequest(SocketOf(instance), request, error), InstanceSendResult::Full);
    Child* start = nullptr;
    // A full queue does not stop the user: the start shows the box and goes on as an instance of
    // its own.
    EXPECT_EQ(StartWith("start", "x.kiv", &start), "started\n");
    EXPECT_EQ(ReadLines(start->folder / "boxes.txt"),
              std::vector<std::string>{"Message Queue is full. Message queue: ZRT_" +
                                       ReadReport(instance.folder / "ready.txt")["pid"]});
    EXPECT_EQ(Stop(instance), 0);
}

TEST_F(SingleInstanceTest, TheSocketOfAKilledInstanceIsRemovedAtTheNextStart) {
    Child& killed = StartInstance("killed");
    const std::string stale = SocketOf(killed);
    // A killed process cannot clean up, so its socket file stays behind.
    Kill(killed);
    EXPECT_TRUE(std::filesystem::exists(stale));
    std::string error;
    // The file is there but nobody listens behind it, so sending has to fail rather than count as
    // taken.
    EXPECT_EQ(SendInstanceRequest(stale, "open x", error), InstanceSendResult::Failed);
    Child& next = StartInstance("next");
    // StartInstance has waited for the new queue to open, and the stale socket must be gone by
    // then.
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(SocketOf(next)));
    EXPECT_EQ(Stop(next), 0);
}

TEST_F(SingleInstanceTest, RequestsOtherThanOpeningAnExistingModelAreRefused) {
    // A folder whose name ends like a model's: it exists, but it is not a file to open.
    std::filesystem::create_directories(work / "folder.kiv");
    std::ofstream(work / "x.txt") << "text\n";
    const std::string x = (work / "x.kiv").string();
    struct Row {
        std::string request;
        std::vector<std::string> boxes;
    };
    const std::string unknown = "Unknown command received: ";
    // "open" without a path gives two boxes, the others one. "open x.kiv" is refused although the
    // file exists in the work folder, because the path must be absolute. The null character is
    // added as a string of length one, since a literal would end there, and the box shows it as a
    // backslash and a 0.
    const Row rows[] = {
        {"open", {"Invalid command received: open", unknown + "open"}},
        {"load x", {unknown + "load x"}},
        {"open " + (work / "missing.kiv").string(), {unknown + "open " + (work / "missing.kiv").string()}},
        {"open " + (work / "folder.kiv").string(), {unknown + "open " + (work / "folder.kiv").string()}},
        {"open " + (work / "x.txt").string(), {unknown + "open " + (work / "x.txt").string()}},
        {"open x.kiv", {unknown + "open x.kiv"}},
        {"open " + x + std::string(1, '\0') + "more", {unknown + "open " + x + "\\0more"}},
        {"OPEN " + x, {unknown + "OPEN " + x}},
    };
    Child& instance = StartInstance("instance");
    std::vector<std::string> expected;
    for (const Row& row : rows) {
        std::string error;
        // Taken says only that the request was queued; the refusal appears later, in the
        // instance's own boxes.
        EXPECT_EQ(SendInstanceRequest(SocketOf(instance), row.request, error), InstanceSendResult::Taken)
            << error;
        expected.insert(expected.end(), row.boxes.begin(), row.boxes.end());
    }
    // This has to come before boxes.txt is read: once the marker is opened, the refused requests
    // before it have been handled and their boxes recorded in order.
    EXPECT_EQ(OpenedAfterMarker(instance),
              (std::vector<std::string>{"open " + (work / "y.kiv").string(), "raised minimized=0"}));
    EXPECT_EQ(ReadLines(instance.folder / "boxes.txt"), expected);
    EXPECT_EQ(Stop(instance), 0);
}
