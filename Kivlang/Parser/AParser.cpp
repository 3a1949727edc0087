#include "Kivlang/Parser/AParser.h"

#include <algorithm>

void ScannerPosition::Set(std::shared_ptr<const std::string> newText, size_t offset, int32_t newLine,
                          const ACollectedStr& newFile) {
    text = std::move(newText);
    cursor = text ? text->c_str() + std::min(offset, text->size()) : nullptr;
    line = newLine;
    file = newFile;
}

void ScannerPosition::Clear() {
    text.reset();
    cursor = nullptr;
}
