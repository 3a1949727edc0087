#include "Kivlang/KivObjectWalk.h"

#include "ObjectTreeTestSupport.h"

#include <gtest/gtest.h>

using namespace objtreetest;

namespace {

std::vector<std::string> Walk(KivObject* start) {
    std::vector<std::string> names;
    for (KivObjectWalk walk(start); !walk.IsDone(); walk.Advance())
        names.emplace_back(walk.Current()->GetName().GetView());
    return names;
}

} // namespace

TEST(KivObjectWalk, FolderFirstThenMembersLastToFirstEachWithItsSubtree) {
    auto f = MakeRoot("F");
    KivFolder* a = MakeFolder(f.get(), "A");
    new TestLeaf(a, "a1");
    new TestLeaf(a, "a2");
    MakeFolder(f.get(), "B");
    EXPECT_EQ(Walk(f.get()), (std::vector<std::string>{"F", "B", "A", "a2", "a1"}));
    EXPECT_EQ(Walk(a), (std::vector<std::string>{"A", "a2", "a1"}));
}

TEST(KivObjectWalk, ReferencesAreYieldedButNotEntered) {
    auto main = MakeRoot("Main");
    KivFolder* seg = MakeFolder(main.get(), "Seg");
    new TestLeaf(seg, "r");
    MakeReference(main.get(), "R", seg);
    EXPECT_EQ(Walk(main.get()), (std::vector<std::string>{"Main", "R", "Seg", "r"}));
}

TEST(KivObjectWalk, LeavesEmptyFoldersAndEquality) {
    TestLeaf leaf(nullptr, "leaf");
    EXPECT_EQ(Walk(&leaf), std::vector<std::string>{"leaf"});
    auto empty = MakeRoot("Empty");
    EXPECT_EQ(Walk(empty.get()), std::vector<std::string>{"Empty"});
    EXPECT_TRUE(KivObjectWalk(nullptr).IsDone());

    KivObjectWalk walk(&leaf);
    EXPECT_FALSE(walk == KivObjectWalk());
    EXPECT_TRUE(walk == KivObjectWalk(&leaf));
    walk.Advance();
    EXPECT_TRUE(walk.IsDone());
    EXPECT_EQ(walk.Current(), nullptr);
    EXPECT_TRUE(walk == KivObjectWalk()); // an exhausted walk equals the empty one
    walk.Advance();                       // advancing a finished walk does nothing
    EXPECT_TRUE(walk.IsDone());
}
