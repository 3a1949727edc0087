/*
 * Reads a text of values and ties it to an object tree that already exists, building name scopes
 * and expressions for what the text sets. Load or LoadValuesText takes in the text, ParseLoaded
 * scans it into a token list, and the parse draws codes through NextTokenCode while the On and
 * Make methods build the result. They share m_currentScope: path components move it inward, and
 * the end of a statement moves it back out. Records linked to the target's objects are noted in
 * m_linkedRecords, and the destructor detaches them again.
 */
#include "Kivlang/Parser/KivlangValueInitLoader.h"

#include "Kivlang/ExpressionMessages.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivObjectWalk.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/AExpression1Operator3Gen.h"
#include "Kivlang/Parser/AExpressionEqual3Gen.h"
#include "Kivlang/Parser/AExpressionIdRef3Gen.h"
#include "Kivlang/Parser/AExpressionTerminalValue3Gen.h"
#include "Kivlang/Parser/AExpressionVector.h"
#include "Kivlang/Parser/AGlobalNameScope.h"
#include "Kivlang/Parser/AIdNameScope.h"
#include "Kivlang/Parser/ALexScan.h"
#include "Kivlang/Parser/ANameScopeRecord.h"
#include "Kivlang/Parser/AObjectPtrData.h"
#include "Kivlang/Parser/ValueTokenScanner.h"
#include "Kivlang/ParserMessages.h"
#include "Kivlang/ScannerMessages.h"

#include <algorithm>

int kivvalueinit_parse(KivlangValueInitLoader& loader);

namespace {

// One object pointer, without a shape of sizes, to the object (none when null).
std::unique_ptr<AObjectPtrData> ScalarObjectPointer(KivObject* object, AGlobalNameScope* scope) {
    auto pointer = std::make_unique<AObjectPtrData>();
    // An empty list of dimensions means a scalar, which still has one element, written at index 0.
    pointer->SetDimensions(std::vector<int32_t>{});
    (*pointer)[0] = TObjectPtrData{object, scope};
    return pointer;
}

// The loader constructed last, until it is destroyed; GetCurrent answers null when there is none.
KivlangValueInitLoader* s_current = nullptr;

const ALexTable& ValueLexTable() {
    static const ALexTable::Handle table = MakeValueLexTable(
        {{"[ \t]+", ValueScanSkip}, {"[\n\r]", ValueScanLineEnd}, {"[\\-;={},.]", ValueScanCharacter}});
    return *table;
}

// Path components: ScopeCompleteName | ScopeInitialised, with ScopeIntermediate when more
// components follow, else ScopeIdentifier.
constexpr uint32_t kComponentFlags = 288;
// For a path a.b.c, a and b get 288 | 16 = 304 and c gets 288 | 4096 = 4384.
constexpr uint32_t kIntermediateComponent = 16;
constexpr uint32_t kLastComponent = 4096;
// A global object named as a value: ScopeGlobal | ScopeReferenced | ScopeCompleteName.
constexpr uint32_t kGlobalValueFlags = 16928;

} // namespace

// The target may be null: the global scope is made before that test, so m_currentScope is set
// either way. An m_overrideMode of 0 works on the objects' declaration scopes, another value on
// their construction scopes.
KivlangValueInitLoader::KivlangValueInitLoader(KivObject* targetRoot, KivFolder* firstLookup,
                                               KivFolder* secondLookup, int overrideMode)
    : m_targetRoot(targetRoot), m_firstLookup(firstLookup), m_secondLookup(secondLookup),
      m_overrideMode(overrideMode) {
    s_current = this;
    SetGlobalScope(NewScope<AGlobalNameScope>());
    m_currentScope = GetGlobalScope();
    if (m_targetRoot == nullptr)
        return;
    GetGlobalScope()->AttachRoot(nullptr, m_targetRoot, m_overrideMode);
    // The record is read back from the target after AttachRoot, so that the destructor finds it
    // among the linked ones and detaches it too.
    m_linkedRecords.insert(m_overrideMode != 0 ? m_targetRoot->GetConstructionScope()
                                               : m_targetRoot->GetDeclarationScope());
}

