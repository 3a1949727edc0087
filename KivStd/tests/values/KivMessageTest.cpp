// Messages that a model raises itself: when each trigger fires during a load, the kind each type
// raises, and a fatal message ending the load.

#include "KivStd/tests/StdAppTestSupport.h"

#include "KivStd/values/KivMessage.h"
#include "Kivlang/KivMainFolder.h"

#include <string>

namespace stdapptest {
namespace {

class KivMessageTest : public StdAppTest {
protected:
    // A model with one KivMessage "Msg" whose members are `members`, and a value L.
    std::optional<AUsrIO::AStdUsrMsg> LoadMessage(const std::string& members,
                                                  const std::string& arguments = "") {
        // LEN is defined only if the arguments have not done so, so "-def LEN=2" wins over 0.5.
        // Each entry in `members` brings its own semicolon. The result is empty when the load
        // succeeds and holds the message that ended it otherwise.
        return LoadText("msg.kiv",
                        "#ifndef LEN\n#define LEN 0.5\n#endif\n"
                        "Main = {\n  KivVar L = LEN;\n  KivMessage Msg = {\n" +
                            members + "\n  };\n};\n",
                        arguments);
    }
    int Count(const std::string& piece) const { return log.Count(piece); }
};

TEST_F(KivMessageTest, AllTriggersOffWriteNothing) {
    ASSERT_FALSE(LoadMessage("Message = \"quiet text\";"));
    EXPECT_EQ(Count("quiet text"), 0);
    EXPECT_EQ(Count("(OBJ1)"), 0);
    auto* message = KivMessage::DynamicCast(Find("Msg"));
    ASSERT_NE(message, nullptr);
    // The model gives only Message, yet the object has five members, matching the names used in
    // these tests: three triggers, Type and Message.
    EXPECT_EQ(message->GetMemberCount(), 5u);
}

TEST_F(KivMessageTest, PreProcessTriggerWarnsWhileTheTreeIsBuilt) {
    ASSERT_FALSE(LoadMessage("TriggerPreProcess = On; Type = MSG_Warning; Message = \"early text\";"));
    const std::string text = log.Text();
    EXPECT_EQ(Count("WARNING(OBJ1)"), 1);
    EXPECT_EQ(Count("Msg</kv:obj>  :  early text"), 1);
    const std::size_t at = text.find("early text");
    // npos is the largest size value, so without this check a missing text would pass the first
    // comparison below.
    ASSERT_NE(at, std::string::npos);
    EXPECT_LT(text.find("Constructing model tree..."), at);
    EXPECT_LT(at, text.find("Linking identifiers..."));
}

TEST_F(KivMessageTest, FatalConstTriggerStopsTheLoadAtTheConstants) {
    // At a fatal message the load hands the failure back to the caller, so kind and text are read
    // from the result and the log shows only how far the load came.
    const auto failure = LoadMessage("TriggerConst = On; Type = MSG_ErrorFatal; Message = \"stop here\";");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->GetKind(), AUsrIO::FatalError);
    EXPECT_NE(failure->ToString().find("ERROR(OBJ1)"), std::string::npos);
    EXPECT_NE(failure->ToString().find("stop here"), std::string::npos);
    const std::string text = log.Text();
    EXPECT_NE(text.find("Evaluating constants..."), std::string::npos);
    // Configuring would be a later stage, so its headline must be absent, and the main folder must
    // not count as loaded.
    EXPECT_EQ(text.find("Configuring model..."), std::string::npos);
    EXPECT_NE(app->GetMainFolder().GetLoadState(), KivMainFolder::Loaded);
}

TEST_F(KivMessageTest, DefaultTypeIsAnImportantNotice) {
    ASSERT_FALSE(LoadMessage("TriggerConst = On; Message = \"plain text\";"));
    // With no Type given, the headline is the one that MSG_Message raises in TypesRaiseTheirKinds.
    EXPECT_EQ(Count("NOTICE(OBJ1)"), 1);
    EXPECT_EQ(Count("Msg</kv:obj>  :  plain text"), 1);
}

TEST_F(KivMessageTest, TriggerExpressionFollowsTheDefinitions) {
    // The trigger is an expression over a model value: 0.5 is not greater than 1.0 and gives Off,
    // while 2 gives On.
    const std::string members = "TriggerConst = iffun(gtfun(Main.L, 1.0), On, Off); Type = MSG_Warning; "
                                "Message = \"long text\";";
    ASSERT_FALSE(LoadMessage(members));
    EXPECT_EQ(Count("long text"), 0) << "L is 0.5";
    // The first model is closed before the same text is loaded again with another definition.
    Close();
    ASSERT_FALSE(LoadMessage(members, "-def LEN=2"));
    EXPECT_EQ(Count("long text"), 1) << "L is 2";
}

TEST_F(KivMessageTest, EachTriggerRaisesItsOwnMessage) {
    ASSERT_FALSE(LoadMessage("TriggerPreProcess = On; TriggerConst = On; TriggerRuntime = On; "
                             "Type = MSG_Warning; Message = \"thrice\";"));
    // The messages share one text, so their counts add up to one for each trigger; the runtime
    // trigger too has fired by the time the load returns.
    EXPECT_EQ(Count("Msg</kv:obj>  :  thrice"), 3);
}

TEST_F(KivMessageTest, TypesRaiseTheirKinds) {
    struct Case {
        const char* type;
        const char* headline;
    };
    // The notice, the important warning and the error are logged and the load goes on.
    for (const Case& c : {Case{"MSG_Message", "NOTICE(OBJ1)"}, Case{"MSG_Warning", "WARNING(OBJ1)"},
                          Case{"MSG_Error", "ERROR(OBJ1)"}}) {
        // Counting from before the load keeps the check independent of what earlier loads in this
        // loop left in the log.
        const int before = Count(c.headline);
        ASSERT_FALSE(
            LoadMessage(std::string("TriggerConst = On; Message = \"kind text\"; Type = ") + c.type + ";"))
            << c.type;
        EXPECT_EQ(Count(c.headline), before + 1) << c.type;
        Close();
    }
    // The fatal type stands outside the loop because its load must fail, where the loop requires
    // success.
    const auto fatal = LoadMessage("TriggerConst = On; Message = \"kind text\"; Type = MSG_ErrorFatal;");
    ASSERT_TRUE(fatal);
    EXPECT_EQ(fatal->GetKind(), AUsrIO::FatalError);
}

} // namespace
} // namespace stdapptest
