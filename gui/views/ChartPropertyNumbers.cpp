/*
 * Turns a chart property number into the path of the member it stands for, such as
 * "Chart.Legend.Visible". The chart is described as a tree of blocks: in each, the indexes below
 * 75 are the block's own properties and higher ones fall into nested blocks at fixed offsets.
 * DecodeChartPropertyNumber checks the number and makes it an index into the chart block;
 * DecodeInBlock then goes down the tree, adding a member name and subtracting an offset at each
 * level. Names come from kPropertyNames, offsets and spans from Layouts.
 */
#include "gui/views/ChartPropertyNumbers.h"

#include <array>
#include <map>

namespace {

// Index 44 names the number format's "ScaleVal": its menu item is labelled so, and a number must
// lead to the member it labels.
constexpr std::array<const char*, 63> kPropertyNames = {
    "",
    ".Visible",
    ".Opacity",
    ".RGBdef",
    ".Title",
    ".Abscissa",
    ".Abscissa2",
    ".Value",
    ".Style",
    ".RGB",
    ".Thickness",
    ".Size",
    ".SkipPoints",
    ".AbsIndex",
    ".DataIndex",
    ".PreVisualize",
    ".PostVisualize",
    ".Sizes",
    ".AutoSizes",
    ".AutoPosition",
    ".LinkCursors",
    ".FontName",
    ".Height",
    ".Width",
    ".Bold",
    ".Italic",
    ".BillBoardView",
    ".ModelSized",
    ".ModelScaleHeight",
    ".ModelScaleWidth",
    ".Text",
    ".Min",
    ".Max",
    ".AutoMin",
    ".AutoMax",
    ".AutoUnit",
    ".Divisions",
    ".Unit",
    ".TickInside",
    ".TickOutside",
    ".GridLines",
    ".TextSpace",
    ".Digits",
    ".Scale",
    ".ScaleVal",
    ".FocalDist",
    ".FocalHeight",
    ".Near",
    ".Far",
    ".Perspective",
    ".Pos",
    ".EulerPar",
    ".LookAtDist",
    ".OrthograficEyeDistAdd",
    ".ShowRefFrame",
    ".ShowTrackBall",
    ".ShowFocalPlane",
    ".BackgroundColor",
    ".CameraViewOnOff",
    ".CameraName",
    ".SepSignForTxtFile",
    ".SepSignForClipboard",
    ".SepSignForCSV",
};

// Each entry holds the block's name, its properties by index, its nested blocks with offset and
// member name, and its span. The span must reach the end of the last nested block: the view at
// 4425 with its span of 150 gives the chart 4575. When a block grows, the spans of the blocks
// around it and the offsets after it have to follow.
const std::map<ChartBlock, ChartBlockLayout>& Layouts() {
    using B = ChartBlock;
    // Built on the first call and constant from then on, so references into it stay valid.
    static const std::map<ChartBlock, ChartBlockLayout> layouts = {
        {B::Chart,
         {"KivChart",
          {{1, "Visible"}, {2, "Opacity"}},
          {{75, B::Series, "Series"},
           {2400, B::Style, "Style"},
           {2775, B::Legend, "Legend"},
           {2850, B::Axis, "AbsAxis"},
           {3375, B::Axis, "AbsAxis2"},
           {3900, B::Axis, "ValueAxis"},
           {4425, B::View, "View"}},
          4575}},
        {B::Legend, {"Legend", {{1, "Visible"}}, {}, 75}},
        {B::View, {"View", {}, {{75, B::Scene, "Scene"}}, 150}},
        {B::Scene, {"Scene", {{57, "BackGroundColor"}}, {}, 75}},
        {B::Series, {"Series", {{3, "RGBdef"}}, {}, 75 + 450 * ChartNumberedSeries}},
        {B::Serie,
         {"Serie",
          {{4, "Title"}, {5, "Abscissa"}, {6, "Abscissa2"}, {7, "Value"}},
          {{75, B::Lines, "Lines"},
           {150, B::Markers, "PointMarkers"},
           {225, B::Cursor, "Cursor"},
           {300, B::Surfaces, "Surfaces"}},
          450}},
        {B::Lines, {"Lines", {{1, "Visible"}, {8, "Style"}, {9, "RGB"}, {10, "Thickness"}}, {}, 75}},
        {B::Markers,
         {"PointMarkers", {{1, "Visible"}, {8, "Style"}, {11, "Size"}, {12, "SkipPoints"}}, {}, 75}},
        {B::Cursor,
         {"Cursor",
          {{1, "Visible"}, {13, "AbsIndex"}, {14, "DataIndex"}, {15, "PreVisualize"}, {16, "PostVisualize"}},
          {},
          75}},
        {B::Surfaces, {"Surfaces", {{1, "Visible"}, {9, "RGB"}}, {}, 75}},
        {B::Style,
         {"Style",
          {{8, "Style"}, {17, "Sizes"}, {18, "AutoSizes"}, {19, "AutoPosition"}, {20, "LinkCursors"}},
          {{75, B::Axes, "Axes"}, {150, B::Title, "Title"}, {300, B::Font, "MessageFont"}},
          375}},
        {B::Axes, {"Axes", {{8, "Style"}, {10, "Thickness"}, {9, "RGB"}}, {}, 75}},
        {B::Title, {"Title", {{1, "Visible"}, {30, "Text"}}, {{75, B::Font, "Font"}}, 150}},
        {B::Font,
         {"Font",
          {{9, "RGB"},
           {21, "FontName"},
           {22, "Height"},
           {23, "Width"},
           {24, "Bold"},
           {25, "Italic"},
           {26, "BillBoardView"},
           {27, "ModelSized"},
           {28, "ModelScaleHeight"},
           {29, "ModelScaleWidth"}},
          {},
          75}},
        {B::Axis,
         {"Axis",
          {{1, "Visible"}, {31, "Min"}, {32, "Max"}, {33, "AutoMin"}, {34, "AutoMax"}},
          {{75, B::Title, "Title"}, {225, B::Unit, "Unit1"}},
          525}},
        {B::Unit,
         {"Unit",
          {{1, "Visible"},
           {35, "AutoUnit"},
           {36, "Divisions"},
           {37, "Unit"},
           {38, "TickInside"},
           {39, "TickOutside"},
           {40, "GridLines"},
           {30, "Text"},
           {41, "TextSpace"}},
          {{75, B::GridLineStyle, "GridLineStyle"},
           {150, B::Font, "TextFont"},
           {225, B::NumberFormat, "NumberFormat"}},
          300}},
        {B::GridLineStyle, {"GridLineStyle", {{8, "Style"}, {10, "Thickness"}, {9, "RGB"}}, {}, 75}},
        {B::NumberFormat,
         {"NumberFormat", {{42, "Digits"}, {8, "Style"}, {43, "Scale"}, {44, "ScaleVal"}}, {}, 75}},
    };
    return layouts;
}

// The path of index i inside a block whose object has the path `base`.
std::optional<std::string> DecodeInBlock(ChartBlock block, const std::string& base, int i,
                                         const std::vector<std::string>& seriesMembers) {
    if (i < 0)
        return std::nullopt;
    // Takes the name by index alone, without consulting the block's property list. Index 0 and the
    // indexes 63 to 74 have an empty name, so they give the path of the block itself.
    if (i < 75)
        return base + ChartPropertyName(i);
    if (block == ChartBlock::Series) {
        // The numbered series follow one another in strides of 450 after the 75 indexes of the
        // block's own. Index 600 gives 525 / 450 = 1, the second series.
        const int k = (i - 75) / 450;
        // A series needs both a reserved range of numbers and a member name from the caller;
        // lacking either, the number leads nowhere.
        if (k >= ChartNumberedSeries || k >= static_cast<int>(seriesMembers.size()))
            return std::nullopt;
        return DecodeInBlock(ChartBlock::Serie, base + "." + seriesMembers[static_cast<std::size_t>(k)],
                             i - ChartSeriesOffset(k), seriesMembers);
    }
    for (const ChartNestedBlock& nested : GetChartBlockLayout(block).nested) {
        // The end of the range is exclusive, so neighbouring blocks do not overlap. In an axis,
        // index 396 lies in Unit1 (225 to 524), leaving 171; that lies in TextFont (150 to 224),
        // leaving 21, so the path ends in ".Unit1.TextFont.FontName".
        const int span = GetChartBlockLayout(nested.block).span;
        if (i >= nested.offset && i < nested.offset + span)
            return DecodeInBlock(nested.block, base + "." + nested.member, i - nested.offset, seriesMembers);
    }
    // Reached for gaps between blocks, such as the indexes 375 to 449 of a single series, after
    // its Surfaces block.
    return std::nullopt;
}

} // namespace

// Gives an empty string rather than null for an index outside the table, so the result can be
// appended to a path as it is.
const char* ChartPropertyName(int index) {
    if (index < 0 || index >= static_cast<int>(kPropertyNames.size()))
        return "";
    return kPropertyNames[static_cast<std::size_t>(index)];
}

const ChartBlockLayout& GetChartBlockLayout(ChartBlock block) {
    // Throws std::out_of_range for a block without an entry, so a new ChartBlock value needs one
    // in Layouts.
    return Layouts().at(block);
}

std::optional<std::string> DecodeChartPropertyNumber(int number,
                                                     const std::vector<std::string>& seriesMembers) {
    if (number < ChartPropertyBase || number > ChartPropertyLast)
        return std::nullopt;
    // The toggle numbers, both ends included, name no member, so they are turned away before they
    // could be read as block indexes.
    if (number >= ChartToggleAbsGrid && number <= ChartToggleLegend)
        return std::nullopt;
    // The base is subtracted once here; from then on indexes are relative to a block.
    return DecodeInBlock(ChartBlock::Chart, "Chart", number - ChartPropertyBase, seriesMembers);
}
