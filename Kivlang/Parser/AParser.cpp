/*
 * Places a scanner in a shared text and works out columns by walking back to the last line end,
 * remembering the line's start for the next call.
 */
#include "Kivlang/Parser/AParser.h"

#include <algorithm>

void ScannerPosition::Set(std::shared_ptr<const std::string> newText, size_t offset, int32_t newLine,
                          const ACollectedStr& newFile) {
    text = std::move(newText);
    cursor = text ? text->c_str() + std::min(offset, text->size()) : nullptr;
    line = newLine;
    file = newFile;
    lineStart_ = nullptr;
}

void ScannerPosition::Clear() {
    text.reset();
    cursor = nullptr;
    lineStart_ = nullptr;
}

int32_t ScannerPosition::FindColumnOf(const char* at) const {
    if (!HasText() || at < text->c_str() || at > End())
        return -1;
    // The scanners count a line at each of these characters.
    if (lineStart_ == nullptr || lineStartLine_ != line || lineStart_ > at) {
        // For "ab\ncd" and the place of 'd', the walk stops at 'c' and the column is 2.
        const char* start = at;
        while (start > text->c_str() && start[-1] != '\n' && start[-1] != '\r')
            --start;
        lineStart_ = start;
        lineStartLine_ = line;
    }
    return static_cast<int32_t>(at - lineStart_) + 1;
}
