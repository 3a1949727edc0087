/*
 * Holds a scanner's text with a position pointing into that copy, and words the messages about
 * characters it could not read. Setting a text replaces position, file name and line together.
 */
#include "core/TokenSource.h"

#include "core/Format.h"

void TokenSource::Set(const char* text, const ACollectedStr& fileName, int32_t line) {
    text_ = text != nullptr ? text : "";
    position_ = text != nullptr && !text_.empty() ? text_.c_str() : nullptr;
    fileName_ = fileName;
    line_ = line;
}

void TokenSource::SetFromString(size_t offset, const std::string& text, const ACollectedStr& fileName,
                                int32_t line) {
    if (&text != &text_)
        text_ = text;
    // An offset beyond the end lands on the terminating zero.
    position_ = text_.empty() ? nullptr : text_.c_str() + std::min(offset, text_.size());
    line_ = line;
    fileName_ = fileName;
}

void DescribeCharacter(const char* token, int length, const TokenSource& source, std::string& out) {
    out.clear();
    if (token == nullptr)
        return;
    std::string copy(token, static_cast<size_t>(length > 0 ? length : 0));
    // Cuts at the first zero byte, so a lone zero byte is described as character 0.
    copy.resize(std::char_traits<char>::length(copy.c_str()));
    if (copy.size() <= 1) {
        const char c = copy.empty() ? '\0' : copy[0];
        if (c == '\n') {
            out = "\\n (new line)";
            return;
        }
        if (c == ' ') {
            out = "' ' (space)";
            return;
        }
        if (c < 0x20 || c > 0x7E) {
            // The character goes in with its sign, as the scanners have always shown it.
            out = StringPrintf("character : %#x", static_cast<int>(c));
            return;
        }
    }
    out = copy;
    // Adds the following visible characters up to a blank, control character or zero: "ab" with
    // the position at "cd e" gives "abcd".
    for (const char* p = source.GetPosition(); p != nullptr && *p >= 0x21 && *p <= 0x7E; ++p)
        out += *p;
}
