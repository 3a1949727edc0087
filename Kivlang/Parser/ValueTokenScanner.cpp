/*
 * Cuts the text at the parser's shared scanner position into a linked list of tokens, steered by a
 * table the caller supplies. ScanValueTokens takes one table step at a time, and the step's action
 * decides whether the text is dropped, counts as a line end or becomes a token through
 * ValueTokenList, which numbers and links it. Text that no row accepts is reported and passed
 * over, so the scan goes on if the report returns.
 */
#include "Kivlang/Parser/ValueTokenScanner.h"

#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/AScriptParser.h"
#include "Kivlang/ScannerMessages.h"
#include "core/Format.h"

#include <charconv>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

namespace {

// The text of an unexpected character as the messages show it: a control character by its
// code, so that a zero byte does not cut the message short.
std::string DescribeUnexpected(const std::string& text) {
    const auto c = text.size() == 1 ? static_cast<unsigned char>(text[0]) : 0x20;
    if ((c < 0x20 && c != '\n') || c == 0x7f)
        return StringPrintf("character : %#x", static_cast<int>(text[0]));
    return text;
}

// The tokens of one scan, appended one after another.
class ValueTokenList {
public:
    ValueTokenList(AScriptParser& parser, const AValueScanRules& rules) : m_parser(parser), m_rules(rules) {}

    void Append(uint32_t code, std::string_view text, const char* at) {
        const ScannerPosition& scanner = m_parser.Scanner();
        // The cursor is already past the token when the scan loop appends it, so the column comes
        // from its start, `at`.
        AToken* token = m_parser.NewToken(code, text, scanner.file, scanner.line, scanner.ColumnOf(at));
        token->SetIndex(m_last != nullptr ? m_last->GetIndex() + 1 : 0);
        if (m_last != nullptr)
            m_last->SetNext(token);
        else
            m_first = token;
        m_last = token;
    }
    AToken* Last() const { return m_last; }
    AToken* First() const { return m_first; }

    void Report(const AUsrIO::AStdUsrMsg& message) const {
        if (m_rules.report != nullptr)
            m_rules.report(message);
        else
            message.Report(__FILE__, __LINE__);
    }

    // The number of an integer or real token; a number out of range is reported and reads 0.
    template <typename Number> Number Read(std::string_view text) const {
        // On overflow from_chars leaves this 0 untouched, as for 2147483648 read as int32_t.
        Number number = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        // The second test catches text of which only the front part is a number.
        if (error != std::errc() || end != text.data() + text.size()) {
            const ScannerPosition& scanner = m_parser.Scanner();
            Report(AErrorScanner_ValueOutOfRange(std::string(text).c_str(), scanner.file.GetString(),
                                                 scanner.line));
        }
        return number;
    }

private:
    AScriptParser& m_parser;
    const AValueScanRules& m_rules;
    AToken* m_first = nullptr;
    AToken* m_last = nullptr;
};

// Where the scan goes on after text that no row takes, which began at `start` and ended at the
// step's end.
const char* EndOfUnexpectedText(const ScannerPosition& scanner, const char* start, const ALexScanStep& step,
                                bool keepsByteAfter) {
    // This reads a byte even at the end of the text, so one must be readable there; comparing with
    // End() tells it from a zero byte within the text.
    const char at = *step.end;
    // Stopping before the byte lets the next step scan it. That needs step.end > start, as
    // returning start would leave the cursor in place and loop forever.
    if (keepsByteAfter && step.end > start && at != '\n' && at != '\r' && at != '\0')
        return step.end;
    // A zero byte inside the text ends nothing: it goes with the text.
    return at == '\0' && step.end != scanner.End() ? step.end + 1 : step.GetRejectedEnd();
}

} // namespace

AToken* ScanValueTokens(AScriptParser& parser, const AValueScanRules& rules) {
    ScannerPosition& scanner = parser.Scanner();
    ValueTokenList tokens(parser, rules);
    while (!scanner.AtEnd()) {
        const char* start = scanner.cursor;
        const ALexScanStep step = ScanLexStep(*rules.table, start);
        if (!step.IsAccepted()) {
            const char* end = EndOfUnexpectedText(scanner, start, step, rules.keepsByteAfterUnexpectedText);
            scanner.cursor = end;
            const std::string text(start, end);
            tokens.Report(AErrorScanner_Unexpected(DescribeUnexpected(text).c_str(), scanner.file.GetString(),
                                                   scanner.line));
            // The line advances only after the report, so the message carries the line on which
            // the text began.
            if (text.find('\n') != std::string::npos)
                scanner.NextLine();
            continue;
        }
        scanner.cursor = step.end;
        const std::string_view text(start, static_cast<size_t>(step.end - start));
        switch (const uint16_t action = step.GetAction()) {
        case ValueScanSkip:
            break;
        case ValueScanLineEnd:
            scanner.NextLine();
            break;
        case ValueScanCharacter:
            // Without the cast, a byte such as 0xE9 would turn into a huge code where char is
            // signed, instead of 233.
            tokens.Append(static_cast<unsigned char>(*start), text, start);
            break;
        case LexValueInteger: {
            const int32_t number = tokens.Read<int32_t>(text);
            tokens.Append(LexValueInteger, text, start);
            tokens.Last()->SetIntValue(number);
            break;
        }
        case LexValueNumber: {
            const double number = tokens.Read<double>(text);
            tokens.Append(LexValueNumber, text, start);
            tokens.Last()->SetDoubleValue(number);
            break;
        }
        case ValueScanNotANumber:
            // This shares the code of real numbers, so only the value tells the two apart.
            tokens.Append(LexValueNumber, text, start);
            tokens.Last()->SetDoubleValue(std::numeric_limits<double>::quiet_NaN());
            break;
        case LexValueString:
            // The string row must match both delimiters, since one character is cut from each end:
            // five characters leave three. Unlike other tokens, this one carries decoded text.
            tokens.Append(LexValueString, DecodeStringLiteral(text.substr(1, text.size() - 2)), start);
            break;
        default:
            // Any other action serves directly as the token code.
            tokens.Append(action, text, start);
            break;
        }
    }
    // This closing token means that even an empty text yields a list.
    tokens.Append(0, "EOF", scanner.cursor);
    return tokens.First();
}
