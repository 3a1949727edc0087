// The remote-control service host with real Thrift clients over the loopback address: the
// session token that opens a connection, the wire's refusals and the limits on what it reads,
// the endpoint and its service file, connections served side by side, and the stop that answers
// the calls still waiting. The handlers here are small stand-ins: what the real ones do is tested
// with the engine elsewhere.

#include "gui/tests/services/ServiceTestSupport.h"

#include "gui/app/CKivanoApp.h"
#include "gui/app/PluginService.h"
#include "gui/services/PluginToolkitServer.h"
#include "gui/services/ServiceDiagnostics.h"
#include "gui/services/ServiceHandlers.h"
#include "gui/services/SessionToken.h"
#include "gui/shell/MessageBoxes.h"

#include "Kivlang/tests/RegistryTestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using kiv_test::Eventually;
using servicetest::Client;
using servicetest::TApplicationException;

// Functions handed to a "thread" that runs them only when the test says so.
struct ParkedQueue {
    std::mutex lock;
    std::vector<std::function<void()>> parked;
    // The returned function keeps a pointer to this queue, so the queue must outlive each call
    // that may still post to it.
    ServiceCalls::Post Post() {
        return [this](std::function<void()> function) {
            std::lock_guard<std::mutex> hold(lock);
            parked.push_back(std::move(function));
        };
    }
    void RunAll() {
        // The list is taken over under the lock and run after it is released. A function may
        // therefore post again without blocking on the lock, and what it posts waits for the next
        // RunAll.
        std::vector<std::function<void()>> now;
        {
            std::lock_guard<std::mutex> hold(lock);
            now.swap(parked);
        }
        for (auto& function : now)
            function();
    }
};

// The counter is atomic because connections are served side by side. It counts the calls that
// reach the handler, which lets the tests show that a refused call never got that far.
struct EchoModel : thriftzrt::ModelServiceIf {
    std::atomic<int> calls{0};
    bool LoadModel(const std::string&) override {
        ++calls;
        return true;
    }
    void GetKivObject(thriftzrt::KivObjectResult& result, const std::string& name) override {
        ++calls;
        thriftzrt::KivObject object;
        object.completeName = name;
        object.__set_zrt_typename("Echo");
        result.__set_Object(object);
    }
};

// SaveBuffer("park") waits for the parked queue; any other path answers true at once.
struct ParkingZrt : thriftzrt::ZRTServiceIf {
    // Shares the calls object with the handlers given to the host, so a call parked here is
    // counted in handlers.calls, where the tests watch for it, and is answered when the host
    // stops.
    ParkingZrt(std::shared_ptr<ServiceCalls> c, ParkedQueue& q) : calls(std::move(c)), queue(q) {}
    void LoadModel(const std::string&, bool) override {}
    void ShowModelWindow() override {}
    bool SaveBuffer(const std::string& path) override {
        if (path != "park")
            return true;
        // Blocks the thread that serves the connection until the queue is run or the calls are
        // closed.
        return calls->Run<bool>(queue.Post(), [] { return true; });
    }
    bool ReloadFileInBackground(const std::string&) override { return true; }
    std::shared_ptr<ServiceCalls> calls;
    ParkedQueue& queue;
};

struct NoCompound : thriftzrt::ZRTCompoundServiceIf {
    void SelectAndRunOperation(const std::string&, bool) override {}
};
struct NoModelPlugin : thriftzrt::KivanoModelPluginServiceIf {
    void GetConfigurationFolder(std::string& folder) override { folder = "/config"; }
};
struct NoPluginInfo : thriftzrt::PluginInfoServiceIf {
    void GetStringProperties(std::map<std::string, std::string>&, const std::string&) override {}
    void GetLoadDefines(std::map<std::string, std::string>&, const std::string&) override {}
    void GetLoadPaths(std::map<std::string, std::string>&, const std::string&) override {}
};

class ServiceHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        handlers.model = model;
        // The handler gets the calls object that the handlers already hold; with one of its own,
        // WaitingCount would not see the parked calls.
        handlers.zrt = std::make_shared<ParkingZrt>(handlers.calls, queue);
        handlers.compound = std::make_shared<NoCompound>();
        handlers.modelPlugin = std::make_shared<NoModelPlugin>();
        handlers.pluginInfo = std::make_shared<NoPluginInfo>();
    }
    void TearDown() override {
        // The host goes first: its threads use the handlers and it removes its service file from
        // the folder, which is deleted afterwards.
        host.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void Start(PluginToolkitServer::Settings settings = {}) {
        // Failures are collected in the fixture unless the test brings its own callback, which is
        // kept.
        if (!settings.reportFailure)
            settings.reportFailure = [this](const std::string& text) { failures.push_back(text); };
        host = std::make_unique<PluginToolkitServer>(handlers, std::move(settings));
    }
    // Needs a started host, whose port and token it uses. The connection comes back already open
    // for calls, as a refused token would throw here.
    std::unique_ptr<Client> Authenticated() {
        auto client = std::make_unique<Client>(host->GetPort());
        client->session->Authenticate(host->GetToken());
        return client;
    }

    registrytest::LogCapture log;
    std::filesystem::path folder = registrytest::FreshFolder("kivano-service");
    std::shared_ptr<EchoModel> model = std::make_shared<EchoModel>();
    ParkedQueue queue;
    ServiceHandlers handlers;
    std::vector<std::string> failures;
    // Declared last and so destroyed first, while the handlers, the queue and the list of failures
    // it refers to still exist.
    std::unique_ptr<PluginToolkitServer> host;
};

TEST(SessionToken, SixtyFourHexDigitsNewEachTime) {
    const std::string first = MakeSessionToken();
    const std::string second = MakeSessionToken();
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{64}"))) << first;
    EXPECT_NE(first, second);
    EXPECT_TRUE(IsSessionToken(first, first));
    EXPECT_FALSE(IsSessionToken(second, first));
    // The first 63 digits alone are refused, so a matching beginning is not enough. The empty text
    // is refused even against itself, so that a missing token opens nothing.
    EXPECT_FALSE(IsSessionToken(first.substr(0, 63), first));
    EXPECT_FALSE(IsSessionToken("", ""));
}

