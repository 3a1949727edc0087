/*
 * Splits texts at delimiter characters, shortens names, reads stream lines and looks for character
 * references. Both splitters alternate between two searches, one for the next delimiter and one
 * for the next other character; name shortening splits every name first and then compares the
 * parts position by position. Line reading works directly on the stream's buffer, so a character
 * is consumed only once it is stored or known to end the line.
 */
#include "core/TextHelpers.h"

#include <algorithm>
#include <istream>
#include <string>

namespace {

// The position of the first character at or after from that is (or is not) a delimiter.
size_t FindDelimiter(std::string_view text, std::string_view delimiters, size_t from) {
    // No match becomes the text's size, so callers can subtract positions and end their loops
    // without testing for npos.
    const size_t position = text.find_first_of(delimiters, from);
    return position == std::string_view::npos ? text.size() : position;
}

size_t FindNonDelimiter(std::string_view text, std::string_view delimiters, size_t from) {
    const size_t position = text.find_first_not_of(delimiters, from);
    return position == std::string_view::npos ? text.size() : position;
}

bool IsDigit(char ch) {
    return ch >= '0' && ch <= '9';
}

} // namespace

std::uint32_t SplitText(std::string_view text, std::vector<std::string>& parts, std::string_view delimiters) {
    std::uint32_t count = 0;
    for (size_t start = FindNonDelimiter(text, delimiters, 0); start < text.size();) {
        const size_t end = FindDelimiter(text, delimiters, start);
        parts.emplace_back(text.substr(start, end - start));
        ++count;
        start = FindNonDelimiter(text, delimiters, end);
    }
    return count;
}

std::uint32_t SplitTextKeepDelimiters(std::string_view text, std::vector<std::string>& parts,
                                      std::string_view delimiters) {
    size_t start = FindNonDelimiter(text, delimiters, 0);
    if (start == text.size())
        return 0;
    // Leading delimiters are appended but not counted: ",a,,b" split at "," appends ",", "a",
    // ",,", "b" and answers 2.
    if (start > 0)
        parts.emplace_back(text.substr(0, start));
    std::uint32_t count = 0;
    while (start < text.size()) {
        const size_t end = FindDelimiter(text, delimiters, start);
        parts.emplace_back(text.substr(start, end - start));
        ++count;
        const size_t next = FindNonDelimiter(text, delimiters, end);
        if (next > end)
            parts.emplace_back(text.substr(end, next - end));
        start = next;
    }
    return count;
}

void StripCommonNameParts(const std::vector<std::string>& names, std::vector<std::string>& shortNames,
                          std::string_view delimiter) {
    std::vector<std::vector<std::string>> split(names.size());
    size_t shortest = 10000000;
    for (size_t i = 0; i < names.size(); ++i) {
        SplitText(names[i], split[i], delimiter);
        shortest = std::min(shortest, split[i].size());
    }
    // Without names the start value is still there, so no position is compared and split[0] is
    // never touched.
    std::vector<bool> common(shortest == 10000000 ? 0 : shortest, true);
    for (size_t j = 0; j < common.size(); ++j)
        common[j] = std::all_of(split.begin(), split.end(),
                                [&](const auto& parts) { return parts[j] == split[0][j]; });

    shortNames.assign(names.size(), std::string());
    for (size_t i = 0; i < names.size(); ++i) {
        bool first = true;
        for (size_t j = 0; j < split[i].size(); ++j) {
            // A kept part needs the delimiter only after an earlier kept one, so dropping leading
            // parts leaves no delimiter in front.
            if (j < common.size() && common[j])
                continue;
            if (!first)
                shortNames[i] += delimiter;
            shortNames[i] += split[i][j];
            first = false;
        }
    }
}

bool ReadTextLine(std::istream& in, char* buffer, std::uint64_t capacity) {
    if (capacity == 0)
        return false;
    buffer[0] = '\0';
    // The true argument keeps the sentry from skipping white space, which would lose indentation
    // and empty lines.
    const std::istream::sentry sentry(in, true);
    if (!sentry)
        return false;
    using Traits = std::istream::traits_type;
    std::streambuf& source = *in.rdbuf();
    std::uint64_t stored = 0;
    for (;;) {
        const Traits::int_type ch = source.sgetc();
        if (Traits::eq_int_type(ch, Traits::eof())) {
            // Text already stored is a last line without a line end; the stream state stays
            // untouched so that the next call reports the end.
            if (stored == 0) {
                in.setstate(std::ios::eofbit | std::ios::failbit);
                return false;
            }
            return true;
        }
        if (ch == '\n') {
            source.sbumpc();
            return true;
        }
        if (ch == '\r') {
            source.sbumpc();
            if (source.sgetc() == '\n')
                source.sbumpc();
            return true;
        }
        // Tested after the line ends and before consuming: with capacity 4, "abc" and its line end
        // fit, while "abcd" stops with "d" still in the stream.
        if (stored + 1 >= capacity)
            return false;
        buffer[stored++] = Traits::to_char_type(ch);
        buffer[stored] = '\0';
        source.sbumpc();
    }
}

bool HasNumericCharRef(std::string_view text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&' || text[i + 1] != '#')
            continue;
        size_t k = i + 2;
        while (k < text.size() && IsDigit(text[k]))
            ++k;
        // At least one digit is required, so "&#;" does not count; the search then goes on from
        // the next character.
        if (k > i + 2 && k < text.size() && text[k] == ';')
            return true;
    }
    return false;
}
