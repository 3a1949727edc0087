#include "KivModelLib/joints/InterPolDriverDataFile.h"

#include "Kivlang/FileMessages.h"
#include "core/DataLineNumbers.h"
#include "core/TextFileReader.h"

#include <string>

namespace {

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
        ReadLeadingNumbers(line, perRow, row, overfull);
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
