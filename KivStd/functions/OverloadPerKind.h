#pragma once
// The overloads of a built-in function that takes data of every kind: one per value class, in
// the member order ObjectFunction, FloatFunction, IntFunction, StringFunction, EnumFunction,
// FileFunction (each name followed by `ending`). O is the overload template instantiated over
// the argument's value class.

#include "KivStd/functions/BuiltinFunctions.h"
#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivString.h"

#include <string>

template <template <typename> class O>
void CreateOverloadPerKind(KivFunction* function, const char* ending = "") {
    const std::string end = ending;
    CreateOverload<O<KivObjectPtr>>(function, ("ObjectFunction" + end).c_str());
    CreateOverload<O<KivFloat>>(function, ("FloatFunction" + end).c_str());
    CreateOverload<O<KivInt>>(function, ("IntFunction" + end).c_str());
    CreateOverload<O<KivString>>(function, ("StringFunction" + end).c_str());
    CreateOverload<O<KivEnum>>(function, ("EnumFunction" + end).c_str());
    CreateOverload<O<KivFile>>(function, ("FileFunction" + end).c_str());
}
