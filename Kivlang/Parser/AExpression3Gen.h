#pragma once
// AExpression3Gen: a node of the expression tree that the model grammar builds for every
// initialiser a model writes ("r = {0, L/2, 0};", "F = Main.Model.m*9.81;"). The tree is not
// evaluated when it is read: after the model tree is constructed the load links its names to
// objects, collects each value's dependencies, asks each value's expression for its evaluation
// moment and then evaluates the values moment by moment. A value that a class needs while it is
// being constructed is evaluated at once, straight from the parse tree (EvaluateImmediate).
//
// Nodes belong to the parse tree (AParseTree) that made them and live as long as it does; a node
// never destroys its operands. Each node has a result data array, made on its first evaluation
// (for literals by the grammar) and refilled by every later one. The assignment node and the
// identifier node instead show the data of the value they write or read.

#include "Kivlang/MemberSpec.h"

#include <cstdint>
#include <iosfwd>
#include <memory>

class AData;
class ANameScope;
class AToken;
class ATokenMoves;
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
    // `ownerScope` is the scope of the object whose initialiser holds the node; `token` the
    // token the node stands on (the literal, the operator, "[", "{", "&", "=" or the name).
    // The parse tree makes nodes with AParseTree::NewExpression and owns them.
    AExpression3Gen(ANameScope* ownerScope, const AToken* token);
    AExpression3Gen(const AExpression3Gen&) = delete;
    AExpression3Gen& operator=(const AExpression3Gen&) = delete;
    virtual ~AExpression3Gen();

    // Writes the node as source text.
    virtual void Print(std::ostream& out) const = 0;
    // The evaluation moment of the node; `record` names the object that fixes it and why.
    virtual EvalMoment GetEvalMoment(KivMomentDecision& record) = 0;
    // The latest own evaluation moment of the functions the node calls; NotDefinedDemand for none.
    virtual EvalMoment GetFunctionMoment() const { return EvalMoment::NotDefinedDemand; }
    // Evaluates from the parse tree, before names are linked (values needed while the model tree
    // is being constructed).
    virtual void EvaluateImmediate() {}
    // Evaluates with the linked objects. `moment` and `once` pass on to every value evaluated on
    // the way; with `refreshTarget` an assignment takes its target's data anew.
    virtual void Evaluate(EvalMoment moment, bool once, bool refreshTarget) = 0;
    // Binds names to objects; with `tolerant` a name without object is passed over.
    virtual void Link(bool tolerant) {}
    // Registers the objects the node reads as dependencies of `value`.
    virtual void AddDependencies(KivValue& value) = 0;
    // Walks the objects the node reads for the circular-dependency check of the chain's value;
    // with `registerDependencies` they also become that value's dependencies. With `skipUnlinked`
    // a name without object ends the walk quietly.
    virtual void CheckCircular(KivDependencyChain* chain, bool registerDependencies, bool skipUnlinked) = 0;

    virtual bool IsTerminal() const { return false; }
    virtual bool IsIdRef() const { return false; }
    virtual bool IsIndexing() const { return false; }

    ANameScope* GetOwnerScope() const { return m_ownerScope; }
    const AToken* GetToken() const { return m_token; }
    // Passes the node's token through `moves` (see ATokenMoves).
    void MoveToken(ATokenMoves& moves);
    // The node's value; null until first computed.
    AData* GetResult() const { return reinterpret_cast<AData*>(m_result & ~kOwnedResult); }

    // Makes `data` the node's own result; the node owns it from now on.
    void SetOwnResult(std::unique_ptr<AData> data);
    // The node's own result when it holds elements of `elementType`; otherwise a new, empty one
    // of that type (double, int or string) replaces it.
    AData& ResultOfType(int elementType);
    // The node's own result when it holds elements of `sample`'s type; otherwise a new, empty
    // array of `sample`'s class replaces it.
    AData& ResultLike(const AData& sample);

protected:
    // Shows data that the node does not own (the data of a value); a result of its own ends.
    void ShowResult(AData* data);

private:
    // Whether the node owns the result it shows.
    bool OwnsResult() const { return (m_result & kOwnedResult) != 0; }
    // Ends the result the node owns, if any; the node then shows nothing.
    void DropResult();

    // A node is as small as four words, so that every literal and operator of a model's text
    // costs little: the result the node shows carries in its lowest bit (free, as data arrays
    // are aligned) whether the node owns it.
    static constexpr std::uintptr_t kOwnedResult = 1;
    ANameScope* m_ownerScope;
    const AToken* m_token;
    std::uintptr_t m_result = 0;
};

// A new, empty data array of a plain element type (double, int or string); null for the others.
std::unique_ptr<AData> NewPlainData(int elementType);
