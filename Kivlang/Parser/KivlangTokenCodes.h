#pragma once
// The token codes of Kivlang model text: one table for the scanner, the preprocessor and the
// model grammar. A one-character token ("=", "{", ";", ...) carries the character's own code,
// and a line end carries 10. Codes 267, 268, 270, 275, 299 and 308 are reserved and never made.

#include <cstdint>

enum KivlangTokenCode : uint32_t {
    TK_END = 0,                 // "nullptr": the last token of the preprocessor's output
    TK_NEWLINE = 10,            // a line end; its text is the character
    TK_INT = 258,               // integer literal
    TK_FLOAT = 259,             // floating literal
    TK_STRING = 260,            // string literal; the text holds the characters between the quotes
    TK_IDENT = 261,             // a name that is no macro, path definition or class template
    TK_DIRECTIVE = 262,         // "#" and a name that is no known directive
    TK_PASTE = 263,             // names joined by "##"
    TK_INCLUDE_BEGIN = 264,     // "#include": before the tokens of an included file
    TK_INCLUDE_END = 265,       // "EOF": after the tokens of an included file
    TK_INCLUDE = 266,           // "#include" and "#import"
    TK_EOF = 269,               // "EOF": the end of a text; after the main file in the output
    TK_VAR = 271,               // "#var"
    TK_DEFAULT = 272,           // "#default"
    TK_FOLDER_CLASS = 273,      // "KivFolder": where a class-template instance begins
    TK_CLASS_TEMPLATE = 274,    // "#class_template"
    TK_LINE_COMMENT = 276,      // "//" or "////" comment (no token record)
    TK_BLOCK_COMMENT = 277,     // "/*" or "/***" comment (no token record)
    TK_DOC_PREFIX_LINE = 278,   // "///"
    TK_DOC_PREFIX_BLOCK = 279,  // "/**"
    TK_DOC_POSTFIX_LINE = 280,  // "///<"
    TK_DOC_POSTFIX_BLOCK = 281, // "/**<"
    TK_DOC_SCOPE_LINE = 282,    // "///^"
    TK_DOC_SCOPE_BLOCK = 283,   // "/**^"
    TK_PATH = 284,              // "#path"
    TK_UNDEF = 285,             // "#undef"
    TK_PATH_NAME_MISSING = 286, // name of a path definition whose path does not exist
    TK_PATH_NAME = 287,         // name of a path definition whose path exists
    TK_DEFINE = 288,            // "#define"
    TK_IFDEF = 289,             // "#ifdef"
    TK_IFNDEF = 290,            // "#ifndef"
    TK_ELSE = 291,              // "#else"
    TK_ENDIF = 292,             // "#endif"
    TK_IF = 293,                // "#if"
    TK_IFPATHEXISTS = 294,      // "#ifpathexists"
    TK_IFNPATHEXISTS = 295,     // "#ifnpathexists"
    TK_TEMPLATE_NAME = 296,     // name of a class template
    TK_MACRO_NAME = 297,        // name of a macro
    TK_ARGUMENT = 298,          // "#argument"
    TK_EQ = 300,                // "=="
    TK_NE = 301,                // "!="
    TK_LE = 302,                // "<="
    TK_GE = 303,                // ">="
    TK_COND_TRUE = 304,         // a condition that holds (inside the preprocessor)
    TK_COND_FALSE = 305,        // a condition that fails (inside the preprocessor)
    TK_MACRO_PLAIN = 306,       // a macro without parameters (inside the preprocessor)
    TK_MACRO_CALL = 307,        // a macro with parameters (inside the preprocessor)
};

// The name of a token code ("TK_IDENT"), the character itself for a one-character token ("'='"),
// "NEWLINE" for a line end, and "?" for a code that no token carries.
const char* TokenCodeName(uint32_t code);
