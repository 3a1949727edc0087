// The BVH input object: the header and joint data it builds from the fixture recordings, the
// frame range, the scaling and the removal of angle jumps, the filter pass and the files that stop
// the load.

#include "KivModelLib/KivInputBVH.h"

#include "MechTestSupport.h"

#include "KivStd/KivFunInterpol.h"
#include "KivStd/KivFunLinFilter.h"
#include "Kivlang/AClassOperations.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The recordings belong to the tests of another library in the source tree and are copied from
// there into the test's own folder.
const std::filesystem::path kBVHData =
    std::filesystem::path(KIVANO_TEST_DATA_DIR) / "../../../RUzod/tests/data/bvh";

// Radians per degree; the models below ask for the same factor with RotationScale = pi/180.
constexpr double kDeg = std::numbers::pi / 180.0;

// The data lines of the three-joint fixture, one row per frame.
const std::vector<std::vector<double>> kThreeJointRows = {
    {0.00, 0.90, 0.00, 0.0, 0.0, 0.0, 10.0, -5.0, 0.0, 20.0, 0.0, 0.0},
    {0.01, 0.91, 0.00, 1.0, 2.0, 3.0, 12.0, -4.0, 1.0, 25.0, 0.5, -0.5},
    {0.02, 0.92, 0.01, 2.0, 4.0, 6.0, 14.0, -3.0, 2.0, 30.0, 1.0, -1.0},
    {0.03, 0.93, 0.01, 3.0, 6.0, 9.0, 16.0, -2.0, 3.0, 35.0, 1.5, -1.5},
};

// A one-joint file whose root has the three rotation channels, with the given rows.
std::string RotationFile(const std::vector<std::vector<double>>& rows) {
    // The frame count comes from the rows, so header and data always agree here. Column 0 of the
    // data is the Z angle, then X, then Y. The stream's default of six significant digits is
    // enough for the whole degrees used below.
    std::ostringstream text;
    text << "HIERARCHY\nROOT R\n{\n  OFFSET 0 0 0\n  CHANNELS 3 Zrotation Xrotation Yrotation\n}\nMOTION\n"
         << "Frames: " << rows.size() << "\nFrame Time: 0.01\n";
    for (const auto& row : rows) {
        for (double v : row)
            text << v << ' ';
        text << '\n';
    }
    return text.str();
}

// Each load writes a small model with one input object named Trial next to its recording. Settings
// are pasted into the object as model text, so each needs its own semicolon. Tests that load more
// than once call Close in between.
class KivInputBVHTest : public mechtest::MechAppTest {
protected:
    // Returns the message that stopped the load, or nothing when the load went through. Errors
    // that do not stop it are found only in the log.
    std::optional<AUsrIO::AStdUsrMsg> LoadFile(const std::string& file, const std::string& settings = "") {
        const std::filesystem::path source = kBVHData / file;
        // A name without a fixture is no error here: "written.bvh" already lies in the folder, and
        // "missing.bvh" has to stay missing for the test that expects the load to fail.
        // Overwriting lets one test load the same recording repeatedly.
        if (std::filesystem::exists(source))
            std::filesystem::copy_file(source, folder / file,
                                       std::filesystem::copy_options::overwrite_existing);
        filetest::WriteFile(folder / "model.kiv", "Main = {\n  KivInputBVH Trial = { FileName = \"" + file +
                                                      "\";\n" + settings + "  };\n};\n");
        return Load((folder / "model.kiv").string());
    }
    // This hides the base class's LoadText, which takes a file name and a model text. Here the
    // first string is the recording itself and the second the settings; as both are strings, a
    // mix-up would still compile.
    std::optional<AUsrIO::AStdUsrMsg> LoadText(const std::string& text, const std::string& settings = "") {
        filetest::WriteFile(folder / "written.bvh", text);
        return LoadFile("written.bvh", settings);
    }
    // Looks the object up afresh on each call, so the result belongs to the model loaded at that
    // moment. It is null when there is no such object.
    KivInputBVH* Trial() { return dynamic_cast<KivInputBVH*>(Find("Trial")); }
    // Joins both places where an error can show up, the message that stopped the load and the log,
    // so a search need not know which one holds it.
    std::string Describe(const std::optional<AUsrIO::AStdUsrMsg>& stopped) {
        return (stopped ? stopped->ToString() : std::string()) + log.Text();
    }
    // Channel i of a [frame][channel] series of n channels.
    static std::vector<double> Column(const std::vector<double>& series, int n, int i) {
        std::vector<double> column;
        // Starting at i and stepping by n picks one channel: for n = 3 and i = 1 these are the
        // elements 1, 4, 7 and so on.
        for (std::size_t k = i; k < series.size(); k += n)
            column.push_back(series[k]);
        return column;
    }
};

} // namespace

