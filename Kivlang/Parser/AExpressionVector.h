#pragma once
// AExpressionVector: braces of model text: "{1, 2, 3}" is a vector, "{{1, 0}, {0, 1}}" a matrix.
// The result gets a leading dimension that runs over the elements, followed by the elements'
// common shape. Ints and doubles mixed give doubles ({1, 2.5} is {1.0, 2.5}); elements of other
// different types, or of different shapes, are an illegal operation.

#include "Kivlang/Parser/AExpression3Gen.h"

#include <vector>

class AExpressionVector : public AExpression3Gen {
public:
    using AExpression3Gen::AExpression3Gen;

    // Adds an element at the end.
    void Append(AExpression3Gen* element) { m_elements.push_back(element); }
    const std::vector<AExpression3Gen*>& GetElements() const { return m_elements; }

    // "{ a, b } ".
    void Print(std::ostream& out) const override;
    // The latest element moment, at least SysConst; on equal moments the first element's record.
    EvalMoment GetEvalMoment(KivMomentDecision& record) override;
    EvalMoment GetFunctionMoment() const override;
    void EvaluateImmediate() override;
    void Evaluate(EvalMoment moment, bool once, bool refreshTarget) override;
    void Link(bool tolerant) override;
    void AddDependencies(KivValue& value) override;
    void CheckCircular(KivDependencyChain* chain, bool registerDependencies, bool skipUnlinked) override;

private:
    // Stacks the element results into the node's result.
    void Stack();

    std::vector<AExpression3Gen*> m_elements;
};
