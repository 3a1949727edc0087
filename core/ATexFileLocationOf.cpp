/*
 * Renders a place in a file as a text block, choosing the form by view, then text mode, then
 * whether the block links to the editor. In the link modes GetContent supplies the text to click,
 * and the path goes into the link target. Plain and Html output has no link, so it shows the path
 * with the line part and ignores the label. FileNameOf shares all of this and differs in its
 * editor-link flag and its Clone.
 */
#include "core/ATexFileLocationOf.h"

#include "core/QuotedInput.h"
#include "core/TextEncoding.h"

#include <climits>

namespace ATex {

namespace {

bool Shown(const std::optional<int64_t>& number) {
    return number.has_value() && *number != 0;
}

} // namespace

FileLocationOf::FileLocationOf() : TextObject1Token("FileName(LineNo)") {}

FileLocationOf::FileLocationOf(const char* path, std::optional<int64_t> line, const char* label)
    : TextObject1Token("FileName(LineNo)"), path_(path != nullptr ? path : ""), line_(line),
      label_(label != nullptr ? label : "") {}

FileLocationOf::FileLocationOf(std::string_view path, std::optional<int64_t> line,
                               std::optional<int64_t> column, std::string_view label)
    : TextObject1Token("FileName(LineNo)"), path_(path), line_(line), column_(column), label_(label) {}

TextObject* FileLocationOf::Clone(TextObject* target) const {
    return CloneBlock(*this, target);
}

std::string FileLocationOf::GetDisplayPath() const {
    return AnsiToUtf8(path_);
}

std::string FileLocationOf::GetFileName() const {
    const std::string display = GetDisplayPath();
    // Both separators count, so "C:\m\a.txt" and "/m/a.txt" give "a.txt"; a path ending in a
    // separator gives an empty name.
    const size_t slash = display.find_last_of("/\\");
    return slash == std::string::npos ? display : display.substr(slash + 1);
}

std::string FileLocationOf::GetLinePart() const {
    if (!Shown(line_))
        return {};
    std::string part = "(" + std::to_string(*line_);
    // A column appears only after a line: 12 and 5 give "(12,5)", while a column alone gives
    // nothing.
    if (Shown(column_))
        part += "," + std::to_string(*column_);
    return part + ")";
}

std::string FileLocationOf::GetContent() const {
    return label_.empty() ? QuotedInput(GetFileName()) + GetLinePart() : label_;
}

void FileLocationOf::Write(std::ostream& out, int mode, int view) const {
    if (view == TemplateView) {
        WriteKindName(out, mode);
        return;
    }
    // A link keeps its whole path, unless no path that long can name a file; the text shown is cut.
    const std::string whole = GetDisplayPath();
    const std::string display = whole.size() > PATH_MAX ? QuotedInput(whole) : whole;
    if (mode == Markup) {
        if (!editorLink_) {
            WriteMarkupElement(out, "a", {{"href", display}}, GetContent());
        } else if (Shown(line_)) {
            const std::string line = std::to_string(*line_);
            WriteMarkupElement(out, "kv:edt", {{"file", display}, {"line", line}}, GetContent());
        } else {
            WriteMarkupElement(out, "kv:edt",
                               {{"file", path_.size() > PATH_MAX ? QuotedInput(path_) : path_}},
                               GetContent());
        }
    } else if (mode == HtmlLinks) {
        if (editorLink_) {
            std::string target = display;
            if (Shown(line_))
                target += ":" + std::to_string(*line_);
            // The inner quotes are entities because a bare one would end the href value;
            // WriteHtmlAttribute protects the target likewise.
            out << "<a href=\"about:Kivano -ed &quot;";
            WriteHtmlAttribute(out, target);
            out << "&quot;\">";
            WriteHtmlEscaped(out, GetContent());
            out << "</a>";
        } else {
            // "file:///" and the path; an absolute Linux path brings its own third slash.
            WriteHtmlAnchor(out, (display.starts_with('/') ? "file://" : "file:///") + display, GetContent());
        }
    } else if (mode == Html) {
        WriteHtmlEscaped(out, QuotedInput(whole) + GetLinePart());
    } else {
        out << QuotedInput(whole) << GetLinePart();
    }
}

FileNameOf::FileNameOf(const char* path, std::optional<int64_t> line, const char* label)
    : FileLocationOf(path, line, label) {
    SetEditorLink(false);
}

TextObject* FileNameOf::Clone(TextObject* target) const {
    // The inherited Clone would make a FileLocationOf and refuse a FileNameOf as target.
    return CloneBlock(*this, target);
}

} // namespace ATex
