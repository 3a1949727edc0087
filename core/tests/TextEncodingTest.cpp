/*
 * Exercises conversions between UTF-8, UTF-16 and numeric character references such as "&#228;",
 * and the making of identifiers from arbitrary text. The plain conversions are compared with
 * iconv, the rest with tables. The expectations take the 8-bit "Ansi" text to be UTF-8. The number
 * in a reference is one UTF-16 unit, so a character beyond U+FFFF needs two references. Malformed
 * references give an empty optional from some decoders, while functions returning a plain string
 * answer with an empty text or keep the reference as written.
 */
#include "core/TextEncoding.h"

#include <gtest/gtest.h>

#include <climits>
#include <iconv.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Converts with the C library's iconv, an encoder independent of the one under test.
std::string Iconv(const char* to, const char* from, const std::string& input) {
    // iconv_open takes the target encoding first, then the source.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv_open failed");
    std::string in = input;
    // Four output bytes for each input byte cover the worst case, ASCII turned into UTF-32; the 16
    // leave some room for short inputs.
    std::string out(input.size() * 4 + 16, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    // iconv moves the pointers and lowers the remaining counts as it goes, so outLeft ends as the
    // unused part of the output.
    const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    // Closed before the result is checked, so the throw below does not leak the descriptor.
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1))
        throw std::runtime_error("iconv failed");
    out.resize(out.size() - outLeft);
    return out;
}

// Joins byte pairs, low byte first: E9 00 becomes 0x00E9. The casts to unsigned char matter, since
// a negative char would set all the higher bits. An odd last byte is dropped.
std::u16string FromUtf16Le(const std::string& bytes) {
    std::u16string result;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        result += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                        (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return result;
}

const std::u16string kReplacement = u"\uFFFD";

} // namespace

TEST(TextEncoding, Utf8AndUtf16AgreeWithIconvOverAllPlanes) {
    // Every code point in steps small enough to cover each UTF-8 length and the plane edges.
    std::string utf32;
    for (char32_t code = 1; code <= 0x10FFFF; code += (code < 0x1000 ? 1 : 97)) {
        // Surrogates are not characters of their own and have no valid UTF-32 form, so iconv would
        // fail on them.
        if (code >= 0xD800 && code <= 0xDFFF)
            continue;
        for (int shift = 0; shift < 32; shift += 8)
            utf32 += static_cast<char>((code >> shift) & 0xFF);
    }
    // Steps of 97 from 0x1000 pass over U+FFFF, U+10000 and U+10FFFF, where the UTF-8 length
    // changes or the range ends, so they are added by hand.
    for (char32_t code : {U'\u07FF', U'\u0800', U'\uFFFF', U'\U00010000', U'\U0010FFFF'})
        for (int shift = 0; shift < 32; shift += 8)
            utf32 += static_cast<char>((code >> shift) & 0xFF);

    const std::string utf8 = Iconv("UTF-8", "UTF-32LE", utf32);
    const std::u16string utf16 = FromUtf16Le(Iconv("UTF-16LE", "UTF-32LE", utf32));
    // Empty texts on both sides would agree with each other and prove nothing.
    ASSERT_FALSE(utf16.empty());
    EXPECT_EQ(Utf8ToWide(utf8), utf16);
    EXPECT_EQ(WideToAnsi(utf16), utf8);
    EXPECT_EQ(AnsiToUtf8(utf8), utf8);
    EXPECT_EQ(Utf8ToAnsi(utf8), utf8);
}

