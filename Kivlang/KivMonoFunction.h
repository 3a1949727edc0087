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
//       KivValue* Evaluate(KivFunction&, const AUsrIO::CallPlace&, const KivArgumentList& args) override;
//   };

#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFunctionBase.h"

#include <cstdint>
#include <string>
#include <vector>

class AData;
class AToken;
class KivFunction;
class KivFunctionArgList;
class KivValue;
namespace AUsrIO {
struct CallPlace;
}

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
    // Computes the result of a call of `function` at `call` with the given arguments, which
    // match the formal arguments, into the return-data object and returns it; none here. The
    // messages of the call stand at the call's token.
    virtual KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                               const KivArgumentList& arguments) {
        return nullptr;
    }

    // "Mono-function object.".
    std::string GetShortDescription(const KivObject* stop, std::string_view suffix) const override;
    // The object's member entry, then the overload's return class ("void" without return object)
    // and its formal arguments with their classes and names.
    void WriteMemberReference(std::ostream& out, const KivObject* documented) override;

protected:
    // Creates the return-data object: a new value of class T, member "Return" of the overload,
    // with no declared shape, demand Denied, the given moment and appearance Normal, stamped with
    // T's class, then marked (MarkReturnDataObject).
    template <typename T> T* CreateReturnObject(EvalMoment moment) {
        T* value = CreateMember<T>(this, "Return", InitDemand::Denied, moment);
        MarkReturnDataObject(*value);
        return value;
    }
    // Creates a formal argument at the end of "ArgList": a new value of class T with no declared
    // shape beyond its class's own, demand Denied, the moment (Const unless given) and appearance
    // Normal.
    template <typename T> T* CreateArgument(const char* name, EvalMoment moment = EvalMoment::Const) {
        return CreateMember<T>(GetArgListFolder(), name, InitDemand::Denied, moment);
    }

    // Marks the return-data object that the overload created as a member: appearance Deprecated
    // with the note "Hidden object for return-data management.".
    static void MarkReturnDataObject(KivObject& returnObject);

private:
    KivFolder* GetArgListFolder() const;

    EvalMoment m_evaluationMoment = EvalMoment::NotDefinedDemand;
    KivFunctionArgList* m_argList; // owned as a member
};
