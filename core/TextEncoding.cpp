/*
 * Converts text between UTF-8 and UTF-16 and decodes and writes decimal character references.
 * UTF-8 input passes through NextUtf8 one code at a time, and AppendUtf8 or AppendUtf16 writes
 * codes out again. Both reference decoders run the state machine ScanCharRefs and differ in the
 * sink that collects the result. The encoders write through a Writer, which EncodeToString drives
 * twice: with a null buffer to learn the size, then to fill the string. MakeIdentifier chains the
 * steps: decode references, encode what an identifier cannot hold, convert back to bytes. No state
 * outlives a call.
 */
#include "core/TextEncoding.h"

#include <cstdint>

namespace {

constexpr char32_t kReplacement = 0xFFFD;
// Enough for 65535, the largest code accepted. White space and a sign count towards the limit too,
// so "&#+65535;" is malformed.
constexpr size_t kMaxRefDigits = 5;

bool IsHighSurrogate(char32_t code) {
    return code >= 0xD800 && code <= 0xDBFF;
}
bool IsLowSurrogate(char32_t code) {
    return code >= 0xDC00 && code <= 0xDFFF;
}
bool IsSurrogate(char32_t code) {
    return code >= 0xD800 && code <= 0xDFFF;
}

// Does not check for surrogates: callers must combine or replace them first, or the output would
// not be valid UTF-8.
void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t code) {
    if (code < 0x10000) {
        out += static_cast<char16_t>(code);
        return;
    }
    // The 20 bits left after the subtraction are split ten and ten. For 0x1F600 the rest is
    // 0xF600, which gives 0xD83D and 0xDE00.
    code -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (code >> 10));
    out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
}

// Inverse of the split in AppendUtf16. The caller must have checked both halves, since other
// values would wrap or give a meaningless code.
char32_t CombineSurrogates(char32_t high, char32_t low) {
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// Decodes one character at position i, advancing i past it; an ill-formed sequence yields the
// replacement character and is skipped as its maximal valid-looking prefix.
char32_t NextUtf8(std::string_view text, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i++);
    if (lead < 0x80)
        return lead;
    int trail = 0;
    char32_t code = 0;
    // Bounds for the next trail byte. Some leads narrow them for the first trail byte only: 0xE0
    // and 0xF0 to refuse overlong forms, 0xED to refuse surrogates, 0xF4 to refuse codes above
    // 0x10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trail = 1;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trail = 2;
        code = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trail = 3;
        code = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return kReplacement;
    }
    for (int k = 0; k < trail; ++k) {
        // The offending byte is not consumed, so it is read again as a lead: E2 82 41 gives U+FFFD
        // and then "A".
        if (i >= text.size() || byte(i) < low || byte(i) > high)
            return kReplacement;
        // Each trail byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code = (code << 6) | (byte(i++) & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return code;
}

