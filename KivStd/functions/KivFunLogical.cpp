/*
 * Registers the overloads behind the four logical functions. The two-argument functions pass a
 * test type to a pairwise overload class, which supplies the elements, while the one-argument
 * functions pass plain element functions to a class that maps an array one element at a time. Each
 * public constructor therefore only picks the rule, and the shared templates keep names and order
 * the same within each pair of functions.
 */
#include "KivStd/functions/KivFunLogical.h"

#include "KivStd/functions/BuiltinFunctions.h"
#include "KivStd/functions/KivMonoFunPairwise.h"
#include "KivStd/values/ElementTruth.h"
#include "KivStd/values/KivSwitch.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivMonoFunctionOnAllMembers1By1_1Arg.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivString.h"

namespace {

struct BothTrue {
    template <typename A, typename B> static bool Holds(const A& a, const B& b) {
        return IsTrue(a) && IsTrue(b);
    }
};

struct EitherTrue {
    template <typename A, typename B> static bool Holds(const A& a, const B& b) {
        return IsTrue(a) || IsTrue(b);
    }
};

// The five overloads of "andfun" and "orfun".
template <typename Test> void CreateTruthPairOverloads(KivFunction* function) {
    // The template arguments follow the order in the overload name, left argument first. Mixed
    // real and integer pairs have overloads of their own, while a switch pairs only with a switch.
    CreateOverload<KivMonoFunPairwise<KivFloat, KivFloat, Test>>(function, "FunctionFloatFloat");
    CreateOverload<KivMonoFunPairwise<KivInt, KivInt, Test>>(function, "FunctionIntInt");
    CreateOverload<KivMonoFunPairwise<KivFloat, KivInt, Test>>(function, "FunctionFloatInt");
    CreateOverload<KivMonoFunPairwise<KivInt, KivFloat, Test>>(function, "FunctionIntFloat");
    CreateOverload<KivMonoFunPairwise<KivSwitch, KivSwitch, Test>>(function, "FunctionSwitchSwitch");
}

// The five overloads of "not" or "bool", each applying one element function.
template <std::int32_t (*FloatF)(double), std::int32_t (*IntF)(std::int32_t),
          std::int32_t (*SwitchF)(const KivEnumState*), std::int32_t (*StringF)(const ACollectedStr&),
          std::int32_t (*ObjectPtrF)(const TObjectPtrData&)>
void CreateTruthOverloads(KivFunction* function) {
    // The template arguments are the result element, result class, argument element, argument
    // class and element function. The result is an int32 in a KivInt whatever the argument class.
    CreateOverload<KivMonoFunctionOnAllMembers1By1_1Arg<std::int32_t, KivInt, double, KivFloat, FloatF>>(
        function, "FloatFunction");
    CreateOverload<KivMonoFunctionOnAllMembers1By1_1Arg<std::int32_t, KivInt, std::int32_t, KivInt, IntF>>(
        function, "IntFunction");
    CreateOverload<
        KivMonoFunctionOnAllMembers1By1_1Arg<std::int32_t, KivInt, const KivEnumState*, KivSwitch, SwitchF>>(
        function, "SwitchFunction");
    // Texts, and the object pointers below, reach their element function by const reference,
    // matching the signatures of StringF and ObjectPtrF.
    CreateOverload<
        KivMonoFunctionOnAllMembers1By1_1Arg<std::int32_t, KivInt, const ACollectedStr&, KivString, StringF>>(
        function, "StringFunction");
    CreateOverload<KivMonoFunctionOnAllMembers1By1_1Arg<std::int32_t, KivInt, const TObjectPtrData&,
                                                        KivObjectPtr, ObjectPtrF>>(function,
                                                                                   "ObjectPtrFunction");
}

} // namespace

KivFunAnd::KivFunAnd(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunLogical(owner, name, std::move(spec)) {
    CreateTruthPairOverloads<BothTrue>(this);
}

KivFunOr::KivFunOr(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunLogical(owner, name, std::move(spec)) {
    CreateTruthPairOverloads<EitherTrue>(this);
}

KivFunNot::KivFunNot(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunLogical(owner, name, std::move(spec)) {
    // The five functions must stand in the order real, integer, switch, string, object pointer.
    // Their parameter types all differ, so a swapped pair does not compile, but a function of the
    // "bool" set put here by mistake would.
    CreateTruthOverloads<&float_not, &int_not, &switch_not, &string_not, &objectptr_not>(this);
}

KivFunBool::KivFunBool(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunLogical(owner, name, std::move(spec)) {
    CreateTruthOverloads<&float_bool, &int_bool, &switch_bool, &string_bool, &objectptr_bool>(this);
}
