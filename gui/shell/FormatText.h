#pragma once
// Text formatted with a printf format, of any length.

#include <string>

// Formats the arguments by the format: through a per-thread buffer of 1024 characters, and for
// a longer result into a string of exactly its length. A format the formatter refuses gives the
// empty text. The format must be the program's own (never a text from a model or a file).
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
