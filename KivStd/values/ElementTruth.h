#pragma once
// When one element of a value counts as true for the built-in functions ("assert", "andfun",
// "not", "bool", "iffun", ...):
//   - a double when it is not equal to 0.0 (a NaN is true, -0.0 is false);
//   - an int when it is not 0;
//   - an enumeration state (Off 0, On 1, ...) when its integer value is not 0; an element that
//     holds no state has the value -1, as KivEnum reports it;
//   - a text when it is not empty;
//   - an object pointer when it points to an object.
// The element functions of "bool" and "not" give 1 or 0 for each element type.

#include "Kivlang/Parser/AObjectPtrData.h"
#include "core/ACollectedStr.h"

#include <cstdint>

class KivEnumState;

// The integer value of an enumeration element; -1 for an element without state.
std::int32_t StateValue(const KivEnumState* state);

inline bool IsTrue(double value) {
    return value != 0.0;
}
inline bool IsTrue(std::int32_t value) {
    return value != 0;
}
inline bool IsTrue(const KivEnumState* state) {
    return StateValue(state) != 0;
}
inline bool IsTrue(const ACollectedStr& text) {
    return !text.IsEmpty();
}
inline bool IsTrue(const TObjectPtrData& pointer) {
    return pointer.object != nullptr;
}

std::int32_t float_bool(double value);
std::int32_t float_not(double value);
std::int32_t int_bool(std::int32_t value);
std::int32_t int_not(std::int32_t value);
std::int32_t switch_bool(const KivEnumState* state);
std::int32_t switch_not(const KivEnumState* state);
std::int32_t string_bool(const ACollectedStr& text);
std::int32_t string_not(const ACollectedStr& text);
std::int32_t objectptr_bool(const TObjectPtrData& pointer);
std::int32_t objectptr_not(const TObjectPtrData& pointer);
