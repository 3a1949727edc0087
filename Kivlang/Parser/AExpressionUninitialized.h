#pragma once
// AExpressionUninitialized: a placeholder node for a value whose text the workspace reader keeps
// without an expression. It computes nothing, names nothing and prints nothing; its moment is
// Const like a literal's.

#include "Kivlang/Parser/AExpression3Gen.h"

class AExpressionUninitialized : public AExpression3Gen {
public:
    using AExpression3Gen::AExpression3Gen;

    void Print(std::ostream& out) const override {}
    // Const; the record names the object being defined.
    EvalMoment GetEvalMoment(KivMomentDecision& record) override;
    void Evaluate(EvalMoment moment, bool once, bool refreshTarget) override {}
    void AddDependencies(KivValue& value) override {}
    void CheckCircular(KivDependencyChain* chain, bool registerDependencies, bool skipUnlinked) override {}
    bool IsLeaf() const { return true; }
};
