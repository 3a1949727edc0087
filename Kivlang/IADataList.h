#pragma once
// IADataList: the list of data arguments that travels with a request to the worker: the
// arguments of a class operation, of a model load or of a plug-in call. Each cell holds one
// data array or nothing (an argument that was not given). The list owns its data, and every
// hand-over copies it deeply, so the sender and the worker never share an array.

#include "Kivlang/Parser/AData.h"

#include <memory>
#include <vector>

class IADataList {
public:
    IADataList() = default;
    // `count` empty cells.
    explicit IADataList(int count);
    // A deep copy: every cell that holds data gets a new array of the same kind with the same
    // shape and elements.
    IADataList(const IADataList& other);
    IADataList& operator=(const IADataList& other);
    IADataList(IADataList&&) noexcept = default;
    IADataList& operator=(IADataList&&) noexcept = default;
    ~IADataList() = default;

    int GetCount() const { return static_cast<int>(m_cells.size()); }
    // The data of cell `index`; null for an empty cell or an index outside the list.
    AData* GetAt(int index) const;
    // Puts `data` (or nothing) into cell `index`; the list grows when the index lies beyond it.
    void SetAt(int index, std::unique_ptr<AData> data);

private:
    std::vector<std::unique_ptr<AData>> m_cells;
};
