/*
 * Turns the truth of one element into 1 or 0: the _bool and _not functions call the IsTrue
 * overload their parameter type selects, so the two for a type are exact opposites.
 */
#include "KivStd/values/ElementTruth.h"

#include "Kivlang/KivEnum.h"

std::int32_t StateValue(const KivEnumState* state) {
    // Since -1 is not 0, an element without state counts as true: switch_bool(nullptr) gives 1.
    return state != nullptr ? state->GetValue() : -1;
}

std::int32_t float_bool(double value) {
    return IsTrue(value) ? 1 : 0;
}
std::int32_t float_not(double value) {
    return IsTrue(value) ? 0 : 1;
}
std::int32_t int_bool(std::int32_t value) {
    return IsTrue(value) ? 1 : 0;
}
std::int32_t int_not(std::int32_t value) {
    return IsTrue(value) ? 0 : 1;
}
std::int32_t switch_bool(const KivEnumState* state) {
    return IsTrue(state) ? 1 : 0;
}
std::int32_t switch_not(const KivEnumState* state) {
    return IsTrue(state) ? 0 : 1;
}
std::int32_t string_bool(const ACollectedStr& text) {
    return IsTrue(text) ? 1 : 0;
}
std::int32_t string_not(const ACollectedStr& text) {
    return IsTrue(text) ? 0 : 1;
}
std::int32_t objectptr_bool(const TObjectPtrData& pointer) {
    return IsTrue(pointer) ? 1 : 0;
}
std::int32_t objectptr_not(const TObjectPtrData& pointer) {
    return IsTrue(pointer) ? 0 : 1;
}
