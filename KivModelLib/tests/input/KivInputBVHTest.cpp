// The BVH input object: the header and joint data it builds from the fixture recordings, the
// frame range, the scaling and the removal of angle jumps, the filter pass and the files that stop
// the load.

#include "KivModelLib/input/KivInputBVH.h"
#include "KivModelLib/joints/KivKinDriver.h"
#include "KivModelLib/joints/KivKinEqInterPolDriver.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivModelLib/studies/KivKinStudy.h"
#include "KivModelLib/studies/KivMechOpr.h"

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivStd/functions/KivFunInterpol.h"
#include "KivStd/functions/KivFunLinFilter.h"
#include "Kivlang/AClassOperations.h"
#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivRefObject.h"
#include "Kivlang/KivString.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The recordings lie outside this module's own data directory, so the path climbs out of
// KIVANO_TEST_DATA_DIR. The reference text files, by contrast, are read straight from that
// directory.
const std::filesystem::path kBVHData =
    std::filesystem::path(KIVANO_TEST_DATA_DIR) / "../../../RUzod/tests/data/bvh";

// Radians in one degree. Fixture rows are in degrees, so an expected angle is multiplied by this
// wherever the input object is given RotationScale = pi/180.
constexpr double kDeg = std::numbers::pi / 180.0;

// The data lines of the three-joint fixture, one row per frame.
const std::vector<std::vector<double>> kThreeJointRows = {
    {0.00, 0.90, 0.00, 0.0, 0.0, 0.0, 10.0, -5.0, 0.0, 20.0, 0.0, 0.0},
    {0.01, 0.91, 0.00, 1.0, 2.0, 3.0, 12.0, -4.0, 1.0, 25.0, 0.5, -0.5},
    {0.02, 0.92, 0.01, 2.0, 4.0, 6.0, 14.0, -3.0, 2.0, 30.0, 1.0, -1.0},
    {0.03, 0.93, 0.01, 3.0, 6.0, 9.0, 16.0, -2.0, 3.0, 35.0, 1.5, -1.5},
};

// Compares two series element by element and names the index of each mismatch. The size assertion
// comes first because the loop indexes both vectors by the length of the first. A failing ASSERT
// returns from this helper, not from the test that called it.
void ExpectMotionNear(const std::vector<double>& actual, const std::vector<double>& expected,
                      double tolerance) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << i;
}

// A one-joint file whose root has the three rotation channels, with the given rows.
std::string RotationFile(const std::vector<std::vector<double>>& rows) {
    // The frame count is taken from the number of rows, so the header cannot disagree with the
    // data lines. Each row must hold three values in channel order, Z, X, Y, so column 0 is the Z
    // rotation.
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

// A chain `levels` deep counting its end site (the root is level 1), each joint one unit above its
// parent with three rotation channels, and one frame of zero angles.
std::string NestedFile(int levels) {
    // With levels = 3 this gives the root (level 1), one JOINT (level 2) and the end site (level
    // 3). The loops run up to levels - 1 because the end site has no channels and no data. The
    // smallest chain that makes sense has two levels.
    const std::string joint = "OFFSET 0 1 0\nCHANNELS 3 Zrotation Xrotation Yrotation\n";
    std::string text = "HIERARCHY\nROOT J\n{\n" + joint;
    for (int level = 2; level < levels; ++level)
        text += "JOINT J\n{\n" + joint;
    text += "End Site\n{\nOFFSET 0 1 0\n}\n";
    // The end site closes its own brace above, so levels - 1 braces remain: for three levels, one
    // for the JOINT and one for the root.
    for (int level = 1; level < levels; ++level)
        text += "}\n";
    text += "MOTION\nFrames: 1\nFrame Time: 0.01\n";
    // Three zeros for each joint with channels: a three-level chain has two such joints and so six
    // numbers on its single data line.
    for (int level = 1; level < levels; ++level)
        text += "0 0 0 ";
    return text + "\n";
}

// Writes a small model around one KivInputBVH named Trial, loads it and reads the results back by
// path. Paths given to Find, Numbers and Texts leave out the leading Main that the model text
// itself uses. A test that loads several models calls Close between them, since each load writes
// model.kiv anew in the same folder.
class KivInputBVHTest : public mechtest::MechAppTest {
protected:
    // Copies the named recording beside the model if the data folder has it. Otherwise the name is
    // used as it stands, which serves both files that LoadText has just written and a file that is
    // meant to be missing. The settings are pasted inside the object's braces, so each must end
    // with its own semicolon. An empty result means the load went through; otherwise it holds the
    // message that stopped it.
    std::optional<AUsrIO::AStdUsrMsg> LoadFile(const std::string& file, const std::string& settings = "") {
        const std::filesystem::path source = kBVHData / file;
        if (std::filesystem::exists(source))
            std::filesystem::copy_file(source, folder / file,
                                       std::filesystem::copy_options::overwrite_existing);
        filetest::WriteFile(folder / "model.kiv", "Main = {\n  KivInputBVH Trial = { FileName = \"" + file +
                                                      "\";\n" + settings + "  };\n};\n");
        return Load((folder / "model.kiv").string());
    }
    // Takes the same path as LoadFile once the text is on disk, so messages about the recording
    // name written.bvh.
    std::optional<AUsrIO::AStdUsrMsg> LoadText(const std::string& text, const std::string& settings = "") {
        filetest::WriteFile(folder / "written.bvh", text);
        return LoadFile("written.bvh", settings);
    }
    // Looked up on each call, so it follows the model now loaded; a pointer kept from before a
    // Close must not be used after it. The result is null when Trial is absent or of another type.
    KivInputBVH* Trial() { return dynamic_cast<KivInputBVH*>(Find("Trial")); }
    // Joins the stopping message with the log, so a search finds a text whichever of the two
    // carries it, and a failed assertion prints both.
    std::string Describe(const std::optional<AUsrIO::AStdUsrMsg>& stopped) {
        return (stopped ? stopped->ToString() : std::string()) + log.Text();
    }
    // Channel i of a [frame][channel] series of n channels.
    static std::vector<double> Column(const std::vector<double>& series, int n, int i) {
        // Steps through the series one frame at a time: with n = 3 and i = 1 it picks elements 1,
        // 4, 7 and so on, which are channel 1 of frames 0, 1, 2.
        std::vector<double> column;
        for (std::size_t k = i; k < series.size(); k += n)
            column.push_back(series[k]);
        return column;
    }
};

} // namespace

