/*
 * Builds the desktop's icon and strip tables at compile time and turns a list and a scale step
 * into a resource identifier. The strip lookups share one clamp, so a step off either end of the
 * table still yields a drawn strip, while an unknown list yields 0. The name maps are built on
 * first use and live until the program ends.
 */
#include "gui/kit/FixedTexts.h"

#include <algorithm>

namespace {

constexpr std::array<std::array<int, ImageStripScaleSteps>, ImageStripListCount> MakeLists() {
    // First identifiers of lists 1 to 12. The step is added to them, so neighbouring lists must
    // lie at least nine apart: list 10 ends at 11009 and list 11 begins at 11011.
    constexpr std::array<int, ImageStripListCount> first = {10101, 10201, 10301, 10401, 10501, 10601,
                                                            10701, 10801, 10901, 11001, 11011, 20001};
    std::array<std::array<int, ImageStripScaleSteps>, ImageStripListCount> lists{};
    for (int list = 0; list < ImageStripListCount; ++list)
        for (int step = 0; step < ImageStripScaleSteps; ++step)
            lists[list][step] = first[list] + step;
    return lists;
}

constexpr std::array<TreeIconRecord, TreeIconCount> MakeTreeIcons() {
    std::array<TreeIconRecord, TreeIconCount> records{};
    // Icon 21, the last, gets the images 63, 64 and 65.
    for (int k = 0; k < TreeIconCount; ++k)
        records[k] = {3 * k, 3 * k + 1, 3 * k + 2, k};
    return records;
}

} // namespace

const std::array<TreeIconRecord, TreeIconCount> TreeIconIndex = MakeTreeIcons();
const std::array<std::array<int, ImageStripScaleSteps>, ImageStripListCount> ScaledImageLists = MakeLists();

const std::map<int, std::string>& ClassFilterModes() {
    static const std::map<int, std::string> modes = {{0, "Exactly the Same"},
                                                     {1, "Include Sub Classes in Same Major Group"},
                                                     {2, "Include All Sub Classes"}};
    return modes;
}

const std::map<int, std::string>& KivVarTypeNames() {
    static const std::map<int, std::string> names = {
        {0, "INT"},         {1, "FLOAT"},       {2, "STRING"},           {3, "SWITCH"},
        {4, "ENUM_STRING"}, {5, "PATH_STRING"}, {6, "OBJECT_PTR_STRING"}};
    return names;
}

int ImageStripStepFor(int scaleStep) {
    return std::clamp(scaleStep, 0, ImageStripScaleSteps - 1);
}

int ImageStripResourceId(int list, int scaleStep) {
    if (list < 1 || list > ImageStripListCount)
        return 0;
    // Lists count from 1, the table from 0: list 2 at step 12 reads row 1 at step 8, which is
    // 10209.
    return ScaledImageLists[list - 1][ImageStripStepFor(scaleStep)];
}

DpiSize ToolBarButtonMarginFor(DpiPair dpi) {
    return ScaleForDpi(DpiSize{6, 6}, dpi);
}

DpiSize ToolBarButtonMargin() {
    return ScaleForDpi(DpiSize{6, 6});
}

int MainToolBarStripResourceId(int scaleStep) {
    return MainToolBarStripId + ImageStripStepFor(scaleStep);
}
