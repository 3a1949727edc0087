/*
 * Exercises the version record and the texts made from it. Most tests build a ProductVersionInfo
 * by hand and look at how it stores identifiers and long texts, or pass it to FormatVersionText.
 * The others take the build's own record from GetProductVersionInfo and check that its fields
 * agree with each other and that GetVersionText and the legal notice draw on current data.
 */
#include "core/ProductVersionInfo.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <string>

namespace {

// The six numbers all differ, so a format that swaps two fields yields a different text.
const ProductVersionInfo sample(2, 5, 1, "builder", 12, 900, 600, "Sat Jun 20 00:10:00 1972",
                                u"{00112233-4455-6677-8899-AABBCCDDEEFF}");

} // namespace

TEST(FormatVersionText, EveryFormatOfOneRecord) {
    struct Case {
        int format;
        const char* text;
    };
    // Codes without a text, inside the range as well as outside it, give an empty string and not
    // an error. Format 4 writes a fixed x for the third number, so 2.5.1 and 2.5.2 share one text.
    const Case cases[] = {
        {0, "Kivano version : 2. 5. 1"},
        {1, "2. 5. 1. 12 (64-bit version) \r\nBuild : 900.600"},
        {2, ""},
        {3, "Kivano.2.5 (64-bit)"},
        {4, "Kivano.2.5.x"},
        {5, "2.5.1"},
        {6, ""},
        {7, ""},
        {-1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatVersionText(c.format, sample), c.text) << "format " << c.format;
}

TEST(FormatVersionText, NumbersAreWrittenUnsigned) {
    // Read as unsigned 32-bit numbers, -1 is 4294967295 and -2 is 4294967294.
    const ProductVersionInfo negative(-1, 0, 3, "", -2, 0, 0, "", u"");
    EXPECT_EQ(FormatVersionText(VersionFormatNumbers, negative), "4294967295.0.3");
    EXPECT_EQ(FormatVersionText(VersionFormatBuild, negative),
              "4294967295. 0. 3. 4294967294 (64-bit version) \r\nBuild : 0.0");
}

TEST(ProductVersionInfo, IdentifierIsReadIntoGuidLayout) {
    // The first three groups are stored with their lowest byte first, so 00112233 becomes 33 22 11
    // 00. The last two groups keep the order of the text.
    const std::array<std::uint8_t, 16> expected = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                                                   0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    EXPECT_EQ(sample.productIdentifier, expected);
    EXPECT_EQ(std::u16string(sample.productIdentifierText), u"{00112233-4455-6677-8899-AABBCCDDEEFF}");

    // Lower-case hex digits are read as well.
    const ProductVersionInfo lower(0, 0, 0, "", 0, 0, 0, "", u"{00112233-4455-6677-8899-aabbccddeeff}");
    EXPECT_EQ(lower.productIdentifier, expected);
}

TEST(ProductVersionInfo, UnreadableIdentifierStaysNull) {
    const std::u16string_view bad[] = {
        u"",
        u"00112233-4455-6677-8899-AABBCCDDEEFF",   // no braces
        u"{00112233-4455-6677-8899-AABBCCDDEEF}",  // one digit short
        u"{00112233-4455-6677-8899-AABBCCDDEEFG}", // not a hex digit
        u"{00112233-4455-6677-8899-AABBCCDDEE\u00e9F}",
    };
    // A text that fails late, such as the one a digit short, must not leave the bytes read so far
    // behind.
    const std::array<std::uint8_t, 16> null{};
    for (const std::u16string_view text : bad) {
        const ProductVersionInfo record(1, 0, 0, "", 0, 0, 0, "", text);
        EXPECT_EQ(record.productIdentifier, null) << std::string(text.begin(), text.end());
    }
}

TEST(ProductVersionInfo, LongTextsAreCutAndTerminated) {
    const std::string longText(300, 'b');
    const std::u16string longWide(300, u'w');
    const ProductVersionInfo record(1, 0, 0, longText, 0, 0, 0, longText, longWide);
    // Each field keeps 255 characters plus a terminator. Building a string from the array stops at
    // that terminator, so the comparison checks the cut and the termination together.
    EXPECT_EQ(std::string(record.builder), std::string(255, 'b'));
    EXPECT_EQ(std::string(record.buildTimeStamp), std::string(255, 'b'));
    EXPECT_EQ(std::u16string(record.productIdentifierText), std::u16string(255, u'w'));
    EXPECT_STREQ(sample.builder, "builder");
}

TEST(FormatAsctimeUtc, StandardTextWithBlankPaddedDay) {
    // Days below ten get a blank in front, and there is no newline at the end, unlike the text of
    // std::asctime.
    EXPECT_EQ(FormatAsctimeUtc(0), "Thu Jan  1 00:00:00 1970");
    EXPECT_EQ(FormatAsctimeUtc(1000000000), "Sun Sep  9 01:46:40 2001");
    EXPECT_EQ(FormatAsctimeUtc(1700000000), "Tue Nov 14 22:13:20 2023");
}

TEST(GetProductVersionInfo, BuildMomentFieldsAgree) {
    const ProductVersionInfo& record = GetProductVersionInfo();
    // The time is in seconds since midnight but holds whole minutes only.
    EXPECT_EQ(record.buildTime % 60, 0);
    EXPECT_GE(record.buildTime, 0);
    EXPECT_LT(record.buildTime, 86400);
    // The time stamp names the same day and minute as the day and time fields.
    const std::string fromFields =
        FormatAsctimeUtc(static_cast<std::int64_t>(record.buildDay) * 86400 + record.buildTime);
    const std::string stamp = record.buildTimeStamp;
    // Must hold before the cuts below, since substr(19) throws on a shorter text.
    ASSERT_EQ(stamp.size(), fromFields.size());
    // The first 16 characters run from the weekday to the minute, as in "Thu Jan  1 00:00".
    // Characters 16 to 18 are the seconds, which buildTime does not carry, so the comparison
    // resumes at 19 with the year.
    EXPECT_EQ(stamp.substr(0, 16), fromFields.substr(0, 16));
    EXPECT_EQ(stamp.substr(19), fromFields.substr(19));
    // The extra parentheses keep the comma of the template arguments from splitting the macro's
    // arguments.
    EXPECT_NE(record.productIdentifier, (std::array<std::uint8_t, 16>{}));
}

TEST(GetVersionText, UsesThisBuildsRecord) {
    const ProductVersionInfo& record = GetProductVersionInfo();
    for (int format = -1; format <= 7; ++format)
        EXPECT_EQ(GetVersionText(format), FormatVersionText(format, record));
    EXPECT_EQ(GetVersionText(VersionFormatFolder),
              "Kivano." + std::to_string(record.major) + "." + std::to_string(record.minor) + ".x");
}

TEST(GetLegalNoticeText, EndsTheSpanWithTheCurrentYear) {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    const std::string year = std::to_string(utc.tm_year + 1900);
    const std::string notice = GetLegalNoticeText();
    // The dash and the blank pin the year to the end of the span, so a first year equal to it
    // would not match.
    EXPECT_NE(notice.find("-" + year + " "), std::string::npos) << notice;
    EXPECT_NE(notice.find("Kivano"), std::string::npos) << notice;
}