TEST_F(ServiceHostTest, OnlyTheSessionTokenOpensAConnection) {
    Start();
    struct Case {
        const char* what;
        std::function<void(Client&)> first; // the connection's first call
        const char* refusal;                // its answer's text, or null when it is answered
    };
    const std::string token = host->GetToken();
    const Case cases[] = {
        {"a service call first",
         [](Client& c) {
             thriftzrt::KivObjectResult result;
             c.model->GetKivObject(result, "Main.x");
         },
         "Session token required"},
        {"a load first", [](Client& c) { c.model->LoadModel("/tmp/none.kiv"); }, "Session token required"},
        {"a wrong token", [](Client& c) { c.session->Authenticate(std::string(64, '0')); },
         "Invalid session token"},
        {"the token with one more digit", [&](Client& c) { c.session->Authenticate(token + "0"); },
         "Invalid session token"},
        {"the token", [&](Client& c) { c.session->Authenticate(token); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Client client(host->GetPort());
        std::string answer;
        // A refusal arrives either as the library's exception or as the service's own
        // InvalidInput, so both are reduced to their text. An empty answer means that the call
        // went through.
        try {
            c.first(client);
        } catch (const TApplicationException& error) {
            answer = error.what();
        } catch (const thriftzrt::InvalidInput& error) {
            answer = error.message;
        }
        if (c.refusal != nullptr) {
            EXPECT_EQ(answer, c.refusal);
            EXPECT_TRUE(client.ReadsEndOfFile()) << "the connection stays open";
            continue;
        }
        EXPECT_EQ(answer, "");
        // The token holds for the whole connection: three different services answer on it with no
        // further authentication.
        thriftzrt::KivObjectResult result;
        client.model->GetKivObject(result, "Main.x");
        EXPECT_EQ(result.Object.completeName, "Main.x");
        std::string configuration;
        client.modelPlugin->GetConfigurationFolder(configuration);
        EXPECT_EQ(configuration, "/config");
        EXPECT_TRUE(client.zrt->SaveBuffer("x"));
    }
    // The one call is the GetKivObject made after the right token. The refused GetKivObject and
    // LoadModel of the first two cases would have raised the count to 3.
    EXPECT_EQ(model->calls.load(), 1) << "a handler ran for a connection without the token";
}

TEST_F(ServiceHostTest, TheWireRefusesWhatNoServiceDefines) {
    Start();
    // A method the service does not define: an exception reply under its name and sequence id,
    // and the connection serves the next call.
    {
        auto client = Authenticated();
        // Written by hand because the generated client has no such method. The part before the
        // colon selects the service, and the reply names the method without it. 77 is an arbitrary
        // sequence number that must come back in the reply.
        client->protocol->writeMessageBegin("ModelService:Nope", apache::thrift::protocol::T_CALL, 77);
        client->protocol->writeStructBegin("Nope_args");
        client->protocol->writeFieldStop();
        client->protocol->writeStructEnd();
        client->protocol->writeMessageEnd();
        client->transport->flush();
        std::string name;
        apache::thrift::protocol::TMessageType type;
        std::int32_t sequence = 0;
        client->protocol->readMessageBegin(name, type, sequence);
        TApplicationException error;
        error.read(client->protocol.get());
        // The reply is read to its end, so the next call on the same connection starts at a
        // message boundary.
        client->protocol->readMessageEnd();
        EXPECT_EQ(name, "Nope");
        EXPECT_EQ(type, apache::thrift::protocol::T_EXCEPTION);
        EXPECT_EQ(sequence, 77);
        EXPECT_EQ(error.getType(), TApplicationException::UNKNOWN_METHOD);
        EXPECT_STREQ(error.what(), "Invalid method name: 'Nope'");
        thriftzrt::KivObjectResult result;
        client->model->GetKivObject(result, "Main.after");
        EXPECT_EQ(result.Object.completeName, "Main.after");
    }
    // A service that is not registered: the library's refusal, and the connection ends.
    {
        auto client = Authenticated();
        client->protocol->writeMessageBegin("X:Foo", apache::thrift::protocol::T_CALL, 5);
        client->protocol->writeStructBegin("Foo_args");
        client->protocol->writeFieldStop();
        client->protocol->writeStructEnd();
        client->protocol->writeMessageEnd();
        client->transport->flush();
        std::string name;
        apache::thrift::protocol::TMessageType type;
        std::int32_t sequence = 0;
        client->protocol->readMessageBegin(name, type, sequence);
        TApplicationException error;
        error.read(client->protocol.get());
        EXPECT_EQ(type, apache::thrift::protocol::T_EXCEPTION);
        EXPECT_STREQ(
            error.what(),
            "TMultiplexedProcessor: Unknown service: X. Did you forget to call registerProcessor()?");
        EXPECT_TRUE(client->ReadsEndOfFile());
    }
    // Counts the call for "Main.after" alone; neither of the unknown messages reached the handler.
    EXPECT_EQ(model->calls.load(), 1);
}

TEST_F(ServiceHostTest, GarbageAndOversizedFramesEndOnlyTheirConnection) {
    Start();
    struct Case {
        const char* what;
        // The length announced for the frame, kept apart from the bytes so that a case can promise
        // more than it sends.
        std::uint32_t length;
        std::string bytes;
        const char* logged;
    };
    // "garbage!" read as a message: a name of 0x67617262 bytes (1.7 GB), past the string limit.
    const Case cases[] = {
        {"eight garbage bytes", 8, "garbage!", "Exceeded size limit"},
        {"a frame length past the limit", 0x7FFFFFFF, "", "Received an oversized frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Runs each case on a connection before the token and on one after it, as both must end
        // the same way. That makes two log lines for each case.
        for (const bool authenticated : {false, true}) {
            auto client = authenticated ? Authenticated() : std::make_unique<Client>(host->GetPort());
            client->WriteRaw(c.length, c.bytes);
            EXPECT_TRUE(client->ReadsEndOfFile());
        }
        // The client may see the end of the connection before the server's thread has written its
        // line, so the test waits for the log.
        EXPECT_TRUE(Eventually([&] { return log.Count(c.logged) >= 2; })) << log.Text();
        auto next = Authenticated();
        thriftzrt::KivObjectResult result;
        next->model->GetKivObject(result, "Main.next");
        EXPECT_EQ(result.Object.completeName, "Main.next");
    }
    // Two cases on two connections each give four lines, one for each connection that was ended.
    EXPECT_EQ(log.Count("PLUGIN WARNING  TConnectedClient"), 4) << log.Text();
}

TEST_F(ServiceHostTest, ListensOnTheIpv6LoopbackOnlyAndPublishesPortAndTokenToTheUser) {
    Start({.serviceFolder = folder.string()});
    const int port = host->GetPort();
    ASSERT_GT(port, 0);

    // The listening sockets of this port, from the kernel's tables.
    const auto listeners = [port](const char* table) {
        std::ifstream in(table);
        std::string line;
        // The first line of the table holds the column headings.
        std::getline(in, line);
        std::vector<std::string> local;
        char hex[8];
        // The kernel writes the port as four hexadecimal digits after a colon: port 8080 would be
        // ":1F90". These five characters and the closing zero fit the eight of the buffer.
        std::snprintf(hex, sizeof hex, ":%04X", port);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, address, remote, state;
            fields >> slot >> address >> remote >> state;
            // "0A" is the kernel's code for a listening socket, which keeps connections on the
            // same port out of the list. The last five characters are the port, the rest is the
            // address.
            if (state == "0A" && address.size() > 5 && address.substr(address.size() - 5) == hex)
                local.push_back(address.substr(0, address.size() - 5));
        }
        return local;
    };
    // The address ::1 as the kernel prints it, in four 32-bit words of the machine's byte order:
    // on a little-endian machine the last word, 1, reads 01000000.
    EXPECT_EQ(listeners("/proc/net/tcp6"), std::vector<std::string>{"00000000000000000000000001000000"});
    EXPECT_TRUE(listeners("/proc/net/tcp").empty());
    Client reached(port, "::1");
    EXPECT_THROW(Client(port, "127.0.0.1"), servicetest::TTransportException);

    const std::string file = host->GetServiceFilePath();
    EXPECT_EQ(file, (folder / ("service-" + std::to_string(getpid()))).string());
    struct stat status {};
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    // Only the permission bits are compared: read and write for the owner, nothing for others,
    // since the file contains the token.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "port=" + std::to_string(port) + "\ntoken=" + host->GetToken() + "\n");

    host.reset();
    EXPECT_FALSE(std::filesystem::exists(file)) << "the service file outlives the service";
}

TEST_F(ServiceHostTest, APortThatCannotBeBoundIsReportedOnceOnTheGuiThread) {
    Start();
    // Static, because Qt's application object keeps referring to argc and argv for as long as it
    // lives.
    static int argc = 1;
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    auto qt = std::make_unique<CKivanoApp>(argc, argv);
    const std::thread::id gui = std::this_thread::get_id();
    std::thread::id shownOn;
    std::vector<MessageBoxRequest> shown;
    // Takes the place of the real message box, which would wait for a user. It records the request
    // and the thread that asked for it.
    ScopedMessageBoxResponder record([&](const MessageBoxRequest& request) {
        shown.push_back(request);
        shownOn = std::this_thread::get_id();
        return MessageBoxAnswer::Ok;
    });
    {
        PluginToolkitServer taken(ServiceHandlers(handlers),
                                  {.port = host->GetPort(), .reportFailure = ShowPluginServiceFailure});
        EXPECT_EQ(taken.GetPort(), 0);
        // The report is shown on the GUI thread, which is this one, so the waiting loop itself
        // must process events and run the idle work; a plain wait would never see the message.
        ASSERT_TRUE(Eventually([&] {
            QCoreApplication::processEvents();
            qt->OnIdle(0);
            return !shown.empty();
        }));
        // More idle passes after the message has come, to show that it is not repeated.
        for (int pass = 0; pass < 5; ++pass)
            qt->OnIdle(pass);
    }
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text.rfind("Error running plugin toolkit services: ", 0), 0u) << shown[0].text;
    EXPECT_EQ(shown[0].icon, MessageBoxIcon::Warning);
    EXPECT_EQ(shownOn, gui);
    // The first host goes on serving.
    auto client = Authenticated();
    EXPECT_TRUE(client->zrt->SaveBuffer("x"));
    qt.reset();
}

TEST_F(ServiceHostTest, ConnectionsAreServedSideBySide) {
    Start();
    // A's call waits for its thread; B is answered meanwhile.
    auto a = Authenticated();
    // -1 stands for no answer yet, which keeps it apart from an answer of false (0) or true (1).
    std::atomic<int> answer{-1};
    std::thread waiting([&] { answer = a->zrt->SaveBuffer("park") ? 1 : 0; });
    // Waits until the call has really reached its handler; asking B earlier would not show that it
    // is served while A is blocked.
    ASSERT_TRUE(Eventually([&] { return handlers.calls->WaitingCount() == 1; }));
    auto b = Authenticated();
    EXPECT_TRUE(b->zrt->SaveBuffer("x"));
    EXPECT_EQ(answer.load(), -1);
    queue.RunAll();
    waiting.join();
    EXPECT_EQ(answer.load(), 1);

    // Eight clients making 50 calls each at once all get their own answers.
    std::vector<std::thread> clients;
    std::atomic<int> right{0};
    for (int c = 0; c < 8; ++c)
        clients.emplace_back([&, c] {
            auto client = Authenticated();
            for (int i = 0; i < 50; ++i) {
                // The name is unique to the client and the call, such as "Main.c3_17", so an
                // answer that went to the wrong connection or call is not counted as right.
                const std::string name = "Main.c" + std::to_string(c) + "_" + std::to_string(i);
                thriftzrt::KivObjectResult result;
                client->model->GetKivObject(result, name);
                if (result.__isset.Object && result.Object.completeName == name)
                    ++right;
            }
        });
    for (auto& thread : clients)
        thread.join();
    EXPECT_EQ(right.load(), 8 * 50);
}

TEST_F(ServiceHostTest, StoppingAnswersTheWaitingCallsAndEndsItsThreads) {
    Start();
    auto client = Authenticated();
    std::string answer;
    std::thread waiting([&] {
        try {
            client->zrt->SaveBuffer("park");
            answer = "answered normally";
        } catch (const TApplicationException& error) {
            answer = error.what();
        }
    });
    ASSERT_TRUE(Eventually([&] { return handlers.calls->WaitingCount() == 1; }));
    host.reset(); // returns only once the server's threads have ended
    // The answer is written by the other thread, so it may be read only after the join.
    waiting.join();
    EXPECT_EQ(answer, PluginToolkitServer::ClosingText);
    EXPECT_TRUE(client->ReadsEndOfFile());
    queue.RunAll(); // the task that came too late finds its call answered
}

// Whether the peer has closed the connection, waiting at most `waitMs` for it: the socket reads
// the end of the stream (or a reset); data or silence is no close.
bool ClosedByPeer(Client& client, int waitMs) {
    pollfd entry{client.socket->getSocketFD(), POLLIN, 0};
    if (poll(&entry, 1, waitMs) != 1)
        return false;
    char byte = 0;
    // Peeks at the byte without taking it from the stream, so the connection can still be used
    // after the question, and does not wait, as poll has done that already.
    const ssize_t got = recv(entry.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno == ECONNRESET);
}

// The guard time as the plain number of milliseconds that poll takes.
constexpr int GuardMs = static_cast<int>(std::chrono::milliseconds(kiv_test::kHangGuard).count());

TEST_F(ServiceHostTest, ConnectionsWithoutTheTokenAreFewShortLivedAndSmall) {
    Start({.maxConnectionsBeforeToken = 3, .tokenDeadline = std::chrono::milliseconds(3000)});
    // A fourth idle connection shuts the oldest down; the others wait on. (Each sends the first
    // byte of a frame: the listening socket takes a connection only once it has data.)
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < 4; ++i) {
        idle.push_back(std::make_unique<Client>(host->GetPort()));
        idle.back()->socket->write(reinterpret_cast<const std::uint8_t*>("\0"), 1);
    }
    EXPECT_TRUE(ClosedByPeer(*idle[0], GuardMs)) << "the oldest idle connection stays";
    // Asked with no waiting time: the newest connection must still be open at this moment, well
    // before its deadline.
    EXPECT_FALSE(ClosedByPeer(*idle[3], 0));
    // A client that presents its token gets in beside them and is served.
    auto client = Authenticated();
    EXPECT_TRUE(client->zrt->SaveBuffer("x"));
    // The others end at their deadline for the token.
    for (int i = 2; i < 4; ++i)
        EXPECT_TRUE(ClosedByPeer(*idle[static_cast<std::size_t>(i)], GuardMs)) << "idle connection " << i;
    // So does one that trickles its bytes, however short the pause between them.
    Client trickling(host->GetPort());
    // Announces 10000 bytes and sends none of them. The loop adds one byte at a time, 100 at most,
    // so the frame is never complete. With up to 100 ms of waiting per byte it can last about 10
    // seconds, well past the deadline of 3.
    trickling.WriteRaw(10000, "");
    bool closed = false;
    for (int i = 0; i < 100 && !closed; ++i) {
        try {
            trickling.socket->write(reinterpret_cast<const std::uint8_t*>("x"), 1);
            closed = ClosedByPeer(trickling, 100);
        } catch (const servicetest::TTransportException&) {
            closed = true; // the write found the connection closed
        }
    }
    EXPECT_TRUE(closed) << "a connection that trickles its bytes outlives its deadline";
    // Before the token a frame of a mebibyte is refused at once; after it, it is read.
    Client large(host->GetPort());
    large.WriteRaw(1 << 20, "");
    EXPECT_TRUE(ClosedByPeer(large, GuardMs));
    // Exactly one line: the frame of 10000 bytes announced by the trickling client was within the
    // limit, and only the mebibyte was refused for its size.
    EXPECT_TRUE(Eventually([&] { return log.Count("Received an oversized frame") == 1; })) << log.Text();
    // This client has been connected for longer than the token deadline, so the call also shows
    // that the deadline ends once the token has been given.
    EXPECT_TRUE(client->zrt->SaveBuffer(std::string(1 << 20, 'p')));
    EXPECT_EQ(log.Count("PLUGIN WARNING  The service closed the oldest of 3 connections"), 2) << log.Text();
}

