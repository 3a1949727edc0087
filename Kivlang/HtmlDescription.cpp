/*
 * Builds the tag blocks and composes them into sections and table rows. Each block holds three
 * texts, for HTML, the output pane and plain mode, and the reader's mode picks one. The fixed
 * table tags are shared objects made on first use, while tags with a variable element or attribute
 * are built anew on each call.
 */
#include "Kivlang/HtmlDescription.h"

#include <string>

const ATex::TagObject& HtmlTableOpen() {
    static const ATex::TagObject tag("<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\">\n", "", "");
    return tag;
}

const ATex::TagObject& HtmlTableClose() {
    static const ATex::TagObject tag("</table>\n", "", "");
    return tag;
}

const ATex::TagObject& HtmlRowOpen() {
    static const ATex::TagObject tag("<tr>\n", "", "");
    return tag;
}

const ATex::TagObject& HtmlRowClose() {
    static const ATex::TagObject tag("</tr>\n", "\n", "");
    return tag;
}

const ATex::TagObject& HtmlCellOpen() {
    static const ATex::TagObject tag("<td width=\"160\" valign=\"top\">", "", "");
    return tag;
}

const ATex::TagObject& HtmlCellClose() {
    static const ATex::TagObject tag("</td>", "\t", "");
    return tag;
}

// HtmlTag("h2", "class", "x") gives <h2 class="x">. Without an attribute name the value is dropped
// as well, and HtmlTag("/h2") gives </h2>, since a closing tag is just an element whose name
// starts with a slash.
ATex::TagObject HtmlTag(std::string_view element, std::string_view attributeName,
                        std::string_view attributeValue) {
    std::string html = "<";
    html += element;
    if (!attributeName.empty()) {
        html += ' ';
        html += attributeName;
        html += "=\"";
        html += attributeValue;
        html += '"';
    }
    html += '>';
    return ATex::TagObject(html.c_str(), "", "");
}

// The value comes first here, the reverse of HtmlTag's order.
ATex::TagObject HtmlSpan(std::string_view value, std::string_view attributeName) {
    return HtmlTag("span", attributeName, value);
}

ATex::TagObject HtmlSpanClose() {
    return HtmlTag("/span");
}

ATex::TagObject HtmlDivClose() {
    return HtmlTag("/div");
}

void HtmlSection(ATex::TextObjectArray& blocks, const char* heading, const char* className,
                 const ATex::TextObjectArray& content) {
    blocks.AppendObject(HtmlTag("h2", "class", "section_heading"));
    blocks.AppendText(heading);
    blocks.AppendObject(HtmlTag("/h2"));
    blocks.AppendObject(HtmlSpan(className, "class"));
    blocks.AppendArray(content);
    blocks.AppendObject(HtmlSpanClose());
}

// Wraps the single object in an array so that both overloads share one layout.
void HtmlSection(ATex::TextObjectArray& blocks, const char* heading, const char* className,
                 const ATex::TextObject& content) {
    ATex::TextObjectArray one;
    one.AppendObject(content);
    HtmlSection(blocks, heading, className, one);
}

// Bold marks aside, the output pane gets the label, a tab, the content, a tab and a line end. In
// plain mode the cell and row tags add nothing between label and content.
void HtmlTableRow(ATex::TextObjectArray& blocks, const char* label, const ATex::TextObjectArray& content) {
    blocks.AppendObject(HtmlRowOpen());
    blocks.AppendObject(HtmlCellOpen());
    blocks.AppendObject(ATex::TagBoldOn());
    blocks.AppendText(label);
    blocks.AppendObject(ATex::TagBoldOff());
    blocks.AppendObject(HtmlCellClose());
    blocks.AppendObject(HtmlCellOpen());
    blocks.AppendArray(content);
    blocks.AppendObject(HtmlCellClose());
    blocks.AppendObject(HtmlRowClose());
}
