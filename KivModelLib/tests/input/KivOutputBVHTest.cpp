// The BVH output: the hierarchy of the file read, the motion header that follows the rows written
// and the runs of constant time step, and the study that has no time steps.

#include "KivModelLib/input/KivOutputBVH.h"

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/input/KivInputBVH.h"
#include "KivModelLib/studies/KivKinStudy.h"
#include "KivModelLib/studies/KivMechOpr.h"
#include "KivStd/styles/KivStyleNumeric1.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs a KivOutputBVH object, either by hand with chosen times or through a kinematic analysis,
// and takes the written file apart again to check it. LoadStudy builds the model around the
// recording; Run then sets up the columns, creates the file, appends one row per time and
// finishes, in that order. ParseMotion splits the result into hierarchy, header and data lines,
// and NumberLines turns the data lines into numbers. The hierarchy and the recorded values of the
// fixture serve as the reference.
const std::filesystem::path kBVHFixtures =
    std::filesystem::path(KIVANO_TEST_DATA_DIR) / "../../../RUzod/tests/data/bvh";

constexpr char kVaryingStep[] =
    "Varying time step size in data cannot be saved into in a BVH formatted file. "
    "The BVH file will not be well-formatted";
constexpr char kErrorLine[] =
    "ERROR - this file does not store data with constant frame time. All frame times "
    "are saved below, making this an ill-formed BVH file.\n";
constexpr char kNoTimeSteps[] = "The BVH output is not run by a mechanical study";

// A stretch of rows with the same time step: how many rows it holds and the step between them.
struct FrameRun {
    std::uint64_t frames;
    double step;
};

// A written BVH file taken apart: the text above "MOTION", whether the ERROR line follows it,
// the frame line pairs and the data lines.
struct Motion {
    std::string hierarchy;
    bool errorLine = false;
    std::vector<FrameRun> runs;
    std::vector<std::string> dataLines;
    // "Frame Time:" lines as written, blanks included.
    std::vector<std::string> frameTimeTexts;
};

Motion ParseMotion(const std::string& text) {
    Motion motion;
    const std::size_t at = text.find("MOTION\n");
    // A text without a motion section gives an empty Motion, so the checks on hierarchy and runs
    // fail rather than the parser.
    if (at == std::string::npos)
        return motion;
    motion.hierarchy = text.substr(0, at);
    // Skips the seven characters of "MOTION\n", so reading begins at the first header line.
    std::istringstream in(text.substr(at + 7));
    std::string line;
    // Remembers the position after the last line accepted as header. The loop notices the end of
    // the header only by reading the first data line, which must then be read again.
    std::streampos dataStart = in.tellg();
    while (std::getline(in, line)) {
        // getline drops the line break, so it is put back before comparing with the constant,
        // which ends in one.
        if (line + "\n" == kErrorLine) {
            motion.errorLine = true;
        } else if (line.rfind("Frames: ", 0) == 0) {
            // A frame count opens a run with step 0; the Frame Time line that follows fills in the
            // step. Several such pairs may follow one another.
            motion.runs.push_back({std::stoull(line.substr(8)), 0.0});
        } else if (line.rfind("Frame Time: ", 0) == 0 && !motion.runs.empty()) {
            motion.runs.back().step = std::stod(line.substr(12));
            motion.frameTimeTexts.push_back(line.substr(12));
        } else {
            break;
        }
        dataStart = in.tellg();
    }
    // If the header reaches the end of the text, the last getline leaves the stream failed, and
    // seekg would do nothing until the state is cleared.
    in.clear();
    in.seekg(dataStart);
    // Empty lines are kept, because an output without columns writes one per row and the tests
    // count them.
    while (std::getline(in, line))
        motion.dataLines.push_back(line);
    return motion;
}

// The blank-separated numbers of each line.
std::vector<std::vector<double>> NumberLines(const std::vector<std::string>& lines) {
    std::vector<std::vector<double>> rows;
    for (const std::string& line : lines) {
        // Blank lines are dropped, also those holding just a carriage return, so they do not
        // become empty rows.
        if (line.find_first_not_of(" \r") == std::string::npos)
            continue;
        std::istringstream words(line);
        rows.emplace_back();
        // Reading stops at the first word that is no number.
        for (double v = 0.0; words >> v;)
            rows.back().push_back(v);
    }
    return rows;
}

