/*
 * Builds scanner tables for ScanLexStep, either from a finished pattern list or from a caller's
 * leading rows followed by the shared value tokens.
 */
#include "Kivlang/Parser/ALexScan.h"

#include <vector>

ALexTable::Handle MakeLexTable(const ALexPattern* patterns) {
    ALexTable::Handle handle;
    ALexTable::Create(handle, patterns);
    return handle;
}

// The closing null row is added here; one among the leading rows would end the list before the
// value tokens.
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
