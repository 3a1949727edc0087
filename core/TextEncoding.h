#pragma once
// Conversions between Kivano's 8-bit texts, UTF-8 and UTF-16, and numeric character
// references. The core keeps identifiers, file names, model text and messages as 8-bit texts
// in the ANSI code page, which is UTF-8 in Kivano. A character that must not appear in such a
// text travels as a decimal numeric character reference: "&#", its UTF-16 code unit in decimal,
// ";" (a character beyond the basic plane is two code units and so two references).
//
// UTF-16 texts are std::u16string. Conversions never fail: a byte sequence that is not UTF-8
// and a lone surrogate become the replacement character U+FFFD. A decoding that meets a
// malformed reference gives no text (std::nullopt).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// UTF-16 to ANSI.
std::string WideToAnsi(std::u16string_view text);
// ANSI to UTF-16 with the references decoded; nothing when a reference is malformed.
std::optional<std::u16string> AnsiToWideDecoded(std::string_view text);
std::u16string Utf8ToWide(std::string_view text);
std::string Utf8ToAnsi(std::string_view text);
std::string AnsiToUtf8(std::string_view text);

// Replaces every reference by its character. A reference is malformed when it is not closed by
// ";" within five characters, when its number is empty, not a whole base-10 integer (leading
// white space and a sign are accepted) or beyond 65535, or when it names the code 0, which no
// zero-terminated text can hold. An "&" that is not followed by "#" is an ordinary character.
std::optional<std::u16string> DecodeCharRefsW(std::u16string_view text);
// The same on an 8-bit text. Codes from 128 up are written as their UTF-8 form (two references
// to a surrogate pair as the one character they make), so that they keep their meaning in an
// ANSI text; other bytes are copied as they are.
std::optional<std::string> DecodeCharRefs(std::string_view text);
// AnsiToWideDecoded, then WideToAnsi; the empty text when a reference is malformed.
std::string DecodeCharRefsToString(std::string_view text);

// The encoders below write into out when it is not null, with a terminating zero, and answer
// the length needed, terminator included; with a null out they only count.

// Writes the text with every "#", "&" and ";" replaced by its reference.
size_t EncodeCharRefs(std::string_view text, char* out);
std::string EncodeCharRefsAlloc(std::string_view text);
// Writes each code below 128 as that byte and every other code as its reference.
size_t EncodeNonAsciiChars(std::u16string_view text, char* out);
std::string WideToAsciiCharRefs(std::u16string_view text);
// AnsiToWideDecoded, then EncodeNonAsciiChars. A text with a malformed reference is encoded
// without decoding its references, so they stay as written.
std::string AnsiToAsciiCharRefs(std::string_view text);

// Writes the text as an identifier of the modelling language: leading digits as references,
// then letters, digits, "_" and complete references ("&#", digits, ";") as they are and every
// other character as its reference. The result holds only letters, digits, "_", "&", "#" and
// ";", and never starts with a digit.
size_t EncodeIdentifierChars(std::u16string_view text, char16_t* out);
std::u16string MakeIdentifierW(std::u16string_view text);
std::string MakeIdentifierAnsi(std::u16string_view text);
// The identifier of an ANSI text, whose references are decoded first: "2nd leg" gives
// "&#50;nd&#32;leg". A text with a malformed reference is taken without decoding.
std::string MakeIdentifier(std::string_view text);

// The number of decimal digits of the number's magnitude; 0 for 0.
int CountDecimalDigits(int number);
