#pragma once
// AParser: the base of Kivano's text parsers. It holds where the scanner stands: the text being
// scanned, the cursor in it, the current line and the current file.
//
// Texts are shared with the include tree of a model load (the user interface shows the files a
// model was read from), so moving the scanner between the files of an include stack never copies
// a text.

#include "core/ACollectedStr.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The reading state of a scanner. Without text the cursor is null.
struct ScannerPosition {
    std::shared_ptr<const std::string> text;
    const char* cursor = nullptr;
    int32_t line = 0;
    ACollectedStr file;

    bool HasText() const { return cursor != nullptr; }
    // Places the scanner at the offset of the text (clamped to its end), at the line and file.
    void Set(std::shared_ptr<const std::string> newText, size_t offset, int32_t newLine,
             const ACollectedStr& newFile);
    // No text: the scanner has nothing more to read.
    void Clear();
    // The cursor's distance from the start of the text; 0 without text.
    size_t Offset() const { return HasText() ? static_cast<size_t>(cursor - text->c_str()) : 0; }
    void NextLine() { ++line; }
    // True at the end of the text, or without text. A zero byte inside the text is no end.
    bool AtEnd() const { return !HasText() || Offset() >= text->size(); }
    // One past the last character of the text; null without text.
    const char* End() const { return HasText() ? text->c_str() + text->size() : nullptr; }
    // The column of a place of the text on the current line (1 for the line's first byte): its
    // distance in bytes from the line end before it. -1 for a place outside the text. Each line's
    // start is found once, so that the tokens of a long line cost no more than the line.
    int32_t ColumnOf(const char* at) const {
        // A place up to the cursor on the line whose start is known already: most tokens' places.
        if (lineStart_ != nullptr && lineStartLine_ == line && lineStart_ <= at && at <= cursor)
            return static_cast<int32_t>(at - lineStart_) + 1;
        return FindColumnOf(at);
    }

private:
    // ColumnOf in full: checks the place and finds its line's start.
    int32_t FindColumnOf(const char* at) const;

    // The start of the current line, once a column on it was asked for; none after Set and Clear.
    mutable const char* lineStart_ = nullptr;
    mutable int32_t lineStartLine_ = 0;
};

class AParser {
public:
    AParser() = default;
    AParser(const AParser&) = delete;
    AParser& operator=(const AParser&) = delete;
    virtual ~AParser() = default;

    ScannerPosition& Scanner() { return scanner_; }
    const ScannerPosition& Scanner() const { return scanner_; }

protected:
    ScannerPosition scanner_;
};
