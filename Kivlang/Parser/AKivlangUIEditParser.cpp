/*
 * Fills an existing data array from a typed value such as {1, 2.5, -3}. NextTokenCode cuts the
 * text into tokens, and the grammar's handlers check the braces against the array's dimensions and
 * write scalars at m_elementIndex. OnItem and OnVectorEnd count per nesting depth, OnElement moves
 * the index on, and OnInput checks the total at the end. Failures are reported and then thrown, so
 * a handler that goes on has passed its checks.
 */
#include "Kivlang/Parser/AKivlangUIEditParser.h"

#include "Kivlang/ExpressionMessages.h"
#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/ALexScan.h"
#include "Kivlang/ParserMessages.h"
#include "Kivlang/ScannerMessages.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace {

AKivlangUIEditParser_Implementation* s_current = nullptr;

constexpr uint16_t SkipAction = 0;
// The character's own code becomes the token code, so '-' gives 45. Such codes stay below 256,
// clear of the value tokens, which start at 258.
constexpr uint16_t CharacterAction = 1;

// The minus is a token of its own, so numbers reach the handlers unsigned and the sign comes as
// their `negative` argument.
const ALexTable& EditLexTable() {
    static const ALexTable::Handle table =
        MakeValueLexTable({{"[ \t]+", SkipAction},
                           {"[\n\r]", AKivlangUIEditParser_Implementation::TokenLineEnd},
                           {"[\\-{},]", CharacterAction}});
    return *table;
}

// Succeeds only when the whole text was used and the value fits T: as int32_t, 2147483647 is read
// and 2147483648 is not.
template <typename T> bool ReadNumber(std::string_view text, T& number) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace

int kivuiedit_parse(AKivlangUIEditParser_Implementation& parser);

// --- Scanner -----------------------------------------------------------------------------------

int AKivlangUIEditParser_Implementation::NextTokenCode() {
    const ALexTable& table = EditLexTable();
    while (scanner_.HasText() && *scanner_.cursor != '\0') {
        const char* start = scanner_.cursor;
        const ALexScanStep step = ScanLexStep(table, start);
        const char* p = step.end;
        if (!step.IsAccepted()) {
            // No token: the offending character alone is the syntax error's token.
            const char* end = step.GetRejectedEnd();
            scanner_.cursor = end;
            m_current = &m_tokens.emplace_back(static_cast<uint32_t>(-1),
                                               std::string_view(start, end - start), scanner_.file, 0);
            OnSyntaxError();
        }
        scanner_.cursor = p;
        const std::string_view text(start, static_cast<size_t>(p - start));
        const uint16_t action = step.GetAction();
        if (action == SkipAction)
            continue;
        const int code = action == CharacterAction ? static_cast<unsigned char>(*start) : action;
        const std::string kept =
            action == TokenString ? DecodeStringLiteral(text.substr(1, text.size() - 2)) : std::string(text);
        // A deque keeps its elements in place when it grows at the end, so the token pointers held
        // by m_current and the grammar's symbols stay valid.
        m_current = &m_tokens.emplace_back(static_cast<uint32_t>(code), kept, scanner_.file, 0);
        return code;
    }
    m_current = &m_tokens.emplace_back(0u, std::string_view("EOF"), scanner_.file, 0);
    return 0;
}

// --- Actions -----------------------------------------------------------------------------------

void AKivlangUIEditParser_Implementation::SizeError() {
    AError_UIEditArraySizeError(m_object != nullptr ? m_object->GetDefiningToken() : nullptr, m_data)
        .Report(__FILE__, __LINE__);
    // Report may return, depending on the settings; this throw keeps the [[noreturn]] promise on
    // which the callers rely.
    throw AError_UIEditArraySizeError(m_object != nullptr ? m_object->GetDefiningToken() : nullptr, m_data);
}

void AKivlangUIEditParser_Implementation::IllegalConversion(const char* sourceClass) {
    const KivRuntimeClass* source = sourceClass[0] == 'I'   ? KivInt::GetRuntimeClass()
                                    : sourceClass[0] == 'F' ? KivFloat::GetRuntimeClass()
                                    : sourceClass[0] == 'E' ? KivEnum::GetRuntimeClass()
                                                            : KivString::GetRuntimeClass();
    const KivRuntimeClass* target = m_object != nullptr ? m_object->GetDynamicRuntimeClass() : nullptr;
    AError_IllegalTypeConversion(AUsrIO::FatalError, m_current, source, target, "")
        .Report(__FILE__, __LINE__);
    throw AError_IllegalTypeConversion(AUsrIO::FatalError, m_current, source, target, "");
}

// Quotes the token in m_current, so a caller must have that point at the offending token first.
void AKivlangUIEditParser_Implementation::OnSyntaxError() {
    const std::string text(AToken::TextOf(m_current));
    AErrorScanner_Unexpected(text.c_str(), FileName, 0).Report(__FILE__, __LINE__);
    throw AErrorScanner_Unexpected(text.c_str(), FileName, 0);
}

void AKivlangUIEditParser_Implementation::GrowStacks(void** states, std::size_t stateSize,
                                                     AUIEditSymbol** symbols, long count, long* capacity) {
    if (!m_stacks.Grow(states, stateSize, symbols, count, capacity)) {
        m_exhausted = true;
        OnSyntaxError();
    }
}

// Without a slot the handlers still check the type but store nothing, which keeps writes inside
// the array; OnInput then finds the surplus.
bool AKivlangUIEditParser_Implementation::HasElementSlot() const {
    return m_data != nullptr && m_elementIndex < m_data->GetCount();
}

