/*
 * Pins the grammar of the argument parser: how a text is split into tokens, how the tokens become
 * option records, and what is reported as leftover. Most tests use the option table from
 * MakeParser and call either ReadToken, which advances a cursor through the text, or Parse, which
 * fills the lists of all, found and missing options. Others cover escapes, option tables,
 * duplicate names and the route from argv through ArgumentsToText into Parse. A last test feeds
 * generated texts to check that reading ends and consumes each character once.
 */
#include "core/CProgramArgParser.h"

#include "core/ArgumentSpec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using T = ProgramArgOption::Type;
using Token = CProgramArgParser::Token;

// The option table the tests parse against.
CProgramArgParser MakeParser() {
    // The order fixes the indexes that the tests rely on: f 0, v 1, n 2, b 3, q 4, def 5, x 6.
    // Inserting an option in the middle shifts them and breaks the checks on ReadToken's index and
    // on the list of all options.
    CProgramArgParser parser;
    parser.AddOption("f", "file", "Values file", T::Text, "file-name");
    parser.AddOption("v", "value", "A real", T::Real, "0.5");
    parser.AddOption("n", "count", "An integer", T::Integer, nullptr);
    parser.AddOption("b", "bool", nullptr, T::Boolean, nullptr);
    parser.AddOption("q", "quiet", "No output", T::Flag, nullptr);
    parser.AddOption("def", "define", "Defines a name", T::Text, nullptr);
    parser.AddOption("x", nullptr, "Short only", T::Text, nullptr);
    return parser;
}

// One found record as the tests expect it: short name, value text, valid flag, assigned text.
struct Found {
    std::string shortName;
    std::string value;
    bool valid;
    std::string assigned;
};

// The leftover is compared exactly, blanks included, because words that no option takes are joined
// with blanks around them and cut-off text is not.
struct ParseCase {
    const char* text;
    std::vector<Found> found;
    const char* leftover;
};

// Used in failure messages only: a record n with the invalid value abc reads as [n=abc invalid :].
std::string Describe(const std::vector<ProgramArgOption>& found) {
    std::string text;
    for (const ProgramArgOption& option : found)
        text += "[" + option.shortName + "=" + option.valueText + (option.valid ? "" : " invalid") + " :" +
                option.assignedText + "]";
    return text;
}

} // namespace

