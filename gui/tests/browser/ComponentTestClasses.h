#pragma once
// Two classes the component trees' tests add to a loaded model, for the class walk's cases that
// the language's own classes do not offer: a segment class that is not hidden (registered below
// KivSeg), and a hidden force class registered directly below KivForceBase.

#include "KivModelLib/forces/KivReacForce.h"
#include "KivModelLib/mechanics/KivSeg.h"

class TestSubSegment : public KivSeg {
    KIV_RUNTIME_CLASS(TestSubSegment)
    using KivSeg::KivSeg;
};

class TestHiddenForce : public KivReacForce {
    KIV_RUNTIME_CLASS(TestHiddenForce)
    using KivReacForce::KivReacForce;
};

// A new object of the class T in `owner`, stamped with its descriptor.
template <typename T> T* MakeTestObject(KivFolder* owner, const char* name) {
    auto* object = new T(owner, ACollectedStr::Collect(name),
                         MemberSpec(InitDemand::Obligatory, EvalMoment::Const, AccessLevel::Normal));
    object->SetRuntimeClass(T::GetRuntimeClass());
    return object;
}
