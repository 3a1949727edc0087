// The window-state parser over the scripts the panes write and the mistakes a script may hold:
// the name scopes and expressions it hangs on the target, the messages it reports, and the
// values the load passes give the target's members afterwards.

#include "gui/tests/GuiTestSupport.h"

#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/Parser/AConstructNameScope.h"
#include "Kivlang/Parser/AExpressionEqual3Gen.h"
#include "Kivlang/Parser/AExpressionIdRef3Gen.h"
#include "Kivlang/Parser/AExpressionTerminalValue3Gen.h"
#include "Kivlang/Parser/AExpressionUninitialized.h"
#include "Kivlang/Parser/AExpressionVector.h"
#include "Kivlang/Parser/AGlobalNameScope.h"
#include "Kivlang/Parser/AIdNameScope.h"
#include "Kivlang/Parser/ANameScopeRecord.h"
#include "gui/WorkspaceParser/AKivWorkspaceParser.h"
#include "gui/shell/WorkspaceState.h"
#include "gui/workspace/ZavuvIntVector.h"

#include <cmath>
#include <functional>
#include <map>

namespace {

using guitest::GuiTest;
using guitest::Make;
using guitest::MakeDataFolder;

class AKivWorkspaceParserTest : public GuiTest {};

// Tries the expression's type case by case and recurses into lists, so that a whole initialiser
// can be compared as one string: { { 1 }, 2 } gives "list(list(int 1), int 2)". A null pointer
// gives "none" and a kind not listed here "other", so an unexpected tree shows as a mismatch and
// not as a crash.
std::string DescribeExpression(const AExpression3Gen* expression) {
    if (expression == nullptr)
        return "none";
    if (const auto* equal = dynamic_cast<const AExpressionEqual3Gen*>(expression))
        return DescribeExpression(equal->GetRightSide());
    if (dynamic_cast<const AExpressionUninitialized*>(expression) != nullptr)
        return "uninitialised";
    if (const auto* reference = dynamic_cast<const AExpressionIdRef3Gen*>(expression))
        return "ref " + std::string(reference->GetToken()->GetText().GetView());
    if (const auto* list = dynamic_cast<const AExpressionVector*>(expression)) {
        std::string text = "list(";
        for (std::size_t i = 0; i < list->GetElements().size(); ++i)
            text += (i > 0 ? ", " : "") + DescribeExpression(list->GetElements()[i]);
        return text + ")";
    }
    if (dynamic_cast<const AExpressionTerminalValue3Gen*>(expression) != nullptr) {
        const AData* data = expression->GetResult();
        // Data that is neither integer nor real is labelled a string.
        const char* kind = data->GetElementType() == ADataInt      ? "int "
                           : data->GetElementType() == ADataDouble ? "real "
                                                                   : "string ";
        // The quotes and escapes in the expected texts come from ValueText: a tab inside a string
        // shows as &#9; there.
        return kind + data->ValueText();
    }
    return "other";
}

// A scope as text: its kind (I a name, G a global object, C a declaration) and name, F when it
// is a folder member, V a value member, R referenced; its initialiser after "=", its children in
// braces.
std::string DescribeScope(const ANameScope* scope) {
    // The casts are tried in this order and the first that fits gives the letter; "?" marks a
    // scope of another kind.
    std::string text = dynamic_cast<const AConstructNameScope*>(scope) != nullptr ? "C"
                       : dynamic_cast<const AGlobalNameScope*>(scope) != nullptr  ? "G"
                       : dynamic_cast<const AIdNameScope*>(scope) != nullptr      ? "I"
                                                                                  : "?";
    text += scope->GetNameToken() != nullptr ? std::string(scope->GetNameToken()->GetText().GetView()) : "";
    // Flag letters are written only for a scope that has a parent; the root appears in the
    // expected texts as plain "GS", a member for example as "IAV".
    if (scope->GetParent() != nullptr) {
        text += scope->HasFlags(ScopeUsedAsFolder) ? "F" : "";
        text += scope->HasFlags(ScopeUsedAsValue) ? "V" : "";
        text += scope->HasFlags(ScopeReferenced) ? "R" : "";
    }
    if (scope->GetInitialiser() != nullptr)
        text += "=" + DescribeExpression(scope->GetInitialiser());
    // Children are parted by one blank. A scope without children gets no braces, so the empty
    // folder of "A = {}" reads "IAF".
    if (!scope->GetChildren().empty()) {
        text += "{";
        for (std::size_t i = 0; i < scope->GetChildren().size(); ++i)
            text += (i > 0 ? " " : "") + DescribeScope(scope->GetChildren()[i]);
        text += "}";
    }
    return text;
}

// Holds copies and no pointers into the parse, so that a test can look at them after the parser is
// gone.
struct ParseOutcome {
    std::string scopes; // the root scope as text; "none" without one
    int result = -1;
    bool rootAttached = false;
};

// Runs the parser alone, without the load passes that give members their values. Loading, scanning
// and parsing come in this order because each works on what the one before left. The parser is a
// local and ends with this function, so the caller can then check that the target's links are
// gone.
ParseOutcome ParseOnly(KivFolder& target, const std::string& text) {
    ParseOutcome parsed;
    AKivWorkspaceParser parser(&target);
    EXPECT_EQ(AKivWorkspaceParser::GetRunning(), &parser);
    parser.LoadText("pane.state", text);
    parser.ScanAll();
    const AGlobalNameScope* root = parser.Parse();
    parsed.scopes = root != nullptr ? DescribeScope(root) : "none";
    parsed.result = parser.GetParseResult();
    // Has to be read while the parser lives, since the link to the target is taken back when it
    // ends. The null test on the root stands before GetRecord is called on it.
    parsed.rootAttached = target.GetDeclarationScope() != nullptr && root != nullptr &&
                          target.GetDeclarationScope() == root->GetRecord();
    return parsed;
}

// The members a case's target has, all Const: A, B, Px, Py integers unless the case says otherwise.
using Setup = std::function<void(KivFolder*)>;

// The 7 is a marker: no script here assigns it, so a member that still reads 7 was left alone by
// the restore, as B is in "1 7".
void Integers(KivFolder* s) {
    for (const char* name : {"A", "B", "Px", "Py"})
        Make<KivIntVar>(s, name)->Data()[0] = 7;
}

// The scopes are compared in any case, after a bare parse. The messages, values and acceptance are
// checked only when both setup and values are given; in a case with nullptr for either,
// expectedValues and accepted are not read, so accepted being false there says nothing about the
// script.
struct RestoreCase {
    const char* title;
    const char* script;
    Setup setup;
    const char* scopes;                            // the parse's scopes, described
    std::map<std::string, int> messages;           // pieces of the messages and how often each is logged
    std::function<std::string(KivFolder&)> values; // the members' values after the restore
    const char* expectedValues;
    bool accepted; // the restore ends without a syntax error or a stopping message
};

// Gives the text of whatever value lies at the path, not only of an integer, and "(none)" when
// there is none, as for B in a target that holds only A.
std::string IntOf(KivFolder& s, const char* path) {
    const KivValue* value = KivValue::DynamicCast(s.FindByPath(path));
    return value != nullptr ? value->GetData()->ValueText() : "(none)";
}

// The rows follow the field order of RestoreCase. A message is given as a piece to look for, and
// only the listed pieces are counted: a message that a row does not list does not fail it by
// itself. The helper ab serves the many rows that look at A and B, and parts the two values by a
// blank.
std::vector<RestoreCase> Cases() {
    const auto ab = [](KivFolder& s) { return IntOf(s, "A") + " " + IntOf(s, "B"); };
    return {
        {"an empty root", "S = { };", Integers, "GS", {}, ab, "7 7", true},
        {"a nested folder",
         "S = { A = { B = 1; }; };",
         [](KivFolder* s) { Make<KivIntVar>(Make<KivFolder>(s, "A"), "B")->Data()[0] = 7; },
         "GS{IAF{IBV=int 1}}",
         {},
         [](KivFolder& s) { return IntOf(s, "A.B"); },
         "1",
         true},
        {"a list",
         "S = { A = { 1, 2 }; };",
         [](KivFolder* s) { Make<ZavuvIntVector>(s, "A"); },
         "GS{IAV=list(int 1, int 2)}",
         {},
         [](KivFolder& s) {
             // The semicolon after each item shows the number of items as well as their values:
             // "1;2;" is two items, "12;" would be one.
             std::string t;
             for (int i : static_cast<ZavuvIntVector*>(s.FindByPath("A"))->GetItems())
                 t += std::to_string(i) + ";";
             return t;
         },
         "1;2;",
         true},
        {"empty braces are an empty folder",
         "S = { A = {}; };",
         [](KivFolder* s) { Make<KivFolder>(s, "A"); },
         "GS{IAF}",
         {},
         [](KivFolder& s) { return std::to_string(s.FindByPath("A")->IsFolder()); },
         "1",
         true},
        {"a lone semicolon leaves the value uninitialised",
         "S = { A = ; };",
         Integers,
         "GS{IAV=uninitialised}",
         {},
         ab,
         "7 7",
         true},
        {"extra semicolons", "S = { A = 1;;; };", Integers, "GS{IAV=int 1}", {}, ab, "1 7", true},
        {"a value's semicolon left out",
         "S = { A = 1 B = 2; };",
         Integers,
         "GS{IAV=int 1 IBV=int 2}",
         {},
         ab,
         "1 2",
         true},
        {"a minus sign before a blank",
         "S = { A = - 5; };",
         Integers,
         "GS{IAV=int -5}",
         {},
         ab,
         "-5 7",
         true},
        {"a minus sign before the digits",
         "S = { A = -5; };",
         Integers,
         "GS{IAV=int -5}",
         {},
         ab,
         "-5 7",
         true},
        // Where the window-state scanner reads otherwise than the values files' scanner: a minus sign
        // before the digits makes one number (the least 32-bit integer reads), "1.#IND" is a
        // number, strings may hold tabs, and text that no row takes ends before the byte that
        // stops it, which begins the next token.
        {"the least 32-bit integer",
         "S = { A = -2147483648; };",
         Integers,
         "GS{IAV=int -2147483648}",
         {},
         ab,
         "-2147483648 7",
         true},
        {"a tab inside a string",
         "S = { A = \"a\tb\"; };",
         nullptr,
         "GS{IAV=string \"a&#9;b\"}",
         {},
         nullptr,
         "",
         false},
        {"text that no row takes leaves the byte that stops it",
         "S = { A = 1e; B = 2; };",
         Integers,
         "GS{IAV=uninitialised IBV=int 2}",
         {{"'1e' :  Unexpected character", 1}},
         ab,
         "7 2",
         true},
        {"a constant of the window-state root",
         "S = { A = Maximized; };",
         [](KivFolder* s) { guitest::MakePlacement(s, "A"); },
         "GS{IAV=ref Maximized GMaximizedVR}",
         {},
         [](KivFolder& s) {
             const auto* a = static_cast<KivEnumVar*>(s.FindByPath("A"));
             return std::string(a->GetFirstStateName().GetView()) + " " + std::to_string(a->GetValue());
         },
         "Maximized 1",
         true},
        {"a dot is no token",
         "S = { A.B = 1; };",
         [](KivFolder* s) { Make<KivIntVar>(s, "A")->Data()[0] = 7; },
         "GS{CBV=int 1}",
         {{"'.' :  Unexpected character", 1}},
         ab,
         "7 (none)",
         true},
        {"an unclosed string",
         "S = { A = \"abc\n; };",
         Integers,
         "GS{IAV=uninitialised}",
         {{"'\"abc", 1}},
         ab,
         "7 7",
         true},
        {"text after the root's semicolon",
         "S = { A = { Px = 1; }; }; B",
         [](KivFolder* s) { Make<KivIntVar>(Make<KivFolder>(s, "A"), "Px")->Data()[0] = 7; },
         "GS{IAF{IPxV=int 1}}",
         {{"'B' unexpected", 1}},
         [](KivFolder& s) { return IntOf(s, "A.Px"); },
         "1",
         false},
        {"parentheses are no tokens",
         "S = { A = (1); };",
         Integers,
         "GS{IAV=int 1}",
         {{"'(' :  Unexpected character", 1}, {"')' :  Unexpected character", 1}},
         ab,
         "1 7",
         true},
        {"not-a-number",
         "S = { A = 1.#IND; B = -1.#IND; };",
         [](KivFolder* s) {
             // Starting from 7 makes sure that not-a-number found afterwards came from the script.
             Make<KivFloatVar>(s, "A")->Data()[0] = 7;
             Make<KivFloatVar>(s, "B")->Data()[0] = 7;
         },
         "GS{IAV=real nan IBV=real nan}",
         {},
         [](KivFolder& s) {
             // Not-a-number compares unequal even to itself, so isnan turns it into a fixed word
             // that can be compared as text.
             const auto nan = [&s](const char* n) {
                 return std::isnan(static_cast<KivFloatVar*>(s.FindByPath(n))->Data()[0]) ? "NaN" : "number";
             };
             return std::string(nan("A")) + " " + nan("B");
         },
         "NaN NaN",
         true},
        {"an integer beyond 32 bits",
         "S = { A = 4294967296; B = 2; };",
         Integers,
         "GS{IAV=int 0 IBV=int 2}",
         {{"'4294967296'  :  Value out of range", 1}},
         ab,
         "0 2",
         true},
        {"a global object's name as a member",
         "S = { Maximized = 1; A = 2; };",
         Integers,
         "GS{GMaximizedV=int 1 IAV=int 2}",
         {{"'Maximized'  :  Illegal use of a global object", 1}},
         [](KivFolder& s) {
             // The constant keeps its value.
             const auto* maximized = static_cast<const KivEnumState*>(
                 KivWorkspaceGlobalRoot::GetInstance()->FindMember("Maximized"));
             // A took 2 and B kept 7, while the constant still has the number 1 and its own name:
             // the 1 that the script assigns to the member of that name must not disturb it.
             return IntOf(s, "A") + " " + IntOf(s, "B") + " " + std::to_string(maximized->GetValue()) + " " +
                    std::string(maximized->GetFirstStateName().GetView());
         },
         "2 7 1 Maximized",
         true},
        {"\"=\" followed by \"}\"",
         "S = { A = }; };",
         Integers,
         "GS{IA}",
         {{"'}' unexpected", 1}},
         ab,
         "7 7",
         false},
        // The look-ahead forms of a value and of a folder.
        {"a list of lists",
         "S = { A = { { 1 }, 2 }; };",
         nullptr,
         "GS{IAV=list(list(int 1), int 2)}",
         {},
         nullptr,
         "",
         false},
        {"a folder of a name",
         "S = { A = { Px = 1; }; };",
         [](KivFolder* s) { Make<KivIntVar>(Make<KivFolder>(s, "A"), "Px"); },
         "GS{IAF{IPxV=int 1}}",
         {},
         [](KivFolder& s) { return IntOf(s, "A.Px"); },
         "1",
         true},
        {"a folder of a declaration",
         "S = { A = { KivFloat Px = 1; }; };",
         nullptr,
         "GS{IAF{CPxV=int 1}}",
         {},
         nullptr,
         "",
         false},
        {"a list of two names",
         "S = { A = { Px, Py }; };",
         nullptr,
         "GS{IAV=list(ref Px, ref Py) IPxVR IPyVR}",
         {},
         nullptr,
         "",
         false},
        {"a list of one name",
         "S = { A = { Px }; };",
         nullptr,
         "GS{IAV=list(ref Px) IPxVR}",
         {},
         nullptr,
         "",
         false},
        {"a list of a real",
         "S = { A = { 1.5 }; };",
         nullptr,
         "GS{IAV=list(real 1.5)}",
         {},
         nullptr,
         "",
         false},
        {"a list of a string",
         "S = { A = { \"s\" }; };",
         nullptr,
         "GS{IAV=list(string \"s\")}",
         {},
         nullptr,
         "",
         false},
        {"a list of a negative integer",
         "S = { A = { -1 }; };",
         nullptr,
         "GS{IAV=list(int -1)}",
         {},
         nullptr,
         "",
         false},
        {"a list of a minus sign and an integer",
         "S = { A = { - 1 }; };",
         nullptr,
         "GS{IAV=list(int -1)}",
         {},
         nullptr,
         "",
         false},
        {"a real", "S = { A = 2.5e-3; };", nullptr, "GS{IAV=real 0.0025}", {}, nullptr, "", false},
        {"a string",
         "S = { A = \"a &#34;b&#34;\"; };",
         nullptr,
         "GS{IAV=string \"a &#34;b&#34;\"}",
         {},
         nullptr,
         "",
         false},
    };
}

} // namespace

