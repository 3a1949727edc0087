/*
 * Builds a small tree of message groups and checks the identifiers written from it, the search
 * that reads them back, and the rules for binding and adding types. Lookups start from the list of
 * top-level groups, which groups without a parent join on construction and leave on destruction.
 */
#include "core/MessageGroup.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

// A small group tree of its own; the groups leave the top-level list when the fixture ends.
class MessageGroupTest : public ::testing::Test {
protected:
    // Parents are declared before their children because each child takes its parent's address;
    // destruction then runs from the children up.
    MessageGroup scn{"TSCN", nullptr, "Scanner"};
    MessageGroup obj{"TOBJ", nullptr, "Objects"};
    MessageGroup mch{"MCH", &obj, "Mechanics"};
    MessageGroup kin{"KIN", &mch, "Kinematics"};
    MessageType scn7, scn12, kin3;

    void SetUp() override {
        // Bind stores group and code in the type, whereas AddType below enters the type in the
        // group's own list.
        ASSERT_TRUE(scn7.Bind(&scn, 7));
        ASSERT_TRUE(scn12.Bind(&scn, 12));
        ASSERT_TRUE(kin3.Bind(&kin, 3));
        scn.AddType(&scn7);
        scn.AddType(&scn12);
        kin.AddType(&kin3);
    }
};

} // namespace

TEST_F(MessageGroupTest, IdentifiersWithSeparators) {
    EXPECT_EQ(scn7.GetId('.'), "TSCN7");
    EXPECT_EQ(scn7.GetId('-'), "TSCN7");
    EXPECT_EQ(kin3.GetId('.'), "TOBJ.MCH.KIN3");
    // The chosen separator stands only before the last group. The path above it, "TOBJ" for KIN,
    // is joined with a dot in either case.
    EXPECT_EQ(kin3.GetId('-'), "TOBJ.MCH-KIN3");
    EXPECT_EQ(kin.GetPath(), "TOBJ");
    EXPECT_EQ(MessageType().GetId(), "0");
}

TEST_F(MessageGroupTest, FindById) {
    struct Case {
        const char* id;
        MessageType* expected;
    };
    // Leading dots are skipped and text after the digits is ignored, so "TSCN12x" finds code 12. A
    // dot between group and number, or a missing number, finds nothing.
    const Case cases[] = {
        {"TSCN7", &scn7},
        {"TOBJ.MCH.KIN3", &kin3},
        {"..TSCN7", &scn7},
        {"TSCN.7", nullptr},
        {"TSCN", nullptr},
        {"TSCN12x", &scn12},
        {"TSCN8", nullptr},
        {"TOBJ.MCH.KIN", nullptr},
        {"TOBJ.MCH.KIN.3", nullptr},
        {"7", nullptr},
        {"", nullptr},
        {"NOPE1", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindMessageTypeById(c.id), c.expected) << c.id;
    // With a starting group the identifier is read relative to it, so "TOBJ." is left out.
    EXPECT_EQ(FindMessageTypeById("MCH.KIN3", &obj), &kin3);
    EXPECT_EQ(FindMessageTypeById(kin3.GetId('.')), &kin3) << "written identifiers are found again";
}

TEST_F(MessageGroupTest, FirstRegisteredPrefixWins) {
    MessageGroup a{"PR", &obj, "first"};
    MessageGroup ab{"PRS", &obj, "second"};
    MessageType inA;
    inA.Bind(&a, 1);
    a.AddType(&inA);
    MessageType inAb;
    inAb.Bind(&ab, 1);
    ab.AddType(&inAb);
    EXPECT_EQ(FindMessageTypeById("TOBJ.PRS1"), nullptr) << "PR matches first, then 'S1' is no group";
    EXPECT_EQ(FindMessageTypeById("TOBJ.PR1"), &inA);
}

TEST_F(MessageGroupTest, BindAndAddTypeKeepTheFirst) {
    EXPECT_FALSE(scn7.Bind(&kin, 7));
    EXPECT_EQ(scn7.GetGroup(), &scn);
    EXPECT_TRUE(scn7.Bind(&scn, 99)) << "the same group answers true and changes nothing";
    EXPECT_EQ(scn7.GetCode(), 7);
    scn.AddType(&scn7);
    EXPECT_EQ(scn.GetTypes().size(), 2u);
}

TEST(MessageGroup, DestroyedTopLevelGroupLeavesTheList) {
    // Other groups may already be on this process-wide list, so only the change in its size is
    // tested.
    const size_t before = MessageGroup::TopLevelGroups().size();
    {
        MessageGroup temporary("TMPGRP", nullptr, "");
        EXPECT_EQ(MessageGroup::TopLevelGroups().size(), before + 1);
    }
    EXPECT_EQ(MessageGroup::TopLevelGroups().size(), before);
}
