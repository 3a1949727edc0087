/*
 * Reads the token stream of a model's text by recursive descent and writes the text that remains
 * once the preprocessor is done. ParseText copies ordinary tokens and hands each directive, macro
 * or template use to its own method. Output goes to the innermost capture of the parser, so the
 * same emitting calls fill a macro body, an argument or the final text; a null capture swallows
 * them. One token of look-ahead is shared by the methods: a capture, a file or a replay must be
 * set up before the next Peek, and errors leave by raising.
 */
#include "Kivlang/Parser/APreprocessorGrammar.h"

#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/Parser/AKivlangParser.h"
#include "Kivlang/Parser/KivlangTokenCodes.h"
#include "Kivlang/ScannerMessages.h"
#include "core/Format.h"
#include "core/StringHelpers.h"
#include "core/TextFileReader.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace {

// The characters copied as they are in running text. ';', '{' and '}' are absent because a
// statement end and a block have handling of their own.
bool IsPunct(uint32_t code) {
    switch (code) {
    case '=':
    case '&':
    case '.':
    case ',':
    case '+':
    case '-':
    case '*':
    case '/':
    case '(':
    case ')':
    case '[':
    case ']':
    case '^':
    case '\'':
        return true;
    default:
        return false;
    }
}

// The words that text copies to the output.
bool IsTextWord(uint32_t code) {
    return code == TK_VAR || code == TK_DEFAULT || code == TK_IDENT;
}

// The words that a #define copies into its body: the names (not expanded), "#x", "a##b" and
// the comparisons besides those of text.
bool IsDefineWord(uint32_t code) {
    return IsTextWord(code) || code == TK_MACRO_NAME || code == TK_TEMPLATE_NAME || code == TK_DIRECTIVE ||
           code == TK_PASTE || code == TK_EQ || code == TK_NE || code == TK_LE || code == TK_GE;
}

// The words that a class template copies into its body.
bool IsTemplateWord(uint32_t code) {
    return IsTextWord(code) || code == TK_MACRO_NAME || code == TK_TEMPLATE_NAME || code == TK_DIRECTIVE ||
           code == TK_PASTE;
}

bool IsComment(uint32_t code) {
    return code == TK_LINE_COMMENT || code == TK_BLOCK_COMMENT;
}

bool IsPathName(uint32_t code) {
    return code == TK_PATH_NAME || code == TK_PATH_NAME_MISSING;
}

bool IsConditionalHead(uint32_t code) {
    return code == TK_IFDEF || code == TK_IFNDEF || code == TK_IFPATHEXISTS || code == TK_IFNPATHEXISTS ||
           code == TK_IF;
}

bool IsComparison(uint32_t code) {
    return code == TK_EQ || code == TK_NE || code == '<' || code == '>' || code == TK_LE || code == TK_GE;
}

bool IsMacroArgumentCharacter(uint32_t code) {
    switch (code) {
    case '=':
    case '&':
    case '.':
    case '+':
    case '-':
    case '*':
    case '/':
    case '[':
    case ']':
    case '{':
    case '}':
    case '^':
    case '\'':
        return true;
    default:
        return false;
    }
}

bool IsMacroArgumentStart(uint32_t code) {
    return code == '(' || IsMacroArgumentCharacter(code) || code == TK_IDENT || code == TK_MACRO_NAME ||
           code == TK_TEMPLATE_NAME || IsPathName(code) || code == TK_INT || code == TK_FLOAT ||
           code == TK_STRING;
}

bool IsKeptOperator(uint32_t code) {
    switch (code) {
    case '&':
    case '|':
    case '<':
    case '>':
    case '+':
    case '-':
    case '*':
    case '/':
    case TK_EQ:
    case TK_NE:
    case TK_LE:
    case TK_GE:
        return true;
    default:
        return false;
    }
}

// Whether the comparison holds; every ordering fails for a NaN.
template <typename T> bool Holds(uint32_t op, T a, T b) {
    switch (op) {
    case TK_EQ:
        return a == b;
    case TK_NE:
        return a != b;
    case '<':
        return a < b;
    case '>':
        return a > b;
    case TK_LE:
        return a <= b;
    // Stands for TK_GE: Comparison lets only the six comparison codes through.
    default:
        return a >= b;
    }
}

// Whether the resolved path of a #path definition names a folder or a file that can be read.
bool IsUsablePath(const std::string& path) {
    // The error_code overloads turn a failed look-up into false instead of an exception; opening
    // the stream then tests that the file can really be read.
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        return true;
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    return std::ifstream(path, std::ios::binary).is_open();
}

} // namespace

APreprocessorGrammar::DepthScope::DepthScope(APreprocessorGrammar& grammar) : grammar_(grammar) {
    // The count is taken back before raising, because a constructor left by an exception gets no
    // destructor call and the depth would stay one too high.
    if (++grammar_.depth_ > MaxDepth) {
        --grammar_.depth_;
        // Said as the limit it is: the text at which the nesting went too deep is no error itself.
        grammar_.parser_.RaiseNestingLimit(MaxDepth, "levels");
    }
}

// --- Look-ahead --------------------------------------------------------------------------------

uint32_t APreprocessorGrammar::Peek() {
    // A token is fetched only when none is held, so the parser's scanning state at the first Peek
    // after a Take decides how the next token is read.
    if (!haveLookahead_) {
        lookahead_ = parser_.NextToken();
        haveLookahead_ = true;
    }
    return lookahead_;
}

void APreprocessorGrammar::Expect(uint32_t code) {
    if (Peek() != code)
        SyntaxError();
    Take();
}

AToken* APreprocessorGrammar::Current() const {
    return parser_.GetCurrentToken();
}

void APreprocessorGrammar::SyntaxError() const {
    parser_.RaiseSyntaxError();
}

bool APreprocessorGrammar::SkipComments() {
    bool skipped = false;
    while (IsComment(Peek())) {
        Take();
        skipped = true;
    }
    return skipped;
}

// --- Emitting ----------------------------------------------------------------------------------

AToken* APreprocessorGrammar::Emit() {
    return parser_.EmitToken(Current());
}

AToken* APreprocessorGrammar::EmitCheck() {
    return parser_.EmitCharacterToken(Current());
}

AToken* APreprocessorGrammar::EmitExpected(uint32_t code) {
    if (Peek() != code)
        SyntaxError();
    AToken* copy = Emit();
    Take();
    return copy;
}

AToken* APreprocessorGrammar::EmitCheckExpected(uint32_t code) {
    if (Peek() != code)
        SyntaxError();
    AToken* copy = EmitCheck();
    Take();
    return copy;
}

AToken* APreprocessorGrammar::EmitInt() {
    // Literal comes first, so a number out of range raises before anything is emitted.
    const Value value = Literal(TK_INT);
    AToken* copy = Emit();
    copy->SetIntValue(value.i);
    return copy;
}

