/*
 * Holds the state of one script parse and moves it from source text to a linked list of emitted
 * tokens. A load decodes and reads the file, makes its text the root of the include tree and
 * points the scanner at it. Names met while scanning are looked up among the definitions in force
 * at that moment, and the record found is left as the current record. Emitted tokens go through
 * one routing step whose target depends on the top of the capture stack. Errors take their place
 * from the current token and leave by exception. Trimming the token pool must come last, because
 * it ends the output list and the reading state.
 */
#include "Kivlang/Parser/AScriptParser.h"

#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/Parser/KivlangTokenCodes.h"
#include "Kivlang/ScannerMessages.h"
#include "core/PathHelpers.h"
#include "core/TextEncoding.h"
#include "core/TextFileReader.h"
#include "core/TokenSource.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// A ";" ends the innermost open statement ("=" or #class_template, whose comments move to the
// ";"); "=" and #class_template open one. Kept apart from Deliver, which most tokens pass
// without it.
[[gnu::noinline]] void NoteStatementToken(std::vector<AToken*>& statements, AToken* token, uint32_t kind) {
    // A ";" with no open statement is passed over, so stray semicolons leave the stack empty.
    if (kind == ';' && !statements.empty()) {
        AToken* open = statements.back();
        if (open->GetKind() == TK_CLASS_TEMPLATE) {
            TakeComments(*token, *open);
            open->ClearComments();
        }
        statements.pop_back();
    }
    if (kind == '=' || kind == TK_CLASS_TEMPLATE)
        statements.push_back(token);
}

} // namespace

AScriptParser::AScriptParser() : includeTree_(std::make_shared<AIncludeTree2Gen>()) {}

AScriptParser::~AScriptParser() = default;

int AScriptParser::LoadFile(const char* fileName) {
    // A name given with character references ("&#216;") names the file by its characters; the
    // includes of the model are resolved against that name.
    std::string name = fileName != nullptr ? fileName : "";
    // A name without a decoded form is used as given.
    if (std::optional<std::string> decoded = DecodeCharRefs(name))
        name = std::move(*decoded);
    std::optional<std::string> text = ReadTextFile(name);
    // Returning before LoadText leaves the scanner, the include tree and the current token as they
    // were.
    if (!text)
        return 0;
    return LoadText(name.c_str(), std::move(*text));
}

int AScriptParser::LoadText(const char* fileName, std::string text) {
    NewToken(TK_END, ACollectedStr::Empty(), ACollectedStr::Empty(), -1);
    scanner_.Clear();
    const ACollectedStr& name = ACollectedStr::Collect(JoinPaths("", fileName != nullptr ? fileName : ""));
    includeTree_->AddFile(name, std::make_shared<const std::string>(std::move(text)), false, scanner_);
    NewToken(TK_END, ACollectedStr::Empty(), name, 1);
    return 1;
}

int32_t AScriptParser::GetFileIndex(const ACollectedStr& fileName) const {
    return includeTree_->GetFileIndex(fileName);
}

void AScriptParser::ClearIncludeTree() {
    includeTree_->Clear();
}

void AScriptParser::CheckTokenRoom() {
    // A long scan stops here when Kivano closes.
    if ((tokensMade_ & 0x3FF) == 0)
        IKivano::I2KivanoApp::StopPoint();
    // The token asked for does not exist yet, so a limit of 4 lets four tokens be made and fails
    // on the fifth.
    if (tokens_.Size() >= tokenLimit_) {
        const std::string text = std::string(AToken::TextOf(currentToken_)) +
                                 " (the model text makes more than " + std::to_string(tokenLimit_) +
                                 " tokens)";
        RaiseUnexpected(text);
    }
}

AToken* AScriptParser::NewToken(uint32_t kind, std::string_view text, const ACollectedStr& file, int32_t line,
                                int32_t column) {
    return NewToken(kind, ACollectedStr::Collect(text), file, line, column);
}

