/*
 * Calls eye, ones, zeros, farr, iarr and DesignVar through the fixture and compares the text that
 * comes back with an expected one. That text carries type, dimensions and elements, or starts with
 * "raised:" when the call fails, so results and refusals can share one table. Literal tables cover
 * the edge cases, and stored reference records then check further arguments. Evaluation moments do
 * not show in the text, so the DesignVar test also inspects the function object, its overloads and
 * their result objects.
 */
#include "KivStd/functions/KivFunEye.h"

#include "KivStd/tests/BuiltinTestSupport.h"
#include "Kivlang/Parser/AFileData.h"
#include "RUzod/tests/ReferenceRecords.h"

#include <limits>
#include <string>
#include <vector>

using namespace builtintest;

namespace {

class KivFunEyeTest : public BuiltinFunctionTest {};

// The range message of an argument of a call of the function: at the call, naming the model's
// function, the argument's number and type, and its name.
std::string OutOfRange(const char* function, int number, const char* type, const char* argument,
                       const char* range) {
    // For "eye", 2, "KivInt", "nCols" and "[0..Inf[" the text ends in: Argument no. 2 ('KivInt') :
    // Value of argument 'nCols' is out of range :  [0..Inf[. A bracket turned away from a bound
    // excludes it, so "]0..Inf[" refuses 0 itself.
    return std::string("raised: ERROR(FUN2) :   /m/model.kiv(12)  :   Error in function '") + function +
           "' :  Argument no. " + std::to_string(number) + " ('" + type + "') :  Value of argument '" + argument +
           "' is out of range :  " + range + "\n";
}

} // namespace

TEST_F(KivFunEyeTest, IdentitiesAndFilledMatrices) {
    // The one-argument eye calls its argument NumberOfRows and the two-argument form nRows, so the
    // message tells which overload ran. Zero columns are accepted by eye but refused by zeros. The
    // last row asks for 65536 * 65536 = 2^32 elements, a product that wraps to 0 in 32 bits, so
    // the size limit holds only if the count is computed in a wider type.
    const CallCase cases[] = {
        {"eye", {I(3)}, "KivFloat[3][3] {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}"},
        {"eye", {I(2), I(3)}, "KivFloat[2][3] {{1, 0, 0}, {0, 1, 0}}"},
        {"eye", {I(3), I(2)}, "KivFloat[3][2] {{1, 0}, {0, 1}, {0, 0}}"},
        {"eye", {I(2), I(0)}, "KivFloat[2][0] {}"},
        {"ones", {I(2), I(3)}, "KivFloat[2][3] {{1, 1, 1}, {1, 1, 1}}"},
        {"zeros", {I(1), I(1)}, "KivFloat[1][1] {{0}}"},
        {"eye", {I(0)}, OutOfRange("eye", 1, "KivInt", "NumberOfRows", "[1..Inf[")},
        {"eye", {I(0), I(2)}, OutOfRange("eye", 1, "KivInt", "nRows", "[1..Inf[")},
        {"eye", {I(2), I(-1)}, OutOfRange("eye", 2, "KivInt", "nCols", "[0..Inf[")},
        {"ones",
         {I(0), I(3)},
         OutOfRange("ones", 1, "KivInt", "NumberOfRows", "[1..Inf[")},
        {"zeros",
         {I(2), I(0)},
         OutOfRange("zeros", 2, "KivInt", "NumberOfCols", "[1..Inf[")},
        {"zeros",
         {I(65536), I(65536)},
         "raised: ERROR(FUN2) :   /m/model.kiv(12)  :   Error in function 'zeros' :  The result would hold "
         "more "
         "than 100000000 elements\n"},
    };
    for (const CallCase& c : cases)
        EXPECT_EQ(Call(c.function, c.arguments), c.expected) << c.function;
    // Only the start of the message is compared, because position 0 is enough to show that no
    // overload accepted the call.
    const std::string raised = Call("ones", {I(3)});
    EXPECT_EQ(raised.find("raised: ERROR(EXP8)"), 0u) << "ones has no one-argument form: " << raised;
}

