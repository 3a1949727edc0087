#pragma once
// The data file of an interpolation driver: a text file whose rows each hold a time and then one
// value per driven coordinate, separated by blanks or commas. Lines that do not start with a number
// (headers, comments, empty lines) are skipped, and text after a full row is ignored.
//
// A row with too many values keeps its first values; a row that ends before it is full is an error
// and, when reading goes on after row errors, is left out of the points whole, so every later point
// keeps its own time and values. The file's other errors (missing file, no points, a value count
// that does not fill whole rows) always stop the reading.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class KivObject;

// One report of the reader: its text, the line it concerns (1 for the first line of the file),
// and whether it ends the reading.
struct InterPolDataFileMessage {
    std::string text;
    std::optional<std::int64_t> line;
    bool fatal = false;
};

// Receives the reader's reports in file order. It may throw; the reader then stops.
using InterPolDataFileReporter = std::function<void(const InterPolDataFileMessage&)>;

// The points of a data file.
struct InterPolDataPoints {
    std::vector<double> t;    // the time of each point, in file order
    std::vector<double> data; // drivenRows x points, row-major: element (i, k) at i·points + k
};

// Reads the points from the text of a data file (LF line ends) for a driver of `drivenRows` rows.
// With `continueOnRowErrors` the four row errors are reported as not fatal and reading goes on.
// Gives nothing after a fatal report.
std::optional<InterPolDataPoints> ParseInterPolDataText(std::string_view text, int drivenRows,
                                                        bool continueOnRowErrors,
                                                        const InterPolDataFileReporter& report);

// Reads the named data file (any line ends) as ParseInterPolDataText does; a file that cannot be
// read gives the fatal report "The data file does not exist.".
std::optional<InterPolDataPoints> ReadInterPolDataFile(std::string_view fileName, int drivenRows,
                                                       bool continueOnRowErrors,
                                                       const InterPolDataFileReporter& report);

// A reporter that raises each report as an in-file message placed at `fileValue` (the driver's
// file member): a fatal report as a Fatal error, the others as an Error.
InterPolDataFileReporter InFileReporter(const KivObject& fileValue);