TEST_F(KivInputBVHTest, TheThreeLineEndFormsGiveTheSameHeaderTreeAndMotion) {
    const std::string scales = "    TranslationScale = 2.0;\n    RotationScale = pi/180;\n";
    for (const char* file : {"three_joints.bvh", "three_joints_crlf.bvh", "three_joints_tabs.bvh"}) {
        SCOPED_TRACE(file);
        // StartTime moves the time points of the motion function, checked further down, and leaves
        // the frame numbers and the motion values as they are.
        const auto stopped = LoadFile(file, scales + "    StartTime = 0.5;\n");
        ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
        // The count covers joints with channels and leaves out the end site. The joint records
        // checked at the end include it, which makes four of them for the same file.
        EXPECT_EQ(Numbers("Trial.Header.BVHJointsNo"), std::vector<double>{3});
        EXPECT_EQ(Numbers("Trial.Header.FramesNo"), std::vector<double>{4});
        EXPECT_EQ(Numbers("Trial.Header.FramesNoInFile"), std::vector<double>{4});
        EXPECT_EQ(Numbers("Trial.Header.FirstFrameNo"), std::vector<double>{0});
        EXPECT_EQ(Numbers("Trial.Header.LastFrameNo"), std::vector<double>{3});
        EXPECT_DOUBLE_EQ(Numbers("Trial.Header.FrameTime")[0], 0.0083333);
        // The video frame rate is the reciprocal of the frame time, here about 120 frames per
        // second.
        EXPECT_DOUBLE_EQ(Numbers("Trial.Header.VideoFrameRate")[0], 1.0 / 0.0083333);

        // A hyphen in a joint's name is written as its character code in the object's name, so the
        // file's L-Hip is found as L&#45;Hip. The hierarchy text keeps the original spelling, as
        // the last check on it shows.
        const std::string hip = "Trial.Data.Hips.L&#45;Hip";
        EXPECT_EQ(Texts("Trial.Data.Hips.CHANNELS"),
                  (std::vector<std::string>{"Xposition", "Yposition", "Zposition", "Zrotation", "Xrotation",
                                            "Yrotation"}));
        EXPECT_EQ(Texts(hip + ".CHANNELS"),
                  (std::vector<std::string>{"Zrotation", "Xrotation", "Yrotation"}));
        EXPECT_EQ(Numbers(hip + ".OFFSET"), (std::vector<double>{0.10, -0.05, 0.0}));
        const std::string end = hip + ".LeftKnee.End_Site";
        EXPECT_EQ(Numbers(end + ".OFFSET"), (std::vector<double>{0.0, -0.42, 0.0}));
        // An end site has an offset but no channels, so neither a channel list nor a motion series
        // is made for it.
        EXPECT_EQ(Find((end + ".CHANNELS").c_str()), nullptr);
        EXPECT_EQ(Find((end + ".Motion").c_str()), nullptr);

        // Rows are frames; translations doubled, rotations in radians, jumps left alone (no fix).
        const std::vector<double> root = Numbers("Trial.Data.Hips.Motion");
        const std::vector<double> knee = Numbers(hip + ".LeftKnee.Motion");
        // Four frames of six channels for the root and four of three for the knee. The sizes are
        // asserted before the loops index into the series.
        ASSERT_EQ(root.size(), 24u);
        ASSERT_EQ(knee.size(), 12u);
        for (int k = 0; k < 4; ++k) {
            // Frame 1 as an example: element 6 is 0.01 * 2 = 0.02, a translation, and element 9 is
            // 1.0 degree in radians. The factor changes at i = 3, where the root's rotations
            // begin.
            for (int i = 0; i < 6; ++i)
                EXPECT_NEAR(root[6 * k + i], kThreeJointRows[k][i] * (i < 3 ? 2.0 : kDeg), 1e-14);
            // In a data line the root takes columns 0 to 5, the hip 6 to 8 and the knee 9 to 11,
            // hence the offset of 9.
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(knee[3 * k + i], kThreeJointRows[k][9 + i] * kDeg, 1e-14);
        }
        // The model measures the same angles; nothing is filtered.
        ExpectMotionNear(Numbers("Trial.Data.Hips.ProcessedMotion"), root, 1e-12);
        // With no filter chosen the filtered series is an exact copy, so it is compared without a
        // tolerance, unlike the processed one, which has been through the model's measures.
        EXPECT_EQ(Numbers("Trial.Data.Hips.FilteredMotion"), Numbers("Trial.Data.Hips.ProcessedMotion"));
        EXPECT_EQ(Numbers("Trial.Data.Abscissa.Sample"), (std::vector<double>{0, 1, 2, 3}));

        auto* function = dynamic_cast<KivFunInterpol*>(Find((hip + ".MotionFunction").c_str()));
        ASSERT_NE(function, nullptr);
        const std::vector<double> t = function->GetT().Data().ElementVector();
        ASSERT_EQ(t.size(), 4u);
        // A time point is the frame number times the frame time plus StartTime: frame 3 stands at
        // 3 * 0.0083333 + 0.5 = 0.5249999.
        for (int k = 0; k < 4; ++k)
            EXPECT_DOUBLE_EQ(t[k], k * 0.0083333 + 0.5);
        // Type 3 is the B-spline, used here by default. Its order of 4 needs at least four data
        // points, and the fixture has exactly four frames, so nothing is lowered.
        EXPECT_EQ(Trial()->GetInterPolTypeInUse(), 3);
        EXPECT_EQ(Trial()->GetBsplineOrderInUse(), 4);
        EXPECT_EQ(Trial()->GetJointRecords().size(), 4u);
        EXPECT_NE(Trial()->GetHierarchyText().find("JOINT L-Hip"), std::string::npos);
        Close();
    }
}

TEST_F(KivInputBVHTest, TheFrameRangeFollowsStartAndEndFrameWithItsWarnings) {
    // Each case gives the settings, the first and last frame they must lead to, the one warning
    // they cause (null for none) and the interpolation left in use for that many frames.
    struct Case {
        const char* settings;
        int first;
        int last;
        const char* warning;
        int interPolType;
        int order;
    };
    // The texts are matched word for word against the log, so a change of wording in the input
    // object must be made here too.
    const char* startBeyond =
        "Start-frame value is larger than the number of frames. The last frame is selected.";
    const char* endBeyond =
        "End-frame value is larger than the number of frames. The last frame is selected.";
    const char* order = "The order of the B-spline interpolation cannot exceed the number of data points.";
    // Frames count from 0 to 3. A start of -5 becomes 0 without a word, while a start or end of 9
    // becomes 3 with a warning. An end before the start is raised to the start. A single frame
    // switches the interpolation to type 0 and leaves the order at 4, while three frames keep the
    // B-spline and lower its order from 4 to 3.
    const Case cases[] = {
        {"    StartFrame = -5;\n", 0, 3, nullptr, 3, 4},
        {"    StartFrame = 9;\n", 3, 3, startBeyond, 0, 4},
        {"    EndFrame = 9;\n", 0, 3, endBeyond, 3, 4},
        {"    StartFrame = 2;\n    EndFrame = 1;\n", 2, 2, nullptr, 0, 4},
        {"    StartFrame = 1;\n", 1, 3, order, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        // The log keeps its texts from one load to the next, so the counts from before this load
        // are subtracted from those after it.
        std::vector<int> before;
        for (const char* text : {startBeyond, endBeyond, order})
            before.push_back(log.Count(text));
        // The frame range and the interpolation are settled without a stick figure, so the model
        // is left out.
        const auto stopped =
            LoadFile("three_joints.bvh", std::string(c.settings) + "    ConstructModelOnOff = Off;\n");
        ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
        EXPECT_EQ(Trial()->GetFirstFrame(), c.first);
        EXPECT_EQ(Trial()->GetLastFrame(), c.last);
        // Both ends belong to the range: frames 1 to 3 are 3 - 1 + 1 = 3 frames.
        EXPECT_EQ(Numbers("Trial.Header.FramesNo"), std::vector<double>{double(c.last - c.first + 1)});
        EXPECT_EQ(Trial()->GetInterPolTypeInUse(), c.interPolType);
        EXPECT_EQ(Trial()->GetBsplineOrderInUse(), c.order);
        int t = 0;
        // The texts run in the same order as when the counts were taken, so t pairs each with its
        // earlier count. The expected difference is 1 for the case's own warning and 0 for the
        // others, which also catches a warning that should not appear.
        for (const char* text : {startBeyond, endBeyond, order})
            EXPECT_EQ(log.Count(text) - before[t++],
                      c.warning != nullptr && std::string(text) == c.warning ? 1 : 0)
                << text;
        // The imported rows are the file's rows from the first frame on.
        const std::vector<double> root = Numbers("Trial.Data.Hips.Motion");
        ASSERT_EQ(root.size(), 6u * (c.last - c.first + 1));
        // No TranslationScale is set, so the value is the file's own: a first frame of 2 must
        // start with 0.02.
        EXPECT_EQ(root[0], kThreeJointRows[c.first][0]);
        Close();
    }
}

TEST_F(KivInputBVHTest, AngleJumpsAreRemovedByTheTwoPiAndPiFixes) {
    // 2π fix: 170°, −170°, 175° become continuous.
    {
        // From 170 to -170 is a drop of 340 degrees, more than half a turn, so a full turn is
        // added and gives 190. The last value, 175, is only 15 degrees from 190 and stays as it
        // is.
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
        // The same first two rows with only the scale set show that the fix has to be switched on:
        // -170 is not raised to 190.
        ASSERT_FALSE(LoadText(RotationFile({{170, 0, 0}, {-170, 0, 0}}), "    RotationScale = pi/180;\n"));
        EXPECT_NEAR(Column(Numbers("Trial.Data.R.Motion"), 3, 0)[1], -170 * kDeg, 1e-12);
        Close();
    }
    // π fix: the first angle jumping by +π or by −π mirrors the second angle at that frame.
    for (const double jump : {180.0, -180.0}) {
        SCOPED_TRACE(jump);
        // This text, too, must match the logged message exactly.
        const char* mismatch =
            "Error in Euler angle discontinuity filtering. Jumps in third angle do not match jumps "
            "in first angle.";
        const int before = log.Count(mismatch);
        // With a jump of 180 the first angle goes from 10 to 190 and is brought back to 10, while
        // the second turns from 40 into -40. The third angle is 30 throughout, which does not
        // match the first angle's jump and so causes the message. The jumped values fill two
        // frames, yet one load must report them once.
        const auto stopped = LoadText(RotationFile({{10, 20, 30}, {10 + jump, 40, 30}, {10 + jump, 40, 30}}),
                                      "    RotationScale = pi/180;\n    Rotation1PiFixOnOff = On;\n");
        ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
        const std::vector<double> motion = Numbers("Trial.Data.R.Motion");
        ASSERT_EQ(motion.size(), 9u);
        // Elements 3 and 4 are the first and second angle of frame 1, the frame of the jump.
        EXPECT_NEAR(motion[3], 10 * kDeg, 1e-12);
        EXPECT_NEAR(motion[4], -40 * kDeg, 1e-12);
        // The third angle stays where the first one jumped: reported once per load, at data line
        // 1 and column 2.
        EXPECT_EQ(log.Count(mismatch), before + 1);
        // The place is given as file(line,column), with the line counted among the data lines.
        EXPECT_NE(log.Text().find("written.bvh(1,2)"), std::string::npos) << log.Text();
        Close();
    }
}

// Here the load itself must stop. The cases are a file that does not exist, a motion section
// without a frame time and one whose frame time is zero; the last two end in the same message.
TEST_F(KivInputBVHTest, FilesThatCannotBeUsedStopTheLoadWithTheirText) {
    struct Case {
        const char* text; // null: no file at all
        const char* message;
    };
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
        // No recording named missing.bvh is copied, so the model refers to a file that is not
        // beside it.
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
        // Two frames are declared and three lines follow: the first two are used and the third is
        // skipped with an error in the log, but the load still succeeds.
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
        // Five frames are declared and two lines follow, the second one value short. The short
        // line still counts as a found frame, so the message speaks of 2, and its own format error
        // is logged separately.
        ASSERT_FALSE(LoadText(head + "Frames: 5\nFrame Time: 0.01\n1 2\n3\n").has_value());
        EXPECT_EQ(log.Count("Only 2 frames were found but 5 were specified."), 1);
        EXPECT_EQ(log.Count("Error in data section of BVH file"), 1);
        // The short line's joint keeps its first row, padded with copies of it.
        EXPECT_EQ(Numbers("Trial.Data.R.Motion"), (std::vector<double>{1, 2, 1, 2}));
        Close();
    }
}