TEST(TextEncoding, IllFormedTextBecomesReplacementCharacters) {
    const std::u16string r = kReplacement;
    struct Case {
        std::string utf8;
        std::u16string expected;
    };
    // One replacement stands for each longest valid beginning of a character. E2 82 could still
    // have become one, so the two bytes give a single replacement; ED cannot be followed by A0, so
    // each of those three bytes gives its own.
    const Case cases[] = {
        {"\xff", r},
        {"a\xc3", u"a" + r},
        {"\xc0\x80", r + r},                 // overlong zero
        {"\xed\xa0\x80", r + r + r},         // an encoded surrogate
        {"\xf4\x90\x80\x80", r + r + r + r}, // beyond U+10FFFF
        {"\xe2\x82x", r + u"x"},             // truncated in the middle
        {"\x80z", r + u"z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8ToWide(c.utf8), c.expected) << c.utf8;

    EXPECT_EQ(WideToAnsi(u"\xD800x"), "\xef\xbf\xbdx");
    EXPECT_EQ(WideToAnsi(u"x\xDC00"), "x\xef\xbf\xbd");
    EXPECT_EQ(Utf8ToAnsi("a\xffz"), "a\xef\xbf\xbdz");
}

TEST(TextEncoding, DecodeCharRefsW) {
    struct Case {
        std::u16string text;
        std::optional<std::u16string> expected;
    };
    // Only "&#" opens a reference; a lone '&' is copied. Up to five characters may stand before
    // the ';', including leading zeros, blanks or a plus sign. Zero, a minus sign and numbers
    // above 65535 make the whole text fail, not just that reference.
    const Case cases[] = {
        {u"x&#66;y", u"xBy"},
        {u"&#233;", u"\u00e9"},
        {u"&#12345;", u"\u3039"},     // five characters are allowed
        {u"&#123456;", std::nullopt}, // six are not
        {u"&#;", std::nullopt},
        {u"&#65535;", u"\uFFFF"},
        {u"&#65536;", std::nullopt},
        {u"x&#65", std::nullopt},
        {u"x&#", std::nullopt},
        {u"x&", u"x&"},
        {u"&x", u"&x"},
        {u"&&#65;", u"&A"},
        {u"&# 65;", u"A"},
        {u"&#+65;", u"A"},
        {u"&#00065;", u"A"},
        {u"&#-65;", std::nullopt},
        {u"&#6 5;", std::nullopt},
        {u"&#x41;", std::nullopt},
        {u"&#0;", std::nullopt},
        {u"a;b#c", u"a;b#c"},
        {u"&#55357;&#56832;", u"\U0001F600"},
        {u"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeCharRefsW(c.text), c.expected) << WideToAnsi(c.text);
}

TEST(TextEncoding, DecodeCharRefsKeepsTheMeaningOfWideCodes) {
    struct Case {
        std::string text;
        std::optional<std::string> expected;
    };
    // 55357 and 56832 are 0xD83D and 0xDE00, a surrogate pair: 0x10000 + 0x3D * 0x400 + 0x200 =
    // 0x1F600, written as four UTF-8 bytes. A half alone, or the halves in the wrong order, become
    // one replacement character each.
    const Case cases[] = {
        {"x&#66;y", "xBy"},
        {"&#233;", "\xc3\xa9"},
        {"&#8364;", "\xe2\x82\xac"},
        {"&#55357;&#56832;", "\xf0\x9f\x98\x80"},
        {"&#55357;x", "\xef\xbf\xbdx"},
        {"&#55357;", "\xef\xbf\xbd"},
        {"&#56832;&#55357;", "\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xe9&#65;", "\xe9\x41"}, // bytes outside references are copied
        {"&&#65;&", "&A&"},
        {"&#;", std::nullopt},
        {"&#65536;", std::nullopt},
        {"&#123456;", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeCharRefs(c.text), c.expected) << c.text;

    // The 8-bit decoding agrees with decoding through UTF-16 on UTF-8 text.
    const std::string mixed = "\xc3\xa4-&#228;-&#8364;&#55357;&#56832;";
    EXPECT_EQ(DecodeCharRefs(mixed), DecodeCharRefsToString(mixed));

    // The expected text is split in two because "\xa4b" would be read as one hexadecimal escape.
    EXPECT_EQ(DecodeCharRefsToString("a&#228;b"), "a\xc3\xa4"
                                                  "b");
    EXPECT_EQ(DecodeCharRefsToString("a&#;b"), "");
    EXPECT_EQ(AnsiToWideDecoded("\xc3\xa9&#66;"), std::u16string(u"\u00e9B"));
    EXPECT_EQ(AnsiToWideDecoded("&#99999;"), std::nullopt);
}

TEST(TextEncoding, EncodersCountExactlyWhatTheyWrite) {
    // A null buffer only counts. The size includes the terminating zero: 'a', five characters for
    // "&#35;", 'b' and the zero make 8.
    EXPECT_EQ(EncodeCharRefs("a#b", nullptr), 8u);
    char buffer[32];
    EXPECT_EQ(EncodeCharRefs("a#b", buffer), 8u);
    EXPECT_STREQ(buffer, "a&#35;b");
    EXPECT_EQ(EncodeCharRefsAlloc("x&y;z"), "x&#38;y&#59;z");
    EXPECT_EQ(EncodeCharRefsAlloc(""), "");
    // Encoding then decoding gives the text back.
    const std::string tricky = "&#65; a#b;c&&";
    // Since '&', '#' and ';' are themselves encoded, the "&#65;" in the text comes back as written
    // and not as 'A'.
    EXPECT_EQ(DecodeCharRefs(EncodeCharRefsAlloc(tricky)), tricky);

    EXPECT_EQ(EncodeNonAsciiChars(u"\u00e9", nullptr), 7u);
    EXPECT_EQ(EncodeNonAsciiChars(u"\u00e9", buffer), 7u);
    EXPECT_STREQ(buffer, "&#233;");
    EXPECT_EQ(WideToAsciiCharRefs(u"a\U0001F600"), "a&#55357;&#56832;");

    // References already in the text are decoded first, so "&#66;" ends as a plain B and only the
    // accented letter is written as a reference.
    EXPECT_EQ(AnsiToAsciiCharRefs("\xc3\xa9&#66;"), "&#233;B");
    // A malformed reference stays as written.
    EXPECT_EQ(AnsiToAsciiCharRefs("\xc3\xa9&#;"), "&#233;&#;");
}

TEST(TextEncoding, IdentifiersFromArbitraryTexts) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // References are decoded first, then everything except ASCII letters, digits and '_' is
    // encoded. Digits are encoded only in the leading run: "123" changes entirely, "1a2" only in
    // its first character.
    const Case cases[] = {
        {"2nd leg", "&#50;nd&#32;leg"},
        {"a&#66;", "aB"},
        {"a&b", "a&#38;b"},
        {"123", "&#49;&#50;&#51;"},
        {"1a2", "&#49;a2"},
        {"_x1", "_x1"},
        {"", ""},
        {"\xc3\xa9t\xc3\xa9", "&#233;t&#233;"},
        {"a&#;b", "a&#38;&#35;&#59;b"}, // malformed: taken without decoding
        {"&#50;x", "&#50;x"},           // a decoded digit in front is a leading digit
        {"x.y-z", "x&#46;y&#45;z"},
    };
    for (const Case& c : cases) {
        const std::string identifier = MakeIdentifier(c.text);
        EXPECT_EQ(identifier, c.expected) << c.text;
        EXPECT_TRUE(identifier.empty() || !(identifier[0] >= '0' && identifier[0] <= '9')) << c.text;
        EXPECT_EQ(identifier.find_first_not_of(
                      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_&#;"),
                  std::string::npos)
            << c.text;
    }

    struct WideCase {
        std::u16string text;
        std::u16string expected;
    };
    // The wide version does not decode: "a&#66;" stays as it is, where MakeIdentifier gives "aB".
    const WideCase wideCases[] = {
        {u"a&#66;", u"a&#66;"},             // complete references are kept
        {u"a&#99999999;", u"a&#99999999;"}, // whatever their number
        {u"a&#12", u"a&#38;&#35;12"},       // an unterminated one is not
        {u"a&#;", u"a&#38;&#35;&#59;"},
        {u"\U0001F600", u"&#55357;&#56832;"},
        {u"9&#66;", u"&#57;&#66;"},
    };
    for (const WideCase& c : wideCases) {
        const std::u16string identifier = MakeIdentifierW(c.text);
        EXPECT_EQ(identifier, c.expected) << WideToAnsi(c.text);
        // Counting with a null buffer includes the terminating zero, hence one more than the
        // identifier's size.
        EXPECT_EQ(EncodeIdentifierChars(c.text, nullptr), identifier.size() + 1) << WideToAnsi(c.text);
        EXPECT_EQ(MakeIdentifierAnsi(c.text), WideToAnsi(identifier));
    }
}

TEST(TextEncoding, CountDecimalDigits) {
    // Zero has no digits by this count, and a minus sign is not counted. INT_MIN is the edge case,
    // as its positive counterpart does not fit an int.
    const std::pair<int, int> cases[] = {{0, 0},        {9, 1},          {10, 2}, {-15, 2},
                                         {99999, 5},    {100000, 6},     {-1, 1}, {INT_MAX, 10},
                                         {INT_MIN, 10}, {1000000000, 10}};
    for (const auto& [number, digits] : cases)
        EXPECT_EQ(CountDecimalDigits(number), digits) << number;
}
