/*
 * Builds the scopes and expression trees of a model as the parser recognises its statements. The
 * steps share their state through scope members: m_folderScope is where names are declared,
 * m_nameScope the path read last, m_valueScope the object whose value is being read, and
 * m_referenceScope a reference waiting for its target. An open step sets them, the expression
 * steps build on m_valueScope, and the matching close or end step attaches the result or leaves
 * the folder. The calls must follow the order of the text, since each name read replaces
 * m_nameScope.
 */
#include "Kivlang/Parser/AModelGrammar.h"

#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/Parser/AConstructNameScope.h"
#include "Kivlang/Parser/AConstructRefNameScope.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/AExpression1Operator3Gen.h"
#include "Kivlang/Parser/AExpression2Operator3Gen.h"
#include "Kivlang/Parser/AExpressionEqual3Gen.h"
#include "Kivlang/Parser/AExpressionFunction.h"
#include "Kivlang/Parser/AExpressionIdRef3Gen.h"
#include "Kivlang/Parser/AExpressionTerminalValue3Gen.h"
#include "Kivlang/Parser/AExpressionVector.h"
#include "Kivlang/Parser/AGlobalNameScope.h"
#include "Kivlang/Parser/ANameResolution.h"
#include "Kivlang/Parser/ANameScopeRecord.h"
#include "Kivlang/Parser/AObjectPtrData.h"
#include "Kivlang/Parser/AParseTree.h"
#include "Kivlang/Parser/AToken.h"
#include "Kivlang/ParserMessages.h"
#include "Kivlang/ScannerMessages.h"

#include <cstring>
#include <string>

namespace {

// Room for the deepest nesting that the preprocessor passes on (2500 levels of folders take
// about six entries each), with room to spare.
constexpr long kMaxStackDepth = 30000;

// Moves the documentation comments of `from` to `to` (both may be null).
void MoveComments(AToken* to, const AToken* from) {
    if (to != nullptr && from != nullptr && to != from)
        TakeComments(*to, *from);
}

// An empty dimension list makes the data a scalar, whose one element MakeObjectPointer then fills
// as [0].
template <typename Data> std::unique_ptr<Data> ScalarData() {
    auto data = std::make_unique<Data>();
    data->SetDimensions(std::vector<int32_t>{});
    return data;
}

} // namespace

AModelGrammar::AModelGrammar(AParseTree& tree, AToken* firstToken, KivObject* modelRoot)
    : m_tree(tree), m_first(firstToken), m_modelRoot(modelRoot) {}

int ParseModelGrammar(AParseTree& tree, AToken* firstToken, KivObject* modelRoot) {
    AModelGrammar grammar(tree, firstToken,
                          modelRoot != nullptr ? modelRoot
                                               : static_cast<KivObject*>(KivTreeRoots::GetModelRoot()));
    return grammar.Parse();
}

// --- Token source ------------------------------------------------------------------------------

void AModelGrammar::StopPoint() {
    IKivano::I2KivanoApp::StopPoint();
}

void AModelGrammar::RewindToSavedToken() {
    m_current = m_tree.GetSavedToken();
}

