/*
 * Checks the text functions strval, strformat and strquote through calls by name, and the
 * backslash replacement directly as well. Results are compared as described texts, in which a
 * string stands between an added pair of quotes. Refusals come in two kinds: a message about one
 * argument whose value cannot be used, and a message about an argument list that does not fit the
 * function.
 */
#include "KivStd/functions/KivFunStrings.h"

#include "KivStd/tests/BuiltinTestSupport.h"

using namespace builtintest;

namespace {

class KivFunStringsTest : public BuiltinFunctionTest {};

} // namespace

TEST_F(KivFunStringsTest, StrvalWritesTheFirstElementWithItsFormat) {
    // Without a format a KivFloat is written with up to 15 significant digits, as 1/3 shows, and
    // an array gives its first element alone. The "%%" stands for a percent sign and does not
    // count as a second conversion. The smallest integer is spelled -2147483647 - 1 because
    // 2147483648 does not fit in a 32-bit int.
    const CallCase cases[] = {
        {"strval", {F(2.0)}, "KivString \"2\""},
        {"strval", {F(0.1)}, "KivString \"0.1\""},
        {"strval", {F(1.0 / 3.0)}, "KivString \"0.333333333333333\""},
        {"strval", {F(1e20)}, "KivString \"1e+20\""},
        {"strval", {I(-3)}, "KivString \"-3\""},
        {"strval", {Fs({1.5, 2.5})}, "KivString \"1.5\""},
        {"strval", {IM(2, 1, {-2147483647 - 1, 5})}, "KivString \"-2147483648\""},
        {"strval", {F(3.14159), S("%.2f")}, "KivString \"3.14\""},
        {"strval", {I(7), S("%03i")}, "KivString \"007\""},
        {"strval", {F(0.5), S("p = %g (100%%)")}, "KivString \"p = 0.5 (100%)\""},
        {"strval", {I(255), S("%#x")}, "KivString \"0xff\""},
    };
    for (const CallCase& c : cases)
        EXPECT_EQ(Call(c.function, c.arguments), c.expected) << c.expected;
    const std::string wide = Call("strval", {F(1.0), S("%2000.1f")});
    EXPECT_EQ(wide.size(), std::string("KivString \"\"").size() + 2000) << "a long text is not cut off";
    EXPECT_TRUE(wide.ends_with(" 1.0\""));
}

TEST_F(KivFunStringsTest, StrvalRefusesFormatsThatDoNotConvertExactlyOneNumberOfItsKind) {
    struct Case {
        std::vector<Arg> arguments;
        const char* problem;
    };
    // A conversion must match the type and size of the number, so "%lld" is refused for a KivInt.
    // The star in "%*d" would take its width from a further argument, which the call does not
    // have.
    const Case cases[] = {
        {{F(1.0), S("%s")},
         "The format \"%s\" cannot be used. The conversion \"%s\" does not take this number"},
        {{I(1), S("%n")},
         "The format \"%n\" cannot be used. The conversion \"%n\" does not take this number"},
        {{F(1.0), S("%d")}, "conversion \"%d\" does not take this number"},
        {{I(1), S("%f")}, "conversion \"%f\" does not take this number"},
        {{I(1), S("%lld")}, "conversion \"%lld\" does not take this number"},
        {{F(1.0), S("%g %g")}, "more than one conversion"},
        {{F(1.0), S("value")}, "holds no conversion"},
        {{I(1), S("%*d")}, "takes a width or precision"},
    };
    for (const Case& c : cases) {
        const std::string result = Call("strval", c.arguments);
        EXPECT_EQ(result.find(
                      "raised: ERROR(FUN2) :   /m/model.kiv(12)  :   Error in function 'strval' :  Argument "
                      "no. 2 ('KivString') :  "),
                  0u)
            << result;
        EXPECT_NE(result.find(c.problem), std::string::npos) << result;
    }
    // An array without elements has no first one to write, so here argument 1 is named.
    const std::string empty = Call("strval", {Empty<AFloatData>()});
    EXPECT_EQ(empty,
              "raised: ERROR(FUN2) :   /m/model.kiv(12)  :   Error in function 'strval' :  Argument no. 1 "
              "('KivFloat[Undefined]') :  The number to write as text has no elements.\n");
    // These lists do not fit the function, and the message then shows its signature.
    for (const std::vector<Arg>& arguments : std::vector<std::vector<Arg>>{
             {S("1")}, {F(1.0), Ss({"%g", "%f"})}, {F(1.0), S("%g"), S("%g")}, {E({State("On")})}}) {
        const std::string result = Call("strval", arguments);
        EXPECT_NE(result.find("        strval ( KivInt[Undefined] Arg, KivStringVar FormatStr )\n"),
                  std::string::npos)
            << result;
    }
}

