// The window-state value classes as the panes change them: the answers of AddItem, ClearItems,
// SetName, and of the include-tree branches' AddBranch, MatchBranch and RemoveBranch.

#include "gui/tests/GuiTestSupport.h"

#include "Kivlang/ANamePath.h"
#include "Kivlang/KivRuntimeClass.h"
#include "gui/workspace/ZavuvClassVector.h"
#include "gui/workspace/ZavuvCompositeName.h"
#include "gui/workspace/ZavuvCompositeNameVector.h"
#include "gui/workspace/ZavuvFileVector.h"
#include "gui/workspace/ZavuvIntVector.h"
#include "gui/workspace/ZavuvStringVector.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using guitest::GuiTest;
using guitest::Make;
using guitest::MakeDataFolder;

class ZavuvValuesTest : public GuiTest {};

} // namespace

// AddItem answers the new length for a class it takes and -1 for a name it refuses. The three
// refused calls (a class of the wrong kind, an unknown name, null) add nothing, so five calls
// leave two entries.
TEST_F(ZavuvValuesTest, AClassListTakesCreatableAndAbstractClassesOnly) {
    auto folder = MakeDataFolder("Data");
    auto* classes = Make<ZavuvClassVector>(folder.get(), "C");
    EXPECT_EQ(classes->AddItem("KivFolder"), 1);
    EXPECT_EQ(classes->AddItem("KivValue"), 2);
    EXPECT_EQ(classes->AddItem("ZavuvStringVector"), -1);
    EXPECT_EQ(classes->AddItem("NoSuchClass"), -1);
    EXPECT_EQ(classes->AddItem(nullptr), -1);
    // Asserted rather than expected, because the next lines index the list and would read past its
    // end if it were shorter.
    ASSERT_EQ(classes->GetCount(), 2u);
    EXPECT_EQ(classes->GetItems()[0], KivFolder::GetRuntimeClass());
    EXPECT_EQ(classes->GetItems()[1]->GetClassName(), "KivValue");
}

TEST_F(ZavuvValuesTest, TheListOperationsAnswerAsThePanesExpect) {
    auto folder = MakeDataFolder("Data");
    auto* strings = Make<ZavuvStringVector>(folder.get(), "S");
    auto* ints = Make<ZavuvIntVector>(folder.get(), "I");
    auto* names = Make<ZavuvCompositeNameVector>(folder.get(), "P");
    auto* name = Make<ZavuvCompositeName>(folder.get(), "Q");

    // A string list answers its new length, an integer list the new element's index.
    EXPECT_EQ(strings->AddItem("x"), 1);
    EXPECT_EQ(strings->AddItem("y"), 2);
    EXPECT_EQ(ints->AddItem(5), 0);
    EXPECT_EQ(ints->AddItem(6), 1);
    EXPECT_EQ(names->AddItem("Main.a.b"), 1);
    // The dotted text is split into its parts, so "Main.a.b" counts as 3.
    EXPECT_EQ(names->GetItems()[0].GetCount(), 3u);
    strings->ClearItems();
    ints->ClearItems();
    names->ClearItems();
    EXPECT_EQ(strings->GetCount(), 0u);
    EXPECT_EQ(ints->GetCount(), 0u);
    // ClearItems must also give up the storage; a plain clear() of the vector leaves its capacity
    // and would fail here.
    EXPECT_EQ(ints->GetItems().capacity(), 0u);
    EXPECT_EQ(names->GetCount(), 0u);

    const ANamePath path("Main.Seg.r");
    name->SetName(&path);
    EXPECT_EQ(name->GetNamePath().ToString(), "Main.Seg.r");
    // Null is a valid argument and empties the path set just before.
    name->SetName(nullptr);
    EXPECT_EQ(name->GetNamePath().GetCount(), 0u);
}

// A branch is spread over parallel lists of owners, members and line numbers, where one index
// means the same branch in each. AddBranch answers that index, starting at 0.
TEST_F(ZavuvValuesTest, IncludeTreeBranchesAreAddedMatchedAndRemoved) {
    auto folder = MakeDataFolder("Data");
    auto* files = Make<ZavuvFileVector>(folder.get(), "Files");
    EXPECT_EQ(files->GetMembers().size(), 3u);
    EXPECT_EQ(files->AddBranch("main.kiv", "a.kiv", 3), 0);
    // A null owner is stored as an empty string, so the owner list keeps step with the others.
    EXPECT_EQ(files->AddBranch(nullptr, "b.kiv", 9), 1);
    EXPECT_EQ(files->AddBranch("main.kiv", "c.kiv", 12), 2);
    EXPECT_EQ(files->GetBranchOwnerNames().GetItems()[1], "");

    struct Match {
        int index;
        const char* owner;
        const char* member;
        int line;
        int expected;
    };
    // Except for the row on branch 1, each row starts from the stored branch 0 (main.kiv, a.kiv,
    // 3) and changes at most one argument, so a wrong answer points at that argument.
    const Match matches[] = {
        {0, "main.kiv", "a.kiv", 3, 1},  {0, "other.kiv", "a.kiv", 3, 0}, // the owners differ
        {0, "", "a.kiv", 3, 1},                                           // an empty owner is not compared
        {0, nullptr, "a.kiv", 3, 1},                                      // nor a null one
        {1, "any.kiv", "b.kiv", 9, 1},                                    // the stored owner is empty
        {0, "main.kiv", "A.kiv", 3, 0},                                   // texts compare case-sensitively
        {0, "main.kiv", "a.kiv", 4, 0},                                   // the line differs
        {3, "main.kiv", "a.kiv", 3, 0},  // the index equals the lists' length
        {-1, "main.kiv", "a.kiv", 3, 0}, // a negative index
    };
    for (const Match& m : matches) {
        // The null owner needs its own text, since appending a null pointer to a std::string is
        // undefined.
        SCOPED_TRACE(std::to_string(m.index) + " " + (m.owner ? m.owner : "(null)") + " " + m.member);
        EXPECT_EQ(files->MatchBranch(m.index, m.owner, m.member, m.line), m.expected);
    }
    // An index beyond one of the lists gives 0 even when the others are longer.
    files->GetIncludeLineNums().AddItem(40);
    // Index 3 now exists only among the line numbers, where 40 would match.
    EXPECT_EQ(files->MatchBranch(3, "main.kiv", "d.kiv", 40), 0);
    // Brings the lists back to equal length; a leftover 40 would break the comparison with {3, 12}
    // below.
    files->GetIncludeLineNums().RemoveAt(3);

    // Unlike AddBranch, the answer is the number of branches left.
    EXPECT_EQ(files->RemoveBranch(1), 2);
    EXPECT_EQ(files->GetBranchMemberNames().GetItems(), (std::vector<std::string>{"a.kiv", "c.kiv"}));
    EXPECT_EQ(files->GetIncludeLineNums().GetItems(), (std::vector<int>{3, 12}));
    // Later branches move down by one: c.kiv was added at index 2 and is now found at 1.
    EXPECT_EQ(files->MatchBranch(1, "main.kiv", "c.kiv", 12), 1);
    // With two branches left, 2 is the first index past the end. RemoveBranch throws where
    // MatchBranch answers 0.
    EXPECT_THROW(files->RemoveBranch(2), std::out_of_range);
    EXPECT_THROW(files->RemoveBranch(-1), std::out_of_range);
    // The refused removals must leave the lists as they were.
    EXPECT_EQ(files->GetIncludeLineNums().GetCount(), 2u);
    EXPECT_EQ(files->GetBranchOwnerNames().GetCount(), 2u);
}
