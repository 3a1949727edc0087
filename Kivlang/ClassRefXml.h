#pragma once
// The building blocks of Kivano's class reference: an XML document that describes one class of
// the modelling language (its parent, kind, accepted owners, class operations and every member
// with its class, demand, evaluation moment, appearance, documentation and default value). The
// model browser and the documentation tools ask an object of the class to write it:
//
//   object->WriteClassReference(out);
//   object->WriteClassReferenceEnd(out);
//
// Every element carries the prefix "kivclassml". An element with text stands on one line with
// both its tags; an element with child elements has its tags on lines of their own; nothing is
// indented, and every line ends with a line end that flushes the stream.

#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>

// The namespace prefix of every element, and the namespace it stands for.
inline constexpr std::string_view kClassRefPrefix = "kivclassml";
inline constexpr std::string_view kClassRefNamespace = "http://www.kivano.org/xml/namespace/kivclassml";

// The text with & < > " ' replaced by &amp; &lt; &gt; &quot; &apos;; every other byte unchanged.
// Documentation texts and appearance notes are written through it.
std::string EscapeXml(std::string_view text);

// One tag: "<kivclassml:Name>", with `withNamespace` "<kivclassml:Name
// xmlns:kivclassml="...">", or, when not `opening`, "</kivclassml:Name>".
std::string ClassRefTag(std::string_view name, bool opening, bool withNamespace = false);

// A line of the document: the text, a line end, and a flush.
void WriteClassRefLine(std::ostream& out, std::string_view line);
// The opening or closing tag of an element with children, on a line of its own.
void WriteClassRefOpen(std::ostream& out, std::string_view name);
void WriteClassRefClose(std::ostream& out, std::string_view name);
// An element with text, on one line. The text is written with its markup characters (& < >)
// replaced by entities, so that no text of a model can break the document; names of classes,
// members and operations hold none of them and stand unchanged. Texts that are written escaped
// (documentation, appearance notes) come escaped already and stay as they are.
void WriteClassRefElement(std::ostream& out, std::string_view name, std::string_view text);
void WriteClassRefEscapedElement(std::ostream& out, std::string_view name, std::string_view escapedText);
// An Expectation element: "<kivclassml:Expectation ", each attribute as name="value" followed by
// one blank, ">", the text and the closing tag, on one line.
struct ClassRefAttribute {
    std::string_view name;
    std::string value;
};
void WriteClassRefExpectation(std::ostream& out, std::initializer_list<ClassRefAttribute> attributes,
                              std::string_view text);
// A CDATA section holding the text; a "]]>" inside it is split over two sections.
std::string ClassRefCData(std::string_view text);
