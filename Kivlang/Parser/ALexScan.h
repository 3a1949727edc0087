#pragma once
// One step of Kivano's text scanners over a scanner table (core/ALexTable.h): the model scanner,
// the values-file scanner and the value-edit scanner read their texts the same way. Text is
// UTF-8: every byte above 127 is read through the column of the byte 1, so that a pattern takes
// such bytes only where it names "\x01" in a class (in names and strings); the byte 1 itself goes
// to a column that no pattern takes.

#include "core/ALexTable.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

struct ALexScanStep {
    uint16_t cell;   // the cell that ended the token: with ALexTable::AcceptBit, the token's action
    const char* end; // the character at which it ended (one past the token when accepted)

    bool IsAccepted() const { return (cell & ALexTable::AcceptBit) != 0; }
    uint16_t GetAction() const { return static_cast<uint16_t>(cell & 0x7FFF); }
    // One past the character that no pattern takes (the end of the text stays the end).
    const char* GetRejectedEnd() const { return *end != '\0' ? end + 1 : end; }
};

// The column of every byte for ScanLexStep: itself below 128, but the bytes above 127 read as
// the byte 1, and the byte 1 reads as the byte 2, which no pattern names.
inline constexpr std::array<std::uint8_t, 256> kLexColumnOfByte = [] {
    std::array<std::uint8_t, 256> columns{};
    for (int c = 0; c < 256; ++c)
        columns[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c >= 0x80 ? 1 : c == 1 ? 2 : c);
    return columns;
}();

// Runs the table from its start state on the text at `start` (zero-terminated).
inline ALexScanStep ScanLexStep(const ALexTable& table, const char* start) {
    // The machine names only states it has, and every column is below 128: the rows are read
    // without the checks of ALexTable::Transition.
    if (table.StateCount() == 0)
        return {ALexTable::ErrorCell, start};
    uint16_t state = table.StartState();
    const char* p = start;
    for (;;) {
        const uint16_t cell = table.StateCells(state)[kLexColumnOfByte[static_cast<unsigned char>(*p)]];
        if (cell >= ALexTable::ErrorCell)
            return {cell, p};
        state = cell;
        ++p;
    }
}
// The table of the patterns (ended by a row with a null pattern).
ALexTable::Handle MakeLexTable(const ALexPattern* patterns);

// The tokens of the values that Kivano reads as texts (values files and the values users type):
// names, integers, reals and strings (without their quotes).
enum ALexValueToken : uint16_t {
    LexValueIdentifier = 258,
    LexValueInteger = 259,
    LexValueNumber = 260,
    LexValueString = 261,
};
// The table of the leading rows (blanks, line ends, single characters), then the rows of the
// value tokens.
ALexTable::Handle MakeValueLexTable(std::initializer_list<ALexPattern> leadingRows);
