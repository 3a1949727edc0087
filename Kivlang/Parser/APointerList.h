#pragma once
// APointerList: a list of pointers in one word, for lists that mostly hold none or one (a value's
// dependencies). One pointer stays inside the word itself; a longer list, or one that holds a
// null or an odd address (which the word could not tell from a block's), keeps its pointers in a
// heap block headed by its size and capacity, whose address the word holds with its low bit set
// (the block is aligned, so the bit is free). Reads like a std::vector (size, data, indexing,
// iteration), compares equal to a std::vector of the same pointers and converts to one.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <vector>

template <typename T> class APointerList {
    static_assert(std::is_pointer_v<T>, "APointerList holds pointers");

public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = T*;
    using const_iterator = const T*;

    APointerList() = default;
    APointerList(const APointerList&) = delete;
    APointerList& operator=(const APointerList&) = delete;
    ~APointerList() {
        if (IsOnHeap())
            ::operator delete(GetBlock());
    }

    std::size_t size() const {
        if (IsOnHeap())
            return GetBlock()->size;
        return m_word != nullptr ? 1 : 0;
    }
    bool empty() const { return size() == 0; }
    // Whether the pointers live in a heap block rather than inside the word.
    bool IsOnHeap() const { return (Bits() & kTag) != 0; }

    T* data() { return IsOnHeap() ? Items(GetBlock()) : &m_word; }
    const T* data() const { return IsOnHeap() ? Items(GetBlock()) : &m_word; }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }
    const T& front() const { return data()[0]; }
    const T& back() const { return data()[size() - 1]; }
    // Element i; throws std::out_of_range beyond the end, as a vector's at() does.
    const T& at(std::size_t i) const {
        if (i >= size())
            throw std::out_of_range("APointerList::at");
        return data()[i];
    }
    T* begin() { return data(); }
    T* end() { return data() + size(); }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size(); }
    std::reverse_iterator<const T*> rbegin() const { return std::reverse_iterator<const T*>(end()); }
    std::reverse_iterator<const T*> rend() const { return std::reverse_iterator<const T*>(begin()); }

    // Appends one pointer; a block grows as a vector does (twice the capacity when full).
    void push_back(T pointer) {
        if (IsOnHeap()) {
            Block* block = GetBlock();
            if (block->size == block->capacity)
                block = Grow(2 * static_cast<std::size_t>(block->capacity));
            Items(block)[block->size++] = pointer;
            return;
        }
        if (m_word == nullptr && pointer != nullptr &&
            (reinterpret_cast<std::uintptr_t>(pointer) & kTag) == 0) {
            m_word = pointer;
            return;
        }
        Block* block = Grow(4);
        Items(block)[block->size++] = pointer;
    }
    // Inserts one pointer before `position` (one of the list's places, end() included).
    void insert(const T* position, T pointer) {
        const std::size_t at = static_cast<std::size_t>(position - data());
        push_back(pointer);
        T* items = data();
        std::rotate(items + at, items + size() - 1, items + size());
    }
    // No pointers; a block is kept for the next ones, as a vector keeps its room.
    void clear() {
        if (IsOnHeap())
            GetBlock()->size = 0;
        else
            m_word = nullptr;
    }

    operator std::vector<T>() const { return std::vector<T>(begin(), end()); }

    friend bool operator==(const APointerList& a, const std::vector<T>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const std::vector<T>& a, const APointerList& b) { return b == a; }
    friend bool operator==(const APointerList& a, const APointerList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    struct alignas(T) Block {
        std::uint32_t size;
        std::uint32_t capacity;
    };
    static_assert(sizeof(Block) % sizeof(T) == 0, "the pointers follow the header unpadded");
    static constexpr std::uintptr_t kTag = 1;

    std::uintptr_t Bits() const { return reinterpret_cast<std::uintptr_t>(m_word); }
    Block* GetBlock() const { return reinterpret_cast<Block*>(Bits() & ~kTag); }
    static T* Items(Block* block) { return reinterpret_cast<T*>(block + 1); }

    // A block for `capacity` pointers holding the current ones; the word then points to it.
    Block* Grow(std::size_t capacity) {
        void* room = ::operator new(sizeof(Block) + capacity * sizeof(T));
        Block* block = ::new (room) Block{0, static_cast<std::uint32_t>(capacity)};
        const std::size_t n = size();
        if (n > 0)
            std::memcpy(static_cast<void*>(Items(block)), static_cast<const void*>(data()), n * sizeof(T));
        block->size = static_cast<std::uint32_t>(n);
        if (IsOnHeap())
            ::operator delete(GetBlock());
        m_word = reinterpret_cast<T>(reinterpret_cast<std::uintptr_t>(block) | kTag);
        return block;
    }

    // One pointer itself, or a block's address with the low bit set.
    T m_word = nullptr;
};
