// The shortest-path wrapping line in a loaded model: its configuration checks and messages, the
// mesh counts, the size of P, the initial wrap positions and the accessors of the drawing.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/wrapping/KivKinSPLine.h"
#include "KivModelLib/studies/KivKinStudy.h"
#include "KivModelLib/studies/KivMechOpr.h"
#include "KivModelLib/studies/KivMechStudyBase.h"
#include "KivModelLib/wrapping/KivKinSPSheet.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// A cylinder of radius 1 and length 10 about z in the fixed frame Fix, and a third via point.
const char* const kCylinder =
    "  KivFixedRefFrame Fix = { KivSurfCylinder Cyl = { Radius = 1.0; Length = 10.0; }; };\n"
    "  KivFixedRefFrame P2 = { Origin = {0.0, -3.0, 5.0}; };\n";
const char* const kCylinderRef = "KivSurface &S = Main.Fix.Cyl;\n";

class KivKinSPLineTest : public mechtest::MechAppTest {
protected:
    // Loads "Main = { frames; line }" with the line's members `members` (after its two via
    // points); answers the message that ended the load, if any.
    std::optional<AUsrIO::AStdUsrMsg> LoadLine(const std::string& members,
                                               const std::string& extra = kCylinder) {
        const std::string text =
            "Main = {\n"
            "  KivFixedRefFrame P0 = { Origin = {1.5, 0.0, 4.0}; };\n"
            "  KivFixedRefFrame P1 = { Origin = {1.5*cos(2.5), 1.5*sin(2.5), 6.0}; };\n" +
            extra +
            "  KivKinSPLine Line = {\n"
            "    KivRefFrame &F0 = Main.P0;\n"
            "    KivRefFrame &F1 = Main.P1;\n" +
            members + "\n  };\n};\n";
        filetest::WriteFile(folder / "line.kiv", text);
        return Load((folder / "line.kiv").string());
    }
    KivKinSPLine& Line() { return *dynamic_cast<KivKinSPLine*>(Find("Line")); }
    int Count(const std::string& text) const {
        const std::string all = log.Text();
        int n = 0;
        for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }
};

// Every configuration message with its owner: the fatal errors end the load, the warnings are
// logged and the load goes on.
TEST_F(KivKinSPLineTest, ConfigurationMessagesNameTheirMember) {
    const std::string third = "KivRefFrame &F2 = Main.P2;\n";
    struct Case {
        std::string members;
        bool fatal;
        const char* owner;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"StringMesh = 0;", true, "StringMesh",
         "At least one point of contact must specified to enable wrapping (i.e. nContacts>0)"},
        {"StringMesh = -3;", true, "StringMesh",
         "At least one point of contact must specified to enable wrapping (i.e. nContacts>0)"},
        {"StringMesh = {0, -1};", true, "StringMesh",
         "At least one point of contact must specified to enable wrapping (i.e. nContacts>0)"},
        {"StringMesh = {{1, 2}, {3, 4}};", true, "StringMesh", "StringMesh has more than 1 dimension"},
        {"StringMesh = 5; StringSurfaceMap = {{On}, {On}};", true, "StringSurfaceMap",
         "1 line segments defined, but 2 entries defined for line segments in the StringSurfaceMap."},
        {"StringMesh = 5; StringSurfaceMap = {{On, Off}};", true, "StringSurfaceMap",
         "1 surfaces defined, but it has only got 2 entries in the StringSurfaceMap for line segment 0."},
        {third + "StringMesh = 5; StringSurfaceMap = {On};", true, "StringSurfaceMap",
         "2 line segments defined, but 1 entries defined for line segments in the StringSurfaceMap."},
        {"StringMesh = 5; InitWrapPosVectors = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}};", true,
         "InitWrapPosVectors", "Too many initial points are specified in 'InitWrapPosVectors'."},
        {"StringMesh = 5; InitWrapPosVectors = {{1, 0}};", true, "InitWrapPosVectors",
         "Input only 3-D vectors in 'InitWrapPosVectors'"},
        {"StringMesh = 5; SolverVersion = 5;", true, "SolverVersion",
         "Numerical value of 'SolverVersion' is out of range :  ]-Inf..5.0000e+00["},
        {"StringMesh = {4, 6}; SolverVersion = 2;", false, "StringMesh",
         "More than one value define, but the selected SolverVersion (2) is only supporting one value. The "
         "highest value is used for all line segments."},
        {"StringMesh = 5; InitWrapPosVecArr = {&None, &None};", false, "InitWrapPosVecArr",
         "One array of 3D vector is expected for each segment of the string in KivKinSPLine."},
        {third + "KivRefFrame &F3 = Main.P0;\nStringMesh = {4, 6};", false, "StringMesh",
         "3 line segments defined, but it has only got 2. The value of last entry is used for the missing "
         "entries."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        const std::size_t before = log.Text().size();
        const auto message = LoadLine(kCylinderRef + c.members);
        const std::string logged = log.Text().substr(before);
        EXPECT_EQ(message.has_value(), c.fatal) << logged;
        const std::string all = (message ? message->ToString() : std::string()) + logged;
        EXPECT_NE(all.find(c.text), std::string::npos) << all;
        const std::string owner = std::string("Line.") + c.owner;
        EXPECT_TRUE(all.find("'" + owner + "'") != std::string::npos ||
                    all.find(">" + owner + "<") != std::string::npos)
            << all;
        Close();
    }
}

