#include "core/CProgramArgParser.h"

#include "core/ArgumentSpec.h"
#include "core/StringHelpers.h"
#include "core/TextEncoding.h"

#include <boost/numeric/conversion/cast.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// A word (a value or an undefined option) ends before these.
bool EndsWord(char c) {
    return c == '\0' || IsBlank(c) || c == '"' || c == '=' || c == '{';
}

// An option name ends before these.
bool EndsName(char c) {
    return c == '\0' || IsBlank(c) || c == '\n' || c == '=';
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// Consumes the rest of a word into token and raw.
void ReadWordRest(const char*& cursor, std::string& token, std::string& raw) {
    const char* start = cursor;
    while (!EndsWord(*cursor))
        ++cursor;
    token.append(start, cursor);
    raw.append(start, cursor);
}

// Appends the character in Kivano's byte encoding (UTF-8).
void AppendCharacter(std::string& out, std::uint32_t code) {
    std::u16string wide;
    if (code < 0x10000) {
        wide += static_cast<char16_t>(code);
    } else {
        wide += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
        wide += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    }
    out += WideToAnsi(wide);
}

// The number of a \x escape at the cursor: optional blanks, an optional sign, an optional "0x",
// hexadecimal digits. Without digits nothing is consumed and the number is 0. The character is
// written in UTF-8 (Kivano's byte texts are UTF-8); a negative number, a surrogate or one
// beyond U+10FFFF writes nothing.
void ReadHexEscape(const char*& cursor, std::string& out) {
    const char* p = cursor;
    while (IsBlank(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && IsHexDigit(p[2]))
        p += 2;
    if (!IsHexDigit(*p)) {
        out += '\0';
        return;
    }
    constexpr std::uint32_t beyond = 0x110000;
    std::uint32_t code = 0;
    for (; IsHexDigit(*p); ++p)
        code = code >= beyond ? beyond : code * 16 + static_cast<std::uint32_t>(HexDigitValue(*p));
    cursor = p;
    if ((negative && code != 0) || code >= beyond || (code >= 0xD800 && code <= 0xDFFF))
        return;
    AppendCharacter(out, code);
}

// Resolves one escape; the cursor stands after the backslash, on a character that is not the
// end of the text.
void ReadEscape(const char*& cursor, std::string& out) {
    const char c = *cursor++;
    switch (c) {
    case '"':
    case '\'':
    case '\\':
        out += c;
        break;
    case '0':
        out += '\0';
        break;
    case '?':
        out += '?';
        break;
    case 'a':
        out += '\a';
        break;
    case 'b':
        out += '\b';
        break;
    case 'f':
        out += '\f';
        break;
    case 'n':
        out += '\n';
        break;
    case 'r':
        out += '\r';
        break;
    case 't':
        out += '\t';
        break;
    case 'v':
        out += '\v';
        break;
    case 'x':
        ReadHexEscape(cursor, out);
        break;
    default: // an unknown escape drops the backslash and the character
        break;
    }
}

using Token = CProgramArgParser::Token;
using State = CProgramArgParser::State;

// What the parse does with a token in a state.
enum class Action {
    Finish,            // the text is read
    Begin,             // an option starts: state by its kind, it becomes current, pending += " " token
    Report,            // Idle, no current; leftover += pending " " token " "; pending emptied
    RecordEmptyFinish, // record the current option with no value; finish
    RecordEmptyBegin,  // record the current option with no value; then Begin with the new option
    RecordToken,       // record the current option with the token as value; AfterValue
    LeftoverToken,     // leftover += token " "; nothing else changes
    LongAssign,        // AfterLongAssign; pending += " =" (the current option waits for its value)
    ValueAssign,       // AfterValueAssign, no current option; pending += " ="
    DropFinish,        // leftover += pending "  "; finish
    DropBegin,         // leftover += pending " "; then Begin with the new option
    Abandon,           // Idle, no current; leftover += token " "; pending emptied
    AssignToLast,      // the last found record takes the token as its assigned text; Idle
};

// Columns: End, an option (short or long), UndefinedOption, Value, Assign.
constexpr Action kActions[6][5] = {
    /* Idle */ {Action::Finish, Action::Begin, Action::Report, Action::Report, Action::Report},
    /* AfterShort */
    {Action::RecordEmptyFinish, Action::RecordEmptyBegin, Action::Report, Action::RecordToken,
     Action::LeftoverToken},
    /* AfterLong */
    {Action::RecordEmptyFinish, Action::RecordEmptyBegin, Action::Report, Action::Report, Action::LongAssign},
    /* AfterLongAssign */
    {Action::DropFinish, Action::DropBegin, Action::Report, Action::RecordToken, Action::LeftoverToken},
    /* AfterValue */ {Action::Finish, Action::Begin, Action::Abandon, Action::Abandon, Action::ValueAssign},
    /* AfterValueAssign */
    {Action::DropFinish, Action::DropBegin, Action::Report, Action::AssignToLast, Action::LeftoverToken},
};

int ActionColumn(Token kind) {
    switch (kind) {
    case Token::End:
        return 0;
    case Token::ShortOption:
    case Token::LongOption:
        return 1;
    case Token::UndefinedOption:
        return 2;
    case Token::Value:
        return 3;
    default:
        return 4;
    }
}

// The first word of a command line: leading bytes outside 0x21..0x7E are skipped; a quoted
// name runs to the next double quote (or the end) and keeps its quotes.
std::string ReadProgramName(const char*& cursor) {
    auto isGraphic = [](char c) { return c >= 0x21 && c <= 0x7E; };
    while (*cursor != '\0' && !isGraphic(*cursor))
        ++cursor;
    const char* start = cursor;
    if (*cursor == '"') {
        const char* close = std::strchr(cursor + 1, '"');
        cursor = close != nullptr ? close + 1 : cursor + std::strlen(cursor);
    } else {
        while (isGraphic(*cursor))
            ++cursor;
    }
    return std::string(start, cursor);
}

[[noreturn]] void DuplicateOption(const char* kind, const char* name) {
    std::fprintf(stderr, "Kivano: the option %s name \"%s\" is defined twice in one option table.\n", kind,
                 name);
    std::abort();
}

// A minus sign and a decimal number that fills the whole word: "-1", "-.5", "-2.5e-3".
bool IsNegativeNumber(const std::string& word) {
    if (word.size() < 2 || word[0] != '-' ||
        !(std::isdigit(static_cast<unsigned char>(word[1])) || word[1] == '.'))
        return false;
    double value = 0.0;
    const char* end = word.data() + word.size();
    // Out of range is still a number: the option's type decides what it is worth.
    return std::from_chars(word.data(), end, value).ptr == end;
}

// Appends the text as one value token: a plain word where it can stand as one, a quoted text
// where it holds no double quote, an escaped string otherwise.
void AppendValueToken(std::string& out, std::string_view value) {
    const bool plainWord = !value.empty() && value.front() != '-' && value.front() != '/' &&
                           value.find_first_of(" \t\"={") == std::string_view::npos;
    if (plainWord) {
        out += value;
        return;
    }
    if (value.find('"') == std::string_view::npos) {
        out += '"';
        out += value;
        out += '"';
        return;
    }
    out += "---\"";
    for (const char c : value) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
}

} // namespace

CProgramArgParser::CProgramArgParser(const ArgumentSpec* table) {
    for (const ArgumentSpec* row = table; row != nullptr && !row->shortName.IsEmpty(); ++row)
        AddOption(row->shortName.GetString(), row->longName.GetString(), row->description.GetString(),
                  row->type, row->valueHint.GetString());
}

void CProgramArgParser::AddOption(const char* shortName, const char* longName, const char* description,
                                  std::int32_t type, const char* valueHint) {
    if (shortName == nullptr)
        shortName = "";
    // A definition without a long name cannot be written in the long form, so empty long names
    // never clash with each other.
    const bool hasLongName = longName != nullptr && *longName != '\0';
    for (const ProgramArgOption& option : m_options) {
        if (StrCompare(option.shortName, shortName) == 0)
            DuplicateOption("short", shortName);
        if (hasLongName && StrCompare(option.longName, longName) == 0)
            DuplicateOption("long", longName);
    }
    ProgramArgOption definition(shortName, hasLongName ? longName : "", type);
    definition.SetValue(valueHint);
    m_options.push_back(std::move(definition));
    m_descriptions.emplace_back(description != nullptr ? description : "");
}

std::int32_t CProgramArgParser::MatchOption(const char*& cursor, bool longName, std::string& raw) const {
    for (std::size_t i = 0; i < m_options.size(); ++i) {
        const std::string& name = longName ? m_options[i].longName : m_options[i].shortName;
        if (name.empty() || std::strncmp(cursor, name.c_str(), name.size()) != 0 ||
            !EndsName(cursor[name.size()]))
            continue;
        raw += name;
        cursor += name.size();
        return boost::numeric_cast<std::int32_t>(i);
    }
    return -1;
}

CProgramArgParser::Token CProgramArgParser::ReadToken(const char*& cursor, std::string& token,
                                                      std::string& raw, std::int32_t& optionIndex) const {
    token.clear();
    optionIndex = -1;
    while (IsBlank(*cursor))
        raw += *cursor++;
    const char* const start = cursor;
    auto consumed = [&] { raw.append(start, cursor); };

    switch (*cursor) {
    case '\0':
        return Token::End;
    case '=':
        ++cursor;
        consumed();
        token = "=";
        return Token::Assign;
    case '"': {
        const char* close = std::strchr(cursor + 1, '"');
        if (close == nullptr) {
            token = cursor + 1;
            cursor += std::strlen(cursor);
            consumed();
            return Token::Unterminated;
        }
        token.assign(cursor + 1, close);
        cursor = close + 1;
        consumed();
        return Token::Value;
    }
    case '{': {
        int depth = 0;
        do {
            if (*cursor == '{')
                ++depth;
            else if (*cursor == '}')
                --depth;
            ++cursor;
        } while (depth > 0 && *cursor != '\0');
        token.assign(start, cursor);
        consumed();
        return depth == 0 ? Token::Value : Token::Unterminated;
    }
    default:
        break;
    }

    if (std::strncmp(cursor, "---", 3) == 0) {
        if (cursor[3] != '"') { // a word that starts with three dashes
            cursor += 3;
            consumed();
            token = "---";
            ReadWordRest(cursor, token, raw);
            return Token::Value;
        }
        // An escaped string, up to the next double quote that is not escaped.
        cursor += 4;
        const char* const body = cursor;
        std::string resolved;
        while (*cursor != '"') {
            if (*cursor == '\0' || (*cursor == '\\' && cursor[1] == '\0')) {
                cursor += std::strlen(cursor);
                token.assign(body, cursor);
                consumed();
                return Token::Unterminated;
            }
            if (*cursor == '\\') {
                ++cursor;
                ReadEscape(cursor, resolved);
            } else {
                resolved += *cursor++;
            }
        }
        ++cursor;
        consumed();
        token = std::move(resolved);
        return Token::Value;
    }

    if (*cursor == '-' || *cursor == '/') {
        const bool isLong = cursor[0] == '-' && cursor[1] == '-';
        cursor += isLong ? 2 : 1;
        consumed();
        token.assign(start, cursor);
        if (*cursor == '\0')
            return Token::Unterminated;
        optionIndex = MatchOption(cursor, isLong, raw);
        if (optionIndex >= 0) {
            token += isLong ? m_options[optionIndex].longName : m_options[optionIndex].shortName;
            return isLong ? Token::LongOption : Token::ShortOption;
        }
        // The character after the prefix belongs to the undefined option whatever it is.
        token += *cursor;
        raw += *cursor++;
        ReadWordRest(cursor, token, raw);
        return Token::UndefinedOption;
    }

    ReadWordRest(cursor, token, raw);
    return Token::Value;
}

void CProgramArgParser::Parse(const char* text, std::string* programName, std::vector<ProgramArgOption>& all,
                              std::vector<ProgramArgOption>& found, std::vector<ProgramArgOption>& missing,
                              std::string& leftover) const {
    all.clear();
    found.clear();
    missing.clear();
    leftover.clear();

    const char* cursor = text != nullptr ? text : "";
    if (programName != nullptr)
        *programName = ReadProgramName(cursor);

    State state = State::Idle;
    std::int32_t current = -1;
    // The text of the option construct being read, kept to report it when it cannot be used.
    std::string pending;
    std::string raw;
    std::string token;

    auto record = [&](std::string_view value) {
        const ProgramArgOption& definition = m_options[current];
        ProgramArgOption option(definition.shortName, definition.longName, definition.type);
        option.rawText = std::move(raw);
        raw.clear();
        option.SetValue(value);
        option.index = current;
        found.push_back(std::move(option));
        // What made a record is used; it never reaches the leftover text.
        pending.clear();
    };
    auto begin = [&](Token kind, std::int32_t optionIndex) {
        state = kind == Token::ShortOption ? State::AfterShort : State::AfterLong;
        current = optionIndex;
        pending += ' ';
        pending += token;
    };
    auto toIdle = [&] {
        state = State::Idle;
        current = -1;
        pending.clear();
    };

    for (;;) {
        std::int32_t optionIndex = -1;
        Token kind = ReadToken(cursor, token, raw, optionIndex);
        // Where a value must or may follow, an absolute path is that value unless it names a
        // defined option: after "=" ("-p PARTS=/models/parts", "--file=/data/x.kivset") and after
        // a short option that takes a value ("-f /data/x.kivset").
        // So is a negative number there ("-s -1", "--count=-4"): a number is never an option's
        // name.
        if (kind == Token::UndefinedOption && (token.starts_with('/') || IsNegativeNumber(token)) &&
            (state == State::AfterLongAssign || state == State::AfterValueAssign ||
             (state == State::AfterShort && m_options[current].type != ProgramArgOption::Flag)))
            kind = Token::Value;
        if (kind == Token::Unterminated) {
            leftover += token;
            continue;
        }
        bool finished = false;
        switch (kActions[static_cast<int>(state)][ActionColumn(kind)]) {
        case Action::Finish:
            finished = true;
            break;
        case Action::Begin:
            begin(kind, optionIndex);
            break;
        case Action::Report:
            leftover += pending + ' ' + token + ' ';
            toIdle();
            break;
        case Action::RecordEmptyFinish:
            record({});
            finished = true;
            break;
        case Action::RecordEmptyBegin:
            record({});
            begin(kind, optionIndex);
            break;
        case Action::RecordToken:
            record(token);
            state = State::AfterValue;
            current = -1;
            break;
        case Action::LeftoverToken:
            leftover += token + ' ';
            break;
        case Action::LongAssign:
            state = State::AfterLongAssign;
            pending += ' ' + token;
            break;
        case Action::ValueAssign:
            state = State::AfterValueAssign;
            current = -1;
            pending += ' ' + token;
            break;
        case Action::DropFinish:
            leftover += pending + "  ";
            finished = true;
            break;
        case Action::DropBegin:
            leftover += pending + ' ';
            pending.clear();
            begin(kind, optionIndex);
            break;
        case Action::Abandon:
            leftover += token + ' ';
            toIdle();
            break;
        case Action::AssignToLast:
            found.back().assignedText = token;
            found.back().rawText += raw;
            raw.clear();
            toIdle();
            break;
        }
        if (finished)
            break;
    }

    for (const ProgramArgOption& definition : m_options) {
        const auto first = std::find_if(found.begin(), found.end(), [&](const ProgramArgOption& option) {
            return option.shortName == definition.shortName;
        });
        if (first != found.end()) {
            all.push_back(*first);
        } else {
            all.emplace_back();
            missing.push_back(definition);
        }
    }
}

std::string CProgramArgParser::ArgumentsToText(int argc, const char* const* argv) const {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (!text.empty())
            text += ' ';
        const std::string_view argument = argv[i] != nullptr ? argv[i] : "";
        const bool isLong = argument.starts_with("--");
        const std::size_t prefix = isLong ? 2 : 1;
        const std::size_t assign = argument.find('=');
        const std::string name(argument.substr(0, assign));
        const char* cursor = name.c_str() + std::min(prefix, name.size());
        std::string matched;
        const bool isOption = (argument.starts_with('-') || argument.starts_with('/')) &&
                              !argument.starts_with("---") && MatchOption(cursor, isLong, matched) >= 0 &&
                              *cursor == '\0';
        if (!isOption) {
            AppendValueToken(text, argument);
            continue;
        }
        text += name;
        if (assign != std::string_view::npos) {
            // A long option takes its value after "=", a short one after a blank.
            text += isLong ? '=' : ' ';
            AppendValueToken(text, argument.substr(assign + 1));
        }
    }
    return text;
}
