#pragma once
// KivMonoFunTextOf: an overload whose result is one text, "Return" (a KivStringVar), made from
// its argument "Arg" of class T and, WithLinkText, a second argument "LinkText" (texts). The
// object-information and link functions build on it.

#include "Kivlang/KivFunction.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivString.h"

#include <optional>
#include <string>
#include <type_traits>

template <typename T, bool WithLinkText = false> class KivMonoFunTextOf : public KivMonoFunction {
public:
    KivMonoFunTextOf(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivMonoFunction(owner, name, std::move(spec)),
          m_return(CreateReturnObject<KivStringVar>(EvalMoment::NotDefined)) {
        CreateArgument<T>("Arg");
        if (WithLinkText)
            CreateArgument<KivString>("LinkText");
    }

    KivValue* GetReturnObject() override { return m_return; }

protected:
    // Makes the text the result and returns the result.
    KivValue* SetResult(const std::string& text) {
        m_return->SetStringAt(ACollectedStr::Collect(text), 0);
        return m_return;
    }
    // The first text of the "LinkText" argument; none without that argument or its elements.
    static std::optional<std::string> LinkTextOf(const KivArgumentList& arguments) {
        if (!WithLinkText || arguments[1]->GetCount() == 0)
            return std::nullopt;
        return static_cast<const AStringData&>(*arguments[1])[0].GetString();
    }

    // The text of the object that the argument names, by `describe` (called with the object): for
    // an object pointer the object its one element points to (`multiple` for two or more
    // elements, `none` for no element); for other data the value that owns it (`none` for
    // computed data, which no value owns).
    template <typename Describe>
    static std::string DescribeNamedObject(const AData& data, Describe describe, const char* none,
                                           const char* multiple) {
        if constexpr (std::is_same_v<T, KivObjectPtr>) {
            const int n = data.GetCount();
            if (n == 1)
                return describe(data.ObjectPtrElements()[0].object);
            return n > 1 ? multiple : none;
        } else {
            return data.GetOwner() != nullptr ? describe(data.GetOwner()) : none;
        }
    }

private:
    KivStringVar* m_return;
};
