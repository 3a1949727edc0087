/*
 * Builds class reference XML as text and writes it to a caller's stream, with no document tree
 * behind it. Tags come from ClassRefTag as strings, and the writers put them out at once, each
 * ending its output with a flushed newline. No state is kept between calls, so nothing checks
 * nesting: the caller must pair each open with a close of the same name, in the right order.
 */
#include "Kivlang/ClassRefXml.h"

#include "core/Format.h"

namespace {

// & < > as entities, and with `quotes` also " and '.
std::string Escape(std::string_view text, bool quotes) {
    std::string escaped;
    escaped.reserve(text.size());
    // Works in a single pass over the input, so the "&" of an inserted entity is not escaped
    // again; text that already holds "&lt;" becomes "&amp;lt;".
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += quotes ? "&quot;" : "\"";
            break;
        case '\'':
            escaped += quotes ? "&apos;" : "'";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// What element text needs so that it cannot end or open an element.
std::string EscapeMarkup(std::string_view text) {
    return Escape(text, false);
}

} // namespace

std::string EscapeXml(std::string_view text) {
    return Escape(text, true);
}

std::string ClassRefTag(std::string_view name, bool opening, bool withNamespace) {
    // Copied into strings because %s needs a terminating null, which a string_view does not
    // promise.
    const std::string prefix(kClassRefPrefix);
    const std::string element(name);
    if (!opening)
        return FormatString("</%s:%s>", prefix.c_str(), element.c_str());
    if (withNamespace) {
        const std::string space(kClassRefNamespace);
        return FormatString("<%s:%s xmlns:%s=\"%s\">", prefix.c_str(), element.c_str(), prefix.c_str(),
                            space.c_str());
    }
    return FormatString("<%s:%s>", prefix.c_str(), element.c_str());
}

void WriteClassRefLine(std::ostream& out, std::string_view line) {
    out << line << std::endl;
}

void WriteClassRefOpen(std::ostream& out, std::string_view name) {
    WriteClassRefLine(out, ClassRefTag(name, true));
}

void WriteClassRefClose(std::ostream& out, std::string_view name) {
    WriteClassRefLine(out, ClassRefTag(name, false));
}

void WriteClassRefElement(std::ostream& out, std::string_view name, std::string_view text) {
    WriteClassRefEscapedElement(out, name, EscapeMarkup(text));
}

// Writes escapedText untouched, so it must already be valid element content, such as a result of
// EscapeXml or ClassRefCData.
void WriteClassRefEscapedElement(std::ostream& out, std::string_view name, std::string_view escapedText) {
    out << ClassRefTag(name, true) << escapedText << ClassRefTag(name, false) << std::endl;
}

// Only the text is escaped here; attribute values go out as given and must arrive ready for double
// quotes.
void WriteClassRefExpectation(std::ostream& out, std::initializer_list<ClassRefAttribute> attributes,
                              std::string_view text) {
    out << '<' << kClassRefPrefix << ":Expectation ";
    for (const ClassRefAttribute& attribute : attributes)
        out << attribute.name << "=\"" << attribute.value << "\" ";
    out << '>' << EscapeMarkup(text) << ClassRefTag("Expectation", false) << std::endl;
}

// A section cannot contain "]]>", so that sequence is split over two: "a]]>b" becomes
// "<![CDATA[a]]]]><![CDATA[>b]]>", which parsers read back as the original. Empty text gives an
// empty section.
std::string ClassRefCData(std::string_view text) {
    std::string section = "<![CDATA[";
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find("]]>", start);
        if (end == std::string_view::npos) {
            section.append(text.substr(start));
            break;
        }
        // "]]" closes this section, ">" opens the next one.
        section.append(text.substr(start, end + 2 - start));
        section += "]]><![CDATA[";
        // Resumes at the ">", which is still to be copied.
        start = end + 2;
    }
    section += "]]>";
    return section;
}
