// The language core's classes through the class registry, after Kivano's start-up: look-up by
// name in the class sets, creation through the factories, references and the is-a tests of
// real objects.

#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivRefObject.h"
#include "Kivlang/KivanoStartup.h"
#include "core/ACollectedStr.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

// Each test gets its own fixture object, and googletest builds it before SetUp and destroys it
// after TearDown. So m_root exists before KivanoStartup has run and outlives KivanoShutdown. Only
// the test bodies, which run in between, may rely on the registry's class sets.
class KivlangClassesTest : public testing::Test {
protected:
    void SetUp() override {
        const KivanoModule modules[] = {KivlangModule()};
        KivanoStartup(modules);
    }
    void TearDown() override { KivanoShutdown(); }

    const ALibraryRegistry& Registry() const { return ALibraryRegistry::Instance(); }

    // Differs from the spec of m_root in all three parts, so an object that took over its owner's
    // spec instead of the one passed to the factory would fail the comparison.
    MemberSpec m_spec{InitDemand::Obligatory, EvalMoment::ConfigVar, AccessLevel::Detailed};
    // Built by its constructor with no owner, not by a class factory. The is-a test below uses
    // this to cover an object that no factory has made.
    KivFolder m_root{nullptr, ACollectedStr::Collect("Main"),
                     MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal)};
};

} // namespace

TEST_F(KivlangClassesTest, FolderFoundByNameIsCreatedStampedWithItsClass) {
    const KivRuntimeClass* folderClass = Registry().FindCreatable("KivFolder");
    ASSERT_NE(folderClass, nullptr);
    // Pointers are compared, not names: the look-up by name and the static getter must lead to one
    // and the same descriptor.
    EXPECT_EQ(folderClass, KivFolder::GetRuntimeClass());

    KivObject* object = folderClass->CreateObject(&m_root, ACollectedStr::Collect("Model"), m_spec);
    ASSERT_NE(object, nullptr);
    auto* folder = dynamic_cast<KivFolder*>(object);
    ASSERT_NE(folder, nullptr);
    // The stamp and the dynamic class are asked for separately, and for an object from the factory
    // both must give the class that created it.
    EXPECT_EQ(folder->GetStampedRuntimeClass(), folderClass);
    EXPECT_EQ(folder->GetDynamicRuntimeClass(), folderClass);
    EXPECT_EQ(folder->GetName(), ACollectedStr::Collect("Model"));
    EXPECT_EQ(folder->GetOwner(), &m_root);
    // Creation itself enters the object in its owner's member list; nothing here adds it. The
    // check has to end the test on failure, because the next line reads member 0.
    ASSERT_EQ(m_root.GetMemberCount(), 1u);
    EXPECT_EQ(m_root.GetMember(0), object);
    EXPECT_EQ(folder->GetMemberSpec(), m_spec);

    // The system's own creation of a creatable class goes through the same factory.
    KivObject* second = folderClass->CreateInstance(&m_root, ACollectedStr::Collect("Second"), m_spec);
    ASSERT_NE(dynamic_cast<KivFolder*>(second), nullptr);
    EXPECT_EQ(second->GetStampedRuntimeClass(), folderClass);
    // Members keep the order of their creation: "Model" stays at 0 and "Second" follows at 1.
    EXPECT_EQ(m_root.GetMember(1), second);
}

