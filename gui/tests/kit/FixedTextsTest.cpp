// The desktop's fixed texts letter for letter, the default plug-in command and the token pattern
// run through Python itself, the tables of the trees and strips, and the strips read back from the
// program's resources.

#include "gui/kit/FixedTexts.h"
#include "KivGUIPlugin/KivGUIPlugin.h"
#include "KivModelLib/input/KivInputBVH.h"
#include "KivModelLib/studies/KivanoStudy.h"
#include "gui/kit/ImageStrips.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Compares constants, lookup tables and embedded images with expected values written out a second
// time. Plain texts are compared directly, while the plug-in command and the token pattern are
// also passed to a python3 process, so those tests need it to be installed. The strip tests go
// from list number and scale step to a resource id, load the image and check its size, then cut
// the tree strip into cells. Those cells tie in with the icon table, whose records number the
// images in threes.
struct TextCase {
    const char* name;
    std::string text;
    std::string expected;
    std::size_t length;
};

TEST(FixedTextsTest, TextsLetterForLetter) {
    const std::vector<TextCase> cases = {
        {"DeprecatedSinceVersion4Note", DeprecatedSinceVersion4Note,
         "This member is deprecated and has no effect in this version. It was used until version 4.x, where "
         "the functionality was moved and/or redesigned.",
         144},
        {"DeprecatedFunctionalityNote", DeprecatedFunctionalityNote,
         "This functionality is deprecated from ZRT v7.3.", 47},
        {"DeprecatedMarkerNamesNote", DeprecatedMarkerNamesNote,
         "Defining virtual markers by 'MarkerNames' is deprecated from Kivano version v.7.3. Please create "
         "virtual markers by class 'KivVirtualMarkerBVH' in the 'Markers' folder.",
         168},
        {"OpenOperationTreeEntry", std::string(OpenOperationTreeEntry), "  << Open Operation Tree >>", 27},
        {"ShowLessEntry", std::string(ShowLessEntry), "  << Show Less >>", 17},
        {"ShowMoreEntry", std::string(ShowMoreEntry), "  << Show More >>", 17},
        {"ClassTreeRootText", std::string(ClassTreeRootText), "Class Tree", 10},
        {"ClassListRootText", std::string(ClassListRootText), "Class List", 10},
        {"UnsafeLinkCharacters", std::string(UnsafeLinkCharacters),
         std::string{' ', '"', '<', '>', '#', '{', '}', '|', '\\', '^', '~', '[', ']', '`'}, 14},
        {"ReservedLinkCharacters", std::string(ReservedLinkCharacters), "$&+,./:;=?@-_!*()'", 18},
        {"EditorTokenPattern", std::string(EditorTokenPattern),
         ".|[^{};,\\(\\)\\[\\]\\w\\s]+|\\w+|-?\\d*\\.?\\d*[eE]?[-+]?\\d*", 51},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, c.expected);
        EXPECT_EQ(c.text.size(), c.length);
    }
    // The line break is a single carriage return, not a line feed or a pair.
    EXPECT_EQ(LineBreakText, std::u16string_view(u"\r"));
    EXPECT_EQ(LineBreakText.size(), 1u);
    EXPECT_EQ(CodeFontName, std::u16string_view(u"Courier"));
    // Only the length is checked here; the command's content is tested by running it.
    EXPECT_EQ(DefaultPluginCommand.size(), 397u);
}

// Runs python3 with the arguments; its standard output, or nothing when it could not run.
QString RunPython(const QStringList& arguments) {
    QProcess python;
    python.start("python3", arguments);
    // Starting and finishing have separate time limits. On either failure the empty result makes
    // the caller's line count check fail.
    if (!python.waitForStarted(60000) || !python.waitForFinished(120000))
        return {};
    // A non-zero exit code is reported but does not stop the helper, since gtest's fatal checks
    // cannot be used in a function that returns a value.
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QString::fromUtf8(python.readAllStandardOutput());
}

