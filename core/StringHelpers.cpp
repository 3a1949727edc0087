/*
 * Supplies text operations on std::string and locale-independent number parsing. Compares and
 * searches work on the zero-terminated text and stop at the first zero byte, while slicing and
 * editing use the full size; null C strings read as empty. The parsers skip white space, find
 * where the number ends and report that end to the caller. The whole-text variants build on them
 * and accept nothing but white space after the number.
 */
#include "core/StringHelpers.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/erase.hpp>
#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <stdexcept>

namespace {

const char* OrEmpty(const char* text) {
    return text != nullptr ? text : "";
}

int Sign(int value) {
    return (value > 0) - (value < 0);
}

// Turns a pointer into the string's own buffer into an index; a null pointer, meaning not found,
// becomes -1.
int64_t PositionOf(const std::string& str, const char* found) {
    return found != nullptr ? static_cast<int64_t>(found - str.c_str()) : -1;
}

size_t ClampCount(int64_t count, size_t length) {
    // Negative counts must be caught before the cast, which would turn -1 into a huge size and so
    // select the whole text.
    if (count <= 0)
        return 0;
    return std::min(static_cast<size_t>(count), length);
}

void CheckPosition(const std::string& str, int64_t position, const char* operation) {
    // A position equal to the size is allowed, so that inserting at the end works.
    if (position < 0 || static_cast<uint64_t>(position) > str.size())
        throw std::out_of_range(std::string(operation) + ": position " + std::to_string(position) +
                                " lies beyond the end of a text of length " + std::to_string(str.size()));
}

// White space as the "C" locale defines it.
bool IsSpace(char ch) {
    return ch == ' ' || (ch >= '\t' && ch <= '\r');
}
bool IsDigit(char ch) {
    return ch >= '0' && ch <= '9';
}

const char* SkipSpace(const char* p) {
    // The terminating zero is not white space, so the loop cannot run past the end of the text.
    while (IsSpace(*p))
        ++p;
    return p;
}

const char* SkipDigits(const char* p) {
    while (IsDigit(*p))
        ++p;
    return p;
}

// The end of a decimal real number starting at p (after white space), or p when there is none.
const char* ScanDecimalReal(const char* p) {
    const char* q = p;
    if (*q == '+' || *q == '-')
        ++q;
    const char* digits = q;
    q = SkipDigits(q);
    bool anyDigit = q != digits;
    if (*q == '.') {
        // A point counts only with a digit on at least one side: "5." and ".5" are numbers, "."
        // alone is not.
        const char* fraction = q + 1;
        const char* afterFraction = SkipDigits(fraction);
        if (anyDigit || afterFraction != fraction) {
            anyDigit = true;
            q = afterFraction;
        }
    }
    if (!anyDigit)
        return p;
    if (*q == 'e' || *q == 'E') {
        // The exponent is taken only when it has digits; in "2e+" the number ends after the 2 and
        // the rest is left to the caller.
        const char* e = q + 1;
        if (*e == '+' || *e == '-')
            ++e;
        const char* exponentEnd = SkipDigits(e);
        if (exponentEnd != e)
            q = exponentEnd;
    }
    return q;
}

locale_t CLocale() {
    // Created once, on first use, and kept for the life of the process.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// Trailing white space only after the number.
bool OnlySpaceLeft(const char* p) {
    return *SkipSpace(p) == '\0';
}

} // namespace

int StrCompare(const std::string& str, const char* text) {
    return Sign(std::strcmp(str.c_str(), OrEmpty(text)));
}

int StrCompareNoCase(const std::string& str, const char* text) {
    // Bytes are compared unsigned, so those above 127 sort after the ASCII characters whatever the
    // signedness of char. Only the letters A to Z are folded.
    const auto* a = reinterpret_cast<const unsigned char*>(str.c_str());
    const auto* b = reinterpret_cast<const unsigned char*>(OrEmpty(text));
    const auto fold = [](unsigned char ch) { return ch >= 'A' && ch <= 'Z' ? ch + ('a' - 'A') : ch; };
    for (;; ++a, ++b) {
        // When the difference is zero both bytes are equal, so testing one text for its end is
        // enough to stop both.
        const int difference = fold(*a) - fold(*b);
        if (difference != 0 || *a == 0)
            return Sign(difference);
    }
}

int64_t StrFind(const std::string& str, char ch) {
    // Searching for a zero byte finds the terminator, so it answers a position rather than -1.
    return PositionOf(str, std::strchr(str.c_str(), ch));
}

int64_t StrFindText(const std::string& str, const char* text) {
    return PositionOf(str, std::strstr(str.c_str(), OrEmpty(text)));
}

int64_t StrReverseFind(const std::string& str, char ch) {
    return PositionOf(str, std::strrchr(str.c_str(), ch));
}

std::string StrLeft(const std::string& str, int64_t count) {
    return str.substr(0, ClampCount(count, str.size()));
}

std::string StrRight(const std::string& str, int64_t count) {
    // The clamped count never exceeds the size, so the subtraction below cannot wrap.
    const size_t n = ClampCount(count, str.size());
    return str.substr(str.size() - n);
}

std::string StrSpanIncluding(const std::string& str, const char* set) {
    return str.substr(0, std::strspn(str.c_str(), OrEmpty(set)));
}

void StrInsert(std::string& str, int64_t position, char ch) {
    CheckPosition(str, position, "StrInsert");
    str.insert(static_cast<size_t>(position), 1, ch);
}

void StrDelete(std::string& str, int64_t position, int64_t count) {
    CheckPosition(str, position, "StrDelete");
    // The count is clamped to what follows the position: deleting 10 characters at position 3 of a
    // text of 5 removes 2.
    str.erase(static_cast<size_t>(position), ClampCount(count, str.size() - static_cast<size_t>(position)));
}

void StrReplace(std::string& str, std::string_view oldText, std::string_view newText) {
    if (oldText.empty())
        return;
    boost::algorithm::replace_all(str, oldText, newText);
}

void StrReplaceChar(std::string& str, char oldChar, char newChar) {
    std::replace(str.begin(), str.end(), oldChar, newChar);
}

void StrRemove(std::string& str, char ch) {
    boost::algorithm::erase_all(str, std::string_view(&ch, 1));
}

void StrTrimLeft(std::string& str, char ch) {
    StrTrimLeft(str, std::string_view(&ch, 1));
}

void StrTrimLeft(std::string& str, std::string_view set) {
    boost::algorithm::trim_left_if(str, boost::algorithm::is_any_of(set));
}

void StrTrimRight(std::string& str, char ch) {
    boost::algorithm::trim_right_if(str, boost::algorithm::is_any_of(std::string_view(&ch, 1)));
}

char* StrGetBuffer(std::string& str, int64_t minLength) {
    // The buffer only grows here, so a minimum below the current size leaves the text as it is.
    // The pointer holds until the string is next reallocated.
    if (minLength >= 0 && static_cast<uint64_t>(minLength) > str.size())
        str.resize(static_cast<size_t>(minLength), '\0');
    return str.data();
}

char* StrGetBufferSetLength(std::string& str, int64_t length) {
    if (length < 0)
        throw std::length_error("StrGetBufferSetLength: negative length " + std::to_string(length));
    str.resize(static_cast<size_t>(length), '\0');
    return str.data();
}

void StrReleaseBuffer(std::string& str, int64_t length) {
    if (length < 0) {
        // A negative length means the text ends at the first zero byte written into the buffer;
        // the search is bounded by the current size.
        str.resize(strnlen(str.c_str(), str.size()));
        return;
    }
    if (static_cast<uint64_t>(length) > str.size())
        throw std::out_of_range("StrReleaseBuffer: length " + std::to_string(length) +
                                " exceeds the buffer of length " + std::to_string(str.size()));
    str.resize(static_cast<size_t>(length));
}

std::string StrFromText(const char* text, int64_t count) {
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    // The result has the full count of characters whatever the text's length: "ab" with a count of
    // 4 gives a, b and two zero bytes.
    std::string result(n, '\0');
    std::memcpy(result.data(), OrEmpty(text), strnlen(OrEmpty(text), n));
    return result;
}

const char* StrAssignN(const char* text, int64_t count, std::string& str) {
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    // Unlike StrFromText this does not pad: "ab" with a count of 4 gives a string of length 2.
    str.assign(OrEmpty(text), strnlen(OrEmpty(text), n));
    return str.c_str();
}

bool ParseDouble(double& value, const char* text, const char** end) {
    value = 0;
    const char* start = SkipSpace(OrEmpty(text));
    const char* numberEnd = ScanDecimalReal(start);
    // Without a number the end is the start of the text as given, before any white space that was
    // skipped.
    if (end != nullptr)
        *end = numberEnd != start ? numberEnd : OrEmpty(text);
    if (numberEnd == start)
        return false;
    // Only the scanned characters are converted, so that the conversion cannot read more (a
    // hexadecimal form, an "inf") than the decimal notation allows. Both conversions round
    // correctly to the nearest double; a number beyond the range either way takes the C library's
    // conversion, whose result and range report the caller sees.
    const char* digits = *start == '+' ? start + 1 : start;
    const std::from_chars_result read = std::from_chars(digits, numberEnd, value);
    if (read.ec == std::errc() && read.ptr == numberEnd)
        return true;
    const std::string number(start, numberEnd);
    // The conversion sets errno on a range error but does not clear it on success, so a value left
    // by an earlier call would be misread.
    errno = 0;
    value = strtod_l(number.c_str(), nullptr, CLocale());
    // Beyond the range either way: an infinity, or a nonzero number that reads as zero (the
    // conversion reports the range only then; "0e-400" reads as zero without it).
    return !(errno == ERANGE && (std::isinf(value) || value == 0.0));
}

bool ParseInt(int32_t& value, const char* text, const char** end) {
    value = 0;
    const char* p = SkipSpace(OrEmpty(text));
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    if (!IsDigit(*p)) {
        if (end != nullptr)
            *end = OrEmpty(text);
        return false;
    }
    // The negative side reaches one further: -2147483648 is accepted, while 2147483648 overflows.
    const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
    int64_t magnitude = 0;
    bool overflow = false;
    for (; IsDigit(*p); ++p) {
        // Holding the magnitude at the limit keeps this product within 64 bits however many digits
        // follow. The loop still consumes them all, so "99999999999" gives 2147483647, an end
        // after the last digit, and false.
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > limit) {
            overflow = true;
            magnitude = limit;
        }
    }
    value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    if (end != nullptr)
        *end = p;
    return !overflow;
}

