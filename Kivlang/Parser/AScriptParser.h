#pragma once
// AScriptParser: the shared ground of Kivano's script parsers (the model parser of a load, the
// value-initialisation loader, the workspace parser). It owns every token, documentation comment
// and preprocessor record of one parse in pools that never move them, the include tree of the
// source files, and the routing of tokens that the preprocessor emits: into the output list,
// into the body of the definition being recorded, or nowhere.
//
// Tokens and records live until the parser is destroyed; the output list, the name scopes and
// the expression nodes of a load refer to them.

#include "Kivlang/Parser/AIncludeTree2Gen.h"
#include "Kivlang/Parser/AParseTree.h"
#include "Kivlang/Parser/AParser.h"
#include "Kivlang/Parser/APreprocessorDefinition.h"
#include "Kivlang/Parser/AToken.h"

#include <cctype>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace AUsrIO {
class AStdUsrMsg;
}

// The parser also owns the name scopes, scope records and expression nodes that the grammars make
// from its tokens (AParseTree).
class AScriptParser : public AParser, public AParseTree {
public:
    // The name of the virtual file that holds the definitions made from the load arguments.
    static constexpr const char* VirtualFileName = "System and load argument definitions (Virtual File)";
    // The most tokens one parse makes; beyond it the parse fails with a message, so that
    // definitions that multiply each other cannot exhaust the memory.
    static constexpr size_t DefaultTokenLimit = size_t{1} << 25;
    // The most include files one parse opens, every opening of a file counted; beyond it the parse
    // fails with a message that names the chain of includes, so that files that include each other
    // several times cannot keep a load going for ever.
    static constexpr int DefaultIncludeLimit = 30000;

    AScriptParser();
    ~AScriptParser() override;

    // Reads the main file whole and makes it the root of the include tree, with the scanner at
    // its start, line 1. 0 when the file cannot be read (no message), else 1. Character
    // references in the name stand for their characters.
    int LoadFile(const char* fileName);
    // The same for a text held in memory under the given file name.
    int LoadText(const char* fileName, std::string text);

    // The raw token made last by the scanner or the token source.
    virtual AToken* GetCurrentToken() const { return currentToken_; }
    // The file index of a file name (its position in the include tree's list), -1 when unknown.
    int32_t GetFileIndex(const ACollectedStr& fileName) const override;
    // The include tree; it may outlive the parser.
    const std::shared_ptr<AIncludeTree2Gen>& GetIncludeTree() const { return includeTree_; }
    void ClearIncludeTree();

    // A new raw token from the pool, which becomes the current token.
    AToken* NewToken(uint32_t kind, std::string_view text, const ACollectedStr& file, int32_t line,
                     int32_t column = -1);
    AToken* NewToken(uint32_t kind, const ACollectedStr& text, const ACollectedStr& file, int32_t line,
                     int32_t column = -1) {
        AToken* token = MakeToken(kind, text, file, line, column);
        currentToken_ = token;
        return token;
    }
    // A copy of the token relocated to the file and line, which becomes the current token.
    AToken* RelocateToken(const AToken* token, const ACollectedStr& file, int32_t line);

    // Expands path-definition references in a file-name text: "<NAME>rest" puts the value of the
    // path definition NAME in front of the rest. 0: no reference (out is the text with runs of
    // separators collapsed); 1: a reference was expanded; 2: the referenced path definition
    // does not exist; 3: the text is malformed (empty, an open "<", a leading single separator).
    int ResolvePathText(std::string_view text, std::string& out);
    // The full name of a file named in an #include, #import or #path statement: the expansion of
    // a reference, or the text joined to the folder of the including file; normalised, with '/'
    // as separator. A reference that does not resolve reports
    // AErrorScanner_PathDefinitionDoesNotExist at the token (a fatal error).
    std::string ResolveIncludeName(const AToken* fileNameToken, const ACollectedStr& includingFile);
    // Whether the file or folder that the string token names (resolved like an include name
    // relative to the token's file) exists; false for a null token or a text that does not
    // resolve.
    bool PathOfTokenExists(const AToken* token);