TEST(FixedTextsTest, DefaultPluginCommandRunsInPython) {
    const QString output =
        RunPython({"-c", QString::fromStdString(DefaultPluginCommand), "-p", "4711", "-id", "X"});
    const QStringList lines = output.split('\n');
    // Empty output still splits into one empty line, so the count is checked before the lines are
    // indexed.
    ASSERT_GE(lines.size(), 8);
    EXPECT_EQ(lines[0].toStdString(), "Lauched new interface on port:4711 and id:X");
    EXPECT_EQ(lines[1].toStdString(), "");
    EXPECT_TRUE(output.contains(" >>> zrt = Connection(4711, X)\n")) << output.toStdString();
}

TEST(FixedTextsTest, EditorTokenPatternMatchesAsPythonDoes) {
    struct Case {
        const char* text;
        bool token;
    };
    // The empty text is a token: the number alternative matches nothing at all.
    const std::vector<Case> cases = {{"1.5e-3", true}, {"-2", true},   {"abc_1", true}, {"==", true},
                                     {"{", true},      {"a b", false}, {"", true}};
    // With -c, Python's argv[0] is "-c" itself, the pattern is argv[1] and the texts start at
    // argv[2]. Passing them as arguments avoids quoting them inside the script.
    QStringList script = {"-c",
                          "import re, sys\n"
                          "for t in sys.argv[2:]:\n"
                          "    print('1' if re.fullmatch(sys.argv[1], t) else '0')\n",
                          QString::fromUtf8(EditorTokenPattern.data(), EditorTokenPattern.size())};
    for (const Case& c : cases)
        script << QString::fromUtf8(c.text);
    // The empty piece after the last line break is dropped, leaving one "1" or "0" for each text.
    const QStringList python = RunPython(script).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(python.size(), static_cast<qsizetype>(cases.size()));
    // Anchoring asks for a match of the whole text, as fullmatch does. Without it "a b" would pass
    // on its first letter alone.
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QString::fromUtf8(EditorTokenPattern.data(), EditorTokenPattern.size())));
    ASSERT_TRUE(pattern.isValid());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].text);
        const bool ours = pattern.match(QString::fromUtf8(cases[i].text)).hasMatch();
        // Python's answer and Qt's are each held against the table, so a failure shows which
        // engine differs.
        EXPECT_EQ(python[static_cast<qsizetype>(i)] == "1", cases[i].token);
        EXPECT_EQ(ours, cases[i].token);
    }
}

TEST(FixedTextsTest, Tables) {
    const std::map<int, std::string> modes = {{0, "Exactly the Same"},
                                              {1, "Include Sub Classes in Same Major Group"},
                                              {2, "Include All Sub Classes"}};
    EXPECT_EQ(ClassFilterModes(), modes);
    const std::map<int, std::string> kinds = {
        {0, "INT"},         {1, "FLOAT"},       {2, "STRING"},           {3, "SWITCH"},
        {4, "ENUM_STRING"}, {5, "PATH_STRING"}, {6, "OBJECT_PTR_STRING"}};
    EXPECT_EQ(KivVarTypeNames(), kinds);
    ASSERT_EQ(TreeIconIndex.size(), 22u);
    for (int k = 0; k < 22; ++k) {
        SCOPED_TRACE(k);
        // Each record takes three images in a row and then its own index: k = 20 gives 60, 61, 62
        // and 20. The 22 records use up the 66 cells of the tree strip.
        EXPECT_EQ(TreeIconIndex[k], (TreeIconRecord{3 * k, 3 * k + 1, 3 * k + 2, k}));
    }
    // The ligament's and the component folder's icons.
    EXPECT_EQ(TreeIconIndex[20].firstImage, 60);
    EXPECT_EQ(TreeIconIndex[21].firstImage, 63);
    // The margin grows with the resolution: 6 at 96 dots per inch, and 1.5 times that, 9, at 144.
    EXPECT_EQ(ToolBarButtonMarginFor({144, 144}), (DpiSize{9, 9}));
    EXPECT_EQ(ToolBarButtonMarginFor({96, 96}), (DpiSize{6, 6}));
}

// Each list: its step-0 identifier and strip size.
struct StripCase {
    // List numbers start at 1, while the table of scaled lists is indexed from 0.
    int list;
    int firstId;
    int width;
    int height;
};