AToken* APreprocessorGrammar::EmitFloat() {
    const Value value = Literal(TK_FLOAT);
    AToken* copy = Emit();
    copy->SetDoubleValue(value.d);
    return copy;
}

AToken* APreprocessorGrammar::EmitLiteral(uint32_t code) {
    if (code == TK_INT)
        return EmitInt();
    if (code == TK_FLOAT)
        return EmitFloat();
    return Emit();
}

// Writes the string that SetPath stored as the record's single token in place of the path's name.
// The name itself stays the look-ahead; the caller takes it.
void APreprocessorGrammar::PathValue() {
    const APreprocessorDefinition* path = parser_.GetCurrentRecord();
    if (path == nullptr || path->IsEmpty())
        SyntaxError();
    parser_.EmitToken(path->GetFirst());
}

// --- The whole input ---------------------------------------------------------------------------

int APreprocessorGrammar::Parse() {
    // Two texts are read in a row. The first is left through the include tree directly, so no end
    // token is written between them; the second ends through LeaveFile, which writes the closing
    // tokens.
    ParseText();
    Expect(TK_EOF);
    parser_.GetIncludeTree()->LeaveFile(parser_.Scanner());
    ParseText();
    if (Peek() != TK_EOF)
        SyntaxError();
    Take();
    LeaveFile();
    if (Peek() != TK_END)
        SyntaxError();
    return 0;
}

// Returns at the first token that begins no item of text, without taking it. Each caller then
// checks for its own end: '}' for Braces, the file's end for Include, #else or #endif for
// Conditional. A token that fits none of them becomes a syntax error there.
void APreprocessorGrammar::ParseText() {
    for (;;) {
        const uint32_t code = CopyCommonItems(IsTextWord);
        switch (code) {
        case TK_MACRO_NAME:
            MacroUse();
            break;
        case TK_PATH_NAME:
        case TK_PATH_NAME_MISSING:
            PathValue();
            Take();
            break;
        case TK_INCLUDE:
            Include();
            break;
        case '{':
            Braces(&APreprocessorGrammar::ParseText);
            break;
        case TK_INCLUDE_BEGIN:
            IncludeMarkers();
            break;
        case TK_DEFINE:
            Define();
            break;
        case TK_UNDEF:
            Undef();
            break;
        case TK_PATH:
            PathDef();
            break;
        case TK_IFDEF:
        case TK_IFNDEF:
        case TK_IFPATHEXISTS:
        case TK_IFNPATHEXISTS:
        case TK_IF:
            Conditional();
            break;
        case TK_DOC_PREFIX_LINE:
        case TK_DOC_PREFIX_BLOCK:
            DocumentedItem(Context::Text);
            break;
        case TK_DOC_SCOPE_LINE:
        case TK_DOC_SCOPE_BLOCK:
            ScopeDocs();
            break;
        case ';':
            StatementEnd();
            break;
        case TK_DOC_POSTFIX_LINE:
        case TK_DOC_POSTFIX_BLOCK:
            StrayPostfix();
            break;
        case TK_CLASS_TEMPLATE:
            TemplateDef(nullptr);
            break;
        case TK_TEMPLATE_NAME:
            TemplateUse(nullptr);
            break;
        default:
            return;
        }
    }
}

// Handles one token and answers false, with nothing taken, for a token that is not copied. A
// comment falls through the tests without being emitted, so it is taken and disappears.
// `isCopiedWord` is what differs between text, a #define body and a class template.
bool APreprocessorGrammar::CopyItem(uint32_t code, bool (*isCopiedWord)(uint32_t)) {
    if (IsPunct(code))
        EmitCheck();
    else if (code == TK_INT || code == TK_FLOAT || code == TK_STRING)
        EmitLiteral(code);
    else if (isCopiedWord(code))
        Emit();
    else if (!IsComment(code))
        return false;
    Take();
    return true;
}

uint32_t APreprocessorGrammar::CopyCommonItems(bool (*isCopiedWord)(uint32_t)) {
    for (;;) {
        const uint32_t code = Peek();
        if (code == TK_NEWLINE)
            Take();
        else if (!CopyItem(code, isCopiedWord))
            return code;
    }
}

// `body` reads what stands between the braces, so one method serves text and class templates; the
// depth is counted here because blocks nest by recursion.
void APreprocessorGrammar::Braces(void (APreprocessorGrammar::*body)()) {
    const DepthScope depth(*this);
    EmitCheck();
    Take();
    (this->*body)();
    EmitCheckExpected('}');
}

void APreprocessorGrammar::IncludeMarkers() {
    const DepthScope depth(*this);
    Emit();
    Take();
    ParseText();
    EmitExpected(TK_INCLUDE_END);
}

// --- Files -------------------------------------------------------------------------------------

void APreprocessorGrammar::Include() {
    const DepthScope depth(*this);
    Take();
    if (Peek() != TK_STRING)
        SyntaxError();
    // The file is entered while its name is still the look-ahead. Nothing after the string has
    // been read yet, so the rest of the including text is still there when LeaveFile returns to
    // it.
    EnterFile(Current());
    Take();
    // An include inside a class template's body comes here too: its text is read as ordinary text,
    // with macros expanded and conditionals decided at once.
    ParseText();
    if (Peek() != TK_EOF)
        SyntaxError();
    Take();
    LeaveFile();
}

void APreprocessorGrammar::EnterFile(const AToken* fileNameToken) {
    const std::string fullName = parser_.ResolveIncludeName(fileNameToken, fileNameToken->GetFileName());
    const char* file = fileNameToken->GetFileName().GetString();
    const int32_t line = fileNameToken->GetLine();
    IKivano::I2KivanoApp::StopPoint();
    // Counts every file opened, not the nesting: leaving a file does not lower it. With a limit of
    // 3 the fourth #include raises.
    if (++includesOpened_ > parser_.GetIncludeLimit())
        parser_.RaiseIncludeLimit(fileNameToken);
    parser_.EmitNewToken(TK_INCLUDE_BEGIN, "#include", fileNameToken->GetFileName(), line);
    std::optional<std::string> text = ReadTextFileMapped(fullName);
    if (!text)
        AScriptParser::Raise(AErrorScanner_FileWasNotFound(fullName.c_str(), file, line));
    // The scanner is handed over so that reading can go on in the new text; a refusal by the
    // include tree is raised as an include loop.
    if (!parser_.GetIncludeTree()->AddFile(ACollectedStr::Collect(fullName),
                                           std::make_shared<const std::string>(std::move(*text)), false,
                                           parser_.Scanner()))
        AScriptParser::Raise(AErrorScanner_IncludeLoop(fullName.c_str(), file, line));
}

