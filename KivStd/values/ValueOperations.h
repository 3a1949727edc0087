#pragma once
// Small value operations of the standard library: the data-equality test that every on/off
// switch test uses, and the formatting of numbers into text with a printf-style format.

#include <string>

class KivValue;

// True when both values hold data of the same element type and shape with every element equal
// (a scalar switch holding On equals the global On; a two-element switch array does not).
// False when either value holds no data.
bool ValuesEqual(const KivValue& a, const KivValue& b);

// Formats an integer and a double with one printf-style format whose conversions take them in
// that order ("%.*g": the integer is the precision). A text longer than the 1,024-character
// per-thread buffer is measured and formatted again, so it comes back whole. The format is the
// program's own; a format read from a model must be checked before it gets here.
std::string FormatIntDouble(const char* format, int i, double value);

// Replaces `text` by `value` formatted with a printf-style format for one double.
void AssignFormatted(std::string& text, const char* format, double value);