TEST_F(ServiceHostTest, ServiceFilesOfProcessesThatEndedAreRemovedAtTheStart) {
    // A process id that no process has now: a child that ended and was collected.
    const pid_t ended = fork();
    ASSERT_GE(ended, 0);
    // The child leaves at once through _exit, without running the test program's destructors or
    // exit handlers a second time.
    if (ended == 0)
        _exit(0);
    int status = 0;
    // Until it is collected, an ended child still occupies its process id and would count as
    // existing.
    ASSERT_EQ(waitpid(ended, &status, 0), ended);
    const std::string dead = "service-" + std::to_string(ended);
    const std::string living = "service-" + std::to_string(getppid());
    // The names cover both sides of the rule: the dead process's file and its ".new" sibling go,
    // while the file of the running parent process, one whose ending is no number and one without
    // the prefix stay.
    for (const std::string& name :
         {dead, dead + ".new", living, std::string("service-x1"), std::string("notes")})
        std::ofstream(folder / name) << "port=1\ntoken=t\n";
    Start({.serviceFolder = folder.string()});
    EXPECT_FALSE(std::filesystem::exists(folder / dead));
    EXPECT_FALSE(std::filesystem::exists(folder / (dead + ".new")));
    for (const std::string& kept : {living, std::string("service-x1"), std::string("notes")})
        EXPECT_TRUE(std::filesystem::exists(folder / kept)) << kept;
    EXPECT_TRUE(std::filesystem::exists(host->GetServiceFilePath()));
}

