/*
 * Builds a tree of name scopes and value expressions from a token list and hangs it on a target
 * folder. ScanAll makes the list and has to run before Parse, whose grammar fetches tokens through
 * NextTokenCode and calls the On and Make methods as it recognises pieces. These calls share three
 * scopes: the folder that new names go under, the name read last, and the member whose value is
 * being read. They must therefore come in script order. Problems in names are reported and the
 * building goes on.
 */
#include "gui/WorkspaceParser/AKivWorkspaceParser.h"

#include "Kivlang/KivFolder.h"
#include "Kivlang/KivObjectWalk.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/Parser/AConstructNameScope.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/AExpressionEqual3Gen.h"
#include "Kivlang/Parser/AExpressionIdRef3Gen.h"
#include "Kivlang/Parser/AExpressionTerminalValue3Gen.h"
#include "Kivlang/Parser/AExpressionUninitialized.h"
#include "Kivlang/Parser/AExpressionVector.h"
#include "Kivlang/Parser/AGlobalNameScope.h"
#include "Kivlang/Parser/AIdNameScope.h"
#include "Kivlang/Parser/ALexScan.h"
#include "Kivlang/Parser/ANameScopeRecord.h"
#include "Kivlang/Parser/ValueTokenScanner.h"
#include "Kivlang/ParserMessages.h"
#include "core/AStdUsrMsg.h"
#include "core/AUsrMsg.h"
#include "gui/workspace/KivWorkspaceGlobalRoot.h"

#include <memory>

namespace {

// Set by the constructor and emptied by the destructor; a parser made later takes the place of an
// earlier one.
AKivWorkspaceParser* s_running = nullptr;

const ALexTable& WorkspaceLexTable() {
    // The sign is part of the number rows, so "-12" fits the integer row as a whole, while "- 12"
    // does not, because no number row admits a blank. A real needs digits after its point: ".5"
    // fits a row, "5." fits none.
    static const ALexPattern rows[] = {
        {"[ \t]+", ValueScanSkip},
        {"[\n\r]", ValueScanLineEnd},
        {"[\\-;={},]", ValueScanCharacter},
        {"[_a-zA-Z][_0-9a-zA-Z]*", AKivWorkspaceParser::TokenIdentifier},
        {"-?[0-9]+", AKivWorkspaceParser::TokenInteger},
        {"-?[0-9]*[.][0-9]+", AKivWorkspaceParser::TokenReal},
        {"-?[0-9]+[eE][-+]?[0-9]+", AKivWorkspaceParser::TokenReal},
        {"-?[0-9]*[.][0-9]+[eE][-+]?[0-9]+", AKivWorkspaceParser::TokenReal},
        {"-?1\\.#IND", ValueScanNotANumber},
        // Any character but the double quote and the line break; bytes of UTF-8 sequences read
        // through the column of the byte 1.
        {"\"[\t\r !#-~\x01]*\"", AKivWorkspaceParser::TokenString},
        {nullptr, 0},
    };
    // Being static, the table is built on the first call, and the reference handed out stays valid
    // for later scans.
    static const ALexTable::Handle table = MakeLexTable(rows);
    return *table;
}

// A name written by the user that declares or initialises a member.
constexpr uint32_t kMemberNameFlags = ScopeCompleteName | ScopeIdentifier;
// A global object named in the script.
constexpr uint32_t kGlobalNameFlags = ScopeGlobal | ScopeCompleteName | ScopeIdentifier;

} // namespace

AKivWorkspaceParser::AKivWorkspaceParser(KivFolder* target) : m_target(target) {
    s_running = this;
}

AKivWorkspaceParser::~AKivWorkspaceParser() {
    // The scopes and expressions die with the parser: nothing of the target may point at them.
    if (m_target != nullptr)
        ClearWorkspaceLinks(*m_target);
    // Only the parser that still holds the slot empties it, so destroying an older one leaves a
    // newer one registered.
    if (s_running == this)
        s_running = nullptr;
}

AKivWorkspaceParser* AKivWorkspaceParser::GetRunning() {
    return s_running;
}

void AKivWorkspaceParser::ReportAndGoOn(const AUsrIO::AStdUsrMsg& message) {
    // Report may throw the message itself. Catching it here lets a grammar callback return
    // normally, so the parse keeps its state; exceptions of other types still pass through.
    try {
        message.Report(__FILE__, __LINE__);
    } catch (const AUsrIO::AStdUsrMsg& thrown) {
        AUsrIO::AUsrMsg::WriteToLog(thrown);
    }
}

// --- Scanner -----------------------------------------------------------------------------------

