#include "gui/services/PluginToolkitServer.h"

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
#include <thrift/server/TThreadedServer.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TServerSocket.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

using apache::thrift::TApplicationException;
using apache::thrift::TProcessor;
using apache::thrift::protocol::TProtocol;

namespace {

// Thrift's own diagnostics (a connection that died, a refused message) go to the log while any
// host lives; the library's own output comes back after the last one.
void LogThriftDiagnostic(const char* text) {
    LogSystem::Instance().Log("PLUGIN", std::string(text) + "\n", LogWarning);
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

// What one connection knows of itself: whether it has presented the session token.
struct ConnectionState {
    bool authenticated = false;
};

// The session service of one connection: the right token opens the other services, a wrong
// one closes them again (and the gate closes the connection).
class SessionHandler : public thriftzrt::SessionServiceIf {
public:
    SessionHandler(std::shared_ptr<ConnectionState> state, std::string token)
        : m_state(std::move(state)), m_token(std::move(token)) {}
    void Authenticate(const std::string& token) override {
        m_state->authenticated = IsSessionToken(token, m_token);
        if (!m_state->authenticated) {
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
    std::shared_ptr<TProcessor> getProcessor(const apache::thrift::TConnectionInfo&) override {
        auto state = std::make_shared<ConnectionState>();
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

struct PluginToolkitServer::Impl {
    ServiceHandlers handlers;
    Settings settings;
    std::string token;
    std::shared_ptr<apache::thrift::transport::TServerSocket> socket;
    std::shared_ptr<apache::thrift::server::TThreadedServer> server;
    std::thread serving;
    int port = 0;
    std::string serviceFile;

    // Answers the waiting calls, stops the server and joins its thread.
    void Stop() {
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

    impl.socket =
        std::make_shared<apache::thrift::transport::TServerSocket>(impl.settings.address, impl.settings.port);
    auto protocols = std::make_shared<apache::thrift::protocol::TBinaryProtocolFactory>(
        servicelimits::MaxStringSize, servicelimits::MaxContainerSize, /*strictRead=*/false,
        /*strictWrite=*/true);
    impl.server = std::make_shared<apache::thrift::server::TThreadedServer>(
        std::make_shared<GateFactory>(impl.handlers, impl.token), impl.socket,
        std::make_shared<LimitedFramedTransportFactory>(), protocols);
    UseThriftDiagnostics(true);
    auto listening = std::make_shared<ListeningSignal>();
    impl.server->setServerEventHandler(listening);
    std::future<void> listened = listening->Future();

    const auto report = impl.settings.reportFailure ? impl.settings.reportFailure : LogFailure;
    impl.serving = std::thread([server = impl.server, listening, report] {
        try {
            server->serve();
        } catch (const std::exception& error) {
            report(FailureText + std::string(error.what()));
        }
        listening->Signal();
    });
    listened.wait();
    impl.port = listening->listening ? impl.socket->getPort() : 0;
    if (impl.port == 0 || impl.settings.serviceFolder.empty())
        return;
    try {
        impl.serviceFile = WriteServiceFile(impl.settings.serviceFolder, impl.port, impl.token);
    } catch (...) {
        impl.Stop();
        UseThriftDiagnostics(false);
        throw;
    }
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