// Doubles both stacks up to kMaxStackDepth: a capacity of 20000 becomes 30000, not 40000, and the
// next call is refused. A refusal sets m_exhausted, reports the limit and leaves the caller's
// pointers and capacity as they were.
void AModelGrammar::GrowStacks(void** states, std::size_t stateSize, AModelGrammarSymbol** symbols,
                               long count, long* capacity) {
    if (*capacity >= kMaxStackDepth) {
        // Said as the limit it is: the token at which the parse went too deep is no error itself.
        m_exhausted = true;
        const std::string text(AToken::TextOf(m_current));
        AErrorScanner_Unexpected(text.c_str(), static_cast<int>(kMaxStackDepth), "parse stack entries",
                                 m_current != nullptr ? m_current->GetFileName().GetString() : nullptr,
                                 m_current != nullptr ? m_current->GetLine() : 0)
            .Report(__FILE__, __LINE__);
        return;
    }
    const long grown = std::min(*capacity * 2, kMaxStackDepth);
    // After an earlier growth *states and *symbols point into the member vectors, so the live
    // entries are copied to new vectors before the moves below release the old storage. Only then
    // can the caller's pointers be set.
    std::vector<unsigned char> newStates(static_cast<std::size_t>(grown) * stateSize);
    std::memcpy(newStates.data(), *states, static_cast<std::size_t>(count) * stateSize);
    std::vector<AModelGrammarSymbol> newSymbols(static_cast<std::size_t>(grown));
    std::copy(*symbols, *symbols + count, newSymbols.begin());
    m_stateStack = std::move(newStates);
    m_symbolStack = std::move(newSymbols);
    *states = m_stateStack.data();
    *symbols = m_symbolStack.data();
    *capacity = grown;
}

// --- Shared steps ------------------------------------------------------------------------------

bool AModelGrammar::InsideTemplate() const {
    return m_tree.GetTemplateInstance() != nullptr;
}

void AModelGrammar::OpenMemberInit(AToken* var, AToken* name, AToken* equal) {
    if (var != nullptr && !InsideTemplate())
        AError_OnlyAllowedInsideClassTemplate(var).Report(__FILE__, __LINE__);
    m_nameScope->CheckGlobalObjectUse(true);
    m_nameScope->SetVarMark(var != nullptr);
    if (InsideTemplate())
        m_nameScope->SetTemplateInstance(m_tree.GetTemplateInstance());
    m_nameScope->MarkInitialised(ScopeUsedAsValue);
    // Kept apart from m_nameScope, because names inside the value replace that one while the
    // initialiser still belongs to this member.
    m_valueScope = m_nameScope;
    if (equal != nullptr)
        MoveComments(name, equal);
}

// Unlike DeclareFolder this leaves m_folderScope alone, so the next statement declares its name
// beside this one. m_valueScope stays set until CloseWithValue or CloseWithoutValue clears it, so
// one of them has to follow.
void AModelGrammar::OpenValueDeclaration(AToken* var, AToken* classToken, AToken* name, AToken* equal) {
    if (var != nullptr && !InsideTemplate())
        AError_OnlyAllowedInsideClassTemplate(var).Report(__FILE__, __LINE__);
    CheckNameNotGlobal(name);
    auto* scope = m_tree.NewScope<AConstructNameScope>();
    scope->SetVarMark(var != nullptr);
    if (InsideTemplate())
        scope->SetTemplateInstance(m_tree.GetTemplateInstance());
    scope->Declare(m_folderScope, classToken, name, ScopeValueDeclarationUse);
    m_valueScope = scope;
    MoveComments(name, classToken);
    if (equal != nullptr)
        MoveComments(name, equal);
}

// Declares first and enters afterwards: the new scope belongs to the old m_folderScope and only
// then becomes the folder for the statements that follow. Each call needs its OnFolderEnd or
// OnTemplateEnd to go back to the parent.
ANameScope* AModelGrammar::DeclareFolder(AToken* var, AToken* classToken, AToken* name, AToken* equal) {
    if (var != nullptr && !InsideTemplate())
        AError_OnlyAllowedInsideClassTemplate(var).Report(__FILE__, __LINE__);
    CheckNameNotGlobal(name);
    auto* scope = m_tree.NewScope<AConstructNameScope>();
    scope->SetVarMark(var != nullptr);
    if (InsideTemplate())
        scope->SetTemplateInstance(m_tree.GetTemplateInstance());
    scope->Declare(m_folderScope, classToken, name, ScopeFolderDeclarationUse);
    m_folderScope = scope;
    scope->GetRecord()->SetBodyScope(scope);
    MoveComments(name, classToken);
    MoveComments(name, equal);
    return scope;
}

