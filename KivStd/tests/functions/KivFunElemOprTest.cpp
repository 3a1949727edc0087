/*
 * Exercises the element-wise math functions of the global root by calling them the way a model
 * does. Tables of calls compare the text of a result, or of the message raised instead, with the
 * expected text, while the comparison with NumPy reads the returned data itself. A result stays in
 * the return object of the overload that made it, so calls within one test can see what earlier
 * ones left. The last test calls nothing and checks the order, classes and member specs of the
 * registered functions.
 */
#include "KivStd/functions/KivFunElemOpr.h"

#include "KivStd/KivEnumConstantTable.h"
#include "KivStd/tests/BuiltinTestSupport.h"
#include "Kivlang/KivFunctionArgList.h"
#include "Kivlang/KivRuntimeClass.h"
#include "RUzod/tests/ReferenceRecords.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace builtintest;

namespace {

class KivFunElemOprTest : public BuiltinFunctionTest {
protected:
    // The data that a call of the function returns; fails the test when the call raises.
    const AData& Result(const char* name, const std::vector<Arg>& arguments) {
        // The list takes only what get() returns for each Arg; the Args themselves stay in the
        // caller's vector, which has to live until the call has returned.
        KivArgumentList list;
        for (const Arg& argument : arguments)
            list.push_back(argument.get());
        const AToken token(261, name, ACollectedStr::Collect("/m/model.kiv"), 12);
        // Neither the returned value nor its data is checked for null, so use this only with
        // arguments that an overload accepts. The reference is no copy: read it before the same
        // function is called again.
        return *Function(name).Call(AUsrIO::CallPlace{&token, &scopeName}, list)->GetData();
    }
};

// Has no positive counterpart in 32 bits, which makes it the edge case for abs and for a division
// by -1.
constexpr std::int32_t kSmallestInt = std::numeric_limits<std::int32_t>::min();

// The shape comes first and the elements second; the shape {n} makes a vector, not a matrix with
// one row.
Arg FloatVector(const std::vector<double>& values) {
    return Make<AFloatData, double>({static_cast<std::int32_t>(values.size())}, values);
}
// Reference records hold their numbers as double. The conversion cuts off fractions and is
// undefined outside the 32-bit range, so pass whole numbers within it.
Arg IntVector(const std::vector<double>& values) {
    return Make<AIntData, std::int32_t>({static_cast<std::int32_t>(values.size())},
                                        std::vector<std::int32_t>(values.begin(), values.end()));
}

// Within a few units in the last place: NumPy may use its own vectorised libm.
void ExpectUlpClose(double expected, double actual, const std::string& what) {
    // The tolerance is relative above 1 and absolute below: about 8.9e-16 for an expected 0.01,
    // about 8.9e-13 for 1000. Without the floor of 1, values near zero would allow almost no
    // difference. A NaN on either side fails, as no comparison with NaN holds.
    EXPECT_NEAR(actual, expected,
                4 * std::numeric_limits<double>::epsilon() * std::max(1.0, std::fabs(expected)))
        << what;
}

} // namespace