// Lists 1 to 10 have their first ids 100 apart, but list 11 follows list 10 at 11011 and list 12
// starts at 20001. The ids are therefore written out and not computed from the list number.
const std::vector<StripCase> kStrips = {
    {1, 10101, 96, 16},  {2, 10201, 80, 16},   {3, 10301, 360, 24},   {4, 10401, 80, 16},
    {5, 10501, 504, 24}, {6, 10601, 112, 13},  {7, 10701, 72, 24},    {8, 10801, 224, 13},
    {9, 10901, 192, 13}, {10, 11001, 288, 13}, {11, 11011, 1056, 13}, {12, 20001, 144, 16},
};

TEST(FixedTextsTest, StripsReadBackFromTheResources) {
    // These are 13 times (4 + step) / 4, rounded to the nearest with halves going up: 16.25 gives
    // 16, 19.5 gives 20 and 32.5 gives 33. Whole-number division would give 19 and 32 instead.
    const int treeHeights[9] = {13, 16, 20, 23, 26, 29, 33, 36, 39};
    int ids = 0;
    for (const StripCase& strip : kStrips) {
        // Nine steps of a quarter each run from 100 % at step 0 to 300 % at step 8.
        for (int step = 0; step < 9; ++step) {
            SCOPED_TRACE(strip.firstId + step);
            const int id = ImageStripResourceId(strip.list, step);
            EXPECT_EQ(id, strip.firstId + step);
            EXPECT_EQ(ScaledImageLists[strip.list - 1][step], strip.firstId + step);
            const QImage image = LoadImageStrip(strip.list, step);
            ASSERT_FALSE(image.isNull());
            // Every step-0 width and the heights 16 and 24 divide by 4: exact quarters.
            EXPECT_EQ(image.width(), strip.width * (4 + step) / 4);
            // For the heights 16 and 24 the division is exact: 24 at step 3 gives 24 * 7 / 4 = 42.
            EXPECT_EQ(image.height(), strip.height == 13 ? treeHeights[step] : strip.height * (4 + step) / 4);
            ++ids;
        }
    }
    // Twelve lists with nine steps each.
    EXPECT_EQ(ids, 108);
    // The tree icon strip: 66 cells of 16 × 13 at 96 dots per inch, 1320 × 16 at 120.
    EXPECT_EQ(CutImageStrip(LoadImageStrip(11, 0), 16, true).size(), 66u);
    EXPECT_EQ(LoadImageStrip(11, 1).size(), QSize(1320, 16));
    // A list number outside 1 to 12 gives the id 0, unlike a step out of range, which is moved to
    // the nearest one.
    EXPECT_EQ(ImageStripResourceId(13, 0), 0);
    EXPECT_EQ(ImageStripResourceId(0, 0), 0);
}

// Above 300 % the largest strips serve, so that no icon vanishes; below 100 % the smallest.
TEST(FixedTextsTest, ScaleStepsBeyondTheDrawnOnesUseTheNearest) {
    // Step 9 is held at 8, so the id is 11011 + 8 = 11019.
    EXPECT_EQ(ImageStripResourceId(11, 9), 11019);
    EXPECT_EQ(ImageStripResourceId(11, 12), 11019);
    EXPECT_EQ(ImageStripResourceId(1, 9), 10109);
    EXPECT_EQ(ImageStripResourceId(1, -1), 10101);
    // Loading limits the step in the same way: the image is three times the base size, 3 * 1056 =
    // 3168 by 39.
    EXPECT_EQ(LoadImageStrip(11, 10).size(), QSize(3168, 39));
}

TEST(FixedTextsTest, TreeStripMagentaIsTransparentWhenCut) {
    const std::vector<QImage> cells = CutImageStrip(LoadImageStrip(11, 0), 16, true);
    ASSERT_EQ(cells.size(), 66u);
    // The corner of each cell is background in every drawing.
    for (const QImage& cell : cells)
        EXPECT_EQ(qAlpha(cell.pixel(0, 0)), 0);
    // The strip as loaded still has its magenta background; it becomes transparent only through
    // the cut.
    const QImage raw = LoadImageStrip(11, 0);
    // The alpha bits are forced on, so just the colour is compared, whatever alpha the loaded
    // image carries.
    EXPECT_EQ(raw.pixel(0, 0) | 0xFF000000u, qRgb(255, 0, 255));
}

} // namespace