// Ends a declaration or member that has no value expression. With a null defaultToken it just gets
// no initialiser; with a token it is also marked as default, which is an error outside a template.
void AModelGrammar::CloseWithoutValue(AToken* name, AToken* end, AToken* defaultToken) {
    if (defaultToken != nullptr && !InsideTemplate())
        AError_OnlyAllowedInsideClassTemplate(defaultToken).Report(__FILE__, __LINE__);
    m_valueScope->SetInitialiser(nullptr);
    if (defaultToken != nullptr)
        m_valueScope->SetDefaultMark();
    MoveComments(name, end);
    m_valueScope = nullptr;
}

void AModelGrammar::CloseWithValue(AToken* name, AToken* equal, AExpression3Gen* value, AToken* end) {
    auto* initialiser = m_tree.NewExpression<AExpressionEqual3Gen>(m_valueScope, equal, value);
    m_valueScope->SetInitialiser(initialiser);
    m_valueScope = nullptr;
    MoveComments(name, end);
}

// --- Statements --------------------------------------------------------------------------------

void AModelGrammar::OnModelEnd(AToken* mainEnd) {
    // OnMainBlockEnd sets m_mainEnd, so null here means that no main block was completed.
    if (m_mainEnd == nullptr)
        AError_MainWasNotInitialized(mainEnd).Report(__FILE__, __LINE__);
}

void AModelGrammar::OnMainName(AToken* name) {
    name->Expect(ModelRootName().GetView());
}

void AModelGrammar::OnMainOpen(AToken* name, AToken* equal) {
    // A tree that already has a global scope keeps it, so a further main block adds to the same
    // scope instead of attaching the root anew.
    if (m_tree.GetGlobalScope() == nullptr) {
        auto* global = m_tree.NewScope<AGlobalNameScope>();
        global->AttachRoot(name, m_modelRoot, 0);
        m_tree.SetGlobalScope(global);
    }
    m_folderScope = m_tree.GetGlobalScope();
    m_nameScope = m_tree.GetGlobalScope();
    MoveComments(name, equal);
}

void AModelGrammar::OnMainBlockEnd(AToken* name, AToken* end) {
    MoveComments(name, end);
    m_mainEnd = end;
}

void AModelGrammar::OnTemplateOpen(AToken* folderClass, AToken* name, AToken* equal) {
    ANameScope* scope = DeclareFolder(nullptr, folderClass, name, equal);
    // Added only after DeclareFolder, which reads the current template instance for the new scope;
    // added earlier, the template's folder could be given itself as its instance.
    m_tree.GetTemplateInstances().push_back(scope);
}

void AModelGrammar::OnTemplateEnd(AToken* name, AToken* end) {
    m_folderScope = m_folderScope->GetParent();
    MoveComments(name, end);
    if (!m_tree.GetTemplateInstances().empty())
        m_tree.GetTemplateInstances().pop_back();
}

// Makes the scope of the path the current folder, so the statements of the body land there
// although no new folder is declared. The record learns its body scope here, as it does in
// DeclareFolder.
void AModelGrammar::OnPathBodyOpen(AToken* name, AToken* equal) {
    m_nameScope->CheckGlobalObjectUse(true);
    m_nameScope->SetVarMark(false);
    if (InsideTemplate())
        m_nameScope->SetTemplateInstance(m_tree.GetTemplateInstance());
    m_nameScope->MarkInitialised(ScopeUsedAsFolder);
    m_folderScope = m_nameScope;
    m_nameScope->GetRecord()->SetBodyScope(m_nameScope);
    MoveComments(name, equal);
}

void AModelGrammar::OnPathBodyEnd(AToken* name, AToken* end) {
    // A path can have several components, each with its own scope, so the direct parent may be
    // just a middle one. Stepping up by GetParent, as OnFolderEnd does, could stop there.
    m_folderScope = m_folderScope->FindEnclosingCompleteName();
    MoveComments(name, end);
}

void AModelGrammar::OnFolderOpen(AToken* var, AToken* classToken, AToken* name, AToken* equal) {
    DeclareFolder(var, classToken, name, equal);
}

