#include "gui/services/PluginToolkitServer.h"

#include "gui/services/ServiceConnections.h"
#include "gui/services/ServiceDiagnostics.h"
#include "gui/services/ServiceHandlers.h"
#include "gui/services/ServiceLimits.h"
#include "gui/services/SessionToken.h"
#include "gui/services/thrift/SessionService.h"

#include "core/LogSystem.h"

#include <thrift/TApplicationException.h>
#include <thrift/TConfiguration.h>
#include <thrift/TOutput.h>
#include <thrift/processor/TMultiplexedProcessor.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/protocol/TVirtualProtocol.h>
#include <thrift/server/TThreadedServer.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TServerSocket.h>
#include <thrift/transport/TSocket.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <future>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>

using apache::thrift::TApplicationException;
using apache::thrift::TProcessor;
using apache::thrift::protocol::TProtocol;
using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportException;

namespace {

// Thrift's own diagnostics (a connection that died, a refused message) go to the log, at a
// bounded rate, while any host lives; the library's own output comes back after the last one.
void LogThriftDiagnostic(const char* text) {
    LogServiceDiagnostic(text);
}

std::mutex diagnosticsLock;
int diagnosticsUsers = 0;

void UseThriftDiagnostics(bool use) {
    std::lock_guard<std::mutex> hold(diagnosticsLock);
    diagnosticsUsers += use ? 1 : -1;
    if (use && diagnosticsUsers == 1)
        apache::thrift::GlobalOutput.setOutputFunction(&LogThriftDiagnostic);
    else if (!use && diagnosticsUsers == 0)
        apache::thrift::GlobalOutput.setOutputFunction(&apache::thrift::TOutput::errorTimeWrapper);
}

class ClientSocket;

// The connections that have not presented the token yet, oldest first. When one more comes than
// the limit allows, the oldest is shut down: a peer that opens connections and sends nothing
// holds only so many threads and descriptors, and a client that presents its token at once still
// gets in.
struct WaitingConnections {
    std::mutex lock;
    std::list<ClientSocket*> waiting;
    std::size_t limit = 1;
    std::chrono::milliseconds deadline{0};

    // Enters the socket, shutting the oldest down when there is no room: answers how many were.
    std::size_t Enter(ClientSocket* socket);
};

// A connection's socket. Until the token is presented it is among the waiting connections and
// every read ends at the connection's deadline, however the peer trickles its bytes.
class ClientSocket : public TSocket {
public:
    ClientSocket(THRIFT_SOCKET socket, std::shared_ptr<THRIFT_SOCKET> interrupt,
                 std::shared_ptr<WaitingConnections> waiting)
        : TSocket(socket, std::move(interrupt)), m_waiting(std::move(waiting)),
          m_deadline(std::chrono::steady_clock::now() + m_waiting->deadline) {}
    ~ClientSocket() override { close(); }
    ClientSocket(const ClientSocket&) = delete;
    ClientSocket& operator=(const ClientSocket&) = delete;

    // The token was presented: no deadline any more, and no longer waiting.
    void Open() {
        Leave();
        m_open = true;
        setRecvTimeout(0);
    }

    void close() override {
        // Under the list's lock: a shut-down of the oldest never meets a descriptor that was
        // closed and given to another connection meanwhile.
        std::lock_guard<std::mutex> hold(m_waiting->lock);
        LeaveLocked();
        TSocket::close();
    }

    std::uint32_t read(std::uint8_t* buffer, std::uint32_t length) override {
        if (!m_open) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                m_deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                throw TTransportException(TTransportException::TIMED_OUT, "No session token in time");
            setRecvTimeout(static_cast<int>(left.count()));
        }
        return TSocket::read(buffer, length);
    }

private:
    friend struct WaitingConnections;

    void Leave() {
        std::lock_guard<std::mutex> hold(m_waiting->lock);
        LeaveLocked();
    }
    void LeaveLocked() {
        if (m_listed)
            m_waiting->waiting.remove(this);
        m_listed = false;
    }

    std::shared_ptr<WaitingConnections> m_waiting;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_listed = false; // guarded by the list's lock
    bool m_open = false;
};