// The channels are chosen so that scaling and filter choice can be told apart: the scale goes by
// one property of the channel's name and the filter by another.
TEST_F(KivInputBVHTest, TheFilterPassCopiesOrFiltersEachChannelByItsKind) {
    // Xposition takes the translational filter, Xrotation the rotational one, and Xr (second
    // character r) the rotational one although it scales as a translation.
    const std::string file =
        "HIERARCHY\nROOT R\n{\n  OFFSET 0 0 0\n  CHANNELS 3 Xposition Xrotation Xr\n}\nMOTION\nFrames: 8\n"
        "Frame Time: 0.01\n0 0 0\n1 1 1\n0 0 0\n1 1 1\n0 0 0\n1 1 1\n0 0 0\n1 1 1\n";
    // These coefficients make each output the mean of the current and the previous input. Running
    // forward only and without automatic initial conditions, the filter starts from zero, so the
    // values can be worked out by hand.
    const std::string filters =
        "    KivFunLinFilter Mean = { A = {1}; B = {0.5, 0.5}; FilterForwardBackwardOnOff = Off; "
        "AutomaticInitialConditionOnOff = Off; };\n";
    // Just the rotational filter is set, so Xposition is copied. The model stays off because Xr is
    // not a channel from which joint axes can be made, and building a model with such a list would
    // stop the load.
    ASSERT_FALSE(
        LoadText(file, filters + "    RotationalDataFilter = &Main.Trial.Mean;\n    TranslationScale = 3;\n"
                                 "    ConstructModelOnOff = Off;\n")
            .has_value())
        << log.Text();
    Trial()->UpdateData();
    const std::vector<double> filtered = Numbers("Trial.Data.R.FilteredMotion");
    ASSERT_EQ(filtered.size(), 24u);
    for (int k = 0; k < 8; ++k) {
        // The input alternates 0, 1, 0, 1 in each channel, so the raw value of frame k is k modulo
        // 2.
        const double raw = k % 2;
        EXPECT_DOUBLE_EQ(filtered[3 * k], 3 * raw) << k;
        // Frame 0 gives 0.5 * 0 + 0.5 * 0 = 0. From then on one of the two neighbouring samples is
        // 1 and the other 0, so the mean is 0.5. Xr is scaled by 3 as well, which makes it 1.5.
        const double mean = k == 0 ? 0.0 : 0.5;
        EXPECT_DOUBLE_EQ(filtered[3 * k + 1], mean) << k;
        EXPECT_DOUBLE_EQ(filtered[3 * k + 2], 3 * mean) << k;
    }
    // The interpolation data hold the filtered series as [channel][frame].
    auto* function = dynamic_cast<KivFunInterpol*>(Find("Trial.Data.R.MotionFunction"));
    ASSERT_NE(function, nullptr);
    const std::vector<double> data = function->GetDataMember().Data().ElementVector();
    ASSERT_EQ(data.size(), 24u);
    // The two layouts are transposed: channel 1 of frame 1 is element 8 * 1 + 1 = 9 here and
    // element 3 * 1 + 1 = 4 in the filtered series.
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
    std::ifstream in(std::filesystem::path(KIVANO_TEST_DATA_DIR) / "bvh_filter_reference.txt");
    const std::vector<double> filtered = Numbers("Trial.Data.Hips.FilteredMotion");
    const std::vector<double> processed = Numbers("Trial.Data.Hips.ProcessedMotion");
    // The recording has 120 frames of six channels, 720 values in all.
    ASSERT_EQ(filtered.size(), 720u);
    // The reference holds one text line per translation channel with 120 values each, so a line is
    // read for each channel and taken apart by itself. The assertions on reading make an absent or
    // short reference file fail instead of comparing against zeros.
    for (int i = 0; i < 3; ++i) {
        std::string line;
        ASSERT_TRUE(std::getline(in, line));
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
        EXPECT_EQ(Column(filtered, 6, i), Column(processed, 6, i));
}

// Indices 0 to 2 are translations along x, y and z. Indices 3 to 5 are the first, second and third
// rotation in the order found, and the order itself lists axes with 0 for x, 1 for y and 2 for z.
TEST(KivInputBVHChannels, TheChannelListGivesTheDegreesOfFreedomAndTheRotationOrder) {
    struct Case {
        std::vector<std::string> channels;
        bool valid;
        std::vector<int> indices;
        std::array<int, 3> order;
    };
    // Z then Y gives the order {2, 0, 1}: the absent x goes in between, so Y is the third rotation
    // and gets index 5. Y alone gives {1, 0, 2}, with the absent axes following in rising order.
    // Names are read without regard to case, so Xposition and XPOSITION name one axis twice and
    // are invalid, as is a name such as Xr.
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
        // For an invalid list the test relies on the flag alone; the indices and order in those
        // rows are not compared.
        if (!c.valid)
            continue;
        EXPECT_EQ(axes.indices, c.indices);
        EXPECT_EQ(axes.order, c.order);
    }
}