// m_depth starts at -1, so the outermost brace is depth 0. With two entries in m_itemCounts the
// test below still lets depth 2 pass, but OnItem accepts only depths 0 and 1.
void AKivlangUIEditParser_Implementation::OnOpen() {
    ++m_depth;
    if (m_depth > static_cast<int>(m_itemCounts.size()))
        SizeError();
}

void AKivlangUIEditParser_Implementation::OnItem() {
    if (m_depth < 0 || m_depth >= static_cast<int>(m_itemCounts.size()))
        SizeError();
    int32_t& count = m_itemCounts[static_cast<size_t>(m_depth)];
    if (count >= m_data->GetSize(m_depth))
        SizeError();
    ++count;
}

// Too few items fail here, as OnItem only stops too many. The count returns to 0 for the next
// vector at this depth: in {{1, 2}, {3, 4}} the inner count reaches 2 twice.
void AKivlangUIEditParser_Implementation::OnVectorEnd() {
    int32_t& count = m_itemCounts[static_cast<size_t>(m_depth)];
    if (count != m_data->GetSize(m_depth))
        SizeError();
    count = 0;
    --m_depth;
}

// The digits must fit int32_t before the sign is applied and whatever the element type, so
// 3000000000 is refused for real data too, while 3000000000.0 goes through OnNumber.
void AKivlangUIEditParser_Implementation::OnInteger(AToken* token, bool negative) {
    const std::string_view text = token->GetText().GetView();
    int32_t number = 0;
    if (!ReadNumber(text, number)) {
        AErrorScanner_ValueOutOfRange(std::string(text).c_str(), FileName, 0).Report(__FILE__, __LINE__);
        throw AErrorScanner_ValueOutOfRange(std::string(text).c_str(), FileName, 0);
    }
    const int type = m_data->GetElementType();
    if (type != ADataDouble && type != ADataInt)
        IllegalConversion("Int");
    if (!HasElementSlot())
        return;
    // Converted before it is negated, so -0 typed for real data stays a negative zero; negating
    // the integer 0 would lose the sign.
    if (type == ADataDouble)
        m_data->DoubleElements()[m_elementIndex] = negative ? -static_cast<double>(number) : number;
    else
        m_data->IntElements()[m_elementIndex] = negative ? -number : number;
}

void AKivlangUIEditParser_Implementation::OnNumber(AToken* token, bool negative) {
    const std::string_view text = token->GetText().GetView();
    double number = 0.0;
    if (!ReadNumber(text, number)) {
        AErrorScanner_ValueOutOfRange(std::string(text).c_str(), FileName, 0).Report(__FILE__, __LINE__);
        throw AErrorScanner_ValueOutOfRange(std::string(text).c_str(), FileName, 0);
    }
    if (m_data->GetElementType() != ADataDouble)
        IllegalConversion("Float");
    if (HasElementSlot())
        m_data->DoubleElements()[m_elementIndex] = negative ? -number : number;
}

// The words inf and nan are tested first, so they are refused for enumeration data even if a state
// had such a name.
void AKivlangUIEditParser_Implementation::OnIdentifier(AToken* token, bool negative) {
    const std::string_view text = token->GetText().GetView();
    // The words in which Kivano writes numbers that are not finite (see ANumberFormat.h).
    const bool infinity = text == "inf";
    if (infinity || text == "nan") {
        if (m_data->GetElementType() != ADataDouble)
            IllegalConversion("Float");
        const double number =
            infinity ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
        if (HasElementSlot())
            m_data->DoubleElements()[m_elementIndex] = negative ? -number : number;
        return;
    }
    if (negative) {
        // Only numbers take a sign: the name is where the text went wrong.
        m_current = token;
        OnSyntaxError();
    }
    if (m_data->GetElementType() != ADataEnum)
        IllegalConversion("Enum");
    if (HasElementSlot() && m_data->ElementFromText(text, m_elementIndex) != 1)
        IllegalConversion("Enum");
}

void AKivlangUIEditParser_Implementation::OnString(AToken* token) {
    const int type = m_data->GetElementType();
    if (type != ADataString && type != ADataFile)
        IllegalConversion("String");
    if (HasElementSlot() && m_data->ElementFromText(token->GetText().GetView(), m_elementIndex) != 1)
        IllegalConversion("String");
}

// Catches input whose braces matched but held too little: {1, 2} for a 2 by 2 array meets the
// outer count of 2, yet leaves the index at 2 where 4 elements are due.
void AKivlangUIEditParser_Implementation::OnInput() {
    if (m_elementIndex != m_data->GetCount())
        SizeError();
}

// --- Holder ------------------------------------------------------------------------------------

AKivlangUIEditParser::AKivlangUIEditParser()
    : m_implementation(std::make_unique<AKivlangUIEditParser_Implementation>()) {
    s_current = m_implementation.get();
}

AKivlangUIEditParser::~AKivlangUIEditParser() {
    // If a parser made later has taken over the registration, an older one that ends must leave it
    // alone.
    if (s_current == m_implementation.get())
        s_current = nullptr;
}

AKivlangUIEditParser_Implementation* AKivlangUIEditParser::GetCurrent() {
    return s_current;
}

int AKivlangUIEditParser::Parse(KivValue* object, AData* data, std::string_view text) {
    return m_implementation->Parse(object, data, text);
}

// The parser lives just for this call, so its destructor clears the registration even when a
// problem is thrown. Both failure codes of Parse, 1 and 2, become -1.
int ParseValueEditText(const std::string& text, KivValue& value, AData& target) {
    AKivlangUIEditParser parser;
    return parser.Parse(&value, &target, text) == 0 ? 0 : -1;
}
