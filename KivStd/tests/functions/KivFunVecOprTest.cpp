/*
 * Runs the vector functions of the standard library by name on small literal arguments and
 * compares the printed result, which holds type, shape and values in one text. A call that is
 * refused comes back as a text beginning with "raised:", so results and errors go through the same
 * tables. Reference records then check larger inputs number by number, with the function called
 * directly instead of through its text. The last test looks at the classes behind the names and
 * the overloads that the argument types choose between.
 */
#include "KivStd/functions/KivFunVecOpr.h"

#include "KivStd/tests/BuiltinTestSupport.h"
#include "Kivlang/KivFunctionArgList.h"
#include "Kivlang/KivRuntimeClass.h"
#include "RUzod/tests/ReferenceRecords.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace builtintest;

namespace {

class KivFunVecOprTest : public BuiltinFunctionTest {};

// The last index runs fastest, so Count(24) puts 0 to 3 into the first innermost row (sum 6) and
// 20 to 23 into the last (sum 86).
Arg F234(std::vector<double> v) {
    return Make<AFloatData, double>({2, 3, 4}, v);
}

// Gives 0 to n-1, so the rows of a matrix filled with it have different sums: with 3x4 they are 6,
// 22 and 38, and a reduction over the wrong dimension shows up at once. Zero or a negative n gives
// an empty vector.
std::vector<double> Count(int n) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i)
        v.push_back(i);
    return v;
}

} // namespace

// A reduction works along the innermost dimension and keeps the outer ones: 2x3x4 becomes 2x3, and
// a plain vector becomes a scalar.
TEST_F(KivFunVecOprTest, ReductionsRemoveTheLastDimension) {
    // The rows also fix the edge cases. An integer sum wraps, so 2147483647 + 1 gives -2147483648,
    // while the mean of integers is a float. For max and min a NaN in first place stays and a
    // later one is passed over, as comparisons with NaN are false. Equal extremes give the lowest
    // index. argfind gives -1 when nothing matches, which includes looking for NaN, and compares
    // strings with case. vnorm without an order uses 2: {3, 4} gives 5, while order 1 on {3, -4}
    // gives 7.
    const CallCase cases[] = {
        {"sum", {F(2.5)}, "KivFloat 2.5"},
        {"sum", {FM(3, 4, Count(12))}, "KivFloat[3] {6, 22, 38}"},
        {"sum", {F234(Count(24))}, "KivFloat[2][3] {{6, 22, 38}, {54, 70, 86}}"},
        {"sum", {Is({1, 2, 3})}, "KivInt 6"},
        {"sum", {Is({2147483647, 1})}, "KivInt -2147483648"},
        {"mean", {Is({1, 2})}, "KivFloat 1.5"},
        {"mean", {FM(2, 2, {1, 2, 3, 5})}, "KivFloat[2] {1.5, 4}"},
        {"prod", {Is({2, 3, 4})}, "KivInt 24"},
        {"prod", {Fs({0.5, 3})}, "KivFloat 1.5"},
        {"max", {Fs({kNaN, 1, 2})}, "KivFloat nan"},
        {"max", {Fs({1, kNaN, 2})}, "KivFloat 2"},
        {"min", {Fs({kNaN, 1, 2})}, "KivFloat nan"},
        {"min", {Fs({1, kNaN, 2})}, "KivFloat 1"},
        {"max", {IM(2, 2, {4, -1, -3, -2})}, "KivInt[2] {4, -2}"},
        {"argmax", {Fs({1, 3, 3})}, "KivInt 1"},
        {"argmin", {Fs({2, 1, 1})}, "KivInt 1"},
        {"argmax", {FM(2, 3, {1, 5, 2, 9, 0, 9})}, "KivInt[2] {1, 0}"},
        {"argmin", {Is({5})}, "KivInt 0"},
        {"argfind", {Fs({1.0, 2.0, 2.0}), F(2.0)}, "KivInt 1"},
        {"argfind", {Fs({1.0, 2.0, 2.0}), F(5.0)}, "KivInt -1"},
        {"argfind", {Fs({1.0, kNaN}), F(kNaN)}, "KivInt -1"},
        {"argfind", {IM(2, 2, {3, 4, 4, 3}), I(3)}, "KivInt[2] {0, 1}"},
        {"argfind", {Ss({"Hip", "Knee", "knee"}), S("knee")}, "KivInt 2"},
        {"argfind", {Ss({"Hip", "Knee"}), S("KNEE")}, "KivInt -1"},
        {"vnorm", {Fs({3, 4})}, "KivFloat 5"},
        {"vnorm", {Is({3, 4})}, "KivFloat 5"},
        {"vnorm", {Fs({3, -4}), I(1)}, "KivFloat 7"},
        {"vnorm", {Is({3, -4}), I(2)}, "KivFloat 5"},
        {"vnorm", {Fs({3, -4}), F(2.0)}, "KivFloat 5"},
        {"vnorm", {IM(2, 2, {1, 1, 2, 2}), F(1.0)}, "KivFloat[2] {2, 4}"},
    };
    // One expectation serves the whole table, so the message has to name the function and the
    // expected text to identify the row.
    for (const CallCase& c : cases)
        EXPECT_EQ(Call(c.function, c.arguments), c.expected) << c.function << " -> " << c.expected;
}