TEST(KivInputBVHChannels, JointPosesEqualTheForwardKinematicsReference) {
    // Three-joint fixture: root at its translations, each child at its offset in the parent.
    std::ifstream in(std::filesystem::path(KIVANO_TEST_DATA_DIR) / "bvh_pose_reference.txt");
    // The root has all six channels and the others just three rotations. Both lists rotate in the
    // order Z, X, Y.
    const BVHChannelAxes rootAxes = KivInputBVH::ParseChannelAxes(
        {"Xposition", "Yposition", "Zposition", "Zrotation", "Xrotation", "Yrotation"});
    const BVHChannelAxes jointAxes = KivInputBVH::ParseChannelAxes({"Zrotation", "Xrotation", "Yrotation"});
    const std::array<double, 3> hipOffset{0.10, -0.05, 0.00};
    const std::array<double, 3> kneeOffset{0.00, -0.40, 0.02};
    const std::array<double, 3> endOffset{0.00, -0.42, 0.00};
    int checked = 0;
    for (int k = 0; k < 4; ++k) {
        // A copy, because the angles are scaled in place and the fixture rows are shared with
        // other tests. Scaling starts at column 3, after the root's three translations.
        std::vector<double> row = kThreeJointRows[k];
        for (std::size_t i = 3; i < row.size(); ++i)
            row[i] *= kDeg;
        // The poses must be made from the root downwards, as each takes its parent's pose. The
        // root gets a default pose for its parent and no offset; the hip and knee read their own
        // three angles at columns 6 and 9.
        const BVHPose root = KivInputBVH::JointPose(rootAxes, row.data(), BVHPose{}, nullptr);
        const BVHPose hip = KivInputBVH::JointPose(jointAxes, row.data() + 6, root, &hipOffset);
        const BVHPose knee = KivInputBVH::JointPose(jointAxes, row.data() + 9, hip, &kneeOffset);
        // The end site has no channels: it keeps the knee's rotation, and its offset is turned by
        // that rotation, stored row by row, before it is added to the knee's position.
        BVHPose end = knee;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                end.position[i] += knee.rotation[3 * i + j] * endOffset[j];
        // The reference is read in sequence, so this order must be the one in which the file lists
        // the joints within a frame. The name read from it is used just to label failures.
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
    // Four frames of four poses. The count confirms that the loops went through the whole table.
    EXPECT_EQ(checked, 16);
}

TEST_F(KivInputBVHTest, CompatibilityModeKeepsChannelRowsAndChoosesFiltersByIndex) {
    // Two inputs in one model: the first in compatibility mode, the second not.
    std::filesystem::copy_file(kBVHData / "sine120.bvh", folder / "sine120.bvh",
                               std::filesystem::copy_options::overwrite_existing);
    // LoadFile can write just one input object, so this model is written here and the recording
    // copied by hand. Filter index 0 picks the object's first filter and -1 picks none.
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
    // Gives an empty shape when the path leads to nothing or to something other than a value, so a
    // missing series shows up as a failed comparison and not as a null access.
    auto shape = [&](const char* path) {
        auto* value = dynamic_cast<KivValue*>(Find(path));
        return value == nullptr ? std::vector<std::int32_t>{}
                                : value->GetData()->GetDimensions()->SizeVector();
    };
    // In compatibility mode a series has one row per channel, {6, 120}, and there is no processed
    // series. The other input has one row per frame, {120, 6}, and does have one.
    EXPECT_EQ(shape("Old.Data.Hips.Motion"), (std::vector<std::int32_t>{6, 120}));
    EXPECT_EQ(shape("Old.Data.Hips.FilteredMotion"), (std::vector<std::int32_t>{6, 120}));
    EXPECT_EQ(Find("Old.Data.Hips.ProcessedMotion"), nullptr);
    EXPECT_EQ(shape("New.Data.Hips.Motion"), (std::vector<std::int32_t>{120, 6}));
    EXPECT_NE(Find("New.Data.Hips.ProcessedMotion"), nullptr);

    old->UpdateData();
    recent->UpdateData();
    // Compatibility mode: translations through filter 0 ("Filter"), rotations unfiltered.
    std::ifstream in(std::filesystem::path(KIVANO_TEST_DATA_DIR) / "bvh_filter_reference.txt");
    const std::vector<double> filtered = Numbers("Old.Data.Hips.FilteredMotion");
    const std::vector<double> motion = Numbers("Old.Data.Hips.Motion");
    ASSERT_EQ(filtered.size(), 720u);
    // With one row per channel, value k of channel i is at 120 * i + k. The reference is also
    // written channel by channel, so it can be read straight through in this loop order.
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 120; ++k) {
            double expected = 0.0;
            ASSERT_TRUE(in >> expected);
            EXPECT_NEAR(filtered[120 * i + k], expected, 1e-9) << i << " " << k;
        }
    // Channels 3 to 5 are the rotations and start at 3 * 120 = 360. With index -1 they must equal
    // the motion exactly.
    for (int j = 360; j < 720; ++j)
        EXPECT_EQ(filtered[j], motion[j]) << j;
    // The other input filters nothing by default.
    EXPECT_EQ(Numbers("New.Data.Hips.FilteredMotion"), Numbers("New.Data.Hips.ProcessedMotion"));
    // The drivers: in compatibility mode an interpolation driver holding the filtered data, else a
    // driver of the motion function.
    EXPECT_NE(dynamic_cast<KivKinEqInterPolDriver*>(Find("Old.Model.Hips.Driver")), nullptr);
    // The driver's data have the same channel rows as the filtered series, so the two are equal
    // element by element without reordering.
    EXPECT_EQ(Numbers("Old.Model.Hips.Driver.Data"), filtered);
    EXPECT_NE(dynamic_cast<KivKinDriver*>(Find("New.Model.Hips.Driver")), nullptr);
}

TEST_F(KivInputBVHTest, AFilterIndexBeyondTheFiltersStopsTheUpdate) {
    const char* text = "The filter index higher than the number of available filters in this object";
    {
        // Index -1 is the valid way to ask for no filter: the load succeeds and the message does
        // not appear.
        const auto stopped =
            LoadFile("sine120.bvh", "    CompatibilityMode_72 = On;\n    RotationScale = pi/180;\n"
                                    "    RotationalDataFilterIndex = -1;\n");
        ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
        EXPECT_EQ(Trial()->GetFilterByIndex(-1), nullptr);
        // The cast makes both sides pointers to the common base, which is the type Find returns.
        EXPECT_EQ(static_cast<KivObject*>(Trial()->GetFilterByIndex(0)), Find("Trial.Filter"));
        EXPECT_EQ(log.Count(text), 0);
        Close();
    }
    // The data update of the load runs into the index.
    const auto stopped =
        LoadFile("sine120.bvh", "    CompatibilityMode_72 = On;\n    RotationScale = pi/180;\n"
                                "    RotationalDataFilterIndex = 1;\n");
    // The object has a filter at index 0 and none at index 1, so here the load must be stopped; an
    // entry in the log alone would not pass.
    ASSERT_TRUE(stopped.has_value());
    EXPECT_NE(stopped->ToString().find(text), std::string::npos) << Describe(stopped);
}

TEST_F(KivInputBVHTest, DrawingColoursAreTheRowsOfTheColourTable) {
    struct Case {
        const char* rgbs;
        std::vector<std::array<double, 3>> colours;
    };
    // A table gives one colour per row. A plain list of three numbers counts as one row and so as
    // one colour.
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
    const std::string file =
        "HIERARCHY\nROOT R\n{\n  OFFSET 0 0 0\n  CHANNELS 1 Xposition\n  JOINT J\n  {\n"
        "    OFFSET 0 1 0\n    CHANNELS 2 Xrotation xROTATION\n  }\n}\nMOTION\nFrames: 1\n"
        "Frame Time: 0.01\n1 2 3\n";
    // The two rotation channels of J differ only in case and so name the x axis twice. A model
    // cannot be built from that, and the load stops.
    const auto stopped = LoadText(file);
    ASSERT_TRUE(stopped.has_value());
    EXPECT_NE(Describe(stopped).find("Wrong format of the channels in the BVH file."), std::string::npos);
    Close();
    // Without a model the channels are only data.
    const auto loaded = LoadText(file, "    ConstructModelOnOff = Off;\n");
    ASSERT_FALSE(loaded.has_value()) << Describe(loaded);
    // The root takes the line's first value, 1, and J the other two. No rotation scale is set, so
    // they stay 2 and 3.
    EXPECT_EQ(Numbers("Trial.Data.R.J.Motion"), (std::vector<double>{2, 3}));
    // The global reference frame exists even when no stick figure is built.
    EXPECT_NE(dynamic_cast<KivObject*>(Find("Trial.Model.GlobalRef")), nullptr);
}

TEST_F(KivInputBVHTest, SavedModelTextLoadsBackWithEveryDataLineUnscaled) {
    // Both the scale and the start frame are set on purpose: the import then holds frames 2 and 3
    // in radians, while the export must still contain the file's four frames in degrees.
    ASSERT_FALSE(
        LoadFile("three_joints.bvh",
                 "    RotationScale = pi/180;\n    StartFrame = 2;\n    ConstructModelOnOff = Off;\n")
            .has_value())
        << log.Text();
    const std::filesystem::path out = folder / "export";
    std::filesystem::create_directories(out);
    // One call writes three files: walk.kiv, which includes the other two, and the header and
    // joint folders under names derived from it.
    Trial()->SaveAsKivlang((out / "walk.kiv").string());
    ASSERT_TRUE(std::filesystem::exists(out / "walk.Header.kiv"));
    ASSERT_TRUE(std::filesystem::exists(out / "walk.Groups.kiv"));
    ASSERT_TRUE(std::filesystem::exists(out / "walk.kiv"));
    const std::string groups = filetest::ReadFile(out / "walk.Groups.kiv");
    // The joint folder must carry the escaped name, since the text is meant to be read back as
    // model code.
    EXPECT_NE(groups.find("KivFolder L&#45;Hip = {"), std::string::npos);
    EXPECT_NE(groups.find(
                  "KivFolder End_Site = {\nKivFloat OFFSET = {0.0000000000,-0.4200000000,0.0000000000};\n};"),
              std::string::npos)
        << groups;
    // The first model is closed before the exported one is loaded, so the lookups below can find
    // only the exported objects.
    Close();

    // The wrapper is written into the export folder, next to the walk.kiv that it includes by bare
    // name.
    filetest::WriteFile(out / "main.kiv", "Main = {\n#include \"walk.kiv\"\n};\n");
    const auto stopped = Load((out / "main.kiv").string());
    ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
    EXPECT_EQ(Numbers("Trial.Header.BVHJointsNo"), std::vector<double>{3});
    // Four frames and not the two that were imported, because the header describes the whole
    // recording.
    EXPECT_EQ(Numbers("Trial.Header.FramesNo"), std::vector<double>{4});
    EXPECT_DOUBLE_EQ(Numbers("Trial.Header.FrameTime")[0], 0.0083333);
    // In the exported text the joint folders lie under Groups, where the input object itself has
    // them under Data.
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
        // The values are written with ten decimals, which sets the tolerance. They are compared
        // with the fixture rows directly, with no factor for degrees.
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
    // The failure arrives as a thrown message. If nothing were thrown, the text would stay empty
    // and the search below would fail.
    try {
        Trial()->SaveAsKivlang((folder / "no" / "such" / "walk.kiv").string());
    } catch (const AUsrIO::AStdUsrMsg& message) {
        text = message.ToString();
    }
    EXPECT_NE(text.find("Failed to open the specified output header file"), std::string::npos) << text;
    // Folders missing from the path are not created on the way.
    EXPECT_FALSE(std::filesystem::exists(folder / "no"));
}

