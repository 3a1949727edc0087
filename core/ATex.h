#pragma once
// Text blocks: the pieces that user messages, object descriptions and class documentation are
// built from. Each block writes itself in one of four text modes (plain text for the console
// and logs, output-pane markup with kv: links, HTML, HTML with links) and in the normal or the
// template view; in the template view a block that stands for a variable part writes what it
// stands for ('ObjectName', 'integer', ...) instead of its content.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <typeinfo>

namespace ATex {

enum TextMode : int { Plain = 0, Markup = 1, Html = 2, HtmlLinks = 3 };
constexpr int NormalView = 0;
constexpr int TemplateView = 1;

inline bool IsHtmlMode(int mode) {
    return mode == Html || mode == HtmlLinks;
}

// The base of every block. Clone copies this block into a target of the same class, or into a
// new block when the target is null, and returns the copy.
class TextObject {
public:
    virtual ~TextObject() = default;
    virtual TextObject* Clone(TextObject* target = nullptr) const;
    virtual void Write(std::ostream& out, int mode, int view) const;

    std::unique_ptr<TextObject> CloneUnique() const { return std::unique_ptr<TextObject>(Clone(nullptr)); }

protected:
    TextObject() = default;
    TextObject(const TextObject&) = default;
    TextObject& operator=(const TextObject&) = default;
};

// The Clone of a block class T: copies `self` into a target of exactly class T, or into a new
// block when the target is null; answers the copy, or null when the target is of another class.
template <typename T> TextObject* CloneBlock(const T& self, TextObject* target) {
    if (target == nullptr)
        return new T(self);
    if (typeid(*target) != typeid(T))
        return nullptr;
    *static_cast<T*>(target) = self;
    return target;
}

// A block that stands for one variable part of a text; the template view shows its kind name.
class TextObject1Token : public TextObject {
public:
    explicit TextObject1Token(std::string kindName = "Unknown Type") : kindName_(std::move(kindName)) {}
    TextObject* Clone(TextObject* target = nullptr) const override;
    void Write(std::ostream& out, int mode, int view) const override;