TEST(CProgramArgParser, ReadsShortLongAssignedAndQuotedForms) {
    // Whether a dash or slash starts an option depends on what came before. After -n, the word -4
    // is a complete number and becomes the value; -1x is not one, so both words are leftover.
    // After -f, /abs/x is a value because no option has that name, but /q is the defined flag, so
    // f is recorded without a value and marked invalid. A number that overflows, such as -1e400,
    // is still taken as the value and marked invalid.
    const ParseCase cases[] = {
        {"", {}, ""},
        {"-f x.kivset --value=3", {{"f", "x.kivset", true, ""}, {"v", "3", true, ""}}, ""},
        {"/f x.kivset /q", {{"f", "x.kivset", true, ""}, {"q", "", true, ""}}, ""},
        {"-f\t\"a b.kivset\"", {{"f", "a b.kivset", true, ""}}, ""},
        {"--file=\"a b\"", {{"f", "a b", true, ""}}, ""},
        {"-f {a {b} \"c}", {{"f", "{a {b} \"c}", true, ""}}, ""},
        {"-f ---\"a\\tb\"", {{"f", "a\tb", true, ""}}, ""},
        {"-f ---abc", {{"f", "---abc", true, ""}}, ""},
        {"--quiet", {{"q", "", true, ""}}, ""},
        {"--count=12 -b true", {{"n", "12", true, ""}, {"b", "true", true, ""}}, ""},
        {"-x 1", {{"x", "1", true, ""}}, ""},
        // A value followed by "=" and a second value: the option gets an assigned text.
        {"-def NAME = ---\"a \\\"b\\\"\"", {{"def", "NAME", true, "a \"b\""}}, ""},
        {"-def A=1 -def B=2", {{"def", "A", true, "1"}, {"def", "B", true, "2"}}, ""},
        // The same option twice is found twice.
        {"-q -q", {{"q", "", true, ""}, {"q", "", true, ""}}, ""},
        // Two options in a row: the first is recorded without a value (valid only for a flag),
        // and what made a record is not leftover.
        {"-q -f x", {{"q", "", true, ""}, {"f", "x", true, ""}}, ""},
        {"-f -q", {{"f", "", false, ""}, {"q", "", true, ""}}, ""},
        {"--file --quiet", {{"f", "", false, ""}, {"q", "", true, ""}}, ""},
        {"-n 1 -q -v 2", {{"n", "1", true, ""}, {"q", "", true, ""}, {"v", "2", true, ""}}, ""},
        {"--file", {{"f", "", false, ""}}, ""},
        {"-n abc", {{"n", "abc", false, ""}}, ""},
        // A word that starts with a dash is an option, but a negative number where a value is
        // awaited is that value, quoted or not.
        {"--count=-4", {{"n", "-4", true, ""}}, ""},
        {"-n \"-4\"", {{"n", "-4", true, ""}}, ""},
        {"-n -4 -q", {{"n", "-4", true, ""}, {"q", "", true, ""}}, ""},
        {"-v -1 -f x", {{"v", "-1", true, ""}, {"f", "x", true, ""}}, ""},
        {"-v -.5e-3", {{"v", "-.5e-3", true, ""}}, ""},
        {"-v -1e400", {{"v", "-1e400", false, ""}}, ""},
        {"-def N = -2", {{"def", "N", true, "-2"}}, ""},
        {"-v -1x", {}, " -v -1x "},
        {"-v -inf", {}, " -v -inf "},
        {"-q -4", {}, " -q -4 "},
        // After "=" an absolute path is a value; a defined option there is still an option.
        {"-def P=/models/parts", {{"def", "P", true, "/models/parts"}}, ""},
        {"-def P = /m/a.kiv -q", {{"def", "P", true, "/m/a.kiv"}, {"q", "", true, ""}}, ""},
        {"-def P=/m -def Q=/nn/b", {{"def", "P", true, "/m"}, {"def", "Q", true, "/nn/b"}}, ""},
        {"-def P=/m -zz", {{"def", "P", true, "/m"}}, " -zz "},
        {"--file=/data/x.kivset -q", {{"f", "/data/x.kivset", true, ""}, {"q", "", true, ""}}, ""},
        {"-def P=/q", {{"def", "P", true, ""}, {"q", "", true, ""}}, " = "},
        {"--file=/q", {{"q", "", true, ""}}, " --file = "},
        {"-def P=-m", {{"def", "P", true, ""}}, " = -m "},
        // So after a short option that takes a value; a flag takes none.
        {"-f /abs/x -q", {{"f", "/abs/x", true, ""}, {"q", "", true, ""}}, ""},
        {"-f /q", {{"f", "", false, ""}, {"q", "", true, ""}}, ""},
        {"-q /abs/x", {}, " -q /abs/x "},
        // A short option followed directly by "=" takes the value; the "=" is leftover.
        {"-f=x", {{"f", "x", true, ""}}, "= "},
        // A long option followed by a blank and a word is reported, not recorded.
        {"--file x", {}, " --file x "},
        {"--file=", {}, " --file =  "},
        {"--file= -q", {{"q", "", true, ""}}, " --file = "},
        // Undefined options and words that no option takes.
        {"-zz", {}, " -zz "},
        {"- word", {}, " - word "},
        {"-qx", {}, " -qx "},
        {"-- x", {}, " -- x "},
        {"x y", {}, " x  y "},
        {"---abc", {}, " ---abc "},
        {"-f -zz", {}, " -f -zz "},
        {"-f x -zz y", {{"f", "x", true, ""}}, "-zz  y "},
        {"-f x y", {{"f", "x", true, ""}}, "y "},
        {"-f x =", {{"f", "x", true, ""}}, " =  "},
        {"-f x = = y", {{"f", "x", true, "y"}}, "= "},
        // Cut off by the end of the text: what was read of it is leftover, without a blank.
        {"-f \"abc", {{"f", "", false, ""}}, "abc"},
        {"-f {a {b}", {{"f", "", false, ""}}, "{a {b}"},
        {"-f ---\"a\\tb", {{"f", "", false, ""}}, "a\\tb"},
        {"-q -", {{"q", "", true, ""}}, "-"},
        {"--", {}, "--"},
    };
    const CProgramArgParser parser = MakeParser();
    for (const ParseCase& c : cases) {
        std::vector<ProgramArgOption> all, found, missing;
        // The preset shows that Parse replaces the old content of its output, even when nothing is
        // left over.
        std::string leftover = "stale";
        parser.Parse(c.text, nullptr, all, found, missing, leftover);
        EXPECT_EQ(leftover, c.leftover) << c.text;
        // The count must match before the loop below indexes both lists.
        ASSERT_EQ(found.size(), c.found.size()) << c.text << " found " << Describe(found);
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].shortName, c.found[i].shortName) << c.text;
            EXPECT_EQ(found[i].valueText, c.found[i].value) << c.text;
            EXPECT_EQ(found[i].valid, c.found[i].valid) << c.text;
            EXPECT_EQ(found[i].assignedText, c.found[i].assigned) << c.text;
            // A found record carries the position of its definition, so a caller can get from it
            // back to the table.
            const auto& definition = parser.GetOptions()[found[i].GetIndex()];
            EXPECT_EQ(definition.shortName, found[i].shortName) << c.text;
            EXPECT_EQ(found[i].longName, definition.longName) << c.text;
            EXPECT_EQ(found[i].GetType(), definition.GetType()) << c.text;
        }
    }
}