AToken* AScriptParser::RelocateToken(const AToken* token, const ACollectedStr& file, int32_t line) {
    // The copy only becomes the current token. It is not passed to Deliver and takes no output
    // index here.
    AToken* copy = MakeToken();
    copy->SetDerived(token, file, line);
    currentToken_ = copy;
    return copy;
}

// Runs a state machine over the characters. With ROOT defined as "C:/m", the text "<ROOT>sub/x"
// collects the name ROOT, puts out "C:/m", adds a separator before the "s" and copies the rest,
// giving "C:/m\sub/x" and result 1. After a reference the remainder is copied as it stands, so a
// second "<" is an ordinary character and later runs of separators stay.
int AScriptParser::ResolvePathText(std::string_view text, std::string& out) {
    enum class State { Start, Plain, Separator, Reference, AfterReference, Rest };
    out.clear();
    State state = State::Start;
    std::string name;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (state) {
        case State::Start:
        case State::Plain:
        case State::Separator:
            if (c == '<') {
                name.clear();
                state = State::Reference;
            } else if (IsSeparator(c)) {
                // A path that starts with a separator is rooted here; later runs collapse.
                if (state != State::Separator)
                    out += c;
                // The first separator of a run is kept as written and the others are dropped:
                // "a\//b" becomes "a\b".
                state = State::Separator;
            } else {
                out += c;
                state = State::Plain;
            }
            break;
        case State::Reference:
            if (c == '>') {
                const APreprocessorDefinition* path = FindPath(ACollectedStr::Collect(name));
                // On this return `out` holds just the text before the reference, so callers must
                // check the result before using it.
                if (path == nullptr)
                    return 2;
                // Only the first token of the definition supplies the value.
                if (!path->IsEmpty())
                    out += path->GetFirst()->GetText().GetView();
                state = State::AfterReference;
            } else if (c != '"') {
                // Quotes inside the brackets are left out, so <"ROOT"> looks up ROOT.
                name += c;
            }
            break;
        case State::AfterReference: {
            // Exactly one separator must stand between the value and the rest. "C:/m" and "x" get
            // one inserted; "C:/m/" and "x", or "C:/m" and "/x", are simply joined; for "C:/m/"
            // and "/x" the second separator is skipped and the "x" after it is taken in the same
            // step.
            const bool lastIsSeparator = !out.empty() && IsSeparator(out.back());
            const bool currentIsSeparator = IsSeparator(c);
            if (!lastIsSeparator && !currentIsSeparator) {
                out += '\\';
                out += c;
            } else if (lastIsSeparator != currentIsSeparator) {
                out += c;
            } else if (i + 1 < text.size()) {
                out += text[++i];
            }
            state = State::Rest;
            break;
        }
        case State::Rest:
            out += c;
            break;
        }
    }
    // The state reached at the end gives the result. "<ROOT>" alone ends in AfterReference and
    // counts as expanded; an empty text is still in Start and an unclosed "<" in Reference, and
    // both give 3.
    switch (state) {
    case State::Plain:
    case State::Separator:
        return 0;
    case State::AfterReference:
    case State::Rest:
        return 1;
    default:
        return 3;
    }
}

std::string AScriptParser::ResolveIncludeName(const AToken* fileNameToken,
                                              const ACollectedStr& includingFile) {
    std::string expanded;
    const int result = ResolvePathText(fileNameToken->GetText().GetView(), expanded);
    // An expanded reference is not placed under the folder of the including file.
    if (result == 1)
        return JoinPaths("", expanded);
    if (result == 0) {
        // The virtual file has no folder on disk, so names in it are joined to an empty one.
        const std::string folder = includingFile.GetView() == VirtualFileName
                                       ? std::string()
                                       : GetParentPath(includingFile.GetView());
        return JoinPaths(folder, expanded);
    }
    // Results 2 and 3 both end here with the same message.
    Raise(AErrorScanner_PathDefinitionDoesNotExist(fileNameToken->GetText().GetString(),
                                                   fileNameToken->GetFileName().GetString(),
                                                   fileNameToken->GetLine()));
}