TEST(DiagnosticRate, AFewLinesPassEachWindowAndTheNextOneCountsTheRest) {
    DiagnosticRate rate(3, std::chrono::seconds(10));
    const DiagnosticRate::Clock::time_point start{};
    std::vector<int> passed;
    std::vector<std::size_t> held;
    // Ten lines in the first second, then one in the next window, then one more a window later.
    for (int i = 0; i < 12; ++i) {
        const auto at = start + (i < 10   ? std::chrono::milliseconds(100 * i)
                                 : i < 11 ? std::chrono::milliseconds(10500)
                                          : std::chrono::milliseconds(20600));
        std::size_t before = 0;
        if (rate.Admit(at, before)) {
            passed.push_back(i);
            held.push_back(before);
        }
    }
    EXPECT_EQ(passed, (std::vector<int>{0, 1, 2, 10, 11}));
    EXPECT_EQ(held, (std::vector<std::size_t>{0, 0, 0, 7, 0}));
}

TEST(ServiceCalls, EveryCallIsAnswered) {
    struct Case {
        const char* what;
        // What happens to the parked task while its caller waits: it runs, it is destroyed without
        // running, or the calls are closed over it.
        std::function<void(ParkedQueue&, ServiceCalls&)> then;
        const char* failure; // null: the task's own result
    };
    const Case cases[] = {
        {"the task runs", [](ParkedQueue& q, ServiceCalls&) { q.RunAll(); }, nullptr},
        {"the queue drops the task", [](ParkedQueue& q, ServiceCalls&) { q.parked.clear(); },
         ServiceCalls::DroppedText},
        {"the calls close", [](ParkedQueue&, ServiceCalls& calls) { calls.CloseAll("closing"); }, "closing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParkedQueue queue;
        ServiceCalls calls;
        std::string answer;
        // Run blocks until the call is answered, so it needs a thread of its own while the test
        // acts on the queue.
        std::thread waiting([&] {
            try {
                answer = std::to_string(calls.Run<int>(queue.Post(), [] { return 42; }));
            } catch (const std::runtime_error& error) {
                answer = error.what();
            }
        });
        // The task must be parked before the case acts on it; running or clearing an empty queue
        // would leave the caller waiting.
        ASSERT_TRUE(Eventually([&] {
            std::lock_guard<std::mutex> hold(queue.lock);
            return queue.parked.size() == 1;
        }));
        c.then(queue, calls);
        waiting.join();
        EXPECT_EQ(answer, c.failure ? c.failure : "42");
        EXPECT_EQ(calls.WaitingCount(), 0u);
    }
    // Closing while the task runs waits for the task: it may write into the caller's result.
    {
        ServiceCalls calls;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> running{false};
        std::thread runner;
        // The task gets its own thread, so the caller waits in Run while the task is held at the
        // promise. The thread object is joined only after the caller has returned, when it has
        // surely been assigned.
        const ServiceCalls::Post onOwnThread = [&](std::function<void()> f) {
            runner = std::thread(std::move(f));
        };
        std::string answer;
        std::thread waiting([&] {
            answer = std::to_string(calls.Run<int>(onOwnThread, [&] {
                running = true;
                released.wait();
                return 7;
            }));
        });
        ASSERT_TRUE(Eventually([&] { return running.load(); }));
        // Returns although the task is still held, as the promise is fulfilled only on the next
        // line. It is the caller's Run that goes on waiting, and it gets the task's 7 rather than
        // the closing text.
        calls.CloseAll("closing");
        release.set_value();
        waiting.join();
        runner.join();
        EXPECT_EQ(answer, "7");
    }
    // After closing, a call fails at once without reaching the queue; a task's own exception
    // reaches its caller.
    ServiceCalls calls;
    ParkedQueue queue;
    // Runs the task inside the post itself, before Run begins to wait, so the outcome must be kept
    // for the caller. The exception arrives with its own type: std::logic_error is no
    // std::runtime_error, which is what closed calls throw.
    const ServiceCalls::Post runNow = [](std::function<void()> f) { f(); };
    EXPECT_THROW(calls.Run<void>(runNow, [] { throw std::logic_error("task failed"); }), std::logic_error);
    calls.CloseAll("closed");
    EXPECT_THROW(calls.Run<int>(queue.Post(), [] { return 1; }), std::runtime_error);
    EXPECT_TRUE(queue.parked.empty());
}

} // namespace
