/*
 * Sorts the words of the start line into a file to open, a macro to run, a factory number and the
 * text for the option parser. A first pass classifies each word with the help of the option table
 * and notes which words stand free of any option; a second pass can then tell, for each word,
 * whether a free one still follows. The remaining functions interpret option text and values and
 * keep no state.
 */
#include "gui/shell/KivanoCommandLine.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Strips every quote at both ends, not just one pair; a text of quotes alone becomes empty. The
// result is a view into the argument and lives no longer than it.
std::string_view Unquoted(std::string_view text) {
    while (!text.empty() && text.front() == '"')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '"')
        text.remove_suffix(1);
    return text;
}

// Whether the argument names an option of the table ("-ed", "/ed", "--editor", "--editor=x");
// `valueFollows` tells whether its value, if any, is the next argument.
bool IsOptionWord(const CProgramArgParser& parser, std::string_view argument, bool& valueFollows) {
    const bool isLong = argument.starts_with("--");
    // A word has to begin with one or two dashes; three are refused. On a refusal valueFollows is
    // left as it was.
    if (!argument.starts_with('-') || argument.starts_with("---"))
        return false;
    const std::size_t assign = argument.find('=');
    const std::string name(argument.substr(0, assign));
    // Steps over the dashes, so for "--editor=x" the name is "--editor" and matching starts at
    // "editor".
    const char* cursor = name.c_str() + std::min<std::size_t>(isLong ? 2 : 1, name.size());
    std::string matched;
    const std::int32_t index = parser.MatchOption(cursor, isLong, matched);
    // The whole name has to be used up by the match; a word that merely begins like an option is
    // not one.
    if (index < 0 || *cursor != '\0')
        return false;
    // Only the short form without "=" claims the next word: "-ed" does, "-ed=x" and "--editor" do
    // not.
    valueFollows = !isLong && assign == std::string_view::npos &&
                   parser.GetOptions()[static_cast<std::size_t>(index)].GetType() != ProgramArgOption::Flag;
    return true;
}

} // namespace

std::optional<std::string> ExtensionOf(std::string_view name) {
    // The last dot of the whole text counts, folders included: "a.b.kiv" gives "kiv", "a." gives
    // an empty extension, and "m.d/a" gives "d/a", which matches none of the known kinds.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    return std::string(name.substr(dot + 1));
}

void KivanoCommandLineInfo::ParseParam(std::string_view argument, bool flag, bool last) {
    if (flag)
        return;
    // Quotes go first, since a closing one would otherwise become part of the extension.
    const std::string_view bare = Unquoted(argument);
    const std::optional<std::string> extension = ExtensionOf(bare);
    if (!extension)
        return;
    const std::string kind = Lower(*extension);
    if (kind == "kiv" || kind == "zavuv" || kind == "kivproj") {
        // The first document is kept; it is opened when a document is also the line's last word.
        if (m_fileName.empty())
            m_fileName = std::string(bare);
        // The last document triggers the opening, but the first one is opened: for "a.kiv b.kiv"
        // the name stays a.kiv and the flag is set at b.kiv.
        if (last && !m_fileName.empty())
            m_fileOpen = true;
    } else if (kind == "kivmcr") {
        // A later macro file replaces an earlier one, and its place on the line does not matter.
        m_macroFile = std::string(bare);
    }
}

CProgramArgParser MakeKivanoOptionParser(const std::string& programName) {
    CProgramArgParser parser;
    // Each entry has this type and none is a Flag, so in ReadKivanoStartArguments any short option
    // without "=" claims the word after it, unless that word is itself an option.
    constexpr auto text = ProgramArgOption::Text;
    parser.AddOption("hl", "help", "", text, "Help file and topic link");
    parser.AddOption("ed", "editor", "Opens the file in the editor. ", text, "kiv-file:lineno");
    parser.AddOption("en", "editorname", "Opens the file constructing the object in the editor.", text,
                     "object-name");
    parser.AddOption("ob", "object", "Finds and shows the object in the Model Tree view.", text,
                     "object-name");
    parser.AddOption("cl", "class", "Opens the Kivlang Reference Manual entry for the specified class.", text,
                     "class-name");
    parser.AddOption("mc", "macro",
                     ("Executes a macro given as either a macro file, a string containing the macro or the "
                      "name of an KivStringVar object containing the macro. As program argument for " +
                      programName + " only the former makes sense.")
                         .c_str(),
                     text, "macro-file | macro-string | macro-string-object-name");
    parser.AddOption("xp", "os_explorer", "Opens an Explorer at the specified location.", text, "folderpath");
    parser.AddOption("ws", "kivworkspace", "Opens the workspace in the Kivano Modeling System. DEPRECATED!",
                     text, "zavuv-file");
    parser.AddOption("ni", "noninteractive",
                     ("Specifies not to enter interactive mode after startup macro commands. Active only "
                      "together with \"macro\" argument and only as a program argument for " +
                      programName + ".")
                         .c_str(),
                     text);
    parser.AddOption("cm", "command", "Sends special (internal) command to the Kivano Modeling System.", text,
                     "command-name");
    parser.AddOption("ms", "message", "Sends the specified message.", text, "????");
    parser.AddOption("op", "operation", "Executes the given operation (Run as default)", text, "object-name");
    parser.AddOption("co", "classoperation", "Executes the given classoperation", text, "????");
    return parser;
}

