#pragma once
// AFlatPointerMap: a map from object addresses to small values in one block, the keyed sibling of
// AFlatPointerSet, for the tables that passes over large object graphs fill and read once per
// object. Open addressing with linear probing, the table at most half full and doubled when it
// would be more; nothing is ever removed. A key and its value share a slot, so that a look-up
// reads one or two neighbouring slots instead of following a bucket's chain to a node.
//
//   AFlatPointerMap<AToken, AToken*> moved(expected);
//   if (moved.TryEmplace(token, nullptr).second) ...     // true the first time only
//   if (AToken* const* to = moved.Find(token)) ...       // null for a key never held
//
// The null pointer marks an empty slot: it is never held as a key. A value's address stays good
// until the next insertion of a new key (which may grow the table). A value type without state
// takes no room in a slot (AFlatPointerSet holds its addresses so).

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

template <typename K, typename V> class AFlatPointerMap {
public:
    explicit AFlatPointerMap(std::size_t expected = 0) { Reserve(expected); }

    // The value held for `key` and true when `key` was not held and now holds `value`; the value
    // held already and false otherwise. Null and false for the null key.
    std::pair<V*, bool> TryEmplace(const K* key, V value) {
        if (key == nullptr)
            return {nullptr, false};
        if (2 * (m_count + 1) > m_slots.size())
            Reserve(m_count + 1);
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = Home(key);; i = (i + 1) & mask) {
            Slot& slot = m_slots[i];
            if (slot.key == key)
                return {&slot.value, false};
            if (slot.key == nullptr) {
                slot.key = key;
                slot.value = std::move(value);
                ++m_count;
                return {&slot.value, true};
            }
        }
    }

    // The value held for `key`; null for a key not held and for the null key.
    V* Find(const K* key) { return const_cast<V*>(std::as_const(*this).Find(key)); }
    const V* Find(const K* key) const {
        if (key == nullptr || m_slots.empty())
            return nullptr;
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = Home(key);; i = (i + 1) & mask) {
            const Slot& slot = m_slots[i];
            if (slot.key == key)
                return &slot.value;
            if (slot.key == nullptr)
                return nullptr;
        }
    }

    std::size_t Size() const { return m_count; }
    // Calls `visit` with every key held, in no particular order.
    template <typename Visit> void ForEachKey(Visit&& visit) const {
        for (const Slot& slot : m_slots)
            if (slot.key != nullptr)
                visit(slot.key);
    }
    // The bytes a slot takes: the key's alone when the value type has no state.
    static constexpr std::size_t SlotBytes() { return sizeof(Slot); }

    // Makes room for `count` keys without growing again, keeping those held with their values.
    void Reserve(std::size_t count) {
        const std::size_t size = std::bit_ceil(std::max<std::size_t>(kSmallest, 2 * count));
        if (size <= m_slots.size())
            return;
        std::vector<Slot> held(size);
        held.swap(m_slots);
        m_shift = 64 - std::countr_zero(size);
        const std::size_t mask = size - 1;
        for (Slot& slot : held) {
            if (slot.key == nullptr)
                continue;
            std::size_t i = Home(slot.key);
            while (m_slots[i].key != nullptr)
                i = (i + 1) & mask;
            m_slots[i] = std::move(slot);
        }
    }

private:
    static constexpr std::size_t kSmallest = 16;

    struct Slot {
        const K* key = nullptr;
        [[no_unique_address]] V value{};
    };

    // Fibonacci hashing of the address: objects lie at multiples of their alignment, which the
    // multiplication spreads over the slot number's high bits.
    std::size_t Home(const K* key) const {
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
        return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> m_shift);
    }

    std::vector<Slot> m_slots;
    std::size_t m_count = 0;
    int m_shift = 64;
};
