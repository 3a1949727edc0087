/*
 * Writes numbers as text with printf-style formats and keeps "FormatStr" in step with "Width",
 * "Digits" and "Style". SyncFormatStr, run at the Const moment and on Update, works in one of two
 * directions: it composes the format from the three members, or reads them from a format given by
 * the model. KivStyleNumeric1f::FormatNumber looks only at the format text, so a changed width or
 * digit count shows in the output only after the next synchronisation.
 */
#include "KivStd/styles/KivStyleNumeric1.h"

#include "KivStd/styles/StyleSupport.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "core/Format.h"

#include <cmath>

namespace {

// The conversion letters of DecimalNumber, ScientificNumber and CompactNumber.
constexpr char kStyleLetters[] = "feg";

constexpr const char* kAllowedFormats =
    "Proper Style for floating point output could not be retrieved from FormatStr.\n"
    "Allowed formats are f, e, E, g, and G";

// The index is a position in the state list and follows the order of kStyleLetters: 0 for f, 1 for
// e, 2 for g. An index outside the list, or a style without exactly one element, changes nothing.
void SetStyleState(KivEnumFloatNumberStyle& style, int index) {
    const KivEnumStateTable& states = KivEnumStates::KivEnumFloatNumberStyle();
    if (index >= 0 && static_cast<std::size_t>(index) < states.size() && style.Data().GetCount() == 1)
        style.Data()[0] = states[static_cast<std::size_t>(index)];
}

// The scalar "Style" member.
KivEnumFloatNumberStyle* MakeStyleMember(KivFolder* owner) {
    auto* style = new KivEnumFloatNumberStyle(
        owner, ACollectedStr::Collect("Style"),
        MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal), KivValueShapes::Scalar);
    style->SetRuntimeClass(KivEnumFloatNumberStyle::GetRuntimeClass());
    return style;
}

} // namespace