// Runs the export the way an operation is called, through its entry and an argument list, in place
// of the direct method call used above.
TEST_F(KivInputBVHTest, TheSaveOperationTakesItsPathFromItsArgument) {
    ASSERT_FALSE(LoadFile("three_joints.bvh").has_value()) << log.Text();
    const ClassOperationEntry* entry =
        Trial()->GetClassOperations()->FindEntry(ACollectedStr::Collect("Save as Kivlang"));
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->GetArguments().size(), 1u);
    // One argument, to match the single one the entry declares. Empty dimensions make the string a
    // scalar, so its text goes into element 0, and the list takes over ownership when the data are
    // moved in.
    IADataList list(1);
    auto text = std::make_unique<AStringData>();
    text->SetDimensions(std::vector<int32_t>{});
    text->ElementFromText((folder / "saved").string(), 0);
    // The path has no extension here: the three files become saved.kiv, saved.Header.kiv and
    // saved.Groups.kiv.
    list.SetAt(0, std::move(text));
    entry->handler->Call(Trial(), ACollectedStr::Collect("Save as Kivlang"), &list, nullptr);
    EXPECT_TRUE(std::filesystem::exists(folder / "saved.Header.kiv"));
    EXPECT_TRUE(std::filesystem::exists(folder / "saved.Groups.kiv"));
    // The whole text is compared, so spaces and line ends are part of what is expected.
    EXPECT_EQ(filetest::ReadFile(folder / "saved.kiv"),
              " KivFolder Trial ={ \n#include \"saved.Header.kiv\" \n#include \"saved.Groups.kiv\" \n }; \n");
    // The header's frame time is written with ten decimals, which is why 0.0083333 ends in extra
    // zeros.
    EXPECT_EQ(filetest::ReadFile(folder / "saved.Header.kiv"),
              "KivFolder Header = {\nKivInt BVHJointsNo = 3;\nKivInt FramesNo = 4;\nKivFloat FrameTime = "
              "0.0083333000;\n};");
    EXPECT_EQ(log.Count("Saving BVH data as Kivlang..."), 1);
}

namespace {

// bvh_pose_reference.txt: per frame and joint of the three-joint fixture, the position and the
// rotation matrix (row by row) of its segment.
std::map<std::pair<int, std::string>, std::vector<double>> PoseReference() {
    // Keyed by frame number and joint name, so the tests can pick poses in any order. Numbers 0 to
    // 2 of an entry are the position and 3 to 11 the rotation.
    std::map<std::pair<int, std::string>, std::vector<double>> poses;
    std::ifstream in(std::filesystem::path(KIVANO_TEST_DATA_DIR) / "bvh_pose_reference.txt");
    int frame = 0;
    std::string name;
    // Reading ends at the first line without a frame and a name. A file that cannot be opened
    // therefore gives an empty map, and a later lookup with at() throws for the missing pose.
    while (in >> frame >> name) {
        std::vector<double> numbers(12);
        for (double& x : numbers)
            in >> x;
        poses[{frame, name}] = numbers;
    }
    return poses;
}

// The model folders of the three-joint fixture and their names in the reference.
const std::pair<const char*, const char*> kFixtureSegments[] = {
    {"Trial.Model.Hips", "Hips"},
    {"Trial.Model.Hips.L&#45;Hip", "L-Hip"},
    {"Trial.Model.Hips.L&#45;Hip.LeftKnee", "LeftKnee"},
};

// The objects the reference members of `folder` point to, in member order.
std::vector<KivObject*> ReferencedObjects(KivObject* folder) {
    // A path that leads nowhere, or to something that is not a folder, gives an empty list. The
    // comparison in the test then fails and nothing null is accessed.
    std::vector<KivObject*> targets;
    auto* owner = dynamic_cast<KivFolder*>(folder);
    for (std::size_t i = 0; owner != nullptr && i < owner->GetMemberCount(); ++i)
        if (auto* reference = dynamic_cast<KivRefObject*>(owner->GetMember(i)))
            targets.push_back(reference->GetTarget());
    return targets;
}

} // namespace

TEST_F(KivInputBVHTest, TheStickFigureHasASegmentMeasuresConstraintsAndADriverPerJoint) {
    // The child J has six channels: its translations are measured from the parent segment.
    const std::string sixChannelChild =
        "HIERARCHY\nROOT R\n{\n  OFFSET 0 0 0\n  CHANNELS 2 Zrotation Yrotation\n  JOINT J\n  {\n"
        "    OFFSET 0 1 0\n    CHANNELS 6 Xposition Yposition Zposition Yrotation Xrotation Zrotation\n"
        "    JOINT K\n    {\n      OFFSET 0 1 0\n      CHANNELS 1 Yrotation\n"
        "      End Site\n      {\n        OFFSET 0 1 0\n      }\n    }\n  }\n}\n"
        "MOTION\nFrames: 1\nFrame Time: 0.01\n1 2 3 4 5 6 7 8 9\n";
    // What one joint's folder must contain. The measure numbers in dof and constraints are 0 to 2
    // for translations and 3 to 5 for the first to third rotation. Together the two lists cover
    // the six measures once: a joint with dof {3, 5} has constraints {0, 1, 2, 4}.
    struct Joint {
        const char* folder;
        std::vector<double> dof;
        std::vector<double> constraints;
        std::vector<double> axes; // states of Axis1..3: 0 x, 1 y, 2 z
        const char* linearFrom;   // path of the first frame of "Linear"
        std::vector<double> rgb;
    };
    struct Case {
        const char* text; // null: the three-joint fixture
        std::vector<Joint> joints;
        const char* endSite;
        std::vector<double> endSiteRgb;
    };
    const std::vector<double> red{1, 0, 0}, green{0, 1, 0};
    // The frame that translations are measured from depends on the channels. The root measures
    // from the global frame, and a child with rotations alone from the node at its offset on the
    // parent's segment. A child with its own translation channels, such as J, measures from the
    // parent's segment itself. The two colours alternate along the chain down to the end site.
    const Case cases[] = {
        {nullptr,
         {{"Trial.Model.Hips", {0, 1, 2, 3, 4, 5}, {}, {2, 0, 1}, "Trial.Model.GlobalRef", red},
          {"Trial.Model.Hips.L&#45;Hip",
           {3, 4, 5},
           {0, 1, 2},
           {2, 0, 1},
           "Trial.Model.Hips.Seg.L&#45;Hip",
           green},
          {"Trial.Model.Hips.L&#45;Hip.LeftKnee",
           {3, 4, 5},
           {0, 1, 2},
           {2, 0, 1},
           "Trial.Model.Hips.L&#45;Hip.Seg.LeftKnee",
           red}},
         "Trial.Model.Hips.L&#45;Hip.LeftKnee.Seg.End_Site",
         green},
        {sixChannelChild.c_str(),
         {{"Trial.Model.R", {3, 5}, {0, 1, 2, 4}, {2, 0, 1}, "Trial.Model.GlobalRef", red},
          {"Trial.Model.R.J", {0, 1, 2, 3, 4, 5}, {}, {1, 0, 2}, "Trial.Model.R.Seg", green},
          {"Trial.Model.R.J.K", {3}, {0, 1, 2, 4, 5}, {1, 0, 2}, "Trial.Model.R.J.Seg.K", red}},
         "Trial.Model.R.J.K.Seg.End_Site",
         green},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.joints.front().folder);
        const std::string settings = "    ModelDrawRGBs = {{1, 0, 0}, {0, 1, 0}};\n";
        const auto stopped =
            c.text != nullptr ? LoadText(c.text, settings) : LoadFile("three_joints.bvh", settings);
        ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
        for (const Joint& j : c.joints) {
            SCOPED_TRACE(j.folder);
            const std::string folder = j.folder;
            auto* seg = dynamic_cast<KivSeg*>(Find((folder + ".Seg").c_str()));
            ASSERT_NE(seg, nullptr);
            // Mass and inertia are zero, so the segments carry motion without adding mass to the
            // model.
            EXPECT_EQ(Numbers(folder + ".Seg.Mass"), std::vector<double>{0});
            EXPECT_EQ(Numbers(folder + ".Seg.Jii"), (std::vector<double>{0, 0, 0}));
            EXPECT_EQ(Numbers(folder + ".Seg.Drw.RGB"), j.rgb);
            EXPECT_EQ(Numbers(folder + ".Seg.Drw.InertiaScale"), std::vector<double>{0.1});
            EXPECT_EQ(Numbers(folder + ".DOF.MeasureOrganizer"), j.dof);
            EXPECT_EQ(Numbers(folder + ".Constraints.MeasureOrganizer"), j.constraints);
            for (int a = 0; a < 3; ++a) {
                auto* axis = dynamic_cast<KivEnum*>(
                    Find((folder + ".Orientation.Axis" + std::to_string(a + 1)).c_str()));
                ASSERT_NE(axis, nullptr);
                // The axis states follow the order that ParseChannelAxes gives. For the root with
                // Z and Y channels that is z, x, y, although x has no channel of its own and is
                // constrained.
                EXPECT_EQ(axis->GetValue(), j.axes[a]) << a;
            }
            // The order of the two references matters as well: first the frame measured from, then
            // the joint's own segment.
            EXPECT_EQ(ReferencedObjects(Find((folder + ".Linear").c_str())),
                      (std::vector<KivObject*>{Find(j.linearFrom), seg}));
            // The driver ties the free measures in DOF to the joint's motion function. The
            // function lies in the data tree, which mirrors the model tree: replacing the 11
            // characters of Trial.Model turns Trial.Model.Hips into Trial.Data.Hips.
            EXPECT_EQ(
                ReferencedObjects(Find((folder + ".Driver").c_str())),
                (std::vector<KivObject*>{
                    Find((folder + ".DOF").c_str()),
                    Find((std::string(j.folder).replace(0, 11, "Trial.Data") + ".MotionFunction").c_str())}));
        }
        // An end site has no segment of its own; its drawing hangs on the node that marks it on
        // its parent's segment.
        EXPECT_EQ(Numbers(std::string(c.endSite) + ".Drw.RGB"), c.endSiteRgb);
        EXPECT_EQ(Numbers(std::string(c.endSite) + ".Drw.ScaleXYZ"), (std::vector<double>{0.1, 0.1, 0.1}));
        Close();
    }
}

