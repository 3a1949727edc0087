/*
 * Registers the test classes with the class registry and builds the small object trees the tests
 * work on. A global test environment registers the Kivlang classes first and then calls the class
 * getters, so the descriptors exist before a test makes its first object. Each info record names
 * its parent through that class's getter. The hook folder writes the calls it receives into a
 * journal that the test supplies and must keep alive.
 */
#include "ObjectTreeTestSupport.h"

#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/KivlangClassTable.h"

#include <gtest/gtest.h>

namespace objtreetest {

namespace {

// The parent is given as a getter and not as a descriptor: a function's address is a compile-time
// constant, so the records below can be constexpr.
constexpr KivClassInfo Info(std::string_view name, KivRuntimeClassGetter parent) {
    return {name, KivClassKind::Hidden, nullptr, nullptr, nullptr, parent, "", false, false, false, nullptr};
}

constexpr KivClassInfo kTestSegInfo = Info("TestSeg", &KivFolder::GetRuntimeClass);
constexpr KivClassInfo kTestSubSegInfo = Info("TestSubSeg", &TestSeg::GetRuntimeClass);
constexpr KivClassInfo kTestFrameInfo = Info("TestFrame", &KivFolder::GetRuntimeClass);
constexpr KivClassInfo kTestLeafInfo = Info("TestLeaf", &KivRealObject::GetRuntimeClass);
constexpr KivClassInfo kTestHookFolderInfo = Info("TestHookFolder", &KivFolder::GetRuntimeClass);

// Kivano builds every class descriptor at start-up, before any object exists; so do the tests.
class ClassRegistration : public testing::Environment {
public:
    void SetUp() override {
        RegisterKivlangClasses();
        for (KivRuntimeClassGetter getter :
             {&KivObject::GetRuntimeClass, &KivRealObject::GetRuntimeClass, &KivFolder::GetRuntimeClass,
              &KivRefObject::GetRuntimeClass, &TestSeg::GetRuntimeClass, &TestSubSeg::GetRuntimeClass,
              &TestFrame::GetRuntimeClass, &TestLeaf::GetRuntimeClass, &TestHookFolder::GetRuntimeClass})
            getter();
    }
};

// The variable exists for its initialiser, which runs before main and so adds the environment
// before the tests start. GoogleTest owns the object from then on; nothing here may delete it.
testing::Environment* const kClassRegistration = testing::AddGlobalTestEnvironment(new ClassRegistration);

} // namespace

KIV_DEFINE_RUNTIME_CLASS(TestSeg, kTestSegInfo)
KIV_DEFINE_RUNTIME_CLASS(TestSubSeg, kTestSubSegInfo)
KIV_DEFINE_RUNTIME_CLASS(TestFrame, kTestFrameInfo)
KIV_DEFINE_RUNTIME_CLASS(TestLeaf, kTestLeafInfo)
KIV_DEFINE_RUNTIME_CLASS(TestHookFolder, kTestHookFolderInfo)

TestLeaf::TestLeaf(KivFolder* owner, const char* name, std::vector<std::string>* journal)
    : KivRealObject(owner, Name(name), OptionalSpec()), m_journal(journal) {}

TestHookFolder::TestHookFolder(KivFolder* owner, const char* name, std::vector<std::string>* journal)
    : KivFolder(owner, Name(name), OptionalSpec()), m_journal(journal) {}

bool TestHookFolder::MomentHook(EvalMoment moment) {
    // The moment is written as its number: folder F called with the moment of value 2 adds
    // "F:moment2". The journal is used without a null check, so this class needs one, unlike
    // TestLeaf.
    m_journal->push_back(std::string(GetName().GetView()) + ":moment" +
                         std::to_string(static_cast<int>(moment)));
    return true;
}

bool TestHookFolder::ReevaluationHook(EvalMoment moment) {
    m_journal->push_back(std::string(GetName().GetView()) + ":reevaluate" +
                         std::to_string(static_cast<int>(moment)));
    return true;
}

KivFolder* MakeFolder(KivFolder* owner, const char* name) {
    return new KivFolder(owner, Name(name), DeclaredSpec());
}

std::unique_ptr<KivFolder> MakeRoot(const char* name) {
    return std::make_unique<KivFolder>(nullptr, Name(name), DeclaredSpec());
}

KivRefObject* MakeReference(KivFolder* owner, const char* name, KivObject* target) {
    auto* reference = new KivRefObject(owner, Name(name), DeclaredSpec(), KivFolder::GetRuntimeClass());
    reference->SetTarget(target);
    return reference;
}

ModelRootScope::ModelRootScope(KivFolder* root) {
    KivTreeRoots::SetModelRoot(root);
}

ModelRootScope::~ModelRootScope() {
    // Clears the root and does not restore an earlier one, so after a nested scope ends the outer
    // one has no model root either.
    KivTreeRoots::SetModelRoot(nullptr);
}

} // namespace objtreetest
