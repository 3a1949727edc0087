#pragma once
// KivlangValueInitLoader: reads a value-initialisation file into a tree that exists already: the
// modified-values file (".kivset") of a model, or the settings script of the application. Each
// statement names an object by its complete name and gives it a value, or opens a body of such
// statements for it:
//
//   Main.Study.nStep = 100;
//   Main.Model.Name = "say &#34;hi&#34;";
//   Main.Model.r = {0.1, -0.2, 3e-1};
//   Main.Model.Mode = On;            (a global object: a constant or an enumeration state)
//   Main.Model.Target = Main.Model.Seg;  (an object by its complete name)
//   Main.Model.Target = ;                (no object)
//   Main.Model = { x = 1; y = {1, 2}; };
//
// Values are integers, reals, strings (a numeric character reference stands for its character,
// as in model text), names of global objects, complete names of objects (as object pointers and
// references write them), brace lists, "-" before a value, and nothing at all for a pointer to no
// object. There are no comments and no expressions.
//
// The loader applies nothing itself: it hangs an initialiser on each object it names, through the
// name scopes of its own parse tree (the loader is one: AScriptParser), and its owner then walks the tree and
// applies them. In override mode (".kivset") a named value gets the scope as its construction scope and
// forgets that it was evaluated; otherwise (the settings script) the scope becomes the object's declaration.
// Every link the loader made goes with it.
//
// Only one loader works at a time: while it exists it is the process-wide current one.

#include "Kivlang/Parser/AGrammarStacks.h"
#include "Kivlang/Parser/ALexScan.h"
#include "Kivlang/Parser/AScriptParser.h"

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

class AExpression3Gen;
class AGlobalNameScope;
class ANameScope;
class ANameScopeRecord;
class AToken;
class KivFolder;
class KivObject;

// The value of a grammar symbol: the token it yields and, for values, the node built on it.
struct AValueInitSymbol {
    AToken* token = nullptr;
    AExpression3Gen* node = nullptr;
};

class KivlangValueInitLoader : public AScriptParser {
public:
    // Token codes of the values scanner; a character token's code is the character.
    enum TokenCode : uint32_t {
        TokenIdentifier = 258,
        TokenInteger = 259,
        TokenNumber = 260,
        TokenString = 261
    };

    // A loader for the tree of `targetRoot`; names that stand as values are looked up in
    // `firstLookup` (the global root), then in `secondLookup` (may be null). `overrideMode` is 1
    // for modified-values files and 0 for the settings script.
    KivlangValueInitLoader(KivObject* targetRoot, KivFolder* firstLookup, KivFolder* secondLookup,
                           int overrideMode);
    // Takes back every scope link it gave objects of the tree.
    ~KivlangValueInitLoader() override;

    // The loader at work, or null.
    static KivlangValueInitLoader* GetCurrent();

    // Reads and parses the file; the global scope of the parse. A file that cannot be opened is
    // reported (AErrorScanner_FileWasNotFound, a fatal error) and answers null. Problems in the
    // text are reported as they are found; a fatal one ends the load by its exception.
    AGlobalNameScope* Load(const char* fileName);
    // The same for a text held in memory under a file name.
    AGlobalNameScope* LoadValuesText(const char* fileName, std::string text);
    // 0 when the text was accepted, 1 after a syntax error, 2 when the parse stack overflowed; -1
    // before a parse.
    int GetParseResult() const { return m_parseResult; }
    int GetOverrideMode() const { return m_overrideMode; }

    // --- The grammar's side -----------------------------------------------------------------

    // The next token's code (0 at the end, where the source stays) and the token read last.
    int NextTokenCode();
    AToken* GetReadToken() const { return m_read; }
    // "=" of the statement being read: kept, and read again after the look-ahead.
    void OnAssign(AToken* equal);
    void RewindToSavedToken();
    // One component of a complete name: `more` when further components follow.
    void OnPathComponent(AToken* name, bool more);
    void OnValueStatement(AToken* equal, AExpression3Gen* value);
    void OnBodyStatementEnd();
    AExpression3Gen* MakeInteger(AToken* token);
    AExpression3Gen* MakeNumber(AToken* token);
    AExpression3Gen* MakeString(AToken* token);
    // A name given as a value, one component at a time; then its expression: a single name of a
    // global object stands for that object's value; any other name is a complete name from the
    // root of the target tree or of the global root and stands for a pointer to the object.
    void BeginObjectName(AToken* first);
    void ExtendObjectName(AToken* next);
    AExpression3Gen* MakeObjectName();
    // Nothing after "=": an object pointer to no object, as a pointer without object writes itself.
    AExpression3Gen* MakeNoObject(AToken* semicolon);
    AExpression3Gen* MakeVector(AToken* brace, AExpression3Gen* first);
    void AppendToVector(AExpression3Gen* vector, AExpression3Gen* element);
    AExpression3Gen* MakeNegation(AToken* minus, AExpression3Gen* operand);
    // A syntax error at the token read last: reported, which ends the parse.
    [[noreturn]] void OnSyntaxError();
    void GrowStacks(void** states, std::size_t stateSize, AValueInitSymbol** symbols, long count,
                    long* capacity);

private:
    AGlobalNameScope* ParseLoaded();
    // Scans the whole text into the token list, which ends with a token of code 0 ("EOF").
    void ScanTokens();
    int Parse();
    // The scope that a finished statement leaves current: the nearest enclosing complete name,
    // else the global scope.
    void ReturnToEnclosingScope();
    // Links the object to the scope (which 0: as its declaration, else its construction), and
    // notes the link for the destructor.
    void LinkObject(KivObject* object, ANameScope* scope, int which);
    KivObject* FindGlobalObject(const AToken* name) const;
    // The object of the dotted name read last; an unresolved name is reported at the first
    // component that names nothing.
    KivObject* ResolveCompleteName() const;

    KivObject* m_targetRoot;
    KivFolder* m_firstLookup;
    KivFolder* m_secondLookup;
    int m_overrideMode;
    ANameScope* m_currentScope = nullptr;
    AToken* m_first = nullptr;
    AToken* m_read = nullptr;
    int m_parseResult = -1;
    bool m_exhausted = false;
    AGrammarStacks<AValueInitSymbol> m_stacks;
    std::unordered_set<const ANameScopeRecord*> m_linkedRecords;
    std::vector<AToken*> m_objectName;
};