TEST_F(KivlangClassesTest, AbstractAndHiddenClassesAreNotCreatedForModels) {
    // An abstract class can be declared in a model but not created by it, so FindAbstract and
    // FindDeclarable find KivObject while FindCreatable answers null.
    const KivRuntimeClass* objectClass = Registry().FindAbstract("KivObject");
    ASSERT_EQ(objectClass, KivObject::GetRuntimeClass());
    EXPECT_EQ(Registry().FindCreatable("KivObject"), nullptr);
    EXPECT_EQ(Registry().FindDeclarable("KivObject"), objectClass);
    EXPECT_EQ(objectClass->CreateObject(&m_root, ACollectedStr::Collect("A"), m_spec), nullptr);
    // A refused creation must leave no trace in the owner, so the count is still 0 after
    // CreateObject has returned null.
    EXPECT_EQ(m_root.GetMemberCount(), 0u);
    // The system itself may make one through the internal factory.
    KivObject* made = objectClass->CreateInstance(&m_root, ACollectedStr::Collect("A"), m_spec);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetStampedRuntimeClass(), objectClass);

    // A hidden class goes one step further than an abstract one: FindDeclarable does not find it
    // either. CreateObject refuses it in the same way, yet CreateInstance still makes one.
    const KivRuntimeClass* realClass = Registry().FindHidden("KivRealObject");
    ASSERT_EQ(realClass, KivRealObject::GetRuntimeClass());
    EXPECT_EQ(Registry().FindDeclarable("KivRealObject"), nullptr);
    EXPECT_EQ(realClass->CreateObject(&m_root, ACollectedStr::Collect("R"), m_spec), nullptr);
    EXPECT_NE(realClass->CreateInstance(&m_root, ACollectedStr::Collect("R"), m_spec), nullptr);

    // KivRefObject has no factory at all.
    const KivRuntimeClass* referenceClass = Registry().FindHidden("KivRefObject");
    ASSERT_EQ(referenceClass, KivRefObject::GetRuntimeClass());
    EXPECT_EQ(referenceClass->CreateInstance(&m_root, ACollectedStr::Collect("X"), m_spec), nullptr);
    // The two members are "A" and "R", both made by CreateInstance. The two refused CreateObject
    // calls and the failed "X" have added nothing.
    EXPECT_EQ(m_root.GetMemberCount(), 2u);

    // The unlisted base of every object is known by type only.
    EXPECT_EQ(Registry().FindHidden("KivObjectTreeElement"), nullptr);
    EXPECT_EQ(Registry().FindDeclarable("KivObjectTreeElement"), nullptr);
    EXPECT_EQ(KivRuntimeClass::FindByType(typeid(KivObjectTreeElement)),
              KivObjectTreeElement::GetRuntimeClass());
}

TEST_F(KivlangClassesTest, ReferenceIsOfClassKivRefObjectAndRecordsItsTargetClass) {
    struct Case {
        const KivRuntimeClass* target;
        const char* name;
    };
    // One class that models can create and one they cannot: a reference needs only the target's
    // descriptor, not a factory that makes objects of the target class.
    const Case cases[] = {{KivFolder::GetRuntimeClass(), "F"}, {KivObject::GetRuntimeClass(), "O"}};
    for (const Case& c : cases) {
        KivRefObject* reference = c.target->CreateReference(&m_root, ACollectedStr::Collect(c.name), m_spec);
        ASSERT_NE(reference, nullptr) << c.name;
        // The reference's own class is the same for both targets. What tells them apart is the
        // required class, which is the descriptor that CreateReference was called on.
        EXPECT_EQ(reference->GetDynamicRuntimeClass(), KivRefObject::GetRuntimeClass()) << c.name;
        EXPECT_EQ(reference->GetRequiredClass(), c.target) << c.name;
        // A new reference knows which class it needs but points at no object yet.
        EXPECT_EQ(reference->GetTarget(), nullptr) << c.name;
        EXPECT_EQ(reference->GetOwner(), &m_root) << c.name;
    }
}

TEST_F(KivlangClassesTest, ObjectsAnswerIsATestsUpTheirClassChain) {
    KivObject* folder =
        KivFolder::GetRuntimeClass()->CreateObject(&m_root, ACollectedStr::Collect("F"), m_spec);
    struct Case {
        const KivObjectGeneral* object;
        const char* className;
        bool expected;
    };
    // The true rows climb the chain from KivFolder to KivObjectGeneral. KivRefObject lies outside
    // that chain, and "kivfolder" shows that the comparison of names respects case.
    const Case cases[] = {
        {folder, "KivFolder", true},        {folder, "KivRealObject", true}, {folder, "KivObject", true},
        {folder, "KivObjectGeneral", true}, {folder, "KivRefObject", false}, {folder, "kivfolder", false},
        {&m_root, "KivFolder", true}, // built in place: answered by its C++ type
        {&m_root, "KivRefObject", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.object->IsDerivedFromName(ACollectedStr::Collect(c.className)), c.expected)
            << c.className;
        // No single look-up covers the table, since hidden classes such as KivRealObject are not
        // declarable; hence the second try among the hidden ones.
        const KivRuntimeClass* named = Registry().FindDeclarable(c.className);
        if (named == nullptr)
            named = Registry().FindHidden(c.className);
        // "kivfolder" names no class, so it has no descriptor to pass and is tested by name only.
        if (named != nullptr) {
            EXPECT_EQ(c.object->IsDerivedFrom(named), c.expected) << c.className;
        }
    }
    // The list runs from the root of the hierarchy down and ends with the class itself. It
    // includes KivObjectTreeElement, although the look-ups by name do not find that class.
    const std::vector<const KivRuntimeClass*> expected{
        KivObjectGeneral::GetRuntimeClass(), KivObjectTreeElement::GetRuntimeClass(),
        KivObject::GetRuntimeClass(), KivRealObject::GetRuntimeClass(), KivFolder::GetRuntimeClass()};
    EXPECT_EQ(KivFolder::GetRuntimeClass()->GetAncestors(), expected);
}
