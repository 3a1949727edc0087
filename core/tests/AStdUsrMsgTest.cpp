/*
 * Checks user messages from construction to output: how they render in each mode, which kinds are
 * dropped, logged or thrown, and how a type is found again from a printed id. Three small message
 * classes supply the input; two of them register a type record in a message group on first
 * request, and the third carries an origin instead. The tests derived from the logger fixture read
 * back the records that Report and WriteToLog produce. Render mode and registered types are shared
 * by the whole process, so a test that changes the mode must put it back.
 */
#include "core/AStdUsrMsg.h"
#include "core/QuotedInput.h"

#include "LogTestSupport.h"
#include "core/LogTarget.h"
#include "core/MessageGroup.h"
#include "core/ScopedErrorTexts.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using AUsrIO::AStdUsrMsg;

namespace {

MessageGroup& TestParserGroup() {
    static MessageGroup group("XPRS", nullptr, "Test parser messages");
    return group;
}
// Each group takes the address of its parent, so the parents are declared first. The chain gives
// the dotted id XOBJ.MCH.KIN, to which a message adds its code.
MessageGroup& TestKinGroup() {
    static MessageGroup obj("XOBJ", nullptr, "Test object messages");
    static MessageGroup mch("MCH", &obj, "Test mechanics");
    static MessageGroup kin("KIN", &mch, "Test kinematics");
    return kin;
}

// A message class as the catalogue's classes are made: a fixed kind and text, an explanation,
// and a type record with a prototype, bound to a group and code on its first request.
class UnresolvedTestMsg : public AStdUsrMsg {
public:
    // Token and path may be null, as they are for the prototype. Without a path the message has no
    // location, whatever the line is.
    UnresolvedTestMsg(const char* token, const char* path, std::optional<int64_t> line,
                      int kind = AUsrIO::FatalError)
        : AStdUsrMsg(kind, path, line) {
        AppendTokenText(ATex::TokenStringOf(token));
        Text().AppendText("Unresolved object");
        Explanation().AppendText("An unresolved object is a name without object.");
    }
    // The three statics are initialised once and in this order: the record keeps the prototype's
    // address, and binding needs the record. If Bind or AddType fails, the result is null on that
    // call and on later ones, since the binding is not tried again.
    static MessageType* GetType() {
        static const UnresolvedTestMsg prototype(nullptr, nullptr, std::nullopt);
        static MessageType type(&prototype);
        static const bool bound =
            type.Bind(&TestParserGroup(), 9) && TestParserGroup().AddType(&type) != nullptr;
        return bound ? &type : nullptr;
    }
    MessageType* GetMessageType() const override { return GetType(); }
};

class KinTestMsg : public AStdUsrMsg {
public:
    // The kind's number is the whole text, so an expected string such as "2" shows which message
    // was written.
    explicit KinTestMsg(int kind) : AStdUsrMsg(kind) { Text().AppendObject(ATex::NumberAsToken(kind)); }
    static MessageType* GetType() {
        static const KinTestMsg prototype(AUsrIO::Warning);
        static MessageType type(&prototype);
        static const bool bound = type.Bind(&TestKinGroup(), 5) && TestKinGroup().AddType(&type) != nullptr;
        return bound ? &type : nullptr;
    }
    MessageType* GetMessageType() const override { return GetType(); }
};

// A message at a token that was derived from another place (a macro or a template).
class DerivedTestMsg : public AStdUsrMsg {
public:
    // Overrides no GetMessageType, so its id is written as 0.
    DerivedTestMsg(const char* path, std::optional<int64_t> line, const char* rootFile,
                   std::optional<int64_t> rootLine)
        : AStdUsrMsg(AUsrIO::Error, MakeOrigin(path, line, rootFile, rootLine)) {
        Text().AppendText("text");
    }

private:
    // Static because it runs while the base class is still waiting for its argument, before any
    // member of the object exists.
    static AUsrIO::MessageOrigin MakeOrigin(const char* path, std::optional<int64_t> line,
                                            const char* rootFile, std::optional<int64_t> rootLine) {
        AUsrIO::MessageOrigin origin;
        origin.location = std::make_unique<ATex::FileLocationOf>(path, line);
        origin.definedAtFile = rootFile;
        origin.definedAtLine = rootLine;
        // The opening is written after the places and before the message's own text.
        origin.opening.AppendText("'x'  :  ");
        return origin;
    }
};

} // namespace

