#pragma once
// AKivlangUIEditParser: reads a value that a user types for a model value ("Set Value", or the
// value argument of a class operation in a macro) straight into a data array of the shape the
// value already has:
//
//   3      -2.5      "text"      Green      {1, 2.5, -3}      {{1, 2}, {3, 4}}      {inf, -inf, nan}
//
// A scalar, or braces whose nesting and counts match the array's dimensions exactly. Integers
// fill integer and real data, reals real data, names enumeration data (a state of the value's
// enumeration), strings string and file data (a numeric character reference in a string stands
// for its character, as in model text). The names inf and nan, as Kivano writes values that are
// not finite, fill real data. Every problem is a fatal error on the edited value.
//
// Only one edit is read at a time: while a parser exists its implementation is the process-wide
// current one.

#include "Kivlang/Parser/AGrammarStacks.h"
#include "Kivlang/Parser/ALexScan.h"
#include "Kivlang/Parser/AParser.h"
#include "Kivlang/Parser/AToken.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class AData;
class KivValue;

// The value of a grammar symbol: the token it yields.
struct AUIEditSymbol {
    AToken* token = nullptr;
};

class AKivlangUIEditParser_Implementation : public AParser {
public:
    enum TokenCode : int {
        TokenLineEnd = 10,
        TokenIdentifier = LexValueIdentifier,
        TokenInteger = LexValueInteger,
        TokenNumber = LexValueNumber,
        TokenString = LexValueString,
    };
    static constexpr const char* FileName = "Edit std::string";

    // 0 accepted, 1 syntax error, 2 parse stack exhausted (when reports do not end the parse).
    int Parse(KivValue* object, AData* data, std::string_view text);
    AToken* GetCurrentToken() const { return m_current; }

    // --- The grammar's side -----------------------------------------------------------------
    int NextTokenCode();
    void OnOpen();
    void OnItem();
    void OnVectorEnd();
    void OnInteger(AToken* token, bool negative);
    void OnNumber(AToken* token, bool negative);
    // A name: a state of enumeration data, or inf or nan (`negative`: after a minus) for real data.
    void OnIdentifier(AToken* token, bool negative);
    void OnString(AToken* token);
    void OnElement() { ++m_elementIndex; }
    void OnInput();
    [[noreturn]] void OnSyntaxError();
    void GrowStacks(void** states, std::size_t stateSize, AUIEditSymbol** symbols, long count,
                    long* capacity);

private:
    [[noreturn]] void SizeError();
    [[noreturn]] void IllegalConversion(const char* sourceClass);
    // Element index where the next scalar goes; false when the data holds no element there.
    bool HasElementSlot() const;

    std::deque<AToken> m_tokens;
    AToken* m_current = nullptr;
    std::vector<int32_t> m_itemCounts;
    int m_depth = -1;
    int m_elementIndex = 0;
    KivValue* m_object = nullptr;
    AData* m_data = nullptr;
    bool m_exhausted = false;
    AGrammarStacks<AUIEditSymbol> m_stacks;
};

class AKivlangUIEditParser {
public:
    // Makes the implementation and registers it as the current one.
    AKivlangUIEditParser();
    ~AKivlangUIEditParser();
    AKivlangUIEditParser(const AKivlangUIEditParser&) = delete;
    AKivlangUIEditParser& operator=(const AKivlangUIEditParser&) = delete;

    // The implementation at work, or null.
    static AKivlangUIEditParser_Implementation* GetCurrent();

    // Reads the text into the data of the edited object (which names the problems): 0 when it
    // was accepted. A problem is reported as a fatal error, which is thrown at the default
    // settings; the data may then hold the elements read before it.
    int Parse(KivValue* object, AData* data, std::string_view text);

private:
    std::unique_ptr<AKivlangUIEditParser_Implementation> m_implementation;
};

// The value-text reader of the object model (AValueTextParser): 0 when the text was read into
// `target`, -1 when it was not; problems are thrown as fatal errors.
int ParseValueEditText(const std::string& text, KivValue& value, AData& target);