class KivOutputBVHTest : public mechtest::MechAppTest {
protected:
    // The three-joint recording and a kinematic study holding a BVH output of it.
    KivKinStudy* LoadStudy(const std::string& inputSettings, const std::string& outputSettings = "") {
        // The test may load several times into the same folder, so an existing copy is
        // overwritten. The output file also goes to this folder and leaves the fixture alone.
        std::filesystem::copy_file(kBVHFixtures / "three_joints.bvh", folder / "three_joints.bvh",
                                   std::filesystem::copy_options::overwrite_existing);
        // Four steps from 0 to 3*0.0083333 include both ends, so they lie 0.0083333 apart and
        // match the four recorded frames one to one.
        const auto stopped =
            LoadText("model.kiv", "Main = {\n"
                                  "  KivInputBVH Trial = { FileName = \"three_joints.bvh\";\n" +
                                      inputSettings +
                                      "  };\n"
                                      "  KivKinStudy Study = { KivFolder &Model = Main.Trial.Model;\n"
                                      "    tEnd = 3*0.0083333; nStep = 4; Kinematics.KinematicTol = 1e-12;\n"
                                      "    KivOutputBVH Out = { FileName = \"out.bvh\"; "
                                      "BVHReader = &Main.Trial;\n" +
                                      outputSettings + "    };\n  };\n};\n");
        EXPECT_FALSE(stopped.has_value()) << (stopped ? stopped->ToString() : "") << log.Text();
        return dynamic_cast<KivKinStudy*>(Find("Study"));
    }
    KivOutputBVH* Out() { return dynamic_cast<KivOutputBVH*>(Find("Study.Out")); }
    std::string Written() const { return filetest::ReadFile(folder / "out.bvh"); }
    // A run of the output with one row at each study time; the study none for a run outside a
    // mechanical study.
    void Run(KivOutputBVH& out, KivKinStudy* study, const std::vector<double>& times) {
        out.SetUpColumns(study, nullptr);
        out.WriteFile(KivOutputFileBase::Create);
        for (const double t : times) {
            // The time is set by hand, so arbitrary step sizes can be tried without running an
            // analysis.
            if (study != nullptr)
                study->GetTime().Data()[0] = t;
            out.WriteFile(KivOutputFileBase::AppendRow);
        }
        // The number of rows and the final step are known only now, after the last row.
        out.WriteFile(KivOutputFileBase::Finish);
    }
    static std::string Hierarchy() {
        const std::string text = filetest::ReadFile(kBVHFixtures / "three_joints.bvh");
        return text.substr(0, text.find("MOTION\n"));
    }
};

TEST_F(KivOutputBVHTest, TheMotionHeaderFollowsTheRowsAndTheRunsOfConstantStep) {
    // Offsets of the step that a double holds exactly, below and above 1e-6 of it.
    const double kWithin = std::ldexp(1.0, -21);
    // About 1.9e-6, while the offset above is about 4.8e-7, so the two lie on either side of a
    // tolerance of 1e-6.
    const double kBeyond = std::ldexp(1.0, -19);
    std::vector<double> hundredths;
    // The products 0.01*k are rounded, so their differences are not all equal to the last bit.
    // They must still count as one run.
    for (int k = 0; k < 250; ++k)
        hundredths.push_back(0.01 * k);
    struct Case {
        const char* what;
        std::vector<double> times;
        // The closed runs, then the open one.
        std::vector<FrameRun> runs;
        int errors;
    };
    // With times 0, 1, 2, 4 the first three rows form a run of step 1; the row at 4 is 2 away and
    // opens a run of one frame. Each change of step closes a run and logs one error, so there is
    // one error fewer than runs. Within the tolerance the run goes on but reports the latest step,
    // 1 + kWithin.
    const Case cases[] = {
        {"constant step over 250 rows", hundredths, {{250, 0.01}}, 0},
        {"a single row", {0.5}, {{1, 0.0}}, 0},
        {"the step doubles at the fourth row", {0, 1, 2, 4}, {{3, 1.0}, {1, 2.0}}, 1},
        {"and changes again at the fifth", {0, 1, 2, 4, 7}, {{3, 1.0}, {1, 2.0}, {1, 3.0}}, 2},
        {"a step within the tolerance keeps the run", {0, 1, 2, 3 + kWithin}, {{4, 1.0 + kWithin}}, 0},
        {"a step beyond it does not", {0, 1, 2, 3 + kBeyond}, {{3, 1.0}, {1, 1.0 + kBeyond}}, 1},
        {"a later run keeps its first step", {0, 2, 3, 4, 5}, {{2, 2.0}, {3, 1.0}}, 1},
    };
    KivKinStudy* study = LoadStudy("    ConstructModelOnOff = Off;\n");
    ASSERT_NE(study, nullptr);
    KivOutputBVH* out = Out();
    ASSERT_NE(out, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log goes on counting across the cases, so each case looks at the increase.
        const int before = log.Count(kVaryingStep);
        Run(*out, study, c.times);
        EXPECT_EQ(log.Count(kVaryingStep) - before, c.errors);
        // Without a model there are no columns: one empty data line per row.
        const Motion motion = ParseMotion(Written());
        EXPECT_EQ(motion.hierarchy, Hierarchy());
        EXPECT_EQ(motion.errorLine, c.runs.size() > 1);
        ASSERT_EQ(motion.runs.size(), c.runs.size());
        for (std::size_t i = 0; i < c.runs.size(); ++i) {
            EXPECT_EQ(motion.runs[i].frames, c.runs[i].frames) << i;
            EXPECT_NEAR(motion.runs[i].step, c.runs[i].step, 1e-12) << i;
        }
        EXPECT_EQ(motion.dataLines, std::vector<std::string>(c.times.size(), ""));
        // The last run is still open when the file is finished, so the closed ones are one fewer
        // than the runs in the file.
        ASSERT_EQ(out->GetClosedRuns().size() + 1, c.runs.size());
        for (std::size_t i = 0; i + 1 < c.runs.size(); ++i) {
            // The pairs hold the step first and the frame count second, the reverse of FrameRun.
            EXPECT_EQ(out->GetClosedRuns()[i].second, c.runs[i].frames);
            EXPECT_NEAR(out->GetClosedRuns()[i].first, c.runs[i].step, 1e-12);
        }
        EXPECT_NEAR(out->GetCurrentStep(), c.runs.back().step, 1e-12);
        EXPECT_EQ(out->GetRunFrames(), c.runs.back().frames);
    }
    EXPECT_EQ(log.Count(kNoTimeSteps), 0) << log.Text();
}

