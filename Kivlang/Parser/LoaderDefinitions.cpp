#include "Kivlang/Parser/LoaderDefinitions.h"

#include "Kivlang/Parser/AScriptParser.h"
#include "Kivlang/ScannerMessages.h"
#include "core/CProgramArgParser.h"
#include "core/Format.h"
#include "core/LogTarget.h"
#include "core/ProgramArgOption.h"

#include <cstdint>

namespace {

bool IsLetter(char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether the text is a name of model text: letters, digits and "_", and complete character
// references ("&#", digits, ";"), not starting with a digit.
bool IsIdentifier(std::string_view name) {
    if (name.empty() || IsDigit(name[0]))
        return false;
    for (size_t i = 0; i < name.size();) {
        if (IsLetter(name[i]) || IsDigit(name[i])) {
            ++i;
            continue;
        }
        if (name.compare(i, 2, "&#") != 0)
            return false;
        size_t k = i + 2;
        while (k < name.size() && IsDigit(name[k]))
            ++k;
        if (k == i + 2 || k >= name.size() || name[k] != ';')
            return false;
        i = k + 1;
    }
    return true;
}

// Whether a macro value stays on its own line of model text: no line break or zero byte, no
// comment opener outside a string literal, and no backslash at its end (a line join).
bool IsOneLineOfModelText(std::string_view value) {
    bool inString = false;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\n' || c == '\r' || c == '\0')
            return false;
        if (c == '"')
            inString = !inString;
        else if (!inString && c == '/' && i + 1 < value.size() &&
                 (value[i + 1] == '/' || value[i + 1] == '*'))
            return false;
    }
    return value.empty() || value.back() != '\\';
}

// A path as the inside of a string literal: the characters a literal cannot hold as numeric
// character references, which the scanner turns back into the characters.
std::string PathLiteralText(std::string_view path) {
    std::string text;
    for (const char c : path) {
        if (c == '"' || c == '\t' || c == '\n' || c == '\r')
            text += "&#" + std::to_string(static_cast<unsigned char>(c)) + ";";
        else
            text += c;
    }
    return text;
}

// The refused text as a message shows it: line breaks and tabs written as escapes.
std::string Shown(std::string_view text) {
    std::string shown;
    for (const char c : text) {
        if (c == '\n')
            shown += "\\n";
        else if (c == '\r')
            shown += "\\r";
        else if (c == '\t')
            shown += "\\t";
        else if (c == '\0')
            shown += "\\0";
        else
            shown += c;
    }
    return shown;
}

[[noreturn]] void Refuse(std::string_view text, int32_t line) {
    const std::string shown = Shown(text);
    AScriptParser::Raise(AErrorScanner_Unexpected(shown.c_str(), AScriptParser::VirtualFileName, line));
}

bool IsPathOption(const ProgramArgOption& option) {
    return option.shortName == "p";
}

} // namespace

void ParseLoaderOptions(std::string_view text, std::vector<ProgramArgOption>& definitions) {
    CProgramArgParser parser;
    parser.AddOption("def", "define", "Specifies Kivlang loader preprocessor definitions.",
                     ProgramArgOption::Text);
    parser.AddOption("p", "path", "Specifies Kivlang loader preprocessor path definition.",
                     ProgramArgOption::Text);
    const std::string copy(text);
    std::vector<ProgramArgOption> all;
    std::vector<ProgramArgOption> found;
    std::vector<ProgramArgOption> missing;
    std::string leftover;
    parser.Parse(copy.c_str(), nullptr, all, found, missing, leftover);
    if (!leftover.empty())
        LogTargets::Kivlang.Warning.Log(
            StringPrintf("Warning : arguments has no effect :\n  %s\n", leftover.c_str()));
    for (ProgramArgOption& option : found) {
        bool replaced = false;
        for (ProgramArgOption& entry : definitions) {
            if (entry.valueText == option.valueText) {
                entry = option;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            definitions.push_back(std::move(option));
    }
}

std::string BuildVirtualDefinitionsText(const std::vector<ProgramArgOption>& definitions) {
    std::string text;
    int32_t line = 1;
    for (const ProgramArgOption& entry : definitions) {
        const std::string& name = entry.valueText;
        const std::string& value = entry.assignedText;
        const bool isPath = IsPathOption(entry);
        if (name.empty() || (isPath && value.empty()))
            continue;
        if (!IsIdentifier(name))
            Refuse(name, line);
        if (isPath) {
            if (value.find('\0') != std::string::npos)
                Refuse(value, line);
            text += " #path " + name + " \"" + PathLiteralText(value) + "\"\n";
        } else {
            if (!IsOneLineOfModelText(value))
                Refuse(value, line);
            text += " #define " + name + " " + value + "\n";
        }
        ++line;
    }
    return text;
}
