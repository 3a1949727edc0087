/*
 * Turns text with one data point per line into a table of parameters and component values. The
 * first line that starts with a number fixes the column count, and later lines are cut or padded
 * to it. Values gather row by row in one flat vector, which is split at the end into `t` and the
 * component-wise `data`. Problems go to the caller's reporter, and a fatal one ends the parse
 * without a result.
 */
#include "KivStd/InterpolDataFile.h"

#include <cctype>
#include <charconv>
#include <limits>

namespace {

bool IsBlank(char c) {
    // std::isspace is undefined for negative values other than EOF, which a plain char beyond 127
    // can be; hence the cast.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads one number in the form of stream input of a double (sign, digits, decimal point,
// exponent) at `pos`; on success `pos` moves past it. A number beyond the range of a double is
// no number.
std::optional<double> ReadNumber(std::string_view line, std::size_t& pos) {
    // `end` runs ahead while `pos` stays put, so a failed read leaves the caller's position
    // unchanged.
    std::size_t end = pos;
    const std::size_t size = line.size();
    if (end < size && (line[end] == '+' || line[end] == '-'))
        ++end;
    const std::size_t mantissa = end;
    // Digits before and after the point are counted together, so "5." and ".5" are numbers but "."
    // and a lone sign are not.
    std::size_t digits = 0;
    while (end < size && IsDigit(line[end]))
        ++end, ++digits;
    if (end < size && line[end] == '.') {
        ++end;
        while (end < size && IsDigit(line[end]))
            ++end, ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    if (end < size && (line[end] == 'e' || line[end] == 'E')) {
        std::size_t exponent = end + 1;
        if (exponent < size && (line[exponent] == '+' || line[exponent] == '-'))
            ++exponent;
        // An exponent mark without digits rejects the whole number: "2e+" is not read as 2.
        if (exponent >= size || !IsDigit(line[exponent]))
            return std::nullopt;
        while (exponent < size && IsDigit(line[exponent]))
            ++exponent;
        end = exponent;
    }
    double value = 0.0;
    // std::from_chars does not accept a leading plus, so it starts behind the sign, which is
    // applied afterwards: "-1.5e2" is converted as 150 and then negated. It also ignores the
    // locale, so the decimal point stays a point.
    const auto [last, error] = std::from_chars(line.data() + mantissa, line.data() + end, value);
    if (error != std::errc() || last != line.data() + end)
        return std::nullopt;
    if (line[pos] == '-')
        value = -value;
    pos = end;
    return value;
}

// Counts one kind of line error and reports its first two occurrences: the first with its line,
// the second in its "multiple lines" words without one.
class LineErrorCounter {
public:
    LineErrorCounter(const char* first, const char* further) : m_first(first), m_further(further) {}

    // False when the report was fatal (and the reporter did not throw).
    bool Count(std::int64_t line, bool fatal, const InterpolDataFileReporter& report) {
        // From the third occurrence on nothing is reported and the parse goes on. A fatal error
        // does not get that far, because the first call already answers false.
        ++m_count;
        if (m_count == 1)
            report({m_first, line, fatal});
        else if (m_count == 2)
            report({m_further, std::nullopt, fatal});
        else
            return true;
        return !fatal;
    }

private:
    const char* m_first;
    const char* m_further;
    int m_count = 0;
};

} // namespace

std::optional<InterpolDataPoints> ParseInterpolDataText(std::string_view text, bool continueOnError,
                                                        const InterpolDataFileReporter& report) {
    const bool lineErrorFatal = !continueOnError;
    LineErrorCounter tooMany("Too many values on line in data file.",
                             "Too many values on multiple lines in data file.");
    LineErrorCounter tooFew("Unexpected end of line in data file.",
                            "Unexpected end of multiple lines in data file.");
    std::vector<double> values;
    std::size_t perLine = 0; // fixed by the first data line
    std::int64_t lineNumber = 0;
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        // The last line may lack its newline. A carriage return before the newline stays in the
        // line and is skipped as a blank.
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = text.size();
        const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        ++lineNumber;

        std::size_t count = 0;
        bool overfull = false;
        std::size_t pos = 0;
        for (;;) {
            // One separator is blanks, a run of commas, then blanks again. "1,,2" therefore gives
            // 1 and 2 without an empty column, while in "1, ,2" the second comma is no number and
            // ends the line after 1.
            while (pos < line.size() && IsBlank(line[pos]))
                ++pos;
            while (pos < line.size() && line[pos] == ',')
                ++pos;
            while (pos < line.size() && IsBlank(line[pos]))
                ++pos;
            // Text that is no number ends the line without a report, so a remark may follow the
            // values.
            const std::optional<double> number = ReadNumber(line, pos);
            if (!number)
                break;
            // Tested after a number was read, so trailing text does not make a line overfull. On
            // the first data line perLine is still 0 and the line may have any length.
            if (perLine > 0 && count == perLine) {
                overfull = true; // the value and the rest of the line are dropped
                break;
            }
            values.push_back(*number);
            ++count;
        }
        if (count == 0)
            continue; // a comment
        // The row already holds its perLine values here, so when the error is not fatal the line
        // is kept in its cut form.
        if (overfull) {
            if (!tooMany.Count(lineNumber, lineErrorFatal, report))
                return std::nullopt;
            continue;
        }
        if (perLine == 0) {
            // The first data line fixes the count, also when it is the file's last line.
            if (count == 1) {
                report({"There appears to be no data point values in the first line containing data, only "
                        "the parameter value was found.",
                        lineNumber + 1, true});
                return std::nullopt;
            }
            perLine = count;
            continue;
        }
        if (count < perLine) {
            if (!tooFew.Count(lineNumber, lineErrorFatal, report))
                return std::nullopt;
            // Padding keeps the flat vector aligned: with three columns, the line "4 5" is stored
            // as 4, 5 and the largest double.
            values.insert(values.end(), perLine - count, std::numeric_limits<double>::max());
        }
    }
    // Without a data line perLine is 0; the divisor 1 avoids a division by zero and leaves points
    // at 0 for the test below.
    const std::size_t perPoint = perLine == 0 ? 1 : perLine;
    const std::size_t points = values.size() / perPoint;
    if (points == 0) {
        report({"No data points found in file. Each row in data file is a data point that is entered in 'T' "
                "and 'Data'",
                std::nullopt, true});
        return std::nullopt;
    }
    if (values.size() % perPoint != 0) {
        report({"Number of values (columns) in file does not match the number of elements of the function's "
                "return value. One column for 'T' and one for each return value element is expected.",
                std::nullopt, true});
        return std::nullopt;
    }
    InterpolDataPoints result;
    result.components = static_cast<std::int32_t>(perPoint - 1);
    result.t.resize(points);
    result.data.resize(points * (perPoint - 1));
    // Rows become columns: the lines "0 10 20" and "1 11 21" give perPoint 3 and points 2, so t is
    // 0, 1 and data is 10, 11, 20, 21, each component's values lying together.
    for (std::size_t k = 0; k < points; ++k) {
        result.t[k] = values[k * perPoint];
        for (std::size_t r = 0; r + 1 < perPoint; ++r)
            result.data[r * points + k] = values[k * perPoint + 1 + r];
    }
    return result;
}