bool AScriptParser::PathOfTokenExists(const AToken* token) {
    if (token == nullptr)
        return false;
    std::string expanded;
    const int result = ResolvePathText(token->GetText().GetView(), expanded);
    // The text is resolved once beforehand because ResolveIncludeName raises a fatal message for
    // results 2 and 3, while a mere test for existence has to answer false.
    if (result != 0 && result != 1)
        return false;
    // With an error code, a failing file system query answers false instead of throwing.
    std::error_code error;
    return std::filesystem::exists(ResolveIncludeName(token, token->GetFileName()), error);
}

std::string AScriptParser::DescribeText(std::string_view text) const {
    // A separate source starts at the scanner's cursor, so that describing the rest of the word
    // does not move the scanner itself.
    TokenSource rest;
    rest.Set(scanner_.cursor, ACollectedStr::Empty(), 0);
    std::string description;
    DescribeCharacter(text.data(), static_cast<int>(text.size()), rest, description);
    return description;
}

uint32_t AScriptParser::ClassifyName(const ACollectedStr& name) {
    // The order decides when a name has several meanings: a class template hides a macro, and a
    // macro hides a path definition.
    if (APreprocessorDefinition* record = FindClassTemplate(name)) {
        currentRecord_ = record;
        return TK_TEMPLATE_NAME;
    }
    if (APreprocessorDefinition* record = FindMacro(name)) {
        currentRecord_ = record;
        return TK_MACRO_NAME;
    }
    if (APreprocessorDefinition* record = FindPath(name)) {
        currentRecord_ = record;
        std::error_code error;
        // The disk is asked at each use, so the same name can change between the two path kinds
        // during a load. An empty definition counts as missing, and testing that first keeps
        // GetFirst from being used on it.
        const bool exists =
            !record->IsEmpty() &&
            std::filesystem::exists(std::string(record->GetFirst()->GetText().GetView()), error);
        return exists ? TK_PATH_NAME : TK_PATH_NAME_MISSING;
    }
    // Clearing the record keeps a plain name from being taken for the definition found before it.
    currentRecord_ = nullptr;
    return TK_IDENT;
}

APreprocessorDefinition* AScriptParser::NewParameter(AToken* typeToken, AToken* nameToken) {
    return &records_.emplace_back(nameToken, APreprocessorDefinition::TemplateParameter, typeToken);
}

APreprocessorDefinition* AScriptParser::FindMacro(const ACollectedStr& name) const {
    // The key is the address of the canonical string, so the lookup compares pointers, not
    // characters; a key that is not canonical would miss.
    const auto found = macroNames_.find(name.GetCanonical());
    return found != macroNames_.end() ? found->second : nullptr;
}

APreprocessorDefinition* AScriptParser::FindPath(const ACollectedStr& name) const {
    const auto found = pathNames_.find(name.GetCanonical());
    return found != pathNames_.end() ? found->second : nullptr;
}

APreprocessorDefinition* AScriptParser::NewMacro(AToken* owner) {
    // Adding to the end of a deque leaves its elements where they are, so record pointers handed
    // out earlier stay valid.
    APreprocessorDefinition* macro = &macros_.emplace_back(owner, APreprocessorDefinition::Macro);
    // A name that is defined again now leads to the newest record; the earlier one stays in the
    // table.
    macroNames_[owner->GetText().GetCanonical()] = macro;
    return macro;
}

// Does nothing for a name that is not a macro. Otherwise the flag is set before the erase, which
// invalidates the iterator; pointers to the record itself stay good.
void AScriptParser::Undefine(const ACollectedStr& name) {
    const auto found = macroNames_.find(name.GetCanonical());
    if (found == macroNames_.end())
        return;
    found->second->SetFlag(1);
    macroNames_.erase(found);
}

