#pragma once
// KivFunction: a function of Kivano's modelling language. A function is an object in the tree,
// not a keyword: each built-in function (sqrt, andfun, CompleteNameOf...) is one KivFunction,
// a named member of the global root "Global", so an expression finds it by ordinary name lookup;
// the function classes a model declares (parametric functions, filters, 3-D transforms) derive
// from it. A function owns its overloads (KivMonoFunction members). A call picks the first
// overload, in member order, whose formal arguments match the actual ones exactly in data kind
// and shape: there is no best match and no conversion, so an integer argument never selects a
// real-number overload.
//
// A call of the function-call expression node for a moment:
//   function.EvaluateExtraDependencies(moment, once);
//   ... evaluate the argument expressions and the function's own value members ...
//   KivValue* result = function.Call(callPlace, arguments);   // copies its data into the node

#include "Kivlang/KivFunctionBase.h"
#include "Kivlang/KivMonoFunction.h"
#include "Kivlang/KivPick.h"

#include <string>
#include <vector>

class KivFunction : public KivFunctionBase {
    KIV_RUNTIME_CLASS(KivFunction)

    using OverloadPicker = KivPick<KivMonoFunction, KivPick_PickPolicy<KivMonoFunction>>;

    KivFunction(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // The earliest moment at which the function can be called; NotDefinedDemand (none) unless
    // the function sets one (DesignVar for the design-variable and 3-D transform functions).
    EvalMoment GetEvaluationMoment() const { return m_evaluationMoment; }
    void SetEvaluationMoment(EvalMoment moment) { m_evaluationMoment = moment; }

    // The overloads, in member order.
    OverloadPicker& GetOverloads() { return *m_overloads; }

    // Objects outside the function that its results depend on, each once, in the order added.
    const std::vector<KivObject*>& GetExtraDependencies() const { return m_extraDependencies; }
    // Appends the object unless it is listed already.
    void AddExtraDependency(KivObject* object);

    // The first overload whose formal arguments match the actual ones (see above). When none
    // does, raises the fatal error "Illegal function argument list ..." at the call's token,
    // which lists the supported uses.
    KivMonoFunction* SelectOverload(const AToken* callToken, const KivArgumentList& arguments);
    // SelectOverload, then the selected overload's Evaluate: the filled return-data object. The
    // call place locates the messages of the call (the call's token) and names the declaration
    // that holds it (the assertion functions say which declaration failed).
    KivValue* Call(const AUsrIO::CallPlace& call, const KivArgumentList& arguments);
    // The same for a call known only by its token.
    KivValue* Call(const AToken* callToken, const KivArgumentList& arguments);

    // Appends one line per overload in member order: eight blanks, the function's name, " ( ",
    // the overload's formal arguments, " )" and a line break.
    void WriteSupportedUses(std::string& text);
    // Raises the fatal error of a call whose arguments fit no overload (or, for an element-wise
    // overload, whose arguments differ in shape): "Illegal function argument list", the call's
    // token, the types of the actual arguments and the supported uses.
    [[noreturn]] void ReportUnsupportedArguments(const AToken* callToken, const KivArgumentList& arguments);

    // --- Operations of functions -----------------------------------------------------------------

    // Evaluates every extra dependency that is a value for the moment, in list order.
    virtual void EvaluateExtraDependencies(EvalMoment moment, bool once);
    // With `add` set: adds every member of the function that is a value, in member order, to
    // the dependencies of `dependent`. Nothing with `add` clear.
    virtual void AddMemberDependencies(KivValue& dependent, bool add);
    // Adds every extra dependency, in list order, to the dependencies of `dependent`.
    virtual void AddExtraDependencies(KivValue& dependent);

private:
    EvalMoment m_evaluationMoment = EvalMoment::NotDefinedDemand;
    OverloadPicker* m_overloads; // owned by the folder's picker list
    std::vector<KivObject*> m_extraDependencies;
};
