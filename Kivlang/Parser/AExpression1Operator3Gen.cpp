/*
 * Computes a unary operation in two steps: the operand is evaluated first, immediately or for a
 * moment, then Apply hands its result to the cell chosen by operator and element type. The cell
 * receives this node as well.
 */
#include "Kivlang/Parser/AExpression1Operator3Gen.h"

#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/AToken.h"

#include <ostream>

AExpression1Operator3Gen::AExpression1Operator3Gen(ANameScope* ownerScope, const AToken* token, int op,
                                                   AExpression3Gen* operand)
    : AExpression3Gen(ownerScope, token), m_operand(operand), m_operator(op) {}

void AExpression1Operator3Gen::Print(std::ostream& out) const {
    out << AToken::TextOf(GetToken()) << " ( ";
    m_operand->Print(out);
    out << " ) ";
}

void AExpression1Operator3Gen::EvaluateImmediate() {
    m_operand->EvaluateImmediate();
    Apply();
}

void AExpression1Operator3Gen::Evaluate(EvalMoment moment, bool once, bool refreshTarget) {
    m_operand->Evaluate(moment, once, refreshTarget);
    Apply();
}

void AExpression1Operator3Gen::Apply() {
    const AData* operand = m_operand->GetResult();
    // Without an operand result the node keeps whatever result it had before.
    if (operand == nullptr)
        return;
    const int type = operand->GetElementType();
    GetUnaryOperatorCell(m_operator, type)(GetToken(), *this, *operand, type);
}
