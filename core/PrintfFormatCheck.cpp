/*
 * Scans a format string once, from left to right, and returns a sentence about the first problem
 * it meets. Each '%' is followed through flags, width, precision, length and conversion letter in
 * the order that printf expects, with one index moving forward over all of them. Whatever fits
 * none of these steps ends up being tested as the conversion letter and is refused there. The
 * count of conversions is judged last, because a format with none shows itself only at the end.
 */
#include "core/PrintfFormatCheck.h"

#include <cstddef>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads the digits at `at` as a number; false when there are more than the largest width allows.
bool ReadNumber(std::string_view format, std::size_t& at, int& number) {
    number = 0;
    while (at < format.size() && IsDigit(format[at])) {
        number = number * 10 + (format[at] - '0');
        // Testing after every digit keeps number at or below 100009, so a long run of digits
        // cannot overflow the int. No digits at all give zero and success.
        if (number > kPrintfFormatMaxWidth)
            return false;
        ++at;
    }
    return true;
}

bool IsConversionOf(char c, PrintfValueKind kind) {
    const std::string_view letters = kind == PrintfValueKind::Double ? "aAeEfFgG" : "diouxX";
    return letters.find(c) != std::string_view::npos;
}

// The length modifiers that keep the argument at the kind's type: "l" is ignored by the double
// conversions; "h" and "hh" narrow an int that was passed as int.
bool IsLengthOf(std::string_view length, PrintfValueKind kind) {
    if (length.empty())
        return true;
    if (kind == PrintfValueKind::Double)
        return length == "l";
    return length == "h" || length == "hh";
}

std::string Conversion(std::string_view format, std::size_t from, std::size_t to) {
    return "\"" + std::string(format.substr(from, to - from)) + "\"";
}

} // namespace

std::optional<std::string> FindPrintfFormatProblem(std::string_view format, PrintfValueKind kind) {
    const std::string expected = kind == PrintfValueKind::Double
                                     ? "one conversion of a floating-point number (a, e, f or g)"
                                     : "one conversion of an integer (d, i, o, u or x)";
    // A C formatter stops at the first zero character, so it would see a shorter format than the
    // one checked here.
    if (format.find('\0') != std::string_view::npos)
        return "The format holds a zero character.";
    int conversions = 0;
    for (std::size_t at = 0; at < format.size(); ++at) {
        if (format[at] != '%')
            continue;
        const std::size_t start = at++;
        // For "%%" the index rests on the second '%', and the loop's own step moves past it.
        if (at < format.size() && format[at] == '%')
            continue;
        while (at < format.size() && std::string_view("-+ #0").find(format[at]) != std::string_view::npos)
            ++at;
        int number = 0;
        if (!ReadNumber(format, at, number))
            return "The field width of the format is larger than " + std::to_string(kPrintfFormatMaxWidth) +
                   ".";
        // In "%1$d" the 1 was read as a width; the '$' reveals that it is an argument number.
        if (at < format.size() && format[at] == '$')
            return "The format numbers its arguments (" + Conversion(format, start, at + 1) +
                   "); it must hold " + expected + ".";
        if (at < format.size() && format[at] == '.') {
            ++at;
            if (!ReadNumber(format, at, number))
                return "The precision of the format is larger than " + std::to_string(kPrintfFormatMaxWidth) +
                       ".";
        }
        // One test serves both places: "%*d" arrives here with no width read, "%.*f" with the '.'
        // consumed and no precision digits.
        if (at < format.size() && format[at] == '*')
            return "The format takes a width or precision from its arguments (" +
                   Conversion(format, start, at + 1) + "); it must hold " + expected + ".";
        const std::size_t lengthStart = at;
        // Gathers any run of length letters, even ones that are refused below, so that the message
        // can quote the whole conversion, such as "%lld".
        while (at < format.size() && std::string_view("hlLqjzt").find(format[at]) != std::string_view::npos)
            ++at;
        if (at >= format.size())
            return "The format ends inside the conversion " + Conversion(format, start, at) + ".";
        const std::string_view length = format.substr(lengthStart, at - lengthStart);
        // The letter and the length must both suit the kind: "%lf" passes for a double, while
        // "%ld" fails for an int because it would read a long.
        if (!IsConversionOf(format[at], kind) || !IsLengthOf(length, kind))
            return "The conversion " + Conversion(format, start, at + 1) +
                   " does not take this number; the format must hold " + expected + ".";
        if (++conversions > 1)
            return "The format holds more than one conversion; it must hold " + expected + ".";
    }
    if (conversions == 0)
        return "The format holds no conversion; it must hold " + expected + ".";
    return std::nullopt;
}