void AModelGrammar::OnFolderEnd(AToken* name, AToken* end) {
    m_folderScope = m_folderScope->GetParent();
    MoveComments(name, end);
}

void AModelGrammar::OnPathDefault(AToken* name, AToken* equal, AToken* defaultToken, AToken* end) {
    OpenMemberInit(nullptr, name, equal);
    CloseWithoutValue(name, end, defaultToken);
}

// A default is an error on a declaration in either case; the template instance only decides which
// message is reported.
void AModelGrammar::OnDeclarationDefault(AToken* defaultToken) {
    if (ANameScope* instance = m_tree.GetTemplateInstance())
        AError_DefaultIsNotAllovedForKivlangConstructed(instance->GetNameToken(), defaultToken)
            .Report(__FILE__, __LINE__);
    else
        AError_OnlyAllowedInsideClassTemplate(defaultToken).Report(__FILE__, __LINE__);
}

void AModelGrammar::OnVarDeclarationWithoutValue(AToken* var, AToken* classToken, AToken* name, AToken* end) {
    OpenValueDeclaration(var, classToken, name, nullptr);
    CloseWithoutValue(name, end, nullptr);
}

void AModelGrammar::OnVarName(AToken* name) {
    m_nameScope = MakeNameComponentScope(m_tree, m_folderScope, name, NameComponentMore);
}

void AModelGrammar::OnVarNameWithoutValue(AToken* var, AToken* name, AToken* end) {
    OnVarName(name);
    OpenMemberInit(var, name, nullptr);
    CloseWithoutValue(name, end, nullptr);
}

void AModelGrammar::OnVarNameValueOpen(AToken* var, AToken* name, AToken* equal) {
    OnVarName(name);
    OpenMemberInit(var, name, equal);
}

void AModelGrammar::OnVarNameDefault(AToken* var, AToken* name, AToken* equal, AToken* defaultToken,
                                     AToken* end) {
    OnVarName(name);
    OpenMemberInit(var, name, equal);
    CloseWithoutValue(name, end, defaultToken);
}

void AModelGrammar::OnReferenceOpen(AToken* classToken, AToken* name, AToken* equal) {
    CheckNameNotGlobal(name);
    m_referenceScope = m_tree.NewScope<AConstructRefNameScope>();
    m_referenceScope->Declare(m_folderScope, classToken, name);
    MoveComments(name, classToken);
    MoveComments(name, equal);
}

// By now m_nameScope is the target path, while m_referenceScope still holds the reference from
// OnReferenceOpen. The separate member is needed because reading the target replaces m_nameScope.
void AModelGrammar::OnReferenceEnd(AToken* name, AToken* end) {
    m_nameScope->CheckGlobalObjectUse(true);
    m_nameScope->MarkReferenced(ScopeUsedAsFolder);
    m_referenceScope->SetTarget(m_nameScope);
    MoveComments(name, end);
}

void AModelGrammar::OnUnexpectedCurrentToken() {
    AError_TokenUnexpected(m_current).Report(__FILE__, __LINE__);
}

void AModelGrammar::OnClassTemplateInsideMain() {
    AError_ClassTemplateIsNotAllowedInsideMain(m_current).Report(__FILE__, __LINE__);
}

void AModelGrammar::OnAssign(AToken* equal) {
    m_tree.SetSavedToken(equal);
}

// --- Expressions -------------------------------------------------------------------------------

AExpression3Gen* AModelGrammar::MakeIntLiteral(AToken* token) {
    return NewIntLiteral(m_tree, m_valueScope, token);
}

AExpression3Gen* AModelGrammar::MakeNumberLiteral(AToken* token) {
    return NewNumberLiteral(m_tree, m_valueScope, token);
}

AExpression3Gen* AModelGrammar::MakeStringLiteral(AToken* token) {
    return NewStringLiteral(m_tree, m_valueScope, token);
}