TEST_F(KivFunElemOprTest, OneArgumentFunctionsMapEveryElementAndKeepTheShape) {
    // Halves round away from zero, 2.5 to 3 and -2.5 to -3. 0.49999999999999994 is expected to
    // give 1; adding 0.5 to it already yields 1.0 in double arithmetic. The abs of the smallest
    // integer stays -2147483648, since 2147483648 does not fit. Arguments outside the domain give
    // nan or an infinity, not a message. Shapes without elements, such as [0] and [2][0], are
    // kept, and undefined data gives an undefined result.
    const CallCase cases[] = {
        {"sin", {I(1)}, "KivFloat 0.8414709848078965"},
        {"sqrt", {I(4)}, "KivFloat 2"},
        {"sqrt", {Is({9, 16})}, "KivFloat[2] {3, 4}"},
        {"exp", {FM(1, 2, {0.0, 1.0})}, "KivFloat[1][2] {{1, 2.718281828459045}}"},
        {"ceil", {F(2.1)}, "KivInt 3"},
        {"ceil", {F(-2.1)}, "KivInt -2"},
        {"floor", {F(-2.1)}, "KivInt -3"},
        {"round", {Fs({2.5, -2.5, 0.5, -0.5, -0.4, 0.49999999999999994})}, "KivInt[6] {3, -3, 1, -1, 0, 1}"},
        {"ceil", {IM(2, 2, {1, -2, 3, -4})}, "KivInt[2][2] {{1, -2}, {3, -4}}"},
        {"floor", {Is({7, -7})}, "KivInt[2] {7, -7}"},
        {"round", {I(-5)}, "KivInt -5"},
        {"abs", {I(-3)}, "KivInt 3"},
        {"abs", {F(-3.5)}, "KivFloat 3.5"},
        {"abs", {Is({kSmallestInt, -1})}, "KivInt[2] {-2147483648, 1}"},
        {"abs", {F(-0.0)}, "KivFloat 0"},
        {"acos", {F(2)}, "KivFloat nan"},
        {"log", {Fs({0.0, 1.0})}, "KivFloat[2] {-inf, 0}"},
        {"exp", {F(1000)}, "KivFloat inf"},
        {"tanh", {Make<AFloatData, double>({0}, {})}, "KivFloat[0] {}"},
        {"floor", {Make<AIntData, std::int32_t>({2, 0}, {})}, "KivInt[2][0] {}"},
        {"cos", {Empty<AFloatData>()}, "KivFloat[Undefined]"},
    };
    // Call answers a result and a raised message alike as text, so a row whose call raises fails
    // with that message in the output.
    for (const CallCase& c : cases)
        EXPECT_EQ(Call(c.function, c.arguments), c.expected) << c.function << " -> " << c.expected;
}

TEST_F(KivFunElemOprTest, ArgumentsThatFitNoOverloadAreRefused) {
    // The third field stays empty because the loop compares only parts of the message. The rows
    // cover a wrong type, too few or too many arguments, and an enumeration argument made from a
    // null pointer.
    const CallCase cases[] = {
        {"sin", {S("1")}, ""},       {"abs", {}, ""},
        {"sqrt", {F(1), F(2)}, ""},  {"mult", {F(1)}, ""},
        {"pow", {F(2), S("x")}, ""}, {"round", {E({nullptr})}, ""},
    };
    for (const CallCase& c : cases) {
        const std::string raised = Call(c.function, c.arguments);
        // A position of 0 means that the message starts with this text; merely containing it is
        // not enough.
        EXPECT_EQ(raised.find("raised: ERROR(EXP8)"), 0u) << raised;
        EXPECT_NE(raised.find("Illegal function argument list"), std::string::npos) << raised;
    }
    // The message lists the overloads that could have been called, the KivFloat one before the
    // KivInt one, which is their order in the function.
    const std::string uses = Call("abs", {S("x")});
    EXPECT_NE(uses.find("        abs ( KivFloat[Undefined] Arg )\n        abs ( KivInt[Undefined] Arg )"),
              std::string::npos)
        << uses;
}

