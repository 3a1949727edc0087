/*
 * Checks the lookup of enumeration states by name among the global root's members, singly and as a
 * table in the order asked for. Each test starts the modules, which provides the root, and
 * Member() searches that root directly to give the pointer to compare with. A table holds pointers
 * to the states of the current root, so after a shutdown, a restart or a change of members it has
 * to be asked for again.
 */
#include "KivStd/values/GlobalStates.h"

#include "KivStd/KivStdGlobalRoot.h"
#include "KivStd/KivStdModule.h"
#include "Kivlang/KivEnum.h"
#include "Kivlang/KivTreeRoots.h"

#include <gtest/gtest.h>

namespace {

void Start() {
    const KivanoModule modules[] = {KivlangModule(), KivStdModule()};
    KivanoStartup(modules);
}

class GlobalStatesTest : public testing::Test {
protected:
    void SetUp() override { Start(); }
    void TearDown() override {
        // A test may have shut the run down itself; the root is null then and a second shutdown is
        // left out.
        if (KivTreeRoots::GetGlobalRoot() != nullptr)
            KivanoShutdown();
    }

    static KivEnumState* Member(const char* name) {
        // The cast turns a member that is not a state into null.
        return dynamic_cast<KivEnumState*>(
            KivTreeRoots::GetGlobalRoot()->FindMemberByName(ACollectedStr::Collect(name)));
    }
};

} // namespace

TEST_F(GlobalStatesTest, StatesAreTheRootsOwnMembersAndOtherNamesHaveNone) {
    ASSERT_NE(Member("ForceDep"), nullptr);
    EXPECT_EQ(GlobalState("ForceDep"), Member("ForceDep"));
    EXPECT_EQ(GlobalState("ForceDep")->GetValue(), 8);
    // A member that is no state, and a name that is no member.
    EXPECT_EQ(GlobalState("pi"), nullptr);
    EXPECT_EQ(GlobalState("NoSuchState"), nullptr);
}

TEST_F(GlobalStatesTest, TableHoldsTheNamedStatesInOrderOrNothingWhenOneIsMissing) {
    KivEnumStateTable table;
    // The caller's table is filled in place and returned by reference, so the call can be used
    // directly in an expression.
    const KivEnumStateTable& axes = GlobalStateTable(table, {"z", "x", "y"});
    EXPECT_EQ(&axes, &table);
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0], Member("z"));
    EXPECT_EQ(table[1], Member("x"));
    EXPECT_EQ(table[2], Member("y"));

    // Soft and ForceDep share their number but stay two states.
    KivEnumStateTable types;
    GlobalStateTable(types, {"Hard", "Soft", "ForceDep"});
    ASSERT_EQ(types.size(), 3u);
    EXPECT_NE(types[1], types[2]);
    EXPECT_EQ(types[1]->GetValue(), types[2]->GetValue());

    // The table still holds three states from above; one missing name empties it altogether, so
    // callers need only test empty().
    EXPECT_TRUE(GlobalStateTable(table, {"x", "NoSuchState", "z"}).empty());
    EXPECT_TRUE(GlobalStateTable(table, {"x", "pi"}).empty());
}

TEST_F(GlobalStatesTest, TableFollowsTheRootOfTheRunAndIsEmptyWithoutOne) {
    KivEnumStateTable table;
    GlobalStateTable(table, {"Off", "On"});
    ASSERT_EQ(table.size(), 2u);

    KivanoShutdown();
    ASSERT_EQ(KivTreeRoots::GetGlobalRoot(), nullptr);
    EXPECT_EQ(GlobalState("On"), nullptr);
    // The table comes in with two pointers from the ended run, so this shows that they are dropped
    // and not kept.
    EXPECT_TRUE(GlobalStateTable(table, {"Off", "On"}).empty());

    Start();
    GlobalStateTable(table, {"Off", "On"});
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0], Member("Off"));
    EXPECT_EQ(table[1], Member("On"));
}

// A table asked for again answers the root's states as they are now: after a state left the root
// and came back, and after the caller changed the table it holds.
TEST_F(GlobalStatesTest, TableAskedAgainFollowsTheRootsMembersAndItsOwnContents) {
    KivEnumStateTable table;
    GlobalStateTable(table, {"Off", "On"});
    ASSERT_EQ(table.size(), 2u);
    KivEnumState* const on = Member("On");
    ASSERT_NE(on, nullptr);
    KivFolder* const root = KivTreeRoots::GetGlobalRoot();

    // The state is only taken out of the root here; the same object is appended again below and
    // must turn up in the table under its old pointer.
    root->RemoveMember(on);
    EXPECT_TRUE(GlobalStateTable(table, {"Off", "On"}).empty());
    root->AppendMember(on);
    ASSERT_EQ(GlobalStateTable(table, {"Off", "On"}).size(), 2u);
    EXPECT_EQ(table[1], on);

    // The size stays 2 while both entries now name Off, so a refill that looked only at the size
    // would miss the change.
    table[1] = table[0];
    GlobalStateTable(table, {"Off", "On"});
    EXPECT_EQ(table, (KivEnumStateTable{Member("Off"), on}));
    table.clear();
    EXPECT_EQ(GlobalStateTable(table, {"Off", "On"}), (KivEnumStateTable{Member("Off"), on}));
}
