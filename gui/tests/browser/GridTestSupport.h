#pragma once
// What the grid tests read from a grid: a column's stored cell texts, the text a cell shows and
// the precision of a printed number.

#include "gui/browser/ZavuvGridView.h"

#include <cmath>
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

// The error bound of a number a cell prints: half a unit of its last printed digit.
inline double HalfLastDigit(const std::string& text) {
    const std::size_t e = text.find_first_of("eE");
    const std::string mantissa = text.substr(0, e);
    const int exponent = e == std::string::npos ? 0 : std::stoi(text.substr(e + 1));
    const std::size_t dot = mantissa.find('.');
    const int decimals = dot == std::string::npos ? 0 : static_cast<int>(mantissa.size() - dot - 1);
    return 0.5 * std::pow(10.0, exponent - decimals);
}

} // namespace gridtest
