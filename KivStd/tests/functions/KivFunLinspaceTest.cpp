/*
 * Checks linspace, smootherstep and smoothramp, and the limit on result size that they share with
 * the other array-building functions. Most tests run a table of calls and compare the described
 * result or the raised message with an exact text; Selected looks at the choice of overload
 * instead, which the result does not show. The limit is static state that outlives a test, so the
 * test that lowers it has to put the default back. The last test compares against stored reference
 * records and counts them.
 */
#include "KivStd/functions/KivFunLinspace.h"

#include "KivStd/functions/KivFunInit.h"
#include "KivStd/tests/BuiltinTestSupport.h"
#include "RUzod/tests/ReferenceRecords.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace builtintest;

namespace {

class KivFunLinspaceTest : public BuiltinFunctionTest {
protected:
    // Picks the overload for the arguments without calling it and returns its name. Integer and
    // real end values both give a KivFloat array, so the described result could not tell which
    // overload ran. The list holds plain pointers, which stay valid because the caller's vector
    // keeps the arguments.
    std::string Selected(const char* name, const std::vector<Arg>& arguments) {
        KivArgumentList list;
        for (const Arg& argument : arguments)
            list.push_back(argument.get());
        const AToken token(261, name, ACollectedStr::Collect("/m/model.kiv"), 12);
        return std::string(Function(name).SelectOverload(&token, list)->GetName().GetView());
    }
};

} // namespace

TEST_F(KivFunLinspaceTest, EvenlySpacedValuesEndOnTheStopValue) {
    // Five values from 0 to 1 have four gaps, so the step is (1 - 0) / 4 = 0.25. A stop below the
    // start counts down, a count of 1 gives the start value alone, and a count of 0 gives an empty
    // array. End values given as arrays are read at their first element: {3, 9} and {4, 0} act as
    // 3 and 4.
    const CallCase cases[] = {
        {"linspace", {I(0), I(1), I(5)}, "KivFloat[5] {0, 0.25, 0.5, 0.75, 1}"},
        {"linspace", {I(0), I(10), I(0)}, "KivFloat[0] {}"},
        {"linspace", {F(2.5), F(2.5), I(3)}, "KivFloat[3] {2.5, 2.5, 2.5}"},
        {"linspace", {I(1), I(0), I(3)}, "KivFloat[3] {1, 0.5, 0}"},
        {"linspace", {F(0.0), I(1), I(4)}, "KivFloat[4] {0, 0.3333333333333333, 0.6666666666666666, 1}"},
        {"linspace", {F(0.1), F(0.7), I(1)}, "KivFloat[1] {0.1}"},
        {"linspace", {Fs({3.0, 9.0}), IM(1, 2, {4, 0}), I(2)}, "KivFloat[2] {3, 4}"},
    };
    for (const CallCase& c : cases)
        EXPECT_EQ(Call(c.function, c.arguments), c.expected) << c.expected;
    // The name lists the kinds of start and stop in argument order, so swapping the two kinds must
    // change the overload.
    EXPECT_EQ(Selected("linspace", {F(0.0), I(1), I(5)}), "FloatIntFunction");
    EXPECT_EQ(Selected("linspace", {I(0), F(1.0), I(5)}), "IntFloatFunction");
    EXPECT_EQ(Selected("linspace", {I(0), I(1), I(5)}), "IntIntFunction");
}

TEST_F(KivFunLinspaceTest, CountsAndEndValuesThatCannotBeUsedAreRefused) {
    // Zero is a valid count but -1 is not, and the message has to point at argument 3.
    EXPECT_EQ(Call("linspace", {I(0), I(1), I(-1)}),
              "raised: ERROR(FUN2) :   /m/model.kiv(12)  :   Error in function 'linspace' :  Argument no. 3 "
              "('KivInt') :  ValCount cannot be negative\n");
    // End values are read from the first element, which an array of length 0 does not have. The
    // message names argument 1 with its shape.
    EXPECT_EQ(Call("linspace", {Make<AFloatData, double>({0}, {}), F(1.0), I(3)}),
              "raised: ERROR(FUN2) :   /m/model.kiv(12)  :   Error in function 'linspace' :  Argument no. 1 "
              "('KivFloat[0]') :  The argument has no element to read\n");
    // A real count, an array as count and a missing count fail while the overload is chosen, hence
    // EXP8 here and FUN2 above. Just the beginning of the message is compared.
    for (const std::vector<Arg>& refused : std::vector<std::vector<Arg>>{
             {F(0.0), F(1.0), F(5.0)}, {F(0.0), F(1.0), Is({5})}, {F(0.0), F(1.0)}}) {
        const std::string raised = Call("linspace", refused);
        EXPECT_EQ(raised.find("raised: ERROR(EXP8)"), 0u) << raised;
    }
}

