#pragma once
// What model text defines for its preprocessor, kept as tokens: a #define macro with its
// parameters and body, a #path definition with its resolved path, a class template with its
// parameters and body, a template parameter with its default value, the arguments of a macro
// call, and the small records made while expanding (a stringified or pasted argument). An
// expansion replays a definition's tokens in place of its use.
//
// Records and tokens belong to the parser of the load (AScriptParser), which frees them all at
// once; the lists here hold plain pointers and own nothing.

#include "core/ACollectedStr.h"

#include <cstdint>
#include <vector>

class AScriptParser;
class ATokenMoves;
class AToken;

class APreprocessorDefinition {
public:
    enum Kind : int32_t {
        Macro = 0,             // a #define, or the argument of a macro call
        ClassTemplate = 1,     // a #class_template
        TemplateParameter = 2, // a parameter of a class template, or the argument given for it
        Generated = 3,         // a #path definition, or a record made during an expansion
    };

    // A definition named by its owner token (a parameter declared "Type & name" also has its
    // type token), with an empty token list.
    APreprocessorDefinition(AToken* owner, Kind kind, AToken* typeToken = nullptr)
        : owner_(owner), kind_(kind), typeToken_(typeToken) {}

    // Adds the token to the end of the token list; the token's own link is not written.
    void AppendToken(AToken* token);
    // Makes a parameter of a class template through the parser and appends it to the parameter
    // list; answers the new parameter.
    APreprocessorDefinition* AddTypedParameter(AToken* typeToken, AToken* nameToken, AScriptParser& parser);
    APreprocessorDefinition* AddParameter(AToken* nameToken, AScriptParser& parser);
    // Appends a parameter name to a #define definition's parameter list.
    void AddParameterToken(AToken* token) { parameterTokens_.push_back(token); }

    AToken* GetOwner() const { return owner_; }
    Kind GetKind() const { return kind_; }
    // The type of a parameter declared "Type & name"; none for a plain parameter.
    AToken* GetTypeToken() const { return typeToken_; }
    AToken* GetFirst() const { return first_; }
    AToken* GetLast() const { return last_; }
    bool IsEmpty() const { return first_ == nullptr; }
    // 1 once a macro is undefined or an argument's expansion has ended.
    int32_t GetFlag() const { return flag_; }
    void SetFlag(int32_t flag) { flag_ = flag; }
    // The parameter names of a #define, in declaration order.
    const std::vector<AToken*>& GetParameterTokens() const { return parameterTokens_; }
    // The parameters of a class template, in declaration order.
    const std::vector<APreprocessorDefinition*>& GetParameters() const { return parameters_; }
    // Passes every token the record holds through `moves` (see ATokenMoves); its body whole.
    void MoveTokens(ATokenMoves& moves);

private:
    AToken* owner_;
    Kind kind_;
    AToken* typeToken_;
    AToken* first_ = nullptr;
    AToken* last_ = nullptr;
    int32_t flag_ = 0;
    std::vector<AToken*> parameterTokens_;
    std::vector<APreprocessorDefinition*> parameters_;
};

// One running replay of a definition: the definition, the records bound to its parameters, and
// where it was called. Each expansion keeps its own read position, so a definition can be
// replayed again inside its own replay (a macro used in its own argument).
class APreprocessorExpansion {
public:
    APreprocessorExpansion(APreprocessorDefinition* definition, const ACollectedStr& file, int32_t line)
        : definition_(definition), file_(file), line_(line) {}

    // Detaches an expansion whose tokens are used up: line -1, no definition, no file, argument
    // count -1 and an empty argument list (its storage is kept).
    void Reset();

    // Starts the replay at the definition's first token.
    void Start();
    // The next token to replay and the position after it; none when the tokens are used up.
    AToken* NextBodyToken();

    APreprocessorDefinition* GetDefinition() const { return definition_; }
    // The records bound to the parameters: for a macro, one argument record per argument read
    // so far; for a class template, its parameters, replaced one by one by named arguments.
    std::vector<APreprocessorDefinition*>& Arguments() { return arguments_; }
    const std::vector<APreprocessorDefinition*>& Arguments() const { return arguments_; }
    int32_t GetArgumentCount() const { return argumentCount_; }
    void CountArgument() { ++argumentCount_; }
    const ACollectedStr& GetFile() const { return file_; }
    int32_t GetLine() const { return line_; }

private:
    APreprocessorDefinition* definition_;
    std::vector<APreprocessorDefinition*> arguments_;
    int32_t argumentCount_ = 0;
    ACollectedStr file_;
    int32_t line_;
    AToken* cursor_ = nullptr;
};
