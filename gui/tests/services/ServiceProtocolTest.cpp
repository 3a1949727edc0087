// The remote-control service's protocol over a memory buffer, with no server in between: a type
// code of the wire that names no type (of a message, a field or a container's elements) is
// refused where it is read, and so is a container size that is negative or past the limit; the codes
// of Thrift's types read as they always did.

#include "gui/services/ServiceConnections.h"

#include <thrift/protocol/TProtocol.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TBufferTransports.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace {

using apache::thrift::protocol::TMessageType;
using apache::thrift::protocol::TProtocol;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::protocol::TType;

void ReadField(TProtocol& protocol) {
    std::string name;
    TType type{};
    std::int16_t id = 0;
    protocol.readFieldBegin(name, type, id);
}

void ReadList(TProtocol& protocol) {
    TType type{};
    std::uint32_t size = 0;
    protocol.readListBegin(type, size);
}

void ReadSet(TProtocol& protocol) {
    TType type{};
    std::uint32_t size = 0;
    protocol.readSetBegin(type, size);
}

void ReadMap(TProtocol& protocol) {
    TType key{};
    TType value{};
    std::uint32_t size = 0;
    protocol.readMapBegin(key, value, size);
}

void ReadMessage(TProtocol& protocol) {
    std::string name;
    TMessageType type{};
    std::int32_t sequence = 0;
    protocol.readMessageBegin(name, type, sequence);
}

struct RefusalCase {
    const char* title;
    std::string bytes;
    std::function<void(TProtocol&)> read;
    bool refused;
};

TEST(ServiceProtocol, TypeCodesThatNameNoTypeAreRefused) {
    using namespace std::string_literals;
    // A message header: version 1 with the message type in its last byte, the name "Ping" and
    // sequence number 1.
    const auto message = [](char type) {
        return "\x80\x01\x00"s + type + "\x00\x00\x00\x04Ping\x00\x00\x00\x01"s;
    };
    const RefusalCase cases[] = {
        {"a field of type 102", "\x66\x00\x01"s, ReadField, true},
        {"a field of type -1", "\xff\x00\x01"s, ReadField, true},
        {"a field of type 5 (between double and i16)", "\x05\x00\x01"s, ReadField, true},
        {"a string field", "\x0b\x00\x01"s, ReadField, false},
        {"the end of the fields", "\x00"s, ReadField, false},
        {"list elements of type 0x55", "\x55\x00\x00\x00\x01"s, ReadList, true},
        {"a list of i32", "\x08\x00\x00\x00\x01"s, ReadList, false},
        {"a list of size -1", "\x08\xff\xff\xff\xff"s, ReadList, true},
        {"a list of 8,000,001 elements (past the limit)", "\x08\x00\x7a\x12\x01"s, ReadList, true},
        {"a list of 8,000,000 elements (the limit)", "\x03\x00\x7a\x12\x00"s, ReadList, false},
        {"set elements of type 7", "\x07\x00\x00\x00\x01"s, ReadSet, true},
        {"a set of strings", "\x0b\x00\x00\x00\x01"s, ReadSet, false},
        {"map keys of type 0x80", "\x80\x08\x00\x00\x00\x01"s, ReadMap, true},
        {"map values of type 0x20", "\x0b\x20\x00\x00\x00\x01"s, ReadMap, true},
        {"a map of strings to i32", "\x0b\x08\x00\x00\x00\x01"s, ReadMap, false},
        {"a map of size -2", "\x0b\x08\xff\xff\xff\xfe"s, ReadMap, true},
        {"a set of size -1", "\x0b\xff\xff\xff\xff"s, ReadSet, true},
        {"a message of type 0x99", message('\x99'), ReadMessage, true},
        {"a message of type 0", message('\x00'), ReadMessage, true},
        {"a call", message('\x01'), ReadMessage, false},
        {"a one-way call", message('\x04'), ReadMessage, false},
    };
    const auto factory = MakeServiceProtocolFactory();
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.title);
        auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
        buffer->write(reinterpret_cast<const std::uint8_t*>(c.bytes.data()),
                      static_cast<std::uint32_t>(c.bytes.size()));
        const auto protocol = factory->getProtocol(buffer);
        if (!c.refused) {
            EXPECT_NO_THROW(c.read(*protocol));
            continue;
        }
        EXPECT_THROW(c.read(*protocol), TProtocolException);
    }
}

} // namespace