TEST_F(KivFunVecOprTest, TrapezoidIntegralsOverSharedOrRowWiseAbscissae) {
    // Ordinates come first, abscissae second. {0, 1, 4} over {0, 1, 2} is 0.5 + 2.5 = 3, and over
    // the falling {2, 1, 0} it is -3. A fourth abscissa is ignored. A vector of abscissae is
    // shared by the rows of a matrix; a matrix of them gives each row its own, so {2, 2} over {0,
    // 3} is 6. A single point spans no interval and gives 0.
    const CallCase cases[] = {
        {"secint", {Fs({0, 1, 4}), Fs({0, 1, 2})}, "KivFloat 3"},
        {"secint", {Fs({0, 1, 4}), Fs({0, 1, 2, 3})}, "KivFloat 3"},
        {"secint", {Is({0, 1, 4}), Is({0, 1, 2})}, "KivFloat 3"},
        {"secint", {Fs({0, 1, 4}), Is({2, 1, 0})}, "KivFloat -3"},
        {"secint", {FM(2, 3, {0, 1, 4, 1, 1, 1}), Fs({0, 1, 2})}, "KivFloat[2] {3, 2}"},
        {"secint", {FM(2, 2, {1, 1, 2, 2}), FM(2, 2, {0, 1, 0, 3})}, "KivFloat[2] {1, 6}"},
        {"secint", {IM(1, 1, {7}), IM(1, 1, {3})}, "KivFloat[1] {0}"},
        {"secint", {F(2), F(5)}, "KivFloat 0"},
    };
    for (const CallCase& c : cases)
        EXPECT_EQ(Call(c.function, c.arguments), c.expected) << c.expected;

    // The texts are compared whole, so the double spaces and the closing newline count. Only the
    // argument number and the expected dimensions differ from row to row.
    const std::string at =
        "raised: ERROR(FUN1) :   /m/model.kiv(12)  :   Wrong dimensionality or dimensions of "
        "function argument number ";
    // Too few abscissae are refused although surplus ones are accepted above. The blame falls on
    // argument 2 except where the ordinates are a scalar and the abscissae a vector. A matrix of
    // abscissae must agree in its row count as well: 3x2 does not fit ordinates of 2x2.
    const CallCase errors[] = {
        {"secint",
         {Fs({0, 1, 4}), Fs({0, 1})},
         at + "2. Expected dimensions  :  'KivFloat[3]',  'KivFloat[3]'\n"},
        {"secint",
         {FM(2, 3, Count(6)), Is({0, 1})},
         at + "2. Expected dimensions  :  'KivInt[2][3]',  'KivInt[3]'\n"},
        {"secint", {F(1), Fs({0, 1})}, at + "1. Expected dimensions  :  'KivFloat'\n"},
        {"secint",
         {FM(2, 2, Count(4)), FM(3, 2, Count(6))},
         at + "2. Expected dimensions  :  'KivFloat[2][2]',  'KivFloat[2]'\n"},
        {"secint", {Fs({1, 2}), F(0)}, at + "2. Expected dimensions  :  'KivFloat[2]',  'KivFloat[2]'\n"},
    };
    for (const CallCase& c : errors)
        EXPECT_EQ(Call(c.function, c.arguments), c.expected);
}

