#pragma once
// KivMonoFunctionOnAllMembers1By1: an overload that applies a scalar operation to every element
// of its arguments (sin, abs, pow, ...). All arguments must have the same shape, which the
// result takes; a subclass fills the elements in ApplyToElements.

#include "Kivlang/KivMonoFunction.h"

class KivMonoFunctionOnAllMembers1By1 : public KivMonoFunction {
public:
    using KivMonoFunction::KivMonoFunction;

    // Checks that every argument has the first argument's shape exactly (an error of the call
    // otherwise, which lists the function's supported uses), gives the return data that shape
    // and fills it with ApplyToElements.
    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override;

    // Fills every element of the return data from the arguments' elements of the same index.
    virtual void ApplyToElements(const KivArgumentList& arguments) = 0;
};
