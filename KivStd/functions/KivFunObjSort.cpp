/*
 * Sorts an array along its first dimension and answers a copy with the rows in key order. Evaluate
 * takes the keys from the call's second argument, the function's Key member or the data
 * themselves, has MakeKeys turn them into directly comparable values, gets the row order from
 * SortedIndices and copies whole rows by it. Numbers and enumerations compare as numbers, texts
 * and file names in a case-folded form. The overloads read the direction and the decoding switch
 * from the owning KivFunObjSort at each call, so it must outlive them.
 */
#include "KivStd/functions/KivFunObjSort.h"

#include "KivStd/functions/BuiltinFunctions.h"
#include "KivStd/styles/StyleSupport.h"
#include "KivStd/values/SortKeyOrder.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FunctionMessages.h"
#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "core/TextEncoding.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cwctype>
#include <locale.h>
#include <numeric>
#include <string>
#include <variant>
#include <vector>

namespace {

constexpr const char* kUnsupportedKey = "Sorting-key's data type is not supported";
constexpr const char* kSortUnit = "KivStd/KivFunObjSort";

// --- Case-insensitive text order -------------------------------------------------------------------

// The "C.UTF-8" character classes, made once: the folding must not follow the user's locale.
locale_t FoldingLocale() {
    // Where "C.UTF-8" is not available, the "C" locale takes over, which folds just the ASCII
    // letters. The locale is kept for the life of the program.
    static const locale_t locale = [] {
        locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return made != static_cast<locale_t>(nullptr)
                   ? made
                   : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    }();
    return locale;
}

// The code points of the UTF-16 text, each lower-cased.
std::u32string Folded(std::u16string_view text) {
    const locale_t locale = FoldingLocale();
    std::u32string folded;
    folded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        // A surrogate pair becomes one code point, so texts order by code point and not by 16-bit
        // unit: D83D DE00 gives 10000 + F400 + 200 = 1F600 in hexadecimal. A surrogate without its
        // partner goes on as its own unit.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        folded.push_back(static_cast<char32_t>(towlower_l(static_cast<wint_t>(code), locale)));
    }
    return folded;
}

// The folded form of a text element: with `decode` after its character references are decoded
// (a text with a malformed reference is taken as it is written).
std::u32string FoldedText(const ACollectedStr& text, bool decode) {
    if (decode)
        if (const std::u16string* wide = text.GetWide())
            return Folded(*wide);
    return Folded(Utf8ToWide(text.GetView()));
}

// --- Keys ------------------------------------------------------------------------------------------

// The keys of one call in a form that compares directly.
using Keys = std::variant<std::vector<double>, std::vector<std::int64_t>, std::vector<std::u32string>>;

// Makes one key for each element, not for each row. Object pointers must be turned away before the
// call, because the default case would cast them to file data.
Keys MakeKeys(const AData& data, bool decode) {
    const int n = data.GetCount();
    switch (data.GetElementType()) {
    case ADataDouble: {
        std::vector<double> keys;
        for (int i = 0; i < n; ++i)
            keys.push_back(static_cast<const AFloatData&>(data)[i]);
        return keys;
    }
    case ADataInt: {
        std::vector<std::int64_t> keys;
        for (int i = 0; i < n; ++i)
            keys.push_back(static_cast<const AIntData&>(data)[i]);
        return keys;
    }
    case ADataEnum: {
        // Enumeration constants order by their numbers; an element without constant first.
        std::vector<std::int64_t> keys;
        for (int i = 0; i < n; ++i) {
            const KivEnumState* state = static_cast<const AEnumData&>(data)[i];
            keys.push_back(state != nullptr ? state->GetValue() : INT64_MIN);
        }
        return keys;
    }
    case ADataString: {
        std::vector<std::u32string> keys;
        for (int i = 0; i < n; ++i)
            keys.push_back(FoldedText(static_cast<const AStringData&>(data)[i], decode));
        return keys;
    }
    default: { // files: their names, decoded
        std::vector<std::u32string> keys;
        for (int i = 0; i < n; ++i)
            keys.push_back(FoldedText(static_cast<const AFileData&>(data)[i].name, true));
        return keys;
    }
    }
}

