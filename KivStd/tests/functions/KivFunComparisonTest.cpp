/*
 * Checks the comparison functions eqfun, neqfun, gtfun, gteqfun, ltfun and lteqfun, whose result
 * is an integer array of 1 for true and 0 for false. Call renders each result or error as text,
 * and tables of cases compare that text. The tests go from single numbers to arrays and shape
 * errors, then to texts, enumeration states and pointers, and end with refused argument kinds and
 * repeated calls on one overload.
 */
#include "KivStd/functions/KivFunComparison.h"

#include "KivStd/tests/BuiltinTestSupport.h"

#include <cmath>
#include <limits>

using namespace builtintest;

namespace {

class KivFunComparisonTest : public BuiltinFunctionTest {};

} // namespace

TEST_F(KivFunComparisonTest, NumbersCompareExactlyAsDoublesOrAsInts) {
    // No tolerance is applied: 0.1 + 0.2 is not the same double as 0.3 and gives 0, while 0.0 and
    // -0.0 are equal. The smallest int is written as -2147483647 - 1 because 2147483648 does not
    // fit an int literal. Comparing it with the largest int would go wrong if the order were taken
    // from an int difference, which overflows.
    const CallCase cases[] = {
        {"eqfun", {F(0.1 + 0.2), F(0.3)}, "KivInt 0"},
        {"eqfun", {I(1), F(1.0)}, "KivInt 1"},
        {"eqfun", {F(1.0), I(1)}, "KivInt 1"},
        {"eqfun", {F(0.0), F(-0.0)}, "KivInt 1"},
        {"eqfun", {I(-7), I(-7)}, "KivInt 1"},
        {"neqfun", {I(-7), I(7)}, "KivInt 1"},
        {"gtfun", {I(2), F(1.5)}, "KivInt 1"},
        {"gtfun", {F(1.5), I(2)}, "KivInt 0"},
        {"gteqfun", {I(2), I(2)}, "KivInt 1"},
        {"ltfun", {I(-2147483647 - 1), I(2147483647)}, "KivInt 1"},
        {"lteqfun", {F(2.5), F(2.5)}, "KivInt 1"},
        {"ltfun", {F(2.5), F(2.5)}, "KivInt 0"},
        // A NaN is equal to nothing, ordered against nothing, and unequal to everything.
        {"eqfun", {F(kNaN), F(kNaN)}, "KivInt 0"},
        {"ltfun", {F(kNaN), F(1.0)}, "KivInt 0"},
        {"lteqfun", {F(kNaN), I(1)}, "KivInt 0"},
        {"gtfun", {I(1), F(kNaN)}, "KivInt 0"},
        {"gteqfun", {F(kNaN), F(kNaN)}, "KivInt 0"},
        {"neqfun", {F(kNaN), F(kNaN)}, "KivInt 1"},
    };
    for (const CallCase& c : cases)
        EXPECT_EQ(Call(c.function, c.arguments), c.expected) << c.function << " " << c.expected;
}

TEST_F(KivFunComparisonTest, OneElementIsPairedWithEveryElementAndEqualShapesElementByElement) {
    // The result takes the shape of the array, whichever side it is on. If both sides hold one
    // element, the first argument decides: {5} against 5 gives an array of length 1, and 5 against
    // {5} gives a scalar. An undefined or zero-length array against one element is no error; its
    // shape is passed on with nothing compared.
    const CallCase cases[] = {
        {"eqfun", {Fs({1, 2, 1}), F(1)}, "KivInt[3] {1, 0, 1}"},
        {"gtfun", {I(2), Is({1, 2, 3})}, "KivInt[3] {1, 0, 0}"},
        {"eqfun", {Fs({5}), F(5)}, "KivInt[1] {1}"},
        {"eqfun", {F(5), Fs({5})}, "KivInt 1"},
        {"ltfun", {FM(2, 2, {1, 2, 3, 4}), FM(2, 2, {4, 3, 2, 1})}, "KivInt[2][2] {{1, 1}, {0, 0}}"},
        {"lteqfun", {IM(2, 3, {1, 2, 3, 4, 5, 6}), I(3)}, "KivInt[2][3] {{1, 1, 1}, {0, 0, 0}}"},
        {"neqfun", {Empty<AFloatData>(), F(1)}, "KivInt[Undefined]"},
        {"eqfun", {Make<AIntData, std::int32_t>({0}, {}), I(1)}, "KivInt[0] {}"},
    };
    for (const CallCase& c : cases)
        EXPECT_EQ(Call(c.function, c.arguments), c.expected) << c.function << " " << c.expected;
}

TEST_F(KivFunComparisonTest, ArraysOfDifferentShapesAreRefusedNotComparedOverTheirFirstElements) {
    // The expected text is only the end of the message, with the second argument's dimensions
    // named before the first's. Shapes [2][3] and [3][2] both hold 6 elements and are still
    // refused, so the dimensions count and not the number of elements.
    const CallCase cases[] = {
        {"ltfun", {Fs({1, 2, 3}), Fs({2, 3})}, "[2] differ from the dimensions [3]"},
        {"eqfun",
         {FM(2, 3, {1, 2, 3, 4, 5, 6}), FM(3, 2, {1, 2, 3, 4, 5, 6})},
         "[3][2] differ from the dimensions [2][3]"},
        {"neqfun", {Is({1, 2}), Empty<AIntData>()}, "[Undefined] differ from the dimensions [2]"},
    };
    for (const CallCase& c : cases) {
        const std::string result = Call(c.function, c.arguments);
        // A position of 0 means that the message starts with this text, which also pins the
        // reported argument number to 2.
        EXPECT_EQ(
            result.find("raised: ERROR(FUN1) :   /m/model.kiv(12)  :   Wrong dimensionality or dimensions of "
                        "function argument number 2. Its dimensions "),
            0u)
            << result;
        EXPECT_NE(result.find(c.expected), std::string::npos) << result;
    }
}