TEST_F(KivFunStringsTest, StrformatReplacesBackslashSequences) {
    struct Case {
        const char* input;
        std::string output;
    };
    // Octal escapes take at most three digits and hexadecimal ones at most two, so "\1012" is A
    // followed by 2, and "\x414" is A followed by 4. A zero character ends the text, which loses
    // the b of "a\0b". "\b" gives the letter b, not a backspace. A replaced backslash is not read
    // again, so "\\n" gives a backslash and an n, not a line break.
    const Case cases[] = {
        {"a\\tb", "a\tb"},
        {"a\\\\b", "a\\b"},
        {"\\a\\f\\n\\r\\v", "\a\f\n\r\v"},
        {"\\101", "A"},
        {"\\1012", "A2"},
        {"\\7x", "\ax"},
        {"\\501", "A"}, // 0501 octal is 321, of which the low 8 bits are 65
        {"\\x414", "A4"},
        {"\\X4a", "J"},
        {"a\\xz", "a"},
        {"a\\0b", "a"},
        {"a\\x00b", "a"},
        {"abc\\", "abc"},
        {"\\\"q\\\"", "\"q\""},
        {"\\b", "b"},
        {"\\\\n", "\\n"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplaceBackslashSequences(c.input), c.output) << c.input;
    EXPECT_EQ(Call("strformat", {Ss({"a\\tb", "x\\\\y"})}), "KivString[2] {\"a\tb\", \"x\\y\"}");
}

TEST_F(KivFunStringsTest, StrformatAndStrquoteKeepTheShapeOfTheirTexts) {
    const Arg texts = Make<AStringData, ACollectedStr>(
        {2, 3},
        {ACollectedStr::Collect("a"), ACollectedStr::Collect("b\\n"), ACollectedStr::Collect(""),
         ACollectedStr::Collect("say \"hi\""), ACollectedStr::Collect("e"), ACollectedStr::Collect("f")});
    // strquote adds a quote at both ends and leaves quotes inside the text as they are. Without
    // arguments it returns a single quote character, which the description shows as three quotes
    // in a row. strformat leaves an undefined array undefined.
    const CallCase cases[] = {
        {"strquote", {}, "KivString \"\"\""},
        {"strquote", {S("abc")}, "KivString \"\"abc\"\""},
        {"strquote",
         {texts},
         "KivString[2][3] {{\"\"a\"\", \"\"b\\n\"\", \"\"\"\"}, {\"\"say \"hi\"\"\", \"\"e\"\", \"\"f\"\"}}"},
        {"strformat", {texts}, "KivString[2][3] {{\"a\", \"b\n\", \"\"}, {\"say \"hi\"\", \"e\", \"f\"}}"},
        {"strformat", {Empty<AStringData>()}, "KivString[Undefined]"},
    };
    for (const CallCase& c : cases)
        EXPECT_EQ(Call(c.function, c.arguments), c.expected) << c.expected;
    for (const char* function : {"strformat", "strquote"}) {
        const std::string result = Call(function, {F(1.0)});
        EXPECT_NE(result.find("Illegal function argument list "), std::string::npos) << result;
    }
}
