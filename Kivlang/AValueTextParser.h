#pragma once
// The value-text parser of the model-text front end, as the object model calls it: it reads the
// text of a value ("{1, 2, 3}", "\"abc\"", "Main.Model.Seg") into data of a value's type, in the
// context of that value, as the "Set Value" dialog and the value arguments of class operations
// need. The front end installs its parser when it starts; until then no value text can be read.

#include <string>

class AData;
class KivValue;

class AValueTextParser {
public:
    // Reads `text` into `target` for `value`: -1 when the text is rejected. May throw user
    // messages.
    using Function = int (*)(const std::string& text, KivValue& value, AData& target);

    // The installed parser, or null.
    static Function Get() { return s_function; }
    static void Install(Function function) { s_function = function; }

private:
    static inline Function s_function = nullptr;
};
