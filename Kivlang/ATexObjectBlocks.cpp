/*
 * Turns model objects, classes, evaluation moments and value data into text blocks and writes
 * them. Constructors that take an object delegate to ones that take finished strings, through
 * helpers that accept a null object, so the names and value texts are fixed when the block is
 * made. ClassOf and EvalMomentOf instead keep a class pointer and a number, and look the name up
 * at each write. Write handles the template view first, which shows the kind of block and not its
 * content, and then picks the output form by mode.
 */
#include "Kivlang/ATexObjectBlocks.h"

#include "Kivlang/KivFolder.h"
#include "Kivlang/KivObject.h"
#include "Kivlang/KivObjectGeneral.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/MemberSpec.h"
#include "Kivlang/ModelTextOptions.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/ADimensions.h"
#include "core/TextEncoding.h"
#include "core/TextHelpers.h"

#include <cctype>
#include <sstream>

namespace ATex {

namespace {

// The length of the numeric character reference ("&#", digits, ";") at the start of the text;
// 0 when it does not start with one.
size_t CharRefLength(std::string_view text) {
    // The shortest reference has four characters, such as "&#9;", so the indexing below stays in
    // range.
    if (text.size() < 4 || text[0] != '&' || text[1] != '#')
        return 0;
    size_t i = 2;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        ++i;
    // For "&#945;x" the scan stops at i = 5 on the semicolon and the length is 6. Without digits i
    // stays 2 and the result is 0, which also leaves out hexadecimal references such as "&#x41;".
    return i > 2 && i < text.size() && text[i] == ';' ? i + 1 : 0;
}

// Writes HTML-escaped text in which numeric character references stay references, so that the
// page shows the characters they stand for (names of the language carry them).
void WriteHtmlKeepingCharRefs(std::ostream& out, std::string_view text) {
    // The header has no increment because a reference advances by its whole length and other text
    // by one character.
    for (size_t i = 0; i < text.size();) {
        if (const size_t n = CharRefLength(text.substr(i)); n > 0) {
            out << text.substr(i, n);
            i += n;
            continue;
        }
        if (text[i] == '\n')
            out << "&#10;";
        else
            WriteHtmlEscaped(out, text.substr(i, 1));
        ++i;
    }
}

// Writes the text between single quotes, escaped as the mode needs. The quotes are written apart
// from the escaped text, as entities in HTML; plain text goes out unchanged.
void WriteQuoted(std::ostream& out, std::string_view text, int mode) {
    if (IsHtmlMode(mode)) {
        out << "&apos;";
        WriteHtmlEscaped(out, text);
        out << "&apos;";
    } else if (mode == Markup) {
        out << '\'';
        WriteMarkupText(out, text);
        out << '\'';
    } else {
        out << '\'' << text << '\'';
    }
}

// An HTML link that selects the named object in the model tree. A name holding character
// references goes into the link encoded (so the link gives back the name as written), and its
// text then shows the encoded form too, in parentheses.
void WriteObjectLink(std::ostream& out, const std::string& completeName, const std::string& text) {
    // The complete name decides whether the target is encoded, but the parentheses also need a
    // reference in the shown text. A reference that stands only in an owner's part of the name
    // therefore encodes the target and adds nothing to the text.
    const bool encodedTarget = HasNumericCharRef(completeName);
    out << "<a href=\"about:Kivano -ob ";
    WriteHtmlKeepingCharRefs(out, encodedTarget ? EncodeCharRefsAlloc(completeName) : completeName);
    out << "\">";
    WriteHtmlKeepingCharRefs(out, text);
    if (encodedTarget && HasNumericCharRef(text)) {
        out << " (";
        WriteHtmlKeepingCharRefs(out, EncodeCharRefsAlloc(text));
        out << ")";
    }
    out << "</a>";
}

} // namespace

// --- NameOf, CompleteNameOf, ModelTreeLinkOf ---

namespace {

// Without a relative-to object, or when that object has no owner, the result is the object's own
// name. Relative to "Main.Model.Other", whose owner is "Main.Model", the object "Main.Model.Seg"
// shows as "Seg".
std::string DisplayNameOf(const KivObject* object, const KivObject* relativeTo) {
    if (object == nullptr)
        return "nullptr";
    const KivObject* below = relativeTo != nullptr ? relativeTo->GetOwner() : nullptr;
    if (below == nullptr)
        return object->GetName().GetString();
    return NameOf::ShortenBelow(KivObject::GetCompleteName(object), KivObject::GetCompleteName(below));
}

std::string CompleteNameText(const KivObject* object) {
    return object != nullptr ? KivObject::GetCompleteName(object) : "nullptr";
}

} // namespace

NameOf::NameOf(const KivObject* object, const KivObject* relativeTo)
    : NameOf(CompleteNameText(object), DisplayNameOf(object, relativeTo)) {}

NameOf::NameOf(std::string completeName, std::string displayName)
    : TextObject1Token("ObjectName"), completeName_(std::move(completeName)),
      displayName_(std::move(displayName)) {}

TextObject* NameOf::Clone(TextObject* target) const {
    return CloneBlock(*this, target);
}

std::string NameOf::ShortenBelow(std::string_view completeName, std::string_view ownerName) {
    // "Main.Model.Seg" has 14 characters and "Main.Model" 10: 14 is more than 11, so the text from
    // index 11, "Seg", is returned. The length test also keeps that start index inside the name.
    if (completeName.size() > ownerName.size() + 1 && completeName.substr(0, ownerName.size()) == ownerName)
        return std::string(completeName.substr(ownerName.size() + 1));
    return std::string(completeName);
}

void NameOf::Write(std::ostream& out, int mode, int view) const {
    if (view == TemplateView) {
        WriteKindName(out, mode);
        return;
    }
    const std::string& shown = GetShownName();
    // A default-made block has no shown name and ends here. A block made from a null object holds
    // the text "nullptr" and takes one of the later branches.
    if (shown.empty()) {
        out << (IsHtmlMode(mode) ? "&apos;No Object&apos;" : "'No Object'");
    } else if (completeName_.empty()) {
        // Without a complete name there is no target to link to, so the shown name is only quoted,
        // in markup and HTML too.
        WriteQuoted(out, shown, mode);
    } else if (mode == Markup) {
        WriteMarkupElement(out, "kv:obj", {{"name", completeName_}}, shown);
    } else if (IsHtmlMode(mode)) {
        WriteObjectLink(out, completeName_, shown);
    } else {
        out << '\'' << shown << '\'';
    }
}

CompleteNameOf::CompleteNameOf(const KivObject* object) : CompleteNameOf(CompleteNameText(object)) {}

// Both base arguments need the string, so it is copied and not moved: a move into one could leave
// the other empty.
CompleteNameOf::CompleteNameOf(std::string completeName) : NameOf(completeName, completeName) {}

// Each subclass overrides Clone so that CloneBlock gets *this with its own type; through the
// inherited method it would get a NameOf.
TextObject* CompleteNameOf::Clone(TextObject* target) const {
    return CloneBlock(*this, target);
}

ModelTreeLinkOf::ModelTreeLinkOf(const KivObject* object, std::string_view displayText)
    : ModelTreeLinkOf(CompleteNameText(object), DisplayNameOf(object, nullptr), displayText) {}

// The own name is used only when the display text is empty. The display text is copied, so the
// caller's view need not outlive the call.
ModelTreeLinkOf::ModelTreeLinkOf(std::string completeName, std::string ownName, std::string_view displayText)
    : NameOf(std::move(completeName), displayText.empty() ? std::move(ownName) : std::string(displayText)) {}

TextObject* ModelTreeLinkOf::Clone(TextObject* target) const {
    return CloneBlock(*this, target);
}

// --- ClassOf ---

ClassOf::ClassOf(const KivRuntimeClass* runtimeClass) : TextObject1Token("ClassName"), class_(runtimeClass) {}

ClassOf::ClassOf(const KivObjectGeneral* object)
    : TextObject1Token("ClassName"), class_(object != nullptr ? object->GetDynamicRuntimeClass() : nullptr) {}

TextObject* ClassOf::Clone(TextObject* target) const {
    return CloneBlock(*this, target);
}

void ClassOf::Write(std::ostream& out, int mode, int view) const {
    if (view == TemplateView) {
        WriteKindName(out, mode);
        return;
    }
    const std::string name = class_ != nullptr ? class_->GetClassName() : "'No Class Information'";
    if (mode == Markup)
        WriteMarkupElement(out, "kv:cls;", {{"name", name}}, name);
    else if (mode == HtmlLinks)
        WriteHtmlAnchor(out, "about:Kivano -cl " + name, name);
    else
        WriteQuoted(out, name, mode);
}

// --- EvalMomentOf ---

TextObject* EvalMomentOf::Clone(TextObject* target) const {
    return CloneBlock(*this, target);
}

// The moment is stored unchecked and looked up only when its text is wanted, so a number out of
// range shows up here or in Write, not at construction.
void EvalMomentOf::GetText(std::string& text) const {
    text = EvaluationMomentName(moment_);
}

void EvalMomentOf::Write(std::ostream& out, int mode, int view) const {
    if (view == TemplateView)
        WriteKindName(out, mode);
    else
        WriteQuoted(out, EvaluationMomentName(moment_), mode);
}

// --- ValueTypeOf ---

ValueTypeOf::ValueTypeOf(const AData* data, const int32_t* shape) : TextObject1Token("ValueType") {
    if (data == nullptr)
        return;
    // The type name must be set first, because the shape's text is then added to the same string:
    // "KivFloat", then "[3][4]".
    text_ = data->GetTypeName();
    if (shape != nullptr)
        ADimensions::Collect(shape)->ToString(text_);
    else
        data->GetDimensions()->ToString(text_);
}

ValueTypeOf::ValueTypeOf(const KivObject* object) : ValueTypeOf(ValueDataOf(object)) {}

TextObject* ValueTypeOf::Clone(TextObject* target) const {
    return CloneBlock(*this, target);
}

void ValueTypeOf::Write(std::ostream& out, int mode, int view) const {
    if (view == TemplateView)
        WriteKindName(out, mode);
    else
        WriteQuoted(out, text_, mode);
}

// --- ValueOf ---

ValueOf::ValueOf(const AData* data, const ANumberFormat* style)
    : TextObject1Token("Value"), style_(style),
      text_(data != nullptr ? data->ValueText(style) : std::string()) {}

namespace {

std::string DefinitionText(const KivObject* object, int part, const ANumberFormat* style) {
    if (object == nullptr)
        return {};
    if (object->IsFolder())
        return "{...}";
    // Part 1 turns on the expression alone; -1 or 3 turns on the data, the expression and the
    // dependencies.
    const bool all = part < 0 || part > 2;
    ModelTextOptions options;
    options.numberStyle = style;
    options.value = all || part == 0;
    options.expression = all || part == 1;
    options.dependencies = all || part == 2;
    std::ostringstream out;
    object->WriteDefinition(out, 0, &options);
    return out.str();
}

std::vector<std::string> DependencyNames(const KivObject* object, int part) {
    std::vector<std::string> names;
    const auto* value = dynamic_cast<const KivValue*>(object);
    // Part 0 and the parts that stand for the whole definition get no names, so Write makes no
    // links in their text.
    if (value == nullptr || (part != 1 && part != 2))
        return names;
    for (const KivObject* dependency : value->GetDependencies())
        names.push_back(KivObject::GetCompleteName(dependency));
    return names;
}

} // namespace

ValueOf::ValueOf(const KivObject* object, int part, const ANumberFormat* style)
    : ValueOf(part, style, DefinitionText(object, part, style), DependencyNames(object, part)) {}

ValueOf::ValueOf(int part, const ANumberFormat* style, std::string text,
                 std::vector<std::string> dependencyNames)
    : TextObject1Token("Value"), part_(part), style_(style), text_(std::move(text)),
      dependencyNames_(std::move(dependencyNames)) {}

TextObject* ValueOf::Clone(TextObject* target) const {
    return CloneBlock(*this, target);
}

void ValueOf::Write(std::ostream& out, int mode, int view) const {
    if (view == TemplateView) {
        WriteKindName(out, mode);
        return;
    }
    if (mode == Markup) {
        WriteMarkupText(out, text_);
    } else if (mode == Html) {
        WriteHtmlEscaped(out, text_);
    } else if (mode == HtmlLinks) {
        std::vector<std::string> runs;
        // The text is escaped before it is split, so the runs can be written as they are. The
        // delimiters come back as runs of their own, which keeps the spacing and punctuation of
        // the text.
        SplitTextKeepDelimiters(EscapeHtml(text_), runs, " ,()'\"[]{}\n\r");
        for (const std::string& run : runs) {
            bool linked = false;
            // A run is linked when it is a dependency's complete name or an owner's part of it
            // that ends at a dot. With the dependency "Main.Model.Seg", "Main.Model" is linked but
            // "Main.Mod" is not, as an "e" follows it. The size test comes first so that
            // name[run.size()] is in range.
            for (const std::string& name : dependencyNames_)
                linked = linked || name == run ||
                         (name.size() > run.size() && name.compare(0, run.size(), run) == 0 &&
                          name[run.size()] == '.');
            if (linked)
                out << "<a href=\"about:Kivano -ob " << run << "\">" << run << "</a>";
            else
                out << run;
        }
    } else {
        out << text_;
    }
}

const AData* ValueDataOf(const KivObject* object) {
    // The cast gives null both for a null object and for one that is not a value, so callers need
    // no check of their own.
    const auto* value = dynamic_cast<const KivValue*>(object);
    return value != nullptr ? value->GetData() : nullptr;
}

void AppendValueTypes(TextObjectArray& text, const std::vector<const AData*>& data) {
    for (size_t i = 0; i < data.size(); ++i) {
        // The comma goes before each block but the first: three data give two commas and an empty
        // list appends nothing. A null datum still takes its place, with an empty type text.
        if (i > 0)
            text.AppendText(",");
        text.AppendObject(ValueTypeOf(data[i]));
    }
}

} // namespace ATex
