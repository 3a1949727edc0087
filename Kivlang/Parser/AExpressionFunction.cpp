/*
 * Calls a function object from an expression and keeps a copy of what it returns. Link stores the
 * function in m_function, and Evaluate then brings the function's extra dependencies up to date,
 * evaluates the arguments and passes on to CallFunction, which evaluates the function's own values
 * before the call. The immediate pass takes the same route with a function it looks up itself, so
 * it does not depend on Link. The moment and circularity methods cover the arguments first and the
 * function second, and skip the function while m_function is null.
 */
#include "Kivlang/Parser/AExpressionFunction.h"

#include "Kivlang/ExpressionMessages.h"
#include "Kivlang/KivFunction.h"
#include "Kivlang/KivMonoFunction.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/MessagePlaces.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/ANameScope.h"
#include "Kivlang/Parser/ANameScopeRecord.h"

#include <ostream>

namespace {

// The order is that of the enumeration's numbers, so reordering EvalMoment would change which
// moment wins.
bool IsLater(EvalMoment a, EvalMoment b) {
    return static_cast<int>(a) > static_cast<int>(b);
}

// Evaluates every value below the folder, depth first; a failure is preceded by
// AError_ErrorInExpression on the failing value's defining token.
void EvaluateValuesIn(KivFolder& folder, EvalMoment moment, bool once) {
    for (KivObject* member : folder.GetMembers()) {
        if (KivValue* value = KivValue::DynamicCast(member)) {
            try {
                value->Evaluate(moment, once);
            } catch (const AUsrIO::AStdUsrMsg&) {
                // The try block encloses the value's evaluation but not the recursion into inner
                // folders, so a failure is logged here once and not again at each folder level.
                // The bare throw then passes the same exception on.
                AUsrIO::AUsrMsg::WriteToLog(AError_ErrorInExpression(value->GetDefiningToken()));
                throw;
            }
        } else if (KivFolder* inner = KivFolder::DynamicCast(member)) {
            EvaluateValuesIn(*inner, moment, once);
        }
    }
}

} // namespace

AExpressionFunction::AExpressionFunction(ANameScope* ownerScope, const AToken* token,
                                         ANameScope* functionScope)
    : AExpression3Gen(ownerScope, token), m_functionScope(functionScope) {}

void AExpressionFunction::Print(std::ostream& out) const {
    if (m_function != nullptr)
        out << KivObject::GetCompleteName(m_function);
    out << "( ";
    for (size_t i = 0; i < m_arguments.size(); ++i) {
        if (i > 0)
            out << ", ";
        m_arguments[i]->Print(out);
    }
    out << ") ";
}

// The record follows the winning moment. Only a strictly later moment replaces it, so of two
// arguments with the same moment the first is named, and the record stays untouched when nothing
// is later than NotDefinedDemand.
EvalMoment AExpressionFunction::GetEvalMoment(KivMomentDecision& record) {
    EvalMoment latest = EvalMoment::NotDefinedDemand;
    for (AExpression3Gen* argument : m_arguments) {
        // Each argument fills a record of its own, because an argument with an earlier moment
        // would otherwise overwrite the one that has won so far.
        KivMomentDecision argumentRecord;
        const EvalMoment moment = argument->GetEvalMoment(argumentRecord);
        if (IsLater(moment, latest)) {
            latest = moment;
            record = argumentRecord;
        }
    }
    if (m_function == nullptr)
        return latest;
    // Only direct members of the function count here: values by the moment of their member
    // specification, overloads by their evaluation moment.
    for (KivObject* member : m_function->GetMembers()) {
        if (const KivValue* value = KivValue::DynamicCast(member)) {
            const EvalMoment moment = value->GetMemberSpec().GetEvalMoment();
            if (IsLater(moment, latest)) {
                latest = moment;
                record = {member, KivMomentDecision::ReferencedObject};
            }
        } else if (const auto* overload = dynamic_cast<const KivMonoFunction*>(member)) {
            const EvalMoment moment = overload->GetEvaluationMoment();
            if (IsLater(moment, latest)) {
                latest = moment;
                record = {member, KivMomentDecision::Function};
            }
        }
    }
    return latest;
}