// Runs a case first as a bare parse and then, where it has a setup and values, as a full restore.
// The restore gets a second target, so that it starts from the setup's values and not from
// anything the parse did.
TEST_F(AKivWorkspaceParserTest, ScriptsGiveTheirScopesMessagesAndValues) {
    for (const RestoreCase& c : Cases()) {
        SCOPED_TRACE(std::string(c.title) + ": " + c.script);
        {
            auto target = MakeDataFolder("S");
            // Calling an empty std::function throws. Without a setup the target stays empty, which
            // is enough to compare scopes.
            if (c.setup)
                c.setup(target.get());
            const ParseOutcome parsed = ParseOnly(*target, c.script);
            EXPECT_EQ(parsed.scopes, c.scopes);
            EXPECT_TRUE(parsed.rootAttached);
            // The parser takes its links back when it ends.
            EXPECT_EQ(target->GetDeclarationScope(), nullptr);
        }
        // Looked at after the parser in ParseOnly has ended, so that a case leaves no running
        // parser to the next one.
        EXPECT_EQ(AKivWorkspaceParser::GetRunning(), nullptr);
        if (!c.setup || !c.values)
            continue;
        auto target = MakeDataFolder("S");
        c.setup(target.get());
        // The log may already hold the same pieces from the bare parse above. With one from the
        // parse and one from the restore, the count goes from 1 to 2, and the difference of 1 is
        // what the case expects.
        std::map<std::string, int> before;
        for (const auto& [piece, count] : c.messages)
            before[piece] = log.Count(piece);
        // Acceptance does not mean a log without messages: "1e" is reported and the restore is
        // still accepted, while a stray B after the root is reported and refuses it.
        EXPECT_EQ(RestoreWorkspaceState(*target, c.script), c.accepted) << log.Text();
        for (const auto& [piece, count] : c.messages)
            EXPECT_EQ(log.Count(piece) - before[piece], count) << piece << "\n" << log.Text();
        // Values are compared for refused scripts too, because what was read before the error is
        // kept: A.Px becomes 1 although the text after the root is a syntax error.
        EXPECT_EQ(c.values(*target), c.expectedValues);
    }
}