// Parses the characters of a reference like the C library's conversion of a text to a long
// integer: leading white space and a sign accepted, the whole buffer consumed. Answers the
// code, or nothing when the buffer is not such a number or the code is 0 or beyond 65535.
std::optional<char16_t> ParseRefNumber(std::u16string_view digits) {
    size_t i = 0;
    while (i < digits.size() && (digits[i] == u' ' || (digits[i] >= u'\t' && digits[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < digits.size() && (digits[i] == u'+' || digits[i] == u'-'))
        negative = digits[i++] == u'-';
    if (i == digits.size())
        return std::nullopt;
    int64_t value = 0;
    for (; i < digits.size(); ++i) {
        if (digits[i] < u'0' || digits[i] > u'9')
            return std::nullopt;
        value = value * 10 + (digits[i] - u'0');
    }
    if (negative)
        value = -value;
    if (value <= 0 || value > 0xFFFF)
        return std::nullopt;
    return static_cast<char16_t>(value);
}

// The reference scan shared by the 8-bit and UTF-16 decoders. The sink receives the characters
// outside references (Literal), the codes of references (Code) and the end of the text (End).
template <typename CharT, typename Sink> bool ScanCharRefs(std::basic_string_view<CharT> text, Sink& sink) {
    enum class State { Normal, AfterAmpersand, InReference } state = State::Normal;
    std::u16string digits;
    for (size_t i = 0; i < text.size(); ++i) {
        const CharT ch = text[i];
        switch (state) {
        case State::Normal:
            if (ch == CharT('&'))
                state = State::AfterAmpersand;
            else
                sink.Literal(ch);
            break;
        case State::AfterAmpersand:
            if (ch == CharT('#')) {
                state = State::InReference;
                digits.clear();
            } else {
                sink.Literal(CharT('&'));
                state = State::Normal;
                // The index is at least 1 here, so it cannot wrap. Reading the character again
                // lets a second "&" start a reference: "&&#65;" gives "&A".
                --i; // handle the character again in the normal state
            }
            break;
        case State::InReference:
            if (ch == CharT(';')) {
                const std::optional<char16_t> code = ParseRefNumber(digits);
                if (!code)
                    return false;
                sink.Code(*code);
                state = State::Normal;
            } else {
                // Tested before appending, so a sixth character fails even if it is a leading
                // zero. Without the limit, an unclosed reference would collect text up to some
                // later ";".
                if (digits.size() == kMaxRefDigits)
                    return false;
                digits += static_cast<char16_t>(ch);
            }
            break;
        }
    }
    if (state == State::InReference)
        return false;
    // A final "&" is still held back by the state and would be lost without this.
    if (state == State::AfterAmpersand)
        sink.Literal(CharT('&'));
    // Reached on success only. On failure the sink holds partial output, which the callers drop.
    sink.End();
    return true;
}

// Keeps codes as UTF-16 units, so two references to a surrogate pair land side by side and form
// the character without further work.
struct WideRefSink {
    std::u16string out;
    void Literal(char16_t ch) { out += ch; }
    void Code(char16_t code) { out += code; }
    void End() {}
};

// Writes codes from 128 up in UTF-8, pairing a high surrogate with a low one that follows it
// directly; an unpaired surrogate becomes the replacement character.
struct ByteRefSink {
    std::string out;
    // A high surrogate waiting for its partner; 0 means none, which no surrogate can equal. Every
    // path that writes other output must call Flush first to keep the order.
    char16_t pendingHigh = 0;

    void Flush() {
        if (pendingHigh != 0)
            AppendUtf8(out, kReplacement);
        pendingHigh = 0;
    }
    void Literal(char ch) {
        Flush();
        out += ch;
    }
    void Code(char16_t code) {
        // 55357 followed by 56832 (0xD83D, 0xDE00) is written as the single character U+1F600.
        if (pendingHigh != 0 && IsLowSurrogate(code)) {
            AppendUtf8(out, CombineSurrogates(pendingHigh, code));
            pendingHigh = 0;
            return;
        }
        Flush();
        if (IsHighSurrogate(code))
            pendingHigh = code;
        else
            AppendUtf8(out, IsSurrogate(code) ? kReplacement : code);
    }
    void End() { Flush(); }
};

// Writes into out (when given) at position n and advances n, so that counting and writing
// share one code path.
template <typename CharT> struct Writer {
    CharT* out;
    size_t n = 0;

    void Put(CharT ch) {
        if (out != nullptr)
            out[n] = ch;
        ++n;
    }
    void PutReference(unsigned code) {
        Put(CharT('&'));
        Put(CharT('#'));
        char digits[12];
        int count = 0;
        // Digits come out lowest first and are written in reverse: 38 is stored as "8", "3" and
        // gives "&#38;". The loop runs at least once, so code 0 still gets a digit.
        do {
            digits[count++] = static_cast<char>('0' + code % 10);
            code /= 10;
        } while (code != 0);
        while (count > 0)
            Put(CharT(digits[--count]));
        Put(CharT(';'));
    }
    size_t Finish() {
        Put(CharT(0));
        return n;
    }
};

bool IsAsciiDigit(char16_t ch) {
    return ch >= u'0' && ch <= u'9';
}

bool IsIdentifierChar(char16_t ch) {
    return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || IsAsciiDigit(ch) || ch == u'_';
}

// The length of a complete reference ("&#", one or more digits, ";") at position i, or 0.
size_t CompleteReferenceLength(std::u16string_view text, size_t i) {
    if (i + 1 >= text.size() || text[i] != u'&' || text[i + 1] != u'#')
        return 0;
    size_t k = i + 2;
    while (k < text.size() && IsAsciiDigit(text[k]))
        ++k;
    if (k == i + 2 || k >= text.size() || text[k] != u';')
        return 0;
    return k + 1 - i;
}

// The callable must produce the same length on both calls. The count includes the terminator, so
// the string has room for it and pop_back is valid even for an empty text.
template <typename CharT, typename Encode> std::basic_string<CharT> EncodeToString(Encode encode) {
    std::basic_string<CharT> result(encode(nullptr), CharT(0));
    encode(result.data());
    result.pop_back(); // the terminator
    return result;
}

// Falls back to the undecoded text, so a malformed reference costs the decoding of the whole text,
// not the text itself.
std::u16string DecodedOrRaw(std::string_view text) {
    std::optional<std::u16string> decoded = AnsiToWideDecoded(text);
    return decoded ? std::move(*decoded) : Utf8ToWide(text);
}

} // namespace

std::string WideToAnsi(std::u16string_view text) {
    std::string out;
    // A starting size only: one UTF-16 unit can need three bytes.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t code = text[i];
        if (IsHighSurrogate(code) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            AppendUtf8(out, CombineSurrogates(code, text[++i]));
            continue;
        }
        AppendUtf8(out, IsSurrogate(code) ? kReplacement : code);
    }
    return out;
}

std::optional<std::u16string> AnsiToWideDecoded(std::string_view text) {
    // Converting first is harmless to references, because their characters are ASCII and stay the
    // same in UTF-16.
    return DecodeCharRefsW(Utf8ToWide(text));
}

std::u16string Utf8ToWide(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();)
        AppendUtf16(out, NextUtf8(text, i));
    return out;
}

