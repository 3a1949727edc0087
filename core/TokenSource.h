#pragma once
// TokenSource: the text a script parser scans (a model file, a preprocessor text, a macro or a
// value text), the scanner's position in it, the file it came from and the current line.

#include "core/ACollectedStr.h"

#include <cstdint>
#include <string>
#include <string_view>

class TokenSource {
public:
    // Copies the text (none gives the empty text and no position); stores file name and line.
    void Set(const char* text, const ACollectedStr& fileName, int32_t line);
    // Copies the string (unless it is this source's own text) and puts the position at `offset`;
    // an empty text has no position.
    void SetFromString(size_t offset, const std::string& text, const ACollectedStr& fileName, int32_t line);

    // The position: the next character to scan, null when there is no text. Scanners move it.
    const char*& GetPosition() { return position_; }
    const char* GetPosition() const { return position_; }
    int32_t GetLine() const { return line_; }
    void NextLine() { ++line_; }
    const ACollectedStr& GetFileName() const { return fileName_; }
    const std::string& GetText() const { return text_; }

private:
    std::string text_;
    const char* position_ = nullptr;
    ACollectedStr fileName_;
    int32_t line_ = 0;
};

// Describes what a scanner could not read, for its messages: "\n (new line)", "' ' (space)",
// "character : 0x9", or the token followed by the rest of the word at the source's position.
void DescribeCharacter(const char* token, int length, const TokenSource& source, std::string& out);
