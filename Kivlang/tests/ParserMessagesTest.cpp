/*
 * Checks the exact text of parser messages and what reporting them does. Tokens with a known file
 * and line go into message objects, whose ToString result is compared character by character in
 * the plain, markup and HTML forms. Further tests cover tokens made from other tokens, messages
 * with a second token or an object from a small tree, and the split between errors that are logged
 * and fatal ones that are thrown. Any change to a message's wording or spacing has to be repeated
 * in the expected strings here.
 */
#include "Kivlang/ParserMessages.h"

#include "Kivlang/Parser/AToken.h"
#include "ObjectTreeTestSupport.h"
#include "core/tests/LogTestSupport.h"

#include <gtest/gtest.h>

namespace {

// The parser messages need their numbers; numbering is the same whoever does it first.
class ParserMessagesTest : public logtest::GlobalLoggerTest {
protected:
    // The token shared by the tests. Its Windows path has backslashes and a folder part, so the
    // expected texts show where the full path is printed and where only "a.kiv".
    const AToken x{261, "x", ACollectedStr::Collect("D:\\m\\a.kiv"), 12};
};

} // namespace

TEST_F(ParserMessagesTest, UnresolvedObjectAtItsTokenInEveryMode) {
    const AError_UnresolvedObject message(&x);
    EXPECT_EQ(message.ToString(ATex::Plain),
              "ERROR(PRS9) :   D:\\m\\a.kiv(12)  :   'x'  :  Unresolved object\n");
    // Markup keeps the full path in the file attribute and shows only the short name with the
    // line. The apostrophes around the token stay as they are here, while both HTML forms turn
    // them into &apos;.
    EXPECT_EQ(
        message.ToString(ATex::Markup),
        "<kv:msg>ERROR(PRS9)</kv:msg> :   <kv:edt file=\"D:\\m\\a.kiv\" line=\"12\">a.kiv(12)</kv:edt>  :   "
        "'x'  :  Unresolved object\n");
    EXPECT_EQ(message.ToString(ATex::Html),
              "ERROR(PRS9) :   D:\\m\\a.kiv(12)  :   &apos;x&apos;  :  Unresolved object\n");
    // The link target holds path and line as one quoted argument, "D:\m\a.kiv:12"; its quotes are
    // written as &quot; because they stand inside the href attribute.
    EXPECT_EQ(message.ToString(ATex::HtmlLinks),
              "ERROR(PRS9) :   <a href=\"about:Kivano -ed &quot;D:\\m\\a.kiv:12&quot;\">a.kiv(12)</a>  :   "
              "&apos;x&apos;  :  Unresolved object\n");
    EXPECT_EQ(AError_UnresolvedObject(nullptr).ToString(), "ERROR(PRS9) :   ''  :  Unresolved object\n")
        << "a message without token has no location";
}

TEST_F(ParserMessagesTest, TokensFromMacrosNameWhereTheyWereWritten) {
    const AToken written{261, "y", ACollectedStr::Collect("/m/macros.kiv"), 3};
    const AToken expanded{261, "y", written};
    const AToken relocated{261, "y", ACollectedStr::Collect("/m/main.kiv"), 40};
    EXPECT_EQ(expanded.GetRootFileName().GetView(), "/m/macros.kiv");
    // A token made directly from a file and line has no root line, which is answered as -1.
    EXPECT_EQ(x.GetRootLine(), -1);
    EXPECT_EQ(AError_ReservedName(&expanded).ToString(),
              "ERROR(PRS13) :   /m/macros.kiv(3)  :   'y'  :  Reserved identifier used for object name\n")
        << "the origin is the same place as the location";
    // Two steps away from `written`, yet the message still names macros.kiv(3); only the text "z"
    // is its own.
    const AToken derived{261, "z", expanded};
    EXPECT_EQ(AError_ReservedName(&derived).ToString(),
              "ERROR(PRS13) :   /m/macros.kiv(3)  :   'z'  :  Reserved identifier used for object name\n");
    AToken moved{261, "y", written};
    moved.Set(261, "y", ACollectedStr::Collect("/m/main.kiv"), 40);
    EXPECT_EQ(AError_ReservedName(&relocated).ToString(), AError_ReservedName(&moved).ToString());
}