KivanoStartArguments ReadKivanoStartArguments(const CProgramArgParser& parser, int argc,
                                              const char* const* argv) {
    KivanoStartArguments result;
    // The list starts with a program name, as argv does, with "kivano" standing in when argv[0] is
    // absent.
    std::vector<const char*> optionWords{argc > 0 && argv[0] != nullptr ? argv[0] : "kivano"};
    // Every word of the line reaches the file-argument rule, option values too (a macro file
    // named by "mc" is the start-up macro as well; start-up runs it once).
    // A word is the line's last for the file rule when no free word follows it: the options and
    // their values after a model file leave it the document ("a.kiv -op Main.Study" opens a.kiv;
    // "a.kiv b.txt" does not).
    std::vector<std::string> words;
    // Runs parallel to words: each push to one needs a push to the other. True marks a word that
    // is neither an option, nor an option's value, nor begins with "-".
    std::vector<bool> free;
    bool valueFollows = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i] != nullptr ? argv[i] : "";
        words.emplace_back(argument);
        free.push_back(false);
        // Handled ahead of the table, and neither the word nor its value enters optionWords. The
        // value is stepped over even when it is wrong: "--factory-number 7" sets the error text
        // and 7 is not taken as a free word.
        if (argument == "--factory-number") {
            const std::string_view value = i + 1 < argc && argv[i + 1] != nullptr ? argv[i + 1] : "";
            if (value == "8" || value == "9")
                result.factoryNumber = value == "8" ? 8 : 9;
            else
                result.factoryNumberError = "--factory-number takes 8 or 9, not '" + std::string(value) + "'";
            // A missing or empty value is not stepped over; the non-empty check also guarantees
            // that argv[i + 1] exists.
            if (!value.empty()) {
                words.emplace_back(argv[++i]);
                free.push_back(false);
            }
            valueFollows = false;
            continue;
        }
        bool takesNext = false;
        if (IsOptionWord(parser, argument, takesNext)) {
            optionWords.push_back(argv[i]);
            valueFollows = takesNext;
            continue;
        }
        // A dashed word the table does not know still goes into the option text, where the parser
        // gets to see it.
        if (valueFollows || argument.starts_with('-'))
            optionWords.push_back(argv[i]);
        else
            free.back() = true;
        // An option claims one word at most, so the word after its value is judged afresh.
        valueFollows = false;
    }
    std::size_t freeAfter = 0; // the free words after word i
    for (std::size_t i = 0; i < words.size(); ++i)
        freeAfter += free[i] ? 1 : 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        freeAfter -= free[i] ? 1 : 0;
        // For "a.kiv -op Main.Study" one word is free, so the count is 0 at a.kiv and it counts as
        // last. For "a.kiv b.txt" the count at a.kiv is still 1, and b.txt is no document, so
        // nothing is opened.
        result.info.ParseParam(words[i], words[i].starts_with('-'), freeAfter == 0);
    }
    result.optionText = parser.ArgumentsToText(static_cast<int>(optionWords.size()), optionWords.data());
    return result;
}

bool HasNonInteractiveOption(const CProgramArgParser& parser, const std::string& optionText) {
    std::vector<ProgramArgOption> all, found, missing;
    std::string leftover;
    parser.Parse(optionText.c_str(), nullptr, all, found, missing, leftover);
    // Only the found list decides; the other results of Parse are dropped.
    return std::any_of(found.begin(), found.end(),
                       [](const ProgramArgOption& option) { return option.shortName == "ni"; });
}

std::string EditorTargetOf(std::string_view value) {
    std::string path(value);
    int line = 0;
    // Searches from the end, so a drive colon is not mistaken for a line number: in "C:\m\a.kiv"
    // the backslash comes first and the result is "C:\m\a.kiv(0)". "/m/a.kiv:7" gives
    // "/m/a.kiv(7)".
    for (std::size_t i = value.size(); i-- > 0;) {
        const char c = value[i];
        if (c == '/' || c == '\\')
            break;
        if (c == ':') {
            path = std::string(value.substr(0, i));
            const std::string_view number = value.substr(i + 1);
            int read = 0;
            const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), read);
            // Leading digits are enough, so "7x" gives 7. Text without digits, a negative number
            // or one too large for int gives 0, and the part after the colon is cut off all the
            // same.
            line = error == std::errc() && end != number.data() && read > 0 ? read : 0;
            break;
        }
    }
    return path + "(" + std::to_string(line) + ")";
}

bool LooksLikeMacroFile(std::string_view value) {
    const std::optional<std::string> extension = ExtensionOf(value);
    // A macro given as text also counts as a file candidate once it holds one of these characters,
    // whereas "Main.Run" does not.
    return (extension && Lower(*extension) == "kivmcr") ||
           value.find_first_of("/:\\") != std::string_view::npos;
}