TEST_F(KivInputBVHTest, InitialPositionsAreTheForwardKinematicsOfTheChosenFrame) {
    const auto reference = PoseReference();
    // Four frames of four joints. Checked here so that a missing reference file is reported as
    // such before any lookup.
    ASSERT_EQ(reference.size(), 16u);
    const char* lower =
        "The frame number for initial positioning is lower than the start-frame. First frame is used.";
    const char* higher =
        "The frame number for initial positioning is larger than the end-frame. Last frame is used.";
    struct Case {
        const char* settings;
        int frame;
        const char* warning;
    };
    // The frame number counts from the start of the file, not from the start frame. By default the
    // first imported frame is used. A number outside the imported range is moved to its nearer end
    // with a warning: 9 becomes 3, and 1 with a start frame of 2 becomes 2.
    const Case cases[] = {
        {"", 0, nullptr},
        {"    StartFrame = 1;\n", 1, nullptr},
        {"    InitialPos_FrameNo = 2;\n", 2, nullptr},
        {"    InitialPos_FrameNo = 9;\n", 3, higher},
        {"    StartFrame = 2;\n    InitialPos_FrameNo = 1;\n", 2, lower},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        const int lowerBefore = log.Count(lower);
        const int higherBefore = log.Count(higher);
        const auto stopped = LoadFile(
            "three_joints.bvh",
            std::string("    RotationScale = pi/180;\n    InterPolType = PiecewiseLinear;\n") + c.settings);
        ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
        for (const auto& [folder, name] : kFixtureSegments) {
            const std::vector<double>& expected = reference.at({c.frame, name});
            const std::vector<double> r0 = Numbers(std::string(folder) + ".Seg.r0");
            const std::vector<double> axes0 = Numbers(std::string(folder) + ".Seg.Axes0");
            ASSERT_EQ(r0.size(), 3u);
            ASSERT_EQ(axes0.size(), 9u);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(r0[i], expected[i], 1e-12) << name << " " << i;
            // The rotation follows the three position values in a reference entry, hence the shift
            // by 3.
            for (int i = 0; i < 9; ++i)
                EXPECT_NEAR(axes0[i], expected[3 + i], 1e-12) << name << " " << i;
        }
        // This compares pointers, not texts. It works because the cases hold the very pointers
        // declared above.
        EXPECT_EQ(log.Count(lower) - lowerBefore, c.warning == lower ? 1 : 0);
        EXPECT_EQ(log.Count(higher) - higherBefore, c.warning == higher ? 1 : 0);
        Close();
    }
}

namespace {

// A model of the three-joint input with the given settings and a kinematic study over `times`
// (the study's tStart, tEnd and nStep) that writes the poses of the segments to poses.txt.
std::string PoseStudyModel(const std::string& settings, const std::string& times) {
    // Each segment adds its position (3 numbers) and axes (9 numbers), in the order of
    // kFixtureSegments. The tests walk the columns in that same order, so the list and the loops
    // must change together.
    std::string values;
    for (const auto& [folder, name] : kFixtureSegments)
        values += std::string(values.empty() ? "" : ", ") + "&Main." + folder + ".Seg.r, &Main." + folder +
                  ".Seg.Axes";
    // The recording is named without a folder, so a test must copy it beside the model before
    // loading. The settings and the times are pasted in as they are and need their closing
    // semicolons.
    return "Main = {\n"
           "  KivInputBVH Trial = { FileName = \"three_joints.bvh\"; RotationScale = pi/180;\n" +
           settings +
           " };\n"
           "  KivKinStudy Study = {\n"
           "    KivFolder &Model = Main.Trial.Model;\n    " +
           times +
           "\n"
           "    Kinematics.KinematicTol = 1e-12;\n"
           "    KivOutputFile Out = { FileName = \"poses.txt\"; Values = {" +
           values +
           "}; };\n"
           "  };\n"
           "};\n";
}

} // namespace

TEST_F(KivInputBVHTest, AKinematicStudyOverTheStickFigureReproducesTheJointPoses) {
    const auto reference = PoseReference();
    // Four steps from 0 to three frame times are one frame time apart, so step k falls on frame k.
    // There the piecewise linear curve has the recorded values, and the poses can be compared with
    // the reference directly.
    filetest::WriteFile(folder / "model.kiv", PoseStudyModel("    InterPolType = PiecewiseLinear;",
                                                             "tStart = 0; tEnd = 3 * 0.0083333; nStep = 4;"));
    std::filesystem::copy_file(kBVHData / "three_joints.bvh", folder / "three_joints.bvh",
                               std::filesystem::copy_options::overwrite_existing);
    const auto stopped = Load((folder / "model.kiv").string());
    ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
    auto* study = dynamic_cast<KivKinStudy*>(Find("Study"));
    ASSERT_NE(study, nullptr);
    study->GetKinematics().Execute(nullptr);
    const std::vector<std::vector<double>> rows = mechtest::NumberRows(folder / "poses.txt");
    ASSERT_EQ(rows.size(), 4u) << log.Text();
    for (int k = 0; k < 4; ++k) {
        // One column of time and twelve for each of three segments, 37 in all. Asserted before the
        // column counter runs through the row.
        ASSERT_EQ(rows[k].size(), 1u + 3 * 12) << k;
        EXPECT_NEAR(rows[k][0], k * 0.0083333, 1e-12);
        int column = 1;
        for (const auto& [path, name] : kFixtureSegments) {
            const std::vector<double>& expected = reference.at({k, name});
            for (int i = 0; i < 12; ++i)
                EXPECT_NEAR(rows[k][column++], expected[i], 1e-9) << k << " " << name << " " << i;
        }
    }
}