void APreprocessorGrammar::LeaveFile() {
    // File and line are copied first, because the include tree moves the scanner back and the end
    // token has to name the file that was left.
    const ACollectedStr file = parser_.Scanner().file;
    const int32_t line = parser_.Scanner().line;
    if (parser_.GetIncludeTree()->LeaveFile(parser_.Scanner())) {
        parser_.EmitNewToken(TK_INCLUDE_END, "EOF", file, line);
        return;
    }
    parser_.EmitNewToken(TK_EOF, "EOF", file, line);
    parser_.EmitNewToken(TK_END, "nullptr", file, line);
}

// --- Definitions -------------------------------------------------------------------------------

void APreprocessorGrammar::Redefined() const {
    const AToken* name = Current();
    const APreprocessorDefinition* previous = parser_.GetCurrentRecord();
    const AToken* owner = previous != nullptr ? previous->GetOwner() : nullptr;
    AScriptParser::Raise(AErrorScanner_DefineRedefinition(
        name->GetText().GetString(), name->GetFileName().GetString(), name->GetLine(),
        owner != nullptr ? owner->GetFileName().GetString() : nullptr,
        owner != nullptr ? std::optional<int64_t>(owner->GetLine()) : std::nullopt));
}

void APreprocessorGrammar::PathAsParameter() const {
    const AToken* name = Current();
    const APreprocessorDefinition* path = parser_.GetCurrentRecord();
    const AToken* owner = path != nullptr ? path->GetOwner() : name;
    AScriptParser::Raise(AErrorScanner_PathCanNotBeOverridenLocally(
        name->GetText().GetString(), name->GetFileName().GetString(), name->GetLine(),
        owner->GetText().GetString(), owner->GetFileName().GetString(), owner->GetLine()));
}

void APreprocessorGrammar::NotDefined(const AToken* name) const {
    AScriptParser::Raise(AErrorScanner_IsNotDefined(name->GetText().GetString(),
                                                    name->GetFileName().GetString(), name->GetLine()));
}

void APreprocessorGrammar::CheckGlobalName(const AToken* name) const {
    KivFolder* global = KivTreeRoots::GetGlobalRoot();
    if (global == nullptr)
        return;
    // Only reported: reading goes on and the definition is still made.
    if (const KivObject* object = global->FindMemberByName(name->GetText()))
        AErrorScanner_DefineUsesGlobalSymbol(name->GetText().GetString(), name->GetFileName().GetString(),
                                             name->GetLine(), object)
            .Report(__FILE__, __LINE__);
}

AToken* APreprocessorGrammar::NewDefinitionName() {
    switch (Peek()) {
    case TK_IDENT:
        // Callers have pushed a null capture, so this copy does not reach the output; the parser
        // keeps it as its last dropped token, and it becomes the definition's owner.
        Emit();
        Take();
        return parser_.GetLastDroppedToken();
    case TK_TEMPLATE_NAME:
    case TK_MACRO_NAME:
    case TK_PATH_NAME:
    case TK_PATH_NAME_MISSING:
        Redefined();
    default:
        SyntaxError();
    }
}

// The caller has taken the '('. The list has at least one item, and an item must stop with the ','
// or ')' after it still as the look-ahead.
template <typename Item> void APreprocessorGrammar::ListToClose(Item item) {
    for (;;) {
        item();
        if (Peek() != ',')
            break;
        Take();
    }
    Expect(')');
}

template <typename Item> void APreprocessorGrammar::OptionalList(Item item) {
    // Comments after the name are accepted only when a '(' follows; a name, a comment and then '{'
    // or '=' is a syntax error, while the same without the comment is read.
    const bool commentsBefore = SkipComments();
    if (Peek() == '(') {
        Take();
        ListToClose(item);
        SkipComments();
    } else if (commentsBefore) {
        SyntaxError();
    }
}

void APreprocessorGrammar::Define() {
    Take();
    // Keeps the name out of the output; the capture pushed below then collects the body. The two
    // pops after DefineBody undo both in reverse order.
    parser_.PushCapture(nullptr);
    AToken* name = NewDefinitionName();
    CheckGlobalName(name);
    APreprocessorDefinition* macro = parser_.NewMacro(name);
    if (Peek() == '(') {
        Take();
        ListToClose([&] {
            const uint32_t code = Peek();
            if (code == TK_IDENT || code == TK_MACRO_NAME || code == TK_TEMPLATE_NAME) {
                macro->AddParameterToken(Current());
                Take();
            } else if (IsPathName(code)) {
                PathAsParameter();
            } else {
                SyntaxError();
            }
        });
    }
    parser_.PushCapture(macro);
    DefineBody();
    parser_.PopCapture();
    parser_.PopCapture();
    if (Peek() != TK_NEWLINE && Peek() != TK_EOF)
        SyntaxError();
    Take();
}

// Copies up to the end of the line. Macro names are stored unexpanded and are expanded when the
// body is replayed, but a path name is replaced by its string already here. Documentation comments
// have no place in a body and raise.
void APreprocessorGrammar::DefineBody() {
    for (;;) {
        const uint32_t code = Peek();
        if (CopyItem(code, IsDefineWord))
            continue;
        if (code == ';' || code == '{' || code == '}') {
            EmitCheck();
        } else if (IsPathName(code)) {
            PathValue();
        } else if (code == TK_DOC_PREFIX_LINE || code == TK_DOC_PREFIX_BLOCK || code == TK_DOC_POSTFIX_LINE ||
                   code == TK_DOC_POSTFIX_BLOCK) {
            DocError(4);
        } else {
            return;
        }
        Take();
    }
}

void APreprocessorGrammar::Undef() {
    Take();
    switch (Peek()) {
    case TK_MACRO_NAME: {
        parser_.Undefine(Current()->GetText());
        Take();
        const uint32_t end = Peek();
        if (end != TK_NEWLINE && end != TK_EOF && !IsComment(end))
            SyntaxError();
        Take();
        return;
    }
    case TK_IDENT:
        // An unknown name gets an error of its own; a path or class template name falls to the
        // syntax error, as only macros can be undefined.
        NotDefined(Current());
    default:
        SyntaxError();
    }
}

void APreprocessorGrammar::PathDef() {
    Take();
    // Keeps the name and the tokens that StringExpression derives from joined strings out of the
    // output. The matching pop is the second one in SetPath.
    parser_.PushCapture(nullptr);
    EmitExpected(TK_IDENT);
    AToken* name = parser_.GetLastDroppedToken();
    CheckGlobalName(name);
    APreprocessorDefinition* path = parser_.NewPath(name);
    const Value value = StringExpression();
    SetPath(path, value);
}

