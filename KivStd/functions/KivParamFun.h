#pragma once
// KivParamFun: the base of the parametric functions, language functions of one scalar parameter
// (usually time) whose shape a model declares through members (a constant, a polynomial, an
// interpolation of data points...). A model calls one like any function, f(t), also with an
// array of parameter values; the kinematic drivers and the contact models call it natively
// through AParFun::Evaluate and EvaluateDerivative.
//
// The base owns the update protocol: the counter "UpdFunData" depends on every member that
// defines the function (AddDefiningMember) and every value whose expression calls the function
// depends on the counter, so each evaluation of the counter runs UpdateFunctionData first,
// which rebuilds the numeric data through PrepareFunctionData only when that data may be out of
// date and the defining members' data really changed.

#include "Kivlang/KivFunction.h"
#include "core/AParFun.h"

#include <cstdint>
#include <memory>
#include <vector>

class AValueDependencyCache;
class KivFloat;
class KivIntVar;
namespace RUzod {
class AFunction;
}

// The single overload "Function" of every parametric function: one real argument of any shape.
// One element gives "Return", of the function's output shape; any other count gives the tensor
// of the argument's sizes followed by the output sizes, block i holding the value at element i.
// Not a class of its own in the registry: it reports the descriptor of KivMonoFunction.
class KivMonoParamFun : public KivMonoFunction {
public:
    KivMonoParamFun(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivMonoParamFun() override;

    KivValue* GetReturnObject() override;
    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override;

    KivFloat& GetReturn() const { return *m_return; }
    KivFloat& GetReturnTensor() const { return *m_returnTensor; }

private:
    KivFloat* m_return;                       // member "Return"
    std::unique_ptr<KivFloat> m_returnTensor; // no owner folder; owned here
};

class KivParamFun : public KivFunction, public AParFun {
    KIV_RUNTIME_CLASS(KivParamFun)
    KivParamFun(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivParamFun() override;

    KivMonoParamFun& GetMonoFunction() const { return *m_function; }
    KivIntVar& GetUpdFunData() const { return *m_updFunData; }

    // The sizes of one function value (a scalar has none); empty until the first update.
    const std::vector<std::int32_t>& GetOutputSizes() const { return m_outputSizes; }
    // The output sizes followed by the end marker -2 ({n, -2} for a vector of n).
    std::vector<std::int32_t> GetOutputShape() const;
    // The element count of one function value: 1 for a scalar, 0 before the first update.
    std::int32_t GetOutputCount() const;
    bool HasOutputShape() const { return m_hasOutputShape; }
    // The moment at which the defining members are known (NotDefined until the first reset).
    EvalMoment GetDataMoment() const { return m_dataMoment; }
    bool IsDataUpToDate() const { return m_dataUpToDate; }

    // --- Operations of parametric functions ------------------------------------------------------

    // The evaluation of "UpdFunData": counts, then rebuilds the data when it may be out of date
    // and the defining members changed since the last rebuild.
    virtual void UpdateFunctionData();
    // The value (order 0) or the derivative of the given order at t into out; nothing here.
    virtual void EvaluateDerivative(double* out, double t, int order) {}
    // The numeric function behind the function, or null.
    virtual RUzod::AFunction* GetNumericFunction() { return nullptr; }
    // Validates the members and rebuilds the output shape and the numeric data; nothing here.
    virtual void PrepareFunctionData() {}

    // AParFun: the value at t; nothing here.
    void Evaluate(double* out, double t) override {}

    // The folder's reset, then the data moment from the defining members; at that moment the
    // data counts as out of date.
    void ResetForMoment(EvalMoment moment) override;
    // At DesignVar (new design values): the data counts as out of date when it is known at
    // DesignVar or later. Other moments: nothing.
    bool ReevaluationHook(EvalMoment moment) override;

protected:
    // A member that defines the function's data: "UpdFunData" depends on it and its moment
    // enters the data moment.
    void AddDefiningMember(KivValue& member);
    // Whether the numeric data prepared last still stands for what "UpdFunData" depends on. Here:
    // every dependency's bytes equal those kept after the last rebuild. A function that keeps
    // copies of its defining members for its numeric data may compare with those instead, and
    // so hold no second copy of a large table.
    virtual bool IsPreparedDataCurrent() const;
    // Called after each successful rebuild; here it keeps the bytes of every dependency.
    virtual void KeepPreparedDataState();
    void SetOutputSizes(std::vector<std::int32_t> sizes);

private:
    KivMonoParamFun* m_function;
    KivIntVar* m_updFunData;
    std::vector<KivValue*> m_definingMembers;
    std::vector<std::int32_t> m_outputSizes;
    bool m_hasOutputShape = false;
    EvalMoment m_dataMoment = EvalMoment::NotDefined;
    bool m_dataUpToDate = false;
    std::unique_ptr<AValueDependencyCache> m_dependencyCache;
};