TEST(CProgramArgParser, TypedValuesAndRawText) {
    const CProgramArgParser parser = MakeParser();
    std::vector<ProgramArgOption> all, found, missing;
    std::string leftover;
    // The quotes around -4 and the capital letter in False do not prevent the conversion: the
    // integer is -4 and the boolean 0. The assigned text is held in its own field, with its escape
    // resolved to a tab.
    parser.Parse("  -v 2.5 --count=\"-4\" -b False  -def N = ---\"a\\tb\"", nullptr, all, found, missing,
                 leftover);
    ASSERT_EQ(found.size(), 4u) << Describe(found);
    EXPECT_DOUBLE_EQ(found[0].realValue, 2.5);
    EXPECT_EQ(found[1].GetIntValue(), -4);
    EXPECT_EQ(found[2].GetIntValue(), 0);
    EXPECT_TRUE(found[2].valid);
    // Each record keeps the text consumed for it, blanks, prefixes, quotes and escapes included.
    EXPECT_EQ(found[0].rawText, "  -v 2.5");
    EXPECT_EQ(found[1].rawText, " --count=\"-4\"");
    EXPECT_EQ(found[3].rawText, "  -def N = ---\"a\\tb\"");
    EXPECT_STREQ(found[3].GetAssignedText(), "a\tb");
    EXPECT_EQ(leftover, "");
}

TEST(CProgramArgParser, AllAndMissingListsFollowTheDefinitions) {
    const CProgramArgParser parser = MakeParser();
    const auto& definitions = parser.GetOptions();
    std::vector<ProgramArgOption> all, found, missing;
    std::string leftover;

    // With nothing given, the list of all options still has one entry per definition, each a blank
    // record with index -1. An absent option is therefore recognised by its empty name, not by the
    // valid flag, which is true.
    parser.Parse("", nullptr, all, found, missing, leftover);
    EXPECT_TRUE(found.empty());
    ASSERT_EQ(all.size(), definitions.size());
    ASSERT_EQ(missing.size(), definitions.size());
    for (std::size_t i = 0; i < definitions.size(); ++i) {
        EXPECT_EQ(all[i].shortName, "");
        EXPECT_TRUE(all[i].valid);
        EXPECT_EQ(all[i].GetIndex(), -1);
        EXPECT_EQ(missing[i].shortName, definitions[i].shortName);
        EXPECT_EQ(missing[i].valueText, definitions[i].valueText);
    }

    // The text gives v and q twice, so four records are found but only two slots of the full list
    // are filled. The slot for v keeps the first value, 1, and not the later 2.
    parser.Parse("-q --value=1 -v 2 -q", nullptr, all, found, missing, leftover);
    ASSERT_EQ(found.size(), 4u);
    ASSERT_EQ(all.size(), definitions.size());
    EXPECT_EQ(all[1].shortName, "v");
    EXPECT_EQ(all[1].valueText, "1"); // the first found record
    EXPECT_EQ(all[1].GetIndex(), 1);
    EXPECT_EQ(all[4].shortName, "q");
    EXPECT_EQ(all[0].shortName, ""); // f was not given
    std::vector<std::string> missingNames;
    for (const ProgramArgOption& option : missing)
        missingNames.push_back(option.shortName);
    // The names come in the order of definition, not of the text.
    EXPECT_EQ(missingNames, (std::vector<std::string>{"f", "n", "b", "def", "x"}));
    // A definition carries its value hint as its value text.
    EXPECT_EQ(missing[0].valueText, "file-name");
    EXPECT_EQ(missing[0].GetIndex(), -1);
}