// Stores the resolved path as a single string token in the record, placed where the name stood. A
// path that does not exist is reported but still defined, so later uses of the name have a value.
void APreprocessorGrammar::SetPath(APreprocessorDefinition* path, const Value& value) {
    ScannerPosition& scanner = parser_.Scanner();
    const std::string resolved = parser_.ResolveIncludeName(value.token, scanner.file);
    if (!IsUsablePath(resolved))
        AErrorScanner_PathDoesNotExist(resolved.c_str(), scanner.file.GetString(), scanner.line,
                                       AUsrIO::Error)
            .Report(__FILE__, __LINE__);
    parser_.PushCapture(path);
    parser_.EmitDerivedToken(TK_STRING, ACollectedStr::Collect(resolved), path->GetOwner());
    parser_.PopCapture();
    parser_.PopCapture();
}

// --- Conditionals ------------------------------------------------------------------------------

void APreprocessorGrammar::ExpectNewline() {
    Expect(TK_NEWLINE);
}

// The condition is decided and its line end taken before the next token is read, because the two
// branches read differently: ParseText acts on directives and Skipped does not. The branch after
// #else is read the opposite way, and since #endif must follow, a second #else is a syntax error.
void APreprocessorGrammar::Conditional() {
    const DepthScope depth(*this);
    const uint32_t head = Peek();
    Take();
    bool truth = false;
    const uint32_t subject = Peek();
    switch (head) {
    case TK_IFDEF:
    case TK_IFNDEF:
        // The token code already tells whether the name is known, so no table is searched here: a
        // macro or path name is defined, a plain identifier is not.
        if (subject == TK_MACRO_NAME || IsPathName(subject))
            truth = head == TK_IFDEF;
        else if (subject == TK_IDENT)
            truth = head == TK_IFNDEF;
        else
            SyntaxError();
        Take();
        break;
    case TK_IFPATHEXISTS:
    case TK_IFNPATHEXISTS: {
        bool exists;
        if (IsPathName(subject)) {
            exists = subject == TK_PATH_NAME;
            Take();
        } else {
            parser_.PushCapture(nullptr);
            const Value path = StringExpression();
            exists = parser_.PathOfTokenExists(path.token);
            parser_.PopCapture();
        }
        truth = head == TK_IFPATHEXISTS ? exists : !exists;
        break;
    }
    default:
        parser_.PushCapture(nullptr);
        truth = Condition();
        parser_.PopCapture();
        break;
    }
    ExpectNewline();
    if (truth)
        ParseText();
    else
        Skipped();
    if (Peek() == TK_ELSE) {
        Take();
        if (truth)
            Skipped();
        else
            ParseText();
    }
    Expect(TK_ENDIF);
}

// Passes over tokens without expanding, defining or including. A conditional inside is followed to
// its own #endif, so that its #else is not mistaken for the one that belongs to the skipped
// branch.
void APreprocessorGrammar::Skipped() {
    const DepthScope depth(*this);
    for (;;) {
        const uint32_t code = Peek();
        if (IsConditionalHead(code)) {
            Take();
            Skipped();
            if (Peek() == TK_ELSE) {
                Take();
                Skipped();
            }
            Expect(TK_ENDIF);
            continue;
        }
        if (code == TK_INCLUDE_BEGIN) {
            Take();
            Skipped();
            Expect(TK_INCLUDE_END);
            continue;
        }
        // The ranges rest on the order of the token codes: a new code placed between TK_INT and
        // TK_PASTE, say, becomes skippable. A token outside the list ends the skipping and is left
        // for the caller.
        const bool skippable = (code > 0 && code < 256) || (code >= TK_INT && code <= TK_PASTE) ||
                               code == TK_INCLUDE || code == TK_VAR || code == TK_CLASS_TEMPLATE ||
                               (code >= TK_LINE_COMMENT && code <= TK_DEFINE) || code == TK_TEMPLATE_NAME ||
                               code == TK_MACRO_NAME || code == TK_ARGUMENT ||
                               (code >= TK_EQ && code <= TK_GE);
        if (!skippable)
            return;
        Take();
    }
}

// --- Macros ------------------------------------------------------------------------------------

void APreprocessorGrammar::MacroUse() {
    const AToken* name = Current();
    APreprocessorDefinition* macro = parser_.GetCurrentRecord();
    Take();
    if (macro == nullptr || macro->GetKind() != APreprocessorDefinition::Macro)
        NotDefined(name);
    parser_.pending_.push_back(
        std::make_unique<APreprocessorExpansion>(macro, name->GetFileName(), name->GetLine()));
    if (macro->GetParameterTokens().empty()) {
        // No token may be read between taking the name and Activate: a look-ahead fetched now
        // would come before the macro's body. For the same reason '(' is looked for only when the
        // macro has parameters.
        parser_.Activate();
        return;
    }
    if (Peek() != '(') {
        const AToken* at = Current();
        const AToken* owner = macro->GetOwner();
        const int32_t line = at->GetLine() - (at->GetKind() == TK_NEWLINE ? 1 : 0);
        AScriptParser::Raise(AErrorScanner_ArgumentsExpected(
            name->GetText().GetString(), at->GetFileName().GetString(), line, owner->GetText().GetString(),
            owner->GetFileName().GetString(), owner->GetLine()));
    }
    Take();
    // Each argument has a capture of its own, opened by NextArgument and closed here. It needs one
    // token at least and runs until a token that cannot belong to it: "F(a+1, b)" fills one record
    // with three tokens and another with one.
    ListToClose([&] {
        NextArgument();
        MacroArgumentToken();
        while (IsMacroArgumentStart(Peek()))
            MacroArgumentToken();
        parser_.PopCapture();
    });
    CallMacro();
}

// Copies a piece of an argument without evaluating it; macro names are stored as they stand and
// expand later, in the replay.
void APreprocessorGrammar::MacroArgumentToken() {
    const uint32_t code = Peek();
    if (code == '(') {
        const DepthScope depth(*this);
        EmitCheck();
        Take();
        MacroArgumentToken();
        EmitCheckExpected(')');
        return;
    }
    if (IsMacroArgumentCharacter(code)) {
        EmitCheck();
    } else if (code == TK_IDENT || code == TK_MACRO_NAME || code == TK_TEMPLATE_NAME) {
        Emit();
    } else if (IsPathName(code)) {
        PathValue();
    } else if (code == TK_INT || code == TK_FLOAT || code == TK_STRING) {
        EmitLiteral(code);
    } else {
        SyntaxError();
    }
    Take();
}

void APreprocessorGrammar::NextArgument() {
    APreprocessorExpansion& call = *parser_.pending_.back();
    const APreprocessorDefinition* macro = call.GetDefinition();
    const std::vector<AToken*>& parameters = macro->GetParameterTokens();
    const AToken* owner = macro->GetOwner();
    // The count is also the index of the parameter the new argument binds to. With two parameters,
    // a third argument finds the count at 2 and raises.
    if (static_cast<size_t>(call.GetArgumentCount()) >= parameters.size())
        AScriptParser::Raise(AErrorScanner_TooManyArguments(
            owner->GetText().GetString(), call.GetFile().GetString(), call.GetLine(),
            owner->GetText().GetString(), owner->GetFileName().GetString(), owner->GetLine()));
    APreprocessorDefinition* argument = parser_.NewRecord(
        parameters[static_cast<size_t>(call.GetArgumentCount())], APreprocessorDefinition::Macro);
    call.Arguments().push_back(argument);
    parser_.PushCapture(argument);
    call.CountArgument();
}

