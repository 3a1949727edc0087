/*
 * Turns the text given for an option into its typed value: each call first resets the value
 * fields, then strips one pair of enclosing quotes and converts by type, leaving valid false
 * unless a branch accepts the text.
 */
#include "core/ProgramArgOption.h"

#include "core/StringHelpers.h"

void ProgramArgOption::SetValue(const char* text) {
    SetValue(text == nullptr ? std::string_view() : std::string_view(text));
}

void ProgramArgOption::SetValue(std::string_view text) {
    valid = false;
    valueText.clear();
    realValue = 0.0;
    intValue = 0;
    index = -1;

    if (text.empty()) {
        valid = type == Flag;
        return;
    }

    valueText = text;
    if (valueText.front() == '"' && valueText.back() == '"') {
        // A lone quote character passes the test as both first and last; after this step it is
        // empty, so nothing is left to erase.
        valueText.pop_back();
        if (!valueText.empty())
            valueText.erase(0, 1);
    }

    switch (type) {
    case Text:
    case ModelValue:
        valid = true;
        break;
    case Boolean:
        if (StrCompareNoCase(valueText, "FALSE") == 0) {
            intValue = 0;
            valid = true;
        } else if (StrCompareNoCase(valueText, "TRUE") == 0) {
            intValue = 1;
            valid = true;
        } else {
            intValue = -1;
        }
        break;
    case Integer: // read from the text as handed in, quotes and all
        valid = ParseInt(intValue, std::string(text).c_str());
        break;
    case Real:
        valid = ParseDouble(realValue, std::string(text).c_str());
        break;
    default:
        break;
    }
}