TEST_F(KivFunEyeTest, RealAndIntegerRanges) {
    // With three arguments the step stands in the middle. The expected results follow the count
    // (End - Start) / Step + 1: iarr(10, -3, 0) gives 3 + 1 = 4 values, iarr(4, 3) gives -1 + 1 =
    // 0 and thus an empty list, and iarr(4, 2) gives -1 and is refused. A step of 0 has no count
    // at all and gets the same message.
    const std::string infinite = "raised: ERROR(FUN2) :   /m/model.kiv(12)  :   Error in function 'iarr' :  Start, "
                                 "End and Step define an infinite list.\n";
    // farr takes start, step and count. A NaN step must be refused too, although a plain test for
    // step <= 0 would let it pass, as comparisons with NaN are false. The last iarr row spans the
    // full 32-bit range, 2^32 values, so End - Start does not fit a 32-bit integer either.
    const CallCase cases[] = {
        {"farr", {F(0.0), F(0.5), I(4)}, "KivFloat[4] {0, 0.5, 1, 1.5}"},
        {"farr", {F(1.0), F(1.0), I(0)}, "KivFloat[0] {}"},
        {"farr", {F(0.1), F(0.1), I(3)}, "KivFloat[3] {0.1, 0.2, 0.30000000000000004}"},
        {"farr", {F(1.0), F(-1.0), I(3)}, OutOfRange("farr", 2, "KivFloat", "StepVal", "]0..Inf[")},
        {"farr", {F(1.0), F(kNaN), I(3)}, OutOfRange("farr", 2, "KivFloat", "StepVal", "]0..Inf[")},
        {"farr",
         {F(1.0), F(1.0), I(-1)},
         "raised: ERROR(FUN2) :   /m/model.kiv(12)  :   Error in function 'farr' :  Argument no. 3 ('KivInt') :  "
         "ValCount cannot be negative\n"},
        {"iarr", {I(1), I(4)}, "KivInt[4] {1, 2, 3, 4}"},
        {"iarr", {I(4), I(4)}, "KivInt[1] {4}"},
        {"iarr", {I(4), I(3)}, "KivInt[0] {}"},
        {"iarr", {I(4), I(2)}, infinite},
        {"iarr", {I(0), I(2), I(9)}, "KivInt[5] {0, 2, 4, 6, 8}"},
        {"iarr", {I(10), I(-3), I(0)}, "KivInt[4] {10, 7, 4, 1}"},
        {"iarr", {I(5), I(1), I(5)}, "KivInt[1] {5}"},
        {"iarr", {I(5), I(-1), I(5)}, "KivInt[1] {5}"},
        {"iarr", {I(0), I(-1), I(3)}, infinite},
        {"iarr", {I(0), I(0), I(3)}, infinite},
        {"iarr",
         {I(std::numeric_limits<std::int32_t>::min()), I(std::numeric_limits<std::int32_t>::max())},
         "raised: ERROR(FUN2) :   /m/model.kiv(12)  :   Error in function 'iarr' :  The result would hold "
         "more "
         "than 100000000 elements\n"},
    };
    for (const CallCase& c : cases)
        EXPECT_EQ(Call(c.function, c.arguments), c.expected) << c.function;
    // iarr takes integer scalars only: a float in either place is refused, and so is an integer
    // vector, even one with a single element.
    for (const std::vector<Arg>& refused :
         std::vector<std::vector<Arg>>{{F(1.0), I(4)}, {I(1), F(4.0)}, {Is({1}), I(4)}}) {
        const std::string raised = Call("iarr", refused);
        EXPECT_EQ(raised.find("raised: ERROR(EXP8)"), 0u) << raised;
    }
    // The integer start is not converted to a float, although the value 0 would be the same.
    const std::string intStart = Call("farr", {I(0), F(1.0), I(2)});
    EXPECT_EQ(intStart.find("raised: ERROR(EXP8)"), 0u) << intStart;
}

