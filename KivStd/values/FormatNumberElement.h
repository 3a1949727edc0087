#pragma once
// Formatting the first element of a number array as text, for the string function "strval":
// a double with a floating-point format, an int (32-bit) with an integer format, in the "C"
// locale. The text may have any length (a per-thread buffer of 1,024 characters serves short
// texts; a longer one is formatted again at its exact size) and is returned interned.
//
//   FormatFloatElement(data, "%.15g")    "0.333333333333333" for one third
//   FormatIntElement(data, "%03i")       "007" for 7
//
// The format must pass FindPrintfFormatProblem for its kind (core/PrintfFormatCheck.h); a format
// that does not, or data without elements, raises std::invalid_argument.

#include "core/ACollectedStr.h"

#include <string_view>

class AData;

ACollectedStr FormatFloatElement(const AData& data, std::string_view format);
ACollectedStr FormatIntElement(const AData& data, std::string_view format);
