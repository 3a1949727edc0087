#pragma once
// AExpressionFunction: a function call of model text, "f(a, b)" or "Main.Fun(x)". Linking binds
// the called name to a function object (a KivFunction: a built-in function of the global root or
// a function declared in the model). Each evaluation evaluates the arguments and the values of the
// function object, lets the function choose its overload by the arguments' data kinds and shapes,
// and copies the overload's result into the node's own result.

#include "Kivlang/Parser/AExpression3Gen.h"

#include <vector>

class KivFunction;

class AExpressionFunction : public AExpression3Gen {
public:
    // `functionScope` is the scope of the called name's last component; `token` its token.
    AExpressionFunction(ANameScope* ownerScope, const AToken* token, ANameScope* functionScope);

    // Adds an argument at the end.
    void Append(AExpression3Gen* argument) { m_arguments.push_back(argument); }
    const std::vector<AExpression3Gen*>& GetArguments() const { return m_arguments; }
    KivFunction* GetFunction() const { return m_function; }
    ANameScope* GetFunctionScope() const { return m_functionScope; }

    // The linked function's complete name and the arguments: "Global.sin( x ) ".
    void Print(std::ostream& out) const override;
    // The latest of the arguments' moments and of the moments of the function object's values
    // and overloads.
    EvalMoment GetEvalMoment(KivMomentDecision& record) override;
    // The linked function's own moment.
    EvalMoment GetFunctionMoment() const override;
    void EvaluateImmediate() override;
    void Evaluate(EvalMoment moment, bool once, bool refreshTarget) override;
    // Binds the function (AError_FunctionUndeclared without object, AError_KivFunctionObjectExpected
    // for an object that is no function), then links the arguments.
    void Link(bool tolerant) override;
    void AddDependencies(KivValue& value) override;
    void CheckCircular(KivDependencyChain* chain, bool registerDependencies, bool skipUnlinked) override;

private:
    // The function object of the called name, reported when it is missing or no function.
    KivFunction* FindFunction() const;
    // Evaluates the function's values, calls it and copies its result.
    void CallFunction(KivFunction& function, EvalMoment moment, bool once);

    ANameScope* m_functionScope;
    KivFunction* m_function = nullptr;
    std::vector<AExpression3Gen*> m_arguments;
};
