#pragma once
// The remote-control service's tests: a real Thrift client over the loopback address, as another
// program would connect (framed transport, binary protocol, one multiplexed name per service),
// with the service's size limits on what it reads and a receive time-out as a hang guard only.

#include "gui/services/ServiceLimits.h"
#include "gui/services/thrift/KivanoModelPluginService.h"
#include "gui/services/thrift/ModelService.h"
#include "gui/services/thrift/PluginInfoService.h"
#include "gui/services/thrift/SessionService.h"
#include "gui/services/thrift/ZRTCompoundService.h"
#include "gui/services/thrift/ZRTService.h"

#include "core/tests/Eventually.h"

#include <thrift/TApplicationException.h>
#include <thrift/TConfiguration.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TMultiplexedProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace servicetest {

using apache::thrift::TApplicationException;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TMultiplexedProtocol;
using apache::thrift::transport::TFramedTransport;
using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransportException;

class Client {
public:
    explicit Client(int port, const std::string& address = "::1") {
        socket = std::make_shared<TSocket>(address, port);
        const int guard = static_cast<int>(std::chrono::milliseconds(kiv_test::kHangGuard).count());
        socket->setRecvTimeout(guard);
        socket->setSendTimeout(guard);
        transport = std::make_shared<TFramedTransport>(
            socket, std::make_shared<apache::thrift::TConfiguration>(servicelimits::MaxFrameSize,
                                                                     servicelimits::MaxFrameSize));
        protocol = std::make_shared<TBinaryProtocol>(transport, servicelimits::MaxStringSize,
                                                     servicelimits::MaxContainerSize, false, true);
        transport->open();
        session = std::make_unique<thriftzrt::SessionServiceClient>(Service("SessionService"));
        model = std::make_unique<thriftzrt::ModelServiceClient>(Service("ModelService"));
        zrt = std::make_unique<thriftzrt::ZRTServiceClient>(Service("ZRTService"));
        compound = std::make_unique<thriftzrt::ZRTCompoundServiceClient>(Service("ZRTCompoundService"));
        modelPlugin =
            std::make_unique<thriftzrt::KivanoModelPluginServiceClient>(Service("KivanoModelPluginService"));
        pluginInfo = std::make_unique<thriftzrt::PluginInfoServiceClient>(Service("PluginInfoService"));
    }

    // Writes one frame of raw bytes, its length first (big-endian).
    void WriteFrame(const std::string& bytes) { WriteRaw(bytes.size(), bytes); }
    // Writes a frame header announcing `length` bytes, then `bytes`.
    void WriteRaw(std::uint32_t length, const std::string& bytes) {
        const std::uint32_t big = htonl(length);
        socket->write(reinterpret_cast<const std::uint8_t*>(&big), sizeof big);
        if (!bytes.empty())
            socket->write(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                          static_cast<std::uint32_t>(bytes.size()));
    }
    // Whether the service has closed the connection: the next read finds the end of the stream.
    bool ReadsEndOfFile() {
        std::uint8_t byte = 0;
        try {
            return socket->read(&byte, 1) == 0;
        } catch (const TTransportException&) {
            return true; // reset by the peer
        }
    }

    std::shared_ptr<TSocket> socket;
    std::shared_ptr<TFramedTransport> transport;
    std::shared_ptr<TBinaryProtocol> protocol;
    std::unique_ptr<thriftzrt::SessionServiceClient> session;
    std::unique_ptr<thriftzrt::ModelServiceClient> model;
    std::unique_ptr<thriftzrt::ZRTServiceClient> zrt;
    std::unique_ptr<thriftzrt::ZRTCompoundServiceClient> compound;
    std::unique_ptr<thriftzrt::KivanoModelPluginServiceClient> modelPlugin;
    std::unique_ptr<thriftzrt::PluginInfoServiceClient> pluginInfo;

private:
    std::shared_ptr<TMultiplexedProtocol> Service(const char* name) {
        return std::make_shared<TMultiplexedProtocol>(protocol, name);
    }
};

} // namespace servicetest