// The mesh counts, their offsets and the size of P; 1-D StringMesh entries beyond the segments
// are not used, negative ones give a straight segment.
TEST_F(KivKinSPLineTest, MeshCountsFollowStringMesh) {
    struct Case {
        std::string members;
        std::vector<int> counts;
    };
    const std::vector<Case> cases = {
        {"StringMesh = 7;", {7, 7}},
        {"StringMesh = {5};", {5, 5}},
        {"StringMesh = {3, -2, 9};", {3, 0}},
        {"StringMesh = {0, 4};", {0, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        const std::size_t before = log.Text().size();
        ASSERT_FALSE(
            LoadLine(std::string(kCylinderRef) + "KivRefFrame &F2 = Main.P2;\n" + c.members).has_value())
            << log.Text();
        KivKinSPLine& line = Line();
        EXPECT_EQ(line.GetNodeCount(-1), -1);
        EXPECT_EQ(line.GetNodeCount(2), -1);
        int total = 0;
        for (int s = 0; s < 2; ++s) {
            EXPECT_EQ(line.GetNodeCount(s), c.counts[static_cast<std::size_t>(s)]);
            EXPECT_EQ(line.GetMeshOffset(s), total);
            total += c.counts[static_cast<std::size_t>(s)];
        }
        EXPECT_EQ(line.GetPMember().Data().GetSize(0), total);
        EXPECT_EQ(line.GetPMember().Data().GetSize(1), 3);
        EXPECT_EQ(line.GetNodePos(0, c.counts[0]), nullptr);
        EXPECT_EQ(log.Text().find("line segments defined", before), std::string::npos) << log.Text();
        Close();
    }
}

TEST_F(KivKinSPLineTest, ALineWithoutSurfaceIsRefused) {
    const auto message = LoadLine("StringMesh = 10;", "");
    ASSERT_TRUE(message.has_value()) << log.Text();
    EXPECT_NE(
        message->ToString().find(
            "There must be a least one surface to wrap about defined in this object. Alternatively, use "
            "KivKinPLine for defining a polyline without wrapping capailities."),
        std::string::npos)
        << message->ToString();
}

} // namespace

namespace {

using mechtest::Vec3;

// The point at arc length a along the polyline through `corners`.
Vec3 AlongPolyline(const std::vector<Vec3>& corners, double a) {
    for (std::size_t j = 0; j + 1 < corners.size(); ++j) {
        const Vec3& p = corners[j];
        const Vec3& q = corners[j + 1];
        const double leg = std::hypot(q[0] - p[0], q[1] - p[1], q[2] - p[2]);
        if (a <= leg || j + 2 == corners.size()) {
            const double f = leg > 0.0 ? a / leg : 0.0;
            return {p[0] + f * (q[0] - p[0]), p[1] + f * (q[1] - p[1]), p[2] + f * (q[2] - p[2])};
        }
        a -= leg;
    }
    return corners.front();
}

double PolylineLength(const std::vector<Vec3>& corners) {
    double total = 0.0;
    for (std::size_t j = 0; j + 1 < corners.size(); ++j)
        total += std::hypot(corners[j + 1][0] - corners[j][0], corners[j + 1][1] - corners[j][1],
                            corners[j + 1][2] - corners[j][2]);
    return total;
}

const Vec3 kP0 = {1.5, 0.0, 4.0};
const Vec3 kP1 = {1.5 * std::cos(2.5), 1.5 * std::sin(2.5), 6.0};
const Vec3 kP2 = {0.0, -3.0, 5.0};

// The initial wrap positions: straight without a shape, bent by InitWrapPosVectors (rows in the
// via points' frames, two per segment, missing rows zero) or along the points of
// InitWrapPosVecArr (None straight); the length is that of the placed polylines.
TEST_F(KivKinSPLineTest, InitialWrapPositionsFollowTheGivenShape) {
    struct Case {
        std::string members;
        // The corners of each segment's polyline.
        std::vector<std::vector<Vec3>> polylines;
    };
    const Vec3 up = {0.0, 0.0, 1.0};
    const auto plus = [](const Vec3& a, const Vec3& b) {
        return Vec3{a[0] + b[0], a[1] + b[1], a[2] + b[2]};
    };
    const std::string two = "KivRefFrame &F2 = Main.P2;\n";
    const std::vector<Case> cases = {
        {"StringMesh = 4;", {{kP0, kP1}}},
        {"StringMesh = 4; InitWrapPosVectors = {{0, 0, 1}};", {{kP0, plus(kP0, up), kP1}}},
        {two + "StringMesh = 3; InitWrapPosVectors = {{0, 0, 1}, {0, 0, 1}, {0, 0, -1}, {1, 0, 0}};",
         {{kP0, plus(kP0, up), plus(kP1, up), kP1}, {kP1, plus(kP1, {0, 0, -1}), plus(kP2, {1, 0, 0}), kP2}}},
        {two + "StringMesh = 3; InitWrapPosVectors = {{0, 0, 1}, {0, 0, 1}, {0, 0, -1}};",
         {{kP0, plus(kP0, up), plus(kP1, up), kP1}, {kP1, plus(kP1, {0, 0, -1}), kP2}}},
        {two + "StringMesh = 5; InitWrapPosVecArr = {&None, &Main.Corners};",
         {{kP0, kP1}, {kP1, {1, 1, 1}, {1, 1, 1}, {2, -1, 3}, kP2}}},
        // Fewer entries than segments: the segment without one is placed straight.
        {two + "StringMesh = 2; InitWrapPosVecArr = {&Main.Corners};",
         {{kP0, {1, 1, 1}, {1, 1, 1}, {2, -1, 3}, kP1}, {kP1, kP2}}},
    };
    const std::string extra =
        std::string(kCylinder) + "  KivMatrix Corners = {{1, 1, 1}, {1, 1, 1}, {2, -1, 3}};\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        ASSERT_FALSE(LoadLine(kCylinderRef + c.members, extra).has_value()) << log.Text();
        KivKinSPLine& line = Line();
        // The stamp reset of the PosVar moment leaves straight lines; the stamps cleared
        // directly place the initial wrap positions.
        line.ResetForPosVar();
        line.ClearUpdateStamps();
        double total = 0.0;
        for (int s = 0; s < static_cast<int>(c.polylines.size()); ++s) {
            const std::vector<Vec3>& corners = c.polylines[static_cast<std::size_t>(s)];
            const double length = PolylineLength(corners);
            total += length;
            const int m = line.GetNodeCount(s);
            for (int i = 0; i < m; ++i) {
                const Vec3 expected = AlongPolyline(corners, length * (i + 1) / (m + 1));
                const double* p = line.GetNodePos(s, i);
                ASSERT_NE(p, nullptr);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(p[k], expected[static_cast<std::size_t>(k)], 1e-12) << s << " " << i;
            }
        }
        EXPECT_NEAR(mechtest::Values(line, &KivKinMeasureBase::GetPos)[0], total, 1e-12);
        Close();
    }
}

// A single point written as three numbers has no second dimension: a fatal error when the
// positions are placed.
TEST_F(KivKinSPLineTest, AOneDimensionalPointListIsRefused) {
    ASSERT_FALSE(LoadLine(std::string(kCylinderRef) + "StringMesh = 3; InitWrapPosVecArr = {&Main.Point};",
                          std::string(kCylinder) + "  KivVector Point = {1, 2, 3};\n")
                     .has_value())
        << log.Text();
    KivKinSPLine& line = Line();
    line.ResetForPosVar();
    try {
        line.ClearUpdateStamps();
        ADD_FAILURE() << "no error";
    } catch (const AUsrIO::AStdUsrMsg& message) {
        EXPECT_NE(message.ToString().find("Input only 3-D vectors or None in 'InitWrapPosVecArr'"),
                  std::string::npos)
            << message.ToString();
    }
}

} // namespace

