#pragma once
// Small operations on Kivano's byte strings (std::string holding text in the ANSI code page,
// which is UTF-8 here): comparing, searching, cutting, replacing, trimming, direct buffer
// access and reading numbers. They are free functions; none keeps state, all are re-entrant.
//
// A string may hold zero bytes, but the operations that work on the zero-terminated text
// (searches, comparisons, the span and the buffer release) stop at the first zero byte.
// Positions and counts are 64-bit; a search that finds nothing answers -1. A function that
// gives a string returns a new one; a function that changes a string changes it in place.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// -1, 0 or 1: the string's zero-terminated text against the text, bytes taken as unsigned.
int StrCompare(const std::string& str, const char* text);
// As StrCompare, with ASCII letters folded to lower case on both sides: negative, zero or positive.
int StrCompareNoCase(const std::string& str, const char* text);

// First position of the character; the zero byte is found at the end of the text.
int64_t StrFind(const std::string& str, char ch);
// First position of the text; an empty text is found at 0.
int64_t StrFindText(const std::string& str, const char* text);
// Last position of the character.
int64_t StrReverseFind(const std::string& str, char ch);

// The first min(count, length) characters.
std::string StrLeft(const std::string& str, int64_t count);
// The last count characters; the whole string when count is not smaller than the length.
std::string StrRight(const std::string& str, int64_t count);
// The longest leading run of characters that all occur in the set.
std::string StrSpanIncluding(const std::string& str, const char* set);

// Inserts the character before the position (the length appends). A position beyond the
// length throws std::out_of_range and leaves the string alone.
void StrInsert(std::string& str, int64_t position, char ch);
// Removes min(count, length - position) characters from the position. A position beyond the
// length throws std::out_of_range and leaves the string alone.
void StrDelete(std::string& str, int64_t position, int64_t count);

// Replaces every occurrence of the old text, left to right, never rescanning inserted text.
// An empty old text changes nothing.
void StrReplace(std::string& str, std::string_view oldText, std::string_view newText);
void StrReplaceChar(std::string& str, char oldChar, char newChar);
// Removes every occurrence of the character.
void StrRemove(std::string& str, char ch);
// Removes the leading characters that belong to the set (one character or a set text).
void StrTrimLeft(std::string& str, char ch);
void StrTrimLeft(std::string& str, std::string_view set);
// Removes the trailing occurrences of the character.
void StrTrimRight(std::string& str, char ch);

// Writable buffer of the string. A minimum length that is not negative and exceeds the length
// grows the string with zero bytes; the string never shrinks here.
char* StrGetBuffer(std::string& str, int64_t minLength);
// Writable buffer of the string after setting its length exactly; new bytes are zero.
char* StrGetBufferSetLength(std::string& str, int64_t length);
// Sets the length after the caller wrote into the buffer; a negative length means up to the
// first zero byte.
void StrReleaseBuffer(std::string& str, int64_t length = -1);

// The first count bytes of the text; when the text is shorter, zero bytes fill up to count.
std::string StrFromText(const char* text, int64_t count);
// Stores the first count bytes of the text in the string, cut at the first zero byte among
// them, and answers the string's text.
const char* StrAssignN(const char* text, int64_t count, std::string& str);

// Reads a real number in decimal notation from the start of the text in the "C" locale,
// whatever the user's locale: leading white space, an optional sign, digits with an optional
// decimal point, an optional exponent. The value is always written (0 when nothing could be
// read). Answers false when nothing was read, and when the number is beyond the range of a
// double: the value is then an infinity of its sign. A number too small to represent is out of
// range in the same way when nothing of it is left (the value is then a zero of its sign); one
// that reads as a subnormal counts as read. When end is given it receives the
// position after the number (the text itself when nothing was read), so trailing text can be
// detected.
bool ParseDouble(double& value, const char* text, const char** end = nullptr);
// The same for a base-10 integer. A number beyond the 32-bit range is stored as the largest or
// smallest 32-bit value and answers false.
bool ParseInt(int32_t& value, const char* text, const char** end = nullptr);

// As ParseDouble and ParseInt, but the whole text must be the number: only white space may
// follow it. Answers false for trailing text (the value read so far is still written).
bool ParseDoubleWhole(double& value, std::string_view text);
bool ParseIntWhole(int32_t& value, std::string_view text);

// Drops the dotted components that all texts share at the same position. Each text is split at
// the separator characters (runs of separators count as one, no empty components); a position
// below the smallest component count is common when every text has the same component there.
// Each result joins the text's other components with the separator; a text made only of common
// components gives the empty text. {"Main.S.a", "Main.T.b"} gives {"S.a", "T.b"}.
std::vector<std::string> ShortenDottedNames(const std::vector<std::string>& texts, char separator);