void APreprocessorGrammar::CallMacro() {
    const APreprocessorExpansion& call = *parser_.pending_.back();
    const APreprocessorDefinition* macro = call.GetDefinition();
    const AToken* owner = macro->GetOwner();
    if (static_cast<size_t>(call.GetArgumentCount()) < macro->GetParameterTokens().size())
        AScriptParser::Raise(AErrorScanner_TooFewArguments(
            owner->GetText().GetString(), call.GetFile().GetString(), call.GetLine(),
            owner->GetText().GetString(), owner->GetFileName().GetString(), owner->GetLine()));
    parser_.Activate();
}

// --- Expressions -------------------------------------------------------------------------------

APreprocessorGrammar::Value APreprocessorGrammar::Literal(uint32_t code) {
    AToken* token = Current();
    Value value;
    // A string has no value field of its own: its text is read from the token. The token stays the
    // look-ahead and the caller takes it.
    value.token = token;
    const std::string_view text = token->GetText().GetView();
    bool inRange = true;
    if (code == TK_INT) {
        value.type = Value::Int;
        inRange = ParseIntWhole(value.i, text);
    } else if (code == TK_FLOAT) {
        value.type = Value::Float;
        inRange = ParseDoubleWhole(value.d, text);
    } else {
        value.type = Value::String;
    }
    if (!inRange)
        AScriptParser::Raise(AErrorScanner_ValueOutOfRange(
            token->GetText().GetString(), token->GetFileName().GetString(), token->GetLine()));
    return value;
}

bool APreprocessorGrammar::Truth(const Value& value) {
    switch (value.type) {
    case Value::Int:
        return value.i != 0;
    case Value::Float:
        return value.d != 0.0; // a NaN counts as true
    case Value::Bool:
        return value.truth;
    default:
        return false;
    }
}

bool APreprocessorGrammar::Condition() {
    const Value value = BoolExpression();
    if (!IsCondition(value))
        SyntaxError();
    return Truth(value);
}

// '&' and '|' have equal rank and group to the right, and '!' covers the whole expression after
// it. So "0 & 1 | 1" is read as 0 & (1 | 1) and is false, and "!0 & 0" as !(0 & 0) and is true.
// Without an operator the value passes through unchanged, number or string included.
APreprocessorGrammar::Value APreprocessorGrammar::BoolExpression() {
    const DepthScope depth(*this);
    Value result;
    result.type = Value::Bool;
    if (Peek() == '!') {
        Take();
        const Value operand = BoolExpression();
        if (!IsCondition(operand))
            SyntaxError();
        result.truth = !Truth(operand);
        return result;
    }
    const Value left = Comparison();
    const uint32_t op = Peek();
    if (op != '&' && op != '|')
        return left;
    if (!IsCondition(left))
        SyntaxError();
    Take();
    const Value right = BoolExpression();
    if (!IsCondition(right))
        SyntaxError();
    result.truth = op == '&' ? Truth(left) && Truth(right) : Truth(left) || Truth(right);
    return result;
}

// Reads at most one comparison: after "1 < 2" another '<' is left for the caller. Strings compare
// only by == and !=, and the right side must be of the left side's sort, numbers with numbers and
// strings with strings.
APreprocessorGrammar::Value APreprocessorGrammar::Comparison() {
    const Value left = Sum(NumberAllowed | StringAllowed | TruthAllowed);
    const uint32_t op = Peek();
    if (!IsComparison(op))
        return left;
    if (left.type == Value::Bool || (left.type == Value::String && op != TK_EQ && op != TK_NE))
        SyntaxError();
    Take();
    const Value right = Sum(left.type == Value::String ? StringAllowed : NumberAllowed);
    return Compare(op, left, right);
}

// Adds and subtracts from left to right: "10 - 3 - 2" goes through 7 to 5. `allowed` says which
// kinds may start the sum; after the first term the kind of the left side decides, so "a" + 1 is
// refused.
APreprocessorGrammar::Value APreprocessorGrammar::Sum(unsigned allowed) {
    Value left = Term(allowed);
    for (;;) {
        const uint32_t op = Peek();
        if (op != '+' && op != '-')
            return left;
        if (left.type == Value::Bool || (left.type == Value::String && op == '-'))
            SyntaxError();
        Take();
        const Value right = Term(left.type == Value::String ? StringAllowed : NumberAllowed);
        left = Arithmetic(op, left, right);
    }
}

APreprocessorGrammar::Value APreprocessorGrammar::Term(unsigned allowed) {
    Value left = Primary(allowed);
    for (;;) {
        const uint32_t op = Peek();
        if (op != '*' && op != '/')
            return left;
        if (left.type != Value::Int && left.type != Value::Float)
            SyntaxError();
        Take();
        const Value right = Primary(NumberAllowed);
        left = Arithmetic(op, left, right);
    }
}

APreprocessorGrammar::Value APreprocessorGrammar::Primary(unsigned allowed) {
    for (;;) {
        const uint32_t code = Peek();
        switch (code) {
        case TK_MACRO_NAME:
            // The macro's expansion is read in its place.
            MacroUse();
            // The loop comes round to Peek again, now at the first token of the replay, so a macro
            // that expands to another macro is handled too.
            continue;
        case TK_INT:
        case TK_FLOAT:
        case TK_STRING: {
            if ((code == TK_STRING ? StringAllowed : NumberAllowed) & ~allowed)
                SyntaxError();
            const Value value = Literal(code);
            Take();
            return value;
        }
        case '+':
        case '-': {
            if (!(allowed & NumberAllowed))
                SyntaxError();
            const DepthScope depth(*this);
            Take();
            // Primary and not Term, so a sign binds tighter than a product: "-2 * 3" negates 2
            // first.
            const Value operand = Primary(NumberAllowed);
            return code == '-' ? Negate(operand) : operand;
        }
        case '(': {
            const DepthScope depth(*this);
            Take();
            // Where a truth value is allowed, parentheses may hold a whole condition.
            // BoolExpression returns a plain number unchanged, so "(1 + 2) * 3" still works out to
            // 9.
            const Value inner = allowed & TruthAllowed ? BoolExpression() : Sum(allowed);
            if (Peek() != ')')
                SyntaxError();
            Take();
            return inner;
        }
        default:
            SyntaxError();
        }
    }
}

