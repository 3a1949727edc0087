/*
 * Turns a numeric token code into a readable name. TokenCodeName tries the line end first, then
 * the printable characters, whose quoted names are built in a table on first use, and last the
 * named codes, which it searches one by one. The answers point at literals or at static strings,
 * so a caller need not free them.
 */
#include "Kivlang/Parser/KivlangTokenCodes.h"

#include <array>
#include <string>

namespace {

struct NamedCode {
    uint32_t code;
    const char* name;
};

constexpr NamedCode namedCodes[] = {
    {TK_END, "TK_END"},
    {TK_INT, "TK_INT"},
    {TK_FLOAT, "TK_FLOAT"},
    {TK_STRING, "TK_STRING"},
    {TK_IDENT, "TK_IDENT"},
    {TK_DIRECTIVE, "TK_DIRECTIVE"},
    {TK_PASTE, "TK_PASTE"},
    {TK_INCLUDE_BEGIN, "TK_INCLUDE_BEGIN"},
    {TK_INCLUDE_END, "TK_INCLUDE_END"},
    {TK_INCLUDE, "TK_INCLUDE"},
    {TK_EOF, "TK_EOF"},
    {TK_VAR, "TK_VAR"},
    {TK_DEFAULT, "TK_DEFAULT"},
    {TK_FOLDER_CLASS, "TK_FOLDER_CLASS"},
    {TK_CLASS_TEMPLATE, "TK_CLASS_TEMPLATE"},
    {TK_LINE_COMMENT, "TK_LINE_COMMENT"},
    {TK_BLOCK_COMMENT, "TK_BLOCK_COMMENT"},
    {TK_DOC_PREFIX_LINE, "TK_DOC_PREFIX_LINE"},
    {TK_DOC_PREFIX_BLOCK, "TK_DOC_PREFIX_BLOCK"},
    {TK_DOC_POSTFIX_LINE, "TK_DOC_POSTFIX_LINE"},
    {TK_DOC_POSTFIX_BLOCK, "TK_DOC_POSTFIX_BLOCK"},
    {TK_DOC_SCOPE_LINE, "TK_DOC_SCOPE_LINE"},
    {TK_DOC_SCOPE_BLOCK, "TK_DOC_SCOPE_BLOCK"},
    {TK_PATH, "TK_PATH"},
    {TK_UNDEF, "TK_UNDEF"},
    {TK_PATH_NAME_MISSING, "TK_PATH_NAME_MISSING"},
    {TK_PATH_NAME, "TK_PATH_NAME"},
    {TK_DEFINE, "TK_DEFINE"},
    {TK_IFDEF, "TK_IFDEF"},
    {TK_IFNDEF, "TK_IFNDEF"},
    {TK_ELSE, "TK_ELSE"},
    {TK_ENDIF, "TK_ENDIF"},
    {TK_IF, "TK_IF"},
    {TK_IFPATHEXISTS, "TK_IFPATHEXISTS"},
    {TK_IFNPATHEXISTS, "TK_IFNPATHEXISTS"},
    {TK_TEMPLATE_NAME, "TK_TEMPLATE_NAME"},
    {TK_MACRO_NAME, "TK_MACRO_NAME"},
    {TK_ARGUMENT, "TK_ARGUMENT"},
    {TK_EQ, "TK_EQ"},
    {TK_NE, "TK_NE"},
    {TK_LE, "TK_LE"},
    {TK_GE, "TK_GE"},
    {TK_COND_TRUE, "TK_COND_TRUE"},
    {TK_COND_FALSE, "TK_COND_FALSE"},
    {TK_MACRO_PLAIN, "TK_MACRO_PLAIN"},
    {TK_MACRO_CALL, "TK_MACRO_CALL"},
};

// "'x'" for every printable character, built once.
const std::array<std::string, 128>& CharacterNames() {
    static const std::array<std::string, 128> names = [] {
        // Entries outside 33 to 126 stay empty strings; TokenCodeName tests the same range before
        // it indexes, so it does not hand one out.
        std::array<std::string, 128> result;
        for (int c = 33; c < 127; ++c)
            result[static_cast<size_t>(c)] = std::string("'") + static_cast<char>(c) + "'";
        return result;
    }();
    return names;
}

} // namespace

const char* TokenCodeName(uint32_t code) {
    if (code == TK_NEWLINE)
        return "NEWLINE";
    // These bounds must match the loop in CharacterNames and keep the index inside the array: 61
    // gives "'='", while 10 was answered above.
    if (code > 32 && code < 127)
        return CharacterNames()[code].c_str();
    // TK_END, which is 0, is found here too; a reserved code such as 267 matches no entry and
    // falls through to "?".
    for (const NamedCode& named : namedCodes)
        if (named.code == code)
            return named.name;
    return "?";
}