TEST_F(KivFunElemOprTest, RoundingsRefuseValuesThatNameNoInteger) {
    // The message names the element by zero-based indices, one for each dimension: the fourth
    // value of a 2 by 2 matrix is [1][1], and a scalar has no index. Flooring -2147483648.5 gives
    // -2147483649, one below the range.
    const std::string at = "raised: ERROR(FUN2) :   /m/model.kiv(12)  :   Error in function ";
    const CallCase cases[] = {
        {"ceil",
         {F(1e20)},
         at + "'ceil' :  Argument no. 1 ('KivFloat') :  1e+20 rounds to no 32-bit integer\n"},
        {"round",
         {Fs({1.0, kNaN})},
         at + "'round' :  Argument no. 1 ('KivFloat[2]') :  nan (element [1]) rounds to no 32-bit integer\n"},
        {"floor",
         {FM(2, 2, {0, 1, 2, -2147483648.5})},
         at + "'floor' :  Argument no. 1 ('KivFloat[2][2]') :  -2147483648.5 (element [1][1]) rounds to no "
              "32-bit "
              "integer\n"},
    };
    for (const CallCase& c : cases)
        EXPECT_EQ(Call(c.function, c.arguments), c.expected);
    // The range applies to the rounded value, not to the argument: -2147483648.4 lies below the
    // smallest integer but rounds to it.
    EXPECT_EQ(Call("round", {F(-2147483648.4)}), "KivInt -2147483648");
}

// If the first argument holds a single element, the result takes the shape of the second: [1] with
// a scalar gives a scalar, a scalar with [1] gives [1], and a scalar with [0] gives [0]. Otherwise
// a single-element second argument is applied to each element of the first, and equal shapes pair
// up.
TEST_F(KivFunElemOprTest, TwoArgumentFunctionsPairElements) {
    // The result is KivInt only when both arguments are. Integer products wrap: 2147483647 * 2 is
    // 4294967294, whose low 32 bits read as -2. Other integer results lose their fraction towards
    // zero: -7 / 2 gives -3, 2^-1 gives 0, and atan2(1, -1), about 2.36, gives 2.
    const CallCase cases[] = {
        {"mult", {Is({1, 2, 3}), I(2)}, "KivInt[3] {2, 4, 6}"},
        {"mult", {I(2), Is({1, 2, 3})}, "KivInt[3] {2, 4, 6}"},
        {"mult", {Is({1, 2, 3}), Is({4, 5, 6})}, "KivInt[3] {4, 10, 18}"},
        {"mult", {F(2.0), I(3)}, "KivFloat 6"},
        {"mult", {I(2), I(3)}, "KivInt 6"},
        {"mult", {I(2147483647), I(2)}, "KivInt -2"},
        {"div", {I(7), I(2)}, "KivInt 3"},
        {"div", {I(-7), I(2)}, "KivInt -3"},
        {"div", {F(7.0), I(2)}, "KivFloat 3.5"},
        {"div", {I(7), F(2.0)}, "KivFloat 3.5"},
        {"div", {Fs({1.0, -2.0}), F(0.0)}, "KivFloat[2] {inf, -inf}"},
        {"div", {F(0.0), F(0.0)}, "KivFloat nan"},
        {"div", {I(kSmallestInt), I(1)}, "KivInt -2147483648"},
        {"pow", {I(2), I(10)}, "KivInt 1024"},
        {"pow", {I(2), I(-1)}, "KivInt 0"},
        {"pow", {F(2.0), I(-1)}, "KivFloat 0.5"},
        {"pow", {F(-8.0), F(1.0 / 3.0)}, "KivFloat nan"},
        {"pow", {F(0.0), F(-1.0)}, "KivFloat inf"},
        {"atan2", {F(1.0), F(1.0)}, "KivFloat 0.7853981633974483"},
        {"atan2", {F(1.0), F(0.0)}, "KivFloat 1.5707963267948966"},
        {"atan2", {F(0.0), F(0.0)}, "KivFloat 0"},
        {"atan2", {Is({1, 1, -1}), Is({1, -1, -1})}, "KivInt[3] {0, 2, -2}"},
        // Shapes that combine.
        {"mult", {IM(2, 2, {1, 2, 3, 4}), I(3)}, "KivInt[2][2] {{3, 6}, {9, 12}}"},
        {"mult", {IM(2, 2, {1, 2, 3, 4}), Is({3})}, "KivInt[2][2] {{3, 6}, {9, 12}}"},
        {"mult", {I(3), IM(2, 2, {1, 2, 3, 4})}, "KivInt[2][2] {{3, 6}, {9, 12}}"},
        {"mult", {Is({3}), IM(2, 2, {1, 2, 3, 4})}, "KivInt[2][2] {{3, 6}, {9, 12}}"},
        {"mult", {Is({3}), I(2)}, "KivInt 6"},
        {"mult", {I(3), Is({2})}, "KivInt[1] {6}"},
        {"mult", {I(3), Make<AIntData, std::int32_t>({0}, {})}, "KivInt[0] {}"},
        {"mult", {Empty<AFloatData>(), Empty<AFloatData>()}, "KivFloat[Undefined]"},
    };
    for (const CallCase& c : cases)
        EXPECT_EQ(Call(c.function, c.arguments), c.expected) << c.function << " -> " << c.expected;
}