TEST(AStdUsrMsg, RendersHeadlineLocationAndTextInEveryMode) {
    // The backslash path shows what each mode does with a location: Plain and Html keep the full
    // path, while Markup and HtmlLinks show only the file name and move the path into the link.
    // Both HTML modes also escape the quotes around the token.
    const UnresolvedTestMsg message("x", "D:\\m\\a.kiv", 12);
    EXPECT_EQ(message.ToString(ATex::Plain),
              "ERROR(XPRS9) :   D:\\m\\a.kiv(12)  :   'x'  :  Unresolved object\n");
    EXPECT_EQ(
        message.ToString(ATex::Markup),
        "<kv:msg>ERROR(XPRS9)</kv:msg> :   <kv:edt file=\"D:\\m\\a.kiv\" line=\"12\">a.kiv(12)</kv:edt>  :   "
        "'x'  :  Unresolved object\n");
    EXPECT_EQ(message.ToString(ATex::Html),
              "ERROR(XPRS9) :   D:\\m\\a.kiv(12)  :   &apos;x&apos;  :  Unresolved object\n");
    EXPECT_EQ(message.ToString(ATex::HtmlLinks),
              "ERROR(XPRS9) :   <a href=\"about:Kivano -ed &quot;D:\\m\\a.kiv:12&quot;\">a.kiv(12)</a>  :   "
              "&apos;x&apos;  :  Unresolved object\n");
    // TemplateView replaces the values of this message with the names of their placeholders,
    // though it has a real token and place.
    EXPECT_EQ(message.ToString(ATex::Plain, ATex::TemplateView),
              "ERROR(XPRS9) :   'FileName(LineNo)'  :   'TokenString'  :  Unresolved object\n");

    const UnresolvedTestMsg unlocated("y", nullptr, 3);
    EXPECT_FALSE(unlocated.HasLocation());
    EXPECT_EQ(unlocated.ToString(), "ERROR(XPRS9) :   'y'  :  Unresolved object\n");

    EXPECT_EQ(KinTestMsg(AUsrIO::ImportantNotice).ToString(), "NOTICE(XOBJ.MCH.KIN5) :   2\n");
    // The headline has fewer words than there are kinds: a fatal system error, kind 6, is still
    // headed ERROR.
    EXPECT_EQ(KinTestMsg(AUsrIO::FatalSystemError).ToString(ATex::Markup),
              "<kv:msg>ERROR(XOBJ.MCH.KIN5)</kv:msg> :   6\n");
    EXPECT_EQ(AStdUsrMsg(AUsrIO::Warning).ToString(), "WARNING(0) :   \n")
        << "a message without type writes id 0";
}

TEST(AStdUsrMsg, AMessageQuotesLongInputCut) {
    // A token or a path of a mebibyte: the message keeps their starts and says how long they were.
    const std::string token(1 << 20, 'x');
    // The path is 3 + 1048576 + 6 = 1048585 bytes long, the count expected below. The line number
    // follows that notice, so cutting the path does not lose it.
    const std::string path = "/m/" + std::string(1 << 20, 'd') + "/a.kiv";
    const UnresolvedTestMsg message(token.c_str(), path.c_str(), 12);
    for (const int mode : {ATex::Plain, ATex::Markup, ATex::Html}) {
        const std::string text = message.ToString(mode);
        // The bound covers the whole message, with the token, the path and, in Markup, the path
        // inside the link all cut.
        EXPECT_LT(text.size(), 2000U) << "mode " << mode;
        EXPECT_NE(text.find(token.substr(0, 100)), std::string::npos) << "mode " << mode;
        EXPECT_NE(text.find("... (1048576 bytes in all)"), std::string::npos) << "mode " << mode;
    }
    const std::string plain = message.ToString(ATex::Plain);
    EXPECT_NE(plain.find(path.substr(0, 100)), std::string::npos);
    EXPECT_NE(plain.find("... (1048585 bytes in all)(12)"), std::string::npos) << plain.substr(0, 1000);
    const ATex::MessageStringAsToken additional(std::string(1 << 20, 'm').c_str(), "Additional message");
    EXPECT_EQ(ATex::ToString(additional, ATex::Plain),
              std::string(kMaxQuotedMessage, 'm') + "... (1048576 bytes in all)");
}

