#pragma once
// The numbers of a chart's property commands: one table of the chart's member tree, from which
// the chart views' context menus number their property items and from which a chosen number is
// read back as the dotted path of the property it labels ("Chart.AbsAxis.Unit1.GridLines").
//
// Each block of the tree (the chart, its series, one series, its lines, ..., an axis, its unit)
// owns a range of numbers from its base B: B itself is the block's heading (the block's own
// object), B + the index of a member suffix (ChartPropertyName) is that member, and nested blocks
// own ranges at fixed offsets inside. The chart's block starts at 45056.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The member suffix of a property index (".Visible" for 1, ...); "" for 0 and above 62: the block's
// object itself.
const char* ChartPropertyName(int index);

// The blocks of the chart's member tree.
enum class ChartBlock {
    Chart,
    Series,
    Serie,
    Lines,
    Markers,
    Cursor,
    Surfaces,
    Style,
    Axes,
    Title,
    Font,
    Legend,
    Axis,
    Unit,
    GridLineStyle,
    NumberFormat,
    View,
    Scene,
};

// One item of a block's menu: its offset from the block's base (a ChartPropertyName index) and
// its label.
struct ChartPropertyItem {
    int offset;
    const char* label;
};

// A block nested in another: its offset from the outer base, its kind and the member name that
// labels its menu and joins the path.
struct ChartNestedBlock {
    int offset;
    ChartBlock block;
    const char* member;
};

struct ChartBlockLayout {
    const char* heading;
    std::vector<ChartPropertyItem> items;
    // Fixed nested blocks; the series block's series are added per chart (ChartSeriesOffset).
    std::vector<ChartNestedBlock> nested;
    // How many numbers the block owns from its base.
    int span;
};

const ChartBlockLayout& GetChartBlockLayout(ChartBlock block);

inline constexpr int ChartPropertyBase = 45056;
// At most this many series of a chart have numbers of their own.
inline constexpr int ChartNumberedSeries = 5;
// The offset of the k-th series (from 0) inside the series block.
inline constexpr int ChartSeriesOffset(int k) {
    return 75 + 450 * k;
}
// The chart's grid and legend switches on the chart's background menu.
inline constexpr int ChartToggleAbsGrid = 45119;
inline constexpr int ChartToggleAbs2Grid = 45120;
inline constexpr int ChartToggleValueGrid = 45121;
inline constexpr int ChartToggleLegend = 45122;
// The bases of the top blocks.
inline constexpr int ChartSeriesBase = 45131;
inline constexpr int ChartStyleBase = 47456;
inline constexpr int ChartLegendBase = 47831;
inline constexpr int ChartAxisBase(int axis) {
    return 47906 + 525 * axis;
}
inline constexpr int ChartViewBase = 49481;
inline constexpr int ChartPropertyLast = 49630;

// The property path of a fixed number (45056 to 49630): "Chart", then the members down to the
// property. `seriesMembers` are the member names of the chart's series in member order (their
// member names, not their titles: titles are user text and may hold dots). Nothing for numbers
// outside the range, for the four switches above, for a series the chart does not have and for
// indices that name no member of a block.
std::optional<std::string> DecodeChartPropertyNumber(int number,
                                                     const std::vector<std::string>& seriesMembers);
