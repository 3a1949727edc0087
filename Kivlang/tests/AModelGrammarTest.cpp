// The model grammar over model text: what each kind of statement records, how a body is told
// from a value after "=", the syntax errors and their tokens, the Main blocks, the class-template
// directives, documentation comments, and the parse stack.

#include "Kivlang/KivanoStartup.h"
#include "Kivlang/Parser/AConstructNameScope.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/AExpression3Gen.h"
#include "Kivlang/Parser/AExpressionEqual3Gen.h"
#include "Kivlang/Parser/AExpressionFunction.h"
#include "Kivlang/Parser/AExpressionIdRef3Gen.h"
#include "Kivlang/Parser/AExpressionVector.h"
#include "Kivlang/Parser/AIncludeTree2Gen.h"
#include "Kivlang/Parser/AKivlangParser.h"
#include "Kivlang/Parser/APreprocessorDefinition.h"
#include "Kivlang/Parser/AToken.h"
#include "ModelTextTestSupport.h"

#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using modeltest::Child;
using modeltest::Mentions;
using modeltest::ParsedModel;

// Adds nothing to StartedTest; the separate class name only puts the grammar tests into a suite of
// their own.
class AModelGrammarTest : public modeltest::StartedTest {};

} // namespace

// One model holds the forms of statement side by side, so the checks can compare scopes with
// records: a scope stands for one written occurrence of a name, a record for the thing named. F is
// written several times in this text, and its occurrences share one record.
TEST_F(AModelGrammarTest, StatementsRecordDeclarationsInitialisationsAndReferences) {
    ParsedModel model("Main = {\n"
                      "  KivFolder F = {\n"
                      "    KivVar a = 1 + .b;\n"
                      "    KivFolder G = {};\n"
                      "  };\n"
                      "  KivVar b = 2;\n"
                      "  F.a2 = 3;\n"
                      "  F.G = { KivVar c = 4; };\n"
                      "  KivFolder & R = F;\n"
                      "};");
    ASSERT_EQ(model.Parse(), 0);
    const AGlobalNameScope* global = model.Global();
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global->GetFlags(), ScopeModelRootFlags);

    auto* f = dynamic_cast<AConstructNameScope*>(Child(global, "F"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetFlags(), ScopeFolderDeclarationUse | ScopeDeclaration);
    EXPECT_EQ(f->GetClassToken()->GetText().GetView(), "KivFolder");
    // A declaration with a body is its own body scope, so the members of F are found as children
    // of the very scope that declares it.
    EXPECT_EQ(f->GetRecord()->GetBodyScope(), f);

    auto* a = dynamic_cast<AConstructNameScope*>(Child(f, "a"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetFlags(), ScopeValueDeclarationUse | ScopeDeclaration);
    auto* initialiser = dynamic_cast<AExpressionEqual3Gen*>(a->GetRecord()->GetInitialiser());
    ASSERT_NE(initialiser, nullptr);
    std::ostringstream printed;
    initialiser->Print(printed);
    // One leading dot climbs from F to Main, so b already reads as Main.b although its declaration
    // comes further down. The printed form also says that no object is linked to the name at this
    // point.
    EXPECT_EQ(printed.str(), " ( 1  + NoLinkedObject( Main.b )  ) ");

    // "F.a2 = 3;" initialises through F's record: the same record as the declaration F.
    const ANameScope* pathF = Child(global, "F", 1);
    ASSERT_NE(pathF, nullptr);
    EXPECT_TRUE(pathF->IsIdentifierScope());
    EXPECT_EQ(pathF->GetRecord(), f->GetRecord());
    // F is only a step on the way to a2 here, hence ScopeIntermediate, while a2 ends the written
    // name and carries ScopeCompleteName. Both are marked as initialised by the one statement.
    EXPECT_EQ(pathF->GetFlags(), ScopeIdentifier | ScopeIntermediate | ScopeUsedAsValue | ScopeInitialised);
    const ANameScope* a2 = Child(pathF, "a2");
    ASSERT_NE(a2, nullptr);
    EXPECT_EQ(a2->GetFlags(), ScopeIdentifier | ScopeCompleteName | ScopeUsedAsValue | ScopeInitialised);
    EXPECT_NE(a2->GetInitialiser(), nullptr);

    // "F.G = {...};" gives G's record a second body, after the declaration's; the first counts.
    const ANameScope* g = Child(f, "G");
    ASSERT_NE(g, nullptr);
    // The last argument of Child picks among children of the same name, counted from zero in text
    // order: 0 is the declaration of F, 1 the F of "F.a2", 2 the F of "F.G".
    const ANameScope* pathG = Child(Child(global, "F", 2), "G");
    ASSERT_NE(pathG, nullptr);
    EXPECT_EQ(pathG->GetRecord(), g->GetRecord());
    EXPECT_EQ(g->GetRecord()->GetBodyScope(), g);
    // The second body still gets its scopes: c hangs below the path's G even though the record
    // goes on naming the first body.
    EXPECT_NE(Child(pathG, "c"), nullptr);

    // The reference's record is the record of F.
    const ANameScope* r = Child(global, "R");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetFlags(), ScopeReferenceDeclarationFlags);
    EXPECT_EQ(r->GetRecord(), f->GetRecord());
}