TEST_F(KivFunLinspaceTest, ResultsBeyondTheArrayLimitAreRefusedBeforeAllocating) {
    // linspace(0, 1, 2147483647) once allocated 16 GB; the default limit refuses it at once.
    EXPECT_EQ(ArrayFunctions::GetMaxArrayElements(), ArrayFunctions::kDefaultMaxArrayElements);
    const std::string tooMany = "raised: ERROR(FUN2) :   /m/model.kiv(12)  :   Error in function '%s' :  The "
                                "result would hold more than %s elements\n";
    // Each replace fills the first %s still left, so the function name has to go in before the
    // limit.
    const auto refusal = [&](const char* function, const char* limit) {
        std::string text = tooMany;
        text.replace(text.find("%s"), 2, function);
        text.replace(text.find("%s"), 2, limit);
        return text;
    };
    EXPECT_EQ(Call("linspace", {I(0), I(1), I(2147483647)}), refusal("linspace", "100000000"));
    // One element more than the default limit of 100000000.
    EXPECT_EQ(Call("farr", {F(0.0), F(1.0), I(100000001)}), refusal("farr", "100000000"));

    // A lower limit applies to every array-building function; one at the limit is built.
    ArrayFunctions::SetMaxArrayElements(6);
    // The limit counts the elements of the whole result, not its longest side. With a limit of 6,
    // zeros(2, 3) holds 6 and is built, while ones(3, 3) and eye(3) would hold 9 and repmat of two
    // values four times would hold 8.
    const CallCase cases[] = {
        {"linspace", {I(0), I(1), I(6)}, "KivFloat[6] {0, 0.2, 0.4, 0.6000000000000001, 0.8, 1}"},
        {"linspace", {I(0), I(1), I(7)}, refusal("linspace", "6")},
        {"farr", {F(0.0), F(1.0), I(7)}, refusal("farr", "6")},
        {"iarr", {I(1), I(7)}, refusal("iarr", "6")},
        {"zeros", {I(2), I(3)}, "KivFloat[2][3] {{0, 0, 0}, {0, 0, 0}}"},
        {"ones", {I(3), I(3)}, refusal("ones", "6")},
        {"eye", {I(3)}, refusal("eye", "6")},
        {"repmat", {I(4), Fs({1.0, 2.0})}, refusal("repmat", "6")},
    };
    for (const CallCase& c : cases)
        EXPECT_EQ(Call(c.function, c.arguments), c.expected) << c.function;
    // The limit stays within what a shape can hold.
    ArrayFunctions::SetMaxArrayElements(std::int64_t{1} << 40);
    // 2 to the power of 40 is cut to the largest 32-bit signed integer, and the negative limit
    // below is raised to 0.
    EXPECT_EQ(ArrayFunctions::GetMaxArrayElements(), 2147483647);
    ArrayFunctions::SetMaxArrayElements(-5);
    EXPECT_EQ(ArrayFunctions::GetMaxArrayElements(), 0);
    // Restores the default for the tests that run later in the same process. The checks above are
    // EXPECT, not ASSERT, so a failed one does not skip this line.
    ArrayFunctions::SetMaxArrayElements(ArrayFunctions::kDefaultMaxArrayElements);
}