std::size_t WaitingConnections::Enter(ClientSocket* socket) {
    std::lock_guard<std::mutex> hold(lock);
    std::size_t shut = 0;
    while (!waiting.empty() && waiting.size() >= limit) {
        ClientSocket* oldest = waiting.front();
        waiting.pop_front();
        oldest->m_listed = false;
        ::shutdown(oldest->getSocketFD(), SHUT_RDWR);
        ++shut;
    }
    waiting.push_back(socket);
    socket->m_listed = true;
    return shut;
}

// The listening socket: its connections are ClientSockets among the waiting ones, and an accept
// that fails (no file descriptor left, for one) closes the connection it could not take and goes
// on listening.
class ServiceServerSocket : public apache::thrift::transport::TServerSocket {
public:
    ServiceServerSocket(const std::string& address, int port, std::shared_ptr<WaitingConnections> waiting)
        : TServerSocket(address, port), m_waiting(std::move(waiting)) {
        m_spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    ~ServiceServerSocket() override {
        if (m_spare >= 0)
            ::close(m_spare);
    }
    ServiceServerSocket(const ServiceServerSocket&) = delete;
    ServiceServerSocket& operator=(const ServiceServerSocket&) = delete;

protected:
    std::shared_ptr<TSocket> createSocket(THRIFT_SOCKET client) override {
        return std::make_shared<ClientSocket>(
            client, interruptableChildren_ ? pChildInterruptSockReader_ : nullptr, m_waiting);
    }

    std::shared_ptr<TTransport> acceptImpl() override {
        std::shared_ptr<TTransport> client;
        try {
            client = TServerSocket::acceptImpl();
        } catch (const TTransportException& error) {
            // Interrupted: the host stops; not open: there is nothing to listen on.
            if (error.getType() == TTransportException::INTERRUPTED ||
                error.getType() == TTransportException::NOT_OPEN)
                throw;
            DropWaitingConnection();
            LogServiceDiagnostic(std::string("The service could not take a connection (") + error.what() +
                                 "); it closed it and goes on listening.");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            throw TTransportException(TTransportException::TIMED_OUT); // the serve loop goes on
        }
        if (const auto socket = std::dynamic_pointer_cast<ClientSocket>(client)) {
            if (m_waiting->Enter(socket.get()) > 0)
                LogServiceDiagnostic("The service closed the oldest of " + std::to_string(m_waiting->limit) +
                                     " connections that wait for their session token.");
        }
        return client;
    }

private:
    // Takes the connection that the failed accept left waiting and closes it: the spare
    // descriptor makes room for it.
    void DropWaitingConnection() {
        if (m_spare >= 0) {
            ::close(m_spare);
            m_spare = -1;
        }
        pollfd entry{getSocketFD(), POLLIN, 0};
        if (poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0) {
            const int taken = accept4(getSocketFD(), nullptr, nullptr, SOCK_CLOEXEC);
            if (taken >= 0)
                ::close(taken);
        }
        m_spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
    }

    std::shared_ptr<WaitingConnections> m_waiting;
    int m_spare = -1;
};

// What one connection knows of itself: whether it has presented the session token, and the
// parts of it whose limits rise when it does.
struct ConnectionState {
    bool authenticated = false;
    std::shared_ptr<ClientSocket> socket;
    std::shared_ptr<apache::thrift::transport::TFramedTransport> input;
    std::shared_ptr<apache::thrift::protocol::TBinaryProtocol> protocol;