// After "x =" an opening brace may start a folder body or a vector value, and the first tokens can
// be alike: "{ a.b = 1; }" and "{a.b, c}" part only after the name. Empty braces, a declaration,
// or a name followed by "=" mean a body; the other brace cases here are values.
TEST_F(AModelGrammarTest, LookAheadTellsBodiesFromValues) {
    struct Case {
        const char* right;
        bool body;
    };
    const Case cases[] = {
        {"{}", true},
        {"{ a = 1; }", true},
        {"{ KivVar a = 1; }", true},
        {"{ a.b = 1; }", true},
        {"{ KivFolder & r = .z; }", true},
        {"{a}", false},
        {"{a.b, c}", false},
        {"{.a}", false},
        {"{{1,2},{3,4}}", false},
        {"{-1}", false},
        {"{(1)}", false},
        {"{\"s\"}", false},
        {"{&a}", false},
        {"{a[0]}", false},
        {"{a(1)}", false},
        {"{a'}", false},
        {"{a ^ 2}", false},
        {"a", false},
        {".a", false},
        {"-a", false},
        {"&a", false},
    };
    for (const Case& c : cases) {
        // x stands two folders below Main so that names with a leading dot have somewhere to
        // climb: ".a" written in B looks in A. Directly in Main such a name would lead out of the
        // model root and fail for another reason.
        ParsedModel model(std::string("Main = { KivFolder A = { KivFolder B = { x = ") + c.right +
                          "; }; }; };");
        const auto error = model.ParseError();
        // GoogleTest evaluates the streamed text only when the check fails, so the optional is
        // dereferenced only if it holds an error.
        ASSERT_FALSE(error.has_value()) << c.right << ": " << error->ToString();
        const ANameScope* x = Child(Child(Child(model.Global(), "A"), "B"), "x");
        ASSERT_NE(x, nullptr) << c.right;
        // The two checks together demand that exactly one is set: a body leaves the record without
        // an initialiser, a value leaves it without a body scope.
        EXPECT_EQ(x->GetRecord()->GetBodyScope() != nullptr, c.body) << c.right;
        EXPECT_EQ(x->GetInitialiser() != nullptr, !c.body) << c.right;
    }
}

// The reported token is the one at which the text can no longer go on, which may lie behind the
// part that looks wrong. In "x = a[1.5];" the number passes and "]" is reported. In "x = {.a =
// 1;};" the leading dot makes the brace a vector, so "=" cannot follow. In "x = 1 + {};" the brace
// after an operator must be a vector, which may not be empty.
TEST_F(AModelGrammarTest, SyntaxErrorsStandAtTheFirstTokenThatCannotFollow) {
    struct Case {
        const char* statements;
        const char* at;
    };
    const Case cases[] = {
        {"KivVar x;", ";"},   {"x = {.a = 1;};", "="}, {"x = a[1.5];", "]"}, {"x = a[\"s\"];", "]"},
        {"x = a[{1}];", "]"}, {"x = a[&b];", "]"},     {"x = f(1,);", ")"},  {"x = {1,2,};", "}"},
        {"x = 1 + {};", "}"}, {"x = 1 2;", "2"},       {"x = a.;", ";"},     {"KivVar x = 1 = 2;", "="},
        {"x = ;", ";"},       {"= 1;", "="},
    };
    for (const Case& c : cases) {
        ParsedModel model(std::string("Main = {\n") + c.statements + "\n};");
        const auto error = model.ParseError();
        ASSERT_TRUE(error.has_value()) << c.statements;
        EXPECT_EQ(error->GetId(), "PRS11") << c.statements;
        EXPECT_TRUE(Mentions(*error, std::string("'") + c.at + "' unexpected"))
            << c.statements << ": " << error->ToString();
        EXPECT_TRUE(Mentions(*error, "model.kiv(2)")) << error->ToString();
    }
}

