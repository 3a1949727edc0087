/*
 * Turns model text into tokens in two layers. ScanToken reads raw tokens at the scanner position
 * by the lexical table, with helpers for names, strings, directives and comments. ReadNextToken
 * draws on the innermost entry of active_ while there is one, replaces parameters, "#name" and
 * "##" by starting further expansions, and falls back to ScanToken when the stack is empty. Both
 * layers share the scanner position, so the order of calls matters: LoadFile opens the main file,
 * DoScann fills the output list, and DoParse reads that list.
 */
#include "Kivlang/Parser/AKivlangParser.h"

#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/ALexScan.h"
#include "Kivlang/Parser/AModelGrammar.h"
#include "Kivlang/Parser/APreprocessorGrammar.h"
#include "Kivlang/Parser/KivlangTokenCodes.h"
#include "Kivlang/Parser/LoaderDefinitions.h"
#include "Kivlang/ScannerMessages.h"
#include "core/ProgramArgOption.h"
#include "core/TextEncoding.h"

#include <array>
#include <cstring>
#include <string>

namespace {

// Private actions of the scanner table besides the token codes.
constexpr uint16_t SkipAction = 0;
constexpr uint16_t JoinLinesAction = 1;
// Stands for the whole class of one-character tokens. ScanToken answers the character's own code
// in its place, so "=" comes out as 61.
constexpr uint16_t CharacterAction = 513;

// Every byte above 127 is read through the column of "\x01" (ALexScan.h), which only the name and
// string rules take: such bytes are UTF-8 characters there and unexpected anywhere else.

// The lexical rules of model text, in order; on equal texts the earlier rule wins. "\x01" in a
// class stands for the bytes above 127.
const ALexPattern lexicalRules[] = {
    {"[ \t]+", SkipAction},
    {"\\\\\n", JoinLinesAction},
    {"[\n\r]", TK_NEWLINE},
    {"[=&|!.,+\\-*/(){}[\\]\\^';<>]", CharacterAction},
    {"[_a-zA-Z\x01][_0-9a-zA-Z\x01]*", TK_IDENT},
    {"&#[0-9]+;[_0-9a-zA-Z\x01]*(&#[0-9]+;[_0-9a-zA-Z\x01]*)*", TK_IDENT},
    {"#[_a-zA-Z\x01][_0-9a-zA-Z\x01]*", TK_DIRECTIVE},
    {"[_a-zA-Z\x01][_0-9a-zA-Z\x01]*(##[_a-zA-Z\x01][_0-9a-zA-Z\x01]*)+", TK_PASTE},
    {"[0-9]+", TK_INT},
    {"[0-9]*[.][0-9]+", TK_FLOAT},
    {"[0-9]+[eE][-+]?[0-9]+", TK_FLOAT},
    {"[0-9]*[.][0-9]+[eE][-+]?[0-9]+", TK_FLOAT},
    {"\"[\r !#-~\x01]*\"", TK_STRING},
    {"////", TK_LINE_COMMENT},
    {"//", TK_LINE_COMMENT},
    {"///<", TK_DOC_POSTFIX_LINE},
    {"///", TK_DOC_PREFIX_LINE},
    {"///^", TK_DOC_SCOPE_LINE},
    {"/\\*\\*\\*", TK_BLOCK_COMMENT},
    {"/\\*", TK_BLOCK_COMMENT},
    {"/\\*\\*<", TK_DOC_POSTFIX_BLOCK},
    {"/\\*\\*", TK_DOC_PREFIX_BLOCK},
    {"/\\*\\*^", TK_DOC_SCOPE_BLOCK},
    {"==", TK_EQ},
    {"!=", TK_NE},
    {"<=", TK_LE},
    {">=", TK_GE},
    {nullptr, 0},
};

// The table is built at the first call and kept by the static handle, so the reference stays good
// for later scans.
const ALexTable& ModelLexTable() {
    static const ALexTable::Handle table = MakeLexTable(lexicalRules);
    return *table;
}

struct DirectiveWord {
    const char* word;
    uint32_t code;
};

// Words are compared whole and with their case, so the order of the rows does not matter. A word
// listed here can no longer serve as "#name" for a parameter of that name, because ReadNextToken
// looks for TK_DIRECTIVE there.
constexpr DirectiveWord directiveWords[] = {
    {"#if", TK_IF},
    {"#var", TK_VAR},
    {"#else", TK_ELSE},
    {"#path", TK_PATH},
    {"#endif", TK_ENDIF},
    {"#ifdef", TK_IFDEF},
    {"#undef", TK_UNDEF},
    {"#define", TK_DEFINE},
    {"#import", TK_INCLUDE},
    {"#ifndef", TK_IFNDEF},
    {"#include", TK_INCLUDE},
    {"#default", TK_DEFAULT},
    {"#argument", TK_ARGUMENT},
    {"#ifpathexists", TK_IFPATHEXISTS},
    {"#ifnpathexists", TK_IFNPATHEXISTS},
    {"#class_template", TK_CLASS_TEMPLATE},
};

bool IsNameCharacter(char c) {
    // A plain char may be signed, and then bytes above 127 would be negative and fail the
    // comparison with 0x80.
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || u == '_' || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') ||
           (u >= 'A' && u <= 'Z');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The end of one "&#digits;name-characters" at the text, or null when none stands there.
const char* MatchReferencePart(const char* p) {
    // The tests run from left to right and stop at the first mismatch, so the zero that ends the
    // text also ends the reading. "&#252;ller" matches to its end, while "&#;" and "&#12" without
    // a semicolon answer null.
    if (p[0] != '&' || p[1] != '#' || !IsDigit(p[2]))
        return nullptr;
    p += 2;
    while (IsDigit(*p))
        ++p;
    if (*p != ';')
        return nullptr;
    ++p;
    while (IsNameCharacter(*p))
        ++p;
    return p;
}

bool HasHighBytes(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

bool IsValidUtf8(std::string_view text) {
    // Plain ASCII needs no conversion. Other text counts as well formed when AnsiToUtf8 gives it
    // back unchanged, so this check depends on that behaviour.
    return !HasHighBytes(text) || AnsiToUtf8(text) == text;
}

// A name or word in its kept form: every character above ASCII written as a numeric character
// reference of its UTF-16 code unit(s). Nothing when the UTF-8 is malformed.
std::optional<std::string> NameInReferenceForm(std::string_view text) {
    if (!HasHighBytes(text))
        return std::string(text);
    if (!IsValidUtf8(text))
        return std::nullopt;
    return WideToAsciiCharRefs(Utf8ToWide(text));
}

// The pooled texts of the one-character tokens, by character, made once.
using CharacterTexts = std::array<const ACollectedStr*, 128>;
const CharacterTexts& PooledCharacterTexts() {
    static const CharacterTexts texts = [] {
        CharacterTexts pooled{};
        // The length is given explicitly, so that character 0 also makes a text of one character
        // instead of an empty one.
        for (size_t k = 0; k < pooled.size(); ++k)
            pooled[k] = &ACollectedStr::Collect(std::string(1, static_cast<char>(k)));
        return pooled;
    }();
    return texts;
}

// Tells whether a body token may name a parameter. A name can carry one of several codes,
// depending on how ClassifyName saw it, and the lookup must not depend on which.
bool IsNameCode(uint32_t code) {
    return code == TK_IDENT || code == TK_TEMPLATE_NAME || code == TK_MACRO_NAME || code == TK_PATH_NAME ||
           code == TK_PATH_NAME_MISSING;
}

} // namespace

AKivlangParser::AKivlangParser() = default;

AKivlangParser::~AKivlangParser() = default;

// Raise throws, so callers go straight on to use a result that is missing on the failing path. The
// location is the scanner's present file and line, which means a caller has to report before it
// counts further lines.
void AKivlangParser::RaiseUnexpectedText(const char* start, const char* end) {
    const std::string description = DescribeText(std::string_view(start, static_cast<size_t>(end - start)));
    Raise(AErrorScanner_Unexpected(description.c_str(), scanner_.file.GetString(), scanner_.line));
}

uint32_t AKivlangParser::ScanToken() {
    if (!scanner_.HasText())
        return 0;
    const ALexTable& table = ModelLexTable();
    // The texts are pooled at the first one-character token, not before.
    const auto characterText = [this](char c) -> const ACollectedStr& {
        // Keeping the array's address in the parser spares later tokens the call. The mask holds
        // the index within the 128 entries.
        if (characterTexts_ == nullptr)
            characterTexts_ = PooledCharacterTexts().data();
        return *characterTexts_[static_cast<unsigned char>(c) & 0x7F];
    };
    for (;;) {
        const char* start = scanner_.cursor;
        // This test has to precede the one for a zero byte, because the text's closing zero is
        // told from a zero inside it by position alone. The cursor does not move, so another call
        // answers end of file again.
        if (scanner_.AtEnd()) {
            NewToken(TK_EOF, "EOF", scanner_.file, scanner_.line);
            return TK_EOF;
        }
        if (*start == ' ' || *start == '\t') {
            // Blanks take no other rule than the blank rule, which drops them: a run of them is
            // passed over without the table.
            const char* p = start + 1;
            while (*p == ' ' || *p == '\t')
                ++p;
            scanner_.cursor = p;
            continue;
        }
        if (*start == '\0') {
            // A zero byte inside the text is an unexpected character like every other control
            // character, never a silent end of the text.
            scanner_.cursor = start + 1;
            RaiseUnexpectedText(start, start + 1);
            continue;
        }
        // The longest match decides: "1.5" is one TK_FLOAT, not a TK_INT with something after it.
        const ALexScanStep step = ScanLexStep(table, start);
        const char* p = step.end;
        if (!step.IsAccepted()) {
            const char* end = step.GetRejectedEnd();
            // The cursor is moved past the rejected text before the throw, as for the zero byte
            // above.
            scanner_.cursor = end;
            RaiseUnexpectedText(start, end);
        }
        scanner_.cursor = p;
        const uint16_t action = step.GetAction();
        switch (action) {
        case SkipAction:
            continue;
        case JoinLinesAction:
            // The joined line still counts, so that later tokens report their true lines.
            scanner_.NextLine();
            continue;
        case TK_NEWLINE:
            // The line is counted first, so the newline token carries the number of the line that
            // follows it.
            scanner_.NextLine();
            NewToken(TK_NEWLINE, characterText(*start), scanner_.file, scanner_.line);
            return TK_NEWLINE;
        case CharacterAction:
            NewToken(static_cast<unsigned char>(*start), characterText(*start), scanner_.file, scanner_.line,
                     scanner_.ColumnOf(start));
            return static_cast<unsigned char>(*start);
        case TK_IDENT:
            return ScanName(start, p);
        case TK_STRING:
            return ScanString(start, p);
        case TK_DIRECTIVE:
            return ScanDirective(start, p);
        case TK_PASTE: {
            // The text is kept whole, "##" included, because the parts can be replaced only when
            // an expansion replays the token; Paste does that.
            const std::optional<std::string> text = NameInReferenceForm(std::string_view(start, p - start));
            if (!text)
                RaiseUnexpectedText(start, p);
            NewToken(TK_PASTE, *text, scanner_.file, scanner_.line, scanner_.ColumnOf(start));
            return TK_PASTE;
        }
        // The table has matched just the opening mark, and ScanComment reads the rest from the
        // cursor. The longest mark wins, so "////" opens a plain comment although "///" opens
        // documentation.
        case TK_LINE_COMMENT:
        case TK_DOC_PREFIX_LINE:
        case TK_DOC_POSTFIX_LINE:
        case TK_DOC_SCOPE_LINE:
            return ScanComment(action, false);
        case TK_BLOCK_COMMENT:
        case TK_DOC_PREFIX_BLOCK:
        case TK_DOC_POSTFIX_BLOCK:
        case TK_DOC_SCOPE_BLOCK:
            return ScanComment(action, true);
        // Numbers and two-character operators arrive here; their action is the token code and
        // their text is kept as written.
        default:
            NewToken(action, std::string_view(start, p - start), scanner_.file, scanner_.line,
                     scanner_.ColumnOf(start));
            return action;
        }
    }
}

uint32_t AKivlangParser::ScanName(const char* start, const char* end) {
    // The rule for plain names stops at "&", so reference parts are joined on here. For
    // "M&#252;ller" the table may take "M" and the loop adds "&#252;ller"; an "&" that starts no
    // complete reference is left for the next token.
    while (const char* next = MatchReferencePart(end))
        end = next;
    scanner_.cursor = end;
    // A name of plain ASCII is its own kept form and is pooled as it stands in the text.
    const std::string_view word(start, static_cast<size_t>(end - start));
    const ACollectedStr* pooled = nullptr;
    if (!HasHighBytes(word)) {
        pooled = &ACollectedStr::Collect(word);
    } else {
        // Both spellings of a name have to reach the pool as the same text, so high bytes are
        // rewritten before Collect and before ClassifyName sees the name.
        const std::optional<std::string> text = NameInReferenceForm(word);
        if (!text)
            RaiseUnexpectedText(start, end);
        pooled = &ACollectedStr::Collect(*text);
    }
    const ACollectedStr& name = *pooled;
    const uint32_t code = ClassifyName(name);
    NewToken(code, name, scanner_.file, scanner_.line, scanner_.ColumnOf(start));
    return code;
}

uint32_t AKivlangParser::ScanString(const char* start, const char* end) {
    // The range includes both quotes, so the inner text starts one further on and is two shorter;
    // an empty literal gives length 0. The check for malformed bytes runs on the raw text, ahead
    // of the decoding of references.
    const std::string_view inner(start + 1, static_cast<size_t>(end - start - 2));
    if (!IsValidUtf8(inner))
        RaiseUnexpectedText(start, end);
    NewToken(TK_STRING, DecodeStringLiteral(inner), scanner_.file, scanner_.line, scanner_.ColumnOf(start));
    return TK_STRING;
}

uint32_t AKivlangParser::ScanDirective(const char* start, const char* end) {
    const std::string_view word(start, static_cast<size_t>(end - start));
    // A word outside the table keeps TK_DIRECTIVE. Inside an expansion that code lets "#name" turn
    // into the text of a parameter.
    uint32_t code = TK_DIRECTIVE;
    for (const DirectiveWord& directive : directiveWords)
        if (word == directive.word)
            code = directive.code;
    const std::optional<std::string> text = NameInReferenceForm(word);
    if (!text)
        RaiseUnexpectedText(start, end);
    NewToken(code, *text, scanner_.file, scanner_.line, scanner_.ColumnOf(start));
    return code;
}

uint32_t AKivlangParser::ScanComment(uint32_t code, bool block) {
    // A documentation comment is reported at the line it starts on.
    const int32_t line = scanner_.line;
    const char* textStart = scanner_.cursor;
    const char* p = textStart;
    const char* const end = scanner_.End();
    const char* textEnd;
    if (block) {
        while (p != end && !(p[0] == '*' && p[1] == '/')) {
            if (*p == '\n')
                scanner_.NextLine();
            ++p;
        }
        textEnd = p;
        // The closing mark is skipped but left out of the text. A block without one runs to the
        // end of the text.
        scanner_.cursor = p != end ? p + 2 : p;
    } else {
        while (p != end && *p != '\n')
            ++p;
        // At the end of the text this reads the closing zero, which is no line break. A line break
        // is consumed and becomes part of the comment's text, so no TK_NEWLINE follows: the
        // comment's code is the caller's sign that the line has ended.
        if (*p == '\n') {
            ++p;
            scanner_.NextLine();
        }
        textEnd = p;
        scanner_.cursor = p;
    }
    // Plain comments answer their code without making a token, so the newest token is then still
    // the one before the comment.
    if (code != TK_LINE_COMMENT && code != TK_BLOCK_COMMENT)
        NewToken(code, std::string_view(textStart, static_cast<size_t>(textEnd - textStart)), scanner_.file,
                 line);
    return code;
}

uint32_t AKivlangParser::ReadNextToken() {
    for (;;) {
        if (active_.empty())
            return ScanToken();
        // The innermost expansion is looked up afresh on each round, because Expand, Stringify,
        // Paste and EndExpansion change the stack and then continue the loop. A replacement that
        // turns out empty is therefore simply ended and reading goes on behind it.
        APreprocessorExpansion& expansion = *active_.back();
        const AToken* body = expansion.NextBodyToken();
        if (body == nullptr) {
            EndExpansion();
            continue;
        }
        const uint32_t kind = body->GetKind();
        // With expandArguments_ off, body tokens are replayed as they stand, with parameter names,
        // "#name" and "##" left in place.
        if (expandArguments_) {
            if (IsNameCode(kind)) {
                if (APreprocessorDefinition* binding = FindBinding(expansion, body->GetText())) {
                    Expand(binding, body);
                    continue;
                }
            } else if (kind == TK_DIRECTIVE) {
                // The "#" is cut off for the lookup, so "#x" finds the parameter "x". Without such
                // a parameter the directive token is passed on.
                const ACollectedStr& name = ACollectedStr::Collect(body->GetText().GetView().substr(1));
                if (APreprocessorDefinition* binding = FindBinding(expansion, name)) {
                    Stringify(binding, body);
                    continue;
                }
            } else if (kind == TK_PASTE) {
                Paste(expansion, body);
                continue;
            }
        }
        // The body may be replayed many times, so a copy is handed out. It carries the scanner's
        // file and line, which places it where the expansion is used and not where it was defined.
        const AToken* copy = RelocateToken(body, scanner_.file, scanner_.line);
        if (IsNameCode(kind))
            ClassifyName(copy->GetText());
        return kind;
    }
}

APreprocessorDefinition* AKivlangParser::FindBinding(const APreprocessorExpansion& expansion,
                                                     const ACollectedStr& name) const {
    // The search covers the arguments of the given expansion alone, not those of outer ones. While
    // an argument is being replayed, its names are thus not matched against the parameters of the
    // body that mentioned it. Bindings with a type token are passed over.
    for (APreprocessorDefinition* binding : expansion.Arguments())
        if (binding->GetTypeToken() == nullptr && binding->GetOwner()->GetText() == name)
            return binding;
    return nullptr;
}

void AKivlangParser::Expand(APreprocessorDefinition* record, const AToken* site) {
    pending_.push_back(
        std::make_unique<APreprocessorExpansion>(record, site->GetFileName(), site->GetLine()));
    Activate();
}

void AKivlangParser::Activate() {
    // The check precedes the move, so that the message can still take its name and place from the
    // pending entry. With 1000 expansions running, the next one is refused.
    if (active_.size() >= MaxExpansionDepth) {
        const APreprocessorExpansion& expansion = *pending_.back();
        const std::string text = std::string(AToken::TextOf(expansion.GetDefinition()->GetOwner())) +
                                 " (expansions nested more than " + std::to_string(MaxExpansionDepth) +
                                 " deep: a definition that uses itself)";
        Raise(AErrorScanner_Unexpected(text.c_str(), expansion.GetFile().GetString(), expansion.GetLine()));
    }
    active_.push_back(std::move(pending_.back()));
    pending_.pop_back();
    active_.back()->Start();
}

void AKivlangParser::EndExpansion() {
    // pop_back destroys the expansion, so its arguments are flagged and it is reset beforehand.
    // The next read continues in the expansion below or, when none is left, in the scanner.
    for (APreprocessorDefinition* binding : active_.back()->Arguments())
        binding->SetFlag(1);
    active_.back()->Reset();
    active_.pop_back();
}

void AKivlangParser::Stringify(APreprocessorDefinition* binding, const AToken* site) {
    APreprocessorDefinition* generated = NewRecord(binding->GetOwner(), APreprocessorDefinition::Generated);
    std::string joined;
    // The tokens between first and last belong to a longer chain, so the loop must stop at the
    // last one, after adding it. Texts are joined without separators: the tokens a, + and b give
    // "a+b". An argument without tokens gives an empty string token.
    for (const AToken* token = binding->GetFirst(); token != nullptr; token = token->GetNext()) {
        joined += token->GetText().GetView();
        if (token == binding->GetLast())
            break;
    }
    // The token emitted between PushCapture and PopCapture has to become the body of the generated
    // record, as Expand replays exactly that record next.
    PushCapture(generated);
    EmitDerivedToken(TK_STRING, ACollectedStr::Collect(joined), binding->GetOwner());
    PopCapture();
    Expand(generated, site);
}

void AKivlangParser::Paste(const APreprocessorExpansion& expansion, const AToken* site) {
    APreprocessorDefinition* generated =
        NewRecord(const_cast<AToken*>(site), APreprocessorDefinition::Generated);
    const std::string_view text = site->GetText().GetView();
    std::string joined;
    // For "pre##x" with x bound to 7, the first round finds "##" at 3 and adds "pre" as it stands.
    // The second starts at 5, finds no further mark and adds "7", which gives "pre7".
    for (size_t start = 0;;) {
        const size_t end = text.find("##", start);
        const std::string_view part = text.substr(start, end == std::string_view::npos ? end : end - start);
        if (const APreprocessorDefinition* binding = FindBinding(expansion, ACollectedStr::Collect(part))) {
            for (const AToken* token = binding->GetFirst(); token != nullptr; token = token->GetNext()) {
                joined += token->GetText().GetView();
                if (token == binding->GetLast())
                    break;
            }
        } else {
            joined += part;
        }
        if (end == std::string_view::npos)
            break;
        start = end + 2;
    }
    const ACollectedStr& name = ACollectedStr::Collect(joined);
    // The joined name may mean something its parts did not, so it is classified anew. When
    // replayed, it is looked up among the generated expansion's own arguments, not those of the
    // body that held the paste.
    const uint32_t code = ClassifyName(name);
    PushCapture(generated);
    EmitDerivedToken(code, name, site);
    PopCapture();
    Expand(generated, site);
}

APreprocessorDefinition* AKivlangParser::FindClassTemplate(const ACollectedStr& name) const {
    // The key is the address of the canonical text, so names that share one canonical text find
    // the same record.
    const auto found = templateNames_.find(name.GetCanonical());
    return found != templateNames_.end() ? found->second : nullptr;
}

APreprocessorDefinition* AKivlangParser::NewClassTemplate(AToken* owner) {
    // The map and callers hold pointers to the records, which stay valid because a deque does not
    // move its elements when it grows at the end. A second template of the same name takes over
    // the map entry, while the earlier record remains in the deque.
    APreprocessorDefinition* record = &templates_.emplace_back(owner, APreprocessorDefinition::ClassTemplate);
    templateNames_[owner->GetText().GetCanonical()] = record;
    return record;
}

void AKivlangParser::DoScann(const std::vector<ProgramArgOption>& definitions) {
    const std::string text = BuildVirtualDefinitionsText(definitions);
    EmitNewToken(TK_EOF, "EOF", ACollectedStr::Collect(DefinitionsFileName), 0);
    // The main file must be open already: the definitions are pushed on top of it and are read
    // first, and LeaveFile then returns the scanner to the main file. Its saved position is the
    // one the scanner has at this call.
    GetIncludeTree()->AddFile(ACollectedStr::Collect(VirtualFileName),
                              std::make_shared<const std::string>(text), true, scanner_);
    RestartOutput();
    ParsePreprocessorGrammar();
}

void AKivlangParser::DoScann(std::string_view loadArguments) {
    std::vector<ProgramArgOption> definitions;
    ParseLoaderOptions(loadArguments, definitions);
    DoScann(definitions);
}

AGlobalNameScope* AKivlangParser::DoParse() {
    // Starts at the head of the output list, so DoScann has to have run before.
    ParseModelGrammar(*this, GetOutputHead());
    return GetGlobalScope();
}

int AKivlangParser::ParsePreprocessorGrammar() {
    // The grammar object lives for one run and keeps the parser by reference, so that the tokens
    // it reads and the records it makes belong to the parser.
    APreprocessorGrammar grammar(*this);
    return grammar.Parse();
}

void AKivlangParser::MoveRecordTokens(ATokenMoves& moves) {
    AScriptParser::MoveRecordTokens(moves);
    // The class templates live in this class's own deque, so they are moved here in addition to
    // the base class's records. A record left out would go on pointing to tokens at their former
    // places.
    for (APreprocessorDefinition& record : templates_)
        record.MoveTokens(moves);
    // Expansions run only while the text is read.
    active_.clear();
    pending_.clear();
}
