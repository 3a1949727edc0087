#include "Kivlang/SystemMessages.h"

#include "Kivlang/KivObjectGeneral.h"
#include "Kivlang/KivlangMessageCatalogue.h"
#include "core/tests/LogTestSupport.h"

#include <gtest/gtest.h>

namespace {

class SystemMessagesTest : public logtest::GlobalLoggerTest {
protected:
    void SetUp() override {
        GlobalLoggerTest::SetUp();
        std::vector<MessageTypeGetter> getters;
        RegisterKivlangMessages(getters);
    }
};

} // namespace

TEST_F(SystemMessagesTest, UnknownErrorAndDeprecationTexts) {
    using namespace ASystemMessages;
    struct Case {
        const char* name;
        std::string text;
        const char* expected;
    };
    const Case cases[] = {
        {"caught text", AError_UnknownError("bad_alloc", "Model load", "while scanning").ToString(),
         "ERROR(SYS1) :   Model load  :  bad_alloc\n  while scanning\n"},
        {"no text", AError_UnknownError(std::nullopt, "Operation", "").ToString(),
         "ERROR(SYS1) :   Operation  :  Unknown error\n  \n"},
        {"no module",
         AError_UnknownError(std::nullopt, nullptr, static_cast<const char*>(nullptr)).ToString(),
         "ERROR(SYS1) :   MISSING MESSAGE  :  Unknown error\n  MISSING MESSAGE\n"},
        {"operation object",
         AError_UnknownError("boom", "Operation", static_cast<const KivObjectGeneral*>(nullptr)).ToString(),
         "ERROR(SYS1) :   Operation  :  boom  :  ''No Class Information''\n"},
        {"deprecated", AError_DeprecatedMessage("Replay", "use KivOperationReplay").ToString(),
         "WARNING(SYS2) :   Replay  :  Deprecated\n  use KivOperationReplay\n"},
        {"deprecated without message", AError_DeprecatedMessage("Replay", nullptr).ToString(),
         "WARNING(SYS2) :   Replay  :  Deprecated\n  MISSING MESSAGE\n"},
        {"deprecated with empty message", AError_DeprecatedMessage("Replay", "").ToString(),
         "WARNING(SYS2) :   Replay  :  Deprecated\n  \n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected) << c.name;

    const std::string unknown = AError_UnknownError("x", "y", "z").ExplanationString();
    EXPECT_EQ(
        unknown,
        AError_UnknownError("x", "y", static_cast<const KivObjectGeneral*>(nullptr)).ExplanationString());
    EXPECT_TRUE(unknown.starts_with("An unknown error is an error that is not handled properly"));
    EXPECT_TRUE(unknown.ends_with(" Please contact Kivano Labs in case of any reproducable Uknown error.\n"));
}

TEST_F(SystemMessagesTest, UnknownErrorIsThrownAndDeprecationLoggedAsWarning) {
    EXPECT_THROW(
        ASystemMessages::AError_UnknownError(std::nullopt, "Model load", "").Report(__FILE__, __LINE__),
        AUsrIO::AStdUsrMsg);
    ASystemMessages::AError_DeprecatedMessage("Data file", "old format").Report(__FILE__, __LINE__);
    ASSERT_EQ(Pending().size(), 1u);
    EXPECT_EQ(Pending()[0].level, LogWarning);
    EXPECT_EQ(Pending()[0].text,
              "<kv:msg>WARNING(SYS2)</kv:msg> :   Data file  :  Deprecated\n  old format\n");
}