APreprocessorGrammar::Value APreprocessorGrammar::StringExpression() {
    return Sum(StringAllowed);
}

APreprocessorGrammar::Value APreprocessorGrammar::ValueExpression() {
    return Sum(NumberAllowed | StringAllowed);
}

APreprocessorGrammar::Value APreprocessorGrammar::Negate(const Value& operand) {
    Value result = operand;
    // Negated as unsigned, because the signed negation of -2147483648 overflows; here it gives
    // -2147483648 again.
    if (operand.type == Value::Int)
        SetIntResult(result, static_cast<int32_t>(0u - static_cast<uint32_t>(operand.i)), operand.token);
    else
        SetFloatResult(result, -operand.d, operand.token);
    return result;
}

APreprocessorGrammar::Value APreprocessorGrammar::Arithmetic(uint32_t op, const Value& left,
                                                             const Value& right) {
    Value result;
    if (left.type == Value::String) {
        result.type = Value::String;
        const std::string joined =
            std::string(left.token->GetText().GetView()) + right.token->GetText().GetString();
        result.token = parser_.EmitDerivedToken(TK_STRING, ACollectedStr::Collect(joined), left.token);
        return result;
    }
    // Division goes through doubles, so 7 / 2 is 3.5 and not 3. The other operators stay integer
    // when both sides are, and 2147483647 + 1 wraps to -2147483648.
    if (left.type == Value::Int && right.type == Value::Int && op != '/') {
        // 32-bit arithmetic that wraps around.
        const auto a = static_cast<uint32_t>(left.i);
        const auto b = static_cast<uint32_t>(right.i);
        const uint32_t r = op == '+' ? a + b : op == '-' ? a - b : a * b;
        SetIntResult(result, static_cast<int32_t>(r), left.token);
        return result;
    }
    const double a = left.type == Value::Int ? left.i : left.d;
    const double b = right.type == Value::Int ? right.i : right.d;
    SetFloatResult(result, op == '+' ? a + b : op == '-' ? a - b : op == '*' ? a * b : a / b, left.token);
    return result;
}

// The result gets a token with its text, derived from `origin`, because a template argument is
// stored by its token rather than by its number.
void APreprocessorGrammar::SetIntResult(Value& result, int32_t i, const AToken* origin) {
    result.type = Value::Int;
    result.i = i;
    result.token = parser_.EmitDerivedToken(TK_INT, ACollectedStr::Collect(std::to_string(i)), origin);
    result.token->SetIntValue(i);
}

void APreprocessorGrammar::SetFloatResult(Value& result, double d, const AToken* origin) {
    result.type = Value::Float;
    result.d = d;
    // The text has six decimals, so 1.0 / 3 reads 0.333333, while the token's value and the result
    // keep the full double.
    result.token = parser_.EmitDerivedToken(TK_FLOAT, ACollectedStr::Collect(StringPrintf("%f", d)), origin);
    result.token->SetDoubleValue(d);
}

APreprocessorGrammar::Value APreprocessorGrammar::Compare(uint32_t op, const Value& left,
                                                          const Value& right) const {
    Value result;
    result.type = Value::Bool;
    if (left.type == Value::String) {
        const bool equal = left.token->GetText() == right.token->GetText();
        result.truth = op == TK_EQ ? equal : !equal;
    } else if (left.type == Value::Int && right.type == Value::Int) {
        result.truth = Holds(op, left.i, right.i);
    } else {
        result.truth = Holds(op, left.type == Value::Int ? left.i : left.d,
                             right.type == Value::Int ? right.i : right.d);
    }
    return result;
}

// --- Documentation comments --------------------------------------------------------------------

void APreprocessorGrammar::AppendDocs(uint32_t blockCode, uint32_t lineCode, bool onlyOne) {
    for (;;) {
        const uint32_t code = Peek();
        if (code == blockCode) {
            parser_.commentBuffer_ += Current()->GetText().GetView();
            Take();
            // The line end after a block comment is a token of its own. Taking it here lets a
            // comment on the next line join the same text.
            if (Peek() == TK_NEWLINE) {
                parser_.commentBuffer_ += '\n';
                Take();
            }
        } else if (code == lineCode) {
            parser_.commentBuffer_ += Current()->GetText().GetView();
            Take();
        } else {
            return;
        }
        if (onlyOne)
            return;
    }
}

const CommentNode* APreprocessorGrammar::Flush() {
    std::string& buffer = parser_.commentBuffer_;
    // Leading line ends are cut; when the buffer holds nothing else, find_first_not_of gives npos
    // and everything goes, so no comment is made.
    buffer.erase(0, buffer.find_first_not_of('\n'));
    if (buffer.empty())
        return nullptr;
    const AToken* at = Current();
    const AToken* tail = parser_.GetOutputTail();
    const CommentNode* comment = parser_.NewComment(std::move(buffer), at->GetLine(), at->GetFileName(),
                                                    tail != nullptr ? tail->GetIndex() : 0);
    // A moved-from string may still hold characters; the next comment has to start from empty.
    buffer.clear();
    return comment;
}

void APreprocessorGrammar::DocError(int errorCase, int32_t lineOffset) const {
    const AToken* at = Current();
    AScriptParser::Raise(
        AErrorScanner_DocCommentError(errorCase, at->GetFileName().GetString(), at->GetLine() + lineOffset));
}

// Collects the comment and attaches it to the name it documents. Flush runs before Emit and Take,
// because it records the line of the current token and the index of the last token written so far.
void APreprocessorGrammar::DocumentedItem(Context context) {
    AppendDocs(TK_DOC_PREFIX_BLOCK, TK_DOC_PREFIX_LINE, false);
    const uint32_t code = Peek();
    switch (code) {
    case TK_IDENT: {
        const CommentNode* doc = Flush();
        Emit()->AddComment(doc);
        Take();
        return;
    }
    case TK_VAR: {
        const CommentNode* doc = Flush();
        Emit();
        Take();
        EmitExpected(TK_IDENT)->AddComment(doc);
        return;
    }
    case TK_DOC_POSTFIX_LINE:
    case TK_DOC_POSTFIX_BLOCK:
        StrayPostfix();
        return;
    case TK_NEWLINE:
        // The comment documents nothing. The offset brings the newline token's number back to the
        // line of the comment.
        DocError(2, -1);
    case TK_LINE_COMMENT:
    case TK_BLOCK_COMMENT:
        DocError(2);
    default:
        break;
    }
    if (context == Context::Text && code == TK_CLASS_TEMPLATE) {
        TemplateDef(Flush());
        return;
    }
    if (context == Context::Text && code == TK_TEMPLATE_NAME) {
        TemplateUse(Flush());
        return;
    }
    SyntaxError();
}

