#pragma once
// ASmallElements: the element storage of a data array whose elements are small plain values
// (reals, integers, enumeration states, object pointers). It keeps no count of its own: the
// array's shape says how many elements there are, and the operations that change the count are
// told the count before and after. Its one word (two for elements of 16 bytes) holds the elements
// themselves when they fit in it, so that a value of one number, of two integers or of one object
// pointer costs no heap block; otherwise it holds the address of the elements: a heap block, whose
// room the heap answers (so that, as with a vector, a shorter array keeps its block and a longer
// one moves only when the block is full), or room lent by a shared block (MoveInto,
// ALentElements.h).
// Where the elements are is told by two marks that the owner keeps in two spare low bits of a word
// of its own (AData keeps them in its shape's address): kAway (the word holds their address) and
// kLent (that address is lent room). The owner gives the storage up with Free before it ends.
// AElementView reads the elements like a std::vector (size, data, indexing, iteration), compares
// equal to a std::vector of the same elements and converts to one.

#include "Kivlang/Parser/ALentElements.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <malloc.h>
#include <new>
#include <type_traits>
#include <vector>

// A read-only view of n elements in a row that reads like a std::vector.
template <typename T> class AElementView {
public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = const T*;
    using const_iterator = const T*;
    using reference = const T&;
    using const_reference = const T&;

    AElementView(const T* elements, std::size_t n) : m_elements(elements), m_size(n) {}

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const T* data() const { return m_elements; }
    const T& operator[](std::size_t i) const { return m_elements[i]; }
    const T& front() const { return m_elements[0]; }
    const T& back() const { return m_elements[m_size - 1]; }
    const T* begin() const { return m_elements; }
    const T* end() const { return m_elements + m_size; }
    std::reverse_iterator<const T*> rbegin() const { return std::reverse_iterator<const T*>(end()); }
    std::reverse_iterator<const T*> rend() const { return std::reverse_iterator<const T*>(begin()); }

    operator std::vector<T>() const { return std::vector<T>(begin(), end()); }

    friend bool operator==(const AElementView& a, const std::vector<T>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const std::vector<T>& a, const AElementView& b) { return b == a; }
    friend bool operator==(const AElementView& a, const AElementView& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    const T* m_elements;
    std::size_t m_size;
};

template <typename T> class ASmallElements {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T> &&
                      alignof(T) <= alignof(std::max_align_t) && sizeof(T) <= 2 * sizeof(void*),
                  "ASmallElements holds plain values of at most 16 bytes only");

public:
    // The marks of where the elements are, in the owner's word (the two low bits).
    static constexpr std::uintptr_t kAway = 1; // the word holds the elements' address
    static constexpr std::uintptr_t kLent = 2; // that address is lent room, not a heap block
    static constexpr std::uintptr_t kMarks = kAway | kLent;

    // The bytes that hold elements inside the storage (where their address is otherwise).
    static constexpr std::size_t kWordBytes = sizeof(T) > sizeof(void*) ? 2 * sizeof(void*) : sizeof(void*);
    // The elements that fit inside the storage itself.
    static constexpr std::uint32_t kInline = static_cast<std::uint32_t>(kWordBytes / sizeof(T));

    ASmallElements() {}
    ASmallElements(const ASmallElements&) = delete;
    ASmallElements& operator=(const ASmallElements&) = delete;

    static bool IsLent(std::uintptr_t marks) { return (marks & kLent) != 0; }
    static bool IsAway(std::uintptr_t marks) { return (marks & kAway) != 0; }

    T* Data(std::uintptr_t marks) { return IsAway(marks) ? m_away : InlineElements(); }
    const T* Data(std::uintptr_t marks) const { return IsAway(marks) ? m_away : InlineElements(); }

    // How many elements the storage holds without moving them, when it holds `count`.
    std::size_t Capacity(std::size_t count, std::uintptr_t marks) const {
        if (!IsAway(marks))
            return kInline;
        if (IsLent(marks))
            return std::max(count, ALentElementBlock::RoomBytesFrom(m_away) / sizeof(T));
        return malloc_usable_size(m_away) / sizeof(T);
    }

    // From `count` elements to n: the first ones as they were, the added ones `fill`. As with a
    // vector, the elements move only when n exceeds the capacity (to twice the capacity, at least
    // n), and a shorter array keeps its block or room.
    // A block's room past the count holds zero bytes: the room is fresh from the system when it
    // is taken, and an array in it that shrinks clears what it gives up. An array that grows
    // inside its room to a fill of zero bytes therefore writes nothing, so that sizing the rows of
    // a study's outputs touches none of their pages before the rows are recorded. (Other lent room,
    // another array's storage, never lets the array grow in place, and what lies past the count
    // is that array's.) Answers whether the added elements were already `fill` (nothing written).
    bool Resize(std::size_t count, std::size_t n, const T& fill, std::uintptr_t& marks) {
        if (n < count && IsLent(marks)) {
            if (ALentElementBlock::RoomBytesFrom(m_away) > 0)
                std::memset(static_cast<void*>(m_away + n), 0, (count - n) * sizeof(T));
            return false;
        }
        if (n > count) {
            const std::size_t capacity = Capacity(count, marks);
            if (n > capacity)
                Grow(count, std::max(n, count == 0 ? n : 2 * capacity), marks);
            else if (IsLent(marks) && IsZeroBytes(fill))
                return true;
        }
        T* elements = Data(marks);
        for (std::size_t i = count; i < n; ++i)
            ::new (static_cast<void*>(elements + i)) T(fill);
        return false;
    }

    // Moves the `count` elements into `room` (taken from an ALentElementBlock, or another array's
    // storage that outlives this one's stay in it, for at least `count` elements), leaving the
    // storage's own block. The storage leaves the room when it grows beyond it or is freed.
    void MoveInto(T* room, std::size_t count, std::uintptr_t& marks) {
        if (count > 0)
            std::memmove(static_cast<void*>(room), static_cast<const void*>(Data(marks)), count * sizeof(T));
        Free(marks);
        m_away = room;
        marks |= kAway | kLent;
    }

    // Gives up the heap block or the lent room; the elements are then nowhere and the storage
    // holds none inside.
    void Free(std::uintptr_t& marks) {
        if (IsAway(marks)) {
            if (IsLent(marks))
                ALentElementBlock::Leave(m_away);
            else
                std::free(m_away);
        }
        marks &= ~kMarks;
    }

private:
    static bool IsZeroBytes(const T& value) {
        static constexpr unsigned char kZero[sizeof(T)] = {};
        return std::memcmp(static_cast<const void*>(&value), kZero, sizeof(T)) == 0;
    }

    T* InlineElements() { return std::launder(reinterpret_cast<T*>(m_buffer)); }
    const T* InlineElements() const { return std::launder(reinterpret_cast<const T*>(m_buffer)); }

    void Grow(std::size_t count, std::size_t capacity, std::uintptr_t& marks) {
        auto* block = static_cast<T*>(std::malloc(capacity * sizeof(T)));
        if (block == nullptr)
            throw std::bad_alloc();
        if (count > 0)
            std::memcpy(static_cast<void*>(block), static_cast<const void*>(Data(marks)), count * sizeof(T));
        Free(marks);
        m_away = block;
        marks |= kAway;
    }

    union {
        T* m_away = nullptr;
        alignas(T) unsigned char m_buffer[kWordBytes];
    };
};
