#include "Kivlang/FatalObjectError.h"

#include "ObjectTreeTestSupport.h"
#include "core/AStdUsrMsg.h"
#include "core/tests/LogTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace objtreetest;

namespace {

class FatalObjectErrorTest : public logtest::GlobalLoggerTest {};

// The text and kind of the message FatalObjectError throws; fails the test when none is thrown.
struct Caught {
    std::string text;
    int kind = -1;
};

Caught Thrown(const KivObject* object, std::string_view text) {
    try {
        FatalObjectError(object, text);
    } catch (const AUsrIO::AStdUsrMsg& message) {
        return {message.ToString(), message.GetKind()};
    }
    ADD_FAILURE() << "nothing thrown";
    return {};
}

} // namespace

TEST_F(FatalObjectErrorTest, ThrowsTheGeneralObjectErrorWithTheWholeTextAsAFatalError) {
    std::unique_ptr<KivFolder> main = MakeRoot("Main");
    auto* r = new TestLeaf(main.get(), "r");
    // A text that is not terminated where the view ends, and one built at the call.
    const std::string text = "Number of elements must match (num. elem = 3)";
    const Caught caught = Thrown(r, std::string_view(text).substr(0, 29));
    EXPECT_EQ(caught.text, "ERROR(OBJ1) :     :   'r'  :  Number of elements must match\n");
    EXPECT_EQ(caught.kind, AUsrIO::FatalError);
    EXPECT_EQ(Thrown(nullptr, "x" + std::to_string(2)).text, "ERROR(OBJ1) :   'nullptr'  :  x2\n");
}
