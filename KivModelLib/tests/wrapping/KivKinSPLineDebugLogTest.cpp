// The debug log of the shortest-path line: which lines each WriteDebugLog level writes into
// "<owner>.csv" in the working folder, the fields of header and mesh-point lines, the segment
// field of lines with several segments, and one file for two lines of one owner.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/wrapping/KivKinSPLine.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

class KivKinSPLineDebugLogTest : public mechtest::MechAppTest {
protected:
    void SetUp() override {
        MechAppTest::SetUp();
        saved = std::filesystem::current_path();
        std::filesystem::current_path(folder);
    }
    void TearDown() override {
        std::filesystem::current_path(saved);
        MechAppTest::TearDown();
    }
    // Two lines in Main over a cylinder; Second has two segments (the second one straight).
    void LoadLines(int level) {
        const std::string text =
            "Main = {\n"
            "  KivFixedRefFrame Fix = { KivSurfCylinder Cyl = { Radius = 1.0; Length = 10.0; };\n"
            "    KivRefNode P = { sRel = {1.5, 0.0, 4.0}; };\n"
            "    KivRefNode Q = { sRel = {-1.2018, 0.8977, 6.0}; };\n"
            "    KivRefNode R = { sRel = {-1.2018, 3.0, 6.0}; }; };\n"
            "  KivKinSPLine First = { KivRefFrame &F0 = Main.Fix.P; KivRefFrame &F1 = Main.Fix.Q;\n"
            "    KivSurface &S = Main.Fix.Cyl; StringMesh = 8; WriteDebugLog = " +
            std::to_string(level) +
            "; };\n"
            "  KivKinSPLine Second = { KivRefFrame &F0 = Main.Fix.P; KivRefFrame &F1 = Main.Fix.Q;\n"
            "    KivRefFrame &F2 = Main.Fix.R; KivSurface &S = Main.Fix.Cyl; StringMesh = {8, 0}; "
            "WriteDebugLog = " +
            std::to_string(level) + "; };\n};\n";
        filetest::WriteFile(folder / "lines.kiv", text);
        const auto failure = Load((folder / "lines.kiv").string());
        ASSERT_FALSE(failure.has_value()) << failure->ToString();
        for (const char* name : {"First", "Second"}) {
            auto* line = dynamic_cast<KivKinSPLine*>(Find(name));
            ASSERT_NE(line, nullptr);
            line->ResetForPosVar();
            ++gMechUpdateStamp;
            line->UpdatePos();
        }
    }
    std::vector<std::string> Lines() const {
        std::istringstream in(filetest::ReadFile(folder / "Main.csv"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    std::filesystem::path saved;
};

bool StartsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

TEST_F(KivKinSPLineDebugLogTest, LevelsChooseTheMeshPointLines) {
    struct Counts {
        int level;
        bool allPoints; // every mesh point of a record has its line
        bool somePoints;
    };
    for (const Counts c : {Counts{1, false, false}, Counts{2, false, true}, Counts{3, true, true}}) {
        SCOPED_TRACE(c.level);
        std::filesystem::remove(folder / "Main.csv");
        LoadLines(c.level);
        const std::vector<std::string> lines = Lines();
        int headers = 0, points = 0, firstHeaders = 0, secondHeaders = 0;
        for (const std::string& line : lines) {
            if (StartsWith(line, "pnt;")) {
                ++points;
                EXPECT_NE(line.find(";coordinates;"), std::string::npos) << line;
                EXPECT_NE(line.find(";fVec;"), std::string::npos) << line;
                EXPECT_NE(line.find(";l_dSpnt;"), std::string::npos) << line;
                if (c.level == 2) {
                    EXPECT_NE(line.find(";surf;0;Elevation;"), std::string::npos) << line;
                }
                continue;
            }
            ++headers;
            if (StartsWith(line, "Main.First;")) {
                ++firstHeaders;
                EXPECT_EQ(line.find(";ils;"), std::string::npos) << line;
            } else {
                ASSERT_TRUE(StartsWith(line, "Main.Second;")) << line;
                ++secondHeaders;
                EXPECT_NE(line.find(";ils;0;time;"), std::string::npos) << line;
            }
            EXPECT_NE(line.find(";time;0;iteration;"), std::string::npos) << line;
            EXPECT_NE(line.find(";dlratio;"), std::string::npos) << line;
            EXPECT_NE(line.find(";max_len_dSvec;"), std::string::npos) << line;
            EXPECT_NE(line.find(";dampingParm;"), std::string::npos) << line;
            EXPECT_NE(line.find(";MaxElevation;"), std::string::npos) << line;
        }
        // Both lines append to the owner's file.
        EXPECT_GT(firstHeaders, 0);
        EXPECT_GT(secondHeaders, 0);
        if (!c.somePoints)
            EXPECT_EQ(points, 0);
        else
            EXPECT_GT(points, 0);
        if (c.allPoints)
            EXPECT_EQ(points, 8 * headers);
        else
            EXPECT_LT(points, 8 * headers);
        Close();
    }
}

// The first solution from the straight line through the cylinder pushes the points out: its
// header names that step right after alpha, and marks the freshly placed mesh.
TEST_F(KivKinSPLineDebugLogTest, TheFirstStepFromTheStraightLineIsMarked) {
    LoadLines(1);
    const std::vector<std::string> lines = Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(StartsWith(lines[0], "Main.First;InitWrapPos;Solver3;time;0;iteration;1;Alpha;")) << lines[0];
    EXPECT_NE(lines[0].find("InitPosPushedOutOfSurf;dlratio;"), std::string::npos) << lines[0];
    bool pushOut = false;
    for (const std::string& line : lines)
        pushOut = pushOut || line.find(";push_out;") != std::string::npos;
    EXPECT_TRUE(pushOut) << "version 4 removes the penetration";
}

} // namespace
