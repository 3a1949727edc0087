#pragma once
// The numbers at the start of a line of a numeric data file: values in the form of stream input
// of a double (sign, digits, decimal point, exponent), separated by blanks or commas. The first
// text that is not a number ends them; the rest of the line is not read.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

// Reads one number at `pos`; on success `pos` moves past it. A number beyond the range of a double
// and an exponent without digits are no number.
std::optional<double> ReadDataNumber(std::string_view line, std::size_t& pos);

// Appends the leading numbers of `line` to `values`, at most `limit` of them (0: no limit), and
// answers how many it appended. `overfull` tells whether a further number followed the limit.
std::size_t ReadLeadingNumbers(std::string_view line, std::size_t limit, std::vector<double>& values,
                               bool& overfull);
