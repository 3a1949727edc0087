/*
 * Links or evaluates the right-hand side first and then converts its result into the data of the
 * owner scope's object. Link and a refreshing Evaluate store that object in m_target, whereas the
 * immediate pass looks it up for itself and leaves m_target alone.
 */
#include "Kivlang/Parser/AExpressionEqual3Gen.h"

#include "Kivlang/ExpressionMessages.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/ANameScope.h"
#include "Kivlang/ParserMessages.h"

AExpressionEqual3Gen::AExpressionEqual3Gen(ANameScope* ownerScope, const AToken* token,
                                           AExpression3Gen* rightSide)
    : AExpressionAssign3Gen(ownerScope, token), m_rightSide(rightSide) {}

KivValue* AExpressionEqual3Gen::TakeTarget() {
    ANameScope* owner = GetOwnerScope();
    KivValue* value = owner != nullptr ? KivValue::DynamicCast(owner->GetObject()) : nullptr;
    if (value == nullptr || value->GetData() == nullptr) {
        AError_ExpressionAssignmentIsNotExpected(owner != nullptr ? owner->GetNameToken() : GetToken())
            .Report(__FILE__, __LINE__);
        return nullptr;
    }
    m_target = value;
    ShowResult(value->GetData());
    return value;
}

void AExpressionEqual3Gen::Link(bool tolerant) {
    m_rightSide->Link(tolerant);
    TakeTarget();
}

void AExpressionEqual3Gen::ConvertInto(KivValue& target) {
    // A right-hand side without a result leaves the target's data as it was.
    const AData* source = m_rightSide->GetResult();
    if (source == nullptr)
        return;
    AData& data = *target.GetData();
    // The comparison relies on the numeric order of AConversionResult: 2 and 3 are successes, 0
    // and 1 are reported.
    if (Convert(data, *source, &target, GetToken()) < ConversionConverted)
        AError_IllegalOperation(GetToken(), &data, source).Report(__FILE__, __LINE__);
}

void AExpressionEqual3Gen::Evaluate(EvalMoment moment, bool once, bool refreshTarget) {
    m_rightSide->Evaluate(moment, once, refreshTarget);
    KivValue* target = refreshTarget ? TakeTarget() : m_target;
    if (target != nullptr)
        ConvertInto(*target);
}

void AExpressionEqual3Gen::EvaluateImmediate() {
    m_rightSide->EvaluateImmediate();
    ANameScope* owner = GetOwnerScope();
    KivValue* value = owner != nullptr ? KivValue::DynamicCast(owner->GetObject()) : nullptr;
    if (value != nullptr && value->GetData() != nullptr) {
        ShowResult(value->GetData());
        ConvertInto(*value);
        return;
    }
    // With no data to convert into, the result stays unconverted: an int meant for a double value
    // is still shown as an int.
    ShowResult(m_rightSide->GetResult());
}
