/*
 * Checks how load arguments become preprocessor definitions. Option text is first parsed into a
 * list merged by name, and the list is then written as #define and #path lines of a virtual file
 * that is read ahead of the model. The tests take the two steps apart, then run them together
 * through the preprocessor. Much of the weight lies on values that could break out of their line:
 * they must be escaped or refused.
 */
#include "Kivlang/Parser/LoaderDefinitions.h"

#include "PreprocessorTestSupport.h"
#include "core/ProgramArgOption.h"

#include <gtest/gtest.h>

namespace {

using LoaderDefinitionsTest = pptest::PreprocessorTest;

// The long name follows from the first letter of the short one: "p" gives "path", and "def" gives
// "define".
ProgramArgOption Definition(const char* option, std::string name, std::string value) {
    ProgramArgOption entry(option, option[0] == 'p' ? "path" : "define", ProgramArgOption::Text);
    entry.valueText = std::move(name);
    entry.assignedText = std::move(value);
    return entry;
}

// The virtual file of one definition, or the message that refused it.
std::string VirtualText(const ProgramArgOption& definition) {
    try {
        return BuildVirtualDefinitionsText({Definition("def", "FIRST", "1"), definition});
    } catch (const AUsrIO::AStdUsrMsg& message) {
        return message.ToString();
    }
}

} // namespace

TEST_F(LoaderDefinitionsTest, OptionsMergeByName) {
    std::vector<ProgramArgOption> definitions;
    ParseLoaderOptions("-def A=1 -p P=\"x\" junk", definitions);
    // The second call works on the list the first one filled. A keeps its place at index 0 with
    // its new value, and B is appended after P, so three entries remain. Blanks around "=" are
    // accepted here, and B needs no value.
    ParseLoaderOptions("-def A = 2 --define=B", definitions);
    ASSERT_EQ(definitions.size(), 3u);
    EXPECT_EQ(definitions[0].valueText, "A");
    EXPECT_EQ(definitions[0].assignedText, "2") << "a later definition of a name wins";
    EXPECT_EQ(definitions[1].shortName, "p");
    EXPECT_EQ(definitions[1].assignedText, "x");
    EXPECT_EQ(definitions[2].valueText, "B");
    // Only the first call leaves a word over, so exactly one warning is expected from both calls.
    ASSERT_EQ(Pending().size(), 1u);
    EXPECT_EQ(Pending()[0].text, "Warning : arguments has no effect :\n   junk \n")
        << "the leftover keeps its blanks";
}

TEST_F(LoaderDefinitionsTest, DefinitionsBecomeLinesOfTheVirtualFile) {
    struct Case {
        ProgramArgOption definition;
        const char* text;
    };
    // An empty name yields no line for a define, and an empty value yields none for a path, while
    // a define without a value still does. Path values are quoted, with quote, tab and line break
    // written as character references 34, 9 and 10; define values go in unchanged. The "//" in the
    // last row is accepted because it stands inside quotes.
    const Case cases[] = {
        {Definition("def", "DEBUG", "1"), " #define DEBUG 1\n"},
        {Definition("def", "N", ""), " #define N \n"},
        {Definition("def", "", "1"), ""},
        {Definition("p", "DATA", "../data"), " #path DATA \"../data\"\n"},
        {Definition("p", "EMPTY", ""), ""},
        {Definition("p", "Q", "a\"b\tc\nd"), " #path Q \"a&#34;b&#9;c&#10;d\"\n"},
        {Definition("def", "M&#246;", "\"http://x\""), " #define M&#246; \"http://x\"\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VirtualText(c.definition), std::string(" #define FIRST 1\n") + c.text)
            << c.definition.valueText;
}

TEST_F(LoaderDefinitionsTest, ArgumentsCannotAddTextOfTheirOwn) {
    struct Case {
        ProgramArgOption definition;
        const char* shown;
    };
    // Each row would end its line early, run on into the next or form no valid name. Outside
    // quotes, comment openers and a trailing backslash are therefore refused. The message shows
    // control characters in escaped form, so a real line break appears as \n.
    const Case cases[] = {
        {Definition("def", "A B", "1"), "A B"},
        {Definition("def", "1A", "1"), "1A"},
        {Definition("p", "A\n#include \"x\"", "1"), "A\\n#include \"x\""},
        {Definition("def", "A&#x;", "1"), "A&#x;"},
        {Definition("def", "A", "1\n#define B 2"), "1\\n#define B 2"},
        {Definition("def", "A", "1\r"), "1\\r"},
        {Definition("def", "A", "1 // and the next line"), "1 // and the next line"},
        {Definition("def", "A", "1 /* more"), "1 /* more"},
        {Definition("def", "A", "1 \\"), "1 \\"},
        {Definition("p", "A", std::string("a\0b", 3)), "a\\0b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            VirtualText(c.definition),
            std::string("ERROR(SCN6) :   System and load argument definitions (Virtual File)(2)  :   '") +
                c.shown + "' :  Unexpected character.\n")
            << c.shown;
}

TEST_F(LoaderDefinitionsTest, PathsWithQuotesReadBackExactly) {
    const std::string folder = Folder() + "/odd \"name\"";
    // The folder must exist before the run, since #ifpathexists lets "there" through only for a
    // path that is found.
    std::filesystem::create_directories(folder);
    // The escaped string of the argument text writes the quotes of the name as \".
    const std::string escaped = Folder() + "/odd \\\"name\\\"";
    EXPECT_EQ(Run("#ifpathexists P\nthere\n#endif\n", "-p P=---\"" + escaped + "\""), "there");
    ASSERT_EQ(parser->GetPathTable().size(), 1u);
    EXPECT_EQ(parser->GetPathTable().front().GetFirst()->GetText().GetView(), folder);
    EXPECT_EQ(
        Run("A", "-def A=---\"1\\n#define B 2\""),
        "ERROR(SCN6) :   System and load argument definitions (Virtual File)(1)  :   '1\\n#define B 2' :  "
        "Unexpected character.\n");
}
