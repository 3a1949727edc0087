#pragma once
// AKivWorkspaceParser: reads a window-state script back into the data folder of a pane, the
// target. The script is the folder as the model-text writer writes it (see the Zavuv classes):
//
//   Data = {
//     Columns = {
//       "Name",
//       "Value"
//     };
//     Widths = {
//       80, 120
//     };
//     Placement = Maximized;
//     Sub = {
//       Scale = 1.5;
//     };
//   };
//
// It creates no objects and evaluates nothing: like the model parser it builds name scopes and
// expressions and hangs them on the target's scope record; RestoreWorkspaceState (below) then
// runs the load passes, which bind the names to the target's members and evaluate the values.
// Names that stand as values are looked up among the application's global root, then among the
// window-state constants (KivWorkspaceGlobalRoot).
//
// Tokens: blanks and line breaks between tokens; the characters - ; = { } , ; names; integers
// (32 bits, a minus sign written directly before the digits belongs to the number); reals (with
// a point or an exponent, and "1.#IND" or "-1.#IND" for not-a-number); strings in double quotes
// on one line, in which numeric character references ("&#34;") stand for their characters. Text
// that is no token is reported (AErrorScanner_Unexpected) and passed over; a number out of range
// is reported (AErrorScanner_ValueOutOfRange) and kept.
//
// Errors in the text are reported as messages and the parse goes on with what it built; a syntax
// error (AError_TokenUnexpected) ends it. The parse stacks hold at most 10,000 entries: a script
// nested deeper ends with a syntax error at the token where the stacks ran full.
//
// Only one parser works at a time, on the user-interface thread: while it exists it is the
// running one.

#include "Kivlang/Parser/AGrammarStacks.h"
#include "Kivlang/Parser/AScriptParser.h"

#include <cstdint>
#include <string>
#include <string_view>

class AExpression3Gen;
class AGlobalNameScope;
class ANameScope;
class AToken;
class KivFolder;
class KivObject;
namespace AUsrIO {
class AStdUsrMsg;
}

// The value of a grammar symbol: the token it yields and, for values, the expression built on it.
struct AKivWorkspaceSymbol {
    AToken* token = nullptr;
    AExpression3Gen* node = nullptr;
};

class AKivWorkspaceParser : public AScriptParser {
public:
    // Token codes; a character token's code is the character.
    enum TokenCode : uint32_t {
        TokenIdentifier = 258,
        TokenInteger = 259,
        TokenReal = 260,
        TokenString = 261
    };

    // A parser for the target folder; it becomes the running parser.
    explicit AKivWorkspaceParser(KivFolder* target);
    ~AKivWorkspaceParser() override;

    // The parser at work, or null.
    static AKivWorkspaceParser* GetRunning();

    // Tokenises the loaded text (LoadFile, LoadText) into the token list, ended by the end token
    // "EOF", with the language's values scanner (Kivlang/Parser/ValueTokenScanner.h). A message
    // the scanner throws passes to the caller.
    void ScanAll();
    // Runs the grammar over the token list; the root scope (null when the parse ended before the
    // root's "{"). Syntax errors are reported, not thrown.
    AGlobalNameScope* Parse();
    // 0 accepted, 1 syntax error, 2 parse stacks full; -1 before Parse.
    int GetParseResult() const { return m_parseResult; }

    // --- The grammar's side -----------------------------------------------------------------

    // Advances to the next token of the list (staying on the end token) and answers its code.
    int NextTokenCode();
    AToken* GetCurrentToken() const override { return m_current; }
    void OnRootBegin(AToken* rootName);
    void OnName(AToken* name);
    void OnClassAndName(AToken* className, AToken* name);
    void OnAssign(AToken* equal);
    // The token position goes back to the "=" remembered by OnAssign.
    void RewindToAssign();
    void OnFolderBegin();
    void OnFolderEnd();
    void OnValueBegin();
    void OnValueMemberEnd(AToken* equal, AExpression3Gen* value);
    AExpression3Gen* MakeUninitialized(AToken* semicolon);
    AExpression3Gen* MakeInteger(AToken* token, bool negate);
    AExpression3Gen* MakeReal(AToken* token, bool negate);
    AExpression3Gen* MakeString(AToken* token);
    AExpression3Gen* MakeList(AToken* brace, AExpression3Gen* first);
    void AppendToList(AExpression3Gen* list, AExpression3Gen* element);
    // A reference to what the name read last (OnName) stands for.
    AExpression3Gen* MakeReference(AToken* name);
    // Reports AError_TokenUnexpected at the current token (once).
    void OnSyntaxError();
    void GrowStacks(void** states, std::size_t stateSize, AKivWorkspaceSymbol** symbols, long count,
                    long* capacity);

private:
    int RunGrammar();
    // Reports a message and goes on: a fatal message is written to the log instead of thrown.
    static void ReportAndGoOn(const AUsrIO::AStdUsrMsg& message);
    // The member of the application's global root, else of the window-state constants, named by
    // the token; null when neither has one.
    static KivObject* FindGlobalObject(const AToken* name);
    // A name that leads into a global object may not be given a value or a body.
    void CheckDeclarationIsNotGlobal() const;

    KivFolder* m_target;
    AToken* m_first = nullptr;
    AToken* m_current = nullptr;
    AToken* m_assign = nullptr;
    ANameScope* m_declarationScope = nullptr;
    ANameScope* m_valueScope = nullptr;
    ANameScope* m_folderScope = nullptr;
    int m_parseResult = -1;
    bool m_syntaxErrorReported = false;
    AGrammarStacks<AKivWorkspaceSymbol> m_stacks;
};

// Clears, in the whole tree of the target, each object's link to a declaration scope and each
// value's defining expression: what a parse and its load passes leave behind.
void ClearWorkspaceLinks(KivFolder& target);