namespace {

// The straight line from P0 to P1 and the polyline bent by 1 along z at both ends, each with its
// mesh point i of m.
Vec3 StraightPoint(int i, int m) {
    return AlongPolyline({kP0, kP1}, PolylineLength({kP0, kP1}) * (i + 1) / (m + 1));
}
const std::vector<Vec3> kBent = {kP0, {kP0[0], kP0[1], kP0[2] + 1}, {kP1[0], kP1[1], kP1[2] + 1}, kP1};

void ExpectPoints(const KivKinSPLine& line, const std::function<Vec3(int)>& expected) {
    for (int i = 0; i < line.GetNodeCount(0); ++i) {
        const Vec3 e = expected(i);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(line.GetNodePos(0, i)[k], e[static_cast<std::size_t>(k)], 1e-12) << i;
    }
}

// The update modes place the mesh points without solving: straight in mode 1, at the initial
// wrap positions in mode 2 and with InitWrapPosOnlyOnOff.
TEST_F(KivKinSPLineTest, UpdateModesPlaceWithoutSolving) {
    ASSERT_FALSE(
        LoadLine(std::string(kCylinderRef) + "StringMesh = 6; InitWrapPosVectors = {{0, 0, 1}, {0, 0, 1}};")
            .has_value())
        << log.Text();
    KivKinSPLine& line = Line();
    line.ResetForPosVar();
    const double bentLength = PolylineLength(kBent);
    const auto bentPoint = [&](int i) { return AlongPolyline(kBent, bentLength * (i + 1) / 7); };
    struct Restore {
        ~Restore() { gSPLineUpdateMode = 0; }
    } restore;
    gSPLineUpdateMode = 2;
    ++gMechUpdateStamp;
    line.UpdatePos();
    ExpectPoints(line, bentPoint);
    EXPECT_NEAR(mechtest::Values(line, &KivKinMeasureBase::GetPos)[0], bentLength, 1e-12);
    gSPLineUpdateMode = 1;
    ++gMechUpdateStamp;
    line.UpdatePos();
    ExpectPoints(line, [](int i) { return StraightPoint(i, 6); });
    EXPECT_NEAR(mechtest::Values(line, &KivKinMeasureBase::GetPos)[0], PolylineLength({kP0, kP1}), 1e-12);
    gSPLineUpdateMode = 0;
    dynamic_cast<KivSwitchVar&>(*line.FindMember("InitWrapPosOnlyOnOff")).SetOn(true);
    ++gMechUpdateStamp;
    line.UpdatePos();
    ExpectPoints(line, bentPoint);
    EXPECT_EQ(line.GetSegmentState(0).iterationCount, 0) << "nothing was solved";
}

// After a single-step kinematic analysis every line of the study starts afresh: counters zeroed,
// the mesh at its initial wrap positions. The dependent values of the step ("Length") were taken
// before, from the line solved at the step, not from the bent start.
TEST_F(KivKinSPLineTest, TheSingleStepAnalysisResetsTheLines) {
    ASSERT_FALSE(
        LoadLine(std::string(kCylinderRef) + "StringMesh = 6; InitWrapPosVectors = {{0, 0, 1}, {0, 0, 1}};",
                 std::string(kCylinder) +
                     "  KivKinStudy Study = { KivKinSPLine &Line = Main.Line; nStep = 3;\n"
                     "    KivVar Length = Main.Line.Pos[0]; };\n")
            .has_value())
        << log.Text();
    KivKinSPLine& line = Line();
    line.ResetForPosVar();
    ++gMechUpdateStamp;
    line.UpdatePos();
    ASSERT_GT(line.GetSegmentState(0).iterationCount, 0);
    const double solved = mechtest::Values(line, &KivKinMeasureBase::GetPos)[0];
    auto& study = dynamic_cast<KivKinStudy&>(*Find("Study"));
    study.GetInitialConditions().RunAnalysis(nullptr);
    // The analysis asked the lines to start afresh for its own time only.
    EXPECT_EQ(gSPLineInitMode, 0);
    EXPECT_EQ(gSPSheetInitMode, 0);
    EXPECT_EQ(line.GetSegmentState(0).iterationCount, 0);
    const double bentLength = PolylineLength(kBent);
    ExpectPoints(line, [&](int i) { return AlongPolyline(kBent, bentLength * (i + 1) / 7); });
    // Both solves stop within the line's tolerance (AbsTol 1e-6 on the mesh points).
    const std::vector<double> length = Numbers("Study.Length");
    ASSERT_EQ(length.size(), 1u);
    EXPECT_NEAR(length[0], solved, 1e-6);
    EXPECT_LT(solved, bentLength - 0.1);
}

} // namespace

