/*
 * Gives the comparison functions their overloads, each of them KivMonoFunPairwise with two
 * argument classes and a test. A test is a struct whose static Holds decides one pair of elements.
 * The equality tests go through Same, which is overloaded by element type, while the order tests
 * apply the built-in operators and are used for numbers only. The constructors keep no state of
 * their own; they only create the overloads.
 */
#include "KivStd/functions/KivFunComparison.h"

#include "KivStd/functions/BuiltinFunctions.h"
#include "KivStd/functions/KivMonoFunPairwise.h"
#include "KivStd/values/ElementTruth.h"
#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivObject.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivString.h"

#include <type_traits>

namespace {

// Numbers of either kind: an int meets a double as a double, two ints compare as ints.
template <typename A, typename B>
concept Numbers = std::is_arithmetic_v<A> && std::is_arithmetic_v<B>;

// The constraint keeps this template to numbers. Without it, a pair of non-const state pointers
// would match it better than the overload for enumeration states and be compared by address
// instead of by value.
template <typename A, typename B>
requires Numbers<A, B>
bool Same(A a, B b) {
    // Each 32-bit int has an exact double, so comparing an int with a double loses nothing.
    return a == b;
}
bool Same(const ACollectedStr& a, const ACollectedStr& b) {
    return a == b;
}
bool Same(const KivEnumState* a, const KivEnumState* b) {
    return StateValue(a) == StateValue(b);
}
// Pointers are equal when the objects they point to have the same complete name; a pointer to
// no object has the empty name.
bool Same(const TObjectPtrData& a, const TObjectPtrData& b) {
    // Settles the same object and two null pointers without building any names. Two distinct
    // objects go on to the comparison of names.
    if (a.object == b.object)
        return true;
    return KivObject::GetCompleteName(a.object) == KivObject::GetCompleteName(b.object);
}

struct Equal {
    template <typename A, typename B> static bool Holds(const A& a, const B& b) { return Same(a, b); }
};
struct NotEqual {
    // Negating Same gives both functions one definition of equality for each type. It also makes a
    // NaN unequal to itself, since Same is false for it.
    template <typename A, typename B> static bool Holds(const A& a, const B& b) { return !Same(a, b); }
};
struct Greater {
    template <typename A, typename B> static bool Holds(A a, B b) { return a > b; }
};
// Not written as the negation of Less: with a NaN both a >= b and a < b are false, whereas !(a <
// b) would be true.
struct GreaterOrEqual {
    template <typename A, typename B> static bool Holds(A a, B b) { return a >= b; }
};
struct Less {
    template <typename A, typename B> static bool Holds(A a, B b) { return a < b; }
};
struct LessOrEqual {
    template <typename A, typename B> static bool Holds(A a, B b) { return a <= b; }
};

// The four overloads of every comparison, for floats and ints in every order.
template <typename Test> void CreateNumberOverloads(KivFunction* function) {
    // The classes stand in the order of the arguments, which matters for the order tests. Mixed
    // pairs are compared as doubles, so 2 < 2.5 holds; only the overload for two ints compares
    // ints.
    CreateOverload<KivMonoFunPairwise<KivFloat, KivFloat, Test>>(function, "FunctionFloatFloat");
    CreateOverload<KivMonoFunPairwise<KivInt, KivInt, Test>>(function, "FunctionIntInt");
    CreateOverload<KivMonoFunPairwise<KivFloat, KivInt, Test>>(function, "FunctionFloatInt");
    CreateOverload<KivMonoFunPairwise<KivInt, KivFloat, Test>>(function, "FunctionIntFloat");
}

// The seven overloads of "eqfun" and "neqfun".
template <typename Test> void CreateEqualityOverloads(KivFunction* function) {
    // The number overloads come first, which gives the member order stated in the header.
    CreateNumberOverloads<Test>(function);
    CreateOverload<KivMonoFunPairwise<KivString, KivString, Test>>(function, "FunctionStringString");
    CreateOverload<KivMonoFunPairwise<KivEnum, KivEnum, Test>>(function, "FunctionEnumEnum");
    CreateOverload<KivMonoFunPairwise<KivObjectPtr, KivObjectPtr, Test>>(function,
                                                                         "FunctionObjectPtrObjectPtr");
}

} // namespace

KivFunEq::KivFunEq(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunLogical(owner, name, std::move(spec)) {
    CreateEqualityOverloads<Equal>(this);
}

KivFunNotEq::KivFunNotEq(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunLogical(owner, name, std::move(spec)) {
    CreateEqualityOverloads<NotEqual>(this);
}

KivFunGreaterThan::KivFunGreaterThan(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunLogical(owner, name, std::move(spec)) {
    // The order tests get no overloads for texts, enumerations or object pointers. On two state
    // pointers the operator would compare addresses, not state values.
    CreateNumberOverloads<Greater>(this);
}

KivFunGreaterThanEq::KivFunGreaterThanEq(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunLogical(owner, name, std::move(spec)) {
    CreateNumberOverloads<GreaterOrEqual>(this);
}

KivFunLessThan::KivFunLessThan(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunLogical(owner, name, std::move(spec)) {
    CreateNumberOverloads<Less>(this);
}

KivFunLessThanEq::KivFunLessThanEq(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunLogical(owner, name, std::move(spec)) {
    CreateNumberOverloads<LessOrEqual>(this);
}