TEST(AStdUsrMsg, ShowsTheDefinedAtPlaceOnlyWhenItDiffers) {
    struct Case {
        const char* name;
        std::optional<int64_t> line;
        const char* rootFile;
        std::optional<int64_t> rootLine;
        const char* expected;
    };
    const Case cases[] = {
        {"macro origin", 12, "/m/macros.kiv", 3,
         "ERROR(0) :   /m/a.kiv(12)  :     Defined at :   /m/macros.kiv(3)  :   'x'  :  text\n"},
        {"same place", 12, "/m/a.kiv", 12, "ERROR(0) :   /m/a.kiv(12)  :   'x'  :  text\n"},
        {"same file, other line", 12, "/m/a.kiv", 4,
         "ERROR(0) :   /m/a.kiv(12)  :     Defined at :   /m/a.kiv(4)  :   'x'  :  text\n"},
        {"no origin", 12, "", -1, "ERROR(0) :   /m/a.kiv(12)  :   'x'  :  text\n"},
        {"origin line -1", 12, "/m/other.kiv", -1, "ERROR(0) :   /m/a.kiv(12)  :   'x'  :  text\n"},
        {"origin without line", 12, "/m/other.kiv", std::nullopt,
         "ERROR(0) :   /m/a.kiv(12)  :     Defined at :   /m/other.kiv  :   'x'  :  text\n"},
        {"location without line is line 0", std::nullopt, "/m/a.kiv", 0,
         "ERROR(0) :   /m/a.kiv  :   'x'  :  text\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DerivedTestMsg("/m/a.kiv", c.line, c.rootFile, c.rootLine).ToString(), c.expected)
            << c.name;
    EXPECT_EQ(DerivedTestMsg("/m/a.kiv", 12, "/m/macros.kiv", 3).ToString(ATex::Markup),
              "<kv:msg>ERROR(0)</kv:msg> :   <kv:edt file=\"/m/a.kiv\" line=\"12\">a.kiv(12)</kv:edt>  :     "
              "Defined at "
              ":   <kv:edt file=\"/m/macros.kiv\" line=\"3\">macros.kiv(3)</kv:edt>  :   'x'  :  text\n");
}

TEST(AStdUsrMsg, ExplanationOrTheDefaultSentence) {
    // The text was given without a line end; ExplanationString adds it.
    EXPECT_EQ(UnresolvedTestMsg("x", nullptr, 1).ExplanationString(),
              "An unresolved object is a name without object.\n");
    EXPECT_EQ(KinTestMsg(AUsrIO::Error).ExplanationString(),
              "Sorry - there is no detailed description or explanation related to this message.\n");
}

TEST(AStdUsrMsg, KindWordsAndLogTargets) {
    struct Case {
        int kind;
        const char* kindName;
        LogLevel level;
    };
    // Important notices go out at the level of plain ones, and errors share a level with fatal
    // errors; only kind 6 is critical.
    const Case cases[] = {
        {0, "Message/notice", LogInfo},        {1, "Warning", LogWarning}, {2, "Important notice", LogInfo},
        {3, "Important warning", LogWarning},  {4, "Error", LogError},     {5, "Fatal error", LogError},
        {6, "Fatal system error", LogCritical}};
    for (const Case& c : cases) {
        const KinTestMsg message(c.kind);
        EXPECT_STREQ(message.GetKindName(), c.kindName);
        EXPECT_STREQ(message.GetLogTarget().channel, "KIVLANG");
        EXPECT_EQ(message.GetLogTarget().level, c.level) << c.kind;
    }
    // The kinds just outside the range 0 to 6 are treated differently by the two calls: the name
    // is a null pointer, which a caller must test, while the log target throws.
    for (const int kind : {-1, 7}) {
        const KinTestMsg message(kind);
        EXPECT_EQ(message.GetKindName(), nullptr);
        try {
            message.GetLogTarget();
            ADD_FAILURE() << "kind " << kind << " has no log target";
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), "unhandled message type");
        }
    }
}

