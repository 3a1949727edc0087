/*
 * Splits the start of a text line into doubles. ReadLeadingNumbers skips separators and calls
 * ReadDataNumber, which checks a number's shape by hand and leaves the conversion to
 * std::from_chars. Both share the position, which moves only past a number that was accepted.
 */
#include "core/DataLineNumbers.h"

#include <cctype>
#include <charconv>

namespace {

bool IsBlank(char c) {
    // std::isspace is undefined for negative values, which a plain char above 127 can have.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::optional<double> ReadDataNumber(std::string_view line, std::size_t& pos) {
    std::size_t end = pos;
    const std::size_t size = line.size();
    if (end < size && (line[end] == '+' || line[end] == '-'))
        ++end;
    const std::size_t mantissa = end;
    std::size_t digits = 0;
    while (end < size && IsDigit(line[end]))
        ++end, ++digits;
    if (end < size && line[end] == '.') {
        ++end;
        while (end < size && IsDigit(line[end]))
            ++end, ++digits;
    }
    // At least one digit is needed on either side of the point: "5." and ".5" pass, "." and "-" do
    // not.
    if (digits == 0)
        return std::nullopt;
    if (end < size && (line[end] == 'e' || line[end] == 'E')) {
        std::size_t exponent = end + 1;
        if (exponent < size && (line[exponent] == '+' || line[exponent] == '-'))
            ++exponent;
        if (exponent >= size || !IsDigit(line[exponent]))
            return std::nullopt;
        while (exponent < size && IsDigit(line[exponent]))
            ++exponent;
        end = exponent;
    }
    double value = 0.0;
    // std::from_chars takes no leading '+', so it starts after the sign, which is applied
    // afterwards.
    const auto [last, error] = std::from_chars(line.data() + mantissa, line.data() + end, value);
    if (error != std::errc() || last != line.data() + end)
        return std::nullopt;
    if (line[pos] == '-')
        value = -value;
    pos = end;
    return value;
}

std::size_t ReadLeadingNumbers(std::string_view line, std::size_t limit, std::vector<double>& values,
                               bool& overfull) {
    overfull = false;
    std::size_t count = 0;
    std::size_t pos = 0;
    for (;;) {
        while (pos < line.size() && IsBlank(line[pos]))
            ++pos;
        // A run of commas counts as one separator: "1,,2" gives 1 and 2.
        while (pos < line.size() && line[pos] == ',')
            ++pos;
        while (pos < line.size() && IsBlank(line[pos]))
            ++pos;
        const std::optional<double> number = ReadDataNumber(line, pos);
        if (!number)
            return count;
        // Tested only after a further number was read: with limit 2, "1 2 3" is overfull but "1 2
        // x" is not.
        if (limit > 0 && count == limit) {
            overfull = true; // the value and the rest of the line are dropped
            return count;
        }
        values.push_back(*number);
        ++count;
    }
}