// The same expectations hold for all three recordings, so a difference in line ends or white space
// must not reach the header, the joint tree or the motion.
TEST_F(KivInputBVHTest, TheThreeLineEndFormsGiveTheSameHeaderTreeAndMotion) {
    const std::string scales = "    TranslationScale = 2.0;\n    RotationScale = pi/180;\n";
    for (const char* file : {"three_joints.bvh", "three_joints_crlf.bvh", "three_joints_tabs.bvh"}) {
        SCOPED_TRACE(file);
        const auto stopped = LoadFile(file, scales + "    StartTime = 0.5;\n");
        ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
        EXPECT_EQ(Numbers("Trial.Header.BVHJointsNo"), std::vector<double>{3});
        EXPECT_EQ(Numbers("Trial.Header.FramesNo"), std::vector<double>{4});
        EXPECT_EQ(Numbers("Trial.Header.FramesNoInFile"), std::vector<double>{4});
        EXPECT_EQ(Numbers("Trial.Header.FirstFrameNo"), std::vector<double>{0});
        EXPECT_EQ(Numbers("Trial.Header.LastFrameNo"), std::vector<double>{3});
        EXPECT_DOUBLE_EQ(Numbers("Trial.Header.FrameTime")[0], 0.0083333);
        // The rate is the reciprocal of the frame time as the file rounds it, so about 120.0005
        // and not exactly 120.
        EXPECT_DOUBLE_EQ(Numbers("Trial.Header.VideoFrameRate")[0], 1.0 / 0.0083333);

        // The joint is called L-Hip in the file. The hyphen becomes a character entity in the
        // object's name, while the hierarchy text keeps it as written.
        const std::string hip = "Trial.Data.Hips.L&#45;Hip";
        EXPECT_EQ(Texts("Trial.Data.Hips.CHANNELS"),
                  (std::vector<std::string>{"Xposition", "Yposition", "Zposition", "Zrotation", "Xrotation",
                                            "Yrotation"}));
        EXPECT_EQ(Texts(hip + ".CHANNELS"),
                  (std::vector<std::string>{"Zrotation", "Xrotation", "Yrotation"}));
        EXPECT_EQ(Numbers(hip + ".OFFSET"), (std::vector<double>{0.10, -0.05, 0.0}));
        const std::string end = hip + ".LeftKnee.End_Site";
        EXPECT_EQ(Numbers(end + ".OFFSET"), (std::vector<double>{0.0, -0.42, 0.0}));
        // An end site has an offset but no channels, so it gets no motion either.
        EXPECT_EQ(Find((end + ".CHANNELS").c_str()), nullptr);
        EXPECT_EQ(Find((end + ".Motion").c_str()), nullptr);

        // Rows are frames; translations doubled, rotations in radians, jumps left alone (no fix).
        const std::vector<double> root = Numbers("Trial.Data.Hips.Motion");
        const std::vector<double> knee = Numbers(hip + ".LeftKnee.Motion");
        ASSERT_EQ(root.size(), 24u);
        ASSERT_EQ(knee.size(), 12u);
        // Rows are flat with the channels side by side: element 6k + i for the root and 3k + i for
        // the knee. In the fixture's rows the root fills columns 0 to 5, the hip 6 to 8 and the
        // knee 9 to 11, hence the 9 below.
        for (int k = 0; k < 4; ++k) {
            for (int i = 0; i < 6; ++i)
                EXPECT_NEAR(root[6 * k + i], kThreeJointRows[k][i] * (i < 3 ? 2.0 : kDeg), 1e-14);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(knee[3 * k + i], kThreeJointRows[k][9 + i] * kDeg, 1e-14);
        }
        // With no jump fix and no filter chosen, both later stages must hold the same numbers as
        // the imported motion.
        EXPECT_EQ(Numbers("Trial.Data.Hips.ProcessedMotion"), root);
        EXPECT_EQ(Numbers("Trial.Data.Hips.FilteredMotion"), root);
        EXPECT_EQ(Numbers("Trial.Data.Abscissa.Sample"), (std::vector<double>{0, 1, 2, 3}));

        auto* function = dynamic_cast<KivFunInterpol*>(Find((hip + ".MotionFunction").c_str()));
        ASSERT_NE(function, nullptr);
        // The interpolation runs over time and not over sample numbers: frame k lies at k times
        // the frame time plus StartTime, so the last of the four is at 0.5249999.
        const std::vector<double> t = function->GetT().Data().ElementVector();
        ASSERT_EQ(t.size(), 4u);
        for (int k = 0; k < 4; ++k)
            EXPECT_DOUBLE_EQ(t[k], k * 0.0083333 + 0.5);
        // Four frames are just enough for a B-spline of order 4, so type and order stay as they
        // are; the next test goes below that limit.
        EXPECT_EQ(Trial()->GetInterPolTypeInUse(), 3);
        EXPECT_EQ(Trial()->GetBsplineOrderInUse(), 4);
        // The records include the end site, so there are four although the header counts three
        // joints.
        EXPECT_EQ(Trial()->GetJointRecords().size(), 4u);
        EXPECT_NE(Trial()->GetHierarchyText().find("JOINT L-Hip"), std::string::npos);
        Close();
    }
}