// No object is looked up here: the element gets a null pointer together with the scope of the
// name, which keeps the target known.
AExpression3Gen* AModelGrammar::MakeObjectPointer(AToken* ampersand) {
    m_nameScope->CheckGlobalObjectUse(true);
    m_nameScope->MarkReferenced(ScopeUsedAsValue);
    auto data = ScalarData<AObjectPtrData>();
    (*data)[0] = TObjectPtrData{nullptr, m_nameScope};
    return m_tree.NewExpression<AExpressionTerminalValue3Gen>(m_valueScope, ampersand, std::move(data));
}

AExpression3Gen* AModelGrammar::MakeVector(AToken* brace, AExpression3Gen* first) {
    auto* vector = m_tree.NewExpression<AExpressionVector>(m_valueScope, brace);
    vector->Append(first);
    return vector;
}

void AModelGrammar::AppendToVector(AExpression3Gen* vector, AExpression3Gen* element) {
    // The cast is unchecked, so `vector` must come from MakeVector; AppendArgument likewise needs
    // a call from MakeCall.
    static_cast<AExpressionVector*>(vector)->Append(element);
}

// Takes the function's scope from m_nameScope, so it has to run before the arguments are read, as
// a name among them would replace it. Unlike MakeNameReference it marks no reference.
AExpression3Gen* AModelGrammar::MakeCall(AToken* name) {
    return m_tree.NewExpression<AExpressionFunction>(m_valueScope, name, m_nameScope);
}

void AModelGrammar::AppendArgument(AExpression3Gen* call, AExpression3Gen* argument) {
    static_cast<AExpressionFunction*>(call)->Append(argument);
}

AExpression3Gen* AModelGrammar::MakeUnary(AToken* op, int code, AExpression3Gen* operand) {
    return m_tree.NewExpression<AExpression1Operator3Gen>(m_valueScope, op, code, operand);
}

AExpression3Gen* AModelGrammar::MakeBinary(AToken* op, int code, AExpression3Gen* left,
                                           AExpression3Gen* right) {
    return m_tree.NewExpression<AExpression2Operator3Gen>(m_valueScope, op, code, left, right);
}

// Takes m_nameScope at once: in a sum of two names the second replaces it before MakeBinary joins
// both.
AExpression3Gen* AModelGrammar::MakeNameReference(AToken* name) {
    m_nameScope->CheckGlobalObjectUse(true);
    m_nameScope->MarkReferenced(ScopeUsedAsValue);
    return m_tree.NewExpression<AExpressionIdRef3Gen>(m_valueScope, name, m_nameScope);
}

// --- Names -------------------------------------------------------------------------------------

void AModelGrammar::OnDot(AToken* dot) {
    m_nameScope = m_folderScope->GetLookupParent(dot);
}

void AModelGrammar::OnDotMore(AToken* dot) {
    m_nameScope = m_nameScope->GetLookupParent(dot);
}

void AModelGrammar::OnDottedPath() {
    m_nameScope->CheckGlobalObjectUse(false);
}

// Starts a path in the current folder, whereas OnNameNext continues from the scope that the
// previous component left in m_nameScope. In a path of three names the parents are the folder, the
// first name and the second.
void AModelGrammar::OnNameFirst(AToken* name) {
    m_nameScope = MakeNameComponentScope(m_tree, m_folderScope, name, NameComponentMore);
}

void AModelGrammar::OnNameLast(AToken* name) {
    m_nameScope = MakeNameComponentScope(m_tree, m_folderScope, name, NameComponentLast);
}

void AModelGrammar::OnNameNext(AToken* name) {
    m_nameScope = MakeNameComponentScope(m_tree, m_nameScope, name, NameComponentMore);
}

// Continues from m_nameScope like OnNameNext, but passes NameComponentLast because the path ends
// here; OnNameLast does so for a name that starts in the folder.
void AModelGrammar::OnNameRestLast(AToken* name) {
    m_nameScope = MakeNameComponentScope(m_tree, m_nameScope, name, NameComponentLast);
}