    // Before the token: small frames, strings and lists.
    void Limit() {
        if (input)
            input->setMaxFrameSize(servicelimits::MaxFrameSizeBeforeToken);
        if (protocol) {
            protocol->setStringSizeLimit(servicelimits::MaxFrameSizeBeforeToken);
            protocol->setContainerSizeLimit(servicelimits::MaxContainerSizeBeforeToken);
        }
    }
    // The token was presented: the service's own limits.
    void Open() {
        authenticated = true;
        if (socket)
            socket->Open();
        if (input)
            input->setMaxFrameSize(servicelimits::MaxFrameSize);
        if (protocol) {
            protocol->setStringSizeLimit(servicelimits::MaxStringSize);
            protocol->setContainerSizeLimit(servicelimits::MaxContainerSize);
        }
    }
};

// The session service of one connection: the right token opens the other services, a wrong
// one closes them again (and the gate closes the connection).
class SessionHandler : public thriftzrt::SessionServiceIf {
public:
    SessionHandler(std::shared_ptr<ConnectionState> state, std::string token)
        : m_state(std::move(state)), m_token(std::move(token)) {}
    void Authenticate(const std::string& token) override {
        if (IsSessionToken(token, m_token)) {
            m_state->Open();
        } else {
            m_state->authenticated = false;
            thriftzrt::InvalidInput error;
            error.__set_message("Invalid session token");
            throw error;
        }
    }

private:
    std::shared_ptr<ConnectionState> m_state;
    std::string m_token;
};

// The session service's processor: after a wrong token the connection ends.
class SessionProcessor : public TProcessor {
public:
    SessionProcessor(std::shared_ptr<ConnectionState> state, std::string token)
        : m_state(state), m_inner(std::make_shared<thriftzrt::SessionServiceProcessor>(
                              std::make_shared<SessionHandler>(state, std::move(token)))) {}
    bool process(std::shared_ptr<TProtocol> in, std::shared_ptr<TProtocol> out, void* context) override {
        return m_inner->process(in, out, context) && m_state->authenticated;
    }

private:
    std::shared_ptr<ConnectionState> m_state;
    std::shared_ptr<TProcessor> m_inner;
};

// One of the five services as a connection sees it: before the token, every call is refused
// with an application exception and the connection ends; no handler runs.
class GatedProcessor : public TProcessor {
public:
    GatedProcessor(std::shared_ptr<TProcessor> inner, std::shared_ptr<ConnectionState> state)
        : m_inner(std::move(inner)), m_state(std::move(state)) {}
    bool process(std::shared_ptr<TProtocol> in, std::shared_ptr<TProtocol> out, void* context) override {
        if (m_state->authenticated)
            return m_inner->process(in, out, context);
        std::string name;
        apache::thrift::protocol::TMessageType type;
        std::int32_t sequence = 0;
        in->readMessageBegin(name, type, sequence);
        const TApplicationException refusal(TApplicationException::UNKNOWN, "Session token required");
        out->writeMessageBegin(name, apache::thrift::protocol::T_EXCEPTION, sequence);
        refusal.write(out.get());
        out->writeMessageEnd();
        out->getTransport()->writeEnd();
        out->getTransport()->flush();
        return false;
    }

private:
    std::shared_ptr<TProcessor> m_inner;
    std::shared_ptr<ConnectionState> m_state;
};

// Makes each connection its own multiplexer: the five shared service processors behind the
// connection's gate, and its session service.
class GateFactory : public apache::thrift::TProcessorFactory {
public:
    GateFactory(const ServiceHandlers& handlers, std::string token) : m_token(std::move(token)) {
        m_services = {
            {"ModelService", std::make_shared<thriftzrt::ModelServiceProcessor>(handlers.model)},
            {"ZRTService", std::make_shared<thriftzrt::ZRTServiceProcessor>(handlers.zrt)},
            {"ZRTCompoundService",
             std::make_shared<thriftzrt::ZRTCompoundServiceProcessor>(handlers.compound)},
            {"KivanoModelPluginService",
             std::make_shared<thriftzrt::KivanoModelPluginServiceProcessor>(handlers.modelPlugin)},
            {"PluginInfoService",
             std::make_shared<thriftzrt::PluginInfoServiceProcessor>(handlers.pluginInfo)},
        };
    }
    std::shared_ptr<TProcessor> getProcessor(const apache::thrift::TConnectionInfo& connection) override {
        auto state = std::make_shared<ConnectionState>();
        state->socket = std::dynamic_pointer_cast<ClientSocket>(connection.transport);
        if (connection.input) {
            state->input = std::dynamic_pointer_cast<apache::thrift::transport::TFramedTransport>(
                connection.input->getTransport());
            state->protocol =
                std::dynamic_pointer_cast<apache::thrift::protocol::TBinaryProtocol>(connection.input);
        }
        state->Limit();
        auto multiplexer = std::make_shared<apache::thrift::TMultiplexedProcessor>();
        for (const auto& [name, processor] : m_services)
            multiplexer->registerProcessor(name, std::make_shared<GatedProcessor>(processor, state));
        multiplexer->registerProcessor("SessionService", std::make_shared<SessionProcessor>(state, m_token));
        return multiplexer;
    }

private:
    std::vector<std::pair<std::string, std::shared_ptr<TProcessor>>> m_services;
    std::string m_token;
};

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TMessageType;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::protocol::TType;

// Whether the message type held in an enumeration object is one of Thrift's, read through its
// bytes: the binary protocol casts a byte of the wire to the enumeration, which need not be one of
// its values.
bool IsKnownMessageType(const TMessageType& value) {
    std::underlying_type_t<TMessageType> raw{};
    static_assert(sizeof raw == sizeof value);
    std::memcpy(&raw, &value, sizeof raw);
    using namespace apache::thrift::protocol;
    return raw == T_CALL || raw == T_REPLY || raw == T_EXCEPTION || raw == T_ONEWAY;
}

// The type a type code of the wire names; a code that names none is invalid data.
TType TypeOfCode(std::int8_t code) {
    using namespace apache::thrift::protocol;
    for (const TType type : {T_STOP, T_VOID, T_BOOL, T_BYTE, T_DOUBLE, T_I16, T_I32, T_U64, T_I64, T_STRING,
                             T_STRUCT, T_MAP, T_SET, T_LIST, T_UTF8, T_UTF16})
        if (code == static_cast<std::int8_t>(type))
            return type;
    throw TProtocolException(TProtocolException::INVALID_DATA, "Unknown type code");
}

// The service's binary protocol: Thrift's, with the service's limits, except that a type code of
// the wire that names no type (of a message, a field or a container's elements) is refused as
// invalid data where it is read, before anything takes it for a type (Thrift's own readers hold
// such a code in the type's enumeration, which cannot hold it). The readers of fields and
// containers are Thrift's otherwise: the same bytes, sizes and limits.
class ServiceBinaryProtocol
    : public apache::thrift::protocol::TVirtualProtocol<ServiceBinaryProtocol,
                                                        apache::thrift::protocol::TBinaryProtocol> {
public:
    explicit ServiceBinaryProtocol(std::shared_ptr<TTransport> transport)
        : TVirtualProtocol(std::move(transport)) {
        setStringSizeLimit(servicelimits::MaxStringSize);
        setContainerSizeLimit(servicelimits::MaxContainerSize);
        setStrict(/*strictRead=*/false, /*strictWrite=*/true);
    }

    std::uint32_t readMessageBegin(std::string& name, TMessageType& type, std::int32_t& sequence) {
        const std::uint32_t read = TBinaryProtocol::readMessageBegin(name, type, sequence);
        if (!IsKnownMessageType(type))
            throw TProtocolException(TProtocolException::INVALID_DATA, "Unknown message type");
        return read;
    }
    std::uint32_t readFieldBegin(std::string& /*name*/, TType& type, std::int16_t& id) {
        std::uint32_t read = ReadType(type);
        if (type == apache::thrift::protocol::T_STOP) {
            id = 0;
            return read;
        }
        return read + readI16(id);
    }
    std::uint32_t readMapBegin(TType& keyType, TType& valueType, std::uint32_t& size) {
        std::uint32_t read = ReadType(keyType);
        read += ReadType(valueType);
        read += ReadSize(size);
        apache::thrift::protocol::TMap map(keyType, valueType, size);
        checkReadBytesAvailable(map);
        return read;
    }
    std::uint32_t readListBegin(TType& elementType, std::uint32_t& size) {
        return ReadElementsBegin<apache::thrift::protocol::TList>(elementType, size);
    }
    std::uint32_t readSetBegin(TType& elementType, std::uint32_t& size) {
        return ReadElementsBegin<apache::thrift::protocol::TSet>(elementType, size);
    }

private:
    // The head of a list or a set: its elements' type and their count.
    template <typename Container> std::uint32_t ReadElementsBegin(TType& elementType, std::uint32_t& size) {
        std::uint32_t read = ReadType(elementType);
        read += ReadSize(size);
        Container container(elementType, size);
        checkReadBytesAvailable(container);
        return read;
    }
    std::uint32_t ReadType(TType& type) {
        std::int8_t code = 0;
        const std::uint32_t read = readByte(code);
        type = TypeOfCode(code);
        return read;
    }
    // A container's size: neither negative nor past the service's limit.
    std::uint32_t ReadSize(std::uint32_t& size) {
        std::int32_t value = 0;
        const std::uint32_t read = readI32(value);
        if (value < 0)
            throw TProtocolException(TProtocolException::NEGATIVE_SIZE);
        if (container_limit_ && value > container_limit_)
            throw TProtocolException(TProtocolException::SIZE_LIMIT);
        size = static_cast<std::uint32_t>(value);
        return read;
    }
};

class ServiceProtocolFactory : public apache::thrift::protocol::TProtocolFactory {
public:
    std::shared_ptr<TProtocol> getProtocol(std::shared_ptr<TTransport> transport) override {
        return std::make_shared<ServiceBinaryProtocol>(std::move(transport));
    }
};

// Frames read by the service are at most the service's frame size.
class LimitedFramedTransportFactory : public apache::thrift::transport::TTransportFactory {
public:
    std::shared_ptr<apache::thrift::transport::TTransport>
    getTransport(std::shared_ptr<apache::thrift::transport::TTransport> transport) override {
        auto configuration = std::make_shared<apache::thrift::TConfiguration>(servicelimits::MaxFrameSize,
                                                                              servicelimits::MaxFrameSize);
        return std::make_shared<apache::thrift::transport::TFramedTransport>(transport, configuration);
    }
};

// Tells the host once that the socket listens (or that serving ended before it did).
class ListeningSignal : public apache::thrift::server::TServerEventHandler {
public:
    void preServe() override {
        listening = true;
        Signal();
    }
    void Signal() {
        std::call_once(m_once, [this] { m_listening.set_value(); });
    }
    std::future<void> Future() { return m_listening.get_future(); }