TEST_F(KivFunLinspaceTest, SmoothStepsMapEveryElementInTheValuesShape) {
    // Values outside the ends are clamped by smootherstep: with ends 0 and 2, the value 1 lies
    // halfway and gives 0.5, 3 gives 1 and -1 gives 0. Past its upper end smoothramp goes on as a
    // straight line, 2 giving 1.5 and 3 giving 2.5. Swapped ends turn the step round, and equal
    // ends at 2 give a ramp of 0 below and infinity above. NaN passes through.
    const CallCase cases[] = {
        {"smootherstep", {I(0), I(1), Fs({-1.0, 0.0, 0.5, 1.0, 2.0})}, "KivFloat[5] {0, 0, 0.5, 1, 1}"},
        {"smootherstep",
         {F(0.0), F(2.0), FM(2, 3, {0, 1, 2, 3, -1, 1})},
         "KivFloat[2][3] {{0, 0.5, 1}, {1, 0, 0.5}}"},
        {"smootherstep", {I(1), I(0), Fs({1.5, -1.0})}, "KivFloat[2] {0, 1}"},
        {"smootherstep", {I(0), F(1.0), F(kNaN)}, "KivFloat nan"},
        {"smoothramp", {I(0), I(1), Fs({-1.0, 0.0, 1.0, 2.0, 3.0})}, "KivFloat[5] {0, 0, 0.5, 1.5, 2.5}"},
        {"smoothramp", {I(0), I(1), F(0.5)}, "KivFloat 0.103515625"},
        {"smoothramp", {F(2.0), I(2), Fs({1.0, 3.0})}, "KivFloat[2] {0, inf}"},
        {"smoothramp", {Fs({0.0, 7.0}), Is({1, 7}), F(3.0)}, "KivFloat 2.5"},
    };
    for (const CallCase& c : cases)
        EXPECT_EQ(Call(c.function, c.arguments), c.expected) << c.function << " -> " << c.expected;
    EXPECT_EQ(Selected("smoothramp", {I(0), F(1.0), F(0.5)}), "IntFloatFunction");
    EXPECT_EQ(Selected("smoothramp", {F(0.0), I(1), F(0.5)}), "FloatIntFunction");
    // The ends may be integers, but the third argument may not.
    const std::string raised = Call("smootherstep", {I(0), I(1), I(1)});
    EXPECT_EQ(raised.find("raised: ERROR(EXP8)"), 0u) << "the values are real: " << raised;
}

TEST_F(KivFunLinspaceTest, AgreeWithNumpy) {
    int checked = 0;
    for (const ReferenceRecord& r : readReferenceRecords("mathfun_reference.txt", "linspace")) {
        // Result and reference go through the same Describe, so a difference in any printed digit
        // or in the length fails.
        const std::string got = Call("linspace", {F(r.number(0)), F(r.number(1)), I(r.integer(2))});
        const std::vector<double>& y = r.at("y");
        EXPECT_EQ(got, Describe(*Make<AFloatData, double>({static_cast<std::int32_t>(y.size())}, y)))
            << r.header << ": bit for bit";
        ++checked;
    }
    for (const ReferenceRecord& r : readReferenceRecords("mathfun_reference.txt", "smooth")) {
        const std::vector<double>& x = r.at("x");
        // These records are called directly instead of through Call, because the tolerance below
        // needs the elements as numbers and not as text. The first word of the record names the
        // function, and its numbers 1 and 2 are the ends.
        const AToken token(261, "step", ACollectedStr::Collect("/m/model.kiv"), 12);
        const Arg e1 = F(r.number(1));
        const Arg e2 = F(r.number(2));
        const Arg values = Make<AFloatData, double>({static_cast<std::int32_t>(x.size())}, x);
        const AData& result =
            *Function(r.words.at(0).c_str())
                 .Call(AUsrIO::CallPlace{&token, &scopeName}, {e1.get(), e2.get(), values.get()})
                 ->GetData();
        // The tolerance is 1e-14 for references up to 1 in size and grows with them beyond that,
        // so 2.5 allows 2.5e-14. Each record needs a y for every x.
        for (std::size_t i = 0; i < x.size(); ++i)
            EXPECT_NEAR(result.DoubleElements()[i], r.at("y")[i],
                        1e-14 * std::max(1.0, std::fabs(r.at("y")[i])))
                << r.header << " x = " << x[i];
        ++checked;
    }
    // Without this count, a reference file that yields no records would skip both loops and pass.
    EXPECT_EQ(checked, 6 + 6);
}
