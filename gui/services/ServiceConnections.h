#pragma once
// What the service host serves each connection with, apart from its sockets: the frame transport
// over the connection's bytes (frames up to the service's size), the binary protocol over the
// frames, and the connection's own processor: its session service and, behind the gate of the
// session token, the five services over the handlers. The host hands them to Thrift's threaded
// server; they take any transport, so a connection's bytes can also be served from memory.

#include <memory>
#include <string>

namespace apache::thrift {
class TProcessorFactory;
namespace protocol {
class TProtocolFactory;
}
namespace transport {
class TTransportFactory;
}
} // namespace apache::thrift

struct ServiceHandlers;

std::shared_ptr<apache::thrift::transport::TTransportFactory> MakeServiceTransportFactory();
// Thrift's binary protocol with the service's limits, which refuses a type code of the wire that
// names no type (of a message, a field or a container's elements).
std::shared_ptr<apache::thrift::protocol::TProtocolFactory> MakeServiceProtocolFactory();
// A connection's processor starts with the limits of a connection before the token (see
// ServiceLimits.h) and opens the five services when the session's token is presented.
std::shared_ptr<apache::thrift::TProcessorFactory>
MakeServiceProcessorFactory(const ServiceHandlers& handlers, const std::string& token);
