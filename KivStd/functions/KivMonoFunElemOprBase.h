#pragma once
// The overloads of the element-wise functions of two arguments ("atan2", "div", "mult", "pow",
// and "cross", which pairs two 3-vectors): KivMonoFunElemOprBase checks how the arguments' shapes
// combine, KivMonoFunElemOprBaseArg2 holds the arguments "Arg1" and "Arg2" and the result
// "Return".

#include "Kivlang/KivFunction.h"
#include "Kivlang/KivFunctionArgList.h"
#include "Kivlang/KivValue.h"

class KivMonoFunElemOprBase : public KivMonoFunction {
public:
    using KivMonoFunction::KivMonoFunction;

    // Gives the result's data the shape that the arguments combine to, or raises the
    // unsupported-argument-list message of the call (the result is left alone then).
    //  - With single-element pairing: an argument is compared with the first one of two or more
    //    elements before it; it must have that shape or one element, and the result has that
    //    shape. So a first argument of one element takes the second's shape; a first argument
    //    without elements only pairs with a second one without elements.
    //  - Without: every argument must have the first argument's shape exactly.
    static void CheckArgumentDimensions(KivValue& result, KivFunction& function,
                                        const AUsrIO::CallPlace& call, const KivArgumentList& arguments,
                                        bool singleElementPairing);
};

// An overload of two arguments below the overload base Base: "Arg1" of class A1 and "Arg2" of
// class A2, and the result "Return" of class R.
template <typename Base, typename R, typename A1, typename A2> class KivMonoFunArg2 : public Base {
public:
    KivMonoFunArg2(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : Base(owner, name, std::move(spec)),
          m_return(this->template CreateReturnObject<R>(EvalMoment::Const)) {
        this->template CreateArgument<A1>("Arg1");
        this->template CreateArgument<A2>("Arg2");
    }

    KivValue* GetReturnObject() override { return m_return; }

protected:
    R* m_return;
};

// The base of the element-wise overloads of two arguments.
template <typename R, typename A1, typename A2>
using KivMonoFunElemOprBaseArg2 = KivMonoFunArg2<KivMonoFunElemOprBase, R, A1, A2>;