TEST_F(AModelGrammarTest, TokensOutsideTheGrammarAreSyntaxErrors) {
    // The preprocessor passes on no such tokens; the grammar refuses them all the same.
    struct Case {
        uint32_t kind;
        const char* text;
        const char* id;
    };
    const Case cases[] = {
        {'<', "<", "PRS11"}, // "name <": a statement of its own that reports the "<"
        {'>', ">", "PRS11"}, {'|', "|", "PRS11"}, {262, "#nosuch", "PRS11"}, {300, "==", "PRS11"},
    };
    for (const Case& c : cases) {
        ParsedModel model("Main = { a b; };");
        // Scanning comes first because it makes the token list. Then b is rewritten in place,
        // keeping its file and line, and the grammar runs over the changed list.
        model.Parser().DoScann("");
        AToken* b = model.Find("b");
        ASSERT_NE(b, nullptr);
        b->Set(c.kind, c.text, b->GetFileName(), b->GetLine());
        // Called directly, the grammar reports a syntax error by throwing, so it is caught here
        // instead of being read from ParseError. ADD_FAILURE records an accepted token but lets
        // the remaining cases run.
        try {
            ParseModelGrammar(model.Parser(), model.Parser().GetOutputHead(), &model.Root());
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const AUsrIO::AStdUsrMsg& error) {
            EXPECT_EQ(error.GetId(), c.id) << c.text;
            EXPECT_TRUE(Mentions(error, std::string("'") + c.text + "' unexpected")) << error.ToString();
        }
    }
}

// Several of these are the allowed neighbours of forms refused in the syntax error test: "a[1.5]"
// fails there while "a[(1.5)]" passes here, and "f(1,)" fails while "f()" and a call with a vector
// argument pass.
TEST_F(AModelGrammarTest, IndexesCallsAndVectorsThatTheGrammarAccepts) {
    const char* accepted[] = {"a[i+1]",           "a[f(1)]", "a[b[2]]",  "a[-1]", "a[(1.5)]", "f()",
                              "f(1, {2, 3}, &b)", "{1, 2}",  "Main.a.b", "-a^b'", "a[0][1]'"};
    for (const char* expression : accepted) {
        ParsedModel model(std::string("Main = { KivFolder F = { x = ") + expression + "; }; };");
        const auto error = model.ParseError();
        EXPECT_FALSE(error.has_value()) << expression << ": " << error->ToString();
    }
    ParsedModel calls("Main = { KivFolder F = { x = f(); y = g(1, 2); }; };");
    ASSERT_EQ(calls.Parse(), 0);
    const ANameScope* f = Child(calls.Global(), "F");
    // The initialiser is an assignment node whose right side is the value written, and the
    // static_cast relies on that. The dynamic_cast gives null if the right side is no call, which
    // the assertions below catch before use.
    auto* empty = dynamic_cast<AExpressionFunction*>(
        static_cast<AExpressionEqual3Gen*>(Child(f, "x")->GetInitialiser())->GetRightSide());
    auto* two = dynamic_cast<AExpressionFunction*>(
        static_cast<AExpressionEqual3Gen*>(Child(f, "y")->GetInitialiser())->GetRightSide());
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_TRUE(empty->GetArguments().empty());
    EXPECT_EQ(two->GetArguments().size(), 2u);
    EXPECT_EQ(two->GetFunctionScope()->GetNameToken()->GetText().GetView(), "g");
}

// A model that never opens a Main block ends in PRS26, while a block under another name is refused
// at that name with PRS12.
TEST_F(AModelGrammarTest, MainBlocks) {
    {
        ParsedModel model("");
        const auto error = model.ParseError();
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->GetId(), "PRS26");
        EXPECT_TRUE(Mentions(*error, "Main folder was not initialized."));
    }
    {
        ParsedModel model("Model = { };");
        const auto error = model.ParseError();
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->GetId(), "PRS12");
        EXPECT_TRUE(Mentions(*error, "'Model' when 'Main' was expected")) << error->ToString();
    }
    {
        // Several Main blocks add to one global scope.
        ParsedModel model("Main = { KivVar a = 1; };\nMain = { KivVar b = 2; };");
        ASSERT_EQ(model.Parse(), 0);
        EXPECT_NE(Child(model.Global(), "a"), nullptr);
        EXPECT_NE(Child(model.Global(), "b"), nullptr);
    }
}

