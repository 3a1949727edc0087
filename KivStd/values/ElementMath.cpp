/*
 * Widens integers to double for the C library's functions and brings results back through
 * IntegralToInt or TruncateToInt, whose empty result passes straight on to the caller.
 */
#include "KivStd/values/ElementMath.h"

#include "core/IntegerArithmetic.h"

#include <cmath>

std::int32_t IntAbs(std::int32_t x) {
    // Plain negation of -2147483648 would overflow, which is undefined for signed integers.
    return x >= 0 ? x : WrapSubtract(0, x);
}

std::optional<std::int32_t> IntCeil(double x) {
    return IntegralToInt(std::ceil(x));
}

std::optional<std::int32_t> IntFloor(double x) {
    return IntegralToInt(std::floor(x));
}

std::optional<std::int32_t> IntRound(double x) {
    return IntegralToInt(x < 0 ? std::ceil(x - 0.5) : std::floor(x + 0.5));
}

std::int32_t IntATan2(std::int32_t y, std::int32_t x) {
    return static_cast<std::int32_t>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
}

std::optional<std::int32_t> IntPower(std::int32_t a, std::int32_t b) {
    return TruncateToInt(std::pow(static_cast<double>(a), static_cast<double>(b)));
}
