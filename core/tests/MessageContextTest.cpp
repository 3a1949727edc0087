/*
 * Checks how a message picks up the context of the scope it is built in. A MessageContextScope
 * makes a context current for its thread until the scope ends, and the message carries the
 * context's text from then on. The tests build messages inside, outside and across scopes and
 * compare the complete output of ToString.
 */
#include "core/MessageContext.h"

#include "core/AStdUsrMsg.h"
#include "core/ATexTextObjectArray.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

namespace {

// A context that tells a fixed line, as a study tells its step and time.
class LineContext : public AUsrIO::MessageContext {
public:
    explicit LineContext(std::string line) : m_line(std::move(line)) {}
    // The leading newline puts the context on an indented line of its own below the message; the
    // newline that ends the expected texts comes from ToString.
    void AppendTo(ATex::TextObjectArray& text) const override { text.AppendText("\n  " + m_line); }

private:
    std::string m_line;
};

// A located message with a fixed text, built where the test builds it.
AUsrIO::AStdUsrMsg Located() {
    // No text is added to the message, so the expected lines have only blanks between the last
    // colon and the newline or context.
    return AUsrIO::AStdUsrMsg(AUsrIO::Error, "/m/a.kiv", 7);
}

} // namespace

TEST(MessageContext, MessagesTellTheContextCurrentWhenTheyWereBuilt) {
    const LineContext study("In study 'Main.Study' at step 3, t = 0.3");
    const LineContext inner("In study 'Main.Inner' at step 0, t = 0");
    struct Case {
        const char* name;
        const LineContext* outer; // the scope around the building, none when null
        bool nested;              // a second scope of `inner` inside it
        bool hidden;              // a second scope without context inside it
        const char* expected;
    };
    const Case cases[] = {
        {"outside every scope", nullptr, false, false, "ERROR(0) :   /m/a.kiv(7)  :   \n"},
        {"in a scope", &study, false, false,
         "ERROR(0) :   /m/a.kiv(7)  :   \n  In study 'Main.Study' at step 3, t = 0.3\n"},
        {"the innermost scope speaks", &study, true, false,
         "ERROR(0) :   /m/a.kiv(7)  :   \n  In study 'Main.Inner' at step 0, t = 0\n"},
        {"a scope without context hides the outer one", &study, false, true,
         "ERROR(0) :   /m/a.kiv(7)  :   \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        {
            const AUsrIO::MessageContextScope outer(c.outer);
            // This scope is built for every row. With neither flag set it installs the outer
            // context a second time, which must not make the line appear twice; a null pointer
            // installs no context.
            const AUsrIO::MessageContextScope second(c.nested ? &inner : c.hidden ? nullptr : c.outer);
            text = Located().ToString();
        }
        EXPECT_EQ(text, c.expected);
        // Both scopes have ended here, the inner one first, so the thread is back to the state
        // before the row.
        EXPECT_EQ(AUsrIO::CurrentMessageContext(), nullptr) << "every scope restores the one before";
    }
}

TEST(MessageContext, AMessageKeepsItsContextOutOfTheScopeAndInCopies) {
    const LineContext study("In study 'Main.Study' at step 2, t = 0.2");
    // The optional lets a copy of the message outlive the catch block that receives it.
    std::optional<AUsrIO::AStdUsrMsg> thrown;
    try {
        // Unwinding ends this scope before the handler runs, so the context seen in the copy can
        // only come from the message itself.
        const AUsrIO::MessageContextScope scope(&study);
        throw AUsrIO::AStdUsrMsg(AUsrIO::FatalError);
    } catch (const AUsrIO::AStdUsrMsg& message) {
        thrown.emplace(message);
    }
    ASSERT_TRUE(thrown);
    EXPECT_EQ(thrown->ToString(), "ERROR(0) :   \n  In study 'Main.Study' at step 2, t = 0.2\n");
    EXPECT_EQ(thrown->GetContext().ToString(), "\n  In study 'Main.Study' at step 2, t = 0.2");
    EXPECT_TRUE(thrown->GetText().IsEmpty()) << "the context is no part of the message's own text";
    EXPECT_EQ(AUsrIO::AStdUsrMsg(AUsrIO::Error).ToString(), "ERROR(0) :   \n");
}

TEST(MessageContext, EachThreadHasItsOwnContext) {
    const LineContext study("In study 'Main.Study' at step 1, t = 0.1");
    const AUsrIO::MessageContextScope scope(&study);
    std::string other;
    // The scope above stays open while the other thread runs, and join makes sure that its string
    // is complete before it is read.
    std::thread([&other] { other = AUsrIO::AStdUsrMsg(AUsrIO::Error).ToString(); }).join();
    EXPECT_EQ(other, "ERROR(0) :   \n") << "a message of another thread tells nothing of this one's study";
    EXPECT_EQ(AUsrIO::AStdUsrMsg(AUsrIO::Error).ToString(),
              "ERROR(0) :   \n  In study 'Main.Study' at step 1, t = 0.1\n");
}
