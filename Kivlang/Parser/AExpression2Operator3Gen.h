#pragma once
// AExpression2Operator3Gen: a binary operation of model text ("a + b", "a - b", "a * b",
// "a / b", "a ^ b") or an index "a[i]". The arithmetic is in AExpressionOperators.h.

#include "Kivlang/Parser/AExpression3Gen.h"
#include "Kivlang/Parser/AExpressionOperators.h"

class AExpression2Operator3Gen : public AExpression3Gen {
public:
    // `op` is one of AExpressionBinaryOperator.
    AExpression2Operator3Gen(ANameScope* ownerScope, const AToken* token, int op, AExpression3Gen* left,
                             AExpression3Gen* right);

    // " ( a + b ) ", or "a [ i ] " for an index.
    void Print(std::ostream& out) const override;
    // The later of the operands' moments; on equal moments the right operand's record.
    EvalMoment GetEvalMoment(KivMomentDecision& record) override;
    EvalMoment GetFunctionMoment() const override;
    void EvaluateImmediate() override;
    void Evaluate(EvalMoment moment, bool once, bool refreshTarget) override;
    void Link(bool tolerant) override;
    void AddDependencies(KivValue& value) override;
    void CheckCircular(KivDependencyChain* chain, bool registerDependencies, bool skipUnlinked) override;
    bool IsIndexing() const override { return m_operator == OperatorIndex; }

    int GetOperator() const { return m_operator; }
    AExpression3Gen* GetLeft() const { return m_left; }
    AExpression3Gen* GetRight() const { return m_right; }

private:
    void Apply();

    AExpression3Gen* m_left;
    AExpression3Gen* m_right;
    int m_operator;
};
