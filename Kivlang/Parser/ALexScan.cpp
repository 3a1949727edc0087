#include "Kivlang/Parser/ALexScan.h"

namespace {

constexpr int kHighByteColumn = 1;
constexpr int kNoRuleColumn = 2;

} // namespace

ALexScanStep ScanLexStep(const ALexTable& table, const char* start) {
    uint16_t state = table.StartState();
    const char* p = start;
    for (;;) {
        const auto c = static_cast<unsigned char>(*p);
        const int column = c >= 0x80 ? kHighByteColumn : c == kHighByteColumn ? kNoRuleColumn : c;
        const uint16_t cell = table.Transition(state, column);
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
