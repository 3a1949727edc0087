#pragma once
// ASmallElements: the element storage of a data array whose elements are small plain values
// (reals, integers, enumeration states, object pointers). Most values of a model hold one or two
// elements: as many elements as 16 bytes hold stay inside the array itself, so such a value
// costs no heap block; longer arrays keep their elements in one heap block, as a vector does.
// A list of pointers that mostly holds one may keep 8 bytes inside instead (BufferBytes), so that
// the whole list is 16 bytes (APointerList.h keeps such a list in one word).
// The storage takes no more room than a std::vector, reads like one (size, data, indexing,
// iteration), compares equal to a std::vector of the same elements and converts to one. A longer
// array may also keep its elements in room that a shared block lends (MoveInto, ALentElements.h).

#include "Kivlang/Parser/ALentElements.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

template <typename T, std::size_t BufferBytes = 16> class ASmallElements {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T> &&
                      alignof(T) <= alignof(std::max_align_t),
                  "ASmallElements holds plain values only");

    // The bytes inside the storage that hold elements (where a heap block's address is otherwise).
    static constexpr std::size_t kBufferBytes = BufferBytes;
    static_assert(BufferBytes >= sizeof(T*) && BufferBytes >= sizeof(T),
                  "the buffer holds the block's address");

public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = T*;
    using const_iterator = const T*;
    using reference = T&;
    using const_reference = const T&;

    // The elements that fit inside the storage itself.
    static constexpr std::uint32_t kInline = static_cast<std::uint32_t>(kBufferBytes / sizeof(T));

    ASmallElements() {}
    ASmallElements(const ASmallElements&) = delete;
    ASmallElements& operator=(const ASmallElements&) = delete;
    ~ASmallElements() { FreeBlock(); }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::size_t capacity() const { return m_capacity; }
    // Whether the elements live in room lent by a shared block.
    bool IsLent() const { return m_lent != 0; }
    // Whether the elements live in a heap block rather than inside the storage.
    bool IsOnHeap() const { return m_lent != 0 || m_capacity > kInline; }

    T* data() { return IsOnHeap() ? m_heap : InlineElements(); }
    const T* data() const { return IsOnHeap() ? m_heap : InlineElements(); }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }
    T& front() { return data()[0]; }
    const T& front() const { return data()[0]; }
    T& back() { return data()[m_size - 1]; }
    const T& back() const { return data()[m_size - 1]; }
    T* begin() { return data(); }
    T* end() { return data() + m_size; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + m_size; }
    std::reverse_iterator<const T*> rbegin() const { return std::reverse_iterator<const T*>(end()); }
    std::reverse_iterator<const T*> rend() const { return std::reverse_iterator<const T*>(begin()); }

    // n elements: the first ones as they were, the added ones `fill`. As with a vector, the
    // elements move only when n exceeds the capacity, and a shorter array keeps its block.
    void resize(std::size_t n, const T& fill) {
        if (n > m_capacity)
            Grow(std::max<std::size_t>(n, m_size == 0 ? n : 2 * static_cast<std::size_t>(m_capacity)));
        T* elements = data();
        for (std::size_t i = m_size; i < n; ++i)
            ::new (static_cast<void*>(elements + i)) T(fill);
        m_size = static_cast<std::uint32_t>(n);
    }

    // Appends one element, growing as a vector does (twice the capacity when full).
    void push_back(const T& element) {
        const T copy = element; // it may be one of the elements, which growing moves
        if (m_size == m_capacity)
            Grow(2 * static_cast<std::size_t>(m_capacity));
        ::new (static_cast<void*>(data() + m_size)) T(copy);
        ++m_size;
    }
    // No elements; the storage keeps its room, as a vector does.
    void clear() { m_size = 0; }

    // Moves the elements into `room` (for `capacity` elements, at least size(), taken from an
    // ALentElementBlock), leaving the storage's own block. The storage leaves the room when it
    // grows beyond it or ends.
    void MoveInto(T* room, std::size_t capacity) {
        if (m_size > 0)
            std::memcpy(static_cast<void*>(room), static_cast<const void*>(data()), m_size * sizeof(T));
        FreeBlock();
        m_heap = room;
        m_capacity = static_cast<std::uint32_t>(capacity);
        m_lent = 1;
    }

    operator std::vector<T>() const { return std::vector<T>(begin(), end()); }

    friend bool operator==(const ASmallElements& a, const std::vector<T>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const std::vector<T>& a, const ASmallElements& b) { return b == a; }
    friend bool operator==(const ASmallElements& a, const ASmallElements& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    T* InlineElements() { return std::launder(reinterpret_cast<T*>(m_buffer)); }
    const T* InlineElements() const { return std::launder(reinterpret_cast<const T*>(m_buffer)); }

    void Grow(std::size_t capacity) {
        T* block = static_cast<T*>(::operator new(capacity * sizeof(T)));
        if (m_size > 0)
            std::memcpy(static_cast<void*>(block), static_cast<const void*>(data()), m_size * sizeof(T));
        FreeBlock();
        m_heap = block;
        m_capacity = static_cast<std::uint32_t>(capacity);
    }
    // Gives up the heap block or the lent room; the elements are then nowhere.
    void FreeBlock() {
        if (!IsOnHeap())
            return;
        if (m_lent != 0)
            ALentElementBlock::Leave(m_heap);
        else
            ::operator delete(m_heap);
        m_lent = 0;
    }

    union {
        T* m_heap = nullptr;
        alignas(T) unsigned char m_buffer[kBufferBytes];
    };
    std::uint32_t m_size = 0;
    std::uint32_t m_capacity : 31 = kInline;
    std::uint32_t m_lent : 1 = 0;
};
