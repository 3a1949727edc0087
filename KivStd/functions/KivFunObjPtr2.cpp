/*
 * Turns an array of object pointers into one array of numbers or texts holding the contents of the
 * values pointed to. A first pass over the pointers finds a common shape large enough for every
 * value, and the result takes the pointer array's dimensions followed by that shape. The result is
 * then filled with a neutral element, and a second pass copies each value into its own block.
 * ToNumber and ToText supply the result class, the neutral element and the element conversion, so
 * a single template serves both functions. ReadLeadingNumber turns text elements into numbers.
 */
#include "KivStd/functions/KivFunObjPtr2.h"

#include "KivStd/functions/BuiltinFunctions.h"
#include "KivStd/styles/KivStyleNumeric1.h"
#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivString.h"
#include "Kivlang/Parser/AFileData.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace {

// The digits that the number style of the application settings writes.
constexpr int kSettingsDigits = 7;

// How one kind of result fills its elements.
struct ToNumber {
    using Result = KivFloat;
    using Data = AFloatData;
    static double Fill() { return 0.0; }
    // The element type must be tested before the cast, because AData does not reveal its elements.
    // Types without a case, such as files and object pointers, give 0.
    static double Of(const AData& data, int i) {
        switch (data.GetElementType()) {
        case ADataDouble:
            return static_cast<const AFloatData&>(data)[i];
        case ADataInt:
            return static_cast<const AIntData&>(data)[i];
        case ADataString:
            return ReadLeadingNumber(static_cast<const AStringData&>(data)[i].GetView());
        case ADataEnum: {
            const KivEnumState* state = static_cast<const AEnumData&>(data)[i];
            // An enumeration element gives the number of its state, and an element without a state
            // gives 0.
            return state != nullptr ? state->GetValue() : 0.0;
        }
        default:
            return 0.0;
        }
    }
};

struct ToText {
    using Result = KivString;
    using Data = AStringData;
    static ACollectedStr Fill() { return ACollectedStr::Collect(""); }
    // Unlike ToNumber, this also converts files, to their full path, and object pointers, to the
    // complete name of the object.
    static ACollectedStr Of(const AData& data, int i) {
        switch (data.GetElementType()) {
        case ADataDouble:
            return Number(static_cast<const AFloatData&>(data)[i]);
        case ADataInt:
            return Number(static_cast<const AIntData&>(data)[i]);
        case ADataString:
            return static_cast<const AStringData&>(data)[i];
        case ADataEnum: {
            const KivEnumState* state = static_cast<const AEnumData&>(data)[i];
            return state != nullptr ? state->GetName() : Fill();
        }
        case ADataFile:
            return static_cast<const AFileData&>(data)[i].fullPath;
        case ADataObjectPtr:
            return ACollectedStr::Collect(
                KivObject::GetCompleteName(static_cast<const AObjectPtrData&>(data)[i].object));
        default:
            return Fill();
        }
    }
    // Taking a double lets integer elements share the number style of real ones; an int32 converts
    // to double exactly.
    static ACollectedStr Number(double value) {
        return ACollectedStr::Collect(KivStyleNumeric1::FormatSignificant(value, kSettingsDigits));
    }
};

// The value an element points to, or null.
const KivValue* ValueOf(const TObjectPtrData& element) {
    // An object that is not a value gives null too, so callers need one test for both cases.
    return element.object != nullptr ? KivValue::DynamicCast(element.object) : nullptr;
}

// The sizes of the value part: the largest rank, and at each position from the right the
// largest size.
std::vector<std::int32_t> ValuePart(const AObjectPtrData& pointers) {
    std::vector<std::int32_t> part;
    for (int k = 0; k < pointers.GetCount(); ++k) {
        const KivValue* value = ValueOf(pointers[k]);
        // Pointers without data do not influence the shape. Evaluate skips the same ones, and
        // their blocks keep the fill element.
        if (value == nullptr || value->GetData() == nullptr)
            continue;
        const std::vector<std::int32_t> sizes = value->GetData()->GetDimensions()->SizeVector();
        // Shorter shapes are aligned at the last dimension, so missing sizes are added in front.
        // With values of shape {2} and {2, 3}, part goes from {2} to {0, 2} and then to {2, 3}.
        if (part.size() < sizes.size())
            part.insert(part.begin(), sizes.size() - part.size(), 0);
        const std::size_t offset = part.size() - sizes.size();
        for (std::size_t j = 0; j < sizes.size(); ++j)
            part[offset + j] = std::max(part[offset + j], sizes[j]);
    }
    return part;
}

