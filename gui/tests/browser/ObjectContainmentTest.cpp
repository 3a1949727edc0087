// Whether an object leads to a sought one, over a hand-made object tree whose references form
// cycles (which model text cannot write): every object that leads to an output says so whatever
// the order of the queries, a cycle ends the search, and an answer a cycle cut short is not kept.

#include "gui/browser/ObjectContainment.h"
#include "gui/browser/CExpTreeOutVarView.h"
#include "gui/tests/GuiTestSupport.h"

#include "KivStd/outputs/KivOutputFloat.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivRefObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

class ObjectContainmentTest : public guitest::GuiTest {
protected:
    void SetUp() override {
        guitest::GuiTest::SetUp();
        root = guitest::MakeDataFolder("Main");
        // Two references to one folder of outputs.
        KivFolder* shared = Folder(root.get(), "Shared");
        guitest::Make<KivOutputFloatLink>(shared, "o");
        Reference(Folder(root.get(), "A"), "ToShared", shared);
        Reference(Folder(root.get(), "B"), "ToShared", shared);
        // A reference back to its own owner beside one that leads to outputs.
        KivFolder* loop = Folder(root.get(), "Loop");
        Reference(loop, "Back", loop);
        Reference(loop, "Out", shared);
        // A cycle without outputs.
        KivFolder* closed = Folder(root.get(), "Closed");
        Reference(closed, "Back", closed);
        // X holds an output and reaches Y, which leads back to X only: Y asked while X is being
        // searched meets the cycle, yet Y leads to X's output.
        KivFolder* x = Folder(root.get(), "X");
        KivFolder* y = Folder(root.get(), "Y");
        Reference(x, "ToY", y);
        guitest::Make<KivOutputFloatLink>(x, "o");
        Reference(y, "ToX", x);
        // Values only.
        guitest::Make<KivFloatVar>(Folder(root.get(), "Plain"), "v");
    }
    void TearDown() override {
        root.reset();
        guitest::GuiTest::TearDown();
    }
    static KivFolder* Folder(KivFolder* owner, const char* name) {
        return guitest::Make<KivFolder>(owner, name);
    }
    static void Reference(KivFolder* owner, const char* name, KivFolder* target) {
        auto* reference =
            new KivRefObject(owner, ACollectedStr::Collect(name),
                             MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
        reference->SetRuntimeClass(KivRefObject::GetRuntimeClass());
        reference->SetTarget(target);
        ASSERT_EQ(reference->GetTarget(), target) << name;
    }
    KivObject* At(const std::string& path) { return root->FindMemberPath(path); }

    std::unique_ptr<KivFolder> root;
};

TEST_F(ObjectContainmentTest, EveryPathToAnOutputCountsInEveryQueryOrder) {
    const std::map<std::string, bool> expected = {{"Shared", true},
                                                  {"Shared.o", true},
                                                  {"A", true},
                                                  {"A.ToShared", true},
                                                  {"B", true},
                                                  {"B.ToShared", true},
                                                  {"Loop", true},
                                                  {"Loop.Back", true},
                                                  {"Loop.Out", true},
                                                  {"Closed", false},
                                                  {"Closed.Back", false},
                                                  {"X", true},
                                                  {"X.ToY", true},
                                                  {"Y", true},
                                                  {"Y.ToX", true},
                                                  {"Plain", false},
                                                  {"Plain.v", false}};
    std::vector<std::string> order;
    for (const auto& [path, answer] : expected)
        order.push_back(path);
    // Forward, backward and a few fixed rotations: the answers never depend on what was asked first.
    std::vector<std::vector<std::string>> orders = {order, {order.rbegin(), order.rend()}};
    for (std::size_t shift : {3u, 7u, 12u}) {
        std::vector<std::string> rotated = order;
        std::rotate(rotated.begin(), rotated.begin() + static_cast<std::ptrdiff_t>(shift), rotated.end());
        orders.push_back(rotated);
    }
    for (const std::vector<std::string>& queries : orders) {
        SCOPED_TRACE("first query " + queries.front());
        ObjectContainment containment({CExpTreeOutVarView::IsOutputLink, true});
        for (const std::string& path : queries) {
            KivObject* object = At(path);
            ASSERT_NE(object, nullptr) << path;
            EXPECT_EQ(containment.Contains(object), expected.at(path)) << path;
            // Asked again, the kept answer is the same.
            EXPECT_EQ(containment.Contains(object), expected.at(path)) << path;
        }
    }
}

TEST_F(ObjectContainmentTest, AnAnswerACycleCutShortIsNotKept) {
    ObjectContainment containment({CExpTreeOutVarView::IsOutputLink, true});
    // "Closed" only meets itself: its answer is no, but it was cut short, so it is not kept.
    EXPECT_FALSE(containment.Contains(At("Closed")));
    EXPECT_EQ(containment.GetCachedCount(), 0u);
    // X's search meets X again below Y; X's own answer is kept, Y's (cut short and no) is not,
    // and Y asked afterwards leads to X's output.
    EXPECT_TRUE(containment.Contains(At("X")));
    EXPECT_TRUE(containment.Contains(At("Y")));
    containment.Clear();
    EXPECT_EQ(containment.GetCachedCount(), 0u);
}

TEST_F(ObjectContainmentTest, ValuesAreSearchedOnlyWhenTheRulesSaySo) {
    // The operation tree's rule: values are passed over, so an output (a value) is never met.
    ObjectContainment withoutValues({CExpTreeOutVarView::IsOutputLink, false});
    EXPECT_FALSE(withoutValues.Contains(At("Shared")));
    EXPECT_FALSE(withoutValues.Contains(At("A")));
    // An object asked directly is still tested itself.
    EXPECT_TRUE(withoutValues.Contains(At("Shared.o")));
    ObjectContainment withValues({CExpTreeOutVarView::IsOutputLink, true});
    EXPECT_TRUE(withValues.Contains(At("Shared")));
    EXPECT_FALSE(withValues.Contains(nullptr));
}

} // namespace
