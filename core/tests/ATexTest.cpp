/*
 * Checks the text blocks, the tags and the array that strings them together, by comparing the
 * exact output for each text mode and for the template view. A block is written through ToString
 * with an explicit mode, or through WriteText, which takes the mode from a setting that stays in
 * force between calls. The remaining tests cover cloning, the escaping done by the element and
 * anchor writers, and the way back from markup to plain text.
 */
#include "core/ATex.h"
#include "core/ATexTextObjectArray.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace ATex;

TEST(ATex, BlocksInEveryModeAndView) {
    struct Case {
        const char* name;
        std::unique_ptr<TextObject> block;
        const char* plain;
        const char* markup;
        const char* html;
        const char* templatePlain;
        const char* templateHtml;
    };
    // Markup escapes only the opening angle bracket, while Html also escapes the closing one,
    // ampersands and quotes and turns a newline into a break. In the template view a token shows
    // its kind instead of its value, so -12 becomes 'integer'; plain text stays as it is, and a
    // tag writes nothing. The unsigned case is the largest 64-bit value, which a signed conversion
    // would turn negative.
    const Case cases[] = {
        {"text", std::make_unique<TextString>("a<b> & 'c'\nd"), "a<b> & 'c'\nd", "a&#60;b> & 'c'\nd",
         "a&lt;b&gt; &amp; &apos;c&apos;<br/>d", "a<b> & 'c'\nd", "a&lt;b&gt; &amp; &apos;c&apos;<br/>d"},
        {"empty text", std::make_unique<TextString>(), "", "", "", "<MISSING STRING>",
         "&lt;MISSING STRING&gt;"},
        {"tag", std::make_unique<TagObject>("<b>", "[b]", "*"), "*", "[b]", "<b>", "", ""},
        {"message", std::make_unique<MessageStringAsToken>("x < y", "Allowed Range"), "x < y", "x &#60; y",
         "x &lt; y", "'Allowed Range'", "&apos;Allowed Range&apos;"},
        {"missing message", std::make_unique<MessageStringAsToken>(), "MISSING MESSAGE", "MISSING MESSAGE",
         "MISSING MESSAGE", "'MessageString'", "&apos;MessageString&apos;"},
        {"int", std::make_unique<NumberAsToken>(-12), "-12", "-12", "-12", "'integer'",
         "&apos;integer&apos;"},
        {"count", std::make_unique<NumberAsToken>(uint64_t{18446744073709551615ull}), "18446744073709551615",
         "18446744073709551615", "18446744073709551615", "'integer'", "&apos;integer&apos;"},
        {"double", std::make_unique<NumberAsToken>(3.5), "3.500000", "3.500000", "3.500000", "'number'",
         "&apos;number&apos;"},
        {"token", std::make_unique<TokenStringOf>("a&b"), "'a&b'", "'a&b'", "&apos;a&amp;b&apos;",
         "'TokenString'", "&apos;TokenString&apos;"},
        {"kind only", std::make_unique<TextObject1Token>(), "'Unknown Type'", "'Unknown Type'",
         "&apos;Unknown Type&apos;", "'Unknown Type'", "&apos;Unknown Type&apos;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToString(*c.block, Plain), c.plain);
        EXPECT_EQ(ToString(*c.block, Markup), c.markup);
        EXPECT_EQ(ToString(*c.block, Html), c.html);
        // None of these blocks carries a link, so both HTML modes must agree.
        EXPECT_EQ(ToString(*c.block, HtmlLinks), c.html);
        EXPECT_EQ(ToString(*c.block, 42), c.plain) << "an unknown mode writes plain text";
        EXPECT_EQ(ToString(*c.block, Plain, TemplateView), c.templatePlain);
        EXPECT_EQ(ToString(*c.block, Html, TemplateView), c.templateHtml);
    }
}

TEST(ATex, CommentsKeepTheirMarkupOrSpacing) {
    // A comment that holds HTML tags passes through the HTML modes untouched, its blanks included.
    // One without tags is escaped and its blanks become non-breaking, so that its spacing
    // survives. Markup mode escapes the opening brackets in either case.
    EXPECT_EQ(ToString(CommentString("a <b>bold</b> word"), HtmlLinks), "a <b>bold</b> word");
    EXPECT_EQ(ToString(CommentString("a < b"), Html), "a&nbsp;&lt;&nbsp;b");
    EXPECT_EQ(ToString(CommentString("x\ny"), Markup), "x\ny");
    EXPECT_EQ(ToString(CommentString("a <b>bold</b>"), Markup), "a &#60;b>bold&#60;/b>");
    EXPECT_EQ(ToString(CommentString("<"), Html), "&lt;");
    EXPECT_TRUE(HoldsHtmlMarkup("see <a href=\"x\">"));
    EXPECT_TRUE(HoldsHtmlMarkup("<h1>"));
    // Only lower-case tag names count, and a bracket at the very end has no name after it to look
    // at.
    EXPECT_FALSE(HoldsHtmlMarkup("<B>"));
    EXPECT_FALSE(HoldsHtmlMarkup("ends with <"));
}

TEST(ATex, StandardTags) {
    // A tag holds separate texts per mode, so the same indent is a tab in Markup, four blanks in
    // Plain and four non-breaking blanks in Html. Bold has no plain form and writes nothing there.
    EXPECT_EQ(ToString(TagLineBreak(), Plain), "\n");
    EXPECT_EQ(ToString(TagLineBreak(), Html), "<br/>");
    EXPECT_EQ(ToString(TagIndent(), Markup), "\t");
    EXPECT_EQ(ToString(TagIndent(), Plain), "    ");
    EXPECT_EQ(ToString(TagIndent(), Html), "&nbsp;&nbsp;&nbsp;&nbsp;");
    EXPECT_EQ(ToString(TagRule(), Html), "<hr/>");
    EXPECT_EQ(ToString(TagBoldOn(), Plain), "");
    EXPECT_EQ(ToString(TagBoldOff(), Markup), "</b>");
    EXPECT_EQ(ToString(TagRule(), Html, TemplateView), "");
}

TEST(ATex, CloneCopiesIntoTargetOfSameClassOnly) {
    const MessageStringAsToken source("text", "Kind");
    MessageStringAsToken target;
    EXPECT_EQ(source.Clone(&target), &target);
    EXPECT_EQ(target.GetText(), "text");
    EXPECT_EQ(target.GetKindName(), "Kind");

    TextString other;
    EXPECT_EQ(source.Clone(&other), nullptr);
    // The class check works in this direction too: a source must not fill only the inherited part
    // of a more derived target.
    EXPECT_EQ(TextObject1Token().Clone(&target), nullptr) << "a derived target is not the same class";

    std::unique_ptr<TextObject> copy = source.CloneUnique();
    EXPECT_EQ(ToString(*copy), "text");
}

TEST(ATex, ArrayAppendsClonesInOrder) {
    TextObjectArray array;
    {
        // The temporary is gone before the array is written, so the array has to hold its own
        // clone and not a pointer to the block.
        TextString temporary("value ");
        array.AppendObject(temporary).AppendInt(3).AppendText(" of ").AppendCount(4);
    }
    // A null object is skipped without leaving an empty slot: the count stays at the four blocks
    // appended above.
    array.AppendObject(static_cast<const TextObject*>(nullptr));
    EXPECT_EQ(array.GetCount(), 4u);
    EXPECT_EQ(array.ToString(), "value 3 of 4");
    EXPECT_EQ(array.ToString(Plain, TemplateView), "value 'integer' of 'integer'");

    TextObjectArray copy;
    // The last call appends the array to itself. By then it holds 5 blocks, the bracket and the
    // four copies, and must end with 10: the loop has to stop at the count it started with, and
    // survive the storage growing under it.
    copy.AppendText("[").AppendArray(array).AppendArray(copy);
    EXPECT_EQ(copy.ToString(), "[value 3 of 4[value 3 of 4");
    TextObjectArray assigned;
    assigned = copy;
    EXPECT_EQ(assigned.GetCount(), copy.GetCount());
}

TEST(ATex, WriteTextUsesTheCurrentMode) {
    std::ostringstream plain, html;
    WriteText(plain, TextString("a<b"));
    // The mode outlives the call, so it is put back to Plain before the checks; otherwise later
    // tests in the same process would write HTML.
    SetCurrentTextMode(Html);
    WriteText(html, TextString("a<b"));
    SetCurrentTextMode(Plain);
    EXPECT_EQ(plain.str(), "a<b");
    EXPECT_EQ(html.str(), "a&lt;b");
    // The second argument is what a blank is replaced with.
    EXPECT_EQ(EscapeHtml("a b", "_"), "a_b");
}

// The output pane has no escape of its own: a '<' that begins one of its tag names starts a link.
// Texts from a model (string values, token texts, messages) must not be able to start one.
TEST(ATex, MarkupTextsCannotStartElements) {
    const char* injected = "<kv:obj name=\"Main.Secret\">click</kv:obj>";
    // Escaping the opening bracket is enough to keep an element from starting, so the quotes and
    // closing brackets stay readable.
    const std::string expected = "&#60;kv:obj name=\"Main.Secret\">click&#60;/kv:obj>";
    EXPECT_EQ(ToString(TextString(injected), Markup), expected);
    EXPECT_EQ(ToString(MessageStringAsToken(injected), Markup), expected);
    EXPECT_EQ(ToString(TokenStringOf(injected), Markup), "'" + expected + "'");

    std::ostringstream element;
    // Attribute values need more escaping than the element's text: a raw quote would end the value
    // early. The same opening bracket is escaped in both places.
    WriteMarkupElement(element, "kv:edt", {{"file", "/m/a\"b<c>.kiv"}, {"line", "3"}}, "x<b>y");
    EXPECT_EQ(element.str(), "<kv:edt file=\"/m/a&#34;b&#60;c&#62;.kiv\" line=\"3\">x&#60;b>y</kv:edt>");

    std::ostringstream anchor;
    // Inside an attribute a newline becomes a character reference, as a break tag cannot stand
    // there.
    WriteHtmlAnchor(anchor, "file:///a\"b&c\nd", "x<y");
    EXPECT_EQ(anchor.str(), "<a href=\"file:///a&quot;b&amp;c&#10;d\">x&lt;y</a>");
}

TEST(ATex, MarkupReadsAsPlainTextOnATerminal) {
    // Tags vanish, except that a break becomes a newline. The references for the bracket and the
    // quote are resolved, while 230, an empty number and an overlong one stay as written. A tag
    // cut off by the end of the text is kept, so no text is lost.
    const struct {
        const char* markup;
        const char* plain;
    } cases[] = {
        {"<b>Class: </b>\t<kv:cls; name=\"KivVar\">KivVar</kv:cls;>\t\n", "Class: \tKivVar\t\n"},
        {"a<br/>b<br/>", "a\nb\n"},
        {"-v --value=&#60;value-string> : x", "-v --value=<value-string> : x"},
        {"&#34;q&#34; &#230; &#; &#12345678; &", "\"q\" &#230; &#; &#12345678; &"},
        {"cut <b", "cut <b"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MarkupToPlainText(c.markup), c.plain) << c.markup;
    // What the markup writers write reads back as the text they were given.
    std::ostringstream element;
    WriteMarkupElement(element, "kv:obj", {{"name", "Main.<a>"}}, "x<y>\"z\"");
    EXPECT_EQ(MarkupToPlainText(element.str()), "x<y>\"z\"");
}
