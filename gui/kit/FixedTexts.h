#pragma once
// The desktop's fixed texts and small tables: the special entries of the operations list, the
// roots of the class pane, the editor's line break, code font and token pattern, the character
// sets of the link decoder, the filter modes of the component trees, the names of the remote
// service's value kinds, the icon records of the trees, the image strips per display scale and the
// margin of a toolbar button. Texts that lower libraries read stay there, named once: the default
// plug-in command (DefaultPluginCommand, KivGUIPlugin/KivGUIPlugin.h) and the notes of deprecated
// members (DeprecatedMarkerNamesNote and DeprecatedFunctionalityNote, KivModelLib/input/KivInputBVH.h;
// DeprecatedSinceVersion4Note, KivModelLib/studies/KivanoStudy.h). No Qt type here.

#include "gui/shell/DpiHelpers.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// The operations list's entries after the operations; compared by exact equality, leading blanks
// included.
inline constexpr std::string_view OpenOperationTreeEntry = "  << Open Operation Tree >>";
inline constexpr std::string_view ShowLessEntry = "  << Show Less >>";
inline constexpr std::string_view ShowMoreEntry = "  << Show More >>";

// The class pane's two roots: the class hierarchy, then the classes in name order.
inline constexpr std::string_view ClassTreeRootText = "Class Tree";
inline constexpr std::string_view ClassListRootText = "Class List";

// The line break the script editors write: a carriage return alone.
inline constexpr std::u16string_view LineBreakText = u"\r";
// The font of code in markup text.
inline constexpr std::u16string_view CodeFontName = u"Courier";

// Characters that a decoded link escape gives back as themselves.
inline constexpr std::string_view UnsafeLinkCharacters = " \"<>#{}|\\^~[]`";
inline constexpr std::string_view ReservedLinkCharacters = "$&+,./:;=?@-_!*()'";

// One token of script text, for widening a double-click selection (Perl syntax): any single
// character; a run of characters that are neither braces, ';', ',', brackets, word characters
// nor white space; a run of word characters; a number.
inline constexpr std::string_view EditorTokenPattern =
    R"(.|[^{};,\(\)\[\]\w\s]+|\w+|-?\d*\.?\d*[eE]?[-+]?\d*)";

// The filter types of the filtered component tree, offered in key order.
const std::map<int, std::string>& ClassFilterModes();
// The names of the remote service's value kinds, by their wire value.
const std::map<int, std::string>& KivVarTypeNames();

// The images of one tree icon in the tree icon strip, and the icon's number.
struct TreeIconRecord {
    std::int32_t firstImage = 0;
    std::int32_t secondImage = 0;
    std::int32_t thirdImage = 0;
    std::int32_t iconNumber = 0;
    friend bool operator==(const TreeIconRecord&, const TreeIconRecord&) = default;
};

// Icon k owns the images 3k, 3k + 1 and 3k + 2 of the tree icon strip.
inline constexpr int TreeIconCount = 22;
extern const std::array<TreeIconRecord, TreeIconCount> TreeIconIndex;

// The image strips of the desktop, each drawn at nine display scales: step s is for 96 + 24 s
// dots per inch (100 % to 300 %).
inline constexpr int ImageStripListCount = 12;
inline constexpr int ImageStripScaleSteps = 9;
extern const std::array<std::array<int, ImageStripScaleSteps>, ImageStripListCount> ScaledImageLists;

// What each strip list holds (numbered from 1, as the strips are known).
enum ImageStripList {
    OperationToolBarStrip = 1,
    MainFrameStrip = 2,
    ModelViewPaneStrip = 3,
    OperationToolBarStrip2 = 4,
    ChartToolBarStrip = 5,
    TreeStrip6 = 6,
    ModelViewPaneStrip2 = 7,
    TreeStrip8 = 8,
    TreeStrip9 = 9,
    TreeStrip10 = 10,
    TreeIconStrip = 11,
    OperationToolBarStrip3 = 12,
};

// The scale step used for a screen's resolution: steps above 8 use the strip of step 8 (the
// largest drawn), steps below 0 that of step 0, so that no screen is left without icons.
int ImageStripStepFor(int scaleStep);
// The resource identifier of a list's strip for a scale step (clamped as above); 0 for a list
// that does not exist.
int ImageStripResourceId(int list, int scaleStep);

// The main toolbar's strip, fifteen 16 × 16 buttons at step 0, drawn at the same nine scales
// (11201 to 11209); steps are clamped as above.
inline constexpr int MainToolBarStripId = 11201;
int MainToolBarStripResourceId(int scaleStep);

// The images the trees take the tree strips in, and the magenta that is transparent in them.
inline constexpr std::array<int, 5> TreeImageListOrder = {6, 9, 8, 10, 11};
inline constexpr std::uint32_t TreeStripTransparentRgb = 0xFF00FF;

// The margin of a toolbar button around its image: 6 by 6 at 96 dots per inch, scaled to the
// resolution (the screen's, read once, for the second form).
DpiSize ToolBarButtonMarginFor(DpiPair dpi);
DpiSize ToolBarButtonMargin();
