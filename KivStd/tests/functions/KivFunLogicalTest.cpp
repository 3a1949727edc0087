/*
 * Checks the truth functions andfun, orfun, not and bool, which turn numbers, switches, texts and
 * pointers into the integers 0 and 1. Tables of calls fix what counts as true for each kind and
 * which shape the result takes. Separate tests cover the refusals: arrays whose shapes differ, and
 * kinds or argument counts without an overload, where the message has to list the supported uses.
 */
#include "KivStd/functions/KivFunLogical.h"

#include "KivStd/tests/BuiltinTestSupport.h"

#include <limits>

using namespace builtintest;

namespace {

class KivFunLogicalTest : public BuiltinFunctionTest {};

} // namespace

TEST_F(KivFunLogicalTest, AndAndOrCombineTheTruthOfPairedElements) {
    // A state with number 2 shows that any number but 0 is true. Combining the bits of 2 and 1
    // would give 0, yet andfun must give 1.
    KivEnumState* two = new KivEnumState(main.get(), ACollectedStr::Collect("Two"), 2);
    // NaN is true because it is not equal to 0, and -0.0 is false because it is. A single value
    // pairs with every element of an array on either side. If both sides hold one element, the
    // first argument sets the shape: {1} with 1 gives KivInt[1], 1 with {1} gives a plain KivInt.
    // Undefined data leaves the result undefined.
    const CallCase cases[] = {
        {"andfun", {I(1), F(2.5)}, "KivInt 1"},
        {"andfun", {I(1), F(0.0)}, "KivInt 0"},
        {"andfun", {F(-0.0), F(1.0)}, "KivInt 0"},
        {"orfun", {I(0), F(kNaN)}, "KivInt 1"},
        {"orfun", {F(0.0), I(0)}, "KivInt 0"},
        {"andfun", {Fs({1, 0, 1}), I(1)}, "KivInt[3] {1, 0, 1}"},
        {"andfun", {I(0), Is({1, 1})}, "KivInt[2] {0, 0}"},
        {"andfun", {Is({1}), I(1)}, "KivInt[1] {1}"},
        {"andfun", {I(1), Is({1})}, "KivInt 1"},
        {"orfun", {IM(2, 2, {0, 0, 1, 0}), IM(2, 2, {0, 3, 0, 0})}, "KivInt[2][2] {{0, 1}, {1, 0}}"},
        {"andfun", {E({State("On")}), E({State("Off")})}, "KivInt 0"},
        {"orfun", {E({State("On")}), E({State("Off")})}, "KivInt 1"},
        {"andfun", {E({two}), E({State("On")})}, "KivInt 1"},
        {"orfun", {Empty<AIntData>(), I(0)}, "KivInt[Undefined]"},
    };
    for (const CallCase& c : cases)
        EXPECT_EQ(Call(c.function, c.arguments), c.expected) << c.function << " " << c.expected;
}

TEST_F(KivFunLogicalTest, AndAndOrRefuseArraysOfDifferentShapes) {
    for (const char* function : {"andfun", "orfun"}) {
        const std::string prefix = Call(function, {Is({1, 1, 1}), Is({1, 1})});
        EXPECT_EQ(prefix.find("raised: ERROR(FUN1)"), 0u) << prefix;
        // Both arrays hold six elements, so comparing element counts alone would let them through.
        // The dimensions themselves have to be compared.
        const std::string transposed =
            Call(function, {IM(2, 3, {1, 1, 1, 1, 1, 1}), IM(3, 2, {1, 1, 1, 1, 1, 1})});
        EXPECT_NE(transposed.find("Its dimensions [3][2] differ from the dimensions [2][3]"),
                  std::string::npos)
            << transposed;
    }
}

TEST_F(KivFunLogicalTest, NotAndBoolMapEveryElementInTheArgumentsShape) {
    KivFolder* seg = Folder("Seg");
    // A text is true when it has any character, so "0" and a single blank are true and just "" is
    // false. A pointer is true when it points to an object. Undefined data stays undefined,
    // whereas an array of length 0 gives an array of length 0.
    const CallCase cases[] = {
        {"bool", {F(kNaN)}, "KivInt 1"},
        {"not", {F(kNaN)}, "KivInt 0"},
        {"not", {F(-0.0)}, "KivInt 1"},
        {"bool", {F(-0.0)}, "KivInt 0"},
        {"not", {FM(2, 2, {0.0, 2.5, -1.0, 0.0})}, "KivInt[2][2] {{1, 0}, {0, 1}}"},
        {"bool", {FM(3, 2, {1, 0, 0, 1, 1, 1})}, "KivInt[3][2] {{1, 0}, {0, 1}, {1, 1}}"},
        {"bool", {Is({0, 7, -7})}, "KivInt[3] {0, 1, 1}"},
        {"not", {I(0)}, "KivInt 1"},
        {"bool", {E({State("Off"), State("On")})}, "KivInt[2] {0, 1}"},
        {"not", {E({State("Off")})}, "KivInt 1"},
        {"bool", {S("")}, "KivInt 0"},
        {"bool", {S("0")}, "KivInt 1"},
        {"not", {Ss({"", " "})}, "KivInt[2] {1, 0}"},
        {"bool", {P({nullptr})}, "KivInt 0"},
        {"not", {P({nullptr, seg})}, "KivInt[2] {1, 0}"},
        {"bool", {Empty<AFloatData>()}, "KivInt[Undefined]"},
        {"not", {Make<AIntData, std::int32_t>({0}, {})}, "KivInt[0] {}"},
    };
    for (const CallCase& c : cases)
        EXPECT_EQ(Call(c.function, c.arguments), c.expected) << c.function << " " << c.expected;
}

TEST_F(KivFunLogicalTest, KindsWithoutAnOverloadListTheSupportedUses) {
    // Texts can be arguments of bool and not, but not of andfun. The whole list is compared as one
    // block, so the order of the overloads is fixed too.
    const std::string andfun = Call("andfun", {S("a"), S("b")});
    EXPECT_NE(andfun.find("\nSupported function use : \n"
                          "        andfun ( KivFloat[Undefined] Arg1, KivFloat[Undefined] Arg2 )\n"
                          "        andfun ( KivInt[Undefined] Arg1, KivInt[Undefined] Arg2 )\n"
                          "        andfun ( KivFloat[Undefined] Arg1, KivInt[Undefined] Arg2 )\n"
                          "        andfun ( KivInt[Undefined] Arg1, KivFloat[Undefined] Arg2 )\n"
                          "        andfun ( KivSwitch Arg1, KivSwitch Arg2 )\n"),
              std::string::npos)
        << andfun;
    // One argument too many is refused like a wrong kind, and the list includes the pointer form.
    const std::string notTwo = Call("not", {I(1), I(2)});
    EXPECT_NE(notTwo.find("        not ( KivObjectPtr[Undefined] Arg )\n"), std::string::npos) << notTwo;
    // Pointers, too, have a truth value in bool and not but cannot be combined by orfun.
    EXPECT_NE(Call("orfun", {P({nullptr}), P({nullptr})}).find("Illegal function argument list "),
              std::string::npos);
}