// The row order: indices of the keys sorted, equal keys by index.
std::vector<int> SortedIndices(const Keys& keys, bool ascending) {
    return std::visit(
        [ascending](const auto& list) {
            using Key = typename std::decay_t<decltype(list)>::value_type;
            const SortKeyBefore<Key> before{ascending};
            std::vector<int> order(list.size());
            std::iota(order.begin(), order.end(), 0);
            // std::sort is not stable, so the index decides between equal keys, in descending
            // order too. Keys 3, 1, 3 give the order 1, 0, 2 ascending and 0, 2, 1 descending.
            std::sort(order.begin(), order.end(), [&](int a, int b) {
                const Key& ka = list[static_cast<std::size_t>(a)];
                const Key& kb = list[static_cast<std::size_t>(b)];
                if (before(ka, kb))
                    return true;
                if (before(kb, ka))
                    return false;
                return a < b;
            });
            return order;
        },
        keys);
}

// --- Overloads -------------------------------------------------------------------------------------

// Copies element `from` of the data into element `to` of the result.
template <typename R, typename D>
void CopyElement(typename R::DataType& result, int to, const AData& data, int from) {
    if constexpr (std::is_same_v<D, KivEnum>) {
        const KivEnumState* state = static_cast<const AEnumData&>(data)[from];
        // Enumerations are answered as integers. An element without a constant is written as 0
        // although its sort key is INT64_MIN, so it can stand before negative numbers.
        result[to] = state != nullptr ? state->GetValue() : 0;
    } else {
        result[to] = static_cast<const typename D::DataType&>(data)[from];
    }
}

// Where the keys of a call come from: the data themselves, the sort function's "Key" member or the
// call's second argument.
enum class KeySource { None, Member, Argument };

