#pragma once
// ZavuvIntVector: a list of integers that a pane keeps between sessions (column widths, line
// numbers). The value side is the integer array it derives from; the native list is rebuilt from
// it by every evaluation. Written as a braced list with all elements on one line.

#include "Kivlang/KivInt.h"

#include <cstddef>
#include <vector>

class ZavuvIntVector : public KivIntArray {
    KIV_RUNTIME_CLASS(ZavuvIntVector)
    using KivIntArray::KivIntArray;

    // Nothing for no elements; otherwise a line break, "{" and a line break, one level deeper
    // the elements in decimal separated by ", ", a line break and "}".
    void WriteDefinition(std::ostream& out, int indent, const ModelTextOptions* options) const override;
    // Evaluates the integer data as every value does, then rebuilds the native list from it.
    void Evaluate(EvalMoment moment, bool once) override;
    bool IsDoneOnceEvaluated() const override { return false; }

    // Appends the value; its index (the old number of elements).
    int AddItem(int value);
    // Empties the native list and frees its storage.
    void ClearItems();
    // Removes element `index`; std::out_of_range for an index outside the list.
    void RemoveAt(std::size_t index);

    const std::vector<int>& GetItems() const { return m_items; }
    std::size_t GetCount() const { return m_items.size(); }

private:
    std::vector<int> m_items;
};
