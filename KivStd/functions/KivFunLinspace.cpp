/*
 * Builds the overloads of three built-in functions that derive real arrays from two end values.
 * Each public constructor registers one overload for every pairing of real and integer end values.
 * At a call, the chosen overload converts the first element of each end value to double, shapes
 * its own return object and fills it. The arithmetic itself lies in Linspace, Smootherstep and
 * Smoothramp, so the classes here handle only types, shapes and argument errors.
 */
#include "KivStd/functions/KivFunLinspace.h"

#include "KivStd/functions/BuiltinFunctions.h"
#include "KivStd/functions/KivFunInit.h"
#include "KivStd/values/ArrayRanges.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"

using namespace ArrayFunctions;

namespace {

// linspace(StartVal, StopVal, ValCount) with end values of the classes A1 and A2.
template <typename A1, typename A2> class KivFunLinspaceMono : public KivMonoFunction {
public:
    // The argument order fixed here is the one Evaluate indexes by: 0 is the start, 1 the stop and
    // 2 the count. Change both together.
    KivFunLinspaceMono(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivMonoFunction(owner, name, std::move(spec)),
          m_return(CreateReturnObject<KivVector>(EvalMoment::NotDefined)) {
        CreateArgument<A1>("StartVal");
        CreateArgument<A2>("StopVal");
        CreateArgument<KivIntVar>("ValCount");
    }

    KivValue* GetReturnObject() override { return m_return; }

    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override {
        const std::int32_t n = static_cast<const AIntData&>(*arguments[2])[0];
        // The count is tested before it becomes an array size. The 2 points the error at the
        // ValCount argument.
        if (n < 0)
            RaiseCallError(function, call, arguments, 2, "ValCount cannot be negative");
        const auto a = static_cast<double>(FirstElement<A1>(function, call, arguments, 0));
        const auto b = static_cast<double>(FirstElement<A2>(function, call, arguments, 1));
        AFloatData& result = m_return->Data();
        // The result must have its n elements before Linspace writes through the raw element
        // pointer.
        SetSizes(result, function, call, {n});
        Linspace(a, b, n, result.DoubleElements());
        return m_return;
    }

private:
    // Created once with the overload and refilled by each Evaluate call, so a later call
    // overwrites the earlier result.
    KivVector* m_return;
};

// A smooth step through the edges Edge1 (class E1) and Edge2 (class E2) applied to every element
// of the real array Value: Step(e1, e2, x). The result, of class R, has the shape of Value.
template <typename R, typename E1, typename E2, double (*Step)(double, double, double)>
class KivFunSmoothStepMono : public KivMonoFunction {
public:
    // Value is declared as a real array, while only the edges vary in class, so two edge classes
    // give four overloads.
    KivFunSmoothStepMono(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivMonoFunction(owner, name, std::move(spec)),
          m_return(CreateReturnObject<R>(EvalMoment::NotDefined)) {
        CreateArgument<E1>("Edge1");
        CreateArgument<E2>("Edge2");
        CreateArgument<KivFloat>("Value");
    }

    KivValue* GetReturnObject() override { return m_return; }

    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override {
        // Edges are converted to double up front, so one Step signature serves all four pairings
        // and integer edges take part in real arithmetic.
        const auto e1 = static_cast<double>(FirstElement<E1>(function, call, arguments, 0));
        const auto e2 = static_cast<double>(FirstElement<E2>(function, call, arguments, 1));
        const auto& value = static_cast<const AFloatData&>(*arguments[2]);
        AFloatData& result = m_return->Data();
        // Taking over the shape keeps multidimensional input intact: a 2 by 3 Value gives a 2 by 3
        // result, and the flat loop below then pairs elements by index. An empty Value gives an
        // empty result.
        result.SetShape(value.GetDimensions());
        for (int i = 0; i < result.GetCount(); ++i)
            result[i] = Step(e1, e2, value[i]);
        return m_return;
    }

private:
    R* m_return;
};

// Step is a template argument, so each step function gets its own set of overload classes.
template <typename R, double (*Step)(double, double, double)>
void CreateStepOverloads(KivFunction* function) {
    CreateOverload<KivFunSmoothStepMono<R, KivFloat, KivFloat, Step>>(function, "FloatFloatFunction");
    CreateOverload<KivFunSmoothStepMono<R, KivInt, KivInt, Step>>(function, "IntIntFunction");
    CreateOverload<KivFunSmoothStepMono<R, KivInt, KivFloat, Step>>(function, "IntFloatFunction");
    CreateOverload<KivFunSmoothStepMono<R, KivFloat, KivInt, Step>>(function, "FloatIntFunction");
}

} // namespace

KivFunLinspace::KivFunLinspace(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunInit(owner, name, std::move(spec)) {
    // In the overload names the first word is the class of StartVal and the second that of
    // StopVal, matching the template arguments.
    CreateOverload<KivFunLinspaceMono<KivFloat, KivFloat>>(this, "FloatFloatFunction");
    CreateOverload<KivFunLinspaceMono<KivInt, KivInt>>(this, "IntIntFunction");
    CreateOverload<KivFunLinspaceMono<KivFloat, KivInt>>(this, "FloatIntFunction");
    CreateOverload<KivFunLinspaceMono<KivInt, KivFloat>>(this, "IntFloatFunction");
}

KivFunSmootherstep::KivFunSmootherstep(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunInit(owner, name, std::move(spec)) {
    // This result class is KivVector, whereas smoothramp below returns a KivFloat.
    CreateStepOverloads<KivVector, &Smootherstep>(this);
}

KivFunSmoothramp::KivFunSmoothramp(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunInit(owner, name, std::move(spec)) {
    CreateStepOverloads<KivFloat, &Smoothramp>(this);
}