void APreprocessorGrammar::ScopeDocs() {
    AppendDocs(TK_DOC_SCOPE_BLOCK, TK_DOC_SCOPE_LINE, false);
    const CommentNode* doc = Flush();
    const std::vector<AToken*>& statements = parser_.GetStatementStack();
    // Goes to the innermost open statement; outside every statement the text is dropped.
    if (doc != nullptr && !statements.empty())
        statements.back()->AddComment(doc);
}

void APreprocessorGrammar::StatementEnd() {
    AToken* semicolon = EmitCheck();
    Take();
    if (Peek() == TK_NEWLINE) {
        // This line end leaves no trace when no comment follows, as Flush cuts it. Taking it lets
        // a postfix comment on the next line still belong to this semicolon; a further empty line
        // ends that.
        parser_.commentBuffer_ += '\n';
        Take();
    }
    AppendDocs(TK_DOC_POSTFIX_BLOCK, TK_DOC_POSTFIX_LINE, false);
    if (const CommentNode* doc = Flush())
        semicolon->AddComment(doc);
}

void APreprocessorGrammar::StrayPostfix() {
    // Reported at the line of the stray comment, not at the token after it.
    const AToken* stray = Current();
    const ACollectedStr& file = stray->GetFileName();
    const int32_t line = stray->GetLine();
    AppendDocs(TK_DOC_POSTFIX_BLOCK, TK_DOC_POSTFIX_LINE, true);
    AScriptParser::Raise(AErrorScanner_DocCommentError(3, file.GetString(), line));
}

// --- Class templates ---------------------------------------------------------------------------

void APreprocessorGrammar::TemplateDef(const CommentNode* doc) {
    const DepthScope depth(*this);
    Emit();
    // Name, parameters and the opening brace are swallowed here. The capture pushed after the
    // brace takes the body together with its closing '}' and ';', which TemplateUse expects at the
    // end of the replay; the '{' is written anew by UseStart.
    parser_.PushCapture(nullptr);
    parser_.skipNewlines_ = true;
    Take();
    AToken* name = NewDefinitionName();
    name->AddComment(doc);
    APreprocessorDefinition* classTemplate = parser_.NewClassTemplate(name);
    OptionalList([&] {
        SkipComments();
        TemplateParameter(classTemplate);
        SkipComments();
    });
    if (Peek() != '{')
        SyntaxError();
    EmitCheck();
    parser_.PushCapture(classTemplate);
    parser_.skipNewlines_ = false;
    Take();
    TemplateBody();
    EmitCheckExpected('}');
    if (Peek() != ';')
        SyntaxError();
    StatementEnd();
    parser_.PopCapture();
    parser_.PopCapture();
}

// Reads "Type & name", whose default is a reference, or a plain name, whose default may be an
// expression. Without a default the record stays empty, which UseStart takes to mean that the use
// must supply the argument.
void APreprocessorGrammar::TemplateParameter(APreprocessorDefinition* classTemplate) {
    const uint32_t code = Peek();
    if (IsPathName(code))
        PathAsParameter();
    EmitExpected(TK_IDENT);
    AToken* first = parser_.GetLastDroppedToken();
    if (Peek() == '&') {
        Take();
        EmitExpected(TK_IDENT);
        APreprocessorDefinition* parameter =
            classTemplate->AddTypedParameter(first, parser_.GetLastDroppedToken(), parser_);
        if (Peek() == '=') {
            Take();
            parser_.PushCapture(parameter);
            Reference();
            parser_.PopCapture();
        }
        return;
    }
    APreprocessorDefinition* parameter = classTemplate->AddParameter(first, parser_);
    if (Peek() == '=') {
        Take();
        parser_.PushCapture(parameter);
        DefaultValue();
        parser_.PopCapture();
    }
}

// Copies the expression without working it out: the default "2 * 3" is stored as three tokens, and
// precedence does not matter here.
void APreprocessorGrammar::DefaultValue() {
    DefaultOperand();
    for (;;) {
        const uint32_t op = Peek();
        if (op != '+' && op != '-' && op != '*' && op != '/')
            return;
        EmitCheck();
        Take();
        DefaultOperand();
    }
}

void APreprocessorGrammar::DefaultOperand() {
    const DepthScope depth(*this);
    while (Peek() == '+' || Peek() == '-') {
        EmitCheck();
        Take();
    }
    const uint32_t code = Peek();
    switch (code) {
    case TK_INT:
    case TK_FLOAT:
    case TK_STRING:
        EmitLiteral(code);
        Take();
        return;
    case TK_IDENT:
    case '.':
        Reference();
        return;
    case '(':
        EmitCheck();
        Take();
        DefaultValue();
        EmitCheckExpected(')');
        return;
    default:
        SyntaxError();
    }
}

void APreprocessorGrammar::Reference() {
    if (Peek() == '.') {
        EmitCheck();
        Take();
    }
    EmitExpected(TK_IDENT);
    MemberNames();
}

void APreprocessorGrammar::MemberNames() {
    while (Peek() == '.') {
        EmitCheck();
        Take();
        EmitExpected(TK_IDENT);
    }
}

// Unlike ParseText, keeps macro uses, template uses and conditionals as tokens, so that they are
// decided at each use with its arguments. #include and #path act at once. #define, #undef and a
// nested #class_template end the loop, and the missing '}' is then a syntax error.
void APreprocessorGrammar::TemplateBody() {
    for (;;) {
        const uint32_t code = CopyCommonItems(IsTemplateWord);
        switch (code) {
        case '{':
            Braces(&APreprocessorGrammar::TemplateBody);
            break;
        case TK_INCLUDE:
            Include();
            break;
        case TK_PATH:
            PathDef();
            break;
        case ';':
            StatementEnd();
            break;
        case TK_DOC_SCOPE_LINE:
        case TK_DOC_SCOPE_BLOCK:
            ScopeDocs();
            break;
        case TK_DOC_PREFIX_LINE:
        case TK_DOC_PREFIX_BLOCK:
            DocumentedItem(Context::TemplateBody);
            break;
        case TK_IFDEF:
        case TK_IFNDEF:
        case TK_IFPATHEXISTS:
        case TK_IFNPATHEXISTS:
        case TK_IF:
        case TK_ELSE:
        case TK_ENDIF:
            KeptDirective(code);
            break;
        default:
            return;
        }
    }
}

void APreprocessorGrammar::KeptDirective(uint32_t code) {
    Emit();
    Take();
    if (code == TK_ELSE || code == TK_ENDIF)
        return;
    if (code == TK_IF) {
        KeptCondition();
    } else {
        EmitExpected(TK_IDENT);
    }
    // The line end is kept in the body, since Conditional demands one after the condition when the
    // body is replayed.
    EmitExpected(TK_NEWLINE);
}

