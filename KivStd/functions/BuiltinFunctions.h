#pragma once
// The built-in functions of the modelling language ("assert", "eqfun", "iffun", "NameOf",
// "strval", ...): each is one function object, a named member of the global root "Global", so a
// model calls it by name like any object it can see. Each owns one overload per argument list
// it accepts, tried in member order; every overload reports KivMonoFunction as its class.
//
// Start-up makes every built-in function once:
//   - the class registration of the standard library makes most of them, right after their
//     classes (ALibInitKivStd::GetBuiltInFunctions);
//   - the standard library's start then makes the comparison and logic functions, after the
//     enumeration constants (MakeStartupBuiltinFunctions), and then the one-argument
//     mathematical functions (MakeStartupMathFunctions, KivFunElemOpr.h).
// The global root owns them and destroys them at shut-down.
//
// A function class's constructor makes its overloads in member order:
//   CreateOverload<KivMonoFunIf<KivFloat, KivInt>>(this, "FloatIntFunction");

#include "Kivlang/KivFunction.h"
#include "Kivlang/MemberSpec.h"

#include <span>
#include <string_view>

class KivFolder;
class KivRuntimeClass;

// A built-in function object: the function class and the name a model calls it by.
struct KivBuiltInFunction {
    std::string_view className;
    const char* name;
};

// Makes, for each class of `classes` in order, the objects that `table` names for it, as
// members of `root` (Optional, Const, Normal, stamped with the class), through the class's
// internal factory. An object that `root` holds already under its name and class is not made
// again; nothing is made without a root.
void MakeBuiltInFunctions(std::span<const KivRuntimeClass* const> classes,
                          std::span<const KivBuiltInFunction> table, KivFolder* root);

// The member spec of an overload: demand Denied, moment NotDefined, appearance Normal.
MemberSpec BuiltinOverloadSpec();

// Makes overload O (a KivMonoFunction subclass built from owner, name, member spec and the extra
// arguments) as the member `name` of the function, with the overload member spec, stamped with
// the class of KivMonoFunction, as every built-in overload is.
template <typename O, typename... Extra>
O* CreateOverload(KivFunction* function, const char* name, Extra... extra) {
    auto* overload = new O(function, ACollectedStr::Collect(name), BuiltinOverloadSpec(), extra...);
    overload->SetRuntimeClass(KivMonoFunction::GetRuntimeClass());
    return overload;
}

// Makes the comparison and logic functions "eqfun", "neqfun", "ltfun", "lteqfun", "gtfun",
// "gteqfun", "andfun" and "orfun", in this order, as members of the global root (nothing
// without one; a function the root holds already is not made again).
void MakeStartupBuiltinFunctions();
