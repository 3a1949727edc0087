#include "Kivlang/ANumberFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>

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
    // The exponent is read from the text written, which is not ended by a zero.
    const char* mark = std::find(buffer, scientific.ptr, 'e');
    int exponent = 0;
    if (mark != scientific.ptr) {
        const char* digits = mark + 1;
        if (digits != scientific.ptr && *digits == '+')
            ++digits;
        std::from_chars(digits, scientific.ptr, exponent);
    }
    // The shortest digits that read back as the same double, in the plainer of the two notations
    // where the number is of an everyday size.
    const std::chars_format notation = exponent >= kLowestPlainExponent && exponent <= kHighestPlainExponent
                                           ? std::chars_format::fixed
                                           : std::chars_format::general;
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, notation);
    return std::string(buffer, result.ptr);
}