TEST_F(KivInputBVHTest, ABsplineMotionFromALaterFrameLoadsAndStartsAndEndsOnItsFrames) {
    // From frame 1 the three frames lower the B-spline to order 3; the load stands the drivers at
    // the first imported frame, and the study runs from it to the last one, far from time 0 too.
    const auto reference = PoseReference();
    struct Case {
        const char* settings;
        const char* times;
        double start;
    };
    // Frame 1 stands at one frame time after StartTime, not at StartTime itself, so three steps
    // from there fall on frames 1, 2 and 3. The large start time runs the same motion where time
    // values have far fewer digits left for the fraction.
    const Case cases[] = {
        {"    StartFrame = 1;", "tStart = 1 * 0.0083333; tEnd = 3 * 0.0083333; nStep = 3;", 0.0},
        {"    StartFrame = 1; StartTime = 100000;",
         "tStart = 1 * 0.0083333 + 100000; tEnd = 3 * 0.0083333 + 100000; nStep = 3;", 100000.0},
    };
    std::filesystem::copy_file(kBVHData / "three_joints.bvh", folder / "three_joints.bvh",
                               std::filesystem::copy_options::overwrite_existing);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        filetest::WriteFile(folder / "model.kiv", PoseStudyModel(c.settings, c.times));
        const auto stopped = Load((folder / "model.kiv").string());
        ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
        EXPECT_EQ(Trial()->GetInterPolTypeInUse(), 3);
        // Three data points allow at most order 3, so the default of 4 is lowered while the type
        // remains the B-spline.
        EXPECT_EQ(Trial()->GetBsplineOrderInUse(), 3);
        auto* study = dynamic_cast<KivKinStudy*>(Find("Study"));
        ASSERT_NE(study, nullptr);
        study->GetKinematics().Execute(nullptr);
        const std::vector<std::vector<double>> rows = mechtest::NumberRows(folder / "poses.txt");
        ASSERT_EQ(rows.size(), 3u) << log.Text();
        // The clamped curve passes through its first and last frames.
        for (const auto& [step, frame] : {std::pair{0, 1}, std::pair{2, 3}}) {
            ASSERT_EQ(rows[step].size(), 1u + 3 * 12) << step;
            // Near 100000 neighbouring doubles are about 1.5e-11 apart, so the tolerance of 1e-9
            // leaves room for rounding in both cases.
            EXPECT_NEAR(rows[step][0], c.start + frame * 0.0083333, 1e-9) << step;
            int column = 1;
            for (const auto& [path, name] : kFixtureSegments) {
                const std::vector<double>& expected = reference.at({frame, name});
                for (int i = 0; i < 12; ++i)
                    EXPECT_NEAR(rows[step][column++], expected[i], 1e-9) << step << " " << name << " " << i;
            }
        }
        Close();
    }
}

TEST_F(KivInputBVHTest, TheModelPassMeasuresTheAnglesUnlessSwitchedOff) {
    // With the model's fix the processed angles are those the model measures in each pose: the
    // imported ones for angles within a quarter turn. Without it they are copied. Either way the
    // segment ends the pass where it was.
    const std::string file = RotationFile({{10, 20, 30}, {12, 25, 33}, {15, 30, 36}, {20, 28, 40}});
    for (const char* fix : {"On", "Off"}) {
        SCOPED_TRACE(fix);
        const auto stopped = LoadText(
            file, std::string("    RotationScale = pi/180;\n    RotationFixByModelOnOff = ") + fix + ";\n");
        ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
        auto* seg = dynamic_cast<KivSeg*>(Find("Trial.Model.R.Seg"));
        ASSERT_NE(seg, nullptr);
        // Three position coordinates and four rotation parameters, the latter of unit length since
        // 4 * 0.25 = 1. The pose matches none of the frames, so a segment left in a frame's pose
        // would be noticed.
        const double placed[7] = {0.5, -0.25, 1.0, 0.5, 0.5, 0.5, 0.5};
        seg->SetPosCoordinates(placed);
        // The pass under test: with the fix on, the angles are measured on the model, and the
        // segment's pose must be put back afterwards.
        Trial()->UpdateData();
        const std::vector<double> motion = Numbers("Trial.Data.R.Motion");
        const std::vector<double> processed = Numbers("Trial.Data.R.ProcessedMotion");
        ASSERT_EQ(motion.size(), 12u);
        ASSERT_EQ(processed.size(), motion.size());
        for (std::size_t i = 0; i < motion.size(); ++i)
            EXPECT_NEAR(processed[i], motion[i], 1e-12) << i;
        double coordinates[7];
        seg->GetPosCoordinates(coordinates);
        // Compared exactly, because the pose is to be restored and not recomputed to within
        // rounding.
        EXPECT_EQ(std::vector<double>(coordinates, coordinates + 7), std::vector<double>(placed, placed + 7));
        // The axes are checked besides the coordinates, since the restored coordinates alone would
        // not show a rotation matrix still belonging to a data frame.
        EXPECT_NEAR(seg->GetAxes()[1], 0.0, 1e-15); // the rotation of (0.5, 0.5, 0.5, 0.5) is a cyclic swap
        Close();
    }
}

TEST_F(KivInputBVHTest, VirtualMarkersRecordTheGlobalPositionsOfTheirFramesPerFrame) {
    // The three-joint fixture with L-Hip renamed, so that the model text can name its folder.
    std::string file = filetest::ReadFile(kBVHData / "three_joints.bvh");
    // Five characters are replaced, the length of L-Hip, which leaves a name without a hyphen.
    file.replace(file.find("L-Hip"), 5, "LHip");
    // The spelling is that of the logged message and has to stay the same as there.
    const char* duplicate = "Dublicate marker names found. All marker names must be unique.";
    const char* deprecated = "Defining virtual markers by 'MarkerNames' is deprecated";
    const char* noFrame = "A marker does not point to an actual reference frame.";
    const int before[] = {log.Count(duplicate), log.Count(deprecated)};
    // The settings bring together both ways of defining markers. The repeated A must be dropped
    // with a message, and the Model block adds the node Tip to a segment that the input object
    // builds, so that a marker can point to it.
    const auto stopped = LoadText(
        file,
        "    RotationScale = pi/180;\n    MarkerFilter = &None;\n"
        "    MarkerNames = {\"A\", \"B\", \"A\"};\n"
        "    Model = { Hips = { LHip = { Seg = { KivRefNode Tip = { sRel = {0.1, 0, 0}; }; }; }; }; };\n"
        "    Markers = {\n"
        "      KivVirtualMarkerBVH Tip = { RefFramePtr = &Main.Trial.Model.Hips.LHip.Seg.Tip; };\n"
        "      KivVirtualMarkerBVH Fixed = { RefFramePtr = &Main.Trial.Model.GlobalRef; };\n"
        "    };\n");
    ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
    EXPECT_EQ(log.Count(duplicate) - before[0], 1);
    // At least one, because this test does not fix how often the notice is repeated.
    EXPECT_GE(log.Count(deprecated) - before[1], 1);
    std::vector<std::string> names;
    for (const BVHMarkerRecord& marker : Trial()->GetMarkerRecords())
        names.push_back(marker.name);
    // Markers given by name come first, without the second A, followed by the objects in Markers
    // in their order.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "Tip", "Fixed"}));

    // Counted again after the load, so that warnings from the load are not mixed with those of the
    // explicit pass.
    const int noFrameBefore = log.Count(noFrame);
    Trial()->UpdateData();
    // A and B point nowhere: one warning each per pass.
    EXPECT_EQ(log.Count(noFrame) - noFrameBefore, 2);
    std::ifstream in(std::filesystem::path(KIVANO_TEST_DATA_DIR) / "bvh_marker_reference.txt");
    const std::vector<double> pos = Numbers("Trial.Markers.Tip.Pos");
    // Four frames of three coordinates, one row per frame.
    ASSERT_EQ(pos.size(), 12u);
    for (int k = 0; k < 4; ++k) {
        int frame = -1;
        ASSERT_TRUE(in >> frame);
        EXPECT_EQ(frame, k);
        for (int c = 0; c < 3; ++c) {
            double expected = 0.0;
            ASSERT_TRUE(in >> expected);
            EXPECT_NEAR(pos[3 * k + c], expected, 1e-12) << k << " " << c;
        }
    }
    // Without a marker filter the filtered positions are the raw ones; the function holds them as
    // [coordinate][frame].
    EXPECT_EQ(Numbers("Trial.Markers.Tip.PosFiltered"), pos);
    const std::vector<double> data = Numbers("Trial.Markers.Tip.PosInterpol.Data");
    ASSERT_EQ(data.size(), 12u);
    // Transposed against the position series: y of frame 1 is element 4 * 1 + 1 = 5 in the
    // function and 3 * 1 + 1 = 4 in the positions.
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(data[4 * c + k], pos[3 * k + c]);
    EXPECT_EQ(Numbers("Trial.Markers.Tip.PosInterpol.T").size(), 4u);
    // A marker on the fixed frame records nothing.
    const std::vector<double> fixed = Numbers("Trial.Markers.Fixed.Pos");
    // The series still has its full size of twelve; its values simply stay zero.
    ASSERT_EQ(fixed.size(), 12u);
    EXPECT_EQ(fixed, std::vector<double>(12, 0.0));
}