APreprocessorDefinition* AScriptParser::NewPath(AToken* owner) {
    APreprocessorDefinition* path = &paths_.emplace_back(owner, APreprocessorDefinition::Generated);
    pathNames_[owner->GetText().GetCanonical()] = path;
    return path;
}

APreprocessorDefinition* AScriptParser::NewRecord(AToken* owner, APreprocessorDefinition::Kind kind) {
    // The record enters no name table, so it is reached through the returned pointer and not by
    // ClassifyName.
    return &records_.emplace_back(owner, kind);
}

const CommentNode* AScriptParser::NewComment(std::string text, int32_t line, const ACollectedStr& file,
                                             int32_t outputPos) {
    CommentNode& comment = comments_.emplace_back();
    comment.text = std::move(text);
    comment.line = line;
    comment.file = file;
    comment.outputPos = outputPos;
    return &comment;
}

void AScriptParser::PopCapture() {
    if (!captures_.empty())
        captures_.pop_back();
}

void AScriptParser::Deliver(AToken* token) {
    const uint32_t kind = token->GetKind();
    // Statements are tracked before routing, so a ";" or "=" that is captured or dropped still
    // opens or ends one.
    if (kind == ';' || kind == '=' || kind == TK_CLASS_TEMPLATE)
        NoteStatementToken(statements_, token, kind);
    if (!captures_.empty()) {
        // Only the top entry counts: a null pushed above a record drops tokens until it is popped,
        // and then the record receives them again.
        if (APreprocessorDefinition* record = captures_.back())
            record->AppendToken(token);
        else
            lastDropped_ = token;
        return;
    }
    // A null tail makes the token the new head, which is how RestartOutput begins a fresh list.
    if (outputTail_ != nullptr)
        outputTail_->SetNext(token);
    else
        outputHead_ = token;
    outputTail_ = token;
}

AToken* AScriptParser::EmitDerivedToken(uint32_t kind, const ACollectedStr& text, const AToken* origin) {
    AToken* token = MakeToken();
    // The counter advances even when Deliver captures or drops the token, so indexes give the
    // order of emission and may have gaps in the output list.
    token->SetDerived(kind, text, origin, outputCounter_++);
    Deliver(token);
    return token;
}

AToken* AScriptParser::EmitNewToken(uint32_t kind, std::string_view text, const ACollectedStr& file,
                                    int32_t line) {
    AToken* token = MakeToken();
    token->Set(kind, text, file, line);
    token->SetIndex(outputCounter_++);
    Deliver(token);
    return token;
}

void AScriptParser::RaiseUnexpectedCharacter(uint32_t kind) const {
    // The longest text, "character : 0xffffffff", takes 22 characters and the terminator, so it
    // fits.
    char text[32];
    std::snprintf(text, sizeof text, "character : %#x", static_cast<unsigned>(kind));
    RaiseUnexpected(text);
}

void AScriptParser::Raise(const AUsrIO::AStdUsrMsg& message) {
    message.Report(__FILE__, __LINE__);
    // Reached only if the report returns; it keeps the promise that Raise never comes back, on
    // which callers without a return value rely.
    throw std::logic_error("a fatal message of the model scanner was not thrown");
}

void AScriptParser::RaiseSyntaxError() const {
    RaiseUnexpected(DescribeText(AToken::TextOf(currentToken_)));
}

void AScriptParser::RaiseNestingLimit(int limit, const char* unit) const {
    const std::string text(AToken::TextOf(currentToken_));
    // Before any token has been made, the scanner's own place is used.
    const ACollectedStr& file = currentToken_ != nullptr ? currentToken_->GetFileName() : scanner_.file;
    const int32_t line = currentToken_ != nullptr ? currentToken_->GetLine() : scanner_.line;
    Raise(AErrorScanner_Unexpected(text.c_str(), limit, unit, file.GetString(), line));
}

