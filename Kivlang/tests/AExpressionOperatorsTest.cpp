// Operators of model expressions, written as model text: precedence and grouping, result types,
// element-wise operations with scalars, the matrix product, indexing and transposes, and the
// messages of illegal operations, zero divisors and indexes outside the data.

#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/AExpression3Gen.h"
#include "Kivlang/Parser/AExpressionEqual3Gen.h"
#include "Kivlang/Parser/AGlobalNameScope.h"
#include "Kivlang/Parser/ANameScope.h"
#include "ModelTextTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace {

using modeltest::ParsedModel;

// The value of "x = <expression>;" written in Main, evaluated straight from the parse tree.
struct Evaluated {
    // Spelled by ValueText. It stays empty when the evaluation left no result.
    std::string text;
    // The element type, so a matrix of integers has ADataInt just like a single integer. It is -1
    // when there is no result.
    int type = -1;
    // Not owned. The pointer comes from the parse tree, so read it while the ExpressionText that
    // produced it still lives.
    const AData* data = nullptr;
};

// Wraps one expression in a minimal model and parses it on construction. The expression lands on
// the second line of the model text, and the error test relies on that when it looks for
// "model.kiv(2)".
class ExpressionText {
public:
    explicit ExpressionText(const std::string& expression)
        : m_model("Main = {\n  x = " + expression + ";\n};") {
        // A parse failure is recorded together with the expression but does not end the test, so
        // the calls that follow still run.
        EXPECT_EQ(m_model.Parse(), 0) << expression;
    }
    // Takes the first child of the global scope, so x has to stay the first name the model
    // declares. What it returns is the whole assignment, not the bare right side.
    AExpression3Gen& Initialiser() {
        ANameScope* x = m_model.Global()->GetChildren().at(0);
        return *x->GetInitialiser();
    }
    // A message thrown by EvaluateImmediate passes through to the caller. EvaluationError depends
    // on that.
    Evaluated Evaluate() {
        AExpression3Gen& initialiser = Initialiser();
        initialiser.EvaluateImmediate();
        const AData* data = initialiser.GetResult();
        // A missing result becomes empty text and type -1, so a test fails on the comparison
        // instead of reading through a null pointer.
        return {data != nullptr ? data->ValueText() : "", data != nullptr ? data->GetElementType() : -1,
                data};
    }
    // The message that evaluating the expression raised, if any.
    std::optional<AUsrIO::AStdUsrMsg> EvaluationError() {
        // An exception of another type is not caught here and fails the test by itself.
        try {
            Evaluate();
        } catch (const AUsrIO::AStdUsrMsg& message) {
            // Returned as a copy, since the caught object ends with the handler.
            return message;
        }
        // An empty optional means the evaluation ran to its end without raising a message.
        return std::nullopt;
    }
    ParsedModel& Model() { return m_model; }

private:
    ParsedModel m_model;
};

// The value is spelled as ValueText writes it: a comma and a space between elements, and quotes
// around strings.
struct ResultCase {
    const char* expression;
    const char* value;
    int type;
};

