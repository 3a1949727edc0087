#pragma once
// An ordered list of owned text blocks: the text of a message or description. Every append
// stores a clone, so callers may pass temporaries.

#include "core/ATex.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace ATex {

class TextObjectArray {
public:
    TextObjectArray() = default;
    TextObjectArray(const TextObjectArray& other) { AppendArray(other); }
    TextObjectArray& operator=(const TextObjectArray& other);
    TextObjectArray(TextObjectArray&&) noexcept = default;
    TextObjectArray& operator=(TextObjectArray&&) noexcept = default;
    virtual ~TextObjectArray() = default;

    TextObjectArray& AppendObject(const TextObject* block);
    TextObjectArray& AppendObject(const TextObject& block) { return AppendObject(&block); }
    TextObjectArray& AppendText(const char* text);
    TextObjectArray& AppendText(const std::string& text) { return AppendObject(TextString(text)); }
    TextObjectArray& AppendInt(int value);
    TextObjectArray& AppendCount(uint64_t count);
    TextObjectArray& AppendArray(const TextObjectArray& other);

    // Writes every block in order, with nothing between them.
    virtual void Write(std::ostream& out, int mode, int view) const;
    std::string ToString(int mode = Plain, int view = NormalView) const;

    size_t GetCount() const { return blocks_.size(); }
    const TextObject* GetAt(size_t i) const { return blocks_[i].get(); }
    bool IsEmpty() const { return blocks_.empty(); }
    void Clear() { blocks_.clear(); }

private:
    std::vector<std::unique_ptr<TextObject>> blocks_;
};

} // namespace ATex
