/*
 * Loads short model texts and compares what comes out of the preprocessor with expected text,
 * either the output tokens joined by spaces or the text of the error that stopped the load. Run
 * takes a text and treats it as /m/main.kiv, while RunFile loads a file that Write has put in the
 * test's folder. After a load the tests also look at what it left behind: the tokens and the
 * include tree through the parser, and through Pending the messages that let the load go on. That
 * state belongs to the latest load, so a test reads it before it starts the next one.
 */
#include "Kivlang/Parser/APreprocessorGrammar.h"

#include "Kivlang/KivTreeRoots.h"
#include "ObjectTreeTestSupport.h"
#include "PreprocessorTestSupport.h"

#include <gtest/gtest.h>

namespace {

using PreprocessorTest = pptest::PreprocessorTest;

// One input and what Run must return for it. The error table also uses a null expected value, for
// a message of which only the beginning is compared.
struct Case {
    const char* text;
    const char* expected;
};

} // namespace

TEST_F(PreprocessorTest, MacrosWithAndWithoutArguments) {
    // A name in a body refers to a macro only if that macro exists when the body is read, but its
    // value is looked up at the use. So A defined as B before B exists yields B, while with B
    // defined first, then undefined and set to 2, A yields 2. Arguments are expanded too: F(F(a))
    // first makes a a and then doubles it. A name glued with ## is looked up again, so pre1 can
    // become X. A line comment after a body takes the newline with it, so the next line joins the
    // definition unless it is empty.
    const Case cases[] = {
        {"#define A 1\nA + A", "1 + 1"},
        {"#define A 1\n#undef A\n#define A 2\nA", "2"},
        {"#define F(x) x x\nF(a b)", "a b a b"},
        {"#define F(x) x x\nF(F(a))", "a a a a"},
        {"#define G(x, y) y x\nG(1, (b))", "( b ) 1"},
        {"#define A 1 // note\nB D\nC", "C"},
        {"#define A 1 // note\nB D\nA", "1 B D"},
        {"#define A 1 // note\n\nA", "1"},
        {"#define A 1 /* note */ 2\nA", "1 2"},
        {"#define S(x) #x\nS(a . b)", "a.b"},
        {"#define P(x) pre##x\nP(1)", "pre1"},
        {"#define pre1 X\n#define P(x) pre##x\nP(1)", "X"},
        {"#define A B\n#define B 1\nA", "B"},
        {"#define B 1\n#define A B\n#undef B\n#define B 2\nA", "2"},
        {"#define F(x) x\nF((a))", "( a )"},
        {"#define E\nx E y", "x y"},
        {"#define A 1\n#undef A // gone\nA", "A"},
        {"#define W(x) {x;}\nW(v = 2)", "{ v = 2 ; }"},
        {"#define A 7\n#define F(x) x\nF(A)", "7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.text), c.expected) << c.text;
}

TEST_F(PreprocessorTest, MacroErrorsNameTheDefinition) {
    const Case cases[] = {
        {"#define A 1\n#define A 3",
         "ERROR(SCN7) :   /m/main.kiv(2)  :   'A' :  Identifier already defined at :  /m/main.kiv(1)\n"},
        {"#define F(x) x x\nF\n", "ERROR(SCN19) :   /m/main.kiv(2)  :   'F' : Arguments expected.\n  See "
                                  "definition : 'F' : /m/main.kiv(1)\n"},
        {"#define F(x) x x\nF(1, 2)", "ERROR(SCN20) :   /m/main.kiv(2)  :   'F' : Too many arguments.\n  See "
                                      "definition : 'F' : /m/main.kiv(1)\n"},
        {"#define G(x, y) x\n\nG(1)", "ERROR(SCN21) :   /m/main.kiv(3)  :   'G' : Too few arguments.\n  See "
                                      "definition : 'G' : /m/main.kiv(1)\n"},
        {"#define F(x) x x\nF()", "ERROR(SCN6) :   /m/main.kiv(2)  :   ')' :  Unexpected character.\n"},
        {"#define F(x) x\nF((a+b))", "ERROR(SCN6) :   /m/main.kiv(2)  :   '+b))' :  Unexpected character.\n"},
        {"#define A (1+2)", "ERROR(SCN6) :   /m/main.kiv(1)  :   '1+2)' :  Unexpected character.\n"},
        {"#define B 1\n#define A B\n#undef B\nA",
         "ERROR(SCN11) :   /m/main.kiv(4)  :   'B' : Not defined.\n"},
        {"#undef Q", "ERROR(SCN11) :   /m/main.kiv(1)  :   'Q' : Not defined.\n"},
        {"#define A A\nA", nullptr},
    };
    for (const Case& c : cases) {
        const std::string result = Run(c.text);
        // Null stands for the macro that contains itself. Its name already counts as defined while
        // its body is read, so each expansion asks for another until the depth limit ends it.
        if (c.expected != nullptr) {
            EXPECT_EQ(result, c.expected) << c.text;
            continue;
        }
        // Searching backwards from position 0 can only match at the very start, so this compares a
        // prefix and leaves the rest of the message open.
        EXPECT_EQ(
            result.rfind("ERROR(SCN6) :   /m/main.kiv(2)  :   'A (expansions nested more than 1000 deep", 0),
            0u)
            << result;
    }
}

TEST_F(PreprocessorTest, ConditionsOfIf) {
    // Precedence differs from C++: | binds tighter than &, so 0 & 0 | 1 is 0 & (0 | 1) and false,
    // and ! covers all that follows, so !1 & 0 is !(1 & 0) and true. Division gives a floating
    // value even for integers: 7/2 is 3.5 and 1 / 0 is infinity. Integer addition wraps at 32
    // bits, so 2147483647 + 1 is negative. A lone number is true unless it equals zero, which
    // makes NaN true and -0.0 false.
    const Case cases[] = {
        {"7/2 == 3.5", "yes"},
        {"0 & 0 | 1", "no"},
        {"!1 & 0", "yes"},
        {"\"p\" + \"q\" == \"pq\"", "yes"},
        {"\"p\" != \"p\"", "no"},
        {"(\"a\") == \"a\" & (1 < 2)", "yes"},
        {"1 < 2", "yes"},
        {"2.5 >= 2", "yes"},
        {"3 <= 2", "no"},
        {"-2 * 3 == -6", "yes"},
        {"1 + 2 * 3 == 7", "yes"},
        {"(1 + 2) * 3 == 9", "yes"},
        {"2147483647 + 1 < 0", "yes"},
        {"0.0 / 0", "yes"},
        {"0.0 / 0 == 0.0 / 0", "no"},
        {"1 / 0 > 1e308", "yes"},
        {"0.0", "no"},
        {"-0.0", "no"},
        {"0", "no"},
    };
    for (const Case& c : cases) {
        // Both branches print a word, so a false condition shows up as "no" and cannot be confused
        // with a load that printed nothing.
        const std::string text = std::string("#if ") + c.text + "\nyes\n#else\nno\n#endif\n";
        EXPECT_EQ(Run(text), c.expected) << c.text;
    }
    EXPECT_EQ(Run("#define TWO 2\n#if TWO * 3 == 6\nyes\n#endif\n"), "yes") << "a macro is read in its place";
}

TEST_F(PreprocessorTest, MalformedConditionsAreSyntaxErrors) {
    // The expected text is the quoted piece the message points at. A string alone is no condition,
    // so the error falls on the newline where a comparison should follow. Strings know == and !=
    // but not <, they cannot be added to numbers, and comparisons do not chain.
    const Case cases[] = {
        {"X", "'X'"},
        {"\"a\"", "'\\n (new line)'"},
        {"\"a\" < \"b\"", "'<'"},
        {"1 == 1 == 1", "'=='"},
        {"\"a\" + 1 == \"a1\"", "'1'"},
        {"1 + !0", "'!0'"},
        {"2147483648 > 0", "'2147483648'"},
    };
    for (const Case& c : cases) {
        const std::string result = Run(std::string("#if ") + c.text + "\nyes\n#endif\n");
        // Only the quoted piece after the place is compared, because the cases do not share one
        // error number: the last is a range error, as the full text below shows.
        EXPECT_NE(result.find(std::string(":   ") + c.expected), std::string::npos)
            << c.text << ": " << result;
        EXPECT_EQ(result.rfind("ERROR(SCN", 0), 0u) << result;
    }
    // The integer is one above the largest 32-bit value. It is refused with the same message in a
    // condition and in ordinary model text.
    EXPECT_EQ(Run("#if 2147483648 > 0\n#endif\n"),
              "ERROR(SCN4) :   /m/main.kiv(1)  :   '2147483648'  :  Value out of range\n");
    EXPECT_EQ(Run("x = 2147483648;"),
              "ERROR(SCN4) :   /m/main.kiv(1)  :   '2147483648'  :  Value out of range\n");
}

TEST_F(PreprocessorTest, ConditionalTextAndSkippedText) {
    // In skipped text, nested conditions are still matched up, so the inner #else and #endif do
    // not end the outer part. Directives there have no effect: the missing file is not opened and
    // C stays undefined, so it comes out as its own name.
    const Case cases[] = {
        {"#define A\n#ifdef A\na\n#else\nb\n#endif", "a"},
        {"#ifdef A\na\n#else\nb\n#endif", "b"},
        {"#ifndef A\na\n#endif", "a"},
        {"#define A\n#ifndef A\na\n#endif\nz", "z"},
        {"#ifdef A\n#ifdef B\nx\n#else\ny\n#endif\n#include \"missing.kiv\"\n#define C 1\n#endif\nC", "C"},
        {"#if 0\n#argument | ! < > ; #other a##b \\\n#endif\nok", "ok"},
        {"#define A\n#ifdef A\na\n#endif // done\nz", "a z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.text), c.expected) << c.text;
    EXPECT_EQ(Run("#define A\n#ifdef A // why\n#endif"),
              "ERROR(SCN6) :   /m/main.kiv(2)  :   'A#endif' :  Unexpected character.\n")
        << "no comment after a condition: the error names the last token and the text after the comment";
    // Skipped text is still read token by token. Words such as #argument and #other pass, as the
    // table shows, but this one is refused even there.
    EXPECT_EQ(Run("#if 0\n#default\n#endif"),
              "ERROR(SCN6) :   /m/main.kiv(2)  :   '#default' :  Unexpected character.\n");
    // A skipped part must be closed before the text ends; otherwise the end itself is the
    // unexpected token.
    EXPECT_EQ(Run("#if 0\nx"), "ERROR(SCN6) :   /m/main.kiv(2)  :   'EOF' :  Unexpected character.\n");
    EXPECT_EQ(Run("#foo x"), "ERROR(SCN6) :   /m/main.kiv(1)  :   '#foo' :  Unexpected character.\n")
        << "an unknown directive";
}

TEST_F(PreprocessorTest, IncludesAreRelativeToTheIncludingFile) {
    // The name b.kiv is written without a folder and the file exists only in m/sub, so it is found
    // only if the search starts from the folder of a.kiv and not from that of main.kiv.
    Write("m/sub/a.kiv", "a1 #include \"b.kiv\" a2\n");
    Write("m/sub/b.kiv", "b1\n");
    Write("m/c.kiv", "c1\n");
    const std::string main =
        Write("m/main.kiv", "m1\n#include \"sub/a.kiv\" // a comment\n#include \"c.kiv\"\n"
                            "#include \"c.kiv\"\nm2");
    // Each opened file stands between an #include marker and an EOF, and b.kiv lies nested inside
    // a.kiv. The second #include of c.kiv repeats its text, so no file is skipped for having been
    // read before.
    EXPECT_EQ(RunFile(main), "m1 #include a1 #include b1 EOF a2 EOF #include c1 EOF #include c1 EOF m2");
    // The raw list is longer than the joined text: the last two tokens, the EOF of main.kiv and
    // the end token, are left out of the text, which stops at m2. The include marker carries the
    // line of its directive, 2.
    const std::vector<const AToken*> output = Output();
    ASSERT_GE(output.size(), 2u);
    EXPECT_EQ(output[1]->GetKind(), TK_INCLUDE_BEGIN);
    EXPECT_EQ(output[1]->GetLine(), 2);
    EXPECT_EQ(output[output.size() - 2]->GetKind(), TK_EOF);
    EXPECT_EQ(output.back()->GetKind(), TK_END);
    EXPECT_EQ(output.back()->GetText().GetView(), "nullptr");

    const auto tree = parser->GetIncludeTree();
    // Four names for five openings, since c.kiv is listed once. Its first opening has index 3, the
    // last of the four names, and its second opening gets a node of its own with index -1.
    EXPECT_EQ(tree->GetFileNames().size(), 4u);
    const auto lock = tree->Lock();
    const auto& children = tree->GetRoot()->GetChildren();
    ASSERT_EQ(children.size(), 4u);
    EXPECT_EQ(children[1]->GetChildren().front()->GetFileName().GetView(), Folder() + "/m/sub/b.kiv");
    EXPECT_EQ(children[2]->GetFileIndex(), 3);
    EXPECT_EQ(children[3]->GetFileIndex(), -1) << "the second opening of c.kiv";
}

TEST_F(PreprocessorTest, IncludeLoopsAndMissingFiles) {
    // The loop runs from a.kiv to b.kiv and back through ../m/a.kiv. It is recognised only because
    // that spelling is reduced to the same full name, and it is reported at the directive that
    // would close it.
    Write("m/a.kiv", "\n#include \"b.kiv\"\n");
    Write("m/b.kiv", "#include \"../m/a.kiv\"\n");
    EXPECT_EQ(RunFile(Write("m/main.kiv", "#include \"a.kiv\"\n")),
              "ERROR(SCN2) :   " + Folder() + "/m/b.kiv(1)  :   Include file loop  :  " + Folder() +
                  "/m/a.kiv\n");
    EXPECT_EQ(RunFile(Write("m/self.kiv", "x\n#include \"self.kiv\"\n")),
              "ERROR(SCN2) :   " + Folder() + "/m/self.kiv(2)  :   Include file loop  :  " + Folder() +
                  "/m/self.kiv\n");
    EXPECT_EQ(RunFile(Write("m/lost.kiv", "#include \"nowhere/x.kiv\"\n")),
              "ERROR(SCN1) :   " + Folder() + "/m/lost.kiv(1)  :   Cannot open file  :  " + Folder() +
                  "/m/nowhere/x.kiv\n");
    EXPECT_EQ(Run("#include \"<NOPE>x.kiv\""),
              "ERROR(SCN10) :   /m/main.kiv(1)  :   '<NOPE>x.kiv' : Path definition does not exist.\n");
}

TEST_F(PreprocessorTest, PathDefinitions) {
    Write("m/sub/x.kiv", "from_x\n");
    // A relative #path value is completed with the folder of the file that defines it, so P yields
    // the full name of sub. P works as an include prefix, as a token in the text and as a name for
    // #ifdef. The existence tests also take a string expression, here "sub" + "/none".
    const std::string main =
        Write("m/main.kiv", "#path P \"sub\"\n#include \"<P>x.kiv\"\nP\n#ifdef P\nyes\n#endif\n"
                            "#ifpathexists P\nthere\n#endif\n"
                            "#ifnpathexists \"sub\" + \"/none\"\nnone\n#endif\n");
    EXPECT_EQ(RunFile(main), "#include from_x EOF " + Folder() + "/m/sub yes there none");
    EXPECT_TRUE(Pending().empty());

    // The missing folder is reported, yet Q remains defined with its full path: the text still
    // prints it and #ifdef finds it. Only #ifpathexists tells the difference.
    EXPECT_EQ(RunFile(Write("m/missing.kiv", "#path Q \"gone\"\nQ\n#ifdef Q\nyes\n#endif\n"
                                             "#ifpathexists Q\nthere\n#endif\n")),
              Folder() + "/m/gone yes");
    ASSERT_EQ(Pending().size(), 1u) << "a path that does not exist is an error that lets the load go on";
    EXPECT_NE(Pending()[0].text.find("'" + Folder() + "/m/gone' : Path does not exist."), std::string::npos)
        << Pending()[0].text;

    // A second #path of a name is a syntax error at the name, unlike a second #define, which
    // reports where the first one stands.
    EXPECT_EQ(Run("#path P \"a\"\n#path P \"b\""),
              "ERROR(SCN6) :   /m/main.kiv(2)  :   'P' :  Unexpected character.\n");
    EXPECT_EQ(Run("#path P \"/\"\n#define F(P) P"),
              "ERROR(SCN22) :   /m/main.kiv(2)  :   'P' :  Defined #path can not be used as define or class "
              "template "
              "argument identifier.\n  See definition : 'P' : /m/main.kiv(1)\n");
}

TEST_F(PreprocessorTest, LoadArgumentsDefineMacrosAndPaths) {
    Write("data/d.kiv", "from_d\n");
    // The file defines none of DEBUG, LEVEL and DATA, so what it prints depends entirely on the
    // arguments of the load.
    const std::string main =
        Write("m/main.kiv", "#ifdef DEBUG\ndebug\n#endif\nLEVEL\n#include \"<DATA>d.kiv\"\n");
    EXPECT_EQ(RunFile(main, "-def DEBUG -def LEVEL=3 -p DATA=\"" + Folder() + "/data\""),
              "debug 3 #include from_d EOF");
    // The outer quotes keep the value with its space together, and the escaped inner quotes belong
    // to the value. DEBUG is not given here, so the first token of the output is the one made from
    // LEVEL.
    EXPECT_EQ(RunFile(main, "-p DATA=\"" + Folder() + "/data\" -def LEVEL=---\"\\\"x y\\\"\""),
              "x y #include from_d EOF");
    EXPECT_EQ(parser->GetOutputHead()->GetKind(), TK_STRING)
        << "a value is model text: here a string literal";

    // A second load starts with an empty macro table.
    EXPECT_EQ(RunFile(main, "-p DATA=\"" + Folder() + "/data\""), "LEVEL #include from_d EOF");
}

TEST_F(PreprocessorTest, DefinitionsThatHideGlobalObjectsAreWarned) {
    auto global = objtreetest::MakeRoot("Global");
    objtreetest::MakeFolder(global.get(), "pi");
    KivTreeRoots::SetGlobalRoot(global.get());
    // Global names the root itself and pi a member of it, so only the first definition conflicts.
    const std::string texts = Run("#define pi 3\n#path Global \"/\"\npi");
    // The root is taken back before the checks, because a failed ASSERT leaves the test at once
    // and would leave the global pointer aimed at a destroyed object.
    KivTreeRoots::SetGlobalRoot(nullptr);
    EXPECT_EQ(texts, "3") << "the definition takes effect";
    ASSERT_EQ(Pending().size(), 1u) << "only members of the global root count";
    EXPECT_EQ(Pending()[0].level, LogWarning);
    EXPECT_NE(
        Pending()[0].text.find(
            "'pi' : #define- or #path-statement conflicts with predefined global identifier "
            "name. \n  Conflicting object :  <kv:obj name=\"Global.pi\">Global.pi</kv:obj>. The global "),
        std::string::npos)
        << Pending()[0].text;
}

TEST_F(PreprocessorTest, TextThatWouldExhaustTheParserIsRefused) {
    // The limit on nesting must answer with an ordinary message. Only its beginning is compared,
    // since it goes on to quote the text.
    const std::string braces = Run(std::string(5000, '{'));
    EXPECT_EQ(braces.rfind("ERROR(SCN6) :   /m/main.kiv(1)  :   '{", 0), 0u) << "nesting has a limit";
    const std::string parentheses = Run("#if " + std::string(5000, '(') + "1");
    EXPECT_EQ(parentheses.rfind("ERROR(SCN6) :   /m/main.kiv(1)  :   '(", 0), 0u);

    // Definitions that double each other: 2^14 tokens from a few lines.
    std::string text = "#define A0 x x\n";
    // Each level uses the one before it twice: A0 is 2 tokens, A1 is 4 and A13 is 16384. That
    // output alone would stay below the limit of 20000; the tokens made along the way carry the
    // count past it.
    for (int i = 1; i <= 13; ++i)
        text += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + " A" +
                std::to_string(i - 1) + "\n";
    text += "A13\n";
    // The steps are taken by hand so that the limit can be set between loading and scanning.
    parser = std::make_unique<AKivlangParser>();
    parser->LoadText("/m/main.kiv", text);
    parser->SetTokenLimit(20000);
    try {
        parser->DoScann("");
        FAIL() << "no message";
    } catch (const AUsrIO::AStdUsrMsg& message) {
        EXPECT_NE(message.ToString().find(
                      " (the model text makes more than 20000 tokens)' :  Unexpected character."),
                  std::string::npos)
            << message.ToString();
    }
    // The limit holds exactly: the load stops before a token beyond it is counted.
    EXPECT_LE(parser->GetTokenCount(), 20000u);
}

// A token of the text that goes to the output unchanged is the token as read, not a copy of it:
// its place is its own root, and a statement makes as many tokens as it has, with the newline
// that the parse drops. A token that a definition produced is still a copy with its origin.
TEST_F(PreprocessorTest, TokensOfTheTextStandInTheOutputAsRead) {
    // Builds a text with the given number of equal statements around a fixed frame. Subtracting
    // the counts for 10 statements from those for 20 cancels the frame and leaves the cost of the
    // statements alone.
    const auto statements = [](int count) {
        std::string text = "#define ONE 1.0\nMain = {\n";
        for (int i = 0; i < count; ++i)
            text += "  KivVar a" + std::to_string(i) + " = ONE;\n";
        return text + "};\n";
    };
    ASSERT_EQ(Run(statements(10)).find("ERROR"), std::string::npos);
    // Both numbers must be taken now, since the second Run replaces what they are read from.
    const std::size_t made10 = parser->GetTokenCount(), output10 = Output().size();
    int asRead = 0, derived = 0;
    for (const AToken* token : Output()) {
        if (token->GetFileName().GetView() != "/m/main.kiv")
            continue;
        // The text 1.0 stands only in the body of ONE, so a token with this text must come from
        // the macro. Its root line is 1, the line of the definition, although it is used further
        // down.
        if (token->GetText().GetView() == "1.0") {
            ++derived;
            EXPECT_NE(token->GetOrigin(), nullptr);
            EXPECT_FALSE(token->IsEmittedAsRead());
            EXPECT_EQ(token->GetRootLine(), 1) << "where the definition's text stands";
            continue;
        }
        const uint32_t kind = token->GetKind();
        if (kind == TK_INCLUDE_BEGIN || kind == TK_INCLUDE_END || kind == TK_EOF || kind == TK_END)
            continue; // markers the preprocessor makes
        ++asRead;
        EXPECT_EQ(token->GetOrigin(), nullptr) << token->GetText().GetView();
        EXPECT_TRUE(token->IsEmittedAsRead()) << token->GetText().GetView();
        EXPECT_EQ(token->GetRootFileName(), token->GetFileName());
        EXPECT_EQ(token->GetRootLine(), token->GetLine());
    }
    EXPECT_EQ(derived, 10);
    EXPECT_EQ(asRead, 3 + 10 * 4 + 2) << "Main = { ... KivVar aN = ; ... } ;";

    ASSERT_EQ(Run(statements(20)).find("ERROR"), std::string::npos);
    const std::size_t made20 = parser->GetTokenCount(), output20 = Output().size();
    // Five output tokens per statement: KivVar, the name, =, 1.0 and ;.
    ASSERT_EQ(output20 - output10, 10u * 5);
    // Per statement: "KivVar", "aN", "=", ";" and the newline as read; "ONE" as read and "1.0",
    // the body's token replayed at the use and its copy in the output.
    EXPECT_EQ(made20 - made10, 10u * 8);
}
