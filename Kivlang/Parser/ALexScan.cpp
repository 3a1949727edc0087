#include "Kivlang/Parser/ALexScan.h"

#include <vector>

namespace {

constexpr int kHighByteColumn = 1;
constexpr int kNoRuleColumn = 2;

} // namespace

ALexScanStep ScanLexStep(const ALexTable& table, const char* start) {
    // The machine names only states it has, and every column is below 128: the rows are read
    // without the checks of ALexTable::Transition.
    if (table.StateCount() == 0)
        return {ALexTable::ErrorCell, start};
    uint16_t state = table.StartState();
    const char* p = start;
    for (;;) {
        const auto c = static_cast<unsigned char>(*p);
        const int column = c >= 0x80 ? kHighByteColumn : c == kHighByteColumn ? kNoRuleColumn : c;
        const uint16_t cell = table.StateCells(state)[column];
        if (cell >= ALexTable::ErrorCell)
            return {cell, p};
        state = cell;
        ++p;
    }
}

ALexTable::Handle MakeLexTable(const ALexPattern* patterns) {
    ALexTable::Handle handle;
    ALexTable::Create(handle, patterns);
    return handle;
}

ALexTable::Handle MakeValueLexTable(std::initializer_list<ALexPattern> leadingRows) {
    std::vector<ALexPattern> rows(leadingRows);
    rows.insert(rows.end(), {
                                {"[_a-zA-Z][_0-9a-zA-Z]*", LexValueIdentifier},
                                {"[0-9]+", LexValueInteger},
                                {"[0-9]*[.][0-9]+", LexValueNumber},
                                {"[0-9]+[eE][-+]?[0-9]+", LexValueNumber},
                                {"[0-9]*[.][0-9]+[eE][-+]?[0-9]+", LexValueNumber},
                                {"\"[\r !#-~\x01]*\"", LexValueString},
                                {nullptr, 0},
                            });
    return MakeLexTable(rows.data());
}