KivStyleNumeric1::KivStyleNumeric1(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivStyleNumeric(owner, name, std::move(spec)) {
    MakeDigits();
}

KivStyleNumeric1::KivStyleNumeric1(KivFolder* owner, const ACollectedStr& name, MemberSpec spec, PutOff)
    : KivStyleNumeric(owner, name, std::move(spec)) {
    if (!PutOffMembers())
        MakeDigits();
}

void KivStyleNumeric1::MakeDigits() {
    m_digits = CreateMember<KivIntVar>(this, "Digits", InitDemand::Optional, EvalMoment::Const);
    m_digits->Data()[0] = 8;
}

std::string KivStyleNumeric1::FormatNumber(double value) const {
    return FormatSignificant(value, GetDigits().Data()[0]);
}

std::string KivStyleNumeric1::FormatSignificant(double value, int digits) {
    // Negative zero compares equal to 0.0, and fabs removes the sign that printf would write.
    if (value == 0.0)
        value = std::fabs(value);
    // A negative count passed through "*" would count as no precision at all, which means 6
    // digits. "%.g" means precision 0, which g treats as one digit, so 1234 becomes 1e+03.
    if (digits < 0)
        return StringPrintf("%.g", value);
    std::string text = StringPrintf("%.*g", digits, value);
    // Only digits and a minus sign means a whole number: 3 becomes 3.0. Texts such as 0.5, 1e+09,
    // inf and nan contain other characters and stay as they are.
    if (text.find_first_not_of("0123456789-") == std::string::npos)
        text += ".0";
    return text;
}

KivStyleNumeric1f::KivStyleNumeric1f(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivStyleNumeric1(owner, name, std::move(spec)),
      m_width(CreateMember<KivIntVar>(this, "Width", InitDemand::Optional, EvalMoment::Const)),
      m_style(MakeStyleMember(this)),
      m_formatStr(CreateMember<KivStringVar>(this, "FormatStr", InitDemand::Optional, EvalMoment::Const)) {
    m_width->Data()[0] = 0;
    SetStyleState(*m_style, 2);
}

std::string KivStyleNumeric1f::GetFormatText() const {
    if (m_formatStr->Data().GetCount() < 1)
        return {};
    return std::string(m_formatStr->GetStringAt(0).GetView());
}

std::string KivStyleNumeric1f::FormatNumber(double value) const {
    if (value == 0.0)
        value = std::fabs(value);
    const std::string format = GetFormatText();
    // The text goes to printf as its format with one double, so it is checked on every call; an
    // empty text takes this way too.
    if (!IsSingleDoubleFormat(format))
        return FormatNumberRoundTrip(value);
    return StringPrintf(format.c_str(), value);
}

void KivStyleNumeric1f::SyncFormatStr() {
    if (!m_formatStr->IsDefinedInModel()) {
        std::string format = "%";
        const int width = m_width->Data()[0];
        const int digits = GetDigits().Data()[0];
        // A width or digit count of 0 is left out of the format. Width 0 and Digits 8 with style g
        // give %.8g; Width 10 and Digits 0 with style e give %10e, where printf uses its own 6
        // digits.
        if (width > 0)
            format += std::to_string(width);
        if (digits > 0)
            format += "." + std::to_string(digits);
        const int style = m_style->GetValue();
        format += style >= 0 && style < 3 ? kStyleLetters[style] : 'g';
        m_formatStr->SetStringValue(ACollectedStr::Collect(format));
        m_formatStr->AddDependency(&GetDigits());
        m_formatStr->AddDependency(m_width);
        return;
    }
    const struct {
        KivValue* member;
        int line;
    } others[] = {{&GetDigits(), 293}, {m_width, 296}, {m_style, 299}};
    // Checked before the format is read, since reading overwrites all three members.
    for (const auto& other : others)
        if (other.member->IsDefinedInModel())
            stylesupport::Refuse(other.member, "Cannot be initialized together with FormatStr.", other.line);
    ReadMembersFromFormat(GetFormatText());
    GetDigits().AddDependency(m_formatStr);
    m_width->AddDependency(m_formatStr);
    m_style->AddDependency(m_formatStr);
}

void KivStyleNumeric1f::ReadMembersFromFormat(const std::string& format) {
    int width = 0;
    int digits = 0;
    bool widthRead = false;
    bool digitsRead = false;
    bool inPrecision = false;
    bool letterFound = false;
    // Scanning starts after the first percent sign. Without one the loop is skipped, and the
    // missing letter is refused below.
    std::size_t i = format.find('%');
    if (i != std::string::npos)
        ++i;
    for (; i != std::string::npos && i < format.size() && !letterFound; ++i) {
        const char c = format[i];
        if (c == '.') {
            inPrecision = true;
        } else if (c == 'e' || c == 'E') {
            SetStyleState(*m_style, 1);
            letterFound = true;
        } else if (c == 'g' || c == 'G') {
            SetStyleState(*m_style, 2);
            letterFound = true;
        } else if (c == 'f') {
            SetStyleState(*m_style, 0);
            letterFound = true;
        } else if (std::string_view("ACSXacdinopsux").find(c) != std::string_view::npos) {
            stylesupport::Refuse(m_formatStr, kAllowedFormats, 334);
        } else if (c >= '1' && c <= '9') {
            // Only 1 to 9 start a number, so a leading 0 is passed over as a flag: %08.3f gives
            // width 8 and 3 digits. For %.0f the digits stay 0.
            int number = 0;
            std::size_t end = i;
            // The bound keeps the number within int: the last step gives at most 99999999 * 10 + 9
            // = 999999999.
            while (end < format.size() && format[end] >= '0' && format[end] <= '9' && number < 100000000)
                number = number * 10 + (format[end++] - '0');
            if (!inPrecision && !widthRead) {
                width = number;
                widthRead = true;
            } else if (inPrecision && !digitsRead) {
                digits = number;
                digitsRead = true;
            }
            i = end - 1; // the digits of a number already read are skipped
        }
    }
    if (!letterFound)
        stylesupport::Refuse(m_style, "Style could not be retrieved from FormatStr.", 385);
    // The format is printed with one number: a further conversion (a second number, a text, a
    // position or a count) would read an argument that is not there.
    if (!IsSingleDoubleFormat(format))
        stylesupport::Refuse(m_formatStr, kAllowedFormats, 334);
    // Stored after both checks. %23.15e arrives here with width 23 and 15 digits, its style
    // already set in the loop; a part the format omits is stored as 0.
    m_width->Data()[0] = width;
    GetDigits().Data()[0] = digits;
}

bool KivStyleNumeric1f::MomentHook(EvalMoment moment) {
    if (moment != EvalMoment::Const)
        return false;
    SyncFormatStr();
    return true;
}

void KivStyleNumeric1f::Update() {
    // Comes before the base update, so that it works on members that already agree.
    SyncFormatStr();
    KivStyleNumeric1::Update();
}
