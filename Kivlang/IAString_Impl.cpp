/*
 * Keeps a private copy of each text, with null standing for empty.
 */
#include "Kivlang/IAString_Impl.h"

#include <cstring>
#include <string>

namespace IKivano {

IAString_Impl::IAString_Impl(std::string_view text) {
    SetText(std::string(text).c_str());
}

void IAString_Impl::SetText(const char* text) {
    if (text == nullptr || *text == '\0') {
        m_text.reset();
        return;
    }
    const std::size_t length = std::strlen(text);
    auto copy = std::make_unique<char[]>(length + 1); // zero-filled
    std::memcpy(copy.get(), text, length);
    // The old text is freed only after the copy, so `text` may point into it.
    m_text = std::move(copy);
}

} // namespace IKivano