// Walks the whole target tree, so the target must still exist when the loader ends.
KivlangValueInitLoader::~KivlangValueInitLoader() {
    // A loader constructed later may have taken the place; it must stay current when this one
    // ends.
    if (s_current == this)
        s_current = nullptr;
    if (m_targetRoot == nullptr)
        return;
    const int which = m_overrideMode != 0 ? 1 : 0;
    for (KivObjectWalk walk(m_targetRoot); !walk.IsDone(); walk.Advance()) {
        KivObject* object = walk.Current();
        const ANameScopeRecord* record =
            which == 0 ? object->GetDeclarationScope() : object->GetConstructionScope();
        // Detaches an object only when its record is one this loader linked; records that came
        // from elsewhere stay attached.
        if (record != nullptr && m_linkedRecords.count(record) != 0)
            object->DetachScope(which);
    }
}

KivlangValueInitLoader* KivlangValueInitLoader::GetCurrent() {
    return s_current;
}

AGlobalNameScope* KivlangValueInitLoader::Load(const char* fileName) {
    // LoadFile answers 0 when the file cannot be found. The message has no token to point at,
    // since nothing has been scanned yet, and the caller gets null instead of a scope.
    if (LoadFile(fileName) == 0) {
        AErrorScanner_FileWasNotFound(fileName, nullptr, std::nullopt).Report(__FILE__, __LINE__);
        return nullptr;
    }
    return ParseLoaded();
}

AGlobalNameScope* KivlangValueInitLoader::LoadValuesText(const char* fileName, std::string text) {
    LoadText(fileName, std::move(text));
    return ParseLoaded();
}

// A null m_read makes NextTokenCode start from the first token, so it must be reset before Parse
// runs. The global scope is returned whatever Parse answers; that result is kept in m_parseResult.
AGlobalNameScope* KivlangValueInitLoader::ParseLoaded() {
    m_currentScope = GetGlobalScope();
    m_read = nullptr;
    currentToken_ = nullptr;
    ScanTokens();
    m_parseResult = Parse();
    return GetGlobalScope();
}

// --- Scanner -----------------------------------------------------------------------------------

void KivlangValueInitLoader::ScanTokens() {
    // A text that cannot be read ends the load with the scanner's message (a fatal error).
    m_first = ScanValueTokens(*this, {.table = &ValueLexTable()});
    currentToken_ = nullptr;
}

// --- Token source ------------------------------------------------------------------------------

int KivlangValueInitLoader::NextTokenCode() {
    // m_read is the token handed out last, and null means none yet. At the end of the list it
    // stays where it is: with three tokens, a fourth call gives the third one's code again.
    if (m_read == nullptr)
        m_read = m_first;
    else if (m_read->GetNext() != nullptr)
        m_read = m_read->GetNext();
    // Reached only when the list is empty; 0 is TK_END, so the parser sees the end at once.
    if (m_read == nullptr)
        return 0;
    return static_cast<int>(m_read->GetKind());
}

void KivlangValueInitLoader::OnAssign(AToken* equal) {
    SetSavedToken(equal);
}

// The saved token counts as already handed out, so the next NextTokenCode gives the one after it:
// reading resumes just behind the "=" kept by OnAssign.
void KivlangValueInitLoader::RewindToSavedToken() {
    m_read = GetSavedToken();
}

// The message stands at m_read, the token last given to the parser. The throw ensures that control
// does not return to the caller.
void KivlangValueInitLoader::OnSyntaxError() {
    AError_TokenUnexpected(m_read).Report(__FILE__, __LINE__);
    throw AError_TokenUnexpected(m_read); // reported as a fatal error already; never below it
}

void KivlangValueInitLoader::GrowStacks(void** states, std::size_t stateSize, AValueInitSymbol** symbols,
                                        long count, long* capacity) {
    if (!m_stacks.Grow(states, stateSize, symbols, count, capacity)) {
        // Set before OnSyntaxError, which throws, so that a parse that ran out of stack can be
        // told from a plain syntax error.
        m_exhausted = true;
        OnSyntaxError();
    }
}

