/*
 * Checks that QuotedInput returns short text unchanged and cuts longer text, adding its full
 * length in bytes.
 */
#include "core/QuotedInput.h"

#include <gtest/gtest.h>

#include <string>

TEST(QuotedInput, IsCutAtItsLimitOnACharacterBoundary) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t limit;
        std::string quoted;
    };
    const std::string euro = "\xE2\x82\xAC"; // three bytes in UTF-8
    // With limit 4 the cut would fall after two of the euro sign's three bytes, so it moves back
    // to 2; limit 5 keeps the whole sign.
    const Case cases[] = {
        {"short", "abc", 3, "abc"},
        {"empty", "", 0, ""},
        {"one byte over", "abcd", 3, "abc... (4 bytes in all)"},
        {"inside a character", "ab" + euro + "c", 4, "ab... (6 bytes in all)"},
        {"after a character", "ab" + euro + "c", 5, "ab" + euro + "... (6 bytes in all)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuotedInput(c.text, c.limit), c.quoted) << c.what;
    const std::string path = "/" + std::string(1 << 20, 'p');
    const std::string quoted = QuotedInput(path);
    EXPECT_EQ(quoted, path.substr(0, kMaxQuotedInput) + "... (1048577 bytes in all)");
}