TEST_F(KivFunElemOprTest, ShapesThatDoNotCombineLeaveThePreviousResult) {
    // Puts a known result into the return object of the overload for two KivFloat arguments. The
    // refused calls below pass KivFloat pairs too, so they aim at the same overload.
    EXPECT_EQ(Call("mult", {Fs({1, 2}), F(10)}), "KivFloat[2] {10, 20}");
    // An equal number of elements is not enough: [3] with [3][1] and [2][2] with [4] are refused.
    // A first argument without elements does not combine even with a scalar, although a scalar
    // first argument does combine with an empty second one.
    const std::vector<std::vector<Arg>> refused = {
        {Fs({1, 2, 3}), Fs({1, 2, 3, 4})},
        {Fs({1, 2, 3}), FM(3, 1, {1, 2, 3})},
        {FM(2, 2, {1, 2, 3, 4}), Fs({1, 2, 3, 4})},
        {Make<AFloatData, double>({0}, {}), F(2)},
        {Make<AFloatData, double>({0}, {}), Fs({1, 2})},
    };
    for (const std::vector<Arg>& arguments : refused) {
        const std::string raised = Call("mult", arguments);
        EXPECT_EQ(raised.find("raised: ERROR(EXP8)"), 0u) << raised;
    }
    // Looks at the return object directly, because another successful call would replace the very
    // result that is checked.
    KivValue* previous = Function("mult").GetOverloads().GetAt(0)->GetReturnObject();
    EXPECT_EQ(Describe(*previous->GetData()), "KivFloat[2] {10, 20}");
}

TEST_F(KivFunElemOprTest, IntegerDivisionWithoutAQuotientReportsTheDivisionError) {
    const std::string divisionByZero =
        "raised: ERROR(EXP4) :   /m/model.kiv(12)  :   'div'  :  Division by zero\n";
    // A quotient is missing for a zero divisor and for the smallest integer divided by -1, where
    // 2147483648 does not fit; C++ leaves both undefined. Both end in the same message, and one
    // such element refuses the whole vector.
    const std::vector<std::vector<Arg>> cases = {
        {I(1), I(0)},
        {I(0), I(0)},
        {I(kSmallestInt), I(-1)},
        {Is({4, kSmallestInt}), I(-1)},
        {Is({1, 2, 3}), Is({1, 0, 1})},
    };
    for (const std::vector<Arg>& arguments : cases)
        EXPECT_EQ(Call("div", arguments), divisionByZero);
    // The divisor -1 is fine with other dividends, and the failed calls before must not affect
    // this one.
    EXPECT_EQ(Call("div", {Is({4, 9}), I(-1)}), "KivInt[2] {-4, -9}") << "the function works on afterwards";
}

