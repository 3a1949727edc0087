#pragma once
// Text blocks for a place in a file: a model file and line that a message points at, or a file
// that an object names. In the output pane a location is a link that opens the file in the
// editor at its line; in HTML with links it is an editor or a file link; in plain text it is the
// path followed by the line in parentheses.

#include "core/ATex.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ATex {

// A place in a file: path, optional line and column, and an optional label that replaces the
// file name and line as the link text.
class FileLocationOf : public TextObject1Token {
public:
    FileLocationOf();
    // A path (null: empty), a line when present, and a label (null: empty).
    FileLocationOf(const char* path, std::optional<int64_t> line, const char* label = nullptr);
    FileLocationOf(std::string_view path, std::optional<int64_t> line, std::optional<int64_t> column,
                   std::string_view label);

    TextObject* Clone(TextObject* target = nullptr) const override;
    void Write(std::ostream& out, int mode, int view) const override;

    // The path as given, in the system code page.
    const std::string& GetPath() const { return path_; }
    const std::optional<int64_t>& GetLine() const { return line_; }
    const std::optional<int64_t>& GetColumn() const { return column_; }
    const std::string& GetLabel() const { return label_; }
    bool HasEditorLink() const { return editorLink_; }

    // The path for display (UTF-8), its last component, and "(line)" or "(line,column)" (empty
    // when the line is absent or 0).
    std::string GetDisplayPath() const;
    std::string GetFileName() const;
    std::string GetLinePart() const;

protected:
    void SetEditorLink(bool on) { editorLink_ = on; }

private:
    // The link text: the label, or the file name and the line part.
    std::string GetContent() const;

    std::string path_;
    std::optional<int64_t> line_;
    std::optional<int64_t> column_;
    std::string label_;
    bool editorLink_ = true;
};

// A file that an object names: links to the file itself rather than to the editor.
class FileNameOf : public FileLocationOf {
public:
    FileNameOf() { SetEditorLink(false); }
    FileNameOf(const char* path, std::optional<int64_t> line, const char* label = nullptr);
    TextObject* Clone(TextObject* target = nullptr) const override;
};

} // namespace ATex