// Each directive is paired with a declaration and with a plain assignment, since both forms have
// to be refused. An ordinary folder body such as F does not count as a template instance.
TEST_F(AModelGrammarTest, ClassTemplateDirectivesOutsideAnInstance) {
    struct Case {
        const char* statements;
        const char* id;
        const char* text;
    };
    const Case cases[] = {
        {"#var KivVar x = 1;", "PRS27", "only allowed inside #class_template definition."},
        {"#var x = 1;", "PRS27", "only allowed inside #class_template definition."},
        {"x = #default;", "PRS27", "only allowed inside #class_template definition."},
        {"KivVar x = #default;", "PRS27", "only allowed inside #class_template definition."},
    };
    for (const Case& c : cases) {
        ParsedModel model(std::string("Main = { KivFolder F = { ") + c.statements + " }; };");
        const auto error = model.ParseError();
        ASSERT_TRUE(error.has_value()) << c.statements;
        EXPECT_EQ(error->GetId(), c.id) << c.statements;
        EXPECT_TRUE(Mentions(*error, c.text)) << error->ToString();
    }
}

TEST_F(AModelGrammarTest, ClassTemplateInstancesRecordTheirDefaults) {
    // Inner shows that a "#var" declaration in a template may leave out its value, which "KivVar
    // x;" in a plain body may not. B passes Size = 3 in place of the default 2.
    ParsedModel model("#class_template Box(Size = 2) {\n"
                      "  #var KivVar Inner;\n"
                      "  #var KivVar Outer = Size * 2;\n"
                      "};\n"
                      "Main = {\n"
                      "  Box B(Size = 3) = { Inner = 1; };\n"
                      "};");
    ASSERT_EQ(model.Parse(), 0);
    auto* box = dynamic_cast<AConstructNameScope*>(Child(model.Global(), "B"));
    ASSERT_NE(box, nullptr);
    // The instance is recorded with the class KivFolder, not with the template's name Box, so its
    // class token reads like that of a folder written out by hand.
    EXPECT_EQ(box->GetClassToken()->GetText().GetView(), "KivFolder");
    const ANameScope* outer = Child(box, "Outer");
    ASSERT_NE(outer, nullptr);
    EXPECT_TRUE(outer->HasVarMark());
    EXPECT_EQ(outer->GetTemplateInstance(), box);
    EXPECT_EQ(box->GetTemplateInstance(), nullptr) << "the instance itself stands in none";
    // The instance's own body initialises Inner after its "#var" default.
    const ANameScope* inner = Child(box, "Inner");
    ASSERT_NE(inner, nullptr);
    // Inner's record knows both sides: the marked scope from the template and, as the assigning
    // scope, the unmarked "Inner = 1" of the body. The missing mark tells a value set by the
    // instance from one set by the template.
    EXPECT_TRUE(inner->GetRecord()->HasVarScope());
    ASSERT_NE(inner->GetRecord()->GetAssigningScope(), nullptr);
    EXPECT_FALSE(inner->GetRecord()->GetAssigningScope()->HasVarMark());
    EXPECT_NE(inner->GetRecord()->GetInitialiser(), nullptr);

    // Inside a template "#default" no longer raises PRS27, yet as the value of a KivVar it is
    // still refused, with an error of its own.
    ParsedModel defaulted("#class_template Box { KivVar Size = #default; };\n"
                          "Main = { Box B = { }; };");
    const auto error = defaulted.ParseError();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->GetId(), "PRS30");
    EXPECT_TRUE(Mentions(*error, "assignment is not allowed for Kivlng constructed variables."))
        << error->ToString();
}

