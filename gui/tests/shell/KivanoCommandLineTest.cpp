// The desktop's command line read: the file argument, the option words handed to the option
// parser, the editor's target and the macro argument's first guess.

#include "gui/shell/KivanoCommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Keeps both stages of reading a command line side by side: what ReadKivanoStartArguments decided,
// and the options the parser then found in the option text it handed on.
struct Parsed {
    KivanoStartArguments start;
    std::vector<ProgramArgOption> found;
};

// Takes the words as typed after the program name and runs both stages with one parser, so a case
// checks the file rule and the options of the same line together.
Parsed Read(std::vector<const char*> words) {
    const CProgramArgParser parser = MakeKivanoOptionParser("kivano");
    // The reader gets an argument list shaped like the one main receives, so the program's own
    // name has to stand at index 0; the cases leave it out.
    words.insert(words.begin(), "kivano");
    Parsed parsed{ReadKivanoStartArguments(parser, static_cast<int>(words.size()), words.data()), {}};
    std::vector<ProgramArgOption> all, missing;
    std::string leftover;
    // The option words are parsed here from start.optionText, not from the original words, so a
    // word the reader failed to pass on would be absent from parsed.found. The other three results
    // are needed for the call but not checked.
    parser.Parse(parsed.start.optionText.c_str(), nullptr, all, parsed.found, missing, leftover);
    return parsed;
}

// Writes each option as its short name, "=" and its value, whichever spelling was typed:
// "--editor=/m/a.kiv:7" becomes "ed=/m/a.kiv:7". An option without a value ends in the bare sign,
// as in "ni=".
std::vector<std::string> Options(const Parsed& parsed) {
    std::vector<std::string> texts;
    for (const ProgramArgOption& option : parsed.found)
        texts.push_back(option.shortName + "=" + option.valueText);
    return texts;
}

} // namespace