    std::atomic<bool> listening{false};

private:
    std::once_flag m_once;
    std::promise<void> m_listening;
};

void LogFailure(const std::string& text) {
    LogSystem::Instance().Log("PLUGIN", text + "\n", LogError);
}

// The process id of a service file's name "service-<digits>" (or of its scratch copy
// "service-<digits>.new"), or 0.
pid_t PidOfServiceFile(std::string name) {
    if (name.ends_with(".new"))
        name.resize(name.size() - 4);
    if (!name.starts_with("service-") || name.size() == 8 || name.size() > 18)
        return 0;
    long long value = 0;
    for (const char c : name.substr(8)) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
    }
    return value > 0 && value <= INT32_MAX ? static_cast<pid_t>(value) : 0;
}

// Removes the service files that processes no longer running left behind (a Kivano that was
// killed or crashed), and this process's own from an earlier life of its id: a client reading one
// would try a dead port with a dead token.
void RemoveStaleServiceFiles(const std::string& folder) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const pid_t pid = PidOfServiceFile(entry.path().filename().string());
        struct stat status {};
        if (pid == 0 || lstat(entry.path().c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
            status.st_uid != getuid())
            continue;
        if (pid == getpid() || (kill(pid, 0) != 0 && errno == ESRCH))
            unlink(entry.path().c_str());
    }
}

