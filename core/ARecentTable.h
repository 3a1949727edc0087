#pragma once
// ARecentTable: the answers to questions asked again and again, the last answer per slot kept in a
// small direct-mapped table by a hash of the question. Loading a model asks the same things object
// after object (a class's constructors collect the same names and shapes, make the same changes
// of the same shared lists); a question found in its slot is answered without the lock, search or
// work of the full answer. A slot holds whatever the caller needs to recognise its question and
// give the answer; the last question that falls on a slot takes it over, so an answer kept must
// stay good for as long as the table (pooled, never removed) or be checked by the caller's test.
//
//   struct Entry { const char* text = nullptr; const Handle* handle = nullptr; };
//   thread_local ARecentTable<Entry, 256> recent;
//   const Entry& entry = recent.Find(AHashMix(address),
//                                    [&](const Entry& e) { return e.text == text; },
//                                    [&] { return Entry{text, &Pool::Collect(text)}; });
//
// Most tables are per thread (thread_local), so that no lock is taken. The slot of a hash is taken
// from its high bits after a multiplicative mixing step, so hashes that differ only in low bits
// (addresses of aligned objects) spread over the slots.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Folds one more part into a running hash (FNV-1a's step on a 64-bit word).
constexpr std::uint64_t AHashStep(std::uint64_t hash, std::uint64_t part) {
    return (hash ^ part) * 0x100000001B3ull;
}

// The starting value of a running hash.
constexpr std::uint64_t kAHashStart = 0xCBF29CE484222325ull;

// A hash of the bytes of a text.
constexpr std::uint64_t AHashText(std::string_view text) {
    std::uint64_t hash = kAHashStart;
    for (const char c : text)
        hash = AHashStep(hash, static_cast<unsigned char>(c));
    return AHashStep(hash, text.size());
}

// A hash of an address (of an object, a class descriptor, a literal).
inline std::uint64_t AHashAddress(const void* address) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address));
}

template <typename Entry, std::size_t Slots> class ARecentTable {
    static_assert(std::has_single_bit(Slots) && Slots > 1, "the slot count is a power of two");

public:
    // The slot that `hash` falls on, whatever it holds.
    Entry& SlotOf(std::uint64_t hash) { return m_slots[IndexOf(hash)]; }

    // The entry of the slot that `hash` falls on when `hit` accepts it; otherwise the slot takes
    // what `make` answers, which is returned.
    template <typename Hit, typename Make> const Entry& Find(std::uint64_t hash, Hit&& hit, Make&& make) {
        Entry& slot = SlotOf(hash);
        if (!hit(static_cast<const Entry&>(slot)))
            slot = make();
        return slot;
    }

    static constexpr std::size_t IndexOf(std::uint64_t hash) {
        // Fibonacci hashing: the top bits of the product depend on every bit of the hash.
        return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ull) >> (64 - std::countr_zero(Slots)));
    }

private:
    std::array<Entry, Slots> m_slots{};
};