void AScriptParser::RaiseIncludeLimit(const AToken* fileNameToken) const {
    // The files from the main file down to the one that holds the include, each with the line of
    // the include that leads on; a long chain shows its ends.
    std::vector<std::string> links;
    int32_t line = fileNameToken->GetLine();
    {
        // The lock covers only the walk up the tree and is released before the message is built
        // and raised.
        const auto lock = includeTree_->Lock();
        for (auto item = includeTree_->GetCurrent(); item; item = item->GetParent()) {
            links.push_back(std::string(item->GetFileName().GetView()) + "(" + std::to_string(line) + ")");
            line = item->GetIncludeLine();
        }
    }
    std::reverse(links.begin(), links.end());
    constexpr size_t kShownAtEachEnd = 10;
    std::string chain;
    for (size_t i = 0; i < links.size(); ++i) {
        // With 25 links, 0 to 9 are shown, then the dots, and `i` jumps to 15 so that 15 to 24
        // follow. Up to 20 links are shown in full.
        if (links.size() > 2 * kShownAtEachEnd && i == kShownAtEachEnd) {
            chain += " > ...";
            i = links.size() - kShownAtEachEnd;
        }
        chain += (chain.empty() ? "" : " > ") + links[i];
    }
    const std::string included(AToken::TextOf(fileNameToken));
    Raise(AErrorScanner_Unexpected(included.c_str(), includeLimit_, chain,
                                   fileNameToken->GetFileName().GetString(), fileNameToken->GetLine()));
}

void AScriptParser::RaiseUnexpected(std::string_view text) const {
    // A view need not end in a null character, so the text is copied before it is passed as a C
    // string.
    const std::string copy(text);
    const ACollectedStr& file = currentToken_ != nullptr ? currentToken_->GetFileName() : scanner_.file;
    const int32_t line = currentToken_ != nullptr ? currentToken_->GetLine() : scanner_.line;
    Raise(AErrorScanner_Unexpected(copy.c_str(), file.GetString(), line));
}

void AScriptParser::MoveRecordTokens(ATokenMoves& moves) {
    for (std::deque<APreprocessorDefinition>* table : {&macros_, &paths_, &records_})
        for (APreprocessorDefinition& record : *table)
            record.MoveTokens(moves);
}

void AScriptParser::KeepOnlyHeldTokens() {
    ATokenMoves moves(tokens_);
    // The holders are visited twice with the same calls. This first pass notes which tokens are
    // held; the pass after MoveNoted points the holders at the new places. A holder left out of
    // these calls would keep a pointer into the pool that is freed below.
    MoveTreeTokens(moves);
    MoveRecordTokens(moves);
    // The noted tokens move in the order they were made, so that the pool reads as before; a
    // token from elsewhere (none of this pool's) stays where it is.
    ATokenPool kept;
    moves.MoveNoted(kept);
    // The moved tokens still link to each other by their old addresses, so origin and next are
    // translated as well.
    kept.ForEach([&moves](AToken& token) {
        token.SetOrigin(moves(token.GetOrigin()));
        token.SetNext(moves(token.GetNext()));
    });
    MoveTreeTokens(moves);
    MoveRecordTokens(moves);
    // This frees the old pool, so every pointer that is to survive must have been translated by
    // now.
    tokens_ = std::move(kept);
    // The reading state is reset instead of translated, since these pointers may refer to tokens
    // that were not kept.
    currentToken_ = nullptr;
    lastDropped_ = nullptr;
    outputHead_ = nullptr;
    outputTail_ = nullptr;
    statements_.clear();
    captures_.clear();
    // The grammar reads no more literals.
    ForgetLiteralLookup();
    // The scan is over: the texts read from disk are not read again.
    scanner_.Clear();
    // The tree is shared and may outlive the parser, so its texts are released here and not left
    // to the parser's destruction.
    includeTree_->ReleaseFileTexts();
}
