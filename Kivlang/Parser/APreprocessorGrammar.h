#pragma once
// The preprocessor grammar of Kivlang: it reads the raw tokens of a model load through the
// token source of the model parser and writes the output token list that the model grammar
// reads. On the way it carries out the directives: #include and #import, #define with and
// without parameters (and "#x", "a##b" in bodies), #undef, #path, the conditionals #ifdef,
// #ifndef, #ifpathexists, #ifnpathexists and #if with their #else and #endif, class templates
// (#class_template and their uses) and documentation comments. Newlines and comments are
// dropped; everything else is copied.
//
// It is a recursive-descent parser with one token of look-ahead. It reads the next token only
// when it has to choose between alternatives, so that every action that depends on what has
// been defined so far sees exactly the definitions in force at its place in the text. A
// syntax error is reported on the token where no rule fits, as AErrorScanner_Unexpected; there
// is no error recovery (every message that ends the load is thrown).

#include <cstdint>

class AKivlangParser;
class APreprocessorDefinition;
class AToken;
struct CommentNode;

class APreprocessorGrammar {
public:
    // Nesting deeper than this (braces, includes, conditionals, parentheses) is a syntax error.
    static constexpr int MaxDepth = 2500;

    explicit APreprocessorGrammar(AKivlangParser& parser) : parser_(parser) {}

    // Parses the whole input of the load: the virtual definitions file, then the main file.
    // 0 when accepted; errors are thrown.
    int Parse();

private:
    // A value of an #if, #path or template-argument expression.
    struct Value {
        enum Type { Int, Float, String, Bool } type = Int;
        AToken* token = nullptr; // the literal or the result token (none for a truth value)
        int32_t i = 0;
        double d = 0.0;
        bool truth = false;
    };
    enum Allowed : unsigned { NumberAllowed = 1, StringAllowed = 2, TruthAllowed = 4 };
    // The kind of text whose items are read: ordinary text, or the body of a class template.
    enum class Context { Text, TemplateBody };

    class DepthScope {
    public:
        explicit DepthScope(APreprocessorGrammar& grammar);
        ~DepthScope() { --grammar_.depth_; }
        DepthScope(const DepthScope&) = delete;
        DepthScope& operator=(const DepthScope&) = delete;

    private:
        APreprocessorGrammar& grammar_;
    };

    // Look-ahead.
    uint32_t Peek();
    void Take() { haveLookahead_ = false; }
    void Expect(uint32_t code);
    AToken* Current() const;
    [[noreturn]] void SyntaxError() const;
    bool SkipComments();
    // Reads items separated by commas up to and including the closing parenthesis.
    template <typename Item> void ListToClose(Item item);
    // Reads an optional parenthesised list (after "(" the items as ListToClose does); comments
    // may stand before it only when the list is there.
    template <typename Item> void OptionalList(Item item);

    // Emitting the current token.
    AToken* Emit();
    AToken* EmitCheck();
    // Emits the current token, which must be `code` (otherwise a syntax error), and moves past it.
    AToken* EmitExpected(uint32_t code);
    AToken* EmitCheckExpected(uint32_t code);
    AToken* EmitInt();
    AToken* EmitFloat();
    AToken* EmitLiteral(uint32_t code);
    void PathValue();

    // Text and its items.
    void ParseText();
    // Copies the items that every kind of text treats alike: checked characters, literals and
    // the words of `isCopiedWord`; passes over comments. False for any other token.
    bool CopyItem(uint32_t code, bool (*isCopiedWord)(uint32_t));
    // Copies such items and passes over newlines; the code of the first other token.
    uint32_t CopyCommonItems(bool (*isCopiedWord)(uint32_t));
    // A braced block whose inside `body` reads.
    void Braces(void (APreprocessorGrammar::*body)());
    void IncludeMarkers();
    void Include();
    void EnterFile(const AToken* fileNameToken);
    void LeaveFile();
    void Define();
    void DefineBody();
    void Undef();
    void PathDef();
    void SetPath(APreprocessorDefinition* path, const Value& value);
    void Conditional();
    void Skipped();
    void ExpectNewline();

    // Macros.
    void MacroUse();
    void MacroArgumentToken();
    void NextArgument();
    void CallMacro();

    // Expressions of #if, #path and template arguments.
    bool Condition();
    Value BoolExpression();
    Value Comparison();
    Value Sum(unsigned allowed);
    Value Term(unsigned allowed);
    Value Primary(unsigned allowed);
    Value StringExpression();
    Value ValueExpression();
    Value Literal(uint32_t code);
    Value Arithmetic(uint32_t op, const Value& left, const Value& right);
    Value Negate(const Value& operand);
    // Makes `result` a number of the given value, written as a token derived from `origin`.
    void SetIntResult(Value& result, int32_t i, const AToken* origin);
    void SetFloatResult(Value& result, double d, const AToken* origin);
    Value Compare(uint32_t op, const Value& left, const Value& right) const;
    static bool Truth(const Value& value);
    static bool IsCondition(const Value& value) { return value.type != Value::String; }

    // Documentation comments.
    void AppendDocs(uint32_t blockCode, uint32_t lineCode, bool onlyOne);
    const CommentNode* Flush();
    void DocumentedItem(Context context);
    void ScopeDocs();
    void StatementEnd();
    void StrayPostfix();
    [[noreturn]] void DocError(int errorCase, int32_t lineOffset = 0) const;

    // Class templates.
    void TemplateDef(const CommentNode* doc);
    void TemplateParameter(APreprocessorDefinition* classTemplate);
    void DefaultValue();
    void DefaultOperand();
    void Reference();
    // Any number of ".name" after a name.
    void MemberNames();
    void TemplateBody();
    void KeptDirective(uint32_t code);
    void KeptCondition();
    void TemplateUse(const CommentNode* doc);
    void NamedArgument();
    void RelativeReference();
    void BindArgument(const AToken* argumentName);
    void UseStart(const AToken* objectName, const CommentNode* doc);

    // Definitions.
    // Reads the name of a new #define or class template; a name already defined is an error.
    AToken* NewDefinitionName();
    [[noreturn]] void Redefined() const;
    [[noreturn]] void NotDefined(const AToken* name) const;
    [[noreturn]] void PathAsParameter() const;
    void CheckGlobalName(const AToken* name) const;

    AKivlangParser& parser_;
    uint32_t lookahead_ = 0;
    bool haveLookahead_ = false;
    int depth_ = 0;
    // Include files opened so far, every opening counted.
    int includesOpened_ = 0;
};
