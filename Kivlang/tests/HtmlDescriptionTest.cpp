/*
 * Checks the text that the HTML description helpers write in each output mode. Single tags are
 * rendered through InEveryMode, so one string comparison covers four modes at once. Sections and
 * table rows are appended to a TextObjectArray, which is then rendered as a whole, one mode at a
 * time.
 */
#include "Kivlang/HtmlDescription.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The brackets keep empty results countable: a tag silent in the first two modes starts with
// "[][]".
std::string InEveryMode(const ATex::TextObject& block) {
    std::string text;
    // Modes run as plain numbers 0 to 3, so the expected texts must be listed in that same order.
    for (int mode = 0; mode < 4; ++mode)
        text += "[" + ATex::ToString(block, mode) + "]";
    return text;
}

} // namespace

TEST(HtmlDescription, TagsWriteTheTextOfEachMode) {
    struct Case {
        const ATex::TagObject tag;
        const char* texts; // plain, markup, HTML, HTML with links
    };
    // Only the closing tags of rows and cells write anything in markup, a newline and a tab, which
    // lay out the table there without tags.
    const Case cases[] = {
        {HtmlTableOpen(), "[][][<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\">\n]"
                          "[<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\">\n]"},
        {HtmlTableClose(), "[][][</table>\n][</table>\n]"},
        {HtmlRowOpen(), "[][][<tr>\n][<tr>\n]"},
        {HtmlRowClose(), "[][\n][</tr>\n][</tr>\n]"},
        {HtmlCellOpen(), "[][][<td width=\"160\" valign=\"top\">][<td width=\"160\" valign=\"top\">]"},
        {HtmlCellClose(), "[][\t][</td>][</td>]"},
        {HtmlTag("div", "class", "default_body"),
         "[][][<div class=\"default_body\">][<div class=\"default_body\">]"},
        {HtmlTag("h2"), "[][][<h2>][<h2>]"},
        {HtmlSpan("link", "class"), "[][][<span class=\"link\">][<span class=\"link\">]"},
        {HtmlSpanClose(), "[][][</span>][</span>]"},
        {HtmlDivClose(), "[][][</div>][</div>]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InEveryMode(c.tag), c.texts);
    // The template view writes no tags.
    EXPECT_EQ(ATex::ToString(HtmlDivClose(), ATex::Html, ATex::TemplateView), "");
}

TEST(HtmlDescription, SectionsAndRows) {
    ATex::TextObjectArray blocks;
    HtmlSection(blocks, "Value:", "value_section", ATex::TextString("a<b"));
    // The text is escaped for HTML alone; the plain result below keeps "a<b" as it was given.
    EXPECT_EQ(blocks.ToString(ATex::Html),
              "<h2 class=\"section_heading\">Value:</h2><span class=\"value_section\">a&lt;b</span>");
    EXPECT_EQ(blocks.ToString(ATex::Plain), "Value:a<b");

    ATex::TextObjectArray content;
    content.AppendText("one");
    content.AppendText("two");
    ATex::TextObjectArray row;
    HtmlTableRow(row, "Label: ", content);
    EXPECT_EQ(row.ToString(ATex::Plain), "Label: onetwo");
    // Each cell, the label's included, ends in a tab and the row in a newline.
    EXPECT_EQ(row.ToString(ATex::Markup), "<b>Label: </b>\tonetwo\t\n");
    EXPECT_EQ(row.ToString(ATex::Html), "<tr>\n<td width=\"160\" valign=\"top\"><b>Label: </b></td>"
                                        "<td width=\"160\" valign=\"top\">onetwo</td></tr>\n");
}