// Powers group from the left, so 2 ^ 3 ^ 2 is 8 ^ 2 = 64 and not 2 ^ 9 = 512. A leading minus
// binds more loosely than the power: -2 ^ 2 is -(2 ^ 2) = -4. Division and power give doubles even
// for integer operands, while integer sums and products wrap at 32 bits: 65536 * 65536 is 2 to the
// 32nd, which leaves 0.
TEST(AExpressionOperatorsTest, ResultsFollowPrecedenceAndTypes) {
    // A plain vector acts as one row in a product. {1,2} * {1,2}' is 1*1 + 2*2 = 5, a scalar,
    // whereas two rows times a column stay a column of two rows. For {1.5,2} * {{2,0,1},{0,1,1}}
    // the elements are 1.5*2 = 3, 2*1 = 2 and 1.5 + 2 = 3.5.
    const ResultCase cases[] = {
        // precedence and grouping
        {"1 + 2 * 3", "7", ADataInt},
        {"(1 + 2) * 3", "9", ADataInt},
        {"10 - 4 - 3", "3", ADataInt},
        {"2 ^ 3 ^ 2", "64", ADataDouble},
        {"-2 ^ 2", "-4", ADataDouble},
        {"-2 * 3", "-6", ADataInt},
        {"2 * -3", "-6", ADataInt},
        {"2 ^ -1", "0.5", ADataDouble},
        {"12 / 2 / 3", "2", ADataDouble},
        // types
        {"7 / 2", "3.5", ADataDouble},
        {"2 ^ 3", "8", ADataDouble},
        {"7 + 0.5", "7.5", ADataDouble},
        {"2147483647 + 1", "-2147483648", ADataInt},
        {"65536 * 65536", "0", ADataInt},
        {"\"xy\" + \"zw\"", "\"xyzw\"", ADataString},
        // element-wise with a scalar used for every element
        {"{1,2,3} + 1", "{2, 3, 4}", ADataInt},
        {"{1,2,3} + 1.5", "{2.5, 3.5, 4.5}", ADataDouble},
        {"10 - {1,2}", "{9, 8}", ADataInt},
        {"{1,2} * 2", "{2, 4}", ADataInt},
        {"{2,4} / 2", "{1, 2}", ADataDouble},
        {"{\"a\",\"b\"} + \"c\"", "{\"ac\", \"bc\"}", ADataString},
        {"{{1,2},{3,4}} + {{10,20},{30,40}}", "{{11, 22}, {33, 44}}", ADataInt},
        // vectors and matrices
        {"{1, 2.5}", "{1, 2.5}", ADataDouble},
        {"{1, 2}", "{1, 2}", ADataInt},
        {"{{1,2},{3,4}}", "{{1, 2}, {3, 4}}", ADataInt},
        {"{{1,2},{3.5,4}}", "{{1, 2}, {3.5, 4}}", ADataDouble},
        // matrix products
        {"{1,2} * {{1,0},{0,1}}", "{1, 2}", ADataInt},
        {"{1,2} * {{1},{1}}", "3", ADataInt},
        {"{{1,2},{3,4}} * {{1},{1}}", "{{3}, {7}}", ADataInt},
        {"{1,2} * {1,2}'", "5", ADataInt},
        {"{{1,2},{3,4}} * {1,1}'", "{{3}, {7}}", ADataInt},
        {"{1.5,2} * {{2,0,1},{0,1,1}}", "{3, 2, 3.5}", ADataDouble},
        // indexing
        {"{10,20,30}[0]", "10", ADataInt},
        {"{10,20,30}[2]", "30", ADataInt},
        {"{{1,2},{3,4}}[1]", "{3, 4}", ADataInt},
        {"{{1,2},{3,4}}[1][0]", "3", ADataInt},
        {"{\"a\",\"b\"}[1]", "\"b\"", ADataString},
        {"{1.5,2.5}[1] * 2", "5", ADataDouble},
        {"{10,20,30}[1+1]", "30", ADataInt},
        {"{10,20,30}[{0,2}[1]]", "30", ADataInt},
        // negation and transposes
        {"-{1, -2}", "{-1, 2}", ADataInt},
        {"-{1.5}", "{-1.5}", ADataDouble},
        {"{1,2,3}'", "{{1}, {2}, {3}}", ADataInt},
        {"{1,2,3}''", "{1, 2, 3}", ADataInt},
        {"{{1,2,3},{4,5,6}}'", "{{1, 4}, {2, 5}, {3, 6}}", ADataInt},
        {"-{1,2}'", "{{-1}, {-2}}", ADataInt},
        {"2 ^ {1,2}'", "{{2}, {4}}", ADataDouble},
        {"{{1,2},{3,4}}[0]'", "{{1}, {2}}", ADataInt},
    };
    for (const ResultCase& c : cases) {
        // A fresh model per case, so no result or error carries over to the next one.
        ExpressionText expression(c.expression);
        const Evaluated result = expression.Evaluate();
        EXPECT_EQ(result.text, c.value) << c.expression;
        // Needed besides the text, because a double with a whole value prints like an integer: 12
        // / 2 / 3 shows "2" but is a double.
        EXPECT_EQ(result.type, c.type) << c.expression;
    }
}

// Computing the negation as 0 - x would give +0.0 here, so the sign has to be flipped directly.
TEST(AExpressionOperatorsTest, NegationFlipsTheSignOfZero) {
    ExpressionText expression("-0.0");
    const Evaluated result = expression.Evaluate();
    // Has to stop the test on failure: a missing result has type -1, and the next line would read
    // through its null pointer.
    ASSERT_EQ(result.type, ADataDouble);
    // Comparing with == would not do, since -0.0 and 0.0 compare equal.
    EXPECT_TRUE(std::signbit(result.data->DoubleElements()[0]));
}

struct EvaluationErrorCase {
    const char* expression;
    const char* id;
    const char* text; // a part of the message's text
    const char* at;   // the token the message stands at
};