template <typename R, typename D> class KivMonoFunObjSort : public KivMonoFunObjBase<R> {
public:
    // The cast finds the sort function although its constructor is still running, because the
    // overloads are created in that constructor's body. Created from a base-class constructor they
    // would get null, and Evaluate would sort ascending with decoding on.
    KivMonoFunObjSort(KivFolder* owner, const ACollectedStr& name, MemberSpec spec, bool withKey)
        : KivMonoFunObjBase<R>(owner, name, std::move(spec)), m_sort(dynamic_cast<KivFunObjSort*>(owner)) {
        this->template CreateArgument<D>("Data2Sort");
        if (withKey)
            this->template CreateArgument<KivObjectPtrVar>("Key");
    }

    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override {
        const AData& data = *arguments[0];
        const bool ascending = m_sort == nullptr || m_sort->GetAscending().IsOn();
        const bool decode = m_sort == nullptr || m_sort->GetUseEncodingInStrings().IsOn();

        KeySource source = KeySource::None;
        const KivValue* key = nullptr;
        if (m_sort != nullptr && m_sort->GetKey().Data().GetCount() > 0 &&
            m_sort->GetKey().Data()[0].object) {
            key = KivValue::DynamicCast(m_sort->GetKey().Data()[0].object);
            source = KeySource::Member;
        }
        // The argument wins over the Key member even when it points to no object: key is then null
        // and the data serve as their own keys.
        if (arguments.size() > 1) {
            const auto& pointers = static_cast<const AObjectPtrData&>(*arguments[1]);
            KivObject* object = pointers.GetCount() > 0 ? pointers[0].object : nullptr;
            key = object != nullptr ? KivValue::DynamicCast(object) : nullptr;
            source = KeySource::Argument;
        }
        // A key object that is no value, or a value without data, falls back to the data as well.
        const AData& keys = key != nullptr && key->GetData() != nullptr ? *key->GetData() : data;
        if (keys.GetElementType() == ADataObjectPtr)
            RefuseKeys(function, call, source, data, keys);

        const std::vector<int> order = SortedIndices(MakeKeys(keys, decode), ascending);

        auto& result = this->m_return->Data();
        result.SetShape(data.GetDimensions());
        const ADimensions& dims = *data.GetDimensions();
        // A scalar with a value counts as one row. A 4x3 array has 4 rows of 12 / 4 = 3 elements;
        // without rows the length is 0 and the division is avoided.
        const int rows = dims.GetRank() == 0 ? (data.GetCount() > 0 ? 1 : 0) : dims.GetSize(0);
        const int rowLength = rows > 0 ? data.GetCount() / rows : 0;
        // With fewer keys than rows, just the leading rows take part: 2 keys on 4 rows order rows
        // 0 and 1.
        const int written = std::min(static_cast<int>(order.size()), rows);
        // Rows that no key fills are cleared rather than left from an earlier call.
        result.ZeroRange(0, result.GetCount());
        for (int j = 0; j < written; ++j) {
            const int i = order[static_cast<std::size_t>(j)];
            // With more keys than rows an index can lie beyond the rows, and copying from it would
            // read past the end of the data. Row j of the result then stays cleared.
            if (i >= written)
                continue;
            // Rows (10, 11), (20, 21), (30, 31) with the keys 3, 1, 2 have the ascending order 1,
            // 2, 0 and come out as 20, 21, 30, 31, 10, 11.
            for (int x = 0; x < rowLength; ++x)
                CopyElement<R, D>(result, j * rowLength + x, data, i * rowLength + x);
        }
        return this->m_return;
    }

private:
    // The message points to argument 1 for the data and 2 for the key argument and shows the
    // values. The Key member is no argument of the call, so it gets 0 and nothing to show.
    [[noreturn]] static void RefuseKeys(KivFunction& function, const AUsrIO::CallPlace& call,
                                        KeySource source, const AData& data, const AData& keys) {
        int argument = 0;
        const AData* shown = nullptr;
        int line = 206;
        if (source == KeySource::None) {
            argument = 1;
            shown = &data;
            line = 203;
        } else if (source == KeySource::Argument) {
            argument = 2;
            shown = &keys;
            line = 209;
        }
        const AErrorInFunction_General message(&function, call, kUnsupportedKey, argument, shown);
        message.Report(kSortUnit, line);
        throw message;
    }

    KivFunObjSort* m_sort; // the owning sort function, or none
};

template <typename R, typename D>
void CreateSortOverload(KivFunObjSort* function, const char* kind, bool withKey) {
    const std::string name = std::string("Function") + kind + (withKey ? "2" : "1");
    CreateOverload<KivMonoFunObjSort<R, D>>(function, name.c_str(), withKey);
}

} // namespace

KivFunObjSort::KivFunObjSort(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunObjBase(owner, name, std::move(spec)),
      m_key(CreateMember<KivObjectPtrVar>(this, "Key", InitDemand::Optional, EvalMoment::Const)),
      m_ascending(stylesupport::SwitchMember(this, "Ascending", true, EvalMoment::DesignVar)),
      m_useEncodingInStrings(
          stylesupport::SwitchMember(this, "UseEncodingInStrings", true, EvalMoment::DesignVar)) {
    // This limit holds for the Key member. The overloads declare their Key argument without one,
    // so Evaluate has to check the type of the keys itself.
    m_key->SetAllowedClasses({KivObjectPtrNone::GetRuntimeClass(), KivFloat::GetRuntimeClass(),
                              KivInt::GetRuntimeClass(), KivString::GetRuntimeClass()});
    for (const bool withKey : {false, true}) {
        CreateSortOverload<KivFloat, KivFloat>(this, "Float", withKey);
        CreateSortOverload<KivInt, KivInt>(this, "Int", withKey);
        CreateSortOverload<KivString, KivString>(this, "String", withKey);
        // Object pointers cannot be their own keys, so this overload needs a key of another type;
        // without one Evaluate reports an error and throws.
        CreateSortOverload<KivObjectPtr, KivObjectPtr>(this, "ObjectPtr", withKey);
        CreateSortOverload<KivFile, KivFile>(this, "File", withKey);
        CreateSortOverload<KivInt, KivEnum>(this, "Enum", withKey);
    }
}
