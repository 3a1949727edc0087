/*
 * Tests the global root object and the functions that work on a whole tree. The first two tests
 * check what the factory builds, whatever arguments it gets, and how the lists of functions and
 * enumeration states follow members added later. The others check the order in which
 * ResetObjectTree visits folders, by way of a folder that keeps a journal, and that a reset brings
 * back the values saved by StoreValueDefaults.
 */
#include "Kivlang/KivGlobalBase.h"

#include "Kivlang/KivFloat.h"
#include "Kivlang/KivRefObject.h"
#include "ObjectTreeTestSupport.h"
#include "ValueTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

using namespace objtreetest;

namespace globalbasetest {

// A folder that writes its name into a journal when it is reset.
class ResetJournalFolder : public KivFolder {
public:
    ResetJournalFolder(KivFolder* owner, const char* name, std::vector<std::string>* journal)
        : KivFolder(owner, Name(name), OptionalSpec()), m_journal(journal) {}
    // Writes the name before the base class does its work, so the journal shows the order in which
    // folders are reached. The base call has to stay, or the folder would not really be reset.
    void ForgetDeclarationScope() override {
        m_journal->emplace_back(GetName().GetView());
        KivFolder::ForgetDeclarationScope();
    }

private:
    // Borrowed and shared by all folders of a tree; the journal must outlive them.
    std::vector<std::string>* m_journal;
};

// Calls the getters for their effect alone, so that the descriptors exist before a test creates
// objects or lists them by class.
void BuildDescriptors() {
    for (KivRuntimeClassGetter getter : {&KivGlobalBase::GetRuntimeClass, &KivFunction::GetRuntimeClass,
                                         &KivEnumState::GetRuntimeClass, &KivFloat::GetRuntimeClass})
        getter();
}

} // namespace globalbasetest

using namespace globalbasetest;

TEST(KivGlobalBase, TheFactoryMakesAnOwnerlessGlobalRootWhateverItIsGiven) {
    BuildDescriptors();
    const auto owner = MakeRoot("Main");
    // The result has no owner in spite of the one passed in, so the test has to own it; the name
    // and the member spec given here are ignored as well.
    std::unique_ptr<KivObject> made(
        KivGlobalBase::GetRuntimeClass()->CreateInstance(owner.get(), Name("Other"), DeclaredSpec()));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetName().GetView(), "Global");
    EXPECT_EQ(made->GetOwner(), nullptr);
    EXPECT_EQ(made->GetRoot(), made.get());
    EXPECT_TRUE(owner->IsEmpty());
    EXPECT_EQ(made->GetMemberSpec(),
              MemberSpec(InitDemand::Obligatory, EvalMoment::Const, AccessLevel::Normal));
    EXPECT_EQ(made->GetDynamicRuntimeClass(), KivGlobalBase::GetRuntimeClass());
    // A model cannot declare one.
    EXPECT_EQ(KivGlobalBase::GetRuntimeClass()->CreateObject(owner.get(), Name("G"), DeclaredSpec()),
              nullptr);

    auto* global = static_cast<KivGlobalBase*>(made.get());
    // Stops the test on another count, since the members at 0, 1 and 2 are read by index below.
    ASSERT_EQ(global->GetMemberCount(), 3u);
    KivFolder* path = global->GetPathFolder();
    EXPECT_EQ(global->GetMember(0), path);
    // The non-finite numbers by the names that dumps and values files write.
    for (const auto& [index, name, text] : {std::tuple{1, "inf", "inf"}, std::tuple{2, "nan", "nan"}}) {
        // The cast gives null for an object that is not a value, so the next check covers the
        // class as well.
        const auto* constant = KivValue::DynamicCast(global->GetMember(static_cast<std::size_t>(index)));
        ASSERT_NE(constant, nullptr) << name;
        EXPECT_EQ(constant->GetName().GetView(), name);
        EXPECT_EQ(constant->GetMemberSpec(),
                  MemberSpec(InitDemand::Denied, EvalMoment::SysConst, AccessLevel::Normal));
        EXPECT_EQ(constant->GetData()->ValueText(), text);
    }
    EXPECT_EQ(path->GetName().GetView(), "Path");
    EXPECT_EQ(path->GetMemberSpec(),
              MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    EXPECT_EQ(path->GetDynamicRuntimeClass(), KivFolder::GetRuntimeClass());
}

