#pragma once
// The scanner tables that every text scanner of Kivano stands on (model files, value and macro
// texts, the editor's syntax colouring). A table of (pattern, token) rows becomes one
// deterministic machine of 16-bit cells, 128 columns per state. Scanning takes the longest token
// it can reach without going back: when a longer token is begun and then fails, the scan fails.
//
// Patterns: characters stand for themselves ("." too), "\c" is c, "[...]" a class ("[^...]"
// every printable character, tab, CR and LF but the listed ones), "(...)" a group, and "*",
// "+", "?" after an item or a group.
//
// Cells: below 0x7FFF go to that state and consume the character; 0x7FFF no token can continue;
// from 0x8000 the token (cell & 0x7FFF) ends before this character.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct ALexPattern {
    const char* pattern; // null ends a table
    uint16_t token;      // 0 .. 0x7FFE
};

class ALexTable {
public:
    static constexpr uint16_t ErrorCell = 0x7FFF;
    static constexpr uint16_t AcceptBit = 0x8000;
    static constexpr uint16_t NoToken = 0xFFFF;
    static constexpr int Columns = 128;

    using Handle = std::unique_ptr<ALexTable>;

    // Builds the machine of a pattern table ended by a row with a null pattern. Throws
    // boost::numeric::positive_overflow when the machine outgrows its 16-bit state numbers.
    static void Create(Handle& handle, const ALexPattern* patterns);
    static void Destroy(Handle& handle) { handle.reset(); }

    // Scans one token at the cursor: the token code, or NoToken with the offending character
    // consumed. An accepted token leaves the cursor on the character after it.
    uint16_t NextToken(const char*& cursor, const char*& start, int& length) const;
    // Runs the machine from the start state and leaves the cursor on the last character read.
    uint16_t Recognize(const char*& cursor) const;
    uint16_t StartState() const { return start_; }
    // The cell of a state and a character; a character above 127 has no column (error cell).
    uint16_t Transition(uint16_t state, int c) const;
    // The cells of a state, one per column, unchecked: for scanners that start at StartState and
    // follow only the cells the table answers, every state they reach has its row.
    const uint16_t* StateCells(uint16_t state) const {
        return cells_.data() + static_cast<size_t>(state) * Columns;
    }
    int StateCount() const { return stateCount_; }

private:
    // Runs the machine from the start state until an error or accept cell; the cursor ends one
    // past the character of that cell.
    uint16_t Run(const char*& cursor) const;

    uint16_t start_ = 0;
    std::vector<uint16_t> cells_;
    int32_t stateCount_ = 0;
};