TEST(CProgramArgParser, ReadsTheProgramNameFirst) {
    struct NameCase {
        const char* text;
        const char* name;
        std::size_t foundCount;
        const char* leftover;
    };
    // Quotes around the program name are kept as part of it. Leading blanks, control characters
    // and bytes outside ASCII are skipped, but such a byte after the start ends the name: kiv is
    // the name and the two bytes that follow become an argument. An unterminated quote takes the
    // rest of the text, so -q is not seen as an option.
    const NameCase cases[] = {
        {"kivano.exe -q", "kivano.exe", 1, ""},
        {"\"/opt/Kivano 7/kivano\" -q", "\"/opt/Kivano 7/kivano\"", 1, ""},
        {" \x01\xC3\xA9kivano -q", "kivano", 1, ""},
        {"kiv\xC3\xA9 -q", "kiv", 1, " \xC3\xA9 "},
        {"\"unterminated -q", "\"unterminated -q", 0, ""},
        {"", "", 0, ""},
    };
    const CProgramArgParser parser = MakeParser();
    for (const NameCase& c : cases) {
        std::vector<ProgramArgOption> all, found, missing;
        std::string leftover, name = "stale";
        parser.Parse(c.text, &name, all, found, missing, leftover);
        EXPECT_EQ(name, c.name) << c.text;
        EXPECT_EQ(found.size(), c.foundCount) << c.text;
        EXPECT_EQ(leftover, c.leftover) << c.text;
    }
    // Without the output the first word is an argument like the others.
    std::vector<ProgramArgOption> all, found, missing;
    std::string leftover;
    parser.Parse("kivano.exe -q", nullptr, all, found, missing, leftover);
    EXPECT_EQ(leftover, " kivano.exe ");
}