bool ParseDoubleWhole(double& value, std::string_view text) {
    // A number of a model's text fits on the stack; a longer text is copied to the heap.
    constexpr std::size_t kOnStack = 64;
    // Staying below 64 leaves room for the terminator. A text with a zero byte inside takes the
    // slower path, which refuses it.
    if (text.size() < kOnStack && text.find('\0') == std::string_view::npos) {
        char copy[kOnStack];
        std::memcpy(copy, text.data(), text.size());
        copy[text.size()] = '\0';
        const char* end = nullptr;
        const bool read = ParseDouble(value, copy, &end);
        return read && OnlySpaceLeft(end);
    }
    const std::string copy(text);
    const char* end = nullptr;
    const bool read = ParseDouble(value, copy.c_str(), &end);
    // The parser stops at the first zero byte, so "12", a zero byte and "x" would pass as 12
    // without the search for one.
    return read && copy.find('\0') == std::string::npos && OnlySpaceLeft(end);
}

bool ParseIntWhole(int32_t& value, std::string_view text) {
    const std::string copy(text);
    const char* end = nullptr;
    const bool read = ParseInt(value, copy.c_str(), &end);
    return read && copy.find('\0') == std::string::npos && OnlySpaceLeft(end);
}

// Drops the components that are the same at the same position in every text: "A.B.X" and "A.C.X"
// become "B" and "C". Positions count from the left, and a single text loses all its components
// and becomes empty.
std::vector<std::string> ShortenDottedNames(const std::vector<std::string>& texts, char separator) {
    std::vector<std::vector<std::string_view>> split;
    std::size_t fewest = 10000000;
    for (const std::string& text : texts) {
        std::vector<std::string_view> components;
        std::size_t at = 0;
        while (at < text.size()) {
            // A missing separator is taken as the end of the text, which also ends the loop.
            // Adjacent separators produce no empty component, so "A..B" splits like "A.B".
            const std::size_t end = std::min(text.find(separator, at), text.size());
            if (end > at)
                components.push_back(std::string_view(text).substr(at, end - at));
            at = end + 1;
        }
        // The size has to be read before the components are moved away. The views they hold point
        // into the caller's texts, which outlive them here.
        fewest = std::min(fewest, components.size());
        split.push_back(std::move(components));
    }
    std::vector<bool> common(fewest, true);
    for (std::size_t j = 0; j < fewest; ++j)
        for (const auto& components : split)
            if (components[j] != split.front()[j])
                common[j] = false;
    std::vector<std::string> shortened;
    for (const auto& components : split) {
        std::string text;
        for (std::size_t j = 0; j < components.size(); ++j) {
            // Components past the shortest text's length have no counterpart everywhere and are
            // kept: "A.B" and "A.B.C" become an empty text and "C".
            if (j < fewest && common[j])
                continue;
            if (!text.empty())
                text += separator;
            text += components[j];
        }
        shortened.push_back(std::move(text));
    }
    return shortened;
}
