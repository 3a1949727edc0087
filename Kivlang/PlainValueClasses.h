#pragma once
// The value classes whose values take no part of their own in the passes and resets of an
// evaluation moment: their moment pass is the object's, which does nothing, and their moment
// reset is the value's, which only ends an evaluation left open. A folder's passes and resets of a
// moment pass such values by (see KivFolder::TakesMomentPasses), which saves a large model's load
// a visit of each of them at every moment. Kivlang's own plain classes (KivFloat, KivVar, ...)
// count without being declared; a library declares its own such classes at its start-up.

#include "Kivlang/KivValue.h"

#include <type_traits>
#include <typeinfo>

// Notes `type` as a plain value class; a class noted before stays noted once. Only this very
// class counts, not the classes derived from it.
void AddPlainValueClass(const std::type_info& type);
// True when `type` was noted by AddPlainValueClass.
bool IsDeclaredPlainValueClass(const std::type_info& type);

// Declares the value class T plain. The compiler holds T to it: a class that overrides its
// moment pass or its moment reset (itself or through a class between it and KivValue) is not
// plain, and its declaration does not compile.
template <typename T> void DeclarePlainValueClass() {
    static_assert(std::is_base_of_v<KivValue, T>, "only value classes are plain");
    static_assert(std::is_same_v<decltype(&T::ResetForMoment), void (KivValue::*)(EvalMoment)>,
                  "the class resets its values for a moment itself");
    static_assert(std::is_same_v<decltype(&T::PassForMoment), void (KivObject::*)(EvalMoment)>,
                  "the class takes moment passes itself");
    AddPlainValueClass(typeid(T));
}
