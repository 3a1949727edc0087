#pragma once
// AFlatPointerSet: a set of object addresses in one block, for the "visited" sets of walks over
// large object graphs. Open addressing with linear probing, the table at most half full and
// doubled when it would be more; nothing is ever removed. A walk that visits n objects makes
// about log2(n) blocks instead of one per object, and a look-up reads one or two neighbouring
// slots instead of following a bucket's chain.
//
//   AFlatPointerSet<KivObject> visited(expected);   // room for `expected` without growing
//   if (visited.Insert(object)) ...                  // true the first time only
//
// The null pointer marks an empty slot: it is never held, Insert(nullptr) is false.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

template <typename T> class AFlatPointerSet {
public:
    explicit AFlatPointerSet(std::size_t expected = 0) { Reserve(expected); }

    // True when `pointer` was not held and is now; false for one held already and for null.
    bool Insert(const T* pointer) {
        if (pointer == nullptr)
            return false;
        if (2 * (m_count + 1) > m_slots.size())
            Reserve(m_count + 1);
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = Home(pointer);; i = (i + 1) & mask) {
            if (m_slots[i] == pointer)
                return false;
            if (m_slots[i] == nullptr) {
                m_slots[i] = pointer;
                ++m_count;
                return true;
            }
        }
    }

    bool Contains(const T* pointer) const {
        if (pointer == nullptr || m_slots.empty())
            return false;
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = Home(pointer);; i = (i + 1) & mask) {
            if (m_slots[i] == pointer)
                return true;
            if (m_slots[i] == nullptr)
                return false;
        }
    }

    std::size_t Size() const { return m_count; }

    // Makes room for `count` pointers without growing again, keeping those held.
    void Reserve(std::size_t count) {
        const std::size_t size = std::bit_ceil(std::max<std::size_t>(kSmallest, 2 * count));
        if (size <= m_slots.size())
            return;
        std::vector<const T*> held(size, nullptr);
        held.swap(m_slots);
        m_shift = 64 - std::countr_zero(size);
        const std::size_t mask = size - 1;
        for (const T* pointer : held) {
            if (pointer == nullptr)
                continue;
            std::size_t i = Home(pointer);
            while (m_slots[i] != nullptr)
                i = (i + 1) & mask;
            m_slots[i] = pointer;
        }
    }

private:
    static constexpr std::size_t kSmallest = 16;

    // Fibonacci hashing of the address: objects lie at multiples of their alignment, which the
    // multiplication spreads over the slot number's high bits.
    std::size_t Home(const T* pointer) const {
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer));
        return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> m_shift);
    }

    std::vector<const T*> m_slots;
    std::size_t m_count = 0;
    int m_shift = 64;
};
