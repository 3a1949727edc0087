#pragma once
// The assertion functions of the modelling language state conditions on a model's values:
//   assert(x)   stops the model with a fatal error when the condition fails;
//   expect(x)   reports an error, and the model goes on;
//   warn(x)     reports an important warning;
//   notice(x)   reports an important notice.
// The condition fails when any element of x is zero (a text: empty); NaN does not fail. Each
// function returns its argument unchanged, so an assertion can wrap the expression that
// computes a value:
//
//   KivVar Length = expect(Main.Seg.L, "Length must not be zero");
//
// reports, when L is zero, "Length : 'expect' failed : Length must not be zero" at the call.
// One call reports at most one message, whatever number of elements fail.
//
// Overloads, in member order: MonoFunctionInt, MonoFunctionFloat, MonoFunctionSwitch (every
// enumeration), MonoFunctionString, then the same four ending in "UserMsg", which take the
// modeller's message as a second argument, one text.

#include "Kivlang/KivFunction.h"

#include <cstdint>

class KivFunAssertion : public KivFunction {
    KIV_RUNTIME_CLASS(KivFunAssertion)

    enum Mode : std::int32_t { AssertMode = 0, ExpectMode = 1, WarnMode = 2, NoticeMode = 3 };

    // The function with its eight overloads; the mode decides the message of a failure.
    KivFunAssertion(KivFolder* owner, const ACollectedStr& name, MemberSpec spec, std::int32_t mode);

    std::int32_t GetMode() const { return m_mode; }

private:
    std::int32_t m_mode;
};

// "assert": a failure is a fatal error, which ends the evaluation.
class KivFunAssert : public KivFunAssertion {
    KIV_RUNTIME_CLASS(KivFunAssert)
    KivFunAssert(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivFunAssertion(owner, name, std::move(spec), AssertMode) {}
};

// "expect": a failure is an error.
class KivFunExpect : public KivFunAssertion {
    KIV_RUNTIME_CLASS(KivFunExpect)
    KivFunExpect(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivFunAssertion(owner, name, std::move(spec), ExpectMode) {}
};

// "warn": a failure is an important warning.
class KivFunWarn : public KivFunAssertion {
    KIV_RUNTIME_CLASS(KivFunWarn)
    KivFunWarn(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivFunAssertion(owner, name, std::move(spec), WarnMode) {}
};

// "notice": a failure is an important notice.
class KivFunNotice : public KivFunAssertion {
    KIV_RUNTIME_CLASS(KivFunNotice)
    KivFunNotice(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivFunAssertion(owner, name, std::move(spec), NoticeMode) {}
};
