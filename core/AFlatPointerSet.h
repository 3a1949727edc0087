#pragma once
// AFlatPointerSet: a set of object addresses in one block, for the "visited" sets of walks over
// large object graphs: an AFlatPointerMap whose slots hold the address alone. A walk that visits
// n objects makes about log2(n) blocks instead of one per object, and a look-up reads one or two
// neighbouring slots instead of following a bucket's chain.
//
//   AFlatPointerSet<KivObject> visited(expected);   // room for `expected` without growing
//   if (visited.Insert(object)) ...                  // true the first time only
//
// The null pointer marks an empty slot: it is never held, Insert(nullptr) is false.

#include "core/AFlatPointerMap.h"

#include <cstddef>

template <typename T> class AFlatPointerSet {
public:
    explicit AFlatPointerSet(std::size_t expected = 0) : m_table(expected) {}

    // True when `pointer` was not held and is now; false for one held already and for null.
    bool Insert(const T* pointer) { return m_table.TryEmplace(pointer, Held{}).second; }
    bool Contains(const T* pointer) const { return m_table.Find(pointer) != nullptr; }
    std::size_t Size() const { return m_table.Size(); }
    // Calls `visit` with every pointer held, in no particular order.
    template <typename Visit> void ForEach(Visit&& visit) const { m_table.ForEachKey(visit); }
    // Makes room for `count` pointers without growing again, keeping those held.
    void Reserve(std::size_t count) { m_table.Reserve(count); }

private:
    struct Held {};
    AFlatPointerMap<T, Held> m_table;
    static_assert(AFlatPointerMap<T, Held>::SlotBytes() == sizeof(const T*),
                  "a slot holds the address alone");
};