using AStdUsrMsgReportTest = logtest::GlobalLoggerTest;

// Report has three outcomes: kinds 0 and 1 vanish, 2 to 4 are logged, and 5 and 6 are thrown to
// the caller without a log record. That is why five calls leave three records.
TEST_F(AStdUsrMsgReportTest, DropsLogsOrThrowsByKind) {
    for (const int kind : {0, 1, 2, 3, 4})
        KinTestMsg(kind).Report(__FILE__, __LINE__);
    EXPECT_EQ(Pending(), (std::vector<LogRecord>{
                             {"KIVLANG", "<kv:msg>NOTICE(XOBJ.MCH.KIN5)</kv:msg> :   2\n", LogInfo},
                             {"KIVLANG", "<kv:msg>WARNING(XOBJ.MCH.KIN5)</kv:msg> :   3\n", LogWarning},
                             {"KIVLANG", "<kv:msg>ERROR(XOBJ.MCH.KIN5)</kv:msg> :   4\n", LogError},
                         }));

    for (const int kind : {5, 6}) {
        const UnresolvedTestMsg message("x", "/m/a.kiv", 2, kind);
        try {
            message.Report(__FILE__, __LINE__);
            ADD_FAILURE() << "kind " << kind << " is thrown";
        } catch (const AStdUsrMsg& thrown) {
            // What arrives is a plain AStdUsrMsg, not the derived class, so a handler for
            // UnresolvedTestMsg would not catch it. The type record is lost as well, yet the id
            // still prints as XPRS9, so the copy must carry its own.
            EXPECT_EQ(typeid(thrown), typeid(AStdUsrMsg)) << "the thrown copy is a standard message";
            EXPECT_EQ(thrown.GetMessageType(), nullptr);
            EXPECT_EQ(thrown.GetKind(), kind);
            EXPECT_EQ(thrown.ToString(), message.ToString()) << "the copy keeps id, location and text";
            EXPECT_EQ(thrown.ExplanationString(), message.ExplanationString());
        }
    }
    EXPECT_EQ(Pending().size(), 3u) << "a thrown message is not logged by Report";
}

// WriteToLog does not sort by kind as Report does: it logs the warning that Report drops and the
// fatal system error that Report throws. A kind outside the range has no log target and ends in an
// exception.
TEST_F(AStdUsrMsgReportTest, WriteToLogLogsEveryKind) {
    AUsrIO::AUsrMsg::WriteToLog(KinTestMsg(AUsrIO::Warning));
    AUsrIO::AUsrMsg::WriteToLog(UnresolvedTestMsg("x", nullptr, 0, AUsrIO::FatalSystemError));
    EXPECT_EQ(Pending(),
              (std::vector<LogRecord>{
                  {"KIVLANG", "<kv:msg>WARNING(XOBJ.MCH.KIN5)</kv:msg> :   1\n", LogWarning},
                  {"KIVLANG", "<kv:msg>ERROR(XPRS9)</kv:msg> :   'x'  :  Unresolved object\n", LogCritical},
              }));
    EXPECT_THROW(AUsrIO::AUsrMsg::WriteToLog(KinTestMsg(7)), std::logic_error);
}

