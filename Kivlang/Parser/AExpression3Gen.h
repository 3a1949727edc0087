#pragma once
// AExpression3Gen: a node of the expression tree that the model-text parser builds for every
// expression a model writes ("r = {0, L/2, 0};", "F = Main.Model.m*9.81;"). This header holds
// what values and the rest of the object model ask of an expression: its moment, its linking,
// its dependencies and its evaluation. The nodes of the expression tree derive from it.
//
// The expression of a value writes that value's data when it is evaluated; a value holds its
// expression without owning it (the parser owns the tree).

#include "Kivlang/MemberSpec.h"

#include <cstdint>
#include <iosfwd>

class ANameScope;
class AToken;
class KivObject;
class KivValue;
struct KivDependencyChain;

// Why a moment is what it is: the object that decided it and the reason.
struct KivMomentDecision {
    enum Reason : std::int32_t {
        NoReason = 0,
        Constant = 1,         // a constant of the text, or the value's own declared moment
        Function = 2,         // a function's arguments and members
        ReferencedObject = 3, // an object the expression names
    };
    KivObject* object = nullptr;
    std::int32_t reason = NoReason;
};

class AExpression3Gen {
public:
    virtual ~AExpression3Gen() = default;

    // Writes the expression as model source text.
    virtual void PrintSource(std::ostream& out) const = 0;
    // The latest moment of the operands, with the object and reason that decided it: a constant
    // answers Const (reason Constant), a function the moments of its arguments and members, a
    // name the declared moment of the object it names (after validating that object's moment),
    // or NotDefined while the name is not linked.
    virtual EvalMoment GetEvaluationMoment(KivMomentDecision& decision) = 0;
    // The moment the expression itself asks for: NotDefinedDemand at the leaves, the latest of
    // the operands otherwise.
    virtual EvalMoment GetDemandedMoment() const = 0;
    // Evaluates the expression for `moment`; the expression of a value writes the value's data.
    virtual void EvaluateFor(EvalMoment moment, bool once, int flag) = 0;
    // Resolves the names of the expression; an unresolved name is a fatal error.
    virtual void LinkIds(int flag) = 0;
    // Adds every object the expression names to the value's dependencies.
    virtual void CollectDependencies(KivValue& value) = 0;
    // Hands the chain to every value the expression names (KivObject::CheckCircularChain); with
    // `add` the named objects also become dependencies.
    virtual void CheckCircularChain(KivDependencyChain* chain, bool add, bool pass) = 0;
    // Where the expression stands in the model text.
    virtual ANameScope* GetScope() const = 0;
    virtual const AToken* GetToken() const = 0;
};