    const std::string& GetKindName() const { return kindName_; }
    void SetKindName(std::string kindName) { kindName_ = std::move(kindName); }

protected:
    // Writes the kind name between apostrophes in the given mode.
    void WriteKindName(std::ostream& out, int mode) const;

private:
    std::string kindName_;
};

// A literal text.
class TextString : public TextObject {
public:
    explicit TextString(const char* text = nullptr) : text_(text != nullptr ? text : "") {}
    explicit TextString(std::string text) : text_(std::move(text)) {}
    TextObject* Clone(TextObject* target = nullptr) const override;
    void Write(std::ostream& out, int mode, int view) const override;
    const std::string& GetText() const { return text_; }

private:
    std::string text_;
};

// A comment of the model text; written unchanged in HTML when it already holds HTML markup.
class CommentString : public TextObject {
public:
    explicit CommentString(const char* text = nullptr) : text_(text != nullptr ? text : "") {}
    explicit CommentString(std::string text) : text_(std::move(text)) {}
    TextObject* Clone(TextObject* target = nullptr) const override;
    void Write(std::ostream& out, int mode, int view) const override;
    const std::string& GetText() const { return text_; }

private:
    std::string text_;
};

// A formatting tag with its HTML, markup and plain forms; writes nothing in the template view.
class TagObject : public TextObject {
public:
    TagObject(const char* html = nullptr, const char* markup = nullptr, const char* plain = nullptr);
    TextObject* Clone(TextObject* target = nullptr) const override;
    void Write(std::ostream& out, int mode, int view) const override;

private:
    std::string html_;
    std::string markup_;
    std::string plain_;
};

// A text that a message takes from its caller ("Additional message", "Allowed Range", ...).
class MessageStringAsToken : public TextObject1Token {
public:
    explicit MessageStringAsToken(const char* text = nullptr, const char* kindName = nullptr);
    TextObject* Clone(TextObject* target = nullptr) const override;
    void Write(std::ostream& out, int mode, int view) const override;
    const std::string& GetText() const { return text_; }

private:
    std::string text_;
};

// A number: "integer" for ints and counts, "number" for doubles (six decimals).
class NumberAsToken : public TextObject1Token {
public:
    NumberAsToken() : TextObject1Token("integer") {}
    explicit NumberAsToken(int value);
    explicit NumberAsToken(uint64_t count);
    explicit NumberAsToken(double value);
    TextObject* Clone(TextObject* target = nullptr) const override;
    void Write(std::ostream& out, int mode, int view) const override;
    const std::string& GetText() const { return text_; }

private:
    std::string text_;
};

// The text of a token of the model text, written between apostrophes.
class TokenStringOf : public TextObject1Token {
public:
    explicit TokenStringOf(const char* text = nullptr);
    explicit TokenStringOf(std::string_view text);
    TextObject* Clone(TextObject* target = nullptr) const override;
    void Write(std::ostream& out, int mode, int view) const override;
    const std::string& GetText() const { return text_; }

private:
    std::string text_;
};

// The standard tags of object descriptions.
const TagObject& TagBoldOn();
const TagObject& TagBoldOff();
const TagObject& TagLineBreak();
const TagObject& TagIndent();
const TagObject& TagRule();

// HTML escaping: < > & ' " become entities, a newline "<br/>", a blank the given blank text.
void WriteHtmlEscaped(std::ostream& out, std::string_view text, std::string_view blank = " ");
std::string EscapeHtml(std::string_view text, std::string_view blank = " ");

// Output-pane markup (mode 1) is plain 8-bit text with flat link elements such as
// <kv:obj name="Main.Seg">Seg</kv:obj>; the pane has no escape of its own, and any '<' that
// begins one of its tag names starts an element. Texts that come from a model or a file (names,
// paths, values, token texts, messages) must never start one, so markup texts are written with
// every '<' as the numeric character reference "&#60;", and attribute values also with '"',
// '>', CR and LF as references. Kivano decodes numeric character references whenever it turns
// 8-bit text into UTF-16, so the pane shows the characters themselves.
void WriteMarkupText(std::ostream& out, std::string_view text);
void WriteMarkupAttribute(std::ostream& out, std::string_view value);
struct MarkupAttribute {
    std::string_view name;
    std::string_view value;
};
// Writes <tag name="value" ...>text</tag>, attribute values and text encoded as above.
void WriteMarkupElement(std::ostream& out, std::string_view tag,
                        std::initializer_list<MarkupAttribute> attributes, std::string_view text);
// Output-pane markup as plain text, for a terminal: every element goes (a line break "<br/>"
// becomes a line end) and the numeric character references of ASCII characters, which the
// markup encoding writes, become the characters again; other references stay as written.
std::string MarkupToPlainText(std::string_view markup);
// Writes an HTML attribute value: < > & ' " as entities, CR and LF as numeric references.
void WriteHtmlAttribute(std::ostream& out, std::string_view value);
// Writes <a href="href">text</a> with the href written as an attribute value and the text
// HTML-escaped.
void WriteHtmlAnchor(std::ostream& out, std::string_view href, std::string_view text);

// Whether a comment already holds HTML markup (a '<' that begins a link, paragraph, line break,
// bold, italic, table or heading tag).
bool HoldsHtmlMarkup(std::string_view comment);

// The process-wide current text mode of WriteText; the object description writer sets it for
// the duration of a description.
int GetCurrentTextMode();
void SetCurrentTextMode(int mode);
// Writes the block in the current text mode, normal view.
void WriteText(std::ostream& out, const TextObject& block);

// Renders a block to a string.
std::string ToString(const TextObject& block, int mode = Plain, int view = NormalView);

} // namespace ATex