TEST_F(KivOutputBVHTest, OutsideAMechanicalStudyTheRowsAreCountedWithTheFrameTimeZero) {
    ASSERT_NE(LoadStudy("    ConstructModelOnOff = Off;\n"), nullptr);
    KivOutputBVH* out = Out();
    ASSERT_NE(out, nullptr);
    // Without a study there is nowhere to set a time, so the three values serve only to give three
    // rows.
    Run(*out, nullptr, {0, 1, 2});
    const Motion motion = ParseMotion(Written());
    EXPECT_EQ(motion.hierarchy, Hierarchy());
    EXPECT_FALSE(motion.errorLine);
    ASSERT_EQ(motion.runs.size(), 1u);
    EXPECT_EQ(motion.runs[0].frames, 3u);
    EXPECT_EQ(motion.runs[0].step, 0.0);
    EXPECT_EQ(motion.dataLines.size(), 3u);
    // The message comes once for the whole run, not once per row.
    EXPECT_EQ(log.Count(kNoTimeSteps), 1) << log.Text();
    EXPECT_EQ(log.Count(kVaryingStep), 0);

    // The whole file at once: the header counts the rows from before its one row.
    const std::string whole = (folder / "whole.bvh").string();
    out->WriteFile(KivOutputFileBase::WholeFile, whole.c_str());
    const Motion once = ParseMotion(filetest::ReadFile(whole));
    ASSERT_EQ(once.runs.size(), 1u);
    EXPECT_EQ(once.runs[0].frames, 3u);
    EXPECT_EQ(once.dataLines.size(), 1u);
}

TEST_F(KivOutputBVHTest, TheColumnsAreTheDrivenDegreesOfFreedomInFileOrFileUnits) {
    constexpr double kDeg = std::numbers::pi / 180.0;
    struct Case {
        const char* what;
        const char* outputSettings;
        bool bvh;
    };
    // The scales turn file units into model units on reading. A root position of 5 becomes 10 in
    // the model and an angle of 90 becomes pi/2; the BVH format divides this back to 5 and 90,
    // while the inherited format writes 10 and 1.5708.
    const Case cases[] = {
        {"the BVH format divides by the input's scales", "", true},
        {"the inherited format keeps model units", "      BVHFormatOnOff = Off;\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KivKinStudy* study = LoadStudy("    RotationScale = pi/180;\n    TranslationScale = 2;\n"
                                       "    InterPolType = PiecewiseLinear;\n",
                                       c.outputSettings);
        ASSERT_NE(study, nullptr);
        // This time the analysis itself drives the output and writes the file, so no call to Run
        // is needed.
        study->GetKinematics().RunAnalysis(nullptr);
        const std::string written = Written();
        std::vector<std::vector<double>> rows;
        if (c.bvh) {
            const Motion motion = ParseMotion(written);
            EXPECT_EQ(motion.hierarchy, Hierarchy());
            ASSERT_EQ(motion.runs.size(), 1u);
            EXPECT_EQ(motion.runs[0].frames, 4u);
            EXPECT_NEAR(motion.runs[0].step, 0.0083333, 1e-12);
            rows = NumberLines(motion.dataLines);
        } else {
            // The inherited format writes no motion header, so its rows are read with the general
            // number reader instead of ParseMotion.
            EXPECT_EQ(written.find("MOTION"), std::string::npos);
            rows = mechtest::NumberRows(folder / "out.bvh");
        }
        const std::vector<std::vector<double>> recorded =
            NumberLines(ParseMotion(filetest::ReadFile(kBVHFixtures / "three_joints.bvh")).dataLines);
        // Guards the index loop below: the recording must have the four frames that nStep asks
        // for.
        ASSERT_EQ(recorded.size(), 4u);
        ASSERT_EQ(rows.size(), recorded.size());
        for (std::size_t k = 0; k < rows.size(); ++k) {
            // Six channels for the root and three for each of the other two joints make 12.
            ASSERT_EQ(rows[k].size(), 12u) << k;
            for (std::size_t i = 0; i < 12; ++i) {
                // The root's first three channels are positions, all others Z X Y angles.
                const double scale = c.bvh ? 1.0 : (i < 3 ? 2.0 : kDeg);
                EXPECT_NEAR(rows[k][i], recorded[k][i] * scale, 1e-9) << k << " " << i;
            }
        }
        Close();
    }
}

} // namespace