TEST_F(KivFunVecOprTest, ArgumentsWithoutElementsOrOfAnotherKindAreRefused) {
    // Two ways of having no elements: a vector of length 0, and two rows of length 0, where the
    // first size alone would not reveal the emptiness.
    const Arg emptyF = Make<AFloatData, double>({0}, {});
    const Arg emptyI = Make<AIntData, std::int32_t>({2, 0}, {});
    // The expected texts stay blank because the loop checks only how the error begins. The first
    // seven rows have an argument without elements. The others match no overload in type, shape or
    // number of arguments, for instance an integer key for a float vector, or a vector where one
    // key or order is wanted.
    const CallCase cases[] = {
        {"sum", {emptyF}, ""},
        {"max", {emptyI}, ""},
        {"argfind", {emptyF, F(1)}, ""},
        {"vnorm", {emptyI, I(2)}, ""},
        {"secint", {emptyF, Fs({1, 2})}, ""},
        {"secint", {Fs({1, 2}), emptyF}, ""},
        {"mean", {Empty<AFloatData>()}, ""},
        {"sum", {Ss({"a"})}, ""},
        {"argfind", {Fs({1, 2}), I(1)}, ""},
        {"argfind", {Fs({1, 2}), Fs({1})}, ""},
        {"vnorm", {Fs({1, 2}), Fs({2, 2})}, ""},
        {"argmax", {Fs({1}), Fs({1})}, ""},
    };
    for (const CallCase& c : cases) {
        const std::string raised = Call(c.function, c.arguments);
        // Position 0 means that the text starts with the error. A call that succeeds gives npos
        // here and fails as well.
        EXPECT_EQ(raised.find("raised: ERROR(EXP8)"), 0u) << c.function << ": " << raised;
    }
    // A refused call leaves the previous result; the next call works.
    EXPECT_EQ(Call("sum", {Fs({1, 2})}), "KivFloat 3");
    EXPECT_NE(Call("sum", {emptyF}).find("raised"), std::string::npos);
    // Overload 0 of "sum" is the one for KivFloat. Its return object is read directly, without
    // another call, so the 3 can only stem from the sum of 1 and 2 before the refusal.
    EXPECT_EQ(Describe(*Function("sum").GetOverloads().GetAt(0)->GetReturnObject()->GetData()), "KivFloat 3");
}

TEST_F(KivFunVecOprTest, RowsAgreeWithNumpy) {
    int checked = 0;
    // The words of a record are the function name, the number of rows, the row length, the element
    // type and, for some, one further argument. "x" holds the rows one after another and "y" one
    // expected value per row.
    for (const ReferenceRecord& r : readReferenceRecords("mathfun_reference.txt", "reduce")) {
        const std::string& name = r.words.at(0);
        const int rows = r.integer(1);
        const int n = r.integer(2);
        const std::vector<double>& x = r.at("x");
        Arg matrix =
            r.words.at(3) == "I"
                ? Make<AIntData, std::int32_t>({rows, n}, std::vector<std::int32_t>(x.begin(), x.end()))
                : Make<AFloatData, double>({rows, n}, x);
        std::vector<Arg> arguments = {matrix};
        // The spelling of the fifth word chooses the overload: "2" is passed as an integer and
        // "2.0" as a float, and vnorm has separate overloads for the two.
        if (r.words.size() == 5) {
            if (r.words.at(4).find('.') == std::string::npos)
                arguments.push_back(I(r.integer(4)));
            else
                arguments.push_back(F(r.number(4)));
        }
        // The list takes the plain pointers from get(), so the arguments vector has to outlive the
        // call.
        KivArgumentList list;
        for (const Arg& argument : arguments)
            list.push_back(argument.get());
        const AToken token(261, name.c_str(), ACollectedStr::Collect("/m/model.kiv"), 12);
        // This refers to data in the function's return object and is not a copy, so it is read
        // before the next record calls a function.
        const AData& result =
            *Function(name.c_str()).Call(AUsrIO::CallPlace{&token, &scopeName}, list)->GetData();
        // Stops the test on a wrong shape, because the loop below indexes one element per row.
        ASSERT_EQ(result.GetDimensions()->SizeVector(), std::vector<std::int32_t>{rows}) << r.header;
        for (int i = 0; i < rows; ++i) {
            // The result type need not be that of the input: argmax of floats gives integers. The
            // element type therefore decides which array is read.
            const double got =
                result.GetElementType() == ADataInt ? result.IntElements()[i] : result.DoubleElements()[i];
            const double expected = r.at("y").at(static_cast<std::size_t>(i));
            // The tolerance is relative above 1 and absolute below: an expected 250 allows
            // 2.5e-11, an expected 0.001 still allows 1e-13.
            EXPECT_NEAR(got, expected, 1e-13 * std::max(1.0, std::fabs(expected)))
                << r.header << " row " << i;
        }
        ++checked;
    }
    // These records carry no function name, so the row count is word 0. Here "y" holds the
    // ordinates, not the results, and all rows share the n abscissae in "t".
    for (const ReferenceRecord& r : readReferenceRecords("mathfun_reference.txt", "secint")) {
        const int rows = r.integer(0);
        const int n = r.integer(1);
        const std::string got = Call("secint", {Make<AFloatData, double>({rows, n}, r.at("y")),
                                                Make<AFloatData, double>({n}, r.at("t"))});
        ASSERT_EQ(got.rfind("KivFloat[" + std::to_string(rows) + "]", 0), 0u) << got;
        ++checked;
    }
    // Guards against a reference file that is missing records, with which the loops above would
    // pass without checking anything. The sum is 88.
    EXPECT_EQ(checked, 4 * 21 + 4);
}

