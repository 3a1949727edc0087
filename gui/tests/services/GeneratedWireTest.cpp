// The remote-control service's value classes as the thrift compiler generates them from the
// interface: read, written and printed over a memory buffer, with no server in between.

#include "gui/services/thrift/zrt_types.h"

#include <thrift/TToString.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TBufferTransports.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::protocol::TType;
using apache::thrift::transport::TMemoryBuffer;

// A memory buffer with a binary protocol over it, written by hand and read back by the classes.
struct Wire {
    // Declared before the protocol, which is built from it: members are initialised in the order
    // of their declaration.
    std::shared_ptr<TMemoryBuffer> buffer = std::make_shared<TMemoryBuffer>();
    TBinaryProtocol protocol{buffer};

    std::string Bytes() const { return buffer->getBufferAsString(); }
};

// Writes one structure field by field: each entry writes its field with header and end.
void WriteStruct(Wire& wire, const std::function<void(TBinaryProtocol&)>& fields) {
    // The binary protocol puts no bytes on the wire for the start and end of a structure, so the
    // name here does not matter to the reader. The field stop does: it tells the reading class
    // that no further field follows.
    wire.protocol.writeStructBegin("Hand");
    fields(wire.protocol);
    wire.protocol.writeFieldStop();
    wire.protocol.writeStructEnd();
}

TEST(GeneratedWire, KivObjectWithoutItsRequiredNameIsInvalidData) {
    struct Case {
        const char* what;
        std::function<void(TBinaryProtocol&)> fields;
        bool valid;
    };
    const Case cases[] = {
        {"folder flag and class name only",
         [](TBinaryProtocol& p) {
             // The binary protocol sends the type code and the number of a field but not its name,
             // so 4 and 5 are what ties these values to their members, and 1 does so for the name
             // in the cases below.
             p.writeFieldBegin("isFolder", apache::thrift::protocol::T_BOOL, 4);
             p.writeBool(true);
             p.writeFieldEnd();
             p.writeFieldBegin("zrt_typename", apache::thrift::protocol::T_STRING, 5);
             p.writeString(std::string("KivFolder"));
             p.writeFieldEnd();
         },
         false},
        {"name sent with the wrong type code is skipped, so still missing",
         [](TBinaryProtocol& p) {
             p.writeFieldBegin("completeName", apache::thrift::protocol::T_I32, 1);
             p.writeI32(7);
             p.writeFieldEnd();
         },
         false},
        {"name alone",
         [](TBinaryProtocol& p) {
             p.writeFieldBegin("completeName", apache::thrift::protocol::T_STRING, 1);
             p.writeString(std::string("Main.x"));
             p.writeFieldEnd();
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Wire wire;
        WriteStruct(wire, c.fields);
        thriftzrt::KivObject object;
        // The valid case shows that the name alone is enough: the read succeeds, and the flags of
        // the fields that were not sent stay false.
        if (c.valid) {
            object.read(&wire.protocol);
            EXPECT_EQ(object.completeName, "Main.x");
            EXPECT_FALSE(object.__isset.isFolder);
            EXPECT_FALSE(object.__isset.data);
            continue;
        }
        try {
            object.read(&wire.protocol);
            // Reached only when the read returns without throwing, which is the failure this case
            // looks for.
            ADD_FAILURE() << "read a KivObject without completeName";
        } catch (const TProtocolException& error) {
            EXPECT_EQ(error.getType(), TProtocolException::INVALID_DATA);
            EXPECT_STREQ(error.what(), "TProtocolException: Invalid data");
        }
    }
}

TEST(GeneratedWire, TextForms) {
    thriftzrt::KivObjectResult empty;
    EXPECT_EQ(apache::thrift::to_string(empty), "KivObjectResult(Object=<null>)");

    thriftzrt::KivData_VType three;
    three.__set_kiv_int(3);
    // Fields without their flag still print, as "<null>", so the text lists all four kinds of
    // value whichever one is set.
    EXPECT_EQ(apache::thrift::to_string(three),
              "KivData_VType(kiv_switch=<null>, kiv_int=3, kiv_float=<null>, kiv_string=<null>)");

    thriftzrt::InvalidInput error;
    error.__set_message("File does not exist: /x");
    EXPECT_STREQ(error.what(),
                 "TException - service has thrown: InvalidInput(message=File does not exist: /x)");
}

TEST(GeneratedWire, UnknownVarTypeKeepsItsNumber) {
    Wire in;
    // 9 belongs to no named value of the enumeration. The class must take it over as it is, not
    // refuse it or fall back to a known one.
    WriteStruct(in, [](TBinaryProtocol& p) {
        p.writeFieldBegin("KivVarType", apache::thrift::protocol::T_I32, 1);
        p.writeI32(9);
        p.writeFieldEnd();
    });
    thriftzrt::KivDataObject data;
    data.read(&in.protocol);
    EXPECT_EQ(static_cast<int>(data.KivVarType), 9);
    EXPECT_TRUE(data.__isset.KivVarType);
    // The comma belongs to the search text so that the number ends there; "KivVarType=91" would
    // not pass.
    EXPECT_NE(apache::thrift::to_string(data).find("KivVarType=9,"), std::string::npos)
        << apache::thrift::to_string(data);

    // Written back, field 1 carries 9 again.
    Wire out;
    data.write(&out.protocol);
    thriftzrt::KivDataObject again;
    again.read(&out.protocol);
    EXPECT_EQ(static_cast<int>(again.KivVarType), 9);

    // A known value prints as its name.
    data.__set_KivVarType(thriftzrt::KivVarType::FLOAT);
    EXPECT_NE(apache::thrift::to_string(data).find("KivVarType=FLOAT,"), std::string::npos);
}

TEST(GeneratedWire, DefaultFieldsAreWrittenAndOptionalOnesOnlyWithTheirFlag) {
    thriftzrt::KivObject object;
    // The required field is assigned directly; it has no flag to set, and the read further down
    // would throw if it were not written.
    object.completeName = "Main.v";
    object.reference_completeName = "Main.r"; // assigned without its flag: left out
    object.__set_zrt_typename("KivValue");    // a default field: written, flag not needed
    Wire wire;
    object.write(&wire.protocol);
    thriftzrt::KivObject back;
    back.read(&wire.protocol);
    EXPECT_EQ(back.completeName, "Main.v");
    EXPECT_FALSE(back.__isset.reference_completeName);
    // Empty because the reader never met the field: "Main.r" stayed behind with the writer.
    EXPECT_EQ(back.reference_completeName, "");
    EXPECT_EQ(back.zrt_typename, "KivValue");
    EXPECT_TRUE(back.__isset.zrt_typename);
    EXPECT_TRUE(back.__isset.isFolder); // default fields always travel
    EXPECT_FALSE(back.__isset.data);
}

} // namespace