// Checks only that operands and operators alternate; the grouping is left to the replay, where
// Condition evaluates the tokens.
void APreprocessorGrammar::KeptCondition() {
    const DepthScope depth(*this);
    for (;;) {
        if (Peek() == '(') {
            Emit();
            Take();
            KeptCondition();
            EmitExpected(')');
        } else {
            if (Peek() == '-') {
                Emit();
                Take();
            }
            const uint32_t operand = Peek();
            if (operand != TK_INT && operand != TK_FLOAT && operand != TK_STRING && operand != TK_IDENT)
                SyntaxError();
            Emit();
            Take();
        }
        if (!IsKeptOperator(Peek()))
            return;
        Emit();
        Take();
    }
}

// Turns "T Obj(n = 1) = {x = 2;};" into a folder Obj made from the template's body, followed by
// "Obj = {x = 2;};". Arguments are bound first, UseStart writes the folder's head and starts the
// replay, ParseText reads the body, and its stored '}' and ';' close the folder.
void APreprocessorGrammar::TemplateUse(const CommentNode* doc) {
    const DepthScope depth(*this);
    const AToken* use = Current();
    APreprocessorDefinition* classTemplate = parser_.GetCurrentRecord();
    Take();
    parser_.PushCapture(nullptr);
    auto expansion =
        std::make_unique<APreprocessorExpansion>(classTemplate, use->GetFileName(), use->GetLine());
    // A copy of the template's parameter list: BindArgument swaps entries of this copy, and
    // entries not named keep their defaults.
    expansion->Arguments() = classTemplate->GetParameters();
    parser_.pending_.push_back(std::move(expansion));
    parser_.skipNewlines_ = true;
    if (Peek() != TK_IDENT)
        SyntaxError();
    const AToken* objectName = Current();
    Take();
    OptionalList([&] {
        parser_.expandArguments_ = false;
        SkipComments();
        NamedArgument();
        SkipComments();
    });
    if (Peek() != '=')
        SyntaxError();
    // Runs while '=' is still the look-ahead, so the next token read is the first of the replayed
    // body.
    UseStart(objectName, doc);
    Take();
    ParseText();
    EmitCheckExpected('}');
    EmitCheckExpected(';');
    // Writes the object's name and '=' again, so that what follows the '=' of the use becomes an
    // assignment to the finished object.
    parser_.EmitDerivedToken(TK_IDENT, objectName->GetText(), objectName);
    parser_.EmitDerivedToken('=', ACollectedStr::Collect("="), objectName);
}

// The kind of the argument shows only after its macros are expanded, so a null capture is held
// until then. A reference is copied token by token; another value is computed first and stored as
// one token, so "n = 2 * 3" binds the single token 6.
void APreprocessorGrammar::NamedArgument() {
    if (Peek() != TK_IDENT)
        SyntaxError();
    const AToken* argumentName = Current();
    Take();
    Expect('=');
    parser_.PushCapture(nullptr);
    parser_.expandArguments_ = true;
    while (Peek() == TK_MACRO_NAME)
        MacroUse();
    const uint32_t code = Peek();
    if (code == TK_IDENT) {
        parser_.PopCapture();
        BindArgument(argumentName);
        parser_.EmitDerivedToken(TK_IDENT, Current()->GetText(), Current());
        Take();
        MemberNames();
        parser_.PopCapture();
        return;
    }
    if (code == '.') {
        parser_.PopCapture();
        BindArgument(argumentName);
        parser_.EmitDerivedToken('.', ACollectedStr::Collect("."), argumentName);
        Take();
        RelativeReference();
        parser_.PopCapture();
        return;
    }
    const Value value = ValueExpression();
    parser_.PopCapture();
    BindArgument(argumentName);
    parser_.EmitDerivedToken(value.token->GetKind(), value.token->GetText(), value.token);
    parser_.PopCapture();
}

void APreprocessorGrammar::RelativeReference() {
    while (Peek() == '.') {
        EmitCheck();
        Take();
    }
    EmitExpected(TK_IDENT);
    MemberNames();
}

// Replaces the parameter's record by a new one with the same type and place in the list and leaves
// its capture open for the caller to fill and pop. The new owner has the same text, so naming an
// argument twice finds it again and the later value wins.
void APreprocessorGrammar::BindArgument(const AToken* argumentName) {
    APreprocessorExpansion& use = *parser_.pending_.back();
    for (APreprocessorDefinition*& binding : use.Arguments()) {
        if (binding->GetOwner()->GetText() != argumentName->GetText())
            continue;
        binding = parser_.NewParameter(binding->GetTypeToken(), const_cast<AToken*>(argumentName));
        parser_.PushCapture(binding);
        return;
    }
    AScriptParser::Raise(AErrorScanner_ArgumentIsNotDeclared(argumentName->GetText().GetString(),
                                                             argumentName->GetFileName().GetString(),
                                                             argumentName->GetLine()));
}

void APreprocessorGrammar::UseStart(const AToken* objectName, const CommentNode* doc) {
    const APreprocessorExpansion& use = *parser_.pending_.back();
    const AToken* templateName = use.GetDefinition()->GetOwner();
    for (const APreprocessorDefinition* binding : use.Arguments())
        if (binding->IsEmpty())
            AScriptParser::Raise(AErrorScanner_ObligatoryTemplateArgumentDefinitionExpected(
                binding->GetOwner()->GetText().GetString(), use.GetFile().GetString(), use.GetLine(),
                templateName->GetText().GetString(), templateName->GetFileName().GetString(),
                templateName->GetLine()));
    parser_.PopCapture();

    const auto emit = [&](uint32_t kind, const ACollectedStr& text) {
        return parser_.EmitDerivedToken(kind, text, objectName);
    };
    const auto emitCharacter = [&](char c) {
        return emit(static_cast<unsigned char>(c), ACollectedStr::Collect(std::string_view(&c, 1)));
    };
    emit(TK_FOLDER_CLASS, ACollectedStr::Collect("KivFolder"));
    AToken* name = emit(TK_IDENT, objectName->GetText());
    TakeComments(*name, *templateName);
    name->AddComment(doc);
    emitCharacter('=');
    emitCharacter('{');
    for (const APreprocessorDefinition* binding : use.Arguments()) {
        // An untyped parameter gets no member of its own; a typed one is written as "Type & name =
        // value;".
        if (binding->GetTypeToken() == nullptr)
            continue;
        emit(TK_IDENT, binding->GetTypeToken()->GetText());
        emitCharacter('&');
        emit(TK_IDENT, binding->GetOwner()->GetText());
        emitCharacter('=');
        for (const AToken* token = binding->GetFirst(); token != nullptr; token = token->GetNext()) {
            emit(token->GetKind(), token->GetText());
            if (token == binding->GetLast())
                break;
        }
        emitCharacter(';');
    }
    // The replay starts only after the folder's head is written, with line ends switched back on
    // for the conditionals in the body.
    parser_.Activate();
    parser_.skipNewlines_ = false;
}
