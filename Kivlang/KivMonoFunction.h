#pragma once
// KivMonoFunction: one overload of a function: a fixed list of typed formal arguments in its
// member folder "ArgList" and a return-data object. A concrete overload creates its formal
// arguments and its return object in its constructor and computes its result in Evaluate.
//
//   class KivMonoFunSqrtF : public KivMonoFunction {
//       KivMonoFunSqrtF(...) : KivMonoFunction(...) {
//           new KivFloat(GetArgList(), ACollectedStr::Collect("x"), spec, kScalar);
//           m_return = new KivFloat(this, ACollectedStr::Collect("Return"), spec);
//           MarkReturnDataObject(*m_return);
//       }
//       KivValue* GetReturnObject() override { return m_return; }
//       KivValue* Evaluate(KivFunction&, const AToken*, const KivArgumentList& args) override;
//   };

#include "Kivlang/KivFunctionBase.h"

#include <cstdint>
#include <string>
#include <vector>

class AData;
class AToken;
class KivFunction;
class KivFunctionArgList;
class KivValue;

// The data of the actual arguments of a call, in argument order.
using KivArgumentList = std::vector<const AData*>;

class KivMonoFunction : public KivFunctionBase {
    KIV_RUNTIME_CLASS(KivMonoFunction)

    // Builds the overload with its empty member "ArgList" (a model cannot assign it).
    KivMonoFunction(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // The earliest moment at which the overload can be called; NotDefinedDemand (none) unless
    // the overload sets one.
    EvalMoment GetEvaluationMoment() const { return m_evaluationMoment; }
    void SetEvaluationMoment(EvalMoment moment) { m_evaluationMoment = moment; }

    KivFunctionArgList* GetArgList() const { return m_argList; }
    // The formal arguments as text (see KivFunctionArgList::ArgumentListText).
    void ArgumentListText(std::string& text);

    // The overload's return-data object; none here.
    virtual KivValue* GetReturnObject() { return nullptr; }
    // Computes the result of a call of `function` at `callToken` with the given arguments, which
    // match the formal arguments, into the return-data object and returns it; none here.
    virtual KivValue* Evaluate(KivFunction& function, const AToken* callToken,
                               const KivArgumentList& arguments) {
        return nullptr;
    }

    // "Mono-function object.".
    std::string GetShortDescription(const KivObject* stop, std::string_view suffix) const override;
    // The object's member entry, then the overload's return class ("void" without return object)
    // and its formal arguments with their classes and names.
    void WriteMemberReference(std::ostream& out, const KivObject* documented) override;

protected:
    // Marks the return-data object that the overload created as a member: appearance Deprecated
    // with the note "Hidden object for return-data management.".
    static void MarkReturnDataObject(KivObject& returnObject);

private:
    EvalMoment m_evaluationMoment = EvalMoment::NotDefinedDemand;
    KivFunctionArgList* m_argList; // owned as a member
};
