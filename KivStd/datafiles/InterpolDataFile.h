#pragma once
// The data file of an interpolation function: a text file whose data lines each hold a parameter
// value and then one value per component of the function, separated by blanks or commas. Lines
// that do not start with a number (headers, comments, empty lines) are skipped, and text after
// the numbers of a line is ignored. The first data line fixes the number of values per line.
//
// A later line with too many values keeps its first values; a line that ends early is an error
// and, when reading goes on after such errors, its missing values become the largest finite
// double, so that every later point keeps its own values. Each kind of line error is reported
// twice at most: the first time with its line, the second time in its "multiple lines" words.
// The file's other errors (no data, a first data line without component values, a value count
// that does not fill whole points) always stop the reading.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One report of the reader: its text, the line it concerns (1 for the first line of the file)
// and whether it ends the reading.
struct InterpolDataFileMessage {
    std::string text;
    std::optional<std::int64_t> line;
    bool fatal = false;
};

// Receives the reader's reports in file order. It may throw; the reader then stops.
using InterpolDataFileReporter = std::function<void(const InterpolDataFileMessage&)>;

// The points of a data file.
struct InterpolDataPoints {
    std::int32_t components = 0; // values per point after the parameter value
    std::vector<double> t;       // the parameter value of each point, in file order
    std::vector<double> data;    // components × points, row-major: element (r, k) at r·points + k
};

// Reads the points from the text of a data file (LF line ends). With `continueOnError` the line
// errors are reported as not fatal and reading goes on. Gives nothing after a fatal report.
std::optional<InterpolDataPoints> ParseInterpolDataText(std::string_view text, bool continueOnError,
                                                        const InterpolDataFileReporter& report);
