/*
 * Mixes each byte in by xor before multiplying modulo 2^64, so byte order matters; empty text
 * yields OffsetBasis.
 */
#include "core/HashEditorText.h"

std::uint64_t HashEditorText(std::string_view text) {
    constexpr std::uint64_t OffsetBasis = 0xcbf29ce484222325ULL;
    constexpr std::uint64_t Prime = 0x100000001b3ULL;
    std::uint64_t hash = OffsetBasis;
    for (const char c : text) {
        // Without the cast, a negative char would sign-extend into the upper bits.
        hash ^= static_cast<unsigned char>(c);
        hash *= Prime;
    }
    return hash;
}
