/*
 * Writes numbers as text and rewrites texts element by element. The function objects are only sets
 * of overloads made in their constructors; the work is done in the Evaluate of the class behind
 * each overload, with the number class or the rewriting function given as a template argument. An
 * overload creates its return object once, fills it again in each call and hands back the same
 * pointer, so a result lasts only until that overload's next evaluation. The rewriting functions
 * see one text at a time and know nothing of shapes, which the overload around them carries over.
 */
#include "KivStd/functions/KivFunStrings.h"

#include "KivStd/functions/BuiltinFunctions.h"
#include "KivStd/values/FormatNumberElement.h"
#include "KivStd/values/RaiseFatal.h"
#include "Kivlang/FunctionMessages.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "Kivlang/MessagePlaces.h"
#include "core/PrintfFormatCheck.h"

#include <type_traits>

namespace {

// The number kind of a strval overload's argument class: its format kind, default format and
// formatter.
template <typename T> struct NumberKind;
template <> struct NumberKind<KivFloat> {
    static constexpr PrintfValueKind kKind = PrintfValueKind::Double;
    // Fifteen significant digits hide the rounding of binary fractions: 0.1 + 0.2 is written as
    // "0.3". In return, two doubles that differ only beyond the fifteenth digit give the same
    // text.
    static constexpr const char* kDefaultFormat = "%.15g";
    static ACollectedStr Format(const AData& data, std::string_view format) {
        return FormatFloatElement(data, format);
    }
};
template <> struct NumberKind<KivInt> {
    static constexpr PrintfValueKind kKind = PrintfValueKind::Int;
    static constexpr const char* kDefaultFormat = "%i";
    static ACollectedStr Format(const AData& data, std::string_view format) {
        return FormatIntElement(data, format);
    }
};

// The overload of strval for a number of class T, with the format as a second argument when
// Formatted.
template <typename T, bool Formatted> class KivMonoFunStringValueOf : public KivMonoFunction {
public:
    KivMonoFunStringValueOf(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivMonoFunction(owner, name, std::move(spec)),
          m_return(CreateReturnObject<KivStringVar>(EvalMoment::NotDefined)) {
        // The order of creation fixes the positions that Evaluate reads: the number is
        // arguments[0] and the format arguments[1], which exists only when Formatted.
        CreateArgument<T>("Arg");
        if (Formatted)
            CreateArgument<KivStringVar>("FormatStr");
    }

    KivValue* GetReturnObject() override { return m_return; }

    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override {
        const AData& number = *arguments[0];
        // The code below counts on RaiseFatal not returning, as there would be no element to
        // format. The 1 is the position of the argument, counted from one; the format below is 2.
        if (number.GetCount() == 0)
            RaiseFatal(AErrorInFunction_General(&function, call,
                                                "The number to write as text has no elements.", 1, &number));
        std::string_view format = NumberKind<T>::kDefaultFormat;
        if (Formatted) {
            const AData& formatData = *arguments[1];
            format = static_cast<const AStringData&>(formatData)[0].GetView();
            // The format comes from the model and goes on to a printf-style formatter, where a
            // conversion of the wrong kind, such as "%s" for a float, would have undefined
            // behaviour. It is therefore checked before use; the fixed default formats skip the
            // check.
            if (const auto problem = FindPrintfFormatProblem(format, NumberKind<T>::kKind)) {
                const std::string text =
                    "The format \"" + std::string(format) + "\" cannot be used. " + *problem;
                RaiseFatal(AErrorInFunction_General(&function, call, text.c_str(), 2, &formatData));
            }
        }
        m_return->SetStringAt(NumberKind<T>::Format(number, format), 0);
        return m_return;
    }

private:
    KivStringVar* m_return;
};

// A character that is no digit gives -1 and not 0, because 0 is the value of a digit; callers test
// for >= 0.
int OctalDigit(char c) {
    return c >= '0' && c <= '7' ? c - '0' : -1;
}

// Both letter cases count: 'b' and 'B' give 11. As with OctalDigit, -1 means no digit.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Replaces each element of a text array by what Rewrite makes of it, in the argument's shape.
template <std::string (*Rewrite)(std::string_view)> class KivMonoFunStringEach : public KivMonoFunction {
public:
    KivMonoFunStringEach(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivMonoFunction(owner, name, std::move(spec)),
          m_return(CreateReturnObject<KivString>(EvalMoment::NotDefined)) {
        CreateArgument<KivString>("StrInput");
    }

    KivValue* GetReturnObject() override { return m_return; }

    KivValue* Evaluate(KivFunction&, const AUsrIO::CallPlace&, const KivArgumentList& arguments) override {
        const auto& texts = static_cast<const AStringData&>(*arguments[0]);
        AStringData& result = m_return->Data();
        // The shape comes first because it gives the result its elements, one for each text. An
        // argument without elements skips the loop and gives an empty result of the same shape.
        result.SetShape(texts.GetDimensions());
        for (int i = 0; i < texts.GetCount(); ++i)
            result[i] = ACollectedStr::Collect(Rewrite(texts[i].GetView()));
        return m_return;
    }

private:
    KivString* m_return;
};

// Quotes inside the text stay as they are, without a backslash: a"b becomes "a"b".
std::string Quote(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// strquote(): one double quote.
class KivMonoFunStringQuote1 : public KivMonoFunction {
public:
    KivMonoFunStringQuote1(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivMonoFunction(owner, name, std::move(spec)),
          m_return(CreateReturnObject<KivStringVar>(EvalMoment::NotDefined)),
          m_quote(ACollectedStr::Collect("\"")) {}

    KivValue* GetReturnObject() override { return m_return; }

    KivValue* Evaluate(KivFunction&, const AUsrIO::CallPlace&, const KivArgumentList&) override {
        m_return->SetStringAt(m_quote, 0);
        return m_return;
    }

private:
    KivStringVar* m_return;
    // Collected once in the constructor, so a call only hands it on.
    ACollectedStr m_quote;
};

} // namespace

// One pass over the text. At the end of each round `at` stands on the last character used, and the
// loop's own step moves past it. In a\x41b the backslash is at 1, x at 2 and the digits at 3 and
// 4; the code is 4 * 16 + 1 = 65, so the result is aAb.
std::string ReplaceBackslashSequences(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\\') {
            result += text[at];
            continue;
        }
        if (++at >= text.size())
            break; // a lone backslash at the end ends the text
        int code = 0;
        const char c = text[at];
        switch (c) {
        case 'a':
            code = 7;
            break;
        case 'f':
            code = 12;
            break;
        case 'n':
            code = 10;
            break;
        case 'r':
            code = 13;
            break;
        case 't':
            code = 9;
            break;
        case 'v':
            code = 11;
            break;
        case 'x':
        case 'X':
            // Looks at the next character before taking it, so the first character that is no
            // digit stays ordinary text: \x4g gives the character 4 and then g. Two digits at most
            // keep the code within 255.
            for (int digits = 0; digits < 2 && at + 1 < text.size() && HexDigit(text[at + 1]) >= 0; ++digits)
                code = code * 16 + HexDigit(text[++at]);
            break;
        default:
            // The first digit is already in c, so the loop takes at most two more: \101 gives (1 *
            // 8 + 0) * 8 + 1 = 65, the letter A.
            if (OctalDigit(c) >= 0) {
                code = OctalDigit(c);
                for (int digits = 1; digits < 3 && at + 1 < text.size() && OctalDigit(text[at + 1]) >= 0;
                     ++digits)
                    code = code * 8 + OctalDigit(text[++at]);
                // Three octal digits reach 511, so only the low eight bits are kept: \777 gives
                // 255, and \400 gives 0, which ends the text.
                code &= 0xff;
            } else {
                // This also covers the backslash and the double quote. Apart from X the letters
                // are case-sensitive: \N gives N, not a line feed.
                code = static_cast<unsigned char>(c);
            }
            break;
        }
        // Standing after the switch, this break leaves the loop over the text; what was gathered
        // so far is the result.
        if (code == 0)
            break; // the character 0 ends the text
        result += static_cast<char>(code);
    }
    return result;
}

KivFunStringValueOf::KivFunStringValueOf(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunInfo(owner, name, std::move(spec)) {
    CreateOverload<KivMonoFunStringValueOf<KivFloat, false>>(this, "FloatFunction");
    CreateOverload<KivMonoFunStringValueOf<KivInt, false>>(this, "IntFunction");
    CreateOverload<KivMonoFunStringValueOf<KivFloat, true>>(this, "FloatFunctionFormatted");
    CreateOverload<KivMonoFunStringValueOf<KivInt, true>>(this, "IntFunctionFormatted");
}

KivFunStringFormat::KivFunStringFormat(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunInfo(owner, name, std::move(spec)) {
    CreateOverload<KivMonoFunStringEach<&ReplaceBackslashSequences>>(this, "StringFunction");
}

KivFunStringQuote::KivFunStringQuote(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunInfo(owner, name, std::move(spec)) {
    CreateOverload<KivMonoFunStringQuote1>(this, "StringFunction1");
    CreateOverload<KivMonoFunStringEach<&Quote>>(this, "StringFunction2");
}
