// A libFuzzer target for what the remote-control service reads from a connection: the input is
// the bytes a client sends, served from memory by the service's own frame transport, binary
// protocol and connection processor (the session service and the five services behind the gate
// of the session token), in Thrift's connection loop as the threaded server runs it. The first
// byte chooses the case: odd, the bytes follow a first frame that presents the session token
// (the frames after the token); even, the bytes come alone (the frames before it). The handlers
// answer every call with empty results; what the real ones do is tested with the engine.
//
// Refusals and closed connections are the expected outcome of most inputs; a crash, a hang, a
// leak, a sanitizer report or a broken promise (abort) is a defect. The promises: the frame that
// presents the token is answered first, with success; before the token (and without its text
// anywhere in the input) no handler answers a call.
//
// Built only with -DKIVANO_FUZZ=ON and clang; not run by CI. A short run:
//   service_frames_fuzz -max_total_time=60 gui/fuzz/corpus/service_frames

#include "gui/services/ServiceConnections.h"
#include "gui/services/ServiceHandlers.h"
#include "gui/services/thrift/SessionService.h"

#include "core/LogSystem.h"

#include <thrift/TOutput.h>
#include <thrift/TProcessor.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TMultiplexedProtocol.h>
#include <thrift/server/TConnectedClient.h>
#include <thrift/transport/TBufferTransports.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TMessageType;
using apache::thrift::transport::TFramedTransport;
using apache::thrift::transport::TMemoryBuffer;

// The session's token (as the service makes them: 64 lower-case hexadecimal digits).
const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

[[noreturn]] void Fail(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::abort();
}

void Quiet(const char*) {}

ServiceHandlers NullHandlers() {
    ServiceHandlers handlers;
    handlers.model = std::make_shared<thriftzrt::ModelServiceNull>();
    handlers.zrt = std::make_shared<thriftzrt::ZRTServiceNull>();
    handlers.compound = std::make_shared<thriftzrt::ZRTCompoundServiceNull>();
    handlers.modelPlugin = std::make_shared<thriftzrt::KivanoModelPluginServiceNull>();
    handlers.pluginInfo = std::make_shared<thriftzrt::PluginInfoServiceNull>();
    return handlers;
}

// The frame of a client's first call, Authenticate with the session's token, as a client sends it.
std::string AuthenticateFrame() {
    auto buffer = std::make_shared<TMemoryBuffer>();
    auto framed = std::make_shared<TFramedTransport>(buffer);
    auto protocol = std::make_shared<TBinaryProtocol>(framed);
    thriftzrt::SessionServiceClient client(
        std::make_shared<apache::thrift::protocol::TMultiplexedProtocol>(protocol, "SessionService"));
    client.send_Authenticate(kToken);
    return buffer->getBufferAsString();
}

struct Service {
    std::shared_ptr<apache::thrift::transport::TTransportFactory> transports = MakeServiceTransportFactory();
    std::shared_ptr<apache::thrift::protocol::TProtocolFactory> protocols = MakeServiceProtocolFactory();
    std::shared_ptr<apache::thrift::TProcessorFactory> processors =
        MakeServiceProcessorFactory(NullHandlers(), kToken);
    std::string authenticate = AuthenticateFrame();
};

// One message of the replies: its name and type; false at their end or at a reply that is no
// message.
bool ReadReply(TBinaryProtocol& replies, std::string& name, TMessageType& type) {
    try {
        std::int32_t sequence = 0;
        replies.readMessageBegin(name, type, sequence);
        replies.skip(apache::thrift::protocol::T_STRUCT);
        replies.readMessageEnd();
        replies.getTransport()->readEnd();
        return true;
    } catch (const apache::thrift::TException&) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Service service = [] {
        LogSystem::Instance().Configure("");
        apache::thrift::GlobalOutput.setOutputFunction(&Quiet);
        return Service();
    }();
    if (size == 0)
        return 0;
    const bool afterToken = (data[0] & 1) != 0;
    std::string bytes = afterToken ? service.authenticate : std::string();
    bytes.append(reinterpret_cast<const char*>(data) + 1, size - 1);

    // The connection's bytes in, its replies out, as the threaded server sets a connection up.
    auto connection = std::make_shared<TMemoryBuffer>(reinterpret_cast<std::uint8_t*>(bytes.data()),
                                                      static_cast<std::uint32_t>(bytes.size()));
    auto replies = std::make_shared<TMemoryBuffer>();
    auto input = service.transports->getTransport(connection);
    auto output = service.transports->getTransport(replies);
    auto inputProtocol = service.protocols->getProtocol(input);
    auto outputProtocol = service.protocols->getProtocol(output);
    const apache::thrift::TConnectionInfo info{inputProtocol, outputProtocol, connection};
    auto processor = service.processors->getProcessor(info);
    apache::thrift::server::TConnectedClient(processor, inputProtocol, outputProtocol, nullptr, connection)
        .run();

    // The replies, read as a client reads them.
    auto reader = std::make_shared<TBinaryProtocol>(std::make_shared<TFramedTransport>(replies));
    if (afterToken) {
        try {
            thriftzrt::SessionServiceClient(reader).recv_Authenticate();
        } catch (const apache::thrift::TException& error) {
            Fail(std::string("the session's token was not answered first with success: ") + error.what());
        }
    }
    std::string name;
    TMessageType type{};
    const bool tokenInInput = bytes.find(kToken) != std::string::npos;
    while (ReadReply(*reader, name, type))
        if (!afterToken && !tokenInInput && type == apache::thrift::protocol::T_REPLY &&
            name != "Authenticate")
            Fail("\"" + name + "\" was answered before the session's token");
    return 0;
}
