#pragma once
// The token scanner of Kivano's values texts. The modified-values files and the settings script
// (KivlangValueInitLoader) and the desktop's window-state scripts read their whole text into one
// list of tokens before their grammars run; each reader gives the rows of its tokens and how it
// reports, and the scanner does the rest:
//
//   static const ALexTable::Handle table = MakeValueLexTable(
//       {{"[ \t]+", ValueScanSkip}, {"[\n\r]", ValueScanLineEnd}, {"[\\-;={},.]", ValueScanCharacter}});
//   AToken* first = ScanValueTokens(parser, {.table = table.get()});
//
// Where the readers differ: the values files take "." as a token (their names are dotted), the
// window-state scripts do not; a window-state script writes "-5" and "1.#IND" as one number
// and may hold tabs in its strings; a values file ends at the first text it cannot read (the
// message is thrown), a window-state script logs it and reads on.

#include "Kivlang/Parser/ALexScan.h"

#include <cstdint>

class AScriptParser;
class AToken;
namespace AUsrIO {
class AStdUsrMsg;
}

// The actions of a values table besides the value tokens (LexValueIdentifier ... LexValueString,
// ALexScan.h): a value token's code is its action.
enum AValueScanAction : uint16_t {
    ValueScanSkip = 0,         // blanks between tokens
    ValueScanCharacter = 1,    // a token of one character, whose code is the character
    ValueScanLineEnd = 10,     // a line end: the next line begins
    ValueScanNotANumber = 300, // a real that is not a number ("1.#IND"), a LexValueNumber token
};

struct AValueScanRules {
    // The scanner table; its actions are the value tokens and those above.
    const ALexTable* table = nullptr;
    // Text that no row takes is reported as unexpected and passed over, up to one past the byte at
    // which no row went on. When set, that byte stays to begin the next token (".B" reports the
    // dot and reads B), unless it is the first of the text, a line end or a zero byte.
    bool keepsByteAfterUnexpectedText = false;
    // Reports a message of the scan: an unexpected text, a number out of range. By default the
    // message's own Report, which throws it: the scan ends there.
    void (*report)(const AUsrIO::AStdUsrMsg& message) = nullptr;
};

// Scans the parser's loaded text from its cursor to its end into new tokens of the parser, each at
// its file, line and column, linked through their next tokens, numbered 0, 1, ... by their index,
// and ended by a token of code 0 and text "EOF"; answers the first. An integer or a real keeps its
// number as its value (a number out of range is reported and reads 0), a string its
// text between the quotes with its character references decoded.
AToken* ScanValueTokens(AScriptParser& parser, const AValueScanRules& rules);