// Writes "port=" and "token=" lines into a file only the user can read, made complete under a
// temporary name first so that a reader never sees half of it.
std::string WriteServiceFile(const std::string& folder, int port, const std::string& token) {
    const std::string path = folder + "/service-" + std::to_string(getpid());
    const std::string scratch = path + ".new";
    const std::string text = "port=" + std::to_string(port) + "\ntoken=" + token + "\n";
    const auto fail = [&](const char* what) {
        const int error = errno;
        unlink(scratch.c_str());
        throw std::runtime_error("Cannot " + std::string(what) + " the service file " + path + ": " +
                                 std::strerror(error));
    };
    unlink(scratch.c_str());
    const int file = open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0)
        fail("create");
    const bool written =
        fchmod(file, 0600) == 0 && write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (!written) {
        const int error = errno;
        close(file);
        errno = error;
        fail("write");
    }
    if (close(file) != 0)
        fail("write");
    if (rename(scratch.c_str(), path.c_str()) != 0)
        fail("place");
    return path;
}

} // namespace

std::shared_ptr<apache::thrift::transport::TTransportFactory> MakeServiceTransportFactory() {
    return std::make_shared<LimitedFramedTransportFactory>();
}

std::shared_ptr<apache::thrift::protocol::TProtocolFactory> MakeServiceProtocolFactory() {
    return std::make_shared<ServiceProtocolFactory>();
}

