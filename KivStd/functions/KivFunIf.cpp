/*
 * Chooses between two results element by element, or as a whole when the condition has one
 * element. A single template holds the evaluation for every pairing of condition class and result
 * class, and the constructor registers twelve of them: three condition classes times four result
 * classes. Evaluate settles the empty case first, then the one-element condition, and only then
 * checks shapes and pairs elements.
 */
#include "KivStd/functions/KivFunIf.h"

#include "KivStd/functions/BuiltinFunctions.h"
#include "KivStd/values/ElementPairing.h"
#include "KivStd/values/ElementTruth.h"
#include "KivStd/values/KivSwitch.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"

namespace {

// The overload of a condition class and a result class.
template <typename ConditionClass, typename ResultClass> class KivMonoFunIf : public KivMonoFunction {
public:
    KivMonoFunIf(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivMonoFunction(owner, name, std::move(spec)),
          m_return(CreateReturnObject<ResultClass>(EvalMoment::NotDefined)) {
        CreateArgument<ConditionClass>("Condition");
        CreateArgument<ResultClass>("Result1");
        CreateArgument<ResultClass>("Result2");
    }

    KivValue* GetReturnObject() override { return m_return; }

    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override {
        using Data = typename ResultClass::DataType;
        const auto& condition = static_cast<const typename ConditionClass::DataType&>(*arguments[0]);
        const auto& first = static_cast<const Data&>(*arguments[1]);
        const auto& second = static_cast<const Data&>(*arguments[2]);
        Data& result = m_return->Data();
        const int n = condition.GetCount();
        // This test comes before the selection, so a one-element condition gives no elements even
        // when only the result that is not selected is empty.
        if (n == 0 || first.GetCount() == 0 || second.GetCount() == 0) {
            result.SetShape(ADimensions::Undefined());
            return m_return;
        }
        if (n == 1) {
            // One condition element selects a whole result, whatever its shape.
            const Data& chosen = IsTrue(condition[0]) ? first : second;
            result.SetShape(chosen.GetDimensions());
            for (int i = 0; i < chosen.GetCount(); ++i)
                result[i] = chosen[i];
            return m_return;
        }
        const ADimensions& shape = *condition.GetDimensions();
        // k is the position in the argument list, where 0 is the condition; messages count from 1,
        // hence k + 1.
        for (int k = 1; k <= 2; ++k) {
            const AData& candidate = *arguments[static_cast<std::size_t>(k)];
            if (candidate.GetCount() != 1 && !candidate.GetDimensions()->IsEqual(shape))
                ReportUnpairedArgument(function, call, k + 1, candidate, shape);
        }
        // A step of 0 keeps a one-element result at its element 0. For iffun({1, 0, 1}, 10.0,
        // {1.0, 2.0, 3.0}) the steps are 0 and 1, so the loop reads first[0], second[1] and
        // first[0]: 10.0, 2.0, 10.0.
        const int step1 = first.GetCount() == 1 ? 0 : 1;
        const int step2 = second.GetCount() == 1 ? 0 : 1;
        result.SetShape(&shape);
        for (int i = 0; i < n; ++i)
            result[i] = IsTrue(condition[i]) ? first[i * step1] : second[i * step2];
        return m_return;
    }

private:
    ResultClass* m_return;
};

// The four overloads of a condition class, by result kind.
template <typename ConditionClass> void CreateOverloadsOfCondition(KivFunction* function, const char* kind) {
    // The kind of the condition goes in front of the kind of the result, as in "IntFloatFunction".
    const std::string prefix = kind;
    CreateOverload<KivMonoFunIf<ConditionClass, KivFloat>>(function, (prefix + "FloatFunction").c_str());
    CreateOverload<KivMonoFunIf<ConditionClass, KivInt>>(function, (prefix + "IntFunction").c_str());
    CreateOverload<KivMonoFunIf<ConditionClass, KivString>>(function, (prefix + "StringFunction").c_str());
    CreateOverload<KivMonoFunIf<ConditionClass, KivEnum>>(function, (prefix + "EnumFunction").c_str());
}

} // namespace

KivFunIf::KivFunIf(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunLogical(owner, name, std::move(spec)) {
    // The order of these calls is the member order of the overloads.
    CreateOverloadsOfCondition<KivFloat>(this, "Float");
    CreateOverloadsOfCondition<KivInt>(this, "Int");
    CreateOverloadsOfCondition<KivSwitch>(this, "Switch");
}
