/*
 * Lets an expression read another value by showing that value's data as its own result. Link finds
 * the object through the name scope's record and calls ShowResult once; Evaluate then only has to
 * evaluate the linked value, with nothing to copy. The immediate pass works from the record
 * instead and does not set m_linked. The other methods treat a null m_linked as a name not yet
 * bound.
 */
#include "Kivlang/Parser/AExpressionIdRef3Gen.h"

#include "Kivlang/KivValue.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/ANameScope.h"
#include "Kivlang/Parser/ANameScopeRecord.h"
#include "Kivlang/Parser/AToken.h"
#include "Kivlang/ParserMessages.h"

#include <ostream>
#include <vector>

AExpressionIdRef3Gen::AExpressionIdRef3Gen(ANameScope* ownerScope, const AToken* token, ANameScope* nameScope)
    : AExpressionAssign3Gen(ownerScope, token), m_nameScope(nameScope) {}

void AExpressionIdRef3Gen::Print(std::ostream& out) const {
    if (m_linked != nullptr) {
        out << KivObject::GetCompleteName(m_linked);
        return;
    }
    // The scopes are gathered from the last component up to the root and printed in reverse: a
    // chain of a, F, Main comes out as Main.F.a.
    std::vector<const ANameScope*> chain;
    for (const ANameScope* scope = m_nameScope; scope != nullptr; scope = scope->GetParent())
        chain.push_back(scope);
    out << "NoLinkedObject( ";
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it != chain.rbegin())
            out << '.';
        out << AToken::TextOf((*it)->GetNameToken());
    }
    out << " ) ";
}

EvalMoment AExpressionIdRef3Gen::GetEvalMoment(KivMomentDecision& record) {
    // The record is filled before the null test, so an unlinked name leaves a null object in it.
    record = {m_linked, KivMomentDecision::ReferencedObject};
    if (m_linked == nullptr)
        return EvalMoment::NotDefined;
    // The value must settle its moment before the specification is read on the next line.
    m_linked->UpdateValidEvaluationMoment();
    return m_linked->GetMemberSpec().GetEvalMoment();
}

void AExpressionIdRef3Gen::Link(bool tolerant) {
    KivObject* object = m_nameScope->GetRecord() != nullptr ? m_nameScope->GetRecord()->GetObject() : nullptr;
    if (object == nullptr) {
        // Tolerance covers only a name without an object; an object that is no value is reported
        // in either mode.
        if (!tolerant)
            AError_UnresolvedObject(m_nameScope->GetNameToken()).Report(__FILE__, __LINE__);
        return;
    }
    KivValue* value = KivValue::DynamicCast(object);
    if (value == nullptr) {
        AError_FolderUsedAsExpressionArgument(m_nameScope->GetNameToken()).Report(__FILE__, __LINE__);
        return;
    }
    m_linked = value;
    ShowResult(value->GetData());
}

void AExpressionIdRef3Gen::Evaluate(EvalMoment moment, bool once, bool refreshTarget) {
    if (m_linked == nullptr) {
        AError_UnresolvedObject(m_nameScope->GetNameToken()).Report(__FILE__, __LINE__);
        return;
    }
    m_linked->Evaluate(moment, once);
}

void AExpressionIdRef3Gen::EvaluateImmediate() {
    ANameScopeRecord* record = m_nameScope->GetRecord();
    AExpression3Gen* initialiser = record != nullptr ? record->GetInitialiser() : nullptr;
    // The initialiser is preferred because the value may not exist yet or may not have its data:
    // after "a = 2", reading a runs that initialiser and shows its result.
    if (initialiser != nullptr) {
        initialiser->EvaluateImmediate();
        ShowResult(initialiser->GetResult());
        return;
    }
    KivValue* value = record != nullptr ? KivValue::DynamicCast(record->GetObject()) : nullptr;
    if (value != nullptr) {
        ShowResult(value->GetData());
        return;
    }
    AError_UnresolvedPreprocessorEvaluationObject(m_nameScope->GetNameToken()).Report(__FILE__, __LINE__);
}

void AExpressionIdRef3Gen::AddDependencies(KivValue& value) {
    if (m_linked != nullptr)
        value.AddDependency(m_linked);
}

void AExpressionIdRef3Gen::CheckCircular(KivDependencyChain* chain, bool registerDependencies,
                                         bool skipUnlinked) {
    if (m_linked == nullptr)
        return;
    // The read value is registered as a dependency of the chain's value before the check goes on
    // into it.
    if (registerDependencies && chain != nullptr && chain->value != nullptr)
        chain->value->AddDependency(m_linked);
    m_linked->CheckCircularChain(chain, false, skipUnlinked);
}