TEST(CProgramArgParser, ReadTokenSplitsTheText) {
    struct Read {
        // One expected ReadToken result; the index is the option's position in the table, or -1
        // for a token that is not a defined option.
        Token kind;
        std::string text;
        std::int32_t index;
    };
    struct TokenCase {
        const char* text;
        std::vector<Read> tokens; // before End
    };
    // A newline does not separate words: it belongs to a value, and after -def it becomes a value
    // of its own. A slash introduces short names only, so /file is undefined although --file
    // exists. Braces are matched by counting and quotes do not protect them, so the first closing
    // brace already ends the group in the case with a quoted brace. Three dashes switch on escapes
    // only when a quote follows directly; an unterminated string of that kind is returned with its
    // escapes unresolved.
    const TokenCase cases[] = {
        {"  =\t", {{Token::Assign, "=", -1}}},
        {"-f /f --file",
         {{Token::ShortOption, "-f", 0}, {Token::ShortOption, "/f", 0}, {Token::LongOption, "--file", 0}}},
        {"--define=x",
         {{Token::LongOption, "--define", 5}, {Token::Assign, "=", -1}, {Token::Value, "x", -1}}},
        {"-def\n", {{Token::ShortOption, "-def", 5}, {Token::Value, "\n", -1}}},
        {"-zz /file --zz",
         {{Token::UndefinedOption, "-zz", -1},
          {Token::UndefinedOption, "/file", -1},
          {Token::UndefinedOption, "--zz", -1}}},
        {"-\"x\"", {{Token::UndefinedOption, "-\"x", -1}, {Token::Unterminated, "", -1}}},
        {"a\nb c", {{Token::Value, "a\nb", -1}, {Token::Value, "c", -1}}},
        {"ab{c}d=e",
         {{Token::Value, "ab", -1},
          {Token::Value, "{c}", -1},
          {Token::Value, "d", -1},
          {Token::Assign, "=", -1},
          {Token::Value, "e", -1}}},
        {"}x", {{Token::Value, "}x", -1}}},
        {"\"a b\"c", {{Token::Value, "a b", -1}, {Token::Value, "c", -1}}},
        {"\"\"", {{Token::Value, "", -1}}},
        {"{\"}\"}", {{Token::Value, "{\"}", -1}, {Token::Unterminated, "}", -1}}},
        {"---", {{Token::Value, "---", -1}}},
        {"----x", {{Token::Value, "----x", -1}}},
        {"/", {{Token::Unterminated, "/", -1}}},
        {"x -", {{Token::Value, "x", -1}, {Token::Unterminated, "-", -1}}},
        {"{a{b}", {{Token::Unterminated, "{a{b}", -1}}},
        {"\"ab", {{Token::Unterminated, "ab", -1}}},
        {"---\"a\\\"", {{Token::Unterminated, "a\\\"", -1}}},
        {"---\"a\\", {{Token::Unterminated, "a\\", -1}}},
    };
    const CProgramArgParser parser = MakeParser();
    for (const TokenCase& c : cases) {
        const char* cursor = c.text;
        // Declared outside the loop because the raw text grows over the calls, while the token is
        // replaced by each of them.
        std::string token, raw;
        for (const Read& expected : c.tokens) {
            // The value 99 is no valid index, so the check fails if ReadToken leaves the output
            // untouched.
            std::int32_t index = 99;
            const Token kind = parser.ReadToken(cursor, token, raw, index);
            EXPECT_EQ(static_cast<int>(kind), static_cast<int>(expected.kind))
                << c.text << " at " << expected.text;
            EXPECT_EQ(token, expected.text) << c.text;
            EXPECT_EQ(index, expected.index) << c.text;
        }
        // Reading on at the end gives End with an empty token. The blanks after the last token are
        // consumed here, which the comparison of the raw text needs.
        std::int32_t index = 99;
        EXPECT_EQ(static_cast<int>(parser.ReadToken(cursor, token, raw, index)), static_cast<int>(Token::End))
            << c.text;
        EXPECT_EQ(token, "");
        // Every character is consumed exactly once.
        EXPECT_EQ(raw, c.text);
    }
}

TEST(CProgramArgParser, EscapedStringsResolveTheirEscapes) {
    struct EscapeCase {
        const char* text;
        // A std::string and not a C string, because some results contain zero bytes; those cases
        // pass the length explicitly, as the literal would otherwise stop at the first zero.
        std::string value;
    };
    // The number after the x is a code point written as UTF-8, not a byte: E9 gives the two bytes
    // C3 A9. Leading blanks, a sign and a 0x prefix are accepted. No digits count as 0, and so
    // does -0, which yields a zero byte. Other negative numbers, surrogates, values above 10FFFF
    // and overflowing ones yield nothing, and an unknown escape such as the one with q disappears
    // together with its letter.
    const EscapeCase cases[] = {
        {"---\"a\\x41z\"", "aAz"},
        {"---\"\\x41b\"", "\xD0\x9B"}, // the number takes every hexadecimal digit: U+041B
        {"---\"\\x100\"", "\xC4\x80"},
        {"---\"\\x 0x41\"", "A"},
        {"---\"\\x+41\"", "A"},
        {"---\"\\x-41z\"", "z"},
        {"---\"\\x-0z\"", std::string("\0z", 2)},
        {"---\"\\xz\"", std::string("\0z", 2)},
        {"---\"\\x0xg\"", std::string("\0xg", 3)},
        {"---\"\\x7F\"", "\x7F"},
        {"---\"\\xE9\"", "\xC3\xA9"},
        {"---\"\\xFF\"", "\xC3\xBF"},
        {"---\"\\x1F600\"", "\xF0\x9F\x98\x80"},
        {"---\"\\xD800\\x110000\\xFFFFFFFFFFFF!\"", "!"},
        {"---\"\\q\"", ""},
        {"---\"\\\"\\'\\\\\\0\\?\"", std::string("\"'\\\0?", 5)},
        {"---\"\\a\\b\\f\\n\\r\\t\\v\"", "\a\b\f\n\r\t\v"},
        {"---\"{ \\\"}\" ", "{ \"}"},
    };
    const CProgramArgParser parser = MakeParser();
    for (const EscapeCase& c : cases) {
        const char* cursor = c.text;
        std::string token, raw;
        std::int32_t index = 0;
        EXPECT_EQ(static_cast<int>(parser.ReadToken(cursor, token, raw, index)),
                  static_cast<int>(Token::Value))
            << c.text;
        EXPECT_EQ(token, c.value) << c.text;

        // The value reaches the record whole, zero bytes included.
        std::vector<ProgramArgOption> all, found, missing;
        std::string leftover;
        // The escapes are still spelled out in this text, so it has no zero byte that could cut it
        // short for Parse.
        parser.Parse((std::string("-f ") + c.text).c_str(), nullptr, all, found, missing, leftover);
        ASSERT_EQ(found.size(), 1u) << c.text;
        EXPECT_EQ(found[0].valueText, c.value) << c.text;
    }
}