// "///" belongs to the declaration after it and "///<" to the one before it. The second comment
// stands between a and b, so b would receive it if the two forms were treated alike; the last
// check rules that out.
TEST_F(AModelGrammarTest, DocumentationCommentsGatherOnTheDeclaredName) {
    ParsedModel model("Main = {\n"
                      "  /// The first.\n"
                      "  KivVar a = 1; ///< More on a.\n"
                      "  KivVar b = 2;\n"
                      "};");
    ASSERT_EQ(model.Parse(), 0);
    const ANameScope* a = Child(model.Global(), "a");
    ASSERT_NE(a, nullptr);
    std::string texts;
    for (const CommentNode* comment : a->GetNameToken()->GetComments())
        texts += comment->text;
    EXPECT_NE(texts.find("The first."), std::string::npos) << texts;
    EXPECT_NE(texts.find("More on a."), std::string::npos) << texts;
    EXPECT_TRUE(Child(model.Global(), "b")->GetNameToken()->GetComments().empty());
}

// The limit counts parser stack entries, not brackets. nested(2) gives "Main = { x = ((1)); };",
// and no bracket closes before the innermost 1 is read, so entries pile up with the depth. 12000
// levels still fit; 32000 go past 30000 entries once each open bracket holds at least one.
TEST_F(AModelGrammarTest, TheParseStackGrowsToThirtyThousandEntriesAndNoFurther) {
    const auto nested = [](int depth) {
        return "Main = { x = " + std::string(static_cast<size_t>(depth), '(') + "1" +
               std::string(static_cast<size_t>(depth), ')') + "; };";
    };
    ParsedModel deep(nested(12000));
    EXPECT_EQ(deep.Parse(), 0);
    // The limit is said as what it is, at the token where it was reached.
    ParsedModel tooDeep(nested(32000));
    const auto error = tooDeep.ParseError();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->GetId(), "SCN6");
    EXPECT_TRUE(Mentions(*error, "'(' :  Nesting limit of 30000 parse stack entries reached.\n"))
        << error->ToString();
    // Another "(" is valid at that place, so the message must not read like an ordinary syntax
    // error.
    EXPECT_FALSE(Mentions(*error, "Unexpected")) << error->ToString();
}

TEST_F(AModelGrammarTest, TheLoaderRunsTheGrammarOverThePreprocessedModel) {
    ParsedModel model("#define TWICE(v) (2 * v)\n"
                      "Main = { KivVar a = TWICE(3); };");
    // The two steps are called by hand, scan before parse, because DoParse works on the tokens
    // that DoScann leaves.
    model.Parser().DoScann("");
    const AGlobalNameScope* global = model.Parser().DoParse();
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global, model.Global());
    const ANameScope* a = Child(global, "a");
    ASSERT_NE(a, nullptr);
    AExpression3Gen* initialiser = a->GetRecord()->GetInitialiser();
    ASSERT_NE(initialiser, nullptr);
    // The result is computed here, before GetResult is read: TWICE(3) expands to (2 * 3), which
    // gives 6.
    initialiser->EvaluateImmediate();
    EXPECT_EQ(initialiser->GetResult()->ValueText(), "6");
}

namespace {

// A token as messages and locations read it: text, kind, output index, place, root place, its
// documentation comments and the same of every token it was derived from.
void DescribeToken(const AToken* token, std::ostringstream& out) {
    // Follows the origin links to the token first written. A null token yields just the line end,
    // so a holder without a token still takes its line in the description. The output index is
    // part of the text, so renumbering the kept tokens would show up as a difference.
    for (; token != nullptr; token = token->GetOrigin()) {
        out << '\'' << AToken::TextOf(token) << "' " << token->GetKind() << " @" << token->GetIndex() << ' '
            << token->GetLocationText() << " root " << token->GetRootFileName().GetView() << ':'
            << token->GetRootLine();
        for (const CommentNode* comment : token->GetComments())
            out << " doc '" << comment->text << "' " << comment->line;
        out << " <- ";
    }
    out << '\n';
}

// Everything a parse's holders of tokens show: the scopes' name and class tokens, the expression
// nodes' tokens and printed forms, the macro, path and class-template records with their bodies,
// and a path reference resolved.
std::string DescribeHeldTokens(AKivlangParser& parser, std::size_t& held) {
    std::ostringstream out;
    // Several holders can point to one token, so a set of addresses is needed to count each token
    // once, origins included.
    std::unordered_set<const AToken*> distinct;
    const auto note = [&](const AToken* token) {
        DescribeToken(token, out);
        for (; token != nullptr; token = token->GetOrigin())
            distinct.insert(token);
    };
    for (const auto& scope : parser.GetScopes()) {
        note(scope->GetNameToken());
        note(scope->GetClassToken());
    }
    for (const auto& node : parser.GetExpressions()) {
        note(node->GetToken());
        node->Print(out);
        out << '\n';
    }
    const auto records = [&](const std::deque<APreprocessorDefinition>& table) {
        for (const APreprocessorDefinition& record : table) {
            note(record.GetOwner());
            note(record.GetTypeToken());
            for (const AToken* token : record.GetParameterTokens())
                note(token);
            // The body is walked through the next links up to null, while the record's last token
            // is noted separately, so both a broken chain and a wrong end would change the text.
            for (const AToken* token = record.GetFirst(); token != nullptr; token = token->GetNext())
                note(token);
            note(record.GetLast());
        }
    };
    records(parser.GetMacroTable());
    records(parser.GetPathTable());
    records(parser.GetClassTemplates());
    std::string resolved;
    // The path lookup fills resolved before the stream reads it, as the left part of the chain is
    // carried out first and the string is passed by reference.
    out << parser.ResolvePathText("<Data>/x.txt", resolved) << ' ' << resolved << '\n';
    held = distinct.size();
    return out.str();
}

} // namespace

