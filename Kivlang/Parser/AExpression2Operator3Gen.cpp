/*
 * Joins two operand nodes into one operation; each walk over the tree visits the left operand and
 * then the right. Evaluation ends in Apply, which runs only after both operands are evaluated,
 * picks a cell by the operator and both result types, and passes it this node.
 */
#include "Kivlang/Parser/AExpression2Operator3Gen.h"

#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/AToken.h"

#include <ostream>

AExpression2Operator3Gen::AExpression2Operator3Gen(ANameScope* ownerScope, const AToken* token, int op,
                                                   AExpression3Gen* left, AExpression3Gen* right)
    : AExpression3Gen(ownerScope, token), m_left(left), m_right(right), m_operator(op) {}

void AExpression2Operator3Gen::Print(std::ostream& out) const {
    if (m_operator == OperatorIndex) {
        m_left->Print(out);
        out << " [ ";
        m_right->Print(out);
        out << " ] ";
        return;
    }
    out << " ( ";
    m_left->Print(out);
    out << ' ' << AToken::TextOf(GetToken()) << ' ';
    m_right->Print(out);
    out << " ) ";
}

EvalMoment AExpression2Operator3Gen::GetEvalMoment(KivMomentDecision& record) {
    // The left operand fills a record of its own, so the caller's record keeps the right operand's
    // reason unless the left moment is strictly later: moments ranked 3 and 2 copy leftRecord, 2
    // and 2 do not.
    KivMomentDecision leftRecord;
    const EvalMoment left = m_left->GetEvalMoment(leftRecord);
    const EvalMoment right = m_right->GetEvalMoment(record);
    if (static_cast<int>(left) > static_cast<int>(right)) {
        record = leftRecord;
        return left;
    }
    return right;
}

EvalMoment AExpression2Operator3Gen::GetFunctionMoment() const {
    const EvalMoment left = m_left->GetFunctionMoment();
    const EvalMoment right = m_right->GetFunctionMoment();
    // The numeric order of EvalMoment decides here, so its values must rise from earlier to later
    // moments.
    return static_cast<int>(left) > static_cast<int>(right) ? left : right;
}

void AExpression2Operator3Gen::EvaluateImmediate() {
    m_left->EvaluateImmediate();
    m_right->EvaluateImmediate();
    Apply();
}

void AExpression2Operator3Gen::Evaluate(EvalMoment moment, bool once, bool refreshTarget) {
    m_left->Evaluate(moment, once, refreshTarget);
    m_right->Evaluate(moment, once, refreshTarget);
    Apply();
}

void AExpression2Operator3Gen::Link(bool tolerant) {
    m_left->Link(tolerant);
    m_right->Link(tolerant);
}

void AExpression2Operator3Gen::AddDependencies(KivValue& value) {
    m_left->AddDependencies(value);
    m_right->AddDependencies(value);
}

void AExpression2Operator3Gen::CheckCircular(KivDependencyChain* chain, bool registerDependencies,
                                             bool skipUnlinked) {
    m_left->CheckCircular(chain, registerDependencies, skipUnlinked);
    m_right->CheckCircular(chain, registerDependencies, skipUnlinked);
}

void AExpression2Operator3Gen::Apply() {
    const AData* left = m_left->GetResult();
    const AData* right = m_right->GetResult();
    // Both results are needed; with either one absent, this node's earlier result stays.
    if (left == nullptr || right == nullptr)
        return;
    // The left type comes first: an int on the left and a double on the right look up (ADataInt,
    // ADataDouble), not the reverse pair.
    GetBinaryOperatorCell(m_operator, left->GetElementType(), right->GetElementType())(GetToken(), *this,
                                                                                       *left, *right);
}
