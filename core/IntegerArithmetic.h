#pragma once
// The 32-bit integer arithmetic of Kivano's modelling language. Sums, differences and products
// wrap around in two's complement, as a model expects of its integers; a quotient that has no
// integer value (a zero divisor, or -2147483648 / -1) and a real number that names no 32-bit
// integer are answered with "none", so the caller can report them instead of letting the
// processor trap or the conversion produce an arbitrary number.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

// a + b, a - b and a * b in two's complement, computed without signed overflow.
constexpr std::int32_t WrapAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t WrapSubtract(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
constexpr std::int32_t WrapMultiply(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// The quotient truncated toward zero; none for a zero divisor and for -2147483648 / -1, whose
// quotient 2147483648 is no 32-bit integer.
constexpr std::optional<std::int32_t> CheckedDivide(std::int32_t a, std::int32_t b) {
    if (b == 0 || (b == -1 && a == std::numeric_limits<std::int32_t>::min()))
        return std::nullopt;
    return a / b;
}

// The real number as a 32-bit integer when it is integral and within range; none otherwise
// (a fraction, NaN, an infinity or a value beyond the range).
inline std::optional<std::int32_t> IntegralToInt(double x) {
    if (!(x >= -2147483648.0 && x <= 2147483647.0) || std::trunc(x) != x)
        return std::nullopt;
    return static_cast<std::int32_t>(x);
}

// The real number truncated toward zero to a 32-bit integer; none when the truncated value is
// NaN, infinite or beyond the range.
inline std::optional<std::int32_t> TruncateToInt(double x) {
    return IntegralToInt(std::trunc(x));
}
