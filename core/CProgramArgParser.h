#pragma once
// CProgramArgParser: reads the argument texts of Kivano — the program's command line, the model
// loader's arguments and the arguments of class operations in macros — against a table of
// option definitions. It answers what was given for each option, which options were not given,
// and the text it could not use.
//
// The grammar:
//   -s, /s        a defined short name s; the value follows after blanks: "-f x.kivset"
//   --long=value  a defined long name; its value follows after "=" ("--long value" is not taken)
//   "text"        a quoted value (no escapes); {a {b} c} a brace block with its braces
//   ---"a\tb"     an escaped string (C-style escapes, \x with a hexadecimal number)
//   value = v2    joins a second value to the option that took the first ("-def N = v")
//   =/abs/path    after "=", a word starting with "/" is a value unless it names an option
//   -s -1         a negative number after "=" or after an option that takes a value is that value
// Only blank and tab separate tokens. Nothing is an error: what cannot be used goes to the
// leftover text, and the caller decides what to tell the user.

#include "core/ProgramArgOption.h"

#include <cstdint>
#include <string>
#include <vector>

struct ArgumentSpec;

class CProgramArgParser {
public:
    // The kinds of token an argument text is made of.
    enum class Token : std::int32_t {
        Unterminated = -1, // a quoted text, escaped string, brace block or prefix cut off by the end
        End = 0,
        ShortOption = 1,
        LongOption = 2,
        UndefinedOption = 3,
        Value = 4,
        Assign = 5,
    };
    // Where the parse stands after the tokens read so far.
    enum class State : std::int32_t {
        Idle,
        AfterShort,
        AfterLong,
        AfterLongAssign,
        AfterValue,
        AfterValueAssign
    };

    CProgramArgParser() = default;
    // Adds the table's rows in order up to the first row without a short name.
    explicit CProgramArgParser(const ArgumentSpec* table);
    virtual ~CProgramArgParser() = default;

    // Adds a definition. All texts but the short name may be null. The definition carries the
    // value hint as its value text. A short name or a (non-empty) long name that is already
    // defined is a programming error: the process ends with a message.
    void AddOption(const char* shortName, const char* longName = nullptr, const char* description = nullptr,
                   std::int32_t type = ProgramArgOption::Flag, const char* valueHint = nullptr);

    // Reads the argument text (null is the empty text). Empties and fills the outputs:
    // - programName (when given): the first word of the text, which is then not parsed;
    // - found: one record per option read, in the order read (an option given twice is there twice);
    // - all: per definition, a copy of its first found record, or a placeholder;
    // - missing: a copy of each definition that was not found;
    // - leftover: the text that could not be used, each piece followed by a blank.
    void Parse(const char* text, std::string* programName, std::vector<ProgramArgOption>& all,
               std::vector<ProgramArgOption>& found, std::vector<ProgramArgOption>& missing,
               std::string& leftover) const;

    // Reads one token at the cursor and moves the cursor past it. Every character consumed is
    // appended to raw; token receives the token's text. For an option, optionIndex receives the
    // position of its definition (-1 otherwise).
    Token ReadToken(const char*& cursor, std::string& token, std::string& raw,
                    std::int32_t& optionIndex) const;

    // The definition whose short name (longName false) or long name (true) starts at the cursor
    // and ends at the end of the text, a blank, a tab, a line break or "=". On a match its name
    // is appended to raw, the cursor moves past it and its position is answered; otherwise -1.
    std::int32_t MatchOption(const char*& cursor, bool longName, std::string& raw) const;

    // The argument text that Parse reads back as the given program arguments (argv without the
    // program name), for a platform that hands them over already split. An argument that is a
    // defined option ("-f", "/f", "-f=value", "--file", "--file=value") stays an option; every other argument
    // and every value after "=" becomes one value token, quoted or escaped where its characters
    // need it. So a path or a negative number is never taken for an option.
    std::string ArgumentsToText(int argc, const char* const* argv) const;

    // The definitions in the order added, and their descriptions (empty where none was given).
    const std::vector<ProgramArgOption>& GetOptions() const { return m_options; }
    const std::vector<std::string>& GetDescriptions() const { return m_descriptions; }

private:
    std::vector<ProgramArgOption> m_options;
    std::vector<std::string> m_descriptions;
};
