#include "core/HashEditorText.h"

#include <gtest/gtest.h>

#include <string>

TEST(HashEditorText, PublishedFnv1aVectors) {
    struct Case {
        std::string text;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {"", 0xcbf29ce484222325ULL},
        {"a", 0xaf63dc4c8601ec8cULL},
        {"foobar", 0x85944171f73967e8ULL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HashEditorText(c.text), c.hash) << c.text;
}

TEST(HashEditorText, EveryByteCountsAboveAsciiAndZeroToo) {
    // Bytes are taken unsigned: a UTF-8 letter and a zero byte change the fingerprint, and so
    // does their order.
    const std::string umlaut = "Gr\xC3\xB6\xC3\x9F"
                               "e";
    EXPECT_NE(HashEditorText(umlaut), HashEditorText("Grosse"));
    EXPECT_NE(HashEditorText(std::string("a\0", 2)), HashEditorText("a"));
    EXPECT_NE(HashEditorText("ab"), HashEditorText("ba"));
}