TEST_F(KivInputBVHTest, MarkersOfThreeFramesAreNotFiltered) {
    // Three frames: the marker filter (the default one) is skipped.
    const auto stopped =
        LoadFile("three_joints.bvh", "    RotationScale = pi/180;\n    EndFrame = 2;\n"
                                     "    Markers = { KivVirtualMarkerBVH Root = {\n"
                                     "      RefFramePtr = &Main.Trial.Model.Hips.Seg; }; };\n");
    ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
    Trial()->UpdateData();
    const std::vector<double> pos = Numbers("Trial.Markers.Root.Pos");
    // EndFrame = 2 keeps frames 0, 1 and 2, so there are nine values.
    ASSERT_EQ(pos.size(), 9u);
    const auto reference = PoseReference();
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(pos[3 * k + c], reference.at({k, "Hips"})[c], 1e-12);
    // Exact equality shows that the positions were copied, as a filter would have changed at least
    // their last digits.
    EXPECT_EQ(Numbers("Trial.Markers.Root.PosFiltered"), pos);
}

// The joints' folders mirror the file's nesting, and every pass over a model's folders goes as
// deep: a file nested deeper than the stated limit is refused before anything is built, with the
// file and the limit named, however deep it goes.
TEST_F(KivInputBVHTest, JointsNestedBeyondTheLimitStopTheLoadNamingTheFileAndTheLimit) {
    const int limit = KivInputBVH::kMaxJointLevels;
    struct Case {
        int levels;
        const char* settings;
    };
    // The first case is the smallest depth that is refused. The very deep ones would strain any
    // handling that recurses once per level, so the refusal must come before such work. The last
    // shows that the limit holds for the data folders too, when no model is built.
    const Case cases[] = {
        {limit + 1, ""}, {10000, ""}, {100000, ""}, {100000, "    ConstructModelOnOff = Off;\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.levels);
        const auto stopped = LoadText(NestedFile(c.levels), c.settings);
        ASSERT_TRUE(stopped.has_value());
        const std::string text = Describe(stopped);
        EXPECT_NE(text.find((folder / "written.bvh").string()), std::string::npos) << text;
        // The depth reported is the whole depth of the file, end site included, not the level at
        // which the limit was passed.
        EXPECT_NE(text.find("The joints of the BVH file are nested " + std::to_string(c.levels) +
                            " levels deep; a BVH input takes at most " + std::to_string(limit) + " levels."),
                  std::string::npos)
            << text;
        Close();
    }
}

TEST_F(KivInputBVHTest, AFileNestedToTheLimitBuildsItsWholeChain) {
    const int limit = KivInputBVH::kMaxJointLevels;
    const auto stopped = LoadText(NestedFile(limit));
    ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
    // The deepest level is the end site, which is not counted as a joint. The records do include
    // it, so there is one more of them than joints.
    EXPECT_EQ(Numbers("Trial.Header.BVHJointsNo"), std::vector<double>{limit - 1.0});
    const auto& records = Trial()->GetJointRecords();
    ASSERT_EQ(records.size(), static_cast<std::size_t>(limit));
    // In a chain each record's parent is the record just before it, and the segment it hangs on is
    // that record's own. The assertions stop at the first break, so a fault does not repeat for
    // every level.
    for (std::size_t r = 1; r < records.size(); ++r) {
        ASSERT_EQ(records[r]->parent, static_cast<int>(r) - 1);
        ASSERT_EQ(records[r]->parentSeg, records[r - 1]->seg);
    }
    // Levels in the records count from 0 at the root, so the end site has limit - 1. It is given a
    // node and no segment, which is why the segment below is taken from the last record but one.
    EXPECT_EQ(records.back()->level, limit - 1);
    EXPECT_NE(records.back()->node, nullptr);
    // Zero angles: each segment stands one unit above its parent, the root at its own offset.
    // Sums of whole numbers are exact in floating point.
    const BVHJointRecord& deepest = *records[records.size() - 2];
    ASSERT_NE(deepest.seg, nullptr);
    // Looked up from the segment itself, which avoids spelling out a path through the whole chain.
    auto* r0 = dynamic_cast<KivFloat*>(deepest.seg->FindMember("r0"));
    ASSERT_NE(r0, nullptr);
    // The deepest joint has index limit - 2, and each joint after the root adds one unit: in a
    // chain of three levels the second joint would stand at y = 1.
    EXPECT_EQ(r0->Data().ElementVector(), (std::vector<double>{0, limit - 2.0, 0}));
}

// Joints with several children keep file order in the records, the data columns, the folders
// and the nodes on the parent's segment.
TEST_F(KivInputBVHTest, SiblingJointsKeepFileOrderInTheDataAndTheStickFigure) {
    const std::string file = "HIERARCHY\nROOT R\n{\n  OFFSET 0 0 0\n  CHANNELS 1 Xposition\n"
                             "  JOINT A\n  {\n    OFFSET 1 0 0\n    CHANNELS 1 Yrotation\n"
                             "    JOINT A1\n    {\n      OFFSET 0 1 0\n      CHANNELS 1 Zrotation\n"
                             "      End Site\n      {\n        OFFSET 0 1 0\n      }\n    }\n"
                             "    End Site\n    {\n      OFFSET 0 0 1\n    }\n  }\n"
                             "  JOINT B\n  {\n    OFFSET -1 0 0\n    CHANNELS 1 Xrotation\n"
                             "    End Site\n    {\n      OFFSET 0 -1 0\n    }\n  }\n}\n"
                             "MOTION\nFrames: 1\nFrame Time: 0.01\n1 2 3 4\n";
    // The joint A has both a child joint and an end site, and R has two children, so the walk must
    // return to an outer joint twice before it goes on.
    const auto stopped = LoadText(file);
    ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
    std::vector<std::string> names;
    std::vector<int> parents;
    for (const auto& record : Trial()->GetJointRecords()) {
        names.push_back(record->name);
        parents.push_back(record->parent);
    }
    // The records run depth first: everything below A comes before B. Several end sites share one
    // name, which does not clash because each lies in its own parent's folder.
    EXPECT_EQ(names, (std::vector<std::string>{"R", "A", "A1", "End_Site", "End_Site", "B", "End_Site"}));
    // Each entry is the index of the parent's record, with -1 for the root. The second End_Site
    // belongs to A (1) and not to A1 (2), and B goes back to R (0).
    EXPECT_EQ(parents, (std::vector<int>{-1, 0, 1, 2, 1, 0, 5}));
    EXPECT_EQ(Numbers("Trial.Data.R.Motion"), std::vector<double>{1});
    EXPECT_EQ(Numbers("Trial.Data.R.A.Motion"), std::vector<double>{2});
    EXPECT_EQ(Numbers("Trial.Data.R.A.A1.Motion"), std::vector<double>{3});
    // B takes the fourth column: columns follow the records and skip end sites, so those of A's
    // branch use up none.
    EXPECT_EQ(Numbers("Trial.Data.R.B.Motion"), std::vector<double>{4});
    EXPECT_EQ(Numbers("Trial.Data.R.A.End_Site.OFFSET"), (std::vector<double>{0, 0, 1}));
    EXPECT_EQ(Numbers("Trial.Data.R.B.End_Site.OFFSET"), (std::vector<double>{0, -1, 0}));
    // The nodes on each segment, in member order.
    const auto nodes = [&](const char* seg) {
        // Collects only the reference nodes, leaving out other members such as the drawing. A
        // missing segment gives an empty list, which then fails the comparison.
        std::vector<std::string> found;
        auto* folder = dynamic_cast<KivFolder*>(Find(seg));
        for (std::size_t i = 0; folder != nullptr && i < folder->GetMemberCount(); ++i)
            if (auto* node = dynamic_cast<KivRefNode*>(folder->GetMember(i)))
                found.emplace_back(node->GetName().GetView());
        return found;
    };
    // Each node carries the name of the child it is meant for and sits on the parent's segment, in
    // file order.
    EXPECT_EQ(nodes("Trial.Model.R.Seg"), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(nodes("Trial.Model.R.A.Seg"), (std::vector<std::string>{"A1", "End_Site"}));
    EXPECT_EQ(nodes("Trial.Model.R.A.A1.Seg"), (std::vector<std::string>{"End_Site"}));
    EXPECT_EQ(nodes("Trial.Model.R.B.Seg"), (std::vector<std::string>{"End_Site"}));
    // The node's position on the parent's segment is the child's offset from the file.
    EXPECT_EQ(Numbers("Trial.Model.R.Seg.B.sRel"), (std::vector<double>{-1, 0, 0}));
}