TEST(KivanoCommandLine, FileArgumentAndOptions) {
    struct Case {
        const char* name;
        std::vector<const char*> words;
        // Separate from the file name, because a name can be noted without being opened:
        // "/m/a.kiv" followed by "x.txt" still gives the name, but IsFileOpen is false.
        bool opens;
        std::string file;
        std::string macro;
        std::vector<std::string> options;
    };
    // The file rule goes by the extension in any letter case, and it also looks at option values:
    // "-ed /m/a.kiv" opens the model as well as setting ed, while "/m/a.kiv:7" no longer ends in
    // the extension and only sets ed. A free word after the model stops the opening; options and
    // their values do not.
    const Case cases[] = {
        {"a model file last on the line opens", {"/m/a.kiv"}, true, "/m/a.kiv", "", {}},
        {"a model file in capitals opens too", {"/m/A.KIV"}, true, "/m/A.KIV", "", {}},
        {"a project and a window-state file open", {"/m/p.kivproj"}, true, "/m/p.kivproj", "", {}},
        {"followed by another word the model does not open",
         {"/m/a.kiv", "x.txt"},
         false,
         "/m/a.kiv",
         "",
         {}},
        {"a quoted name loses its quotes", {"\"/m/a b.kiv\""}, true, "/m/a b.kiv", "", {}},
        {"x.KIVMCR is the start-up macro", {"x.KIVMCR"}, false, "", "x.KIVMCR", {}},
        {"the latest macro file counts", {"a.kivmcr", "b.kivmcr"}, false, "", "b.kivmcr", {}},
        {"x.txt is ignored", {"x.txt"}, false, "", "", {}},
        {"a word without extension is ignored", {"readme"}, false, "", "", {}},
        {"an option's value meets the file rule too",
         {"-ed", "/m/a.kiv"},
         true,
         "/m/a.kiv",
         "",
         {"ed=/m/a.kiv"}},
        {"a value with a line is no document", {"-ed", "/m/a.kiv:7"}, false, "", "", {"ed=/m/a.kiv:7"}},
        {"options keep their order",
         {"-cl", "KivFolder", "-ob", "Main.Model"},
         false,
         "",
         "",
         {"cl=KivFolder", "ob=Main.Model"}},
        {"long names with =", {"--editor=/m/a.kiv:7", "/m/b.kiv"}, true, "/m/b.kiv", "", {"ed=/m/a.kiv:7"}},
        {"a model followed by -mc and its macro opens; the macro is the start-up macro too",
         {"/m/a.kiv", "-mc", "run.kivmcr"},
         true,
         "/m/a.kiv",
         "run.kivmcr",
         {"mc=run.kivmcr"}},
        {"options and their values after the model leave it the document",
         {"/m/a.kiv", "-op", "Main.Study.InverseDynamics", "-ni"},
         true,
         "/m/a.kiv",
         "",
         {"op=Main.Study.InverseDynamics", "ni="}},
        {"a free word after the options still takes the document",
         {"/m/a.kiv", "-op", "Main.Study", "x.txt"},
         false,
         "/m/a.kiv",
         "",
         {"op=Main.Study"}},
        {"ws without a value", {"-ws"}, false, "", "", {"ws="}},
        {"unknown options are left out", {"-zz", "-ni"}, false, "", "", {"ni="}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed parsed = Read(c.words);
        EXPECT_EQ(parsed.start.info.IsFileOpen(), c.opens);
        EXPECT_EQ(parsed.start.info.GetFileName(), c.file);
        EXPECT_EQ(parsed.start.info.GetMacroFile(), c.macro);
        EXPECT_EQ(Options(parsed), c.options);
    }
}

// The option table further down has no entry for this option, so its value arrives in the start
// arguments and not among the parsed options. Only 8 and 9 are accepted; 7 leaves the number unset
// and fills the error text, which quotes the refused value.
TEST(KivanoCommandLine, FactoryNumberIsAStartOption) {
    EXPECT_EQ(Read({"--factory-number", "9"}).start.factoryNumber, 9);
    EXPECT_EQ(Read({"--factory-number", "8", "/m/a.kiv"}).start.factoryNumber, 8);
    const Parsed wrong = Read({"--factory-number", "7"});
    EXPECT_FALSE(wrong.start.factoryNumber);
    EXPECT_EQ(wrong.start.factoryNumberError, "--factory-number takes 8 or 9, not '7'");
    EXPECT_FALSE(Read({"/m/a.kiv"}).start.factoryNumber);
}

// A line number after the last colon moves into parentheses, and a missing, negative or
// non-numeric one becomes 0. The drive colon in "D:\\m\\a.kiv" and the one inside the folder name
// "/m:1/a.kiv" must not be taken for the separator, so those paths stay whole.
TEST(KivanoCommandLine, EditorTarget) {
    struct Case {
        const char* value;
        const char* target;
    };
    const Case cases[] = {
        {"/m/a.kiv:7", "/m/a.kiv(7)"},
        {"/m/a.kiv:-3", "/m/a.kiv(0)"},
        {"/m/a.kiv", "/m/a.kiv(0)"},
        {"/m/a.kiv:x", "/m/a.kiv(0)"},
        {"D:\\m\\a.kiv:120", "D:\\m\\a.kiv(120)"},
        {"D:\\m\\a.kiv", "D:\\m\\a.kiv(0)"},
        {"/m:1/a.kiv", "/m:1/a.kiv(0)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EditorTargetOf(c.value), c.target) << c.value;
}

// The guess uses the text alone, as none of these files is created. The extension in any case, a
// slash or a colon is enough for a file; a dotted name such as "Main.MyMacro" or a quoted command
// is not.
TEST(KivanoCommandLine, MacroArgumentFirstGuess) {
    EXPECT_TRUE(LooksLikeMacroFile("run.kivmcr"));
    EXPECT_TRUE(LooksLikeMacroFile("RUN.KIVMCR"));
    EXPECT_TRUE(LooksLikeMacroFile("/m/run"));
    EXPECT_TRUE(LooksLikeMacroFile("a:b"));
    EXPECT_FALSE(LooksLikeMacroFile("Main.MyMacro"));
    EXPECT_FALSE(LooksLikeMacroFile("load \"x\""));
}

TEST(KivanoCommandLine, OptionTable) {
    const CProgramArgParser parser = MakeKivanoOptionParser("kivano");
    std::vector<std::string> names;
    for (const ProgramArgOption& option : parser.GetOptions()) {
        names.push_back(option.shortName + "/" + option.longName);
        // Options that are used without a value, such as ws and ni, have the type Text as well.
        EXPECT_EQ(option.GetType(), ProgramArgOption::Text) << option.shortName;
    }
    // The order is part of the check: adding or moving an option shifts the index used for the
    // description below.
    EXPECT_EQ(names,
              (std::vector<std::string>{"hl/help", "ed/editor", "en/editorname", "ob/object", "cl/class",
                                        "mc/macro", "xp/os_explorer", "ws/kivworkspace", "ni/noninteractive",
                                        "cm/command", "ms/message", "op/operation", "co/classoperation"}));
    // Descriptions run parallel to the options: counting from 0, index 8 is "ni/noninteractive".
    EXPECT_EQ(parser.GetDescriptions()[8],
              "Specifies not to enter interactive mode after startup macro commands. "
              "Active only together with \"macro\" argument and only as a program "
              "argument for kivano.");
}
