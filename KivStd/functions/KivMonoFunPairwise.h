#pragma once
// KivMonoFunPairwise: the overload of a comparison ("eqfun", "ltfun", ...) or of "andfun" and
// "orfun" for one pair of argument classes: the arguments "Arg1" and "Arg2" of any shape are
// paired element by element (see ElementPairing.h) and each pair gives 1 where Test holds, else
// 0. The result "Return" is a KivInt of the pairing's shape.
//
// Test is a type with a static `bool Holds(a, b)` for the two element types.

#include "KivStd/values/ElementPairing.h"
#include "Kivlang/KivFunction.h"
#include "Kivlang/KivInt.h"

template <typename Arg1Class, typename Arg2Class, typename Test>
class KivMonoFunPairwise : public KivMonoFunction {
public:
    KivMonoFunPairwise(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivMonoFunction(owner, name, std::move(spec)),
          m_return(CreateReturnObject<KivInt>(EvalMoment::NotDefined)) {
        CreateArgument<Arg1Class>("Arg1");
        CreateArgument<Arg2Class>("Arg2");
    }

    KivValue* GetReturnObject() override { return m_return; }

    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override {
        const auto& first = static_cast<const typename Arg1Class::DataType&>(*arguments[0]);
        const auto& second = static_cast<const typename Arg2Class::DataType&>(*arguments[1]);
        const std::optional<KivElementPairing> pairing = PairElements(first, second);
        if (!pairing)
            ReportUnpairedArgument(function, call, 2, second, *first.GetDimensions());
        AIntData& result = m_return->Data();
        result.SetShape(pairing->shape);
        for (int i = 0; i < pairing->count; ++i)
            result[i] = Test::Holds(first[pairing->FirstIndex(i)], second[pairing->SecondIndex(i)]) ? 1 : 0;
        return m_return;
    }

private:
    KivInt* m_return;
};