TEST(CProgramArgParser, TablesAndDefinitions) {
    // A default-constructed row ends the table, so the row after it is not read and four options
    // remain. Two rows without a long name do not count as duplicates, and a null description is
    // stored as an empty string.
    const ArgumentSpec table[] = {
        ArgumentSpec("def", "define", "Defines a preprocessor name", T::Text, "name"),
        ArgumentSpec("p", "path", nullptr, T::Text, nullptr),
        ArgumentSpec("t", nullptr, "Only short", T::Integer, "3"),
        ArgumentSpec("u", nullptr, nullptr, T::Flag, nullptr), // a second row without a long name
        ArgumentSpec(),
        ArgumentSpec("after", "end", "Not read", T::Text, nullptr),
    };
    const CProgramArgParser parser(table);
    const auto& options = parser.GetOptions();
    ASSERT_EQ(options.size(), 4u);
    EXPECT_EQ(parser.GetDescriptions(),
              (std::vector<std::string>{"Defines a preprocessor name", "", "Only short", ""}));
    EXPECT_EQ(options[0].longName, "define");
    EXPECT_EQ(options[0].valueText, "name");
    EXPECT_EQ(options[2].longName, "");
    // The hint of a definition is converted like a given value, so the text 3 can be read as a
    // number.
    EXPECT_EQ(options[2].GetIntValue(), 3);
    EXPECT_TRUE(options[2].valid);
    for (const ProgramArgOption& option : options)
        EXPECT_EQ(option.GetIndex(), -1);

    // A missing table gives a parser without options, not an error.
    EXPECT_EQ(CProgramArgParser().GetOptions().size(), 0u);
    EXPECT_EQ(CProgramArgParser(nullptr).GetOptions().size(), 0u);
}

TEST(CProgramArgParserDeathTest, ADuplicateNameEndsTheProcess) {
    // The block runs in a child process, and its error output must match the pattern. The long
    // names differ here, so only the short name can cause the exit.
    EXPECT_DEATH(
        {
            CProgramArgParser parser;
            parser.AddOption("f", "file");
            parser.AddOption("f", "other");
        },
        "short name \"f\"");
    // This time the short names differ and the long name repeats.
    EXPECT_DEATH(
        {
            CProgramArgParser parser;
            parser.AddOption("f", "file");
            parser.AddOption("g", "file");
        },
        "long name \"file\"");
}