void AKivWorkspaceParser::ScanAll() {
    // The position is dropped before the list is replaced, so that it does not point into the list
    // of an earlier scan.
    m_current = nullptr;
    // Messages are logged and the scan reads on.
    m_first = ScanValueTokens(
        *this,
        {.table = &WorkspaceLexTable(), .keepsByteAfterUnexpectedText = true, .report = &ReportAndGoOn});
    currentToken_ = nullptr;
}

// --- Token source ------------------------------------------------------------------------------

int AKivWorkspaceParser::NextTokenCode() {
    // A null position means "before the first token", which is how Parse starts. On the last token
    // the position no longer moves, so further calls repeat its code; with no list at all the
    // answer is 0.
    if (m_current == nullptr)
        m_current = m_first;
    else if (m_current->GetNext() != nullptr)
        m_current = m_current->GetNext();
    return m_current != nullptr ? static_cast<int>(m_current->GetKind()) : 0;
}

void AKivWorkspaceParser::OnAssign(AToken* equal) {
    m_assign = equal;
}

void AKivWorkspaceParser::RewindToAssign() {
    // The next NextTokenCode call then gives the token after the "=", so the right-hand side is
    // read a second time. OnAssign must have run before; it remembers only the latest "=".
    m_current = m_assign;
}

AGlobalNameScope* AKivWorkspaceParser::Parse() {
    m_current = nullptr;
    m_syntaxErrorReported = false;
    // The result code is kept apart from the returned scope: a parse that ended in a syntax error
    // can still return a root holding what was built until then.
    m_parseResult = RunGrammar();
    return GetGlobalScope();
}

void AKivWorkspaceParser::OnSyntaxError() {
    if (m_syntaxErrorReported)
        return;
    // One message per Parse gets through. When GrowStacks has already reported full stacks, a
    // further call for the same failure adds nothing.
    m_syntaxErrorReported = true;
    ReportAndGoOn(AError_TokenUnexpected(m_current));
}

void AKivWorkspaceParser::GrowStacks(void** states, std::size_t stateSize, AKivWorkspaceSymbol** symbols,
                                     long count, long* capacity) {
    if (!m_stacks.Grow(states, stateSize, symbols, count, capacity))
        OnSyntaxError(); // the parse then stops: the stacks stay full
}

// --- Names and members ---------------------------------------------------------------------------

KivObject* AKivWorkspaceParser::FindGlobalObject(const AToken* name) {
    KivObject* object = nullptr;
    KivlangApp* app = KivlangApp::GetApp();
    if (KivFolder* global = app != nullptr ? app->GetGlobalRoot() : nullptr)
        object = global->FindMemberByName(name->GetText());
    // The constants are asked only when the application's root has no such member, so a member
    // there hides a constant of the same name.
    if (object == nullptr)
        if (KivWorkspaceGlobalRoot* workspace = KivWorkspaceGlobalRoot::GetInstance())
            object = workspace->FindMemberByName(name->GetText());
    return object;
}

void AKivWorkspaceParser::OnRootBegin(AToken* rootName) {
    auto* root = NewScope<AGlobalNameScope>();
    root->AttachRoot(rootName, m_target, 0);
    SetGlobalScope(root);
    // Until a name is read the root plays all three parts, so the callbacks that follow find a
    // scope to work on.
    m_folderScope = m_valueScope = m_declarationScope = root;
}

void AKivWorkspaceParser::OnName(AToken* name) {
    // In "Placement = Maximized;", if only Maximized names a global object, Placement becomes a
    // member scope below the current folder and Maximized a global scope tied to the object found.
    KivObject* global = FindGlobalObject(name);
    if (global == nullptr) {
        auto* scope = NewScope<AIdNameScope>();
        scope->Attach(m_folderScope, name, kMemberNameFlags);
        scope->GetRecord()->AddScope(scope);
        m_declarationScope = scope;
        return;
    }
    if (!m_folderScope->HasFlags(ScopeUsedAsFolder))
        ReportAndGoOn(AError_IncorrectGlobalObjectUse(name));
    auto* scope = NewScope<AGlobalNameScope>();
    scope->AttachWithObject(m_folderScope, name, global, kGlobalNameFlags);
    m_declarationScope = scope;
}

void AKivWorkspaceParser::OnClassAndName(AToken* className, AToken* name) {
    // Nothing is constructed from it: the load passes of a restore construct nothing.
    auto* scope = NewScope<AConstructNameScope>();
    // Unlike OnName, this does no global lookup: with a class in front, the name declares a member
    // of the current folder even if a global object is called the same.
    scope->Attach(m_folderScope, name, kMemberNameFlags | ScopeDeclaration);
    scope->GetRecord()->AddDeclaringScope(scope);
    m_declarationScope = scope;
}

void AKivWorkspaceParser::CheckDeclarationIsNotGlobal() const {
    if (m_declarationScope->HasFlags(ScopeGlobal))
        ReportAndGoOn(AError_IncorrectGlobalObjectUse(m_declarationScope->GetNameToken()));
}