TEST_F(KivFunComparisonTest, TextsEnumerationsAndPointersAreEqualOrNot) {
    // These states stand apart from On and Off but carry chosen integer values, so the cases below
    // can tell a comparison by value from one by name.
    KivEnumState* two = new KivEnumState(main.get(), ACollectedStr::Collect("Two"), 2);
    KivEnumState* one = new KivEnumState(main.get(), ACollectedStr::Collect("One"), 1);
    KivFolder* seg = Folder("Seg");
    KivFolder* other = Folder("Other");
    // Built at run time so that its characters do not share the literal's storage; equality then
    // has to come from the content and not from the address.
    const std::string abc = std::string("ab") + "c";
    const CallCase cases[] = {
        {"eqfun", {S("abc"), S("ABC")}, "KivInt 0"},
        {"eqfun", {S("abc"), S(abc.c_str())}, "KivInt 1"},
        {"neqfun", {Ss({"a", "b"}), S("a")}, "KivInt[2] {0, 1}"},
        // States compare by their integer values, whatever their enumeration.
        {"eqfun", {E({State("On")}), E({one})}, "KivInt 1"},
        {"eqfun", {E({State("On"), State("Off")}), E({two})}, "KivInt[2] {0, 0}"},
        {"neqfun", {E({State("Off")}), E({State("On")})}, "KivInt 1"},
        // Pointers compare the objects' complete names; two pointers to nothing are equal.
        {"eqfun", {P({seg}), P({seg})}, "KivInt 1"},
        {"eqfun", {P({seg}), P({other})}, "KivInt 0"},
        {"eqfun", {P({nullptr}), P({nullptr})}, "KivInt 1"},
        {"neqfun", {P({nullptr}), P({seg, nullptr})}, "KivInt[2] {1, 0}"},
    };
    for (const CallCase& c : cases)
        EXPECT_EQ(Call(c.function, c.arguments), c.expected) << c.function << " " << c.expected;
}

TEST_F(KivFunComparisonTest, KindsWithoutAnOverloadListTheSupportedUses) {
    // Only the four pairings of float and int have an order. The block is searched as one piece,
    // so the order of the listed overloads matters too.
    const std::string gtfunUses = "\nSupported function use : \n"
                                  "        gtfun ( KivFloat[Undefined] Arg1, KivFloat[Undefined] Arg2 )\n"
                                  "        gtfun ( KivInt[Undefined] Arg1, KivInt[Undefined] Arg2 )\n"
                                  "        gtfun ( KivFloat[Undefined] Arg1, KivInt[Undefined] Arg2 )\n"
                                  "        gtfun ( KivInt[Undefined] Arg1, KivFloat[Undefined] Arg2 )\n";
    // Texts and enumeration states are refused for their kind, the other two lists for having one
    // or three arguments.
    for (const std::vector<Arg>& arguments : std::vector<std::vector<Arg>>{
             {S("a"), S("b")}, {E({State("On")}), E({State("On")})}, {F(1)}, {F(1), F(2), F(3)}}) {
        const std::string result = Call("gtfun", arguments);
        EXPECT_EQ(result.find("raised: ERROR(EXP8)"), 0u) << result;
        EXPECT_NE(result.find("Illegal function argument list "), std::string::npos) << result;
        EXPECT_NE(result.find(gtfunUses), std::string::npos) << result;
    }
    // A text is not converted to match a number, so even eqfun, which accepts more kinds than
    // gtfun, has no overload for the pair.
    const std::string mixed = Call("eqfun", {S("1"), I(1)});
    EXPECT_EQ(
        mixed.find("raised: ERROR(EXP8) :   /m/model.kiv(12)  :   'eqfun'  :  Illegal function argument list "
                   "'eqfun'('KivString','KivInt').\nSupported function use : \n"),
        0u)
        << mixed;
    EXPECT_NE(mixed.find("        eqfun ( KivObjectPtr[Undefined] Arg1, KivObjectPtr[Undefined] Arg2 )\n"),
              std::string::npos)
        << mixed;
}

TEST_F(KivFunComparisonTest, EachCallWritesItsOwnResult) {
    // The overload's result object is shared; every call rewrites it whole.
    EXPECT_EQ(Call("eqfun", {Fs({1, 2, 3}), F(2)}), "KivInt[3] {0, 1, 0}");
    // A scalar follows an array of three, and an undefined array follows the scalar, so dimensions
    // or elements left over from the previous call would show up in the text.
    EXPECT_EQ(Call("eqfun", {F(2), F(2)}), "KivInt 1");
    EXPECT_EQ(Call("eqfun", {Empty<AFloatData>(), F(2)}), "KivInt[Undefined]");
}