// Illegal operand types are reported at the operator or bracket, zero divisors at the division
// sign, and indexes outside the data at the name x.
TEST(AExpressionOperatorsTest, IllegalOperandsZeroDivisorsAndIndexesOutsideAreReported) {
    // A divisor of -0.0 counts as zero, and one zero element in a vector is enough. The products
    // fail on their inner sizes: {1,2} * {1,2} is one row of two times one row of two, and 2 does
    // not match 1. An index must be a single integer, so both 1.0 and {0,1} are refused.
    const EvaluationErrorCase cases[] = {
        {"7 / 0", "EXP4", "Division by zero", "/"},
        {"7.0 / 0.0", "EXP4", "Division by zero", "/"},
        {"7.0 / -0.0", "EXP4", "Division by zero", "/"},
        {"{4, 2} / {2, 0}", "EXP4", "Division by zero", "/"},
        {"{10,20,30}[3]", "EXP3", "Index [3] out of range for 'KivInt[3]'", "x"},
        {"{10,20,30}[-1]", "EXP3", "Index [-1] out of range for 'KivInt[3]'", "x"},
        {"5[0]", "EXP3", "Index [0] out of range", "x"},
        {"{1,2} + {1,2,3}", "EXP1", "Illegal operation for given argument types", "+"},
        {"{{1,2},{3,4}} * {1,1}", "EXP1", "Illegal operation for given argument types", "*"},
        {"{1,2} * {1,2}", "EXP1", "Illegal operation for given argument types", "*"},
        {"{1,2,3} * {{1},{1}}", "EXP1", "Illegal operation for given argument types", "*"},
        {"5'", "EXP1", "Illegal operation for given argument types", "'"},
        {"\"xy\" - \"zw\"", "EXP1", "Illegal operation for given argument types", "-"},
        {"1 + \"s\"", "EXP1", "Illegal operation for given argument types", "+"},
        {"\"s\" * 2", "EXP1", "Illegal operation for given argument types", "*"},
        {"-\"s\"", "EXP1", "Illegal operation for given argument types", "-"},
        {"{10,20}[(1.0)]", "EXP1", "Illegal operation for given argument types", "["},
        {"{10,20}[({0,1})]", "EXP1", "Illegal operation for given argument types", "["},
        {"{1, \"s\"}", "EXP1", "'KivInt','KivString'", "{"},
        {"{{1,2},{3}}", "EXP1", "Illegal operation for given argument types", "{"},
    };
    for (const EvaluationErrorCase& c : cases) {
        ExpressionText expression(c.expression);
        const auto error = expression.EvaluationError();
        // Stops the test when nothing was raised, because the optional is dereferenced below.
        ASSERT_TRUE(error.has_value()) << c.expression;
        EXPECT_EQ(error->GetId(), c.id) << c.expression;
        const std::string text = error->ToString();
        EXPECT_NE(text.find(c.text), std::string::npos) << c.expression << ": " << text;
        // The token is searched with its quotes, so a bare operator character elsewhere in the
        // message does not count.
        EXPECT_NE(text.find(std::string("'") + c.at + "'"), std::string::npos)
            << c.expression << ": " << text;
        EXPECT_NE(text.find("model.kiv(2)"), std::string::npos) << c.expression << ": " << text;
    }
}

// 4 / 2 = 2 is stored, then the zero divisor ends the work. The last element stays 0 although 1 /
// 1 would be 1, so a result left behind by an error is partly filled.
TEST(AExpressionOperatorsTest, DivisionKeepsTheElementsBeforeAZeroDivisor) {
    ExpressionText expression("{4, 2, 1} / {2, 0, 1}");
    EXPECT_TRUE(expression.EvaluationError().has_value());
    // The initialiser is the assignment node, and the quotient belongs to its right side. The cast
    // is unchecked and relies on the "x = ..." form of the model.
    const auto& assignment = static_cast<const AExpressionEqual3Gen&>(expression.Initialiser());
    const AData* quotient = assignment.GetRightSide()->GetResult();
    ASSERT_NE(quotient, nullptr);
    EXPECT_EQ(quotient->ValueText(), "{2, 0, 0}");
}

// Evaluating again writes into the same data object, so a pointer kept from an earlier evaluation
// shows the later values.
TEST(AExpressionOperatorsTest, ResultsAreReusedAcrossEvaluations) {
    ExpressionText expression("{1,2} * {{1,0},{0,1}} + 1");
    const Evaluated first = expression.Evaluate();
    const Evaluated second = expression.Evaluate();
    EXPECT_EQ(first.data, second.data);
    // The product is {1, 2} and adding 1 gives {2, 3}. A product summed onto the old elements
    // without clearing them would give {3, 5}.
    EXPECT_EQ(second.text, "{2, 3}");
}

} // namespace
