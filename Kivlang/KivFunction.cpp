/*
 * Resolves a call to one overload and hands the evaluation to it. Call goes through
 * SelectOverload, which compares the actual arguments with each overload's ArgList in member order
 * and either returns a match or throws. Evaluating the extra dependencies and the argument
 * expressions is not part of Call; the caller does both beforehand. The dependency methods tell a
 * dependent value what the function's results rest on.
 */
#include "Kivlang/KivFunction.h"

#include "Kivlang/ExpressionMessages.h"
#include "Kivlang/KivFunctionArgList.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/MessagePlaces.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/AExpressionAssign3Gen.h"

#include <algorithm>
#include <stdexcept>

KivFunction::KivFunction(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunctionBase(owner, name, std::move(spec)), m_overloads(OverloadPicker::Create(this)) {}

void KivFunction::AddExtraDependency(KivObject* object) {
    if (std::find(m_extraDependencies.begin(), m_extraDependencies.end(), object) ==
        m_extraDependencies.end())
        m_extraDependencies.push_back(object);
}

namespace {

// True when every formal argument takes the actual argument of its position as it is: the same
// data kind, and a shape that the formal's declared shape accepts (an open size takes any length,
// an undefined shape any shape).
bool Matches(KivFunctionArgList& formals, const KivArgumentList& arguments) {
    // Equal counts are required first, which also keeps every index below in range; an overload
    // has no optional arguments.
    auto& picked = formals.GetArguments();
    if (picked.GetSize() != static_cast<int>(arguments.size()))
        return false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const AData* formal = picked.GetAt(static_cast<int>(i))->GetData();
        const AData* actual = arguments[i];
        // Missing data on either side means no match. Only ConversionCopied passes, so an argument
        // that would need a conversion is refused.
        if (formal == nullptr || actual == nullptr || ArgumentMatch(*formal, *actual) != ConversionCopied)
            return false;
    }
    return true;
}

} // namespace

// The first match wins, so the member order of overloads decides when two of them accept the same
// arguments. Nothing follows the report because it does not return.
KivMonoFunction* KivFunction::SelectOverload(const AToken* callToken, const KivArgumentList& arguments) {
    const int count = m_overloads->GetSize();
    for (int i = 0; i < count; ++i) {
        KivMonoFunction* overload = m_overloads->GetAt(i);
        if (Matches(*overload->GetArgList(), arguments))
            return overload;
    }
    ReportUnsupportedArguments(callToken, arguments);
}

KivValue* KivFunction::Call(const AUsrIO::CallPlace& call, const KivArgumentList& arguments) {
    // Needs no null check: SelectOverload returns an overload or throws.
    return SelectOverload(call.token, arguments)->Evaluate(*this, call, arguments);
}

KivValue* KivFunction::Call(const AToken* callToken, const KivArgumentList& arguments) {
    // The second part of the call place is null, so no declaration is named for the call.
    return Call(AUsrIO::CallPlace{callToken, nullptr}, arguments);
}

void KivFunction::WriteSupportedUses(std::string& text) {
    const int count = m_overloads->GetSize();
    for (int i = 0; i < count; ++i) {
        text += "        ";
        text += GetName().GetView();
        text += " ( ";
        m_overloads->GetAt(i)->ArgumentListText(text);
        text += " )\n";
    }
}

void KivFunction::ReportUnsupportedArguments(const AToken* callToken, const KivArgumentList& arguments) {
    AError_UnsupportedFunctionArgumentsList(callToken, &arguments, this).Report(__FILE__, __LINE__);
    // A fatal error is thrown by Report unless the message settings were changed to only log it;
    // the call cannot go on either way.
    throw AError_UnsupportedFunctionArgumentsList(callToken, &arguments, this);
}

// Extra dependencies that are no values are skipped here, although AddExtraDependencies passes
// them on as well.
void KivFunction::EvaluateExtraDependencies(EvalMoment moment, bool once) {
    for (KivObject* dependency : m_extraDependencies) {
        if (KivValue* value = KivValue::DynamicCast(dependency))
            value->Evaluate(moment, once);
    }
}

void KivFunction::AddMemberDependencies(KivValue& dependent, bool add) {
    // Clear does not mean remove: dependencies added earlier stay.
    if (!add)
        return;
    for (std::size_t i = 0; i < GetMemberCount(); ++i) {
        if (KivValue* value = KivValue::DynamicCast(GetMember(i)))
            dependent.AddDependency(value);
    }
}

void KivFunction::AddExtraDependencies(KivValue& dependent) {
    for (KivObject* dependency : m_extraDependencies)
        dependent.AddDependency(dependency);
}
