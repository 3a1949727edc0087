/*
 * Calls iffun with a condition and two results and compares the description of the outcome or the
 * message raised. The first test covers which result is taken and with what shape, the second
 * covers results whose dimensions clash with the condition, and the third covers argument kinds
 * for which there is no overload. The two sorts of refusal carry different messages, so a
 * dimension error cannot pass for a kind error.
 */
#include "KivStd/functions/KivFunIf.h"

#include "KivStd/tests/BuiltinTestSupport.h"

#include <limits>

using namespace builtintest;

namespace {

class KivFunIfTest : public BuiltinFunctionTest {};

} // namespace

TEST_F(KivFunIfTest, TheConditionTakesResultOneWhereItIsTrue) {
    // A state with the value 2, neither On nor Off. The row that uses it expects Result1, so such
    // a state counts as true.
    KivEnumState* two = new KivEnumState(main.get(), ACollectedStr::Collect("Two"), 2);
    // With the condition {1, 0, 1}, the results 10 and {1, 2, 3} give {10, 2, 10}: only the middle
    // element comes from Result2. NaN counts as true because it differs from zero, while -0.0
    // equals zero and counts as false. The result that is not taken may have another shape, but if
    // it has no elements the outcome is empty as well, as the last row shows.
    const CallCase cases[] = {
        // One condition element selects a whole result, shape included.
        {"iffun", {I(1), Fs({1, 2, 3}), Fs({4, 5, 6})}, "KivFloat[3] {1, 2, 3}"},
        {"iffun", {I(0), Fs({1, 2, 3}), Fs({4, 5, 6})}, "KivFloat[3] {4, 5, 6}"},
        {"iffun", {I(1), F(7), Fs({1, 2, 3, 4, 5})}, "KivFloat 7"},
        {"iffun", {I(0), F(7), Fs({1, 2, 3, 4, 5})}, "KivFloat[5] {1, 2, 3, 4, 5}"},
        {"iffun", {F(2.5), Is({1, 2, 3}), Is({4, 5})}, "KivInt[3] {1, 2, 3}"},
        {"iffun", {Fs({1}), FM(2, 1, {1, 2}), F(0)}, "KivFloat[2][1] {{1}, {2}}"},
        // Several condition elements give their shape; one-element results meet each of them.
        {"iffun", {Is({1, 0, 1}), F(10), F(20)}, "KivFloat[3] {10, 20, 10}"},
        {"iffun", {Is({1, 0, 1}), F(10), Fs({1, 2, 3})}, "KivFloat[3] {10, 2, 10}"},
        {"iffun",
         {IM(2, 2, {1, 0, 0, 1}), IM(2, 2, {1, 2, 3, 4}), IM(2, 2, {5, 6, 7, 8})},
         "KivInt[2][2] {{1, 6}, {7, 4}}"},
        // Truth of the condition's elements.
        {"iffun", {F(kNaN), I(1), I(2)}, "KivInt 1"},
        {"iffun", {F(-0.0), I(1), I(2)}, "KivInt 2"},
        {"iffun", {E({State("On")}), S("yes"), S("no")}, "KivString \"yes\""},
        {"iffun", {E({State("Off")}), S("yes"), S("no")}, "KivString \"no\""},
        {"iffun", {E({two}), I(1), I(2)}, "KivInt 1"},
        {"iffun",
         {E({State("Off"), State("On")}), E({State("On")}), E({State("Off")})},
         "KivEnum[2] {Off, On}"},
        // An argument without elements gives a result without elements or shape.
        {"iffun", {Empty<AIntData>(), Fs({1, 2}), Fs({3, 4})}, "KivFloat[Undefined]"},
        {"iffun", {I(1), Fs({1, 2}), Make<AFloatData, double>({0}, {})}, "KivFloat[Undefined]"},
    };
    // The rows share one function name, so the expected text is what identifies a failing row.
    for (const CallCase& c : cases)
        EXPECT_EQ(Call(c.function, c.arguments), c.expected) << c.expected;
}

TEST_F(KivFunIfTest, ResultsThatDoNotFitTheConditionAreRefused) {
    struct Case {
        std::vector<Arg> arguments;
        const char* expected;
    };
    // The argument number counts the condition as 1. In the first row neither result fits and the
    // message names the earlier one. In the last row the counts agree, three and three, yet [3] is
    // refused against [3][1], so comparing element counts alone would not do.
    const Case cases[] = {
        {{Is({1, 0}), Fs({1, 2, 3}), Fs({4, 5, 6})},
         "argument number 2. Its dimensions [3] differ from the dimensions [2]"},
        {{Is({1, 0, 1}), F(1), Fs({4, 5})},
         "argument number 3. Its dimensions [2] differ from the dimensions [3]"},
        {{IM(3, 1, {1, 0, 1}), Fs({1, 2, 3}), F(0)},
         "argument number 2. Its dimensions [3] differ from the dimensions [3][1]"},
    };
    for (const Case& c : cases) {
        const std::string result = Call("iffun", c.arguments);
        // Position 0 pins the start of the message, while the part that differs from row to row is
        // searched for anywhere after it.
        EXPECT_EQ(
            result.find("raised: ERROR(FUN1) :   /m/model.kiv(12)  :   Wrong dimensionality or dimensions of "
                        "function "),
            0u)
            << result;
        EXPECT_NE(result.find(c.expected), std::string::npos) << result;
    }
}

TEST_F(KivFunIfTest, KindsWithoutAnOverloadListTheTwelveUses) {
    // The lists fail in different ways: an integer result paired with a float one, a string as
    // condition, pointers as results, and a missing third argument.
    for (const std::vector<Arg>& arguments : std::vector<std::vector<Arg>>{
             {I(1), I(1), F(2.0)}, {S("a"), I(1), I(2)}, {I(1), P({nullptr}), P({nullptr})}, {I(1), I(2)}}) {
        const std::string result = Call("iffun", arguments);
        EXPECT_NE(result.find("Illegal function argument list "), std::string::npos) << result;
        // Two entries of the list stand in for the rest: a float condition with float results, and
        // a switch condition with enum results.
        EXPECT_NE(result.find("        iffun ( KivFloat[Undefined] Condition, KivFloat[Undefined] Result1, "
                              "KivFloat[Undefined] Result2 )\n"),
                  std::string::npos)
            << result;
        EXPECT_NE(result.find("        iffun ( KivSwitch Condition, KivEnum[Undefined] Result1, "
                              "KivEnum[Undefined] Result2 )\n"),
                  std::string::npos)
            << result;
    }
}