// Loads the same four frames with different limits and checks the range in use, the warning for it
// and the interpolation that the remaining frames allow.
TEST_F(KivInputBVHTest, TheFrameRangeFollowsStartAndEndFrameWithItsWarnings) {
    struct Case {
        const char* settings;
        int first;
        int last;
        const char* warning;
        int interPolType;
        int order;
    };
    const char* startBeyond =
        "Start-frame value is larger than the number of frames. The last frame is selected.";
    const char* endBeyond =
        "End-frame value is larger than the number of frames. The last frame is selected.";
    const char* order = "The order of the B-spline interpolation cannot exceed the number of data points.";
    // A negative start becomes 0 without a warning, while a start or end past the data becomes the
    // last frame with one. An end before the start leaves the start frame alone. One frame left
    // switches the interpolation to type 0. Frames 1 to 3 leave three points, so the order drops
    // from 4 to 3.
    const Case cases[] = {
        {"    StartFrame = -5;\n", 0, 3, nullptr, 3, 4},
        {"    StartFrame = 9;\n", 3, 3, startBeyond, 0, 4},
        {"    EndFrame = 9;\n", 0, 3, endBeyond, 3, 4},
        {"    StartFrame = 2;\n    EndFrame = 1;\n", 2, 2, nullptr, 0, 4},
        {"    StartFrame = 1;\n", 1, 3, order, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        // The log keeps the text of earlier loads, so the counts are taken before each load and
        // only the increase is checked.
        std::vector<int> before;
        for (const char* text : {startBeyond, endBeyond, order})
            before.push_back(log.Count(text));
        const auto stopped = LoadFile("three_joints.bvh", c.settings);
        ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
        EXPECT_EQ(Trial()->GetFirstFrame(), c.first);
        EXPECT_EQ(Trial()->GetLastFrame(), c.last);
        EXPECT_EQ(Numbers("Trial.Header.FramesNo"), std::vector<double>{double(c.last - c.first + 1)});
        EXPECT_EQ(Trial()->GetInterPolTypeInUse(), c.interPolType);
        EXPECT_EQ(Trial()->GetBsplineOrderInUse(), c.order);
        int t = 0;
        // Goes through the texts in the order used for the counts before the load. A case must add
        // its own warning exactly once and neither of the other two.
        for (const char* text : {startBeyond, endBeyond, order})
            EXPECT_EQ(log.Count(text) - before[t++],
                      c.warning != nullptr && std::string(text) == c.warning ? 1 : 0)
                << text;
        // The imported rows are the file's rows from the first frame on.
        const std::vector<double> root = Numbers("Trial.Data.Hips.Motion");
        ASSERT_EQ(root.size(), 6u * (c.last - c.first + 1));
        // The first column differs from frame to frame, 0.00, 0.01, 0.02 and 0.03, so this one
        // number shows which frame came first.
        EXPECT_EQ(root[0], kThreeJointRows[c.first][0]);
        Close();
    }
}

TEST_F(KivInputBVHTest, AngleJumpsAreRemovedByTheTwoPiAndPiFixes) {
    // 2π fix: 170°, −170°, 175° become continuous.
    {
        // From 170 to -170 is a jump of -340 degrees, so 360 is added and gives 190. The last
        // value, 175, is only 15 below that and stays.
        const auto stopped = LoadText(RotationFile({{170, 0, 0}, {-170, 0, 0}, {175, 0, 0}}),
                                      "    RotationScale = pi/180;\n    Rotation2PiFixOnOff = On;\n");
        ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
        const std::vector<double> z = Column(Numbers("Trial.Data.R.Motion"), 3, 0);
        ASSERT_EQ(z.size(), 3u);
        EXPECT_NEAR(z[0], 170 * kDeg, 1e-12);
        EXPECT_NEAR(z[1], 190 * kDeg, 1e-12);
        EXPECT_NEAR(z[2], 175 * kDeg, 1e-12);
        Close();
    }
    // Without the fixes (the default outside compatibility mode) the values stay as scaled.
    {
        ASSERT_FALSE(LoadText(RotationFile({{170, 0, 0}, {-170, 0, 0}}), "    RotationScale = pi/180;\n"));
        EXPECT_NEAR(Column(Numbers("Trial.Data.R.Motion"), 3, 0)[1], -170 * kDeg, 1e-12);
        Close();
    }
    // π fix: the first angle jumping by +π or by −π mirrors the second angle at that frame.
    for (const double jump : {180.0, -180.0}) {
        // Both directions must end the same way: 190 or -170 in the first angle goes back to 10,
        // and the second angle turns from 40 to -40.
        SCOPED_TRACE(jump);
        const char* mismatch =
            "Error in Euler angle discontinuity filtering. Jumps in third angle do not match jumps "
            "in first angle.";
        // The loop loads twice into one log, so the check is made against the count from before
        // the load.
        const int before = log.Count(mismatch);
        const auto stopped = LoadText(RotationFile({{10, 20, 30}, {10 + jump, 40, 30}, {10 + jump, 40, 30}}),
                                      "    RotationScale = pi/180;\n    Rotation1PiFixOnOff = On;\n");
        ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
        // Three rows of three channels; elements 3 and 4 are the first and second angle of the
        // second row, where the jump happens.
        const std::vector<double> motion = Numbers("Trial.Data.R.Motion");
        ASSERT_EQ(motion.size(), 9u);
        EXPECT_NEAR(motion[3], 10 * kDeg, 1e-12);
        EXPECT_NEAR(motion[4], -40 * kDeg, 1e-12);
        // The third angle stays where the first one jumped: reported once per load, at data line
        // 1 and column 2.
        EXPECT_EQ(log.Count(mismatch), before + 1);
        EXPECT_NE(log.Text().find("written.bvh(1,2)"), std::string::npos) << log.Text();
        Close();
    }
}

TEST_F(KivInputBVHTest, FilesThatCannotBeUsedStopTheLoadWithTheirText) {
    struct Case {
        const char* text; // null: no file at all
        const char* message;
    };
    // The second text has no frame time line at all and the third gives zero. Both end with the
    // same message, so a missing time is treated like a zero one.
    const Case cases[] = {
        {nullptr, "Cannot find or open BVH file"},
        {"HIERARCHY\nROOT R\n{\n  OFFSET 0 0 0\n  CHANNELS 1 Xposition\n}\nMOTION\nFrames: 1\n1\n",
         "The frame time of the BVH file must be larger than zero"},
        {"HIERARCHY\nROOT R\n{\n  OFFSET 0 0 0\n  CHANNELS 1 Xposition\n}\nMOTION\nFrames: 1\nFrame Time: "
         "0\n1\n",
         "The frame time of the BVH file must be larger than zero"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The name used for the null case is neither a fixture nor written by a test, so no such
        // file exists in the model's folder.
        const auto stopped = c.text != nullptr ? LoadText(c.text) : LoadFile("missing.bvh");
        ASSERT_TRUE(stopped.has_value());
        EXPECT_NE(Describe(stopped).find(c.message), std::string::npos) << Describe(stopped);
        Close();
    }
}

TEST_F(KivInputBVHTest, FrameCountMismatchesAndShortLinesAreErrorsAndTheLoadGoesOn) {
    const std::string head =
        "HIERARCHY\nROOT R\n{\n  OFFSET 0 0 0\n  CHANNELS 2 Xposition Yposition\n}\nMOTION\n";
    {
        // Two frames are promised and three lines follow. The specified count wins: the third line
        // is reported as skipped and its 5 and 6 must not appear in the motion.
        const auto stopped = LoadText(head + "Frames: 2\nFrame Time: 0.01\n1 2\n3 4\n5 6\n");
        ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
        EXPECT_EQ(
            log.Count("Number of frames specified in the file does not match the number of data lines. Only "
                      "the specified 2 frames are used, 1 data lines are skipped."),
            1);
        EXPECT_EQ(Numbers("Trial.Data.R.Motion"), (std::vector<double>{1, 2, 3, 4}));
        Close();
    }
    {
        // The short line still counts as a frame found, so the message speaks of 2 out of 5. It
        // holds one value where two channels need two, which is reported as a separate error in
        // the data section.
        ASSERT_FALSE(LoadText(head + "Frames: 5\nFrame Time: 0.01\n1 2\n3\n").has_value());
        EXPECT_EQ(log.Count("Only 2 frames were found but 5 were specified."), 1);
        EXPECT_EQ(log.Count("Error in data section of BVH file"), 1);
        // The short line's joint keeps its first row, padded with copies of it.
        EXPECT_EQ(Numbers("Trial.Data.R.Motion"), (std::vector<double>{1, 2, 1, 2}));
        Close();
    }
}

TEST_F(KivInputBVHTest, TheFilterPassCopiesOrFiltersEachChannelByItsKind) {
    // Xposition takes the translational filter, Xrotation the rotational one, and Xr (second
    // character r) the rotational one although it scales as a translation.
    const std::string file =
        "HIERARCHY\nROOT R\n{\n  OFFSET 0 0 0\n  CHANNELS 3 Xposition Xrotation Xr\n}\nMOTION\nFrames: 8\n"
        "Frame Time: 0.01\n0 0 0\n1 1 1\n0 0 0\n1 1 1\n0 0 0\n1 1 1\n0 0 0\n1 1 1\n";
    // A plain mean of the current and the previous sample. With the backward pass and the
    // automatic start values off, the sample before the first counts as zero, and the results can
    // be worked out by hand.
    const std::string filters =
        "    KivFunLinFilter Mean = { A = {1}; B = {0.5, 0.5}; FilterForwardBackwardOnOff = Off; "
        "AutomaticInitialConditionOnOff = Off; };\n";
    // Only the rotational filter is set, so the position channel is copied. Building a model is
    // switched off because "Xr" is not an accepted channel name there and would stop the load.
    ASSERT_FALSE(
        LoadText(file, filters + "    RotationalDataFilter = &Main.Trial.Mean;\n    TranslationScale = 3;\n"
                                 "    ConstructModelOnOff = Off;\n")
            .has_value())
        << log.Text();
    Trial()->UpdateData();
    const std::vector<double> filtered = Numbers("Trial.Data.R.FilteredMotion");
    ASSERT_EQ(filtered.size(), 24u);
    for (int k = 0; k < 8; ++k) {
        // The recording alternates between 0 and 1, starting with 0 in frame 0.
        const double raw = k % 2;
        EXPECT_DOUBLE_EQ(filtered[3 * k], 3 * raw) << k;
        // Frame 0 averages 0 with the zero start and gives 0; each later frame averages a 0 and a
        // 1 and gives 0.5. The third channel is scaled by 3 as well, so it reads 1.5.
        const double mean = k == 0 ? 0.0 : 0.5;
        EXPECT_DOUBLE_EQ(filtered[3 * k + 1], mean) << k;
        EXPECT_DOUBLE_EQ(filtered[3 * k + 2], 3 * mean) << k;
    }
    // The interpolation data hold the filtered series as [channel][frame].
    auto* function = dynamic_cast<KivFunInterpol*>(Find("Trial.Data.R.MotionFunction"));
    ASSERT_NE(function, nullptr);
    const std::vector<double> data = function->GetDataMember().Data().ElementVector();
    ASSERT_EQ(data.size(), 24u);
    // The same number sits at two places: channel 1 of frame 2 is element 8 * 1 + 2 = 10 here and
    // 3 * 2 + 1 = 7 in the filtered motion.
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(data[8 * i + k], filtered[3 * k + i]);
}

TEST_F(KivInputBVHTest, TheDefaultFilterMatchesTheZeroPhaseButterworthReference) {
    // The default filter takes the file's frame rate and a 10 Hz cut-off; the reference is the
    // same design filtered forward and backward (bvh_filter_reference.py).
    const auto stopped = LoadFile("sine120.bvh", "    TranslationalDataFilter = &Main.Trial.Filter;\n");
    ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
    Trial()->UpdateData();
    // The reference holds one line for each of the three translation channels, with 120 values in
    // frame order.
    std::ifstream in(std::filesystem::path(KIVANO_TEST_DATA_DIR) / "bvh_filter_reference.txt");
    const std::vector<double> filtered = Numbers("Trial.Data.Hips.FilteredMotion");
    const std::vector<double> motion = Numbers("Trial.Data.Hips.Motion");
    // Six channels over 120 frames.
    ASSERT_EQ(filtered.size(), 720u);
    for (int i = 0; i < 3; ++i) {
        std::string line;
        ASSERT_TRUE(std::getline(in, line));
        // Each line is read through its own stream, so a line that is too short fails at its own
        // channel and does not take numbers from the next one.
        std::istringstream words(line);
        const std::vector<double> column = Column(filtered, 6, i);
        for (int k = 0; k < 120; ++k) {
            double expected = 0.0;
            ASSERT_TRUE(words >> expected);
            EXPECT_NEAR(column[k], expected, 1e-9) << i << " " << k;
        }
    }
    // Rotations have no filter here.
    for (int i = 3; i < 6; ++i)
        EXPECT_EQ(Column(filtered, 6, i), Column(motion, 6, i));
}

// The channel parsing and the joint poses are static functions, so these tests need neither a
// model nor the fixture.
TEST(KivInputBVHChannels, TheChannelListGivesTheDegreesOfFreedomAndTheRotationOrder) {
    struct Case {
        std::vector<std::string> channels;
        bool valid;
        std::vector<int> indices;
        std::array<int, 3> order;
    };
    // A position channel gives the index of its axis, 0 to 2. A rotation gives 3 plus the place of
    // its axis in the rotation order, which also lists the axes that are not named: Z and Y give
    // the order 2, 0, 1, so Z gets 3 and Y, in place 2, gets 5. Letter case is ignored, so
    // "Xposition" and "XPOSITION" count as the same axis twice and are refused.
    const Case cases[] = {
        {{"Xposition", "Yposition", "Zposition", "Zrotation", "Xrotation", "Yrotation"},
         true,
         {0, 1, 2, 3, 4, 5},
         {2, 0, 1}},
        {{"Zrotation", "Xrotation", "Yrotation"}, true, {3, 4, 5}, {2, 0, 1}},
        {{"Zrotation", "Yrotation"}, true, {3, 5}, {2, 0, 1}},
        {{"Yrotation"}, true, {3}, {1, 0, 2}},
        {{"XPOSITION", "yposition", "Zposition"}, true, {0, 1, 2}, {0, 1, 2}},
        {{"Zposition", "xrotation"}, true, {2, 3}, {0, 1, 2}},
        {{"Xrotation", "Xrotation"}, false, {}, {0, 1, 2}},
        {{"Xposition", "XPOSITION"}, false, {}, {0, 1, 2}},
        {{"Xr"}, false, {}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.channels));
        const BVHChannelAxes axes = KivInputBVH::ParseChannelAxes(c.channels);
        EXPECT_EQ(axes.valid, c.valid);
        // For a refused list only the flag is checked; the indices and order in its table row are
        // not compared with anything.
        if (!c.valid)
            continue;
        EXPECT_EQ(axes.indices, c.indices);
        EXPECT_EQ(axes.order, c.order);
    }
}

TEST(KivInputBVHChannels, JointPosesEqualTheForwardKinematicsReference) {
    // Three-joint fixture: root at its translations, each child at its offset in the parent.
    std::ifstream in(std::filesystem::path(KIVANO_TEST_DATA_DIR) / "bvh_pose_reference.txt");
    const BVHChannelAxes rootAxes = KivInputBVH::ParseChannelAxes(
        {"Xposition", "Yposition", "Zposition", "Zrotation", "Xrotation", "Yrotation"});
    const BVHChannelAxes jointAxes = KivInputBVH::ParseChannelAxes({"Zrotation", "Xrotation", "Yrotation"});
    const std::array<double, 3> hipOffset{0.10, -0.05, 0.00};
    const std::array<double, 3> kneeOffset{0.00, -0.40, 0.02};
    const std::array<double, 3> endOffset{0.00, -0.42, 0.00};
    int checked = 0;
    for (int k = 0; k < 4; ++k) {
        std::vector<double> row = kThreeJointRows[k];
        // Columns 0 to 2 are the root's translations and stay as they are; the rest are angles,
        // which the pose takes in radians.
        for (std::size_t i = 3; i < row.size(); ++i)
            row[i] *= kDeg;
        // The root starts from a default pose and has no offset to pass. Each later pose builds on
        // the one before it, so the order from root to knee cannot be changed.
        const BVHPose root = KivInputBVH::JointPose(rootAxes, row.data(), BVHPose{}, nullptr);
        // The pointer moves to the joint's first channel in the row: 6 for the hip and 9 for the
        // knee.
        const BVHPose hip = KivInputBVH::JointPose(jointAxes, row.data() + 6, root, &hipOffset);
        const BVHPose knee = KivInputBVH::JointPose(jointAxes, row.data() + 9, hip, &kneeOffset);
        // The end site has no channels, so it keeps the knee's rotation, and its position is the
        // knee's plus the offset turned by that rotation. The matrix is stored row by row.
        BVHPose end = knee;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                end.position[i] += knee.rotation[3 * i + j] * endOffset[j];
        // The reference lists root, hip, knee and end for each frame, in this order, as frame
        // number, name, three positions and nine matrix elements. The name serves only to label a
        // failure.
        for (const BVHPose* pose : std::initializer_list<const BVHPose*>{&root, &hip, &knee, &end}) {
            int frame = 0;
            std::string name;
            ASSERT_TRUE(in >> frame >> name);
            EXPECT_EQ(frame, k);
            SCOPED_TRACE(name);
            for (int i = 0; i < 3; ++i) {
                double expected = 0.0;
                in >> expected;
                EXPECT_NEAR(pose->position[i], expected, 1e-12);
            }
            for (int i = 0; i < 9; ++i) {
                double expected = 0.0;
                in >> expected;
                EXPECT_NEAR(pose->rotation[i], expected, 1e-12);
            }
            ++checked;
        }
    }
    // Four frames with four poses each.
    EXPECT_EQ(checked, 16);
}

TEST_F(KivInputBVHTest, CompatibilityModeKeepsChannelRowsAndChoosesFiltersByIndex) {
    // Two inputs in one model: the first in compatibility mode, the second not.
    std::filesystem::copy_file(kBVHData / "sine120.bvh", folder / "sine120.bvh",
                               std::filesystem::copy_options::overwrite_existing);
    // Both inputs read the same recording in one model, so a difference between them comes from
    // their settings.
    filetest::WriteFile(folder / "model.kiv",
                        "Main = {\n"
                        "  KivInputBVH Old = { FileName = \"sine120.bvh\"; CompatibilityMode_72 = On;\n"
                        "    RotationScale = pi/180;\n"
                        "    TranslationalDataFilterIndex = 0; RotationalDataFilterIndex = -1; };\n"
                        "  KivInputBVH New = { FileName = \"sine120.bvh\"; };\n"
                        "};\n");
    const auto stopped = Load((folder / "model.kiv").string());
    ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
    auto* old = dynamic_cast<KivInputBVH*>(Find("Old"));
    auto* recent = dynamic_cast<KivInputBVH*>(Find("New"));
    ASSERT_NE(old, nullptr);
    ASSERT_NE(recent, nullptr);
    EXPECT_TRUE(old->IsCompatibilityMode());
    EXPECT_FALSE(recent->IsCompatibilityMode());
    // A missing object gives an empty shape, so the comparison fails with a readable result
    // instead of reading through a null pointer.
    auto shape = [&](const char* path) {
        auto* value = dynamic_cast<KivValue*>(Find(path));
        return value == nullptr ? std::vector<std::int32_t>{}
                                : value->GetData()->GetDimensions()->SizeVector();
    };
    // Compatibility mode stores one row per channel, so channel i of frame k is element 120i + k.
    // Otherwise the rows are frames and the same number is element 6k + i.
    EXPECT_EQ(shape("Old.Data.Hips.Motion"), (std::vector<std::int32_t>{6, 120}));
    EXPECT_EQ(shape("Old.Data.Hips.FilteredMotion"), (std::vector<std::int32_t>{6, 120}));
    EXPECT_EQ(Find("Old.Data.Hips.ProcessedMotion"), nullptr);
    EXPECT_EQ(shape("New.Data.Hips.Motion"), (std::vector<std::int32_t>{120, 6}));
    EXPECT_NE(Find("New.Data.Hips.ProcessedMotion"), nullptr);

    old->UpdateData();
    recent->UpdateData();
    // Compatibility mode: translations through filter 0 ("Filter"), rotations unfiltered.
    std::ifstream in(std::filesystem::path(KIVANO_TEST_DATA_DIR) / "bvh_filter_reference.txt");
    // In this layout the filtered channels follow one another just as in the reference file, so
    // the file can be read straight through without splitting it into lines.
    const std::vector<double> filtered = Numbers("Old.Data.Hips.FilteredMotion");
    const std::vector<double> motion = Numbers("Old.Data.Hips.Motion");
    ASSERT_EQ(filtered.size(), 720u);
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 120; ++k) {
            double expected = 0.0;
            ASSERT_TRUE(in >> expected);
            EXPECT_NEAR(filtered[120 * i + k], expected, 1e-9) << i << " " << k;
        }
    // The three rotation channels start at 3 * 120 = 360.
    for (int j = 360; j < 720; ++j)
        EXPECT_EQ(filtered[j], motion[j]) << j;
    // The other input filters nothing by default.
    EXPECT_EQ(Numbers("New.Data.Hips.FilteredMotion"), Numbers("New.Data.Hips.Motion"));
}

