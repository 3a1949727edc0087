/*
 * Follows messages of math objects to the place where they end up: a pending record of the logger,
 * a stream set by the caller, or the file of a log channel. The target belongs to the object and
 * is copied with it, and the last test covers a static check of arrays that reports on a channel
 * passed to it.
 */
#include "RUzod/linalg/CMathObject.h"
#include "RUzod/linalg/MatrixFC.h"

#include "core/LogSystem.h"
#include "core/tests/LogTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>

using RUzod::CMathObject;

// These tests log through the process-wide logger, replaced for each test.
using CMathObjectTest = logtest::GlobalLoggerTest;

TEST_F(CMathObjectTest, PrintMessageWritesTheFormattedTextAsOneRecord) {
    CMathObject object;
    // The result is the length of the formatted text, a newline included: "x=5" gives 3 and "text
    // and 0.12\n" gives 14. The value 0.125 lies exactly between two roundings and goes to the
    // even digit, 0.12.
    EXPECT_EQ(object.PrintMessage("x=%d", 5), 3);
    EXPECT_EQ(object.PrintMessage("%s and %.2f\n", "text", 0.125), 14);
    const std::string longText(3000, 'a');
    EXPECT_EQ(object.PrintMessage("%s", longText.c_str()), 3000);
    EXPECT_EQ(Pending(), (std::vector<LogRecord>{{"MATH", "x=5", LogInfo},
                                                 {"MATH", "text and 0.12\n", LogInfo},
                                                 {"MATH", longText, LogInfo}}));

    std::ostringstream elsewhere;
    object.SetMessageStream(&elsewhere);
    EXPECT_EQ(object.PrintMessage("%d-%d", 1, 2), 3);
    EXPECT_EQ(elsewhere.str(), "1-2");
    // A null stream switches back to the logger. The four pending records are the first three and
    // "back"; "1-2" went to the stream alone.
    object.SetMessageStream(nullptr);
    EXPECT_EQ(object.PrintMessage("back"), 4);
    EXPECT_EQ(Pending().size(), 4u);
    EXPECT_EQ(Pending().back().text, "back");
}

TEST_F(CMathObjectTest, PrintMessageAnswersMinusOneForAnUnformattableText) {
    CMathObject object;
    // A wide character that the "C" locale cannot represent.
    EXPECT_EQ(object.PrintMessage("%ls", L"\u00e9"), -1);
    // A null format counts as unformattable as well, and neither attempt may leave a record
    // behind.
    EXPECT_EQ(object.PrintMessage(nullptr), -1);
    EXPECT_TRUE(Pending().empty());
}

TEST_F(CMathObjectTest, MovedObjectsAndTheirCopiesReportOnTheNewChannel) {
    LogSystem::Instance().Configure("KIN=D, MATH=I");
    CMathObject solver;
    solver.SetLogTargets(LogTargets::Kin);
    // Compares addresses: the object refers to the given target itself.
    EXPECT_EQ(&solver.GetLogTargets(), &LogTargets::Kin);
    solver.PrintMessage("step %d\n", 1);
    const CMathObject copy(solver);
    const_cast<CMathObject&>(copy).PrintMessage("copied\n");

    // Moving the solver must not affect other objects, so a new matrix still reports on the MATH
    // channel.
    RUzod::LinAlg::MatrixFC<double> matrix(2, 2);
    matrix.PrintMessage("matrix\n");
    RUzod::MathLog() << "shared" << std::endl;

    const std::vector<std::string> kin = logtest::SinkLines(logtest::SinkFile(logFolder, "KIN=DEBUG"));
    // The copy went to KIN without a call of its own to SetLogTargets. The closing newlines add no
    // blank lines to the file.
    EXPECT_EQ(kin, (std::vector<std::string>{"KIN DEBUG  step 1", "KIN DEBUG  copied"}));
    const std::vector<std::string> math = logtest::SinkLines(logtest::SinkFile(logFolder, "MATH=INFO"));
    EXPECT_EQ(math, (std::vector<std::string>{"MATH INFO  matrix", "MATH INFO  shared"}));
}

TEST_F(CMathObjectTest, ReportBadNumbersCountsNaNsWhenDebugIsEnabled) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {1, nan, inf};
    const double clean[] = {1, -inf, 0};
    const double nans[] = {nan, 2, nan, nan};

    // Before debug is enabled for the channel the answer is false, although the array holds a NaN.
    EXPECT_FALSE(CMathObject::ReportBadNumbers(LogTargets::Math, values, 3, "A"));

    LogSystem::Instance().Configure("MATH=D");
    EXPECT_TRUE(CMathObject::ReportBadNumbers(LogTargets::Math, values, 3, "A"));
    // Infinities do not count: this array has one and passes, and the array reported as "1 of 3"
    // holds an infinity besides its NaN.
    EXPECT_FALSE(CMathObject::ReportBadNumbers(LogTargets::Math, clean, 3, "Clean"));
    EXPECT_FALSE(CMathObject::ReportBadNumbers(LogTargets::Math, values, 0, "None"));
    EXPECT_TRUE(CMathObject::ReportBadNumbers(LogTargets::Math, nans, 4, "Lambda"));
    EXPECT_FALSE(CMathObject::ReportBadNumbers(LogTargets::Kin, values, 3, "Other channel"));

    // Only the two calls that answered true left a line; the calls with no NaN, no elements or a
    // channel without debug are silent.
    const std::vector<std::string> lines = logtest::SinkLines(logtest::SinkFile(logFolder, "MATH=DEBUG"));
    EXPECT_EQ(lines, (std::vector<std::string>{"MATH DEBUG  A: 1 of 3 bad numbers (NAN, etc.)",
                                               "MATH DEBUG  Lambda: 3 of 4 bad numbers (NAN, etc.)"}));
}
