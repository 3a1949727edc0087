// Finding the objects of one class below a folder: depth first, members in order, references
// neither followed nor collected, the folder itself never tested.

#include "KivStd/values/CollectMembersOfClass.h"

#include "KivStd/tests/StudyTestSupport.h"

#include "KivStd/KivStdModule.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivanoStartup.h"

#include <gtest/gtest.h>

namespace {

using studytest::MakeFolder;
using studytest::MakeReference;

std::vector<std::string> CompleteNames(const std::vector<KivObject*>& objects) {
    std::vector<std::string> names;
    for (const KivObject* object : objects)
        names.push_back(KivObject::GetCompleteName(object));
    return names;
}

class CollectMembersOfClassTest : public testing::Test {
protected:
    void SetUp() override {
        const KivanoModule modules[] = {KivlangModule(), KivStdModule()};
        KivanoStartup(modules);
    }
    void TearDown() override { KivanoShutdown(); }
};

TEST_F(CollectMembersOfClassTest, DepthFirstInMemberOrderWithoutReferences) {
    {
        auto root = std::make_unique<KivFolder>(
            nullptr, ACollectedStr::Collect("Main"),
            MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
        root->SetRuntimeClass(KivFolder::GetRuntimeClass());
        // Main { Outer { Inner { m }, n }, Later, Link -> Outer }
        KivFolder* outer = MakeFolder(root.get(), "Outer");
        KivFolder* inner = MakeFolder(outer, "Inner");
        CreateMember<KivIntVar>(inner, "m", InitDemand::Optional, EvalMoment::Const);
        CreateMember<KivIntVar>(outer, "n", InitDemand::Optional, EvalMoment::Const);
        KivFolder* later = MakeFolder(root.get(), "Later");
        MakeReference(root.get(), "Link", outer);

        struct Case {
            const KivRuntimeClass* wanted;
            std::vector<std::string> found;
        };
        const Case cases[] = {
            // A matching folder comes before the matches inside it; the root is not tested.
            {KivFolder::GetRuntimeClass(), {"Main.Outer", "Main.Outer.Inner", "Main.Later"}},
            {KivIntVar::GetRuntimeClass(), {"Main.Outer.Inner.m", "Main.Outer.n"}},
            // A reference's own class is KivRefObject, which is not collected either.
            {KivRefObject::GetRuntimeClass(), {}},
            {nullptr, {}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.wanted != nullptr ? c.wanted->GetClassName() : "(none)");
            std::vector<KivObject*> found;
            CollectMembersOfClass(*root, c.wanted, found);
            EXPECT_EQ(CompleteNames(found), c.found);
        }

        // Several classes at once give each list what its own walk gives, whatever the mix of
        // classes that may be values (whose walks take the members put off) and those that may not.
        std::vector<std::vector<KivObject*>> together(std::size(cases) + 2);
        std::vector<CollectWanted> wanted;
        for (std::size_t i = 0; i < std::size(cases); ++i)
            wanted.push_back({cases[i].wanted, &together[i]});
        wanted.push_back({KivIntVar::GetRuntimeClass(), &together[std::size(cases)]});
        wanted.push_back({KivObject::GetRuntimeClass(), &together[std::size(cases) + 1]});
        CollectMembersOfClasses(*root, wanted);
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            std::vector<KivObject*> alone;
            CollectMembersOfClass(*root, wanted[i].wanted, alone);
            EXPECT_EQ(together[i], alone) << "class " << i;
        }
        EXPECT_EQ(CompleteNames(together[std::size(cases) + 1]),
                  (std::vector<std::string>{"Main.Outer", "Main.Outer.Inner", "Main.Outer.Inner.m",
                                            "Main.Outer.n", "Main.Later"}));
        std::vector<KivFolder*> typedFolders;
        std::vector<KivIntVar*> typedInts{nullptr};
        CollectMembersOfClasses(*root, typedFolders, typedInts);
        EXPECT_EQ(typedFolders, (std::vector<KivFolder*>{outer, inner, later}));
        ASSERT_EQ(typedInts.size(), 3u);
        EXPECT_EQ(typedInts[0], nullptr);
        EXPECT_EQ(CompleteNames({typedInts[1], typedInts[2]}),
                  (std::vector<std::string>{"Main.Outer.Inner.m", "Main.Outer.n"}));

        // The typed form appends to what the list holds.
        std::vector<KivFolder*> folders{nullptr};
        CollectMembersOfClass(*root, folders);
        ASSERT_EQ(folders.size(), 4u);
        EXPECT_EQ(folders[1], outer);
        EXPECT_EQ(folders[2], inner);
    }
}

} // namespace
