#include "Kivlang/Parser/ALexScan.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr int kHighByteColumn = 1;
constexpr int kNoRuleColumn = 2;

// The column of every byte: itself below 128, but the byte 1 and the bytes above 127.
constexpr std::array<std::uint8_t, 256> kColumnOfByte = [] {
    std::array<std::uint8_t, 256> columns{};
    for (int c = 0; c < 256; ++c)
        columns[static_cast<std::size_t>(c)] =
            static_cast<std::uint8_t>(c >= 0x80              ? kHighByteColumn
                                      : c == kHighByteColumn ? kNoRuleColumn
                                                             : c);
    return columns;
}();

} // namespace

ALexScanStep ScanLexStep(const ALexTable& table, const char* start) {
    // The machine names only states it has, and every column is below 128: the rows are read
    // without the checks of ALexTable::Transition.
    if (table.StateCount() == 0)
        return {ALexTable::ErrorCell, start};
    uint16_t state = table.StartState();
    const char* p = start;
    for (;;) {
        const uint16_t cell = table.StateCells(state)[kColumnOfByte[static_cast<unsigned char>(*p)]];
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