// Describes all holders, drops the other tokens, describes the holders again and compares the two
// texts. The model uses a path, macros, a template, comments, a vector and a reference, so that
// each kind of holder has something to lose.
TEST_F(AModelGrammarTest, AfterTheParseOnlyTheHeldTokensStayAndEveryPlaceReadsAsBefore) {
    ParsedModel model("#path Data \"/tmp\"\n"
                      "#define TWICE(v) (2 * v)\n"
                      "#define SCALE 3\n"
                      "#class_template Box(Size = 2) {\n"
                      "  #var KivVar Inner;\n"
                      "  #var KivVar Outer = Size * TWICE(SCALE);\n"
                      "};\n"
                      "Main = {\n"
                      "  /// The first value.\n"
                      "  KivVar a = TWICE(SCALE) + 1;\n"
                      "  KivFolder F = { KivVar b = {1, 2, .a}; };\n"
                      "  Box B(Size = 3) = { Inner = 1; };\n"
                      "  KivFolder & R = F;\n"
                      "};");
    ASSERT_EQ(model.Parse(), 0);
    AKivlangParser& parser = model.Parser();
    std::size_t held = 0;
    const std::string before = DescribeHeldTokens(parser, held);
    const std::size_t made = parser.GetTokenCount();
    // The punctuation, keywords and directives that nothing holds make up much of a parse.
    ASSERT_LT(held, made);
    // A weak pointer watches the text without keeping it alive. The check that it has not expired
    // yet gives the later check its meaning, since a text already gone would pass that one too.
    const std::weak_ptr<const std::string> fileText = parser.GetIncludeTree()->GetRoot()->GetText();
    ASSERT_FALSE(fileText.expired());
    // A copy, so that the later comparison is not of the list with itself.
    const std::vector<ACollectedStr> files = parser.GetIncludeTree()->GetFileNames();

    parser.KeepOnlyHeldTokens();
    // Nothing reads the model text once it is parsed: the scanner and the include tree let it go.
    EXPECT_TRUE(fileText.expired());
    EXPECT_EQ(parser.GetIncludeTree()->GetFileNames(), files);
    std::size_t heldAfter = 0;
    EXPECT_EQ(DescribeHeldTokens(parser, heldAfter), before);
    EXPECT_EQ(heldAfter, held);
    // The pool keeps these (and the tokens of the records that expansions made), not the rest.
    EXPECT_GE(parser.GetTokenCount(), held);
    EXPECT_LT(parser.GetTokenCount(), made);
    // No output list is left as a starting point, so another run of the grammar would need a new
    // scan.
    EXPECT_EQ(parser.GetOutputHead(), nullptr);
    // The macro bodies still read as written, through their tokens' links.
    const APreprocessorDefinition* twice = parser.FindMacro(ACollectedStr::Collect("TWICE"));
    ASSERT_NE(twice, nullptr);
    std::string body;
    for (const AToken* token = twice->GetFirst(); token != nullptr; token = token->GetNext())
        body += std::string(AToken::TextOf(token)) + ' ';
    // Each of the five tokens is followed by one space, which explains the space at the end. The
    // brackets belong to the macro body; the parameter list "(v)" does not.
    EXPECT_EQ(body, "( 2 * v ) ");
}
