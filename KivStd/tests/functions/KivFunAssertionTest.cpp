/*
 * Checks the functions expect, warn, notice and assert, which test the elements of their first
 * argument. The first three hand that argument back and log a message on their own level, while
 * assert raises a fatal error that ends the call. Logged filters the pending log records by level
 * and Message builds the marked-up text a record should hold, so a test can compare the log before
 * and after a call.
 */
#include "KivStd/functions/KivFunAssertion.h"

#include "KivStd/tests/BuiltinTestSupport.h"

#include <limits>

using namespace builtintest;

namespace {

class KivFunAssertionTest : public BuiltinFunctionTest {
protected:
    // The records logged since the start of the test on the given level.
    std::vector<std::string> Logged(LogLevel level) {
        std::vector<std::string> texts;
        // Records from earlier calls in the same test are still among the pending ones, so callers
        // compare the count before and after a call instead of expecting a single entry.
        for (const LogRecord& record : Pending())
            if (record.level == level)
                texts.push_back(record.text);
        return texts;
    }
};

// A logged message of an assertion at the tests' call place, as the log holds it (in markup).
std::string Message(const std::string& headline, const std::string& function, const std::string& tail) {
    return "<kv:msg>" + headline +
           "</kv:msg> :   <kv:edt file=\"/m/model.kiv\" line=\"12\">model.kiv(12)</kv:edt>  :   Check : "
           "<kv:obj name=\"Global." +
           function + "\">" + function + "</kv:obj> " + tail + "\n";
}

} // namespace

TEST_F(KivFunAssertionTest, EachFunctionReturnsItsArgumentAndReportsAFailureByItsKind) {
    struct Case {
        const char* function;
        std::vector<Arg> arguments;
        const char* result;
        LogLevel level;
        std::string logged; // empty: nothing reported
    };
    // A check fails if at least one element counts as false: a zero, also -0.0, or a text of
    // length 0. NaN and a single blank count as true, and an array of undefined size has no
    // failing element and passes. The optional second argument is appended to the message after a
    // colon and has no effect while the check passes.
    const Case cases[] = {
        {"expect", {Is({1, 0, 2})}, "KivInt[3] {1, 0, 2}", LogError, Message("ERROR(0)", "expect", "failed")},
        {"expect",
         {FM(2, 3, {1, 2, 3, 0, 0, 6})},
         "KivFloat[2][3] {{1, 2, 3}, {0, 0, 6}}",
         LogError,
         Message("ERROR(0)", "expect", "failed")},
        {"expect", {F(1.5), S("Length must not be zero")}, "KivFloat 1.5", LogError, ""},
        {"expect",
         {F(0.0), S("Length must not be zero")},
         "KivFloat 0",
         LogError,
         Message("ERROR(0)", "expect", "failed : Length must not be zero")},
        {"warn", {F(-0.0)}, "KivFloat -0", LogWarning, Message("WARNING(0)", "warn", "triggered")},
        {"warn", {F(kNaN)}, "KivFloat nan", LogWarning, ""},
        {"notice", {S("")}, "KivString \"\"", LogInfo, Message("NOTICE(0)", "notice", "triggered")},
        {"notice", {S(" ")}, "KivString \" \"", LogInfo, ""},
        {"notice",
         {E({State("Off")}), S("switched off")},
         "KivEnum Off",
         LogInfo,
         Message("NOTICE(0)", "notice", "triggered : switched off")},
        {"expect", {Empty<AIntData>()}, "KivInt[Undefined]", LogError, ""},
        {"assert", {I(1)}, "KivInt 1", LogError, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        // Taken before the call, since cases on the same level add to the same log.
        const std::size_t before = Logged(c.level).size();
        EXPECT_EQ(Call(c.function, c.arguments), c.result);
        const std::vector<std::string> logged = Logged(c.level);
        if (c.logged.empty()) {
            EXPECT_EQ(logged.size(), before);
        } else {
            ASSERT_EQ(logged.size(), before + 1) << "one message, whatever number of elements fail";
            EXPECT_EQ(logged.back(), c.logged);
        }
    }
}

TEST_F(KivFunAssertionTest, AssertEndsTheEvaluationWithItsFatalError) {
    EXPECT_EQ(Call("assert", {I(0)}), "raised: ERROR(0) :   /m/model.kiv(12)  :   Check : 'assert' failed\n");
    // One zero among the elements is enough to raise, just as it is for the functions that only
    // log.
    EXPECT_EQ(Call("assert", {Fs({1, 0}), S("x > 0")}),
              "raised: ERROR(0) :   /m/model.kiv(12)  :   Check : 'assert' failed : x > 0\n");
    // Without a call place in model text, the message has no location and no declaration.
    KivFunction& assertion = Function("assert");
    const Arg zero = I(0);
    try {
        // The cast passes the null as a token pointer, which makes this a call without a place in
        // the model text.
        assertion.Call(static_cast<const AToken*>(nullptr), {zero.get()});
        // Reached only if no exception was thrown, which would otherwise let the test pass
        // unnoticed.
        ADD_FAILURE() << "assert(0) returned";
    } catch (const AUsrIO::AStdUsrMsg& message) {
        EXPECT_EQ(message.ToString(), "ERROR(0) :   'assert' failed\n");
        EXPECT_EQ(message.GetKind(), AUsrIO::FatalError);
    }
}

TEST_F(KivFunAssertionTest, ArgumentsWithoutAnOverloadListTheSupportedUses) {
    // Refused are a pointer as the checked value, an array of texts as the message, a number as
    // the message, and an empty list. The message has to be a single text.
    for (const std::vector<Arg>& arguments :
         std::vector<std::vector<Arg>>{{P({nullptr})}, {I(1), Ss({"a", "b"})}, {I(1), I(2)}, {}}) {
        const std::string result = Call("expect", arguments);
        EXPECT_NE(result.find("Illegal function argument list "), std::string::npos) << result;
        EXPECT_NE(result.find("        expect ( KivInt[Undefined] Arg )\n"), std::string::npos) << result;
        EXPECT_NE(result.find("        expect ( KivString[Undefined] Arg, KivStringVar User message )\n"),
                  std::string::npos)
            << result;
    }
}