TEST_F(KivInputBVHTest, AFilterIndexBeyondTheFiltersStopsTheUpdate) {
    const char* text = "The filter index higher than the number of available filters in this object";
    {
        const auto stopped =
            LoadFile("sine120.bvh", "    CompatibilityMode_72 = On;\n    RotationScale = pi/180;\n"
                                    "    RotationalDataFilterIndex = -1;\n");
        ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
        // An index of -1 means no filter and is valid, so this load goes through without the
        // message.
        EXPECT_EQ(Trial()->GetFilterByIndex(-1), nullptr);
        // Index 0 is the object's own filter, which makes 1 the first index out of range here.
        EXPECT_EQ(static_cast<KivObject*>(Trial()->GetFilterByIndex(0)), Find("Trial.Filter"));
        EXPECT_EQ(log.Count(text), 0);
        Close();
    }
    // The data update of the load runs into the index.
    const auto stopped =
        LoadFile("sine120.bvh", "    CompatibilityMode_72 = On;\n    RotationScale = pi/180;\n"
                                "    RotationalDataFilterIndex = 1;\n");
    ASSERT_TRUE(stopped.has_value());
    EXPECT_NE(stopped->ToString().find(text), std::string::npos) << Describe(stopped);
}

TEST_F(KivInputBVHTest, DrawingColoursAreTheRowsOfTheColourTable) {
    struct Case {
        const char* rgbs;
        std::vector<std::array<double, 3>> colours;
    };
    // A single flat row of three numbers counts as a table with one colour.
    const Case cases[] = {
        {"{{1, 0, 0}, {0, 1, 0}}", {{1, 0, 0}, {0, 1, 0}}},
        {"{0, 0, 1}", {{0, 0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rgbs);
        const auto stopped =
            LoadFile("three_joints.bvh", std::string("    ModelDrawRGBs = ") + c.rgbs + ";\n");
        ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
        EXPECT_EQ(Trial()->GetDrawColours(), c.colours);
        Close();
    }
}

TEST_F(KivInputBVHTest, ChannelsThatNameAnAxisTwiceStopTheLoadWhenAModelIsBuilt) {
    // The joint names its X rotation twice, with different letter case. The root's own channel is
    // fine, so the message comes from the child alone.
    const std::string file =
        "HIERARCHY\nROOT R\n{\n  OFFSET 0 0 0\n  CHANNELS 1 Xposition\n  JOINT J\n  {\n"
        "    OFFSET 0 1 0\n    CHANNELS 2 Xrotation xROTATION\n  }\n}\nMOTION\nFrames: 1\n"
        "Frame Time: 0.01\n1 2 3\n";
    // No setting for the model is given, so it is built by default, and that needs usable
    // channels.
    const auto stopped = LoadText(file);
    ASSERT_TRUE(stopped.has_value());
    EXPECT_NE(Describe(stopped).find("Wrong format of the channels in the BVH file."), std::string::npos);
    Close();
    // Without a model the channels are only data.
    const auto loaded = LoadText(file, "    ConstructModelOnOff = Off;\n");
    ASSERT_FALSE(loaded.has_value()) << Describe(loaded);
    // The data line is dealt out in file order: the root takes the 1, and the joint's two channels
    // take 2 and 3.
    EXPECT_EQ(Numbers("Trial.Data.R.J.Motion"), (std::vector<double>{2, 3}));
    // The reference frame is there even when the model itself is not built.
    EXPECT_NE(dynamic_cast<KivObject*>(Find("Trial.Model.GlobalRef")), nullptr);
}

TEST_F(KivInputBVHTest, SavedModelTextLoadsBackWithEveryDataLineUnscaled) {
    // The scale and the start frame are there to prove that they do not affect the export: it must
    // still hold all four frames, with angles in degrees.
    ASSERT_FALSE(
        LoadFile("three_joints.bvh", "    RotationScale = pi/180;\n    StartFrame = 2;\n").has_value())
        << log.Text();
    const std::filesystem::path out = folder / "export";
    std::filesystem::create_directories(out);
    // One path gives three files: a header and a groups file with the marker put before the
    // extension, and the named file.
    Trial()->SaveAsKivlang((out / "walk.kiv").string());
    ASSERT_TRUE(std::filesystem::exists(out / "walk.Header.kiv"));
    ASSERT_TRUE(std::filesystem::exists(out / "walk.Groups.kiv"));
    ASSERT_TRUE(std::filesystem::exists(out / "walk.kiv"));
    const std::string groups = filetest::ReadFile(out / "walk.Groups.kiv");
    EXPECT_NE(groups.find("KivFolder L&#45;Hip = {"), std::string::npos);
    EXPECT_NE(groups.find(
                  "KivFolder End_Site = {\nKivFloat OFFSET = {0.0000000000,-0.4200000000,0.0000000000};\n};"),
              std::string::npos)
        << groups;
    Close();

    // The saved text is only a part of a model, so it needs a surrounding Main. This file sits in
    // the same folder so that the include finds it by name.
    filetest::WriteFile(out / "main.kiv", "Main = {\n#include \"walk.kiv\"\n};\n");
    const auto stopped = Load((out / "main.kiv").string());
    ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
    EXPECT_EQ(Numbers("Trial.Header.BVHJointsNo"), std::vector<double>{3});
    // The export counts the frames of the recording; from StartFrame = 2 on there would be only
    // two.
    EXPECT_EQ(Numbers("Trial.Header.FramesNo"), std::vector<double>{4});
    EXPECT_DOUBLE_EQ(Numbers("Trial.Header.FrameTime")[0], 0.0083333);
    // In the saved model the joints lie under Groups and not under Data as in the input object.
    EXPECT_EQ(Texts("Trial.Groups.Hips.L&#45;Hip.CHANNELS"),
              (std::vector<std::string>{"Zrotation", "Xrotation", "Yrotation"}));
    std::vector<double> all;
    for (const auto& row : kThreeJointRows)
        all.insert(all.end(), row.begin(), row.end());
    const std::vector<double> root = Numbers("Trial.Groups.Hips.Motion");
    const std::vector<double> knee = Numbers("Trial.Groups.Hips.L&#45;Hip.LeftKnee.Motion");
    ASSERT_EQ(root.size(), 24u);
    ASSERT_EQ(knee.size(), 12u);
    for (int k = 0; k < 4; ++k) {
        // The numbers are written with ten decimals, which can be off by up to 5e-11, so the
        // tolerance cannot be much tighter than this.
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(root[6 * k + i], kThreeJointRows[k][i], 1e-10);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(knee[3 * k + i], kThreeJointRows[k][9 + i], 1e-10);
    }
    EXPECT_EQ(Numbers("Trial.Groups.Hips.L&#45;Hip.LeftKnee.End_Site.OFFSET"),
              (std::vector<double>{0, -0.42, 0}));
}

TEST_F(KivInputBVHTest, AnUnwritableExportFolderIsAFatalError) {
    ASSERT_FALSE(LoadFile("three_joints.bvh").has_value()) << log.Text();
    std::string text;
    // If nothing is thrown the text stays empty, and the search below fails.
    try {
        Trial()->SaveAsKivlang((folder / "no" / "such" / "walk.kiv").string());
    } catch (const AUsrIO::AStdUsrMsg& message) {
        text = message.ToString();
    }
    EXPECT_NE(text.find("Failed to open the specified output header file"), std::string::npos) << text;
    // The save must not create the missing folders on its way to the error.
    EXPECT_FALSE(std::filesystem::exists(folder / "no"));
}

TEST_F(KivInputBVHTest, TheSaveOperationTakesItsPathFromItsArgument) {
    ASSERT_FALSE(LoadFile("three_joints.bvh").has_value()) << log.Text();
    const ClassOperationEntry* entry =
        Trial()->GetClassOperations()->FindEntry(ACollectedStr::Collect("Save as Kivlang"));
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->GetArguments().size(), 1u);
    // The operation takes its arguments as a data list; this one has a single place, for the path.
    IADataList list(1);
    auto text = std::make_unique<AStringData>();
    // Empty dimensions make it a scalar, so the text goes in as element 0. The list takes over
    // ownership with the move, so the pointer must not be used after that.
    text->SetDimensions(std::vector<int32_t>{});
    text->ElementFromText((folder / "saved").string(), 0);
    list.SetAt(0, std::move(text));
    // The path has no extension here; the operation adds ".kiv" itself, and the files checked
    // below come out as they would for a path that has one.
    entry->handler->Call(Trial(), ACollectedStr::Collect("Save as Kivlang"), &list, nullptr);
    EXPECT_TRUE(std::filesystem::exists(folder / "saved.Header.kiv"));
    EXPECT_TRUE(std::filesystem::exists(folder / "saved.Groups.kiv"));
    // The whole text is compared, down to the spaces before the line ends, so a change in the
    // writer's layout shows up here. The folder takes the input object's name.
    EXPECT_EQ(filetest::ReadFile(folder / "saved.kiv"),
              " KivFolder Trial ={ \n#include \"saved.Header.kiv\" \n#include \"saved.Groups.kiv\" \n }; \n");
    EXPECT_EQ(filetest::ReadFile(folder / "saved.Header.kiv"),
              "KivFolder Header = {\nKivInt BVHJointsNo = 3;\nKivInt FramesNo = 4;\nKivFloat FrameTime = "
              "0.0083333000;\n};");
    EXPECT_EQ(log.Count("Saving BVH data as Kivlang..."), 1);
}