TEST_F(AStdUsrMsgReportTest, ErrorTextsAreKeptForTheThreadThatAskedWhileTheScopeLives) {
    AUsrIO::ScopedErrorTexts outer;
    KinTestMsg(AUsrIO::Error).Report(__FILE__, __LINE__);
    {
        AUsrIO::ScopedErrorTexts inner;
        // Below ERROR nothing is kept; thrown and caught messages are kept as they are written.
        KinTestMsg(AUsrIO::ImportantWarning).Report(__FILE__, __LINE__);
        try {
            // The text is expected once, so the throw itself keeps nothing; it is WriteToLog in
            // the handler that adds it.
            UnresolvedTestMsg("x", "/m/a.kiv", 2, AUsrIO::FatalError).Report(__FILE__, __LINE__);
        } catch (const AStdUsrMsg& thrown) {
            AUsrIO::AUsrMsg::WriteToLog(thrown);
        }
        // Another thread's errors are its own.
        std::thread([] { KinTestMsg(AUsrIO::Error).Report(__FILE__, __LINE__); }).join();
        EXPECT_EQ(inner.Texts(), (std::vector<std::string>{
                                     "ERROR(XPRS9) :   /m/a.kiv(2)  :   'x'  :  Unresolved object\n"}));
    }
    // The outer scope takes the texts again once the inner one has ended.
    KinTestMsg(AUsrIO::Error).Report(__FILE__, __LINE__);
    // Two equal texts, one from before the inner scope and one from after it; nothing from the
    // inner scope reaches the outer one. They are plain text even though the log itself gets
    // markup.
    EXPECT_EQ(outer.Texts(),
              (std::vector<std::string>{"ERROR(XOBJ.MCH.KIN5) :   4\n", "ERROR(XOBJ.MCH.KIN5) :   4\n"}));
}

TEST_F(AStdUsrMsgReportTest, TheRenderModeChosenAtStartUpAppliesToEveryLoggedMessage) {
    struct Case {
        int mode;
        const char* expected;
    };
    const Case cases[] = {
        {ATex::Plain, "ERROR(XPRS9) :   /m/a.kiv(2)  :   'x'  :  Unresolved object\n"},
        {ATex::Markup,
         "<kv:msg>ERROR(XPRS9)</kv:msg> :   <kv:edt file=\"/m/a.kiv\" line=\"2\">a.kiv(2)</kv:edt>"
         "  :   'x'  :  Unresolved object\n"},
    };
    EXPECT_EQ(AUsrIO::GetRenderMode(), AUsrIO::messageSettings.renderMode)
        << "the output pane's markup at first";
    for (const Case& c : cases) {
        AUsrIO::SetRenderMode(c.mode);
        // An error is logged by Report and a fatal error by WriteToLog. Both are headed ERROR, so
        // one expected text serves both paths.
        UnresolvedTestMsg("x", "/m/a.kiv", 2, AUsrIO::Error).Report(__FILE__, __LINE__);
        AUsrIO::AUsrMsg::WriteToLog(UnresolvedTestMsg("x", "/m/a.kiv", 2, AUsrIO::FatalError));
        const std::vector<LogRecord> records = Pending();
        ASSERT_GE(records.size(), 2u) << c.mode;
        // Records of the earlier round are still in the list, so only the last two belong to this
        // mode.
        EXPECT_EQ(records[records.size() - 2].text, c.expected) << c.mode;
        EXPECT_EQ(records.back().text, c.expected) << c.mode;
    }
    // The mode outlives this test, and other tests here expect markup in the log.
    AUsrIO::SetRenderMode(AUsrIO::messageSettings.renderMode);
}

