#pragma once
// AExpressionTerminalValue3Gen: a literal of model text: an integer (12), a number (1.5e3), a
// string ("abc"), or an object pointer (&Main.Model.Seg1). Its result is the literal's data,
// made by the grammar when it reads the literal; an object pointer holds the name's scope and
// finds its object when the expression is linked.

#include "Kivlang/Parser/AExpression3Gen.h"

class AExpressionTerminalValue3Gen : public AExpression3Gen {
public:
    // The node owns `value` as its result.
    AExpressionTerminalValue3Gen(ANameScope* ownerScope, const AToken* token, std::unique_ptr<AData> value);
    // The node shows `shared`, data that the parse tree keeps for every equal literal.
    AExpressionTerminalValue3Gen(ANameScope* ownerScope, const AToken* token, AData* shared);

    // The token's text and a blank.
    void Print(std::ostream& out) const override;
    // Const; the record names the object being defined.
    EvalMoment GetEvalMoment(KivMomentDecision& record) override;
    void Evaluate(EvalMoment moment, bool once, bool refreshTarget) override {}
    // Each element of object-pointer data points at the object of the name scope it holds.
    void Link(bool tolerant) override;
    void AddDependencies(KivValue& value) override {}
    void CheckCircular(KivDependencyChain* chain, bool registerDependencies, bool skipUnlinked) override {}
    bool IsTerminal() const override { return true; }
    bool IsLeaf() const { return true; }
};

class AParseTree;
class AToken;

// The literal node of a token that a grammar read, owned by the parse tree: an integer with the
// token's integer value, a number with its real value, a string with its text. Integers and
// numbers equal in every bit show the same data, kept by the tree (AParseTree::ShareLiteral).
AExpressionTerminalValue3Gen* NewIntLiteral(AParseTree& tree, ANameScope* ownerScope, const AToken* token);
AExpressionTerminalValue3Gen* NewNumberLiteral(AParseTree& tree, ANameScope* ownerScope, const AToken* token);
AExpressionTerminalValue3Gen* NewStringLiteral(AParseTree& tree, ANameScope* ownerScope, const AToken* token);
