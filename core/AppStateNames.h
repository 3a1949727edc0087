#pragma once
// Fixed names of the desktop application's stored state: its three window layouts, the entries
// of its saved state, and the command identifiers of the operations toolbar in the order the
// toolbar walks them when it updates its buttons.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace appstate {

// The window layouts the user switches between, by layout number 0, 1 and 2.
inline constexpr std::array<std::string_view, 3> kLayoutNames = {"L1", "L2", "L3"};
// The layout loaded when the stored active layout leaves none in place.
inline constexpr std::string_view kDefaultLayoutName = kLayoutNames[0];

// The number of the layout named `name`; none for a name that is no layout's.
constexpr std::optional<int> LayoutNumber(std::string_view name) {
    for (int i = 0; i < static_cast<int>(kLayoutNames.size()); ++i)
        if (kLayoutNames[static_cast<std::size_t>(i)] == name)
            return i;
    return std::nullopt;
}

// The entries of the stored state, all written when the application saves its state.
inline constexpr std::string_view kSelectedOperationEntry = "selectoperation.txt";
inline constexpr std::string_view kFileListEntry = "filelist.txt"; // one open file per line
inline constexpr std::string_view kMainFileEntry = "mainfile.txt";
inline constexpr std::string_view kActiveLayoutNameEntry = "activelayoutname.txt";
inline constexpr std::string_view kActiveLayoutNumberEntry = "activelayoutnumber.txt";
inline constexpr std::string_view kFactoryTrackingNumberEntry = "factorytrackingnumber.txt";

// The command identifiers of the operations toolbar's buttons.
enum OperationToolBarCommand : int {
    kCmdOperationSelector = 1601,
    kCmdExecute = 1602,
    kCmdStep = 1603,
    kCmdRunOperationIncludingSelect = 1604,
    kCmdReset = 1606,
    kCmdAlphabeticalSorting = 1608,
    kCmdReplayReset = 1613,
    kCmdReplayBackward = 1612,
    kCmdReplay = 1614,
    kCmdReplayForward = 1616,
    kCmdNavigateBackward = 1617,
    kCmdNavigateForward = 1618,
    kCmdPlotValue = 1619,
    kCmdOpenDocumentation = 1620,
    kCmdOpenPlugIn = 1621,
    kCmdFilter = 1622,
    kCmdMenuButton = 1623,
    kCmdFilterText = 1625,
    kCmdOperationTree = 1626,
};

// The toolbar's buttons in the order it updates them.
inline constexpr std::array<int, 19> OperationToolBarCommandIds = {1608, 1617, 1618, 1626, 1602, 1603, 1606,
                                                                   1604, 1619, 1621, 1620, 1601, 1613, 1612,
                                                                   1614, 1616, 1622, 1625, 1623};

} // namespace appstate