TEST(AStdUsrMsg, ExplanationTextFindsTheMessageByItsId) {
    // The first GetType call registers the type in its group, and the lookup can find only
    // registered types, so both calls come before any search.
    ASSERT_NE(UnresolvedTestMsg::GetType(), nullptr);
    ASSERT_NE(KinTestMsg::GetType(), nullptr);
    struct Case {
        const char* id;
        MessageType* expected;
    };
    // An id needs a known word in capitals and both parentheses; text after the closing one is
    // ignored. The word need not fit the type: XPRS9 belongs to a fatal error but is also found
    // under NOTICE. A failed lookup leaves the output text untouched.
    const Case cases[] = {
        {"ERROR(XPRS9)", UnresolvedTestMsg::GetType()},
        {"WARNING(XOBJ.MCH.KIN5)", KinTestMsg::GetType()},
        {"NOTICE(XPRS9) and more text", UnresolvedTestMsg::GetType()},
        {"WARNING XOBJ.MCH.KIN5", nullptr},
        {"WARNING(XOBJ.MCH.KIN5", nullptr},
        {"ERROR(XPRS8)", nullptr},
        {"FAILURE(XPRS9)", nullptr},
        {"error(XPRS9)", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        MessageType* type = nullptr;
        std::string text = "unchanged";
        EXPECT_EQ(AUsrIO::GetMessageExplanationText(c.id, type, text), c.expected != nullptr) << c.id;
        EXPECT_EQ(type, c.expected) << c.id;
        if (c.expected == nullptr) {
            EXPECT_EQ(text, "unchanged") << c.id;
        }
    }
    MessageType* type = nullptr;
    std::string text;
    ASSERT_TRUE(AUsrIO::GetMessageExplanationText("ERROR(XPRS9)", type, text));
    // The message part comes from the prototype in template form, so placeholders stand where a
    // real message has its token.
    EXPECT_EQ(text, "ERROR(XPRS9) :   'TokenString'  :  Unresolved object\n\n\nExplanation:\n"
                    "An unresolved object is a name without object.\n");
    // The same string is passed again and the expected text holds only the new message, so the
    // output is replaced, not extended.
    ASSERT_TRUE(AUsrIO::GetMessageExplanationText("WARNING(XOBJ.MCH.KIN5)", type, text));
    EXPECT_EQ(text, "WARNING(XOBJ.MCH.KIN5) :   'integer'\n\n\nExplanation:\n"
                    "Sorry - there is no detailed description or explanation related to this message.\n");
}

TEST(AStdUsrMsg, FormatRangeText) {
    struct IntCase {
        int lower;
        bool lowerClosed, upperClosed;
        int upper;
        bool lowerUnbounded, upperUnbounded;
        const char* expected;
    };
    // A bracket that faces its limit includes it and one turned away excludes it: [1..10[ holds 1
    // but not 10. An unbounded side ignores both its limit and its closed flag, so lower 0, closed
    // and unbounded, prints as ]-Inf.
    const IntCase intCases[] = {
        {0, true, true, 1, false, false, "[0..1]"},    {0, true, true, 5, true, false, "]-Inf..5]"},
        {0, false, true, 99, false, true, "]0..Inf["}, {1, true, true, 10, false, false, "[1..10]"},
        {1, true, false, 10, false, false, "[1..10["}, {-3, false, false, -1, false, false, "]-3..-1["},
        {7, true, true, 8, true, true, "]-Inf..Inf["},
    };
    for (const IntCase& c : intCases) {
        std::string out = "old";
        AUsrIO::FormatRangeText(out, "%i", c.lower, c.lowerClosed, c.upperClosed, c.upper, c.lowerUnbounded,
                                c.upperUnbounded);
        EXPECT_EQ(out, c.expected);
    }
    std::string out;
    AUsrIO::FormatRangeText(out, "%.4e", 0.0, false, true, 1.0, false, false);
    EXPECT_EQ(out, "]0.0000e+00..1.0000e+00]");
    AUsrIO::FormatRangeText(out, "%.4e", 0.0, true, true, 0.0, false, true);
    EXPECT_EQ(out, "[0.0000e+00..Inf[");
    // The cut counts the sign: the lower limit keeps 19 digits, the upper one a minus and 18
    // digits. The limits are also written as given, although the lower is the greater.
    AUsrIO::FormatRangeText(out, "%f", 1e300, true, true, -1e300, false, false);
    EXPECT_EQ(out, "[1000000000000000052..-100000000000000005]") << "each limit is cut to 19 characters";
    // The format is applied to each limit separately, so names work as limits just as numbers do.
    AUsrIO::FormatRangeText(out, "%s", "min", true, false, "max", false, true);
    EXPECT_EQ(out, "[min..Inf[");
    AUsrIO::FormatRangeText(out, "%s", "min", true, true, "max", true, false);
    EXPECT_EQ(out, "]-Inf..max]");
}