// Both sides are UTF-8, so well-formed text comes back unchanged; the round trip replaces
// ill-formed sequences with U+FFFD.
std::string Utf8ToAnsi(std::string_view text) {
    return WideToAnsi(Utf8ToWide(text));
}

std::string AnsiToUtf8(std::string_view text) {
    return WideToAnsi(Utf8ToWide(text));
}

std::optional<std::u16string> DecodeCharRefsW(std::u16string_view text) {
    WideRefSink sink;
    if (!ScanCharRefs(text, sink))
        return std::nullopt;
    return std::move(sink.out);
}

std::optional<std::string> DecodeCharRefs(std::string_view text) {
    ByteRefSink sink;
    if (!ScanCharRefs(text, sink))
        return std::nullopt;
    return std::move(sink.out);
}

// An empty result may also come from an empty text; a caller that must tell the cases apart needs
// DecodeCharRefs or AnsiToWideDecoded.
std::string DecodeCharRefsToString(std::string_view text) {
    const std::optional<std::u16string> wide = AnsiToWideDecoded(text);
    return wide ? WideToAnsi(*wide) : std::string();
}

// Escapes references already present as well: "&#65;" becomes "&#38;&#35;65&#59;", and one
// decoding restores "&#65;".
size_t EncodeCharRefs(std::string_view text, char* out) {
    Writer<char> writer{out};
    for (const char ch : text) {
        if (ch == '#' || ch == '&' || ch == ';')
            writer.PutReference(static_cast<unsigned char>(ch));
        else
            writer.Put(ch);
    }
    return writer.Finish();
}

std::string EncodeCharRefsAlloc(std::string_view text) {
    return EncodeToString<char>([&](char* out) { return EncodeCharRefs(text, out); });
}

// "&" is not escaped, so references already in the text stay valid, and a literal text that looks
// like one will later be decoded as one.
size_t EncodeNonAsciiChars(std::u16string_view text, char* out) {
    Writer<char> writer{out};
    for (const char16_t ch : text) {
        if (ch < 128)
            writer.Put(static_cast<char>(ch));
        else
            writer.PutReference(ch);
    }
    return writer.Finish();
}

std::string WideToAsciiCharRefs(std::u16string_view text) {
    return EncodeToString<char>([&](char* out) { return EncodeNonAsciiChars(text, out); });
}

std::string AnsiToAsciiCharRefs(std::string_view text) {
    return WideToAsciiCharRefs(DecodedOrRaw(text));
}

size_t EncodeIdentifierChars(std::u16string_view text, char16_t* out) {
    Writer<char16_t> writer{out};
    size_t i = 0;
    // Covers the whole leading run: "12a" gives "&#49;&#50;a". Digits after the first other
    // character are copied by the loop below.
    for (; i < text.size() && IsAsciiDigit(text[i]); ++i)
        writer.PutReference(text[i]);
    while (i < text.size()) {
        // Must come before the single-character test, which would encode the "&" of a reference
        // again. It also leaves a finished identifier unchanged, while a lone "&" becomes "&#38;".
        if (const size_t length = CompleteReferenceLength(text, i); length != 0) {
            for (size_t k = 0; k < length; ++k)
                writer.Put(text[i + k]);
            i += length;
            continue;
        }
        if (IsIdentifierChar(text[i]))
            writer.Put(text[i]);
        else
            writer.PutReference(text[i]);
        ++i;
    }
    return writer.Finish();
}

std::u16string MakeIdentifierW(std::u16string_view text) {
    return EncodeToString<char16_t>([&](char16_t* out) { return EncodeIdentifierChars(text, out); });
}

std::string MakeIdentifierAnsi(std::u16string_view text) {
    // The identifier is pure ASCII, so this conversion loses nothing.
    return WideToAnsi(MakeIdentifierW(text));
}

// Decoding first brings different spellings together: "&#65;b" and "Ab" both give "Ab", whereas
// MakeIdentifierW keeps the reference.
std::string MakeIdentifier(std::string_view text) {
    return MakeIdentifierAnsi(DecodedOrRaw(text));
}

int CountDecimalDigits(int number) {
    // Work on the negative side, which holds the magnitude of every int.
    int n = number > 0 ? -number : number;
    int digits = 0;
    while (n != 0) {
        // Division truncates towards zero, so negative values also reach 0: -120, -12, -1, 0
        // counts three digits.
        n /= 10;
        ++digits;
    }
    return digits;
}