TEST_F(KivFunElemOprTest, IntegerPowersBeyondTheRangeAreRefused) {
    const std::string at = "raised: ERROR(FUN2) :   /m/model.kiv(12)  :   Error in function 'pow' :  ";
    // 10^10 is 10000000000, above 2147483647; unlike mult, pow refuses the result instead of
    // wrapping it.
    EXPECT_EQ(Call("pow", {I(10), I(10)}), at + "10^10 lies beyond the 32-bit integer range\n");
    // Element [0] is no obstacle, as 2^-1 gives 0; 0^-1 has no finite value and is named with its
    // index.
    EXPECT_EQ(Call("pow", {Is({2, 0}), I(-1)}),
              at + "0^-1 (element [1]) lies beyond the 32-bit integer range\n");
    // The lowest integer itself is still in range, so the limit is not symmetric.
    EXPECT_EQ(Call("pow", {I(-2), I(31)}), "KivInt -2147483648");
}

TEST_F(KivFunElemOprTest, AgreeWithNumpyOnRandomArguments) {
    // Counts the records, since both loops would pass without checking anything if the file gave
    // none.
    int checked = 0;
    // A unary record names the function and the kind of its argument, "I" for integers; x holds
    // the arguments and y the values expected for them.
    for (const ReferenceRecord& r : readReferenceRecords("mathfun_reference.txt", "unary")) {
        const std::string& name = r.words.at(0);
        const bool integer = r.words.at(1) == "I";
        const AData& result = Result(name.c_str(), {integer ? IntVector(r.at("x")) : FloatVector(r.at("x"))});
        const std::vector<double>& y = r.at("y");
        // Has to stop the test on a mismatch, because the loop below uses the result's count to
        // index y.
        ASSERT_EQ(result.GetCount(), static_cast<int>(y.size())) << r.header;
        // The roundings answer integers for both kinds of argument, and abs keeps the kind; the
        // remaining functions answer real values even for integers.
        const bool integerResult =
            name == "ceil" || name == "floor" || name == "round" || (integer && name == "abs");
        ASSERT_EQ(result.GetElementType(), integerResult ? ADataInt : ADataDouble) << r.header;
        for (int i = 0; i < result.GetCount(); ++i) {
            // The type asserted above decides which accessor may be read. Integers convert to
            // double exactly, and even at 2^31 the tolerance is only about 0.000002, so an integer
            // that is off by one still fails.
            const double got = integerResult ? result.IntElements()[i] : result.DoubleElements()[i];
            ExpectUlpClose(y[static_cast<std::size_t>(i)], got,
                           r.header + " x = " + std::to_string(r.at("x")[i]));
        }
        ++checked;
    }
    for (const ReferenceRecord& r : readReferenceRecords("mathfun_reference.txt", "binary")) {
        // One letter for each argument, in order: "IF" is an integer first argument with a real
        // second one. Only "II" gives an integer result.
        const std::string& kinds = r.words.at(1);
        const Arg a = kinds[0] == 'I' ? IntVector(r.at("a")) : FloatVector(r.at("a"));
        const Arg b = kinds[1] == 'I' ? IntVector(r.at("b")) : FloatVector(r.at("b"));
        const AData& result = Result(r.words.at(0).c_str(), {a, b});
        const std::vector<double>& y = r.at("y");
        ASSERT_EQ(result.GetCount(), static_cast<int>(y.size())) << r.header;
        ASSERT_EQ(result.GetElementType(), kinds == "II" ? ADataInt : ADataDouble) << r.header;
        for (int i = 0; i < result.GetCount(); ++i) {
            // Integer results must match exactly; only real ones get the tolerance.
            if (kinds == "II")
                EXPECT_EQ(result.IntElements()[i], y[static_cast<std::size_t>(i)]) << r.header << " " << i;
            else
                ExpectUlpClose(y[static_cast<std::size_t>(i)], result.DoubleElements()[i], r.header);
        }
        ++checked;
    }
    // The 14 functions listed in the next test plus ceil, floor and round, each for two argument
    // kinds, and four paired functions for four combinations of kinds: 34 + 16 = 50 records.
    EXPECT_EQ(checked, 17 * 2 + 4 * 4);
}