TEST(KivGlobalBase, ItsPickersListTheFunctionsAndConstantsAddedLater) {
    BuildDescriptors();
    KivGlobalBase global;
    // The members a new root starts with are not functions, so the list is empty.
    EXPECT_EQ(global.GetFunctions().GetSize(), 0);
    auto* sqrt = new KivFunction(&global, Name("sqrt"), OptionalSpec());
    sqrt->SetRuntimeClass(KivFunction::GetRuntimeClass());
    auto* off = new KivEnumState(&global, Name("Off"), 0);
    auto* on = new KivEnumState(&global, Name("On"), 1);
    // Asked again after members were added: the list must reflect the tree at the time of the
    // call, not the empty one from before.
    EXPECT_EQ(global.GetFunctions().GetSize(), 1);
    EXPECT_EQ(global.GetFunctions().GetAt(0), sqrt);
    auto* max = new KivFunction(&global, Name("max"), OptionalSpec());
    max->SetRuntimeClass(KivFunction::GetRuntimeClass());
    // An object reached twice is listed twice.
    MakeReference(&global, "root2", sqrt)->SetRuntimeClass(KivRefObject::GetRuntimeClass());
    ASSERT_EQ(global.GetFunctions().GetSize(), 3);
    EXPECT_EQ(global.GetFunctions().GetAt(1), max);
    // Reached through the reference, which was added last; the list holds the target, not the
    // reference object.
    EXPECT_EQ(global.GetFunctions().GetAt(2), sqrt);
    ASSERT_EQ(global.GetEnumerationStates().GetSize(), 2);
    EXPECT_EQ(global.GetEnumerationStates().GetAt(0), off);
    EXPECT_EQ(global.GetEnumerationStates().GetAt(1), on);
}

TEST(KivGlobalBase, ResetVisitsTheRootFirstAndEachFoldersLastMemberFirst) {
    // Root { A { A1, A2 }, B, &R = A }
    std::vector<std::string> journal;
    // Declared after the journal so that it is destroyed first.
    ResetJournalFolder root(nullptr, "Root", &journal);
    auto* a = new ResetJournalFolder(&root, "A", &journal);
    new ResetJournalFolder(a, "A1", &journal);
    new ResetJournalFolder(a, "A2", &journal);
    new ResetJournalFolder(&root, "B", &journal);
    MakeReference(&root, "R", a);
    ResetObjectTree(&root);
    // A folder is entered before its members, and these go from last to first: Root, then B, then
    // A with A2 before A1. The reference R is not followed, or A would appear twice.
    EXPECT_EQ(journal, (std::vector<std::string>{"Root", "B", "A", "A2", "A1"}));
}

TEST(KivGlobalBase, StoredDefaultsAreWhatAResetRestores) {
    BuildDescriptors();
    const auto root = MakeRoot("Root");
    // Puts one value a level down, to show that storing and resetting reach nested folders.
    KivFolder* sub = MakeFolder(root.get(), "Sub");
    KivFloat* below = valuetest::MakeFloat(sub, "below", EvalMoment::Const);
    KivFloat* top = valuetest::MakeFloat(root.get(), "top", EvalMoment::Const);
    const auto outsideRoot = MakeRoot("Outside");
    KivFloat* outside = valuetest::MakeFloat(outsideRoot.get(), "outside", EvalMoment::Const);
    for (KivFloat* value : {below, top, outside})
        value->Data()[0] = 5.0;
    // Takes 5 as the default for the tree of root alone. All three values are then changed to 7,
    // so a 5 after the reset can only come from here.
    StoreValueDefaults(root.get());
    for (KivFloat* value : {below, top, outside})
        value->Data()[0] = 7.0;
    ResetObjectTree(root.get());
    // This tree is reset as well, so its value keeps 7 for want of a stored default and not for
    // want of a reset.
    ResetObjectTree(outsideRoot.get());
    EXPECT_EQ(below->Data()[0], 5.0);
    EXPECT_EQ(top->Data()[0], 5.0);
    EXPECT_EQ(outside->Data()[0], 7.0) << "a value outside the tree keeps no default";
}
