/*
 * Builds small object trees with the shared helpers and checks two static lookups of KivMainFolder
 * and the creation of folders from member records. The first lookup goes through the global root
 * registered with KivTreeRoots, so the test sets that root and clears it again. The second walks a
 * queue of path components from a given main folder and uses the queue up.
 */
#include "Kivlang/KivMainFolder.h"

#include "Kivlang/KivTreeRoots.h"
#include "ObjectTreeTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace objtreetest;

TEST(KivMainFolder, GlobalObjectsByTheirIndexedNames) {
    auto global = MakeRoot("Global");
    KivFolder* pi = MakeFolder(global.get(), "pi");
    KivFolder* off = MakeFolder(global.get(), "Off");
    KivTreeRoots::SetGlobalRoot(global.get());

    // The text and the binding disagree on purpose: with index 0 the name "Off" finds pi, so the
    // position under the global root decides.
    ACollectedStr name = Name("Off");
    EXPECT_EQ(KivMainFolder::FindGlobalByIndexedName(name), nullptr); // not bound
    name.SetBindingKind(4);
    name.SetBindingIndex(1);
    EXPECT_EQ(KivMainFolder::FindGlobalByIndexedName(name), off);
    name.SetBindingIndex(0);
    EXPECT_EQ(KivMainFolder::FindGlobalByIndexedName(name), pi);
    name.SetBindingIndex(-1);
    EXPECT_EQ(KivMainFolder::FindGlobalByIndexedName(name), nullptr);
    name.SetBindingKind(5);
    name.SetBindingIndex(0);
    EXPECT_EQ(KivMainFolder::FindGlobalByIndexedName(name), nullptr); // a scope binding
    name.SetBindingKind(4);
    name.SetBindingIndex(2);
    // Two members give positions 0 and 1. Index 2 throws, whereas -1 above answers null.
    EXPECT_THROW(KivMainFolder::FindGlobalByIndexedName(name), std::out_of_range);
    // The registered root is a plain pointer, so it is cleared while the folder still exists.
    KivTreeRoots::SetGlobalRoot(nullptr);
}

TEST(KivMainFolder, ObjectsByPathComponentsConsumeTheQueue) {
    KivMainFolder main(nullptr, Name("Main"), DeclaredSpec());
    KivFolder* model = MakeFolder(&main, "Model");
    KivFolder* seg = MakeFolder(model, "Seg1");
    MakeReference(&main, "R", seg);
    struct Case {
        std::deque<std::string> components;
        KivObject* expected;
    };
    const Case cases[] = {
        {{"Main"}, &main},
        {{"Main", "Model", "Seg1"}, seg},
        {{"Main", "R"}, main.FindMember("R")},
        {{"Main", "Nope"}, nullptr},
        {{"Global"}, nullptr},
        {{"Global", "Model"}, nullptr},
        {{}, nullptr},
    };
    for (const Case& c : cases) {
        for (bool variant : {false, true}) {
            // A fresh copy for each call, because even a failed lookup empties the queue.
            std::deque<std::string> queue = c.components;
            EXPECT_EQ(KivMainFolder::FindObjectByPath(&main, queue, variant), c.expected);
            EXPECT_TRUE(queue.empty());
        }
    }
}

TEST(KivMainFolder, FolderMembersFromRecords) {
    auto owner = MakeRoot("Owner");
    const KivFolderMemberRecord withAccess{
        owner.get(), "Styles", InitDemand::Denied, EvalMoment::Const, AccessLevel::System, true};
    KivFolder* styles = CreateFolderMember(withAccess);
    EXPECT_EQ(owner->FindMember("Styles"), styles);
    EXPECT_EQ(styles->GetStampedRuntimeClass(), KivFolder::GetRuntimeClass());
    EXPECT_EQ(styles->GetMemberSpec(),
              MemberSpec(InitDemand::Denied, EvalMoment::Const, AccessLevel::System));

    const KivFolderMemberRecord withoutAccess{
        owner.get(), "Plain", InitDemand::Optional, EvalMoment::ConfigVar, AccessLevel::Deprecated, false};
    KivFolder* plain = CreateFolderMember(withoutAccess);
    // With the last field false the record's Deprecated is ignored and the access stays Normal.
    EXPECT_EQ(plain->GetMemberSpec().GetAccess(), AccessLevel::Normal);
    EXPECT_EQ(plain->GetMemberSpec().GetEvalMoment(), EvalMoment::ConfigVar);
    EXPECT_EQ(plain->GetMemberSpec().GetNote(), "");

    plain->SetClaimingHandler(reinterpret_cast<AExpressionHandler*>(0x40)); // an address, never used
    owner->ClearHandlerClaims();
    EXPECT_EQ(plain->GetClaimingHandler(), nullptr);
}