    // The readable form of a text the parse could not use, for its messages: a newline, a blank
    // and another single non-printing character get names; any other text is followed by the rest
    // of the word at the scanner's cursor.
    std::string DescribeText(std::string_view text) const;

    // Which kind of name an interned name is, for the scanner: TK_TEMPLATE_NAME, TK_MACRO_NAME,
    // TK_PATH_NAME (a path definition whose path exists now), TK_PATH_NAME_MISSING, or TK_IDENT.
    // The record the name stands for becomes the current record (none for a plain name).
    uint32_t ClassifyName(const ACollectedStr& name);
    APreprocessorDefinition* GetCurrentRecord() const { return currentRecord_; }

    // Reports a fatal message, which ends the parse: the message is thrown.
    [[noreturn]] static void Raise(const AUsrIO::AStdUsrMsg& message);

    // A parameter record of a class template, from the parser's pool.
    APreprocessorDefinition* NewParameter(AToken* typeToken, AToken* nameToken);

    // The macro record of a name, none when the name is no macro now.
    APreprocessorDefinition* FindMacro(const ACollectedStr& name) const;
    // The path definition of a name, none when there is none.
    APreprocessorDefinition* FindPath(const ACollectedStr& name) const;
    // Every macro ever defined in this parse, undefined ones included, in order.
    const std::deque<APreprocessorDefinition>& GetMacroTable() const { return macros_; }
    const std::deque<APreprocessorDefinition>& GetPathTable() const { return paths_; }

    // The output of the preprocessor: the first token and the following ones through their
    // next tokens.
    AToken* GetOutputHead() const { return outputHead_; }
    AToken* GetOutputTail() const { return outputTail_; }
    int32_t GetOutputCounter() const { return outputCounter_; }
    // How many tokens the parse has made.
    size_t GetTokenCount() const { return tokens_.Size(); }
    void SetTokenLimit(size_t limit) { tokenLimit_ = limit; }
    int GetIncludeLimit() const { return includeLimit_; }
    void SetIncludeLimit(int limit) { includeLimit_ = limit; }

    // After a parse whose model is complete: keeps only the tokens that something still holds
    // (the scopes' and expression nodes' tokens, the records' tokens and bodies, and the tokens
    // each of them was derived from) in a pool of their own, points every holder at them and
    // frees the others. The output list and the reading state end; the parse cannot go on. The
    // include tree lets go of the texts read from disk (AIncludeTree2Gen::ReleaseFileTexts).
    void KeepOnlyHeldTokens();

protected:
    // Routes an emitted token: ";" ends the innermost open statement ("=" or #class_template,
    // whose comments move to the ";"), "=" and #class_template open one; then the token goes to
    // the record on top of the capture stack, is dropped when a "nothing" is on top, or is
    // appended to the output.
    void Deliver(AToken* token);
    // Routes the token with the next output index: the token itself when it is the raw token just
    // read and no list holds it yet, else a copy of it.
    AToken* EmitToken(const AToken* token) {
        // The token just read, which nothing has emitted or listed yet, goes into the output
        // itself: a copy would only repeat it (half of a load's tokens were such copies).
        if (token == currentToken_ && token->GetOrigin() == nullptr && token->GetIndex() < 0 &&
            !token->IsEmittedAsRead() && token->GetNext() == nullptr) {
            currentToken_->EmitAsRead(outputCounter_++);
            Deliver(currentToken_);
            return currentToken_;
        }
        AToken* copy = MakeToken();
        copy->SetDerived(token, outputCounter_++);
        Deliver(copy);
        return copy;
    }
    // Appends a new token of the kind and text at the origin's place and routes it.
    AToken* EmitDerivedToken(uint32_t kind, const ACollectedStr& text, const AToken* origin);
    // Appends a new token made from nothing (file ends, markers) and routes it.
    AToken* EmitNewToken(uint32_t kind, std::string_view text, const ACollectedStr& file, int32_t line);
    // Emits a one-character token whose character is printable or a newline; any other character
    // is reported as unexpected. Answers the emitted copy.
    AToken* EmitCharacterToken(const AToken* token) {
        const uint32_t kind = token->GetKind();
        if (kind == '\n' || (kind < 128 && std::isprint(static_cast<int>(kind))))
            return EmitToken(token);
        RaiseUnexpectedCharacter(kind);
    }

