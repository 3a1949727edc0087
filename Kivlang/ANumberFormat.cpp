#include "Kivlang/ANumberFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

// Numbers whose decimal exponent lies in this range are written without an exponent.
constexpr int kLowestPlainExponent = -5;
constexpr int kHighestPlainExponent = 15;

} // namespace

std::string FormatNumberRoundTrip(double value) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    char buffer[64];
    const auto scientific =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const char* mark = std::find(buffer, scientific.ptr, 'e');
    const int exponent = mark != scientific.ptr ? std::atoi(mark + 1) : 0;
    // The shortest digits that read back as the same double, in the plainer of the two notations
    // where the number is of an everyday size.
    const std::chars_format notation = exponent >= kLowestPlainExponent && exponent <= kHighestPlainExponent
                                           ? std::chars_format::fixed
                                           : std::chars_format::general;
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, notation);
    return std::string(buffer, result.ptr);
}
