/*
 * Writes the blocks that message texts are made of, in a form chosen by the mode: HTML, the output
 * pane's markup or plain text. The view chooses what a block shows: in TemplateView the token
 * blocks give the name of their kind in place of a value, and tags vanish. Callers work through
 * the TextObject interface, with Write to put a block out and Clone to copy it. The free functions
 * do the escaping, and MarkupToPlainText goes back from markup to plain text.
 */
#include "core/ATex.h"

#include "core/Format.h"
#include "core/QuotedInput.h"

#include <atomic>
#include <sstream>

namespace ATex {

namespace {

void WriteMissingMark(std::ostream& out, int mode) {
    out << (IsHtmlMode(mode) ? "&lt;MISSING STRING&gt;" : "<MISSING STRING>");
}

// Writes a text escaped for HTML, encoded for the output pane or unchanged, by the mode.
void WriteModeText(std::ostream& out, const std::string& text, int mode) {
    if (IsHtmlMode(mode))
        WriteHtmlEscaped(out, text);
    else if (mode == Markup)
        WriteMarkupText(out, text);
    else
        out << text;
}

// One mode for the whole process, read by WriteText. It is atomic so that threads may set and read
// it at once; relaxed order is enough, as no other data is published with it.
std::atomic<int> currentTextMode{Plain};

} // namespace

// The base block has nothing to copy and answers null, so a block class with content must override
// Clone as well as Write.
TextObject* TextObject::Clone(TextObject*) const {
    return nullptr;
}
void TextObject::Write(std::ostream&, int, int) const {}

TextObject* TextObject1Token::Clone(TextObject* target) const {
    return CloneBlock(*this, target);
}

void TextObject1Token::WriteKindName(std::ostream& out, int mode) const {
    if (IsHtmlMode(mode)) {
        out << "&apos;";
        WriteHtmlEscaped(out, kindName_);
        out << "&apos;";
    } else {
        out << '\'' << kindName_ << '\'';
    }
}

void TextObject1Token::Write(std::ostream& out, int mode, int) const {
    WriteKindName(out, mode);
}

TextObject* TextString::Clone(TextObject* target) const {
    return CloneBlock(*this, target);
}

void TextString::Write(std::ostream& out, int mode, int view) const {
    WriteModeText(out, text_, mode);
    // An empty text would leave no trace in a template, so the mark shows where it stands.
    if (view == TemplateView && text_.empty())
        WriteMissingMark(out, mode);
}

TextObject* CommentString::Clone(TextObject* target) const {
    return CloneBlock(*this, target);
}

void CommentString::Write(std::ostream& out, int mode, int view) const {
    if (IsHtmlMode(mode)) {
        // A comment with HTML of its own passes unchanged, since escaping would show its tags as
        // text. Otherwise blanks become no-break spaces, because HTML runs several blanks together
        // and indentation would be lost.
        if (HoldsHtmlMarkup(text_))
            out << text_;
        else
            WriteHtmlEscaped(out, text_, "&nbsp;");
    } else {
        WriteModeText(out, text_, mode);
    }
    if (view == TemplateView && text_.empty())
        WriteMissingMark(out, mode);
}

TagObject::TagObject(const char* html, const char* markup, const char* plain)
    : html_(html != nullptr ? html : ""), markup_(markup != nullptr ? markup : ""),
      plain_(plain != nullptr ? plain : "") {}

TextObject* TagObject::Clone(TextObject* target) const {
    return CloneBlock(*this, target);
}

void TagObject::Write(std::ostream& out, int mode, int view) const {
    if (view == TemplateView)
        return;
    if (mode == Markup)
        out << markup_;
    else if (IsHtmlMode(mode))
        out << html_;
    else
        out << plain_;
}

MessageStringAsToken::MessageStringAsToken(const char* text, const char* kindName)
    : TextObject1Token(kindName != nullptr ? kindName : "MessageString"),
      text_(text != nullptr ? text : "MISSING MESSAGE") {}

TextObject* MessageStringAsToken::Clone(TextObject* target) const {
    return CloneBlock(*this, target);
}

void MessageStringAsToken::Write(std::ostream& out, int mode, int view) const {
    if (view == TemplateView)
        WriteKindName(out, mode);
    else
        WriteModeText(out, QuotedInput(text_, kMaxQuotedMessage), mode); // a long one is cut
}

NumberAsToken::NumberAsToken(int value) : TextObject1Token("integer"), text_(StringPrintf("%i", value)) {}

NumberAsToken::NumberAsToken(uint64_t count) : TextObject1Token("integer"), text_(std::to_string(count)) {}

NumberAsToken::NumberAsToken(double value) : TextObject1Token("number"), text_(StringPrintf("%lf", value)) {}

TextObject* NumberAsToken::Clone(TextObject* target) const {
    return CloneBlock(*this, target);
}

void NumberAsToken::Write(std::ostream& out, int mode, int view) const {
    if (view == TemplateView)
        WriteKindName(out, mode);
    else
        WriteModeText(out, text_, mode);
}

TokenStringOf::TokenStringOf(const char* text)
    : TextObject1Token("TokenString"), text_(text != nullptr ? text : "") {}

TokenStringOf::TokenStringOf(std::string_view text) : TextObject1Token("TokenString"), text_(text) {}

TextObject* TokenStringOf::Clone(TextObject* target) const {
    return CloneBlock(*this, target);
}

void TokenStringOf::Write(std::ostream& out, int mode, int view) const {
    if (view == TemplateView) {
        WriteKindName(out, mode);
        return;
    }
    // The quoting is done on the raw text and the escaping after it; the other way round, a cut
    // could fall inside an entity.
    const std::string quoted = QuotedInput(text_);
    if (IsHtmlMode(mode)) {
        out << "&apos;";
        WriteHtmlEscaped(out, quoted);
        out << "&apos;";
    } else {
        out << '\'';
        WriteModeText(out, quoted, mode);
        out << '\'';
    }
}

// The tags are local statics, built on the first call, so they are ready even for code that runs
// before main, and the callers share one object.
const TagObject& TagBoldOn() {
    static const TagObject tag("<b>", "<b>", "");
    return tag;
}

const TagObject& TagBoldOff() {
    static const TagObject tag("</b>", "</b>", "");
    return tag;
}

// MarkupToPlainText knows this markup form and turns it back into a newline, so the two must
// agree.
const TagObject& TagLineBreak() {
    static const TagObject tag("<br/>", "<br/>", "\n");
    return tag;
}

const TagObject& TagIndent() {
    static const TagObject tag("&nbsp;&nbsp;&nbsp;&nbsp;", "\t", "    ");
    return tag;
}

const TagObject& TagRule() {
    static const TagObject tag("<hr/>", "-------------------------------\n",
                               "-------------------------------\n");
    return tag;
}

// Works byte by byte, which leaves UTF-8 text whole: the bytes of its multi-byte characters are
// above 127 and take the default branch. `blank` is what a space becomes.
void WriteHtmlEscaped(std::ostream& out, std::string_view text, std::string_view blank) {
    for (const char c : text) {
        switch (c) {
        case '<':
            out << "&lt;";
            break;
        case '>':
            out << "&gt;";
            break;
        case '&':
            out << "&amp;";
            break;
        case '\'':
            out << "&apos;";
            break;
        case '"':
            out << "&quot;";
            break;
        case '\n':
            out << "<br/>";
            break;
        case ' ':
            out << blank;
            break;
        default:
            out << c;
        }
    }
}

// In the pane's markup a '<' opens a tag, so it is written as a reference to its code, 60.
void WriteMarkupText(std::ostream& out, std::string_view text) {
    for (const char c : text) {
        if (c == '<')
            out << "&#60;";
        else
            out << c;
    }
}

// Drops tags, turns line breaks into newlines and decodes numeric references, so "1 &#60; 2" gives
// "1 < 2". A '<' that is never closed is no tag and is kept with all that follows it.
std::string MarkupToPlainText(std::string_view markup) {
    std::string plain;
    plain.reserve(markup.size());
    for (std::size_t i = 0; i < markup.size(); ++i) {
        const char c = markup[i];
        if (c == '<') {
            const std::size_t end = markup.find('>', i);
            if (end == std::string_view::npos) {
                plain.append(markup.substr(i));
                break;
            }
            if (markup.substr(i, end + 1 - i) == "<br/>")
                plain += '\n';
            i = end;
            continue;
        }
        if (c == '&' && markup.substr(i, 2) == "&#") {
            std::size_t digits = i + 2;
            unsigned code = 0;
            // At most three digits are read, and the code must be 1 to 127. "&#60;" gives '<';
            // "&#200;" is too large and "&#1234;" has a 4 where the ';' is due, so both stay as
            // text.
            while (digits < markup.size() && digits < i + 5 && markup[digits] >= '0' && markup[digits] <= '9')
                code = code * 10 + static_cast<unsigned>(markup[digits++] - '0');
            if (digits > i + 2 && digits < markup.size() && markup[digits] == ';' && code > 0 && code < 128) {
                plain += static_cast<char>(code);
                i = digits;
                continue;
            }
        }
        plain += c;
    }
    return plain;
}

// A '"' would end the value, and a '>' would end the tag early for MarkupToPlainText, which looks
// for the first one.
void WriteMarkupAttribute(std::ostream& out, std::string_view value) {
    for (const char c : value) {
        switch (c) {
        case '<':
            out << "&#60;";
            break;
        case '>':
            out << "&#62;";
            break;
        case '"':
            out << "&#34;";
            break;
        case '\n':
            out << "&#10;";
            break;
        case '\r':
            out << "&#13;";
            break;
        default:
            out << c;
        }
    }
}

// The tag and attribute names go out as they stand and so must be plain names; the values and the
// text are escaped, each by its own rule.
void WriteMarkupElement(std::ostream& out, std::string_view tag,
                        std::initializer_list<MarkupAttribute> attributes, std::string_view text) {
    out << '<' << tag;
    for (const MarkupAttribute& attribute : attributes) {
        out << ' ' << attribute.name << "=\"";
        WriteMarkupAttribute(out, attribute.value);
        out << '"';
    }
    out << '>';
    WriteMarkupText(out, text);
    out << "</" << tag << '>';
}

// Line ends are handled here because WriteHtmlEscaped would put a break element inside the
// attribute value; the other characters go to it one at a time.
void WriteHtmlAttribute(std::ostream& out, std::string_view value) {
    for (const char c : value) {
        if (c == '\n')
            out << "&#10;";
        else if (c == '\r')
            out << "&#13;";
        else
            WriteHtmlEscaped(out, std::string_view(&c, 1));
    }
}

void WriteHtmlAnchor(std::ostream& out, std::string_view href, std::string_view text) {
    out << "<a href=\"";
    WriteHtmlAttribute(out, href);
    out << "\">";
    WriteHtmlEscaped(out, text);
    out << "</a>";
}

std::string EscapeHtml(std::string_view text, std::string_view blank) {
    std::ostringstream out;
    WriteHtmlEscaped(out, text, blank);
    return out.str();
}

// Tests the text at each '<' against the known beginnings, in exact case, until one fits. "a < b"
// has none and counts as plain text, while "see <table" counts as markup.
bool HoldsHtmlMarkup(std::string_view comment) {
    static constexpr std::string_view prefixes[] = {"<a href", "<p>", "<br>", "<b>", "<i>", "<table", "<h"};
    if (comment.size() < 2)
        return false;
    for (size_t i = 0; i + 1 < comment.size(); ++i) {
        if (comment[i] != '<')
            continue;
        const std::string_view rest = comment.substr(i);
        for (const std::string_view prefix : prefixes)
            if (rest.substr(0, prefix.size()) == prefix)
                return true;
    }
    return false;
}

int GetCurrentTextMode() {
    return currentTextMode.load(std::memory_order_relaxed);
}
void SetCurrentTextMode(int mode) {
    currentTextMode.store(mode, std::memory_order_relaxed);
}

void WriteText(std::ostream& out, const TextObject& block) {
    block.Write(out, GetCurrentTextMode(), NormalView);
}

// Takes the mode from the caller, so the current text mode plays no part here.
std::string ToString(const TextObject& block, int mode, int view) {
    std::ostringstream out;
    block.Write(out, mode, view);
    return out.str();
}

} // namespace ATex
