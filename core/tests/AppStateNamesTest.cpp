/*
 * Checks two fixed tables that other code looks things up in: the layout names with their numbers,
 * and the order of the command ids on the operation toolbar. The layout test goes from number to
 * name and back, and the toolbar test compares the list with a set written out here, so a new
 * button has to be added in both places.
 */
#include "core/AppStateNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

TEST(AppStateNames, LayoutNamesAndNumbersMatchBothWays) {
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(appstate::LayoutNumber(appstate::kLayoutNames[static_cast<std::size_t>(i)]), i);
    EXPECT_EQ(appstate::kDefaultLayoutName, "L1");
    // The match is exact: a different case or a trailing blank gives no number, not a default.
    for (std::string_view other : {"", "L0", "L4", "l1", "L1 "})
        EXPECT_FALSE(appstate::LayoutNumber(other).has_value()) << other;
}

TEST(AppStateNames, TheToolbarWalksEveryButtonOnceInItsOrder) {
    using namespace appstate;
    const std::set<int> buttons = {kCmdOperationSelector,
                                   kCmdExecute,
                                   kCmdStep,
                                   kCmdRunOperationIncludingSelect,
                                   kCmdReset,
                                   kCmdAlphabeticalSorting,
                                   kCmdReplayReset,
                                   kCmdReplayBackward,
                                   kCmdReplay,
                                   kCmdReplayForward,
                                   kCmdNavigateBackward,
                                   kCmdNavigateForward,
                                   kCmdPlotValue,
                                   kCmdOpenDocumentation,
                                   kCmdOpenPlugIn,
                                   kCmdFilter,
                                   kCmdMenuButton,
                                   kCmdFilterText,
                                   kCmdOperationTree};
    const std::set<int> listed(OperationToolBarCommandIds.begin(), OperationToolBarCommandIds.end());
    EXPECT_EQ(listed, buttons);
    // The set comparison alone would miss a button listed twice, since a set drops duplicates;
    // equal sizes rule that out.
    EXPECT_EQ(listed.size(), OperationToolBarCommandIds.size());
    // Sorting first, the selector after the plug-in and documentation buttons, the menu last.
    EXPECT_EQ(OperationToolBarCommandIds.front(), kCmdAlphabeticalSorting);
    EXPECT_EQ(OperationToolBarCommandIds.back(), kCmdMenuButton);
    // Gives the zero-based position, so 11 below means the twelfth button. An id that is not
    // listed would give the size of the list.
    const auto at = [](int id) {
        return std::find(OperationToolBarCommandIds.begin(), OperationToolBarCommandIds.end(), id) -
               OperationToolBarCommandIds.begin();
    };
    EXPECT_EQ(at(kCmdOperationSelector), 11);
    EXPECT_LT(at(kCmdExecute), at(kCmdStep));
}