// Puts an integer, a negative integer, a list and a constant into one script, and counts "ERROR"
// in general where the table counts only given pieces.
TEST_F(AKivWorkspaceParserTest, ACleanScriptLogsNoMessage) {
    auto target = MakeDataFolder("S");
    Integers(target.get());
    auto* list = Make<ZavuvIntVector>(target.get(), "C");
    auto* placement = guitest::MakePlacement(target.get(), "D");
    const int errors = log.Count("ERROR");
    EXPECT_TRUE(RestoreWorkspaceState(*target, "S = { A = 1; B = -2; C = { 2, 3 }; D = Minimized; };"))
        << log.Text();
    EXPECT_EQ(list->GetItems(), (std::vector<int>{2, 3}));
    EXPECT_EQ(placement->GetValue(), 2);
    EXPECT_EQ(log.Count("ERROR"), errors) << log.Text();
}

// Takes one script through the parser alone and then through a restore. Reaching the stack limit
// has to end the parse in good order: one message, a result of 1 and a root that can still be
// used.
TEST_F(AKivWorkspaceParserTest, AScriptNestedTooDeeplyEndsWithASyntaxError) {
    // Each level holds five entries of the parse stacks: 6,000 levels need three times the
    // 10,000 entries the stacks may hold.
    std::string script = "S = { ";
    // Opens 6,000 folders named A, one inside the other. The second loop closes them again, so the
    // script is well formed and its depth is the only reason to fail.
    for (int i = 0; i < 6000; ++i)
        script += "A = { ";
    script += "B = 1; ";
    for (int i = 0; i < 6000; ++i)
        script += "}; ";
    script += "};";
    auto target = MakeDataFolder("S");
    // The target has only the outermost A. The B in it is not the one that the script assigns,
    // which lies 6,000 levels down, so its 7 has to survive the restore.
    auto* a = Make<KivFolder>(target.get(), "A");
    auto* b = Make<KivIntVar>(a, "B");
    b->Data()[0] = 7;
    const int before = log.Count("unexpected");
    {
        // The block ends this parser, and with it its links to the target, before the restore runs
        // on the same target.
        AKivWorkspaceParser parser(target.get());
        parser.LoadText("deep.state", script);
        parser.ScanAll();
        // The root comes back even after the error, so a pointer that is not null does not mean
        // that the script was accepted; the parse result tells that.
        EXPECT_NE(parser.Parse(), nullptr);
        EXPECT_EQ(parser.GetParseResult(), 1);
    }
    // One message for the whole script and not one for each open level. The failure text is cut to
    // 2,000 characters to keep it readable.
    EXPECT_EQ(log.Count("unexpected") - before, 1) << log.Text().substr(0, 2000);
    // The restore goes on with what was built, and ends as refused.
    EXPECT_FALSE(RestoreWorkspaceState(*target, script));
    EXPECT_EQ(b->Data()[0], 7);
}
