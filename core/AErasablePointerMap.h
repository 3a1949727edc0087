#pragma once
// AErasablePointerMap: a map from object addresses to small values in one block, for tables that
// note something of many objects and forget it again one object at a time (an object that goes
// away, a note that was used). Open addressing with linear probing, at most three quarters full;
// an erased key's slot is filled again from the slots after it, so that a look-up never passes
// an empty slot on its way. A map that holds no key lets its block go.
//
//   AErasablePointerMap<KivFolder, NoteList*> notes;
//   notes.Emplace(folder) = list;                      // the value slot, made (V{}) when new
//   if (NoteList** held = notes.Find(folder)) ...      // null for a key not held
//   notes.Erase(folder);
//
// The null pointer marks an empty slot: it is never held as a key. A value's address stays good
// until the next Emplace of a new key or the next Erase.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

template <typename K, typename V> class AErasablePointerMap {
public:
    // The value held for `key`; null for a key not held and for the null key.
    V* Find(const K* key) {
        if (key == nullptr || m_count == 0)
            return nullptr;
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = Home(key);; i = (i + 1) & mask) {
            if (m_slots[i].key == key)
                return &m_slots[i].value;
            if (m_slots[i].key == nullptr)
                return nullptr;
        }
    }
    // The value held for `key`, made (V{}) when it was not held. Not for the null key.
    V& Emplace(const K* key) {
        if (4 * (m_count + 1) > 3 * m_slots.size())
            Grow();
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = Home(key);; i = (i + 1) & mask) {
            if (m_slots[i].key == key)
                return m_slots[i].value;
            if (m_slots[i].key == nullptr) {
                m_slots[i].key = key;
                ++m_count;
                return m_slots[i].value;
            }
        }
    }
    // Forgets `key` and its value; nothing for a key not held.
    void Erase(const K* key) {
        if (key == nullptr || m_count == 0)
            return;
        const std::size_t mask = m_slots.size() - 1;
        std::size_t hole = Home(key);
        while (m_slots[hole].key != key) {
            if (m_slots[hole].key == nullptr)
                return;
            hole = (hole + 1) & mask;
        }
        // A key after the hole moves into it when the hole lies between its home and its slot.
        for (std::size_t next = (hole + 1) & mask; m_slots[next].key != nullptr; next = (next + 1) & mask) {
            if (((next - Home(m_slots[next].key)) & mask) >= ((next - hole) & mask)) {
                m_slots[hole] = m_slots[next];
                hole = next;
            }
        }
        m_slots[hole] = Slot{};
        if (--m_count == 0)
            std::vector<Slot>().swap(m_slots);
    }

    std::size_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    // The slots of the block: the room the map takes is SlotCount() slots of a key and a value.
    std::size_t SlotCount() const { return m_slots.size(); }

private:
    static constexpr std::size_t kSmallest = 16;

    struct Slot {
        const K* key = nullptr;
        V value{};
    };

    // Fibonacci hashing of the address, as AFlatPointerMap.
    std::size_t Home(const K* key) const {
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
        return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> m_shift);
    }
    void Grow() {
        const std::size_t size = std::max(kSmallest, 2 * m_slots.size());
        std::vector<Slot> held(size);
        held.swap(m_slots);
        m_shift = 64 - std::countr_zero(size);
        for (Slot& slot : held) {
            if (slot.key == nullptr)
                continue;
            std::size_t i = Home(slot.key);
            while (m_slots[i].key != nullptr)
                i = (i + 1) & (size - 1);
            m_slots[i] = slot;
        }
    }

    std::vector<Slot> m_slots;
    std::size_t m_count = 0;
    int m_shift = 64;
};
