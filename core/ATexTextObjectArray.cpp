/*
 * Keeps an ordered list of blocks that the array alone owns. The appends end in AppendObject,
 * which stores a clone, so copied arrays share no blocks. ToString goes through the virtual Write,
 * so an override in a derived class shapes its result too.
 */
#include "core/ATexTextObjectArray.h"

#include <sstream>

namespace ATex {

TextObjectArray& TextObjectArray::operator=(const TextObjectArray& other) {
    if (this != &other) {
        blocks_.clear();
        AppendArray(other);
    }
    return *this;
}

TextObjectArray& TextObjectArray::AppendObject(const TextObject* block) {
    if (block != nullptr) {
        std::unique_ptr<TextObject> copy = block->CloneUnique();
        // A block may refuse to be cloned, as AUsrMsg does; skipping it lets Write dereference
        // entries unchecked.
        if (copy)
            blocks_.push_back(std::move(copy));
    }
    return *this;
}

TextObjectArray& TextObjectArray::AppendText(const char* text) {
    return AppendObject(TextString(text));
}

TextObjectArray& TextObjectArray::AppendInt(int value) {
    return AppendObject(NumberAsToken(value));
}

TextObjectArray& TextObjectArray::AppendCount(uint64_t count) {
    return AppendObject(NumberAsToken(count));
}

TextObjectArray& TextObjectArray::AppendArray(const TextObjectArray& other) {
    // Appending to the vector while looping over it could invalidate the iterators.
    if (&other == this) {
        const TextObjectArray copy(other);
        return AppendArray(copy);
    }
    for (const auto& block : other.blocks_)
        AppendObject(block.get());
    return *this;
}

void TextObjectArray::Write(std::ostream& out, int mode, int view) const {
    for (const auto& block : blocks_)
        block->Write(out, mode, view);
}

std::string TextObjectArray::ToString(int mode, int view) const {
    std::ostringstream out;
    Write(out, mode, view);
    return out.str();
}

} // namespace ATex