void AKivWorkspaceParser::OnFolderBegin() {
    CheckDeclarationIsNotGlobal();
    // OnFolderEnd looks for this mark when it climbs; a folder scope without it would be passed
    // over when one of its subfolders closes.
    m_declarationScope->MarkInitialised(ScopeUsedAsFolder);
    m_folderScope = m_declarationScope;
}

void AKivWorkspaceParser::OnFolderEnd() {
    // The climb starts at the parent, so the folder being closed cannot find itself. Closing Sub
    // inside Data leads back to Data; with no marked scope above, the global scope takes over.
    ANameScope* enclosing = m_folderScope->GetParent();
    while (enclosing != nullptr && !enclosing->HasFlags(ScopeUsedAsFolder))
        enclosing = enclosing->GetParent();
    m_folderScope = enclosing != nullptr ? enclosing : GetGlobalScope();
}

void AKivWorkspaceParser::OnValueBegin() {
    CheckDeclarationIsNotGlobal();
    m_declarationScope->MarkInitialised(ScopeUsedAsValue);
    // Names inside the value are attached beside the member, not below it. The value scope holds
    // on to the member, because OnName moves the declaration scope to each name it reads.
    m_folderScope = m_declarationScope->GetParent();
    m_valueScope = m_declarationScope;
}

void AKivWorkspaceParser::OnValueMemberEnd(AToken* equal, AExpression3Gen* value) {
    auto* assignment = NewExpression<AExpressionEqual3Gen>(m_valueScope, equal, value);
    m_valueScope->SetInitialiser(assignment);
    ANameScope* enclosing = m_valueScope->GetParent();
    while (enclosing != nullptr && !enclosing->HasFlags(ScopeUsedAsFolder))
        enclosing = enclosing->GetParent();
    m_folderScope = enclosing != nullptr ? enclosing : GetGlobalScope();
    // The Make methods hand this scope to their expressions, so OnValueBegin has to come before
    // the next value is built.
    m_valueScope = nullptr;
}

// --- Values ------------------------------------------------------------------------------------

AExpression3Gen* AKivWorkspaceParser::MakeUninitialized(AToken* semicolon) {
    return NewExpression<AExpressionUninitialized>(m_valueScope, semicolon);
}

AExpression3Gen* AKivWorkspaceParser::MakeInteger(AToken* token, bool negate) {
    auto data = std::make_unique<AIntData>();
    data->SetDimensions(std::vector<int32_t>{});
    // The sign is applied in 64 bits before narrowing: 2147483648 does not fit an int32_t, but its
    // negative does.
    const int64_t value = token->GetIntValue();
    (*data)[0] = static_cast<int32_t>(negate ? -value : value);
    return NewExpression<AExpressionTerminalValue3Gen>(m_valueScope, token, std::move(data));
}

AExpression3Gen* AKivWorkspaceParser::MakeReal(AToken* token, bool negate) {
    auto data = std::make_unique<AFloatData>();
    data->SetDimensions(std::vector<int32_t>{});
    (*data)[0] = negate ? -token->GetDoubleValue() : token->GetDoubleValue();
    return NewExpression<AExpressionTerminalValue3Gen>(m_valueScope, token, std::move(data));
}

AExpression3Gen* AKivWorkspaceParser::MakeString(AToken* token) {
    return NewStringLiteral(*this, m_valueScope, token);
}

AExpression3Gen* AKivWorkspaceParser::MakeList(AToken* brace, AExpression3Gen* first) {
    auto* list = NewExpression<AExpressionVector>(m_valueScope, brace);
    list->Append(first);
    return list;
}

void AKivWorkspaceParser::AppendToList(AExpression3Gen* list, AExpression3Gen* element) {
    // The cast is unchecked, so the list must be a node that MakeList returned.
    static_cast<AExpressionVector*>(list)->Append(element);
}

AExpression3Gen* AKivWorkspaceParser::MakeReference(AToken* name) {
    // The name is not looked up again: the reference goes to whatever scope OnName left behind, so
    // no other name may be read in between.
    m_declarationScope->MarkReferenced(ScopeUsedAsValue);
    return NewExpression<AExpressionIdRef3Gen>(m_valueScope, name, m_declarationScope);
}

// --- Restoring ---------------------------------------------------------------------------------

void ClearWorkspaceLinks(KivFolder& target) {
    for (KivObjectWalk walk(&target); !walk.IsDone(); walk.Advance()) {
        KivObject* object = walk.Current();
        object->DetachScope(0);
        // Objects that are not values have no defining expression to clear and lose only their
        // scope link.
        if (KivValue* value = KivValue::DynamicCast(object))
            value->SetDefiningExpression(nullptr);
    }
}
