#pragma once
// The layout blocks of Kivano's object description pages (see KivObject::WriteHtmlDescription):
// tables, rows and cells, element tags with one attribute, and headed sections. They are tag
// blocks: each writes its HTML text in the HTML modes, its markup text in the output pane and
// its plain text in plain mode, so that one page serves all four text modes. In plain mode the
// tables write nothing, in the output pane a cell ends with a tab and a row with a line end.

#include "core/ATex.h"
#include "core/ATexTextObjectArray.h"

#include <string_view>

// <table border="0" cellpadding="0" cellspacing="0"> and </table>: HTML only.
const ATex::TagObject& HtmlTableOpen();
const ATex::TagObject& HtmlTableClose();
// <tr> (HTML only) and </tr> (a line end in the output pane).
const ATex::TagObject& HtmlRowOpen();
const ATex::TagObject& HtmlRowClose();
// <td width="160" valign="top"> (HTML only) and </td> (a tab in the output pane).
const ATex::TagObject& HtmlCellOpen();
const ATex::TagObject& HtmlCellClose();

// "<element>", or "<element name="value">" when the attribute name is not empty; HTML only.
ATex::TagObject HtmlTag(std::string_view element, std::string_view attributeName = {},
                        std::string_view attributeValue = {});
// <span name="value">, </span> and </div>.
ATex::TagObject HtmlSpan(std::string_view value, std::string_view attributeName);
ATex::TagObject HtmlSpanClose();
ATex::TagObject HtmlDivClose();

// Appends a headed section: <h2 class="section_heading">, the heading, </h2>, <span
// class="<className>">, the content and </span>.
void HtmlSection(ATex::TextObjectArray& blocks, const char* heading, const char* className,
                 const ATex::TextObject& content);
void HtmlSection(ATex::TextObjectArray& blocks, const char* heading, const char* className,
                 const ATex::TextObjectArray& content);

// Appends a table row: the label in bold in the first cell, the content in the second.
void HtmlTableRow(ATex::TextObjectArray& blocks, const char* label, const ATex::TextObjectArray& content);