TEST_F(KivFunEyeTest, DesignVarReturnsItsArgumentAndImposesItsMoment) {
    // The folder has to exist before the table is built, since the pointer case refers to it and
    // its result is described by the path Main.Seg.
    KivFolder* seg = Folder("Seg");
    const CallCase cases[] = {
        {"DesignVar", {I(5)}, "KivInt 5"},
        {"DesignVar", {Fs({1.0, 2.0})}, "KivFloat[2] {1, 2}"},
        {"DesignVar", {Ss({"a", "b"})}, "KivString[2] {\"a\", \"b\"}"},
        {"DesignVar", {E({State("On")})}, "KivEnum On"},
        {"DesignVar", {P({seg})}, "KivObjectPtr Main.Seg"},
    };
    for (const CallCase& c : cases)
        EXPECT_EQ(Call(c.function, c.arguments), c.expected);
    KivFunction& designVar = Function("DesignVar");
    // The moment sits in two places, on the function and on the result object of each overload,
    // while the overloads themselves stay at NotDefinedDemand. linspace serves as the contrast: a
    // function that imposes no moment.
    EXPECT_EQ(designVar.GetEvaluationMoment(), EvalMoment::DesignVar);
    EXPECT_EQ(Function("linspace").GetEvaluationMoment(), EvalMoment::NotDefinedDemand);
    auto& overloads = designVar.GetOverloads();
    const char* const names[] = {"ObjectFunction", "FloatFunction", "IntFunction",
                                 "StringFunction", "EnumFunction",  "FileFunction"};
    // The size is asserted first because the loop indexes both the overloads and the six names.
    // The names are compared by position, so reordering the overloads fails the test.
    ASSERT_EQ(overloads.GetSize(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(overloads.GetAt(i)->GetName().GetView(), names[i]);
        EXPECT_EQ(overloads.GetAt(i)->GetEvaluationMoment(), EvalMoment::NotDefinedDemand);
        EXPECT_EQ(overloads.GetAt(i)->GetReturnObject()->GetMemberSpec().GetEvalMoment(),
                  EvalMoment::DesignVar);
    }
}

TEST_F(KivFunEyeTest, AgreesWithNumpy) {
    // Counts the records compared. Without the total at the end, a reference file that yields no
    // records would let the loops pass without a single check.
    int checked = 0;
    for (const ReferenceRecord& r : readReferenceRecords("mathfun_reference.txt", "eye")) {
        const int rows = r.integer(0);
        const int columns = r.integer(1);
        EXPECT_EQ(Call("eye", {I(rows), I(columns)}),
                  Describe(*Make<AFloatData, double>({rows, columns}, r.at("y"))))
            << r.header;
        // A square record also checks the one-argument form. It is not counted again, so `checked`
        // remains the number of records.
        if (rows == columns) {
            EXPECT_EQ(Call("eye", {I(rows)}), Describe(*Make<AFloatData, double>({rows, rows}, r.at("y"))));
        }
        ++checked;
    }
    for (const ReferenceRecord& r : readReferenceRecords("mathfun_reference.txt", "farr")) {
        const std::vector<double>& y = r.at("y");
        // Both sides go through the same description, whose digits tell 0.30000000000000004 from
        // 0.3, so a difference in the last place shows up in the text.
        EXPECT_EQ(Call("farr", {F(r.number(0)), F(r.number(1)), I(r.integer(2))}),
                  Describe(*Make<AFloatData, double>({static_cast<std::int32_t>(y.size())}, y)))
            << r.header << ": bit for bit";
        ++checked;
    }
    for (const ReferenceRecord& r : readReferenceRecords("mathfun_reference.txt", "iarr")) {
        const std::vector<double>& y = r.at("y");
        // The records hold doubles, so y is converted to 32-bit integers before it can be
        // described as KivInt data. A double represents each 32-bit integer exactly, so nothing is
        // lost.
        EXPECT_EQ(Call("iarr", {I(r.integer(0)), I(r.integer(1)), I(r.integer(2))}),
                  Describe(*Make<AIntData, std::int32_t>({static_cast<std::int32_t>(y.size())},
                                                         std::vector<std::int32_t>(y.begin(), y.end()))))
            << r.header;
        ++checked;
    }
    EXPECT_EQ(checked, 4 + 3 + 6);
}
