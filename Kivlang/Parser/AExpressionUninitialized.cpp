/*
 * Gives the placeholder node its constant moment, recorded with the owner scope's object or with
 * null.
 */
#include "Kivlang/Parser/AExpressionUninitialized.h"

#include "Kivlang/Parser/ANameScope.h"

EvalMoment AExpressionUninitialized::GetEvalMoment(KivMomentDecision& record) {
    record = {GetOwnerScope() != nullptr ? GetOwnerScope()->GetObject() : nullptr,
              KivMomentDecision::Constant};
    return EvalMoment::Const;
}
