#pragma once
// Small text operations shared across Kivano: splitting a text at delimiter characters,
// shortening dotted names to the parts in which they differ (column names of output files),
// reading one line of a text stream whatever its line end, and testing whether a text holds a
// numeric character reference ("&#228;").

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

// Appends to parts every maximal run of characters that are not delimiters (any character of
// the delimiter text) and answers their number. Empty parts never occur; the list is not
// cleared first.
std::uint32_t SplitText(std::string_view text, std::vector<std::string>& parts, std::string_view delimiters);

// As SplitText, but also appends each run of delimiters before, between and after the parts as
// one text, so that joining what was appended gives the text back (when it holds a part).
// Answers the number of parts; a text of delimiters only appends nothing.
std::uint32_t SplitTextKeepDelimiters(std::string_view text, std::vector<std::string>& parts,
                                      std::string_view delimiters);

// Replaces the contents of shortNames with one text per name: the parts of the name (split at
// the delimiter characters) that not all names share at the same position, joined by the
// delimiter text. Positions beyond the shortest name are always kept, so Main.Model.Seg1.Pos
// and Main.Model.Seg2.Pos give Seg1 and Seg2, and equal names give empty texts.
void StripCommonNameParts(const std::vector<std::string>& names, std::vector<std::string>& shortNames,
                          std::string_view delimiter);

// Reads one line into the buffer, which holds capacity bytes and stays zero-terminated. CR LF,
// a lone CR and a lone LF each end a line and are not stored. A last line without a line end is
// returned normally; the call after it finds the end of the stream, sets the stream's
// end-of-file and failure states and leaves the buffer empty. Answers true when the buffer holds
// a whole line. A line longer than capacity - 1 characters is cut: the call answers false, no
// character is lost and the rest of the line comes with the next call. A capacity of 0 reads
// nothing and answers false.
bool ReadTextLine(std::istream& in, char* buffer, std::uint64_t capacity);

// True when the text holds "&#", one or more decimal digits and ";".
bool HasNumericCharRef(std::string_view text);