EvalMoment AExpressionFunction::GetFunctionMoment() const {
    return m_function != nullptr ? m_function->GetEvaluationMoment() : EvalMoment::NotDefinedDemand;
}

KivFunction* AExpressionFunction::FindFunction() const {
    // The object is read through the scope's record at each call, and a scope without a record
    // counts as an undeclared function.
    KivObject* object =
        m_functionScope->GetRecord() != nullptr ? m_functionScope->GetRecord()->GetObject() : nullptr;
    if (object == nullptr)
        AError_FunctionUndeclared(GetToken()).Report(__FILE__, __LINE__);
    auto* function = dynamic_cast<KivFunction*>(object);
    if (function == nullptr)
        AError_KivFunctionObjectExpected(GetToken()).Report(__FILE__, __LINE__);
    return function;
}

// The tolerant flag reaches the arguments only; a function that cannot be found is reported in
// either mode.
void AExpressionFunction::Link(bool tolerant) {
    m_function = FindFunction();
    for (AExpression3Gen* argument : m_arguments)
        argument->Link(tolerant);
}

void AExpressionFunction::AddDependencies(KivValue& value) {
    for (AExpression3Gen* argument : m_arguments)
        argument->AddDependencies(value);
    if (m_function != nullptr)
        m_function->AddExtraDependencies(value);
}

void AExpressionFunction::CheckCircular(KivDependencyChain* chain, bool registerDependencies,
                                        bool skipUnlinked) {
    for (AExpression3Gen* argument : m_arguments)
        argument->CheckCircular(chain, registerDependencies, skipUnlinked);
    if (m_function == nullptr)
        return;
    m_function->CheckCircularChain(chain, false, skipUnlinked);
    // Dependencies go to the value the chain belongs to, so nothing is registered when there is no
    // chain or it has no value.
    if (registerDependencies && chain != nullptr && chain->value != nullptr)
        m_function->AddMemberDependencies(*chain->value, true);
}

void AExpressionFunction::CallFunction(KivFunction& function, EvalMoment moment, bool once) {
    KivArgumentList arguments;
    arguments.reserve(m_arguments.size());
    // One argument without a result gives up the call before the function's values are evaluated,
    // and this node's result is left as it was. The list holds pointers to the arguments' results,
    // not copies.
    for (const AExpression3Gen* argument : m_arguments) {
        if (argument->GetResult() == nullptr)
            return;
        arguments.push_back(argument->GetResult());
    }
    EvaluateValuesIn(function, moment, once);
    // The call's messages stand at its token and name the declaration that holds it.
    const ANameScope* declaration = GetOwnerScope();
    const AUsrIO::CallPlace place{GetToken(), declaration != nullptr ? declaration->GetNameToken() : nullptr,
                                  declaration != nullptr ? declaration->GetObject() : nullptr};
    KivValue* returned = function.Call(place, arguments);
    const AData* data = returned != nullptr ? returned->GetData() : nullptr;
    if (data == nullptr)
        return;
    // The data is copied into a result of the same kind, unlike a name read, which shows the
    // linked value's own data. The returned value belongs to the function, and a later call may
    // change it.
    ResultLike(*data).Assign(*data);
}

void AExpressionFunction::Evaluate(EvalMoment moment, bool once, bool refreshTarget) {
    if (m_function == nullptr) {
        FindFunction();
        return;
    }
    // Extra dependencies and arguments come before the call because CallFunction reads the
    // arguments' finished results.
    m_function->EvaluateExtraDependencies(moment, once);
    for (AExpression3Gen* argument : m_arguments)
        argument->Evaluate(moment, once, refreshTarget);
    CallFunction(*m_function, moment, once);
}

// The function found here stays local and m_function is not set, so a later Link still does its
// own binding. The moment is fixed to Const, with once set to true.
void AExpressionFunction::EvaluateImmediate() {
    KivFunction* function = FindFunction();
    if (function == nullptr)
        return;
    function->EvaluateExtraDependencies(EvalMoment::Const, true);
    for (AExpression3Gen* argument : m_arguments)
        argument->EvaluateImmediate();
    CallFunction(*function, EvalMoment::Const, true);
}
