/*
 * Tests whether each element of an argument is true and passes the argument through as the result.
 * One constructor serves all four functions: it stores a mode and creates the eight overloads, and
 * an overload that meets a failed element reads the mode back from the calling function to pick
 * the message. The copy is finished before the failure is reported, so a mode that lets the model
 * go on still yields the whole value.
 */
#include "KivStd/functions/KivFunAssertion.h"

#include "KivStd/functions/BuiltinFunctions.h"
#include "KivStd/values/ElementTruth.h"
#include "KivStd/values/KivSwitch.h"
#include "Kivlang/FunctionMessages.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "Kivlang/MessagePlaces.h"

namespace {

// Reports the failure of an assertion as its mode asks; `userText` may be null.
void ReportFailure(const KivFunAssertion& function, const AUsrIO::CallPlace& call, const AData& data,
                   const char* userText) {
    switch (function.GetMode()) {
    case KivFunAssertion::AssertMode:
    case KivFunAssertion::ExpectMode:
        // The two modes share a message class and differ in its last argument, which is true for
        // assert and false for expect.
        AErrorInFunction_AssertErrrorMsg(&function, call, &data, userText,
                                         function.GetMode() == KivFunAssertion::AssertMode)
            .Report(__FILE__, __LINE__);
        break;
    case KivFunAssertion::WarnMode:
        AErrorInFunction_AssertWarningMsg(&function, call, &data, userText).Report(__FILE__, __LINE__);
        break;
    // Besides NoticeMode, any other number lands here, since the constructor takes the mode as a
    // plain integer.
    default:
        AErrorInFunction_AssertNoticeMsg(&function, call, &data, userText).Report(__FILE__, __LINE__);
        break;
    }
}

// The overload for an argument of class T; with a user message when WithMessage.
template <typename T, bool WithMessage> class KivMonoFunctionAssert : public KivMonoFunction {
public:
    KivMonoFunctionAssert(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivMonoFunction(owner, name, std::move(spec)), m_return(CreateReturnObject<T>(EvalMoment::Const)) {
        CreateArgument<T>("Arg");
        if (WithMessage)
            CreateArgument<KivStringVar>("User message");
    }

    KivValue* GetReturnObject() override { return m_return; }

    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override {
        // The cast is not checked: it relies on the overload being called with an argument of its
        // own class T.
        const auto& argument = static_cast<const typename T::DataType&>(*arguments[0]);
        auto& result = m_return->Data();
        result.SetShape(argument.GetDimensions());
        bool failed = false;
        for (int i = 0; i < argument.GetCount(); ++i) {
            result[i] = argument[i];
            // The loop runs on after a failure because it also copies: {1, 0, 3} fails at its
            // second element and still comes back complete. An empty array has no element that
            // could fail, so it passes.
            failed = failed || !IsTrue(argument[i]);
        }
        if (failed) {
            // Stays null in the overloads without a message and when the message argument is
            // empty. Of several texts only the first is used.
            const char* userText = nullptr;
            if (WithMessage && arguments[1]->GetCount() > 0)
                userText = static_cast<const AStringData&>(*arguments[1])[0].GetString();
            // These overloads are created only by the constructor of KivFunAssertion, which is why
            // the calling function can be cast to it.
            ReportFailure(static_cast<const KivFunAssertion&>(function), call, argument, userText);
        }
        return m_return;
    }

private:
    T* m_return;
};

// The ending is added to each base name, so the two calls in the constructor give, for example,
// MonoFunctionInt and MonoFunctionIntUserMsg.
template <bool WithMessage> void CreateAssertionOverloads(KivFunction* function, const char* ending) {
    const std::string end = ending;
    CreateOverload<KivMonoFunctionAssert<KivInt, WithMessage>>(function, ("MonoFunctionInt" + end).c_str());
    CreateOverload<KivMonoFunctionAssert<KivFloat, WithMessage>>(function,
                                                                 ("MonoFunctionFloat" + end).c_str());
    CreateOverload<KivMonoFunctionAssert<KivSwitch, WithMessage>>(function,
                                                                  ("MonoFunctionSwitch" + end).c_str());
    CreateOverload<KivMonoFunctionAssert<KivString, WithMessage>>(function,
                                                                  ("MonoFunctionString" + end).c_str());
}

} // namespace

KivFunAssertion::KivFunAssertion(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                                 std::int32_t mode)
    : KivFunction(owner, name, std::move(spec)), m_mode(mode) {
    // The order of these two calls fixes the member order that the header describes.
    CreateAssertionOverloads<false>(this, "");
    CreateAssertionOverloads<true>(this, "UserMsg");
}