namespace {

// The iteration limit: version 3 stops the segment with an important warning. Version 4 goes on
// removing the penetration after a plain warning (below the reporting threshold, so not logged),
// and the limit of that phase is an important warning again.
TEST_F(KivKinSPLineTest, IterationLimitsAreReported) {
    struct Case {
        int version;
        int maxIteration;
        std::vector<std::string> texts;
    };
    const std::string head = "Number of allowed iterations ";
    const std::string tail = " has been exceeded in line segment 0. Final error at time 0 : ";
    const std::vector<Case> cases = {
        {3, 3, {head + "for penetrated contact solution" + tail}},
        {4, 1, {head + "during contact penetration removal" + tail}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const std::size_t before = log.Text().size();
        ASSERT_FALSE(
            LoadLine(std::string(kCylinderRef) +
                     "StringMesh = 40; MaxIteration = 3; SolverVersion = " + std::to_string(c.version) + ";")
                .has_value())
            << log.Text();
        KivKinSPLine& line = Line();
        line.ResetForPosVar();
        ++gMechUpdateStamp;
        line.UpdatePos();
        const std::string logged = log.Text().substr(before);
        for (const std::string& text : c.texts)
            EXPECT_NE(logged.find(text), std::string::npos) << text << "\n" << logged;
        if (c.version == 4) {
            EXPECT_EQ(logged.find("for penetrated contact solution"), std::string::npos) << logged;
            // The contact phase runs out of its iterations too (its plain warning is below the
            // reporting threshold): the removal phase follows with a budget of its own, and each
            // phase counts the iteration that found its limit.
            EXPECT_EQ(line.GetSegmentState(0).iterationCount, 2 * (3 + 1));
        } else
            EXPECT_EQ(logged.find("during contact penetration removal"), std::string::npos) << logged;
        Close();
    }
}

} // namespace
