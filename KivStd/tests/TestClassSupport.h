#pragma once
// Classes that exist only in a test, registered like a library's own: the factory the class
// registry calls, the definition of a creatable test class, and a library that registers a
// test's classes as a module of Kivano's start-up.
//
//   class TestPlate : public KivDrawObjectRigidFormatted { KIV_RUNTIME_CLASS(TestPlate) ... };
//   testModule = testclass::Module<TestPlate>("DrawingBases");
//   KIV_DEFINE_TEST_CLASS(TestPlate, "TestPlate", KivDrawObjectRigidFormatted)

#include "Kivlang/KivRefObject.h"
#include "Kivlang/KivanoStartup.h"
#include "core/ALibraryInit.h"

#include <memory>
#include <string_view>

namespace testclass {

// A new object of the test class T, with T's runtime class.
template <typename T> KivObject* Create(KivFolder* owner, const ACollectedStr& name, const MemberSpec& spec) {
    auto* object = new T(owner, name, spec);
    object->SetRuntimeClass(T::GetRuntimeClass());
    return object;
}

// A library whose classes are the test classes Ts, without messages or self-test.
template <typename... Ts> class Library final : public ALibraryInit {
public:
    void RegisterClasses() override { (m_classes.push_back(Ts::GetRuntimeClass()), ...); }
    void RegisterMessages() override {}
    int RunSelfTest(std::string_view, int&, int&) override { return 0; }
};

// The module of a test's classes Ts, for the modules a test starts Kivano with.
template <typename... Ts> KivanoModule Module(const char* name) {
    return {name,    nullptr, [] { return std::unique_ptr<ALibraryInit>(new Library<Ts...>); },
            nullptr, nullptr, nullptr};
}

} // namespace testclass

// Defines the runtime class of the creatable test class Class, registered as Name with the
// registered parent Parent.
#define KIV_DEFINE_TEST_CLASS(Class, Name, Parent)                                                           \
    KIV_DEFINE_RUNTIME_CLASS(Class,                                                                          \
                             (KivClassInfo{Name, KivClassKind::Creatable, &testclass::Create<Class>,         \
                                           &testclass::Create<Class>, &KivRefObject::CreateReferenceObject,  \
                                           &Parent::GetRuntimeClass, "", false, false, false, nullptr}))