template <typename Conversion>
class KivMonoFunObjPtr2KIVTYPE : public KivMonoFunObjBase<typename Conversion::Result> {
public:
    KivMonoFunObjPtr2KIVTYPE(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivMonoFunObjBase<typename Conversion::Result>(owner, name, std::move(spec)) {
        this->template CreateArgument<KivObjectPtr>("Objects");
    }

    KivValue* Evaluate(KivFunction&, const AUsrIO::CallPlace&, const KivArgumentList& arguments) override {
        const auto& pointers = static_cast<const AObjectPtrData&>(*arguments[0]);
        auto& result = this->m_return->Data();
        const std::vector<std::int32_t> part = ValuePart(pointers);
        // Two pointers in a row with the value part {2, 3} give a result of shape {2, 2, 3}.
        std::vector<std::int32_t> shape = pointers.GetDimensions()->SizeVector();
        shape.insert(shape.end(), part.begin(), part.end());
        result.SetDimensions(shape);
        // Values smaller than the common shape do not reach every element of their block, and the
        // return object still holds the previous call's contents, so everything is filled first.
        for (int i = 0; i < result.GetCount(); ++i)
            result[i] = Conversion::Fill();
        this->m_return->SetAssignmentState(1);
        const int count = pointers.GetCount();
        // Leaving here also avoids dividing by zero in the block size below.
        if (count == 0)
            return this->m_return;
        // The pointer dimensions come first in the shape, so each pointer owns one contiguous run
        // of block elements, starting at k * block.
        const int block = result.GetCount() / count;
        const int rank = result.GetDimensions()->GetRank();
        const std::int32_t* strides = result.GetDimensions()->GetStrides();
        for (int k = 0; k < count; ++k) {
            const KivValue* value = ValueOf(pointers[k]);
            if (value == nullptr || value->GetData() == nullptr)
                continue;
            const AData& data = *value->GetData();
            const ADimensions& dims = *data.GetDimensions();
            const int e = dims.GetRank();
            // Element i of the value, subscripts from its last dimension on, lands at the same
            // subscripts of the block's last e dimensions.
            for (int i = 0; i < data.GetCount(); ++i) {
                // Take a result of shape {2, 2, 3} with strides {6, 3, 1} and blocks of 6. Element
                // 1 of a two-element vector under pointer 1 goes to 6 + 1 * 1 = 7, the first row
                // of its block. Element 4 of a 2 by 3 value under pointer 0 splits into subscripts
                // 1 and 1 and goes to 3 + 1 = 4. A scalar has no dimensions and lands at the
                // block's start.
                int rest = i;
                int target = k * block;
                for (int j = e - 1; j >= 0; --j) {
                    // No size is 0 here, since the outer loop runs only for a value that has
                    // elements.
                    const int size = dims.GetSize(j);
                    target += (rest % size) * strides[rank - e + j];
                    rest /= size;
                }
                result[target] = Conversion::Of(data, i);
            }
        }
        return this->m_return;
    }
};

class KivMonoFunObjPtr2Float1 : public KivMonoFunObjPtr2KIVTYPE<ToNumber> {
public:
    using KivMonoFunObjPtr2KIVTYPE::KivMonoFunObjPtr2KIVTYPE;
};

class KivMonoFunObjPtr2String1 : public KivMonoFunObjPtr2KIVTYPE<ToText> {
public:
    using KivMonoFunObjPtr2KIVTYPE::KivMonoFunObjPtr2KIVTYPE;
};

} // namespace

// Scans by hand for the longest prefix that forms a decimal number and parses just that part, so
// trailing text is ignored. For "-12.5e3kg" the scan stops before "k" and the result is -12500.
double ReadLeadingNumber(std::string_view text) {
    std::size_t i = 0;
    // The cast matters because isspace and isdigit are undefined for negative char values.
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    const std::size_t start = i;
    // Returns the position after a run of digits, or the start position itself when there is none,
    // which is how the callers detect an empty run.
    const auto digitsFrom = [&](std::size_t at) {
        std::size_t end = at;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
            ++end;
        return end;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t end = digitsFrom(i);
    bool digits = end > i;
    // Digits on either side of the point are enough, so "5." and ".5" both count, while a lone "."
    // does not.
    if (end < text.size() && text[end] == '.') {
        const std::size_t fractionEnd = digitsFrom(end + 1);
        digits = digits || fractionEnd > end + 1;
        end = fractionEnd;
    }
    // This return also covers empty and all-blank text, where start equals the text size and
    // text[start] below would be out of range.
    if (!digits)
        return 0.0;
    // The exponent is taken only if it has digits. In "3e+" end stays before the "e" and the text
    // reads as 3.
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        std::size_t exponent = end + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-'))
            ++exponent;
        const std::size_t exponentEnd = digitsFrom(exponent);
        if (exponentEnd > exponent)
            end = exponentEnd;
    }
    // from_chars takes no leading "+".
    const std::size_t first = text[start] == '+' ? start + 1 : start;
    double value = 0.0;
    const auto [ptr, error] = std::from_chars(text.data() + first, text.data() + end, value);
    if (error == std::errc::result_out_of_range) {
        // Too small a number reads as 0, too large a one as an infinity.
        const std::string_view number = text.substr(start, end - start);
        const std::size_t exponent = number.find_first_of("eE");
        if (exponent != std::string_view::npos && number.find('-', exponent) != std::string_view::npos)
            return 0.0;
        return text[start] == '-' ? -HUGE_VAL : HUGE_VAL;
    }
    return error == std::errc() ? value : 0.0;
}

// The name "Function1" is shared with the text variant below; each function object owns its single
// overload.
KivFunObjPtr2Float::KivFunObjPtr2Float(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunObjBase(owner, name, std::move(spec)),
      m_overload(CreateOverload<KivMonoFunObjPtr2Float1>(this, "Function1")) {}

KivFunObjPtr2String::KivFunObjPtr2String(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunObjBase(owner, name, std::move(spec)),
      m_overload(CreateOverload<KivMonoFunObjPtr2String1>(this, "Function1")) {}
