#pragma once
// KivMonoFunctionOnAllMembers1By1_1Arg: the overload of a one-argument element-wise function
// ("bool", "not", "sin", "abs", ...): its argument "Arg" is a value of class ArgClass of any
// shape, and its result "Return", a value of class ResultClass, takes the argument's shape with
// every element mapped by the element function F, in storage order.
//
//   using SqrtOfInt = KivMonoFunctionOnAllMembers1By1_1Arg<double, KivFloat, double, KivInt, &Sqrt>;
//   CreateOverload<SqrtOfInt>(function, "IntFunction");   // int elements reach F as doubles
//
// Result and Arg are the element types of the result and of F's parameter; an argument element
// converts to Arg (an integer to a double, for example). The loop runs over the raw element
// storage and allocates nothing.

#include "Kivlang/KivMonoFunctionOnAllMembers1By1.h"
#include "Kivlang/KivValue.h"

template <typename Result, typename ResultClass, typename Arg, typename ArgClass, Result (*F)(Arg)>
class KivMonoFunctionOnAllMembers1By1_1Arg : public KivMonoFunctionOnAllMembers1By1 {
public:
    // Creates "Return" (demand Denied, moment Const) and the argument "Arg".
    KivMonoFunctionOnAllMembers1By1_1Arg(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivMonoFunctionOnAllMembers1By1(owner, name, std::move(spec)),
          m_return(CreateReturnObject<ResultClass>(EvalMoment::Const)) {
        CreateArgument<ArgClass>("Arg");
    }

    KivValue* GetReturnObject() override { return m_return; }

    void ApplyToElements(const KivArgumentList& arguments) override {
        using ResultData = typename ResultClass::DataType;
        using ArgData = typename ArgClass::DataType;
        auto& result = static_cast<ResultData&>(*m_return->GetData());
        const auto& argument = static_cast<const ArgData&>(*arguments.front());
        const int n = result.GetCount();
        for (int i = 0; i < n; ++i)
            result[i] = F(static_cast<Arg>(argument[i]));
    }

private:
    ResultClass* m_return;
};