TEST_F(KivFunVecOprTest, FunctionsAndTheirOverloads) {
    struct Case {
        const char* name;
        const char* className;
        std::vector<std::string> overloads;
    };
    const std::vector<std::string> oneArgument = {"FloatFunction(KivFloat)", "IntFunction(KivInt)"};
    // The signatures are compared as an ordered list, so moving an overload fails this test even
    // if the set stays the same.
    const Case cases[] = {
        {"sum", "KivFunVecSum", oneArgument},
        {"mean", "KivFunVecMean", oneArgument},
        {"prod", "KivFunVecProd", oneArgument},
        {"max", "KivFunVecMax", oneArgument},
        {"min", "KivFunVecMin", oneArgument},
        {"argmax", "KivFunVecArgMax", oneArgument},
        {"argmin", "KivFunVecArgMin", oneArgument},
        {"argfind",
         "KivFunVecArgFind",
         {"FloatFunction(KivFloat KivFloatVar)", "IntFunction(KivInt KivIntVar)",
          "StringFunction(KivString KivStringVar)"}},
        {"vnorm",
         "KivFunVecVNorm",
         {"Norm2FloatFunction(KivFloat)", "Norm2IntFunction(KivInt)",
          "NormFloatFloatFunction(KivFloat KivVar)", "NormFloatIntFunction(KivFloat KivIntVar)",
          "NormIntFloatFunction(KivInt KivVar)", "NormIntIntFunction(KivInt KivIntVar)"}},
        {"secint",
         "KivFunVecSecInt",
         {"FloatFloatFunction(KivFloat KivFloat)", "FloatIntFunction(KivFloat KivInt)",
          "IntIntFunction(KivInt KivInt)", "IntFloatFunction(KivInt KivFloat)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KivFunction& function = Function(c.name);
        EXPECT_EQ(function.GetDynamicRuntimeClass()->GetClassName(), c.className);
        EXPECT_EQ(function.GetDynamicRuntimeClass()->GetKind(), KivClassKind::Hidden);
        EXPECT_TRUE(function.GetDynamicRuntimeClass()->IsDerivedFrom(KivFunVecOpr::GetRuntimeClass()));
        auto& picked = function.GetOverloads();
        // Overloads are not open to definition in a model, which is what Denied stands for in
        // their specification.
        for (int i = 0; i < picked.GetSize(); ++i)
            EXPECT_EQ(picked.GetAt(i)->GetMemberSpec(),
                      MemberSpec(InitDemand::Denied, EvalMoment::NotDefined, AccessLevel::Normal));
        EXPECT_EQ(OverloadSignatures(function), c.overloads);
    }
    // The shared base is abstract, while the classes derived from it are hidden.
    EXPECT_EQ(KivFunVecOpr::GetRuntimeClass()->GetKind(), KivClassKind::Abstract);
}
