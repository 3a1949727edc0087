/*
 * Supplies the class descriptors of the two test classes and binds each to its class through
 * KIV_DEFINE_RUNTIME_CLASS. Both descriptors create through one template that ends in
 * MakeTestObject, so an object made by way of a descriptor is stamped with its runtime class like
 * one a test makes directly.
 */
#include "gui/tests/browser/ComponentTestClasses.h"

#include "Kivlang/KivRefObject.h"

namespace {

template <typename T> KivObject* Create(KivFolder* owner, const ACollectedStr& name, const MemberSpec& spec) {
    // The view need not end in a null, so it is copied into a std::string first; that temporary
    // lives until the call has returned.
    return MakeTestObject<T>(owner, std::string(name.GetView()).c_str());
}

constexpr KivClassInfo kSubSegmentInfo = {"TestSubSegment",
                                          KivClassKind::Creatable,
                                          &Create<TestSubSegment>,
                                          &Create<TestSubSegment>,
                                          &KivRefObject::CreateReferenceObject,
                                          &KivSeg::GetRuntimeClass,
                                          "",
                                          false,
                                          false,
                                          false,
                                          nullptr};

// The base named here is KivForceBase although the C++ class derives from KivReacForce, so a walk
// up the runtime classes does not pass KivReacForce.
constexpr KivClassInfo kHiddenForceInfo = {"TestHiddenForce",
                                           KivClassKind::Hidden,
                                           nullptr,
                                           &Create<TestHiddenForce>,
                                           nullptr,
                                           &KivForceBase::GetRuntimeClass,
                                           "",
                                           false,
                                           false,
                                           false,
                                           nullptr};

} // namespace

KIV_DEFINE_RUNTIME_CLASS(TestSubSegment, kSubSegmentInfo)
KIV_DEFINE_RUNTIME_CLASS(TestHiddenForce, kHiddenForceInfo)
