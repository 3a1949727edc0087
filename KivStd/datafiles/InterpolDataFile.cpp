/*
 * Parses a text table, one data point per line, into a parameter array t and a block of component
 * values. The first data line fixes the number of columns, and later lines are checked against it.
 * All numbers go into one flat vector, which is rearranged at the end. Problems go to the caller's
 * reporter, and the result is empty after a fatal one.
 */
#include "KivStd/datafiles/InterpolDataFile.h"

#include "core/DataLineNumbers.h"

#include <limits>

namespace {

// Counts one kind of line error and reports its first two occurrences: the first with its line,
// the second in its "multiple lines" words without one.
class LineErrorCounter {
public:
    LineErrorCounter(const char* first, const char* further) : m_first(first), m_further(further) {}

    // False when the report was fatal (and the reporter did not throw).
    bool Count(std::int64_t line, bool fatal, const InterpolDataFileReporter& report) {
        // From the third occurrence on nothing is reported and parsing goes on. The second message
        // can only appear when errors are not fatal, since a fatal first one already makes the
        // parser stop.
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
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = text.size();
        const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        // Steps over the newline. A newline at the very end of the text therefore does not count
        // as a further empty line.
        lineStart = lineEnd + 1;
        // Counted before any line is skipped, so that comment lines are included in the reported
        // numbers.
        ++lineNumber;

        bool overfull = false;
        const std::size_t count = ReadLeadingNumbers(line, perLine, values, overfull);
        if (count == 0)
            continue; // a comment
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
            // Fills the missing columns with the largest double, so that the points after this one
            // stay aligned in the flat vector. With three columns, a line holding 2 and 5 is
            // stored as 2, 5, max.
            values.insert(values.end(), perLine - count, std::numeric_limits<double>::max());
        }
    }
    // Without any data line perLine is still 0; using 1 avoids a division by zero and leads to the
    // report of no points below.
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
    for (std::size_t k = 0; k < points; ++k) {
        result.t[k] = values[k * perPoint];
        // Changes from storage by point to storage by component. The lines "0 10 20" and "1 11 21"
        // give t = {0, 1} and data = {10, 11, 20, 21}, so component r of point k is at r * points
        // + k.
        for (std::size_t r = 0; r + 1 < perPoint; ++r)
            result.data[r * points + k] = values[k * perPoint + 1 + r];
    }
    return result;
}