TEST_F(ParserMessagesTest, TextsWithTheirVariableParts) {
    const AToken main{261, "Model", ACollectedStr::Collect("/m/main.kiv"), 1};
    const AToken first{261, "a", ACollectedStr::Collect("/m/inc.kiv"), 7};
    struct Case {
        const char* name;
        // The text is stored as a string of its own because the message it comes from is a
        // temporary that is gone once the table is built.
        std::string text;
        const char* expected;
    };
    const Case cases[] = {
        {"token expected", AError_TokenExpected(&main, "Main").ToString(),
         "ERROR(PRS12) :   /m/main.kiv(1)  :   'Model' when 'Main' was expected\n"},
        {"global object with name", AError_IncorrectGlobalObjectUse(&main, "Global.System").ToString(),
         "ERROR(PRS21) :   /m/main.kiv(1)  :   Global.System : \n"},
        {"global object without name", AError_IncorrectGlobalObjectUse(&main).ToString(),
         "ERROR(PRS21) :   /m/main.kiv(1)  :   'Model'  :  Illegal use of a global object\n"},
        {"reassignment", AError_IllegalReassignment(&main, &first).ToString(),
         "ERROR(PRS20) :   /m/main.kiv(1)  :   'Model'  :  Illegal assignment: \n  'a' already assigned at : "
         " "
         "/m/inc.kiv(7)\n"},
        {"member initialisation", AError_SetToObligatoryAndNotInitialized(&main, &first).ToString(),
         "ERROR(PRS31) :   /m/main.kiv(1)  :   'Model'  :  incorrect member variables initialization.\n"
         "/m/inc.kiv(7) : 'a' : was set to obligatory but it was not initialized.\n"},
        {"already declared", AError_ObjectAlreadyDeclared(&main, &first).ToString(),
         "ERROR(PRS1) :   /m/main.kiv(1)  :   'Model'  :  Object already declared at  : \n  /m/inc.kiv(7)  : "
         " 'a'\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected) << c.name;
}

TEST_F(ParserMessagesTest, KindsDecideWhetherTheMessageIsLoggedOrThrown) {
    // Report returns normally for these three kinds, so the test goes on and finds one log record
    // for each, in the order of the calls.
    AError_ReferenceToWrongClass(&x, nullptr, nullptr).Report(__FILE__, __LINE__);
    AError_UnresolvedObject_InValueSetParsers(&x).Report(__FILE__, __LINE__);
    AError_ModelLoadFromGUIMacro(&x).Report(__FILE__, __LINE__);
    const std::vector<LogRecord> logged = Pending();
    ASSERT_EQ(logged.size(), 3u);
    for (const LogRecord& record : logged) {
        EXPECT_EQ(record.channel, "KIVLANG");
        EXPECT_EQ(record.level, LogError);
    }
    // The log receives the markup form, while the thrown message below is compared in its plain
    // form. Index 2 is the third report, whose number has the prefix MPRS and not PRS.
    EXPECT_EQ(logged[2].text,
              "<kv:msg>ERROR(MPRS1)</kv:msg> :   <kv:edt file=\"D:\\m\\a.kiv\" line=\"12\">a.kiv(12)</kv:edt>"
              "  :   'x'  :  Command is not allowed from KivOperationMacro.\n");

    try {
        // Report must leave by an exception here; the next line is reached only if it returns, and
        // then fails the test.
        AError_CircularReference(&x).Report(__FILE__, __LINE__);
        ADD_FAILURE() << "a fatal error is thrown";
    } catch (const AUsrIO::AStdUsrMsg& thrown) {
        EXPECT_EQ(thrown.GetId(), "PRS22");
        EXPECT_EQ(thrown.GetKind(), AUsrIO::FatalError);
        EXPECT_EQ(thrown.ToString(), "ERROR(PRS22) :   D:\\m\\a.kiv(12)  :   'x'  :  Circular reference\n");
    }
    // Still the three records from before: the fatal message was thrown without being logged, and
    // reading the pending records the first time did not remove them.
    EXPECT_EQ(Pending().size(), 3u);

    // Thrown by value as itself, the message keeps its class.
    try {
        throw AError_CircularReference(&x);
    } catch (const AError_CircularReference& thrown) {
        EXPECT_EQ(thrown.ToString(), AError_CircularReference(&x).ToString());
    }
}

TEST_F(ParserMessagesTest, MessagesThatNameObjects) {
    auto main = objtreetest::MakeRoot("Main");
    KivFolder* model = objtreetest::MakeFolder(main.get(), "Model");
    auto* leaf = new objtreetest::TestLeaf(model, "v");
    // The message names the owner and not the object passed in: for the leaf Main.Model.v it
    // prints 'Main.Model'. Without an object it prints 'nullptr' in that place.
    EXPECT_EQ(AError_ObjectAlreadyDeclaredByOwner(&x, leaf).ToString(),
              "ERROR(PRS2) :   D:\\m\\a.kiv(12)  :   'x'  :  Object already auto declared by owner  :  "
              "'Main.Model'\n");
    EXPECT_EQ(AError_ObjectAlreadyDeclaredByOwner(&x, nullptr).ToString(),
              "ERROR(PRS2) :   D:\\m\\a.kiv(12)  :   'x'  :  Object already auto declared by owner  :  "
              "'nullptr'\n");
    // Here the object itself is named: the full path Main.Model.v goes into the attribute and the
    // short name v is the visible text.
    EXPECT_EQ(AError_ReferenceToNonFolder(&x, leaf).ToString(ATex::Markup),
              "<kv:msg>ERROR(PRS16)</kv:msg> :   <kv:edt file=\"D:\\m\\a.kiv\" "
              "line=\"12\">a.kiv(12)</kv:edt>  :   'x'  :  "
              "Reference to non-folder object. <kv:obj name=\"Main.Model.v\">v</kv:obj> is of class "
              "<kv:cls; name=\"TestLeaf\">TestLeaf</kv:cls;>\n");
}
