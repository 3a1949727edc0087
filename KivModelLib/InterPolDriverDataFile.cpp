#include "KivModelLib/InterPolDriverDataFile.h"

#include "Kivlang/FileMessages.h"
#include "core/TextFileReader.h"

#include <cctype>
#include <charconv>
#include <string>

namespace {

bool IsBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads one number in the form of stream input of a double (sign, digits, decimal point,
// exponent) at `pos`; on success `pos` moves past it.
std::optional<double> ReadNumber(std::string_view line, std::size_t& pos) {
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
    if (digits == 0)
        return std::nullopt;
    if (end < size && (line[end] == 'e' || line[end] == 'E')) {
        std::size_t exponent = end + 1;
        if (exponent < size && (line[exponent] == '+' || line[exponent] == '-'))
            ++exponent;
        if (exponent < size && IsDigit(line[exponent])) {
            while (exponent < size && IsDigit(line[exponent]))
                ++exponent;
            end = exponent;
        } else {
            return std::nullopt; // an exponent without digits is no number
        }
    }
    double value = 0.0;
    const auto [last, error] = std::from_chars(line.data() + mantissa, line.data() + end, value);
    if (error != std::errc() || last != line.data() + end)
        return std::nullopt; // out of the range of a double, too
    if (line[pos] == '-')
        value = -value;
    pos = end;
    return value;
}

// Counts one kind of row error and keeps the reports of its first two occurrences: the first
// with its line, the second in its "multiple lines" words without one.
class RowErrorCounter {
public:
    RowErrorCounter(const char* first, const char* further) : m_first(first), m_further(further) {}

    void Count(std::int64_t line, bool fatal, std::vector<InterPolDataFileMessage>& pending) {
        ++m_count;
        if (m_count == 1)
            pending.push_back({m_first, line, fatal});
        else if (m_count == 2)
            pending.push_back({m_further, std::nullopt, fatal});
    }

private:
    const char* m_first;
    const char* m_further;
    int m_count = 0;
};

} // namespace

std::optional<InterPolDataPoints> ParseInterPolDataText(std::string_view text, int drivenRows,
                                                        bool continueOnRowErrors,
                                                        const InterPolDataFileReporter& report) {
    const std::size_t perRow = static_cast<std::size_t>(drivenRows) + 1;
    const bool rowErrorFatal = !continueOnRowErrors;
    RowErrorCounter tooMany("Too many values on line in data file.",
                            "Too many values on multiple lines in data file.");
    RowErrorCounter tooFew("Unexpected end of line in data file.",
                           "Unexpected end of multiples line in data file.");
    std::vector<InterPolDataFileMessage> pending; // row errors, in file order
    bool anyValue = false;
    std::vector<double> values;
    std::vector<double> row;
    row.reserve(perRow);
    std::int64_t lineNumber = 0;
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = text.size();
        const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        ++lineNumber;
        row.clear();
        bool overfull = false;
        std::size_t pos = 0;
        for (;;) {
            while (pos < line.size() && IsBlank(line[pos]))
                ++pos;
            while (pos < line.size() && line[pos] == ',')
                ++pos;
            while (pos < line.size() && IsBlank(line[pos]))
                ++pos;
            const std::optional<double> number = ReadNumber(line, pos);
            if (!number)
                break;
            if (row.size() == perRow) {
                overfull = true; // the value and the rest of the line are dropped
                break;
            }
            row.push_back(*number);
        }
        anyValue = anyValue || !row.empty();
        if (overfull)
            tooMany.Count(lineNumber, rowErrorFatal, pending);
        // A line ends its row whether it stops at text or right after a number: a row that is
        // neither empty nor full is an error, and is left out so that no later value shifts.
        if (!row.empty() && row.size() != perRow) {
            tooFew.Count(lineNumber, rowErrorFatal, pending);
            row.clear();
        }
        values.insert(values.end(), row.begin(), row.end());
    }
    if (values.empty()) {
        // Rows with values, none of them full: the file has fewer columns than the driver needs.
        report({anyValue
                    ? "Number of values (columns) in file does not match the number of elements of the "
                      "kinematic measure to be driven. One column for 'T' and one for each measure."
                    : "No data points found in file. Each row in data file is a data point that is entered "
                      "in 'T' and 'Data'",
                std::nullopt, true});
        return std::nullopt;
    }
    for (const InterPolDataFileMessage& message : pending) {
        report(message);
        if (message.fatal)
            return std::nullopt;
    }
    const std::size_t points = values.size() / perRow;
    InterPolDataPoints result;
    result.t.resize(points);
    result.data.resize(points * static_cast<std::size_t>(drivenRows));
    for (std::size_t k = 0; k < points; ++k) {
        result.t[k] = values[k * perRow];
        for (std::size_t i = 0; i < static_cast<std::size_t>(drivenRows); ++i)
            result.data[i * points + k] = values[k * perRow + 1 + i];
    }
    return result;
}

std::optional<InterPolDataPoints> ReadInterPolDataFile(std::string_view fileName, int drivenRows,
                                                       bool continueOnRowErrors,
                                                       const InterPolDataFileReporter& report) {
    const std::optional<std::string> text = ReadTextFile(fileName);
    if (!text) {
        report({"The data file does not exist.", std::nullopt, true});
        return std::nullopt;
    }
    return ParseInterPolDataText(*text, drivenRows, continueOnRowErrors, report);
}

InterPolDataFileReporter InFileReporter(const KivObject& fileValue) {
    return [&fileValue](const InterPolDataFileMessage& message) {
        AErrorInFile(&fileValue, message.text.c_str(), message.line,
                     message.fatal ? AUsrIO::FatalError : AUsrIO::Error)
            .Report(__FILE__, __LINE__);
    };
}
