#pragma once
// ProgramArgOption: one option of an argument text. The parser holds one per definition (its
// names, type and value hint) and hands back one per option it read (the value written for it,
// checked against the option's type).

#include <cstdint>
#include <string>
#include <string_view>

class ProgramArgOption {
public:
    // The kinds of value an option takes. Other codes are accepted and never valid with a value.
    enum Type : std::int32_t {
        Flag = 0,       // takes no value; valid only without one
        Text = 1,       // any text
        Boolean = 2,    // "TRUE" or "FALSE" in any letter case
        Integer = 3,    // a 32-bit integer read from the start of the text
        Real = 4,       // a real number read from the start of the text
        ModelValue = 5, // a value in model language, read by the caller
    };

    // A placeholder: no names, type Flag, no value (and therefore valid), index -1.
    ProgramArgOption() = default;
    ProgramArgOption(std::string shortName, std::string longName, std::int32_t type)
        : shortName(std::move(shortName)), longName(std::move(longName)), type(type) {}

    // Sets the value fields from the text (null or empty: no value) by the option's type. A text
    // that begins and ends with a double quote keeps what lies between them as its value text;
    // integers and reals are read from the text as given, so a quoted number is not valid.
    // The index is reset to -1.
    void SetValue(const char* text);
    // The same for a text that may hold zero bytes (an escaped string can write them).
    void SetValue(std::string_view text);

    std::int32_t GetType() const { return type; }
    std::int32_t GetIntValue() const { return intValue; }
    const char* GetAssignedText() const { return assignedText.c_str(); }
    std::int32_t GetIndex() const { return index; }

    std::string shortName;
    std::string longName; // empty when the option has none
    // The argument text exactly as it was consumed for this option: blanks, prefixes, quotes
    // and escapes included.
    std::string rawText;
    std::int32_t type = Flag;
    bool valid = true; // whether the value suits the type
    std::string valueText;
    // The second value joined by "=" to the option's value ("-def NAME = value"); empty when none.
    std::string assignedText;
    double realValue = 0.0;
    std::int32_t intValue = 0; // also the boolean 0 or 1 (-1 for a text that is neither)
    // The position of the option's definition in the parser; -1 for definitions and placeholders.
    std::int32_t index = -1;
};
