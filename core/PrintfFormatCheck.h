#pragma once
// Checking a printf-style format that comes from a model or a file before Kivano formats a
// number with it. Such a format must convert exactly one value of the expected kind: any other
// conversion (a text "%s", a count "%n", a pointer "%p", a 64-bit integer "%lld"), a second
// conversion, an argument taken from the list ("*", "%1$d") or no conversion at all would make
// the formatter read or write memory that is not there.
//
//   if (const auto problem = FindPrintfFormatProblem(format, PrintfValueKind::Double))
//       report(*problem);              // "has no conversion of a number", ...
//   else
//       text = StringPrintf(format.c_str(), value);

#include <optional>
#include <string>
#include <string_view>

enum class PrintfValueKind {
    Double, // one double: a, A, e, E, f, F, g or G, optionally with the length "l"
    Int,    // one 32-bit int: d, i, o, u, x or X, optionally with the length "h" or "hh"
};

// The largest field width and precision that a checked format may ask for.
inline constexpr int kPrintfFormatMaxWidth = 10000;

// What is wrong with the format for one value of the kind, as a sentence for a user message;
// none when the format is fit for use. Besides its one conversion the format may hold any text
// and "%%". A conversion may carry the flags "-+ #0", a field width and a precision (digits
// only, each at most kPrintfFormatMaxWidth). A format with a zero byte is refused.
std::optional<std::string> FindPrintfFormatProblem(std::string_view format, PrintfValueKind kind);
