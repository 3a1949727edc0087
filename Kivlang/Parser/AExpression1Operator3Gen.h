#pragma once
// AExpression1Operator3Gen: a unary operation of model text: the negation "-a" or the transpose
// "a'". The arithmetic is in AExpressionOperators.h.

#include "Kivlang/Parser/AExpression3Gen.h"
#include "Kivlang/Parser/AExpressionOperators.h"

class AExpression1Operator3Gen : public AExpression3Gen {
public:
    // `op` is OperatorNegate or OperatorTranspose.
    AExpression1Operator3Gen(ANameScope* ownerScope, const AToken* token, int op, AExpression3Gen* operand);

    // The operator, then the operand in parentheses: "- ( a ) ".
    void Print(std::ostream& out) const override;
    EvalMoment GetEvalMoment(KivMomentDecision& record) override { return m_operand->GetEvalMoment(record); }
    EvalMoment GetFunctionMoment() const override { return m_operand->GetFunctionMoment(); }
    void EvaluateImmediate() override;
    void Evaluate(EvalMoment moment, bool once, bool refreshTarget) override;
    void Link(bool tolerant) override { m_operand->Link(tolerant); }
    void AddDependencies(KivValue& value) override { m_operand->AddDependencies(value); }
    void CheckCircular(KivDependencyChain* chain, bool registerDependencies, bool skipUnlinked) override {
        m_operand->CheckCircular(chain, registerDependencies, skipUnlinked);
    }

    int GetOperator() const { return m_operator; }
    AExpression3Gen* GetOperand() const { return m_operand; }

private:
    void Apply();

    AExpression3Gen* m_operand;
    int m_operator;
};