TEST_F(KivFunElemOprTest, FunctionsAndOverloadsInTheGlobalRoot) {
    // The one-argument functions follow the comparison and logic functions, in their order.
    const char* const startup[] = {"sin",  "asin", "sinh", "cos",   "acos", "cosh", "tan",
                                   "atan", "tanh", "log",  "log10", "exp",  "sqrt", "abs"};
    std::vector<std::string> names;
    for (const KivObject* member : global->GetMembers())
        names.emplace_back(member->GetName().GetView());
    const auto first = std::find(names.begin(), names.end(), "sin");
    ASSERT_NE(first, names.end());
    // Takes 14 consecutive members from "sin" on, so a function registered in between breaks this
    // as surely as a changed order.
    EXPECT_EQ(std::vector<std::string>(first, first + 14), std::vector<std::string>(startup, startup + 14));
    EXPECT_EQ(*(first - 1), "orfun");
    struct Case {
        const char* name;
        const char* className;
        std::vector<const char*> overloads;
        EvalMoment overloadMoment;
    };
    // These lists give the overload names in the order in which the function holds them; the loop
    // compares them position by position.
    const std::vector<const char*> real = {"FloatFunction", "IntFunction"};
    const std::vector<const char*> rounding = {"Function1", "Function2"};
    const std::vector<const char*> paired = {"FloatFloatFunction", "FloatIntFunction", "IntFloatFunction",
                                             "IntIntFunction"};
    // The overloads of the one-argument functions are expected to be Const, those of the paired
    // functions NotDefined.
    const Case cases[] = {
        {"acos", "KivFunACos", real, EvalMoment::Const},
        {"log10", "KivFunLog10", real, EvalMoment::Const},
        {"abs", "KivFunAbs", real, EvalMoment::Const},
        {"ceil", "KivFunCeil", rounding, EvalMoment::Const},
        {"floor", "KivFunFloor", rounding, EvalMoment::Const},
        {"round", "KivFunRound", rounding, EvalMoment::Const},
        {"atan2", "KivFunATan2", paired, EvalMoment::NotDefined},
        {"div", "KivFunDiv", paired, EvalMoment::NotDefined},
        {"mult", "KivFunMult", paired, EvalMoment::NotDefined},
        {"pow", "KivFunPow", paired, EvalMoment::NotDefined},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KivFunction& function = Function(c.name);
        EXPECT_EQ(function.GetDynamicRuntimeClass()->GetClassName(), c.className);
        EXPECT_TRUE(function.GetDynamicRuntimeClass()->IsDerivedFrom(KivFunElemByElemOpr::GetRuntimeClass()));
        auto& overloads = function.GetOverloads();
        // Stops the test on a different count, as the loop indexes the expected names with the
        // function's own count.
        ASSERT_EQ(overloads.GetSize(), static_cast<int>(c.overloads.size()));
        for (int i = 0; i < overloads.GetSize(); ++i) {
            KivMonoFunction* overload = overloads.GetAt(i);
            EXPECT_EQ(overload->GetName().GetView(), c.overloads[static_cast<std::size_t>(i)]);
            // Compares for the same class, not for a derived one: the specific class belongs to
            // the function, while its overloads are plain KivMonoFunction objects.
            EXPECT_EQ(overload->GetDynamicRuntimeClass(), KivMonoFunction::GetRuntimeClass());
            EXPECT_EQ(overload->GetMemberSpec(),
                      MemberSpec(InitDemand::Denied, c.overloadMoment, AccessLevel::Normal));
            EXPECT_EQ(overload->GetReturnObject()->GetMemberSpec().GetAccess(), AccessLevel::Deprecated);
        }
    }
    // The shared base class is found through its C++ type and must be abstract, while a concrete
    // function class such as KivFunSin is hidden.
    EXPECT_EQ(KivRuntimeClass::FindByType(typeid(KivFunElemByElemOpr))->GetKind(), KivClassKind::Abstract);
    EXPECT_EQ(KivFunSin::GetRuntimeClass()->GetKind(), KivClassKind::Hidden);
}