// --- Names -------------------------------------------------------------------------------------

void KivlangValueInitLoader::OnPathComponent(AToken* name, bool more) {
    // Opens a scope for one name of a path, inside the scope of the name before it. The target's
    // own name gives the target; another name is looked up among the members of the current
    // scope's object, and only if that is a folder. With a target called Robot, Robot.arm starts
    // at the target and then searches it for arm.
    auto* scope = NewScope<AIdNameScope>();
    scope->Attach(m_currentScope, name, kComponentFlags | (more ? kIntermediateComponent : kLastComponent));
    KivObject* object = nullptr;
    if (m_targetRoot != nullptr && name->GetText() == m_targetRoot->GetName())
        object = m_targetRoot;
    else if (KivObject* owner = m_currentScope->GetObject(); owner != nullptr && owner->IsFolder())
        object = owner->FindMemberByName(name->GetText());
    // If the report returns, the scope still becomes current below, so the end of the statement
    // has a scope to leave.
    if (object == nullptr) {
        AError_UnresolvedObject_InValueSetParsers(name).Report(__FILE__, __LINE__);
    } else if (m_overrideMode == 0) {
        LinkObject(object, scope, 0);
        scope->GetRecord()->SetObject(object);
    } else {
        // The value is evaluated again, with the file's initialiser; a folder keeps its links.
        if (KivValue* value = KivValue::DynamicCast(object)) {
            LinkObject(value, scope, 1);
            value->ClearEvaluated();
            value->ResetForMoment(EvalMoment::Const);
        }
        scope->GetRecord()->SetObject(object);
    }
    m_currentScope = scope;
}

// Attaching and noting belong together: a record attached without being put in m_linkedRecords
// would stay on the object after the loader is gone.
void KivlangValueInitLoader::LinkObject(KivObject* object, ANameScope* scope, int which) {
    object->AttachScope(scope->GetRecord(), scope, which);
    m_linkedRecords.insert(scope->GetRecord());
}

// Falls back to the global scope when no complete name encloses the current one, so m_currentScope
// does not become null.
void KivlangValueInitLoader::ReturnToEnclosingScope() {
    ANameScope* enclosing = m_currentScope->FindEnclosingCompleteName();
    m_currentScope = enclosing != nullptr ? enclosing : GetGlobalScope();
}

// The current scope is still that of the path's last name here. The initialiser must be set before
// the return to the enclosing scope, or it would land on the wrong scope.
void KivlangValueInitLoader::OnValueStatement(AToken* equal, AExpression3Gen* value) {
    auto* initialiser = NewExpression<AExpressionEqual3Gen>(m_currentScope, equal, value);
    m_currentScope->SetInitialiser(initialiser);
    ReturnToEnclosingScope();
}

void KivlangValueInitLoader::OnBodyStatementEnd() {
    ReturnToEnclosingScope();
}

// --- Values ------------------------------------------------------------------------------------

AExpression3Gen* KivlangValueInitLoader::MakeInteger(AToken* token) {
    return NewIntLiteral(*this, m_currentScope, token);
}

AExpression3Gen* KivlangValueInitLoader::MakeNumber(AToken* token) {
    return NewNumberLiteral(*this, m_currentScope, token);
}

AExpression3Gen* KivlangValueInitLoader::MakeString(AToken* token) {
    return NewStringLiteral(*this, m_currentScope, token);
}

void KivlangValueInitLoader::BeginObjectName(AToken* first) {
    // Drops the previous name. MakeObjectName and ResolveCompleteName read the front of
    // m_objectName, so this must run before them, with ExtendObjectName adding the further
    // components in between.
    m_objectName.assign(1, first);
}

void KivlangValueInitLoader::ExtendObjectName(AToken* next) {
    m_objectName.push_back(next);
}

