/*
 * Keeps data arguments in numbered cells that own their arrays, an empty cell being a null
 * pointer. Copying clones cell by cell, so positions survive, and copy assignment builds on that
 * same constructor.
 */
#include "Kivlang/IADataList.h"

#include <stdexcept>

IADataList::IADataList(int count) : m_cells(static_cast<std::size_t>(count > 0 ? count : 0)) {}

IADataList::IADataList(const IADataList& other) {
    m_cells.reserve(other.m_cells.size());
    for (const std::unique_ptr<AData>& cell : other.m_cells) {
        if (!cell) {
            m_cells.emplace_back();
            continue;
        }
        std::unique_ptr<AData> copy = cell->NewEmpty();
        copy->Assign(*cell);
        m_cells.push_back(std::move(copy));
    }
}

IADataList& IADataList::operator=(const IADataList& other) {
    if (this != &other)
        *this = IADataList(other);
    return *this;
}

AData* IADataList::GetAt(int index) const {
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_cells[static_cast<std::size_t>(index)].get();
}

void IADataList::SetAt(int index, std::unique_ptr<AData> data) {
    if (index < 0)
        throw std::out_of_range("IADataList: negative argument index");
    // Index 4 in a list of 2 resizes it to 5 cells, leaving cells 2 and 3 empty.
    if (index >= GetCount())
        m_cells.resize(static_cast<std::size_t>(index) + 1);
    m_cells[static_cast<std::size_t>(index)] = std::move(data);
}
