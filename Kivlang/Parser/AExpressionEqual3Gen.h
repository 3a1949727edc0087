#pragma once
// AExpressionEqual3Gen: the whole initialiser of a value, "= expression": it evaluates the
// expression and converts the result into the data of the value being defined (its owner scope's
// object). Its result is that value's data.

#include "Kivlang/Parser/AExpressionAssign3Gen.h"

class AExpressionEqual3Gen : public AExpressionAssign3Gen {
public:
    // `token` is the "=" token.
    AExpressionEqual3Gen(ANameScope* ownerScope, const AToken* token, AExpression3Gen* rightSide);

    // The right-hand side.
    void Print(std::ostream& out) const override { m_rightSide->Print(out); }
    EvalMoment GetEvalMoment(KivMomentDecision& record) override {
        return m_rightSide->GetEvalMoment(record);
    }
    EvalMoment GetFunctionMoment() const override { return m_rightSide->GetFunctionMoment(); }
    // The right-hand side's immediate pass; its result goes into the value being defined when
    // that exists already, else it is the node's result.
    void EvaluateImmediate() override;
    // Evaluates the right-hand side and converts it into the target value's data; with
    // `refreshTarget` the target is taken anew from the owner scope.
    void Evaluate(EvalMoment moment, bool once, bool refreshTarget) override;
    // Links the right-hand side, then takes the target: the owner scope's object must be a value.
    void Link(bool tolerant) override;
    void AddDependencies(KivValue& value) override { m_rightSide->AddDependencies(value); }
    void CheckCircular(KivDependencyChain* chain, bool registerDependencies, bool skipUnlinked) override {
        m_rightSide->CheckCircular(chain, registerDependencies, skipUnlinked);
    }

    AExpression3Gen* GetRightSide() const { return m_rightSide; }
    KivValue* GetTarget() const { return m_target; }

private:
    // The owner scope's object as a value; reports AError_ExpressionAssignmentIsNotExpected
    // when it is something else.
    KivValue* TakeTarget();
    void ConvertInto(KivValue& target);

    AExpression3Gen* m_rightSide;
    KivValue* m_target = nullptr;
};
