#pragma once
// The scalar operations of Kivano's element-wise built-in functions ("abs", "ceil", "round",
// "atan2", "div", "mult", "pow"): what one element of a result is, given the elements of the
// arguments. Real-number operations are those of the C library and let NaN and infinities pass;
// integer results are defined for every input: a product wraps around in two's complement, and a
// rounding, quotient or power that names no 32-bit integer is answered with "none", for the
// function to report.

#include <cstdint>
#include <optional>

// x for x >= 0, else -x, in two's complement: -2147483648 maps to itself.
std::int32_t IntAbs(std::int32_t x);

// ceil(x) and floor(x) as integers; none when the rounded value is NaN, infinite or beyond the
// 32-bit range.
std::optional<std::int32_t> IntCeil(double x);
std::optional<std::int32_t> IntFloor(double x);
// Rounds halves away from zero: ceil(x - 0.5) for x < 0, else floor(x + 0.5), each formed in
// double arithmetic (so 0.49999999999999994 rounds to 1, and -0.0 and NaN take the second form);
// none as for IntCeil.
std::optional<std::int32_t> IntRound(double x);

// atan2(y, x) of the two integers as doubles, truncated toward zero: between -3 and 3.
std::int32_t IntATan2(std::int32_t y, std::int32_t x);
// pow(a, b) of the two integers as doubles, truncated toward zero; none when the power is not
// finite or its truncation lies beyond the 32-bit range (pow(10, 10), pow(0, -1)).
std::optional<std::int32_t> IntPower(std::int32_t a, std::int32_t b);