TEST(CProgramArgParser, ProgramArgumentsReadBackAsGiven) {
    struct ArgvCase {
        std::vector<const char*> argv; // without the program name
        std::vector<Found> found;
        const char* leftover;
    };
    // The shell has already split these words, so ArgumentsToText must quote them in a way that
    // Parse undoes: blanks, quotes, backslashes, braces and newlines come back unchanged. The text
    // a=b after -f stays one value and does not turn into an assignment. An equals sign directly
    // after a short option leaves nothing over here, unlike in a text given to Parse directly. An
    // empty argument is recorded as an empty value, which is not valid for a text option.
    const ArgvCase cases[] = {
        {{"-f", "a b.kivset", "--value=2"}, {{"f", "a b.kivset", true, ""}, {"v", "2", true, ""}}, ""},
        {{"-f", "/home/u/x.kivset"}, {{"f", "/home/u/x.kivset", true, ""}}, ""},
        {{"-n", "-4"}, {{"n", "-4", true, ""}}, ""},
        {{"--count=-4", "-b=true"}, {{"n", "-4", true, ""}, {"b", "true", true, ""}}, ""},
        {{"--file=say \"hi\" \\ {x}"}, {{"f", "say \"hi\" \\ {x}", true, ""}}, ""},
        {{"/q", "-f", "a=b"}, {{"q", "", true, ""}, {"f", "a=b", true, ""}}, ""},
        {{"-f", ""}, {{"f", "", false, ""}}, ""},
        {{"-f", "line\nbreak"}, {{"f", "line\nbreak", true, ""}}, ""},
        // Arguments that are not defined options are values, reported as such.
        {{"-zz", "model.kiv"}, {}, " -zz  model.kiv "},
        {{"--file", "x"}, {}, " --file x "},
        {{"-q\n"}, {}, " -q\n "},
        {{"---x"}, {}, " ---x "},
    };
    const CProgramArgParser parser = MakeParser();
    for (const ArgvCase& c : cases) {
        // The first entry stands for the program name, which ArgumentsToText leaves out: it does
        // not turn up in the leftover.
        std::vector<const char*> argv = {"kivanocon"};
        argv.insert(argv.end(), c.argv.begin(), c.argv.end());
        const std::string text = parser.ArgumentsToText(static_cast<int>(argv.size()), argv.data());
        std::vector<ProgramArgOption> all, found, missing;
        std::string leftover;
        parser.Parse(text.c_str(), nullptr, all, found, missing, leftover);
        EXPECT_EQ(leftover, c.leftover) << text;
        ASSERT_EQ(found.size(), c.found.size()) << text << " found " << Describe(found);
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].shortName, c.found[i].shortName) << text;
            EXPECT_EQ(found[i].valueText, c.found[i].value) << text;
            EXPECT_EQ(found[i].valid, c.found[i].valid) << text;
        }
    }
}

TEST(CProgramArgParser, AnyTextIsReadToItsEndWithEveryCharacterConsumedOnce) {
    // Texts drawn from the characters the grammar gives a meaning, with a fixed seed.
    const std::string alphabet = " \t-/=\"{}\\x0fq1\n";
    const CProgramArgParser parser = MakeParser();
    unsigned state = 12345;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // Lengths run from 0 to 23 and repeat, which gives 125 texts of each length, the empty
        // text included.
        const int length = round % 24;
        for (int i = 0; i < length; ++i) {
            // Unsigned arithmetic wraps without undefined behaviour. The shift picks the higher
            // bits because the low bits of such a generator repeat after short periods.
            state = state * 1103515245u + 12345u;
            text += alphabet[(state >> 16) % alphabet.size()];
        }
        const char* cursor = text.c_str();
        std::string token, raw;
        std::int32_t index = 0;
        int tokens = 0;
        // Each token other than End must consume at least one character, so there cannot be more
        // tokens than characters. The limit also stops the loop if the cursor no longer advances.
        while (parser.ReadToken(cursor, token, raw, index) != Token::End)
            ASSERT_LE(++tokens, length) << text;
        ASSERT_EQ(raw, text);

        std::vector<ProgramArgOption> all, found, missing;
        std::string leftover;
        parser.Parse(text.c_str(), nullptr, all, found, missing, leftover);
        // However malformed the text is, the full list keeps one entry per definition.
        ASSERT_EQ(all.size(), parser.GetOptions().size()) << text;
        // The records' raw texts are separate pieces of the text: none is counted twice.
        std::string recorded;
        for (const ProgramArgOption& option : found)
            recorded += option.rawText;
        // Less is allowed, since leftover text belongs to no record; more would mean that a piece
        // was given to two records.
        EXPECT_LE(recorded.size(), text.size()) << text;
    }
}
