// The guard of the desktop's command handlers: which errors it ends a command with, the one
// record it writes, the answer of a handler that gives a value, and the errors shown in a box.

#include "gui/shell/UserCallbackGuard.h"

#include "gui/shell/MessageBoxes.h"

#include "Kivlang/tests/RegistryTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// An error a window declares for its user to read, as the windows' own declared errors are.
class DeclaredGuardError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Three classes are thrown, a plain run-time error, a standard class derived from it and one of
// this file's own, and all are recorded under the name of the base class. The guard answers false
// and shows no box, even for the declared error; boxes belong to UserCallbackGuardShowing.
TEST(UserCallbackGuard, ARunTimeErrorEndsTheCommandWithOneRecordNamingTheRunTimeError) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*raise)();
        const char* record;
    };
    const Case cases[] = {
        {"run-time error", [] { throw std::runtime_error("the engine is gone"); },
         "UI CRITICAL  Error in user callback (std::runtime_error) : the engine is gone"},
        {"derived error", [] { throw std::overflow_error("too many frames"); },
         "UI CRITICAL  Error in user callback (std::runtime_error) : too many frames"},
        {"declared error", [] { throw DeclaredGuardError("no chart here"); },
         "UI CRITICAL  Error in user callback (std::runtime_error) : no chart here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const registrytest::LogCapture log;
        const MessageBoxRecorder boxes;
        bool after = false;
        EXPECT_FALSE(UserCallbackGuard([&] {
            c.raise();
            // Reached only if the guard let the handler run on after the throw, which it cannot do
            // once the stack is unwound.
            after = true;
        }));
        EXPECT_FALSE(after) << "the rest of the handler is skipped";
        EXPECT_EQ(log.Count(c.record), 1) << log.Text();
        // Counts every record of the UI category, so a second one with a different text is caught
        // too, which the count of the exact record would miss.
        EXPECT_EQ(log.Count(" UI "), 1) << log.Text();
        EXPECT_TRUE(boxes.Boxes().empty());
    }
}

TEST(UserCallbackGuard, AHandlerThatEndsWellWritesNothingAndOtherExceptionsPass) {
    const registrytest::LogCapture log;
    int runs = 0;
    EXPECT_TRUE(UserCallbackGuard([&] { ++runs; }));
    EXPECT_EQ(runs, 1);
    // An error of the program itself is no failed command: it goes on to the application.
    EXPECT_THROW(UserCallbackGuard([] { throw std::logic_error("a broken invariant"); }), std::logic_error);
    // A thrown int has no standard exception class at all, so a guard that caught everything would
    // show up here.
    EXPECT_THROW(UserCallbackGuard([] { throw 7; }), int);
    // Counted after both throws, so it also proves that an exception passing through leaves no
    // record.
    EXPECT_EQ(log.Count("Error in user callback"), 0) << log.Text();
}

// In this form the first argument is the answer for a failed handler, and it also stands for the
// type that the guard gives back.
TEST(UserCallbackGuard, AHandlerWithAnAnswerGivesItOrTheFailedAnswer) {
    const registrytest::LogCapture log;
    // The failed answer is the opposite of the handler's, so the result tells which of the two was
    // returned.
    EXPECT_TRUE(UserCallbackGuard(false, [] { return true; }));
    EXPECT_EQ(UserCallbackGuard(std::string("none"), [] { return std::string("Main.Knee"); }), "Main.Knee");
    EXPECT_EQ(log.Count("Error in user callback"), 0);

    // The return type is spelled out because a body that only throws would be deduced as void and
    // give no answer.
    EXPECT_FALSE(UserCallbackGuard(false, []() -> bool { throw std::runtime_error("no view"); }));
    // A range_error derives from runtime_error, so the guard ends it and answers -1.
    EXPECT_EQ(UserCallbackGuard(-1, []() -> int { throw std::range_error("no row"); }), -1);
    EXPECT_EQ(log.Count("UI CRITICAL  Error in user callback (std::runtime_error) : no view"), 1)
        << log.Text();
    EXPECT_EQ(log.Count("UI CRITICAL  Error in user callback (std::runtime_error) : no row"), 1)
        << log.Text();
    EXPECT_THROW(UserCallbackGuard(0, []() -> int { throw std::logic_error("a broken invariant"); }),
                 std::logic_error);
}

// The template argument picks the errors meant for the user. Those go to a box and not to the log,
// other run-time errors go to the log and not to a box, and the rest pass through.
TEST(UserCallbackGuard, ADeclaredErrorShowsInAnErrorBoxAndAnyOtherRunTimeErrorIsLogged) {
    const registrytest::LogCapture log;
    const MessageBoxRecorder boxes;
    EXPECT_TRUE(UserCallbackGuardShowing<DeclaredGuardError>([] {}));
    EXPECT_TRUE(boxes.Boxes().empty());

    EXPECT_FALSE(
        UserCallbackGuardShowing<DeclaredGuardError>([] { throw DeclaredGuardError("no chart here"); }));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "no chart here");
    EXPECT_EQ(boxes.Boxes()[0].icon, MessageBoxIcon::Error);
    EXPECT_EQ(boxes.Boxes()[0].buttons, MessageBoxButtons::Ok);
    EXPECT_EQ(log.Count("Error in user callback"), 0) << "the box is the report";

    EXPECT_FALSE(
        UserCallbackGuardShowing<DeclaredGuardError>([] { throw std::runtime_error("the engine is gone"); }));
    // The recorder keeps its earlier boxes, so a size of still 1 means that the second error added
    // none.
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(log.Count("UI CRITICAL  Error in user callback (std::runtime_error) : the engine is gone"), 1)
        << log.Text();
    EXPECT_THROW(
        UserCallbackGuardShowing<DeclaredGuardError>([] { throw std::logic_error("a broken invariant"); }),
        std::logic_error);
}

} // namespace