    // The capture stack: a record receives emitted tokens, a null entry drops them.
    void PushCapture(APreprocessorDefinition* record) { captures_.push_back(record); }
    void PopCapture();
    AToken* GetLastDroppedToken() const { return lastDropped_; }
    const std::vector<AToken*>& GetStatementStack() const { return statements_; }

    // A new macro record owned by the name token; the name becomes a macro.
    APreprocessorDefinition* NewMacro(AToken* owner);
    // The name stops being a macro; its record stays in the table with its flag set.
    void Undefine(const ACollectedStr& name);
    APreprocessorDefinition* NewPath(AToken* owner);
    // A record made during an expansion (a stringified or pasted argument), or an argument.
    APreprocessorDefinition* NewRecord(AToken* owner, APreprocessorDefinition::Kind kind);
    // A documentation comment kept by the parser.
    const CommentNode* NewComment(std::string text, int32_t line, const ACollectedStr& file,
                                  int32_t outputPos);

    // Reports a character of the kind that EmitCharacterToken does not emit, as unexpected.
    [[noreturn]] void RaiseUnexpectedCharacter(uint32_t kind) const;
    // Reports the current token as unexpected (a syntax error, fatal).
    [[noreturn]] void RaiseSyntaxError() const;
    // Reports a text that the parse cannot go on with at the current token, as unexpected.
    [[noreturn]] void RaiseUnexpected(std::string_view text) const;
    // Reports that the nesting at the current token went beyond `limit` `unit` ("levels").
    [[noreturn]] void RaiseNestingLimit(int limit, const char* unit) const;
    // Reports that the include of the file named by the token would open more files than the
    // include limit, with the chain of includes that leads to it.
    [[noreturn]] void RaiseIncludeLimit(const AToken* fileNameToken) const;

    // The class template of a name; the model parser keeps them.
    virtual APreprocessorDefinition* FindClassTemplate(const ACollectedStr& name) const { return nullptr; }

    // Passes the tokens of every record through `moves` (KeepOnlyHeldTokens); a parser with
    // records of its own adds them.
    virtual void MoveRecordTokens(ATokenMoves& moves);

    // Restarts the output list (the next emitted token becomes its head).
    void RestartOutput() { outputTail_ = nullptr; }

    AToken* currentToken_ = nullptr;
    APreprocessorDefinition* currentRecord_ = nullptr;
    std::string commentBuffer_;

private:
    // A new token from the pool, built from `args` as AToken's constructors take them. A long
    // scan stops here now and then when Kivano closes; beyond the token limit the parse fails.
    template <typename... Args> AToken* MakeToken(Args&&... args) {
        if ((++tokensMade_ & 0x3FF) == 0 || tokens_.Size() >= tokenLimit_)
            CheckTokenRoom();
        return &tokens_.EmplaceBack(std::forward<Args>(args)...);
    }
    // The stop point and the token limit of MakeToken, for the token it is about to make.
    void CheckTokenRoom();

    size_t tokenLimit_ = DefaultTokenLimit;
    int includeLimit_ = DefaultIncludeLimit;
    // Tokens made, counted to look now and then whether Kivano closes meanwhile.
    size_t tokensMade_ = 0;
    ATokenPool tokens_;
    std::deque<CommentNode> comments_;
    std::deque<APreprocessorDefinition> macros_;
    std::unordered_map<const ACollectedStr*, APreprocessorDefinition*> macroNames_;
    std::deque<APreprocessorDefinition> paths_;
    std::unordered_map<const ACollectedStr*, APreprocessorDefinition*> pathNames_;
    std::deque<APreprocessorDefinition> records_;
    std::vector<APreprocessorDefinition*> captures_;
    std::vector<AToken*> statements_;
    AToken* lastDropped_ = nullptr;
    std::shared_ptr<AIncludeTree2Gen> includeTree_;
    AToken* outputHead_ = nullptr;
    AToken* outputTail_ = nullptr;
    int32_t outputCounter_ = 0;
};
