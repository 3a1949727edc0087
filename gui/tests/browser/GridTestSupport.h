#pragma once
// What the grid tests read from a grid: a column's stored cell texts and the text a cell shows.

#include "gui/browser/ZavuvGridView.h"

#include <cstddef>
#include <string>
#include <vector>

namespace gridtest {

using Texts = std::vector<std::string>;

// The stored text of `column` in every row, "<none>" where a row has no such cell.
inline Texts Column(const ZavuvGridView& grid, int column) {
    Texts texts;
    for (const auto& row : grid.GetRows()) {
        ZavuvGridCell* cell = row->GetCell(column);
        texts.push_back(cell != nullptr ? cell->text : "<none>");
    }
    return texts;
}

// The text a cell shows: a callback cell asks its callback; "<none>" without the cell.
inline std::string Shown(ZavuvGridView& grid, std::size_t row, int column) {
    ZavuvGridCell* cell = grid.GetRow(row)->GetCell(column);
    if (cell == nullptr)
        return "<none>";
    std::string text = cell->text;
    if (cell->textCallback)
        cell->textCallback(text, *cell, grid);
    return text;
}

} // namespace gridtest