// The first folder wins; the second is searched only when the first is absent or lacks the name. A
// miss is not reported here, because MakeObjectName then tries the name as a complete one.
KivObject* KivlangValueInitLoader::FindGlobalObject(const AToken* name) const {
    KivObject* object = m_firstLookup != nullptr ? m_firstLookup->FindMemberByName(name->GetText()) : nullptr;
    if (object == nullptr && m_secondLookup != nullptr)
        object = m_secondLookup->FindMemberByName(name->GetText());
    return object;
}

// Tries the trees of the target and of both lookup folders in that order, each from its root. The
// first component must equal the root's name and the rest are followed member by member; the first
// full match is returned.
KivObject* KivlangValueInitLoader::ResolveCompleteName() const {
    std::size_t failed = 0; // the deepest component that named nothing
    for (KivObject* tree : {static_cast<KivObject*>(m_targetRoot), static_cast<KivObject*>(m_firstLookup),
                            static_cast<KivObject*>(m_secondLookup)}) {
        if (tree == nullptr)
            continue;
        KivObject* object = tree->GetRoot() != nullptr ? tree->GetRoot() : tree;
        if (object->GetName() != m_objectName.front()->GetText())
            continue;
        // A name of one component skips this loop and gives the root itself.
        for (std::size_t i = 1; object != nullptr && i < m_objectName.size(); ++i) {
            object = object->FindMemberByName(m_objectName[i]->GetText());
            if (object == nullptr)
                failed = std::max(failed, i);
        }
        if (object != nullptr)
            return object;
    }
    // Points at the component where the search got furthest. For World.robot.arm, if one tree
    // lacks robot (1) and another has robot but not arm (2), failed is 2 and the message names
    // arm; if no root is called World it stays 0.
    AError_UnresolvedObject(m_objectName[failed]).Report(__FILE__, __LINE__);
    return nullptr;
}

AExpression3Gen* KivlangValueInitLoader::MakeObjectName() {
    AToken* token = m_objectName.front();
    KivObject* global = m_objectName.size() == 1 ? FindGlobalObject(token) : nullptr;
    KivObject* object = global != nullptr ? global : ResolveCompleteName();
    auto* scope = NewScope<AGlobalNameScope>();
    scope->AttachWithObject(m_currentScope, token, object, kGlobalValueFlags);
    // The test is on how the name was found, not on its length: a single name that matches only a
    // tree's root becomes a pointer. An unresolved name, if its report returns, becomes a pointer
    // to no object.
    if (global != nullptr)
        return NewExpression<AExpressionIdRef3Gen>(m_currentScope, token, scope);
    // A complete name is what object pointers write: it reads back as a pointer to the object.
    return NewExpression<AExpressionTerminalValue3Gen>(m_currentScope, token,
                                                       ScalarObjectPointer(object, scope));
}

// A null object pointer; the semicolon gives the expression its place in the text.
AExpression3Gen* KivlangValueInitLoader::MakeNoObject(AToken* semicolon) {
    return NewExpression<AExpressionTerminalValue3Gen>(m_currentScope, semicolon,
                                                       ScalarObjectPointer(nullptr, nullptr));
}

// The first element is required, so a vector made here is never empty; AppendToVector adds the
// later ones in call order.
AExpression3Gen* KivlangValueInitLoader::MakeVector(AToken* brace, AExpression3Gen* first) {
    auto* vector = NewExpression<AExpressionVector>(m_currentScope, brace);
    vector->Append(first);
    return vector;
}

void KivlangValueInitLoader::AppendToVector(AExpression3Gen* vector, AExpression3Gen* element) {
    // The cast is unchecked: the expression passed must be one that MakeVector returned.
    static_cast<AExpressionVector*>(vector)->Append(element);
}

// The sign is not folded into the literal: -3 becomes an operator node at the minus, with the
// literal 3 as its operand.
AExpression3Gen* KivlangValueInitLoader::MakeNegation(AToken* minus, AExpression3Gen* operand) {
    return NewExpression<AExpression1Operator3Gen>(m_currentScope, minus, 0, operand);
}