std::shared_ptr<apache::thrift::TProcessorFactory>
MakeServiceProcessorFactory(const ServiceHandlers& handlers, const std::string& token) {
    return std::make_shared<GateFactory>(handlers, token);
}

// What the serving thread shares with the host: whether the host stops it, and the service file
// to take away when serving ends by itself (the port no longer listens).
struct ServingEnd {
    std::mutex lock;
    bool stopping = false;
    std::string serviceFile;

    // Called by the serving thread when the serve loop has ended: true when the host did not ask
    // for it; the service file is then gone.
    bool EndedByItself() {
        std::lock_guard<std::mutex> hold(lock);
        if (stopping)
            return false;
        if (!serviceFile.empty())
            unlink(serviceFile.c_str());
        return true;
    }
};

struct PluginToolkitServer::Impl {
    ServiceHandlers handlers;
    Settings settings;
    std::string token;
    std::shared_ptr<ServiceServerSocket> socket;
    std::shared_ptr<apache::thrift::server::TThreadedServer> server;
    std::shared_ptr<ServingEnd> end = std::make_shared<ServingEnd>();
    std::thread serving;
    int port = 0;
    std::string serviceFile;

    // Answers the waiting calls, stops the server and joins its thread.
    void Stop() {
        {
            std::lock_guard<std::mutex> hold(end->lock);
            end->stopping = true;
        }
        handlers.calls->CloseAll(ClosingText);
        server->stop();
        if (serving.joinable())
            serving.join();
    }
};

PluginToolkitServer::PluginToolkitServer(ServiceHandlers handlers, Settings settings)
    : m_impl(std::make_unique<Impl>()) {
    Impl& impl = *m_impl;
    impl.handlers = std::move(handlers);
    impl.settings = std::move(settings);
    impl.token = MakeSessionToken();

    auto waiting = std::make_shared<WaitingConnections>();
    waiting->limit = static_cast<std::size_t>(std::max(1, impl.settings.maxConnectionsBeforeToken));
    waiting->deadline = impl.settings.tokenDeadline;
    impl.socket = std::make_shared<ServiceServerSocket>(impl.settings.address, impl.settings.port, waiting);
    impl.server = std::make_shared<apache::thrift::server::TThreadedServer>(
        MakeServiceProcessorFactory(impl.handlers, impl.token), impl.socket, MakeServiceTransportFactory(),
        MakeServiceProtocolFactory());
    UseThriftDiagnostics(true);
    auto listening = std::make_shared<ListeningSignal>();
    impl.server->setServerEventHandler(listening);
    std::future<void> listened = listening->Future();

    const auto report = impl.settings.reportFailure ? impl.settings.reportFailure : LogFailure;
    impl.serving = std::thread([server = impl.server, listening, report, end = impl.end] {
        std::string failure;
        try {
            server->serve();
            failure = "the service stopped listening";
        } catch (const std::exception& error) {
            failure = error.what();
        }
        if (end->EndedByItself())
            report(FailureText + failure);
        listening->Signal();
    });
    listened.wait();
    impl.port = listening->listening ? impl.socket->getPort() : 0;
    if (impl.port == 0 || impl.settings.serviceFolder.empty())
        return;
    try {
        RemoveStaleServiceFiles(impl.settings.serviceFolder);
        impl.serviceFile = WriteServiceFile(impl.settings.serviceFolder, impl.port, impl.token);
    } catch (...) {
        impl.Stop();
        UseThriftDiagnostics(false);
        throw;
    }
    std::lock_guard<std::mutex> hold(impl.end->lock);
    impl.end->serviceFile = impl.serviceFile;
}

void PluginToolkitServer::CloseCalls() {
    m_impl->handlers.calls->CloseAll(ClosingText);
}

PluginToolkitServer::~PluginToolkitServer() {
    Impl& impl = *m_impl;
    if (!impl.serviceFile.empty())
        unlink(impl.serviceFile.c_str());
    impl.Stop();
    impl.server.reset();
    impl.socket.reset();
    UseThriftDiagnostics(false);
}

int PluginToolkitServer::GetPort() const {
    return m_impl->port;
}

const std::string& PluginToolkitServer::GetToken() const {
    return m_impl->token;
}

const std::string& PluginToolkitServer::GetServiceFilePath() const {
    return m_impl->serviceFile;
}
