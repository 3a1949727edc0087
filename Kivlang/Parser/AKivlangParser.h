#pragma once
// AKivlangParser: the parser of one model load. The model root makes a new one for every load:
// LoadFile reads the main file, DoScann runs the preprocessor over the definitions made from
// the load arguments and over the main file with its includes, and leaves one output list of
// tokens for the model grammar. The parser keeps every token, record and the include tree while
// the loaded model exists, because the model's scopes and expressions refer to its tokens.
//
// The model scanner (ScanToken) reads raw tokens from the scanner position; the token source
// (NextToken) hands the preprocessor the raw tokens, or the replayed tokens of the macro and
// class-template expansions that are running, with their parameters replaced.
//
// Bytes above 127 in model text are UTF-8: a character beyond ASCII counts as a letter in names
// and as a character of string literals. A name keeps such characters as numeric character
// references ("M\u00fcller" scans as "M&#252;ller"), so that both spellings are one name; a
// string keeps them as UTF-8. Malformed UTF-8 is unexpected text. Inside a string literal a
// numeric character reference stands for its character ("&#34;" is a double quote), which is how
// the value writer keeps quotes, tabs and line breaks in strings.

#include "Kivlang/Parser/AScriptParser.h"
#include "Kivlang/Parser/KivlangTokenCodes.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

class AGlobalNameScope;
class ProgramArgOption;

class AKivlangParser : public AScriptParser {
public:
    // The most expansions (macros, class templates and their arguments) running inside each
    // other; a definition that uses itself is stopped there with a message.
    static constexpr size_t MaxExpansionDepth = 1000;
    // The file that the first output token names.
    static constexpr const char* DefinitionsFileName = "Definitions from macro arguments";

    AKivlangParser();
    ~AKivlangParser() override;

    // Reads one raw token at the scanner position and answers its code (0 when the scanner has
    // no text). Comments make no token; documentation comments do.
    uint32_t ScanToken();

    // Runs the preprocessor: the virtual definitions file made from the definitions (records of
    // the loader options "-def NAME=VALUE" and "-p NAME=PATH"), then the main file that LoadFile
    // opened. Problems arrive as thrown messages.
    void DoScann(const std::vector<ProgramArgOption>& definitions);
    // The same with the definitions read from a load-argument text.
    void DoScann(std::string_view loadArguments);
    // The preprocessor grammar over the whole input: 0 when accepted; a syntax error is thrown.
    int ParsePreprocessorGrammar();
    // Runs the model grammar over the preprocessor's output, for the model root "Main", and
    // answers the global scope it made (null when the model had no Main block). Problems arrive
    // as thrown messages.
    AGlobalNameScope* DoParse();

    // The token source of the preprocessor: the next token code, from the innermost running
    // expansion or from the scanner; newlines are passed over while skip-newlines is set.
    uint32_t NextToken() {
        for (;;) {
            // Without an expansion running, the scanner answers directly.
            const uint32_t code = active_.empty() ? ScanToken() : ReadNextToken();
            if (code == TK_NEWLINE && skipNewlines_)
                continue;
            return code;
        }
    }

    // The class-template record of a name; none when there is none.
    APreprocessorDefinition* FindClassTemplate(const ACollectedStr& name) const override;
    const std::deque<APreprocessorDefinition>& GetClassTemplates() const { return templates_; }

private:
    friend class APreprocessorGrammar;

    void MoveRecordTokens(ATokenMoves& moves) override;

    uint32_t ReadNextToken();
    // Starts replaying a record in place of the body token that named it.
    void Expand(APreprocessorDefinition* record, const AToken* site);
    // Moves the innermost pending expansion to the running ones.
    void Activate();
    void EndExpansion();
    APreprocessorDefinition* FindBinding(const APreprocessorExpansion& expansion,
                                         const ACollectedStr& name) const;
    void Stringify(APreprocessorDefinition* binding, const AToken* site);
    void Paste(const APreprocessorExpansion& expansion, const AToken* site);
    APreprocessorDefinition* NewClassTemplate(AToken* owner);

    // Scanner helpers.
    uint32_t ScanName(const char* start, const char* end);
    uint32_t ScanString(const char* start, const char* end);
    uint32_t ScanDirective(const char* start, const char* end);
    uint32_t ScanComment(uint32_t code, bool block);
    [[noreturn]] void RaiseUnexpectedText(const char* start, const char* end);

    std::deque<APreprocessorDefinition> templates_;
    std::unordered_map<const ACollectedStr*, APreprocessorDefinition*> templateNames_;
    // The pooled texts of the one-character tokens by character (128 of them), once the first
    // such token was read.
    const ACollectedStr* const* characterTexts_ = nullptr;
    bool skipNewlines_ = false;
    bool expandArguments_ = true;
    std::vector<std::unique_ptr<APreprocessorExpansion>> active_;
    std::vector<std::unique_ptr<APreprocessorExpansion>> pending_;
};
