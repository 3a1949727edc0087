// The shortest-path sheet in a loaded model: its set-up checks and messages, the mesh numbering
// and accessors, the placement without solving, the position solution against the closed form of
// a string over a cylinder, the constraints, the node check and the iteration limit.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/wrapping/KivKinSPSheet.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/studies/KivMechStudyBase.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace {

using mechtest::Vec3;

// Node (row, string) of the fixed fixtures: rows at angles 0, 2.5 and 4 about the z axis, at
// distance 1.5 from it, the strings fanned out along z.
Vec3 NodePos(int row, int j) {
    const double angle[] = {0.0, 2.5, 4.0};
    const double z[] = {-0.5 + 0.5 * j, 0.5 + 1.0 * j + 0.25 * j * j, 1.5 + 1.5 * j};
    return {1.5 * std::cos(angle[row]), 1.5 * std::sin(angle[row]), z[row]};
}

std::string Number(double x) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", x);
    return text;
}

// The fixed node frames N<row><string> of rows 0 to 2 and strings 0 to 2, and the cylinder of
// radius 1 about z in the frame Fix.
std::string FixedNodes() {
    std::string text =
        "  KivFixedRefFrame Fix = { KivSurfCylinder Cyl = { Radius = 1.0; Length = 10.0; }; };\n";
    for (int row = 0; row < 3; ++row)
        for (int j = 0; j < 3; ++j) {
            const Vec3 p = NodePos(row, j);
            text += "  KivFixedRefFrame N" + std::to_string(row) + std::to_string(j) + " = { Origin = {" +
                    Number(p[0]) + ", " + Number(p[1]) + ", " + Number(p[2]) + "}; };\n";
        }
    return text;
}

// RefFrames of `rows` node rows and the given strings.
std::string RefFrames(int rows, const std::vector<int>& strings) {
    std::string text = "RefFrames = {";
    for (int row = 0; row < rows; ++row) {
        text += row > 0 ? ", {" : "{";
        for (std::size_t k = 0; k < strings.size(); ++k)
            text += (k > 0 ? ", &Main.N" : "&Main.N") + std::to_string(row) + std::to_string(strings[k]);
        text += "}";
    }
    return text + "};\n";
}

const char* const kSurface = "KivSurface &S = Main.Fix.Cyl;\n";

// The length of the shortest path from p to q over the cylinder of radius 1 about z: the two
// tangent legs and the helical arc between them, unrolled into the plane.
double WrappedLength(const Vec3& p, const Vec3& q) {
    const double rp = std::hypot(p[0], p[1]);
    const double rq = std::hypot(q[0], q[1]);
    double theta = std::fabs(std::atan2(q[1], q[0]) - std::atan2(p[1], p[0]));
    if (theta > std::numbers::pi)
        theta = 2 * std::numbers::pi - theta;
    const double ap = std::acos(1.0 / rp);
    const double aq = std::acos(1.0 / rq);
    const double dz = q[2] - p[2];
    if (theta <= ap + aq)
        return std::hypot(q[0] - p[0], q[1] - p[1], dz);
    const double around = std::sqrt(rp * rp - 1) + std::sqrt(rq * rq - 1) + (theta - ap - aq);
    return std::hypot(around, dz);
}

double Distance(const double* a, const double* b) {
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

class KivKinSPSheetTest : public mechtest::MechAppTest {
protected:
    // The sheets' placement modes start at rest whatever ran before.
    void SetUp() override {
        MechAppTest::SetUp();
        gSPSheetUpdateMode = gSPSheetInitMode = 0;
    }
    // Loads "Main = { nodes; sheet }" with the sheet's members; answers the message that ended
    // the load, if any.
    std::optional<AUsrIO::AStdUsrMsg> LoadSheet(const std::string& members, const std::string& extra = "") {
        const std::string text =
            "Main = {\n" + FixedNodes() + extra + "  KivKinSPSheet Sheet = {\n" + members + "\n  };\n};\n";
        filetest::WriteFile(folder / "sheet.kiv", text);
        return Load((folder / "sheet.kiv").string());
    }
    KivKinSPSheet& Sheet(const char* name = "Sheet") { return *dynamic_cast<KivKinSPSheet*>(Find(name)); }
    // A position update with a new stamp; the string lengths.
    std::vector<double> Solve(KivKinSPSheet& sheet) {
        ++gMechUpdateStamp;
        sheet.UpdatePos();
        return mechtest::Values(sheet, &KivKinMeasureBase::GetPos);
    }
    int Count(const std::string& text, std::size_t from = 0) const {
        const std::string all = log.Text();
        int n = 0;
        for (std::size_t at = all.find(text, from); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }
};

// Resets the sheets' update and initialisation modes however a test ends.
struct ModeScope {
    ModeScope(int update, int init) {
        gSPSheetUpdateMode = update;
        gSPSheetInitMode = init;
    }
    ~ModeScope() { gSPSheetUpdateMode = gSPSheetInitMode = 0; }
};

// Every set-up message with its owner: the fatal errors end the load, the warnings are logged
// and the load goes on.
TEST_F(KivKinSPSheetTest, SetUpMessagesNameTheirMember) {
    const std::string two = std::string(kSurface) + RefFrames(2, {0, 1, 2});
    const std::string three = std::string(kSurface) + RefFrames(3, {0, 1, 2});
    const std::string lin = "ConLinPointIndex = {0}; ConLinDir = {{1, 0, 0}}; ";
    struct Case {
        std::string members;
        bool fatal;
        const char* owner; // the member named, or "" for the sheet itself
        const char* text;
    };
    const char* const tooFew = "At least two points of contact in axial direction must specified to enable "
                               "wrapping (i.e. MeshLong > 2)";
    const std::vector<Case> cases = {
        {two + "MeshLong = {0};", true, "MeshLong", tooFew},
        {two, true, "MeshLong", tooFew},
        {three + "MeshLong = {4, -1};", true, "MeshLong", tooFew},
        {three + "MeshLong = {4, 5, 6};", true, "MeshLong",
         "Number of axial mesh sizes does not fit to the number of axial sheet parts."},
        {two + "MeshLong = {4}; SurfacesSwitch = {{1, 1}};", true, "SurfacesSwitch",
         "Number of columns in matrix SurfacesSwitch has to be equal to number of strings in the sheet."},
        {two + "MeshLong = {4}; SurfacesSwitch = {{1, 1, 1}, {1, 1, 1}};", true, "SurfacesSwitch",
         "Number of rows in matrix SurfacesSwitch has to be equal to number of wrapping surfaces."},
        {two + "MeshLong = {4}; ConLinPointIndex = {0};", true, "ConLinDirRefFrame",
         "All arrays ConLinDir, ConLinPointIndex, ConLinDirRefFrame and ConLinRefFrame need to be "
         "initialized "
         "for the definition of linear constraints."},
        {two + "MeshLong = {4}; ConLinPointIndex = {0, 1}; ConLinDir = {{1, 0, 0}, {1, 0, 0}}; "
               "ConLinDirRefFrame = {&Main.Fix}; ConLinRefFrame = {&Main.Fix, &Main.Fix};",
         true, "ConLinDirRefFrame",
         "Input in ConLinDirRefFrame needs to have the same length as ConLinPointIndex"},
        {two + "MeshLong = {4}; ConLinPointIndex = {0, 1}; ConLinDir = {{1, 0, 0}, {1, 0, 0}}; "
               "ConLinDirRefFrame = {&Main.Fix, &Main.Fix}; ConLinRefFrame = {&Main.Fix};",
         true, "ConLinRefFrame", "Input in ConLinRefFrame needs to have the same length as ConLinPointIndex"},
        {two + "MeshLong = {4}; ConLinPointIndex = {0, 1}; ConLinDir = {{1, 0, 0}}; "
               "ConLinDirRefFrame = {&Main.Fix, &Main.Fix}; ConLinRefFrame = {&Main.Fix, &Main.Fix};",
         true, "ConLinDir", "Input in ConLinDir needs to have the same length as ConLinPointIndex"},
        {two +
             "MeshLong = {4}; ConLinPointIndex = {0}; ConLinDir = {{1, 0}}; ConLinDirRefFrame = {&Main.Fix}; "
             "ConLinRefFrame = {&Main.Fix};",
         true, "ConLinDir", "Input in ConLinDir should only contain vectors of length 3"},
        {two + "MeshLong = {4}; " + lin + "ConLinDirRefFrame = {&Main.Fix}; ConLinRefFrame = {&None};", true,
         "ConLinRefFrame", "Type restricted object-pointer has been linked with object 'None'"},
        {two + "MeshLong = {4}; ConDistLongIndex = {0, 1}; ConDistLongPointSwitch = {{1, 1, 0, 0}};", true,
         "",
         "Arrays ConDistLongPointSwitch, ConDistLongIndex, ConDistLongValue and ConstAxStiffFactor need to "
         "have "
         "the same number of entries."},
        {two + "MeshLong = {4}; ConDistLongIndex = {0}; ConDistLongPointSwitch = {{1, 1, 0}};", true, "",
         "Rows in ConDistLongPointSwitch need to have the same length as the sum of all wrapping points in "
         "axial "
         "direction."},
        {two + "MeshLong = {4}; ConDistLatIndex = {1, 2}; ConDistLatPointSwitch = {{1, 1, 0}};", true, "",
         "Arrays ConDistLatPointSwitch, ConDistLatIndex, ConDistLatValue and ConstLatStiffFactor need to "
         "have "
         "the same number of entries."},
        {two + "MeshLong = {4}; ConDistLatIndex = {1}; ConDistLatPointSwitch = {{1, 1}};", true, "",
         "Rows in ConDistLatPointSwitch need to have the same length as lateral points in the mesh defined "
         "in "
         "RefFrames."},
        {two + "MeshLong = {4}; ConDistLatIndex = {-1}; ConDistLatPointSwitch = {{1, 1, 0}};", true,
         "ConDistLatIndex",
         "Entry 0 of ConDistLatIndex (-1) is outside the wrapping points of a string (0 to 3)."},
        {two + "MeshLong = {4}; ConDistLongIndex = {3}; ConDistLongPointSwitch = {{1, 1, 0, 0}};", true,
         "ConDistLongIndex", "Entry 0 of ConDistLongIndex (3) is outside the strings of the sheet (0 to 2)."},
        {two + "MeshLong = {4}; StiffnessRatiosLat = {{1, 1}, {1, 1}};", true, "",
         "Number of lines in StiffnessRatiosLat has to fit the number of axial wrapping points in "
         "KivKinSPSheet."},
        {two + "MeshLong = {4}; StiffnessRatiosLat = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}};", true, "",
         "Number of colums in StiffnessRatiosLat has to fit the number of elements in lateral direction "
         "(i.e. "
         "one less than number of ref nodes in lateral direction) in KivKinSPSheet."},
        {two + "MeshLong = {4}; StiffnessRatiosLong = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}};", true,
         "",
         "Number of rows in StiffnessRatiosLong has to fit the number of elements in axial direction (i.e. "
         "number of wrapping points + number of sheet segments) in KivKinSPSheet."},
        {two + "MeshLong = {4}; StiffnessRatiosLong = {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}};", true, "",
         "Number of colums in StiffnessRatiosLong has to fit the number of ref nodes in lateral direction in "
         "KivKinSPSheet."},
        {two + "MeshLong = {4}; InitWrapPosVecArr = {&None, &None};", false, "InitWrapPosVecArr",
         "One array of 3D vector is expected for each segment of the string in KivKinSPLine."},
        {std::string(kSurface) + "RefFrames = {{&Main.N00, &None}, {&Main.N10, &Main.N11}}; MeshLong = {4};",
         true, "RefFrames", "Type restricted object-pointer has been linked with object 'None'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        const std::size_t before = log.Text().size();
        const auto message = LoadSheet(c.members);
        const std::string logged = log.Text().substr(before);
        EXPECT_EQ(message.has_value(), c.fatal) << logged;
        const std::string all = (message ? message->ToString() : std::string()) + logged;
        EXPECT_NE(all.find(c.text), std::string::npos) << all;
        const std::string owner = std::string("Sheet") + (*c.owner != '\0' ? "." : "") + c.owner;
        EXPECT_TRUE(all.find("'" + owner + "'") != std::string::npos ||
                    all.find(">" + owner + "<") != std::string::npos)
            << all;
        Close();
    }
}

// The mesh numbering, the constraint lists, the default SurfacesSwitch and the accessors of the
// drawing on a sheet of three rows whose second segment has no wrapping points.
TEST_F(KivKinSPSheetTest, MeshNumberingAndAccessors) {
    ASSERT_FALSE(LoadSheet(std::string(kSurface) + RefFrames(3, {0, 1, 2}) +
                           "MeshLong = {2, 0}; ConDistLatIndex = {1, 0}; ConDistLatPointSwitch = {{1, 0, 1}, "
                           "{0, 1, 1}}; ConDistLongIndex = {2}; ConDistLongPointSwitch = {{0, 1}};")
                     .has_value())
        << log.Text();
    KivKinSPSheet& sheet = Sheet();
    EXPECT_EQ(sheet.GetDim(), 3);
    EXPECT_EQ(sheet.GetNodeRowCount(), 3);
    EXPECT_EQ(sheet.GetSheetSegmentCount(), 2);
    const std::vector<std::pair<int, int>> counts = {{-1, -1}, {0, 6}, {1, 0}, {2, -1}};
    for (const auto& [s, n] : counts)
        EXPECT_EQ(sheet.GetNodeCount(s), n) << s;
    EXPECT_EQ(sheet.GetPMember().Data().GetSize(0), 6);
    EXPECT_EQ(sheet.GetPMember().Data().GetSize(1), 3);
    EXPECT_EQ(sheet.GetNodePos(0, 5), &sheet.GetPMember().Data()[15]);
    EXPECT_EQ(sheet.GetNodePos(0, 6), nullptr);
    EXPECT_EQ(sheet.GetNodePos(1, 0), nullptr);
    EXPECT_EQ(sheet.GetNodePos(0, -1), nullptr);
    for (int k = 0; k < 6; ++k) {
        const std::string start = "N" + std::to_string(k / 3) + std::to_string(k % 3);
        const std::string end = "N" + std::to_string(k / 3 + 1) + std::to_string(k % 3);
        EXPECT_EQ(sheet.GetStringStartFrame(k), Find(start.c_str())) << k;
        EXPECT_EQ(sheet.GetStringEndFrame(k), Find(end.c_str())) << k;
    }
    EXPECT_EQ(sheet.GetStringStartFrame(6), nullptr);
    EXPECT_EQ(sheet.GetStringEndFrame(-1), nullptr);
    // Without SurfacesSwitch every string wraps on every surface.
    const AIntData& all = dynamic_cast<KivIntArray2&>(*sheet.FindMember("SurfacesSwitch")).Data();
    ASSERT_EQ(all.GetRank(), 2);
    EXPECT_EQ(all.GetSize(0), 1);
    EXPECT_EQ(all.GetSize(1), 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(all[k], 1);
    // Lateral constraint at position e: points j + 3e of the selected strings.
    EXPECT_EQ(sheet.GetLatConPoints(0), (std::vector<int>{3, 5}));
    EXPECT_EQ(sheet.GetLatConPoints(1), (std::vector<int>{1, 2}));
    EXPECT_EQ(sheet.GetLatConSegment(0), 0);
    EXPECT_EQ(sheet.GetLongConPoints(0), (std::vector<int>{5}));
    EXPECT_EQ(sheet.GetLongConSegment(0), 0);

    // Each string's length runs from its first node through its points in segment 0; the
    // segment without points is straight.
    sheet.ResetForPosVar();
    const std::vector<double> lengths = Solve(sheet);
    for (int j = 0; j < 3; ++j) {
        const Vec3 a = NodePos(0, j), b = NodePos(1, j), c = NodePos(2, j);
        const double* p0 = sheet.GetNodePos(0, j);
        const double* p1 = sheet.GetNodePos(0, 3 + j);
        const double expected =
            Distance(a.data(), p0) + Distance(p0, p1) + Distance(p1, b.data()) + Distance(b.data(), c.data());
        EXPECT_NEAR(lengths[static_cast<std::size_t>(j)], expected, 1e-12) << j;
    }
}

// Placement without solving: WrapSolveMode 1 puts the points on the straight lines (the first on
// the start node) and gives the straight distances summed over the segments; mode 2 and
// InitWrapPosOnlyOnOff give the initial wrap positions along the guide points.
TEST_F(KivKinSPSheetTest, PlacementWithoutSolving) {
    const std::string guides = "  KivFloat Guides = {{{1.6, 1.6, 0.0}, {1.6, 1.6, 1.0}}};\n"
                               "  KivFloat Wrong = {{{1, 2, 3}}};\n";
    ASSERT_FALSE(LoadSheet(std::string(kSurface) + RefFrames(3, {0, 1}) +
                               "MeshLong = {4, 3}; InitWrapPosVecArr = {&Main.Guides, &None};",
                           guides)
                     .has_value())
        << log.Text();
    KivKinSPSheet& sheet = Sheet();
    sheet.ResetForPosVar();
    {
        ModeScope mode(1, 0);
        const std::vector<double> lengths = Solve(sheet);
        for (int j = 0; j < 2; ++j) {
            double total = 0.0;
            for (int s = 0; s < 2; ++s) {
                const Vec3 a = NodePos(s, j), b = NodePos(s + 1, j);
                total += Distance(a.data(), b.data());
                const int n = sheet.GetMeshCount(s);
                for (int k = 0; k < n; ++k) {
                    const double* p = sheet.GetNodePos(s, k * 2 + j);
                    for (int c = 0; c < 3; ++c)
                        EXPECT_NEAR(p[c], a[c] + k * (b[c] - a[c]) / n, 1e-13) << s << " " << k << " " << j;
                }
            }
            EXPECT_NEAR(lengths[static_cast<std::size_t>(j)], total, 1e-12) << j;
        }
    }
    // The initial wrap positions: string j of segment 0 through its guide point, evenly spaced.
    const auto expectInitial = [&](const std::vector<double>& lengths) {
        const Vec3 guide[] = {{1.6, 1.6, 0.0}, {1.6, 1.6, 1.0}};
        for (int j = 0; j < 2; ++j) {
            const Vec3 a = NodePos(0, j), b = NodePos(1, j), c = NodePos(2, j);
            const double first = Distance(a.data(), guide[j].data()) + Distance(guide[j].data(), b.data());
            EXPECT_NEAR(lengths[static_cast<std::size_t>(j)], first + Distance(b.data(), c.data()), 1e-12);
            // Point 2 of 4 (spacing length / 5) of string j lies on the leg it falls on.
            const double along = 3 * first / 5;
            const double leg = Distance(a.data(), guide[j].data());
            const Vec3 from = along <= leg ? a : guide[j];
            const Vec3 to = along <= leg ? guide[j] : b;
            const double f = (along <= leg ? along : along - leg) / Distance(from.data(), to.data());
            const double* p = sheet.GetNodePos(0, 2 * 2 + j);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(p[k], from[k] + f * (to[k] - from[k]), 1e-12) << j;
        }
    };
    {
        ModeScope mode(2, 0);
        expectInitial(Solve(sheet));
    }
    // A solution counts its iterations; the initial wrap positions alone solve nothing.
    Solve(sheet);
    ASSERT_GT(sheet.GetIterationCount(0), 1);
    sheet.ResetForPosVar();
    dynamic_cast<KivSwitchVar&>(*sheet.FindMember("InitWrapPosOnlyOnOff")).SetOn(true);
    const int iterations = sheet.GetIterationCount(0);
    expectInitial(Solve(sheet));
    EXPECT_EQ(sheet.GetIterationCount(0), iterations) << "nothing was solved";
}

// Initial wrap positions of the wrong count or shape stop the placement.
TEST_F(KivKinSPSheetTest, InitialWrapPositionsOfTheWrongShapeAreRefused) {
    const std::string extra = "  KivFloat Flat = {{1, 2, 3}};\n"
                              "  KivFloat Narrow = {{{1, 2, 3}}};\n"
                              "  KivFloat Short = {{{1, 2}, {3, 4}}};\n";
    struct Case {
        std::string members;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"InitWrapPosVecArr = {&None, &None};",
         "Input in 'InitWrapPosVecArr' has to be as many objects as sheet segments."},
        {"InitWrapPosVecArr = {&Main.Flat};", "Input in 'InitWrapPosVecArr' have to be matrices"},
        {"InitWrapPosVecArr = {&Main.Narrow};", "Input matrices need to have as many 3-D points in a row as "
                                                "reference nodes in lateral direction (i.e. "
                                                "number of points in a line of RefFrames)."},
        {"InitWrapPosVecArr = {&Main.Short};",
         "Input only matrices of 3-D vectors or None in 'InitWrapPosVecArr'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        ASSERT_FALSE(
            LoadSheet(std::string(kSurface) + RefFrames(2, {0, 1}) + "MeshLong = {4};" + c.members, extra)
                .has_value())
            << log.Text();
        KivKinSPSheet& sheet = Sheet();
        sheet.ResetForPosVar();
        try {
            sheet.ClearUpdateStamps();
            ADD_FAILURE() << "no error";
        } catch (const AUsrIO::AStdUsrMsg& message) {
            EXPECT_NE(message.ToString().find(c.text), std::string::npos) << message.ToString();
            EXPECT_NE(message.ToString().find("'Sheet.InitWrapPosVecArr'"), std::string::npos)
                << message.ToString();
        }
        Close();
    }
}

} // namespace

namespace {

// One string between two node rows wraps over the cylinder as the shortest path does: its length
// is the closed form within the error of the discrete points, and no point enters the cylinder.
// The full and the modal solver agree, and the contact activation distance changes nothing.
TEST_F(KivKinSPSheetTest, OneStringFollowsTheShortestPath) {
    double first = 0.0;
    for (const char* settings :
         {"SolverType = SPSolverFull;", "SolverType = SPSolverModes;", "ContactActivationDist = 0.5;"}) {
        SCOPED_TRACE(settings);
        ASSERT_FALSE(
            LoadSheet(std::string(kSurface) + RefFrames(2, {1}) + "MeshLong = {40}; " + settings).has_value())
            << log.Text();
        KivKinSPSheet& sheet = Sheet();
        sheet.ResetForPosVar();
        const std::vector<double> lengths = Solve(sheet);
        ASSERT_EQ(lengths.size(), 1u);
        const double exact = WrappedLength(NodePos(0, 1), NodePos(1, 1));
        EXPECT_NEAR(lengths[0], exact, 2e-3 * exact);
        EXPECT_LT(sheet.GetIterationCount(0), 100);
        for (int k = 0; k < 40; ++k) {
            const double* p = sheet.GetNodePos(0, k);
            EXPECT_GT(std::hypot(p[0], p[1]), 1.0 - 1e-6) << k;
        }
        // Solved again from the solution: the same length.
        EXPECT_NEAR(Solve(sheet)[0], lengths[0], 1e-7);
        if (first == 0.0)
            first = lengths[0];
        EXPECT_NEAR(lengths[0], first, 1e-7);
        Close();
    }
}

// The version-2 line from node (0, j) to node (1, j) over the cylinder, with `mesh` points.
std::string LineOfString(int j, int mesh) {
    return "  KivKinSPLine Line" + std::to_string(j) + " = { KivRefFrame &F0 = Main.N0" + std::to_string(j) +
           "; KivRefFrame &F1 = Main.N1" + std::to_string(j) + "; " + kSurface +
           "StringMesh = " + std::to_string(mesh) + "; SolverVersion = 2; };\n";
}

// One string between two node rows is the shortest path of the version-2 line between the same
// nodes with the same mesh: the same length, both within the discretisation error of the closed
// form.
TEST_F(KivKinSPSheetTest, OneStringEqualsItsLine) {
    for (const char* solver : {"SPSolverFull", "SPSolverModes"}) {
        SCOPED_TRACE(solver);
        ASSERT_FALSE(LoadSheet(std::string(kSurface) + RefFrames(2, {1}) +
                                   "MeshLong = {40}; SolverType = " + solver + ";",
                               LineOfString(1, 40))
                         .has_value())
            << log.Text();
        KivKinSPSheet& sheet = Sheet();
        auto& line = dynamic_cast<KivKinMeasureBase&>(*Find("Line1"));
        sheet.ResetForPosVar();
        line.ResetForPosVar();
        const double length = Solve(sheet)[0];
        ++gMechUpdateStamp;
        line.UpdatePos();
        const double lineLength = mechtest::Values(line, &KivKinMeasureBase::GetPos)[0];
        EXPECT_NEAR(length, lineLength, 1e-5);
        const double exact = WrappedLength(NodePos(0, 1), NodePos(1, 1));
        EXPECT_NEAR(lineLength, exact, 2e-3 * exact);
        EXPECT_LE(std::fabs(length - exact), std::fabs(lineLength - exact) + 1e-5);
        Close();
    }
}

// Three fanned strings: nearly free of each other each is its own shortest path; coupled, none
// is shorter than its own shortest path and the middle one is pulled aside.
TEST_F(KivKinSPSheetTest, LateralSpringsCoupleTheStrings) {
    std::string extra;
    for (int j = 0; j < 3; ++j)
        extra += LineOfString(j, 20);
    ASSERT_FALSE(
        LoadSheet(std::string(kSurface) + RefFrames(2, {0, 1, 2}) + "MeshLong = {20}; StiffnessLat = 1e-6;",
                  extra + "  KivKinSPSheet Stiff = { " + kSurface + RefFrames(2, {0, 1, 2}) +
                      "MeshLong = {20}; StiffnessLat = 3.0; };\n")
            .has_value())
        << log.Text();
    std::vector<double> alone;
    for (int j = 0; j < 3; ++j) {
        const std::string name = "Line" + std::to_string(j);
        auto& line = dynamic_cast<KivKinMeasureBase&>(*Find(name.c_str()));
        line.ResetForPosVar();
        ++gMechUpdateStamp;
        line.UpdatePos();
        alone.push_back(mechtest::Values(line, &KivKinMeasureBase::GetPos)[0]);
    }
    KivKinSPSheet& loose = Sheet();
    KivKinSPSheet& stiff = Sheet("Stiff");
    EXPECT_EQ(loose.GetDim(), 3);
    loose.ResetForPosVar();
    stiff.ResetForPosVar();
    const std::vector<double> free = Solve(loose);
    const std::vector<double> coupled = Solve(stiff);
    for (std::size_t j = 0; j < 3; ++j) {
        EXPECT_NEAR(free[j], alone[j], 1e-4) << j;
        EXPECT_GT(coupled[j], alone[j] * (1 - 1e-4)) << j;
    }
    EXPECT_GT(std::fabs(coupled[1] - alone[1]), 1e-4);
}

// A sheet reports no acceleration: a driver on it, directly or through a combination of
// measures, stops the load.
TEST_F(KivKinSPSheetTest, DriversOnASheetAreRefused) {
    const std::string sheet = std::string(kSurface) + RefFrames(2, {0, 1}) + "MeshLong = {4};";
    for (const char* driven : {"&M = Main.Sheet; DriverPos = {5.0, 5.0}; DriverVel = {0.0, 0.0};",
                               "&M = Main.Both; DriverPos = {10.0}; DriverVel = {0.0};"}) {
        SCOPED_TRACE(driven);
        const auto failure = LoadSheet(
            sheet, std::string("  KivKinMeasureLinComb Both = { KivKinMeasure &S = Main.Sheet; OutDim = "
                               "1; Coef = {{1, 1}}; };\n") +
                       "  KivKinEqSimpleDriver Drive = { KivKinMeasure " + driven + " };\n");
        ASSERT_TRUE(failure.has_value()) << log.Text();
        EXPECT_NE(
            failure->ToString().find("Kinematic constraints and drivers cannot act on wrapping lines or "
                                     "sheets: their acceleration is not computed."),
            std::string::npos)
            << failure->ToString();
        EXPECT_NE(failure->ToString().find("Drive"), std::string::npos) << failure->ToString();
        Close();
    }
}

// The side of a cylinder runs from its frame's z = 0 to z = Length, capped below and above:
// strings across it at heights mirrored about Length / 2 wrap alike, while strings 0.25 below the frame's
// origin or above the top pass the caps by straight.
TEST_F(KivKinSPSheetTest, CylinderSideRunsFromItsOriginAlongZ) {
    const double heights[] = {0.25, 0.75, -0.25, 1.25};
    std::string extra =
        "  KivFixedRefFrame Short = { KivSurfCylinder Cyl = { Radius = 1.0; Length = 1.0; }; };\n";
    for (int k = 0; k < 4; ++k) {
        const Vec3 a = {1.5, 0.0, heights[k]}, b = {1.5 * std::cos(2.5), 1.5 * std::sin(2.5), heights[k]};
        const std::string n = std::to_string(k);
        extra += "  KivFixedRefFrame A" + n + " = { Origin = {" + Number(a[0]) + ", " + Number(a[1]) + ", " +
                 Number(a[2]) + "}; };\n  KivFixedRefFrame B" + n + " = { Origin = {" + Number(b[0]) + ", " +
                 Number(b[1]) + ", " + Number(b[2]) + "}; };\n";
        if (k > 0)
            extra += "  KivKinSPSheet At" + n + " = { KivSurface &S = Main.Short.Cyl; RefFrames = {{&Main.A" +
                     n + "}, {&Main.B" + n + "}}; MeshLong = {40}; };\n";
    }
    ASSERT_FALSE(
        LoadSheet("KivSurface &S = Main.Short.Cyl; RefFrames = {{&Main.A0}, {&Main.B0}}; MeshLong = {40};",
                  extra)
            .has_value())
        << log.Text();
    std::vector<double> lengths;
    for (const char* name : {"Sheet", "At1", "At2", "At3"}) {
        KivKinSPSheet& sheet = Sheet(name);
        sheet.ResetForPosVar();
        lengths.push_back(Solve(sheet)[0]);
    }
    const Vec3 a = {1.5, 0.0, 0.0}, b = {1.5 * std::cos(2.5), 1.5 * std::sin(2.5), 0.0};
    const double wrapped = WrappedLength(a, b);
    const double straight = Distance(a.data(), b.data());
    ASSERT_GT(wrapped, straight + 0.1);
    EXPECT_NEAR(lengths[0], lengths[1], 1e-6);
    // A string across a short cylinder slips towards the nearer cap: shorter than around an
    // endless cylinder, yet still wrapped.
    EXPECT_LT(lengths[0], wrapped);
    EXPECT_GT(lengths[0], straight + 0.1);
    EXPECT_NEAR(lengths[2], straight, 1e-9);
    EXPECT_NEAR(lengths[3], straight, 1e-9);
}

// Points of a longitudinal constraint in two segments: one warning per point outside the first
// segment, and those points stay out of the constraint.
TEST_F(KivKinSPSheetTest, LongitudinalConstraintsStayInOneSegment) {
    const std::size_t before = log.Text().size();
    ASSERT_FALSE(
        LoadSheet(std::string(kSurface) + RefFrames(3, {0, 1}) +
                  "MeshLong = {2, 3}; ConDistLongIndex = {1}; ConDistLongPointSwitch = {{0, 1, 1, 1, 0}}; "
                  "ConDistLongValue = {0.1};")
            .has_value())
        << log.Text();
    EXPECT_EQ(Count("Axial constraints between different sheet segments are not allowed.", before), 2)
        << log.Text();
    KivKinSPSheet& sheet = Sheet();
    EXPECT_EQ(sheet.GetLongConPoints(0), (std::vector<int>{3}));
    EXPECT_EQ(sheet.GetLongConSegment(0), 0);
}

// A free sheet of two strings pulled together by stiff lateral springs: a lateral distance
// constraint keeps its points at least its value apart, exactly that where the free sheet would
// bring them closer, and leaves points that stay farther apart alone.
TEST_F(KivKinSPSheetTest, LateralDistanceConstraintKeepsPointsApart) {
    const std::string nodes = "  KivFixedRefFrame F00 = { Origin = {0, 0, 0}; };\n"
                              "  KivFixedRefFrame F01 = { Origin = {1, 0, 0}; };\n"
                              "  KivFixedRefFrame F10 = { Origin = {0, 0, 10}; };\n"
                              "  KivFixedRefFrame F11 = { Origin = {1, 0, 10}; };\n";
    const std::string frames =
        "RefFrames = {{&Main.F00, &Main.F01}, {&Main.F10, &Main.F11}}; MeshLong = {5}; "
        "StiffnessLat = 1.4; RelTol = 1e-12;";
    ASSERT_FALSE(LoadSheet(frames, nodes + "  KivKinSPSheet Held = { " + frames +
                                       " ConDistLatIndex = {2, 0}; ConDistLatPointSwitch = {{1, 1}, {1, 1}}; "
                                       "ConDistLatValue = {0.9, 0.5}; };\n")
                     .has_value())
        << log.Text();
    KivKinSPSheet& free = Sheet();
    KivKinSPSheet& held = Sheet("Held");
    free.ResetForPosVar();
    held.ResetForPosVar();
    Solve(free);
    Solve(held);
    const double freeMiddle = Distance(free.GetNodePos(0, 4), free.GetNodePos(0, 5));
    const double freeFirst = Distance(free.GetNodePos(0, 0), free.GetNodePos(0, 1));
    ASSERT_LT(freeMiddle, 0.9);
    ASSERT_GT(freeFirst, 0.5);
    EXPECT_NEAR(Distance(held.GetNodePos(0, 4), held.GetNodePos(0, 5)), 0.9, 1e-6);
    EXPECT_GT(Distance(held.GetNodePos(0, 0), held.GetNodePos(0, 1)), 0.5 + 1e-3);
}

// A linear constraint keeps its point on the prescribed side of the plane through its reference
// frame's origin, touching the plane where the free sheet would cross it.
TEST_F(KivKinSPSheetTest, LinearConstraintKeepsItsSide) {
    const std::string extra = "  KivFixedRefFrame F0 = { Origin = {0, 0, 0}; };\n"
                              "  KivFixedRefFrame F1 = { Origin = {0, 0, 10}; };\n"
                              "  KivFixedRefFrame Plane = { Origin = {0.3, 0.2, 5}; };\n"
                              "  KivFixedRefFrame Turned = { Axes = RotMat(1.5707963267948966, z); };\n";
    const std::string line = "RefFrames = {{&Main.F0}, {&Main.F1}}; MeshLong = {5}; RelTol = 1e-12;";
    // In the turned frame, {0, 1, 0} is the global -x: the point must keep x >= 0.3.
    ASSERT_FALSE(
        LoadSheet(line + "ConLinPointIndex = {2}; ConLinDir = {{0, 1, 0}}; ConLinDirRefFrame = "
                         "{&Main.Turned}; ConLinRefFrame = {&Main.Plane};",
                  extra + "  KivKinSPSheet Slack = { " + line +
                      " ConLinPointIndex = {2}; ConLinDir = {{1, 0, 0}}; ConLinDirRefFrame = {&Main.Fix}; "
                      "ConLinRefFrame = {&Main.Plane}; };\n")
            .has_value())
        << log.Text();
    KivKinSPSheet& pushed = Sheet();
    KivKinSPSheet& slack = Sheet("Slack");
    pushed.ResetForPosVar();
    slack.ResetForPosVar();
    Solve(pushed);
    Solve(slack);
    EXPECT_NEAR(pushed.GetNodePos(0, 2)[0], 0.3, 1e-6);
    for (int k = 0; k < 5; ++k) {
        EXPECT_GT(pushed.GetNodePos(0, k)[0], 0.0) << k;
        EXPECT_NEAR(slack.GetNodePos(0, k)[0], 0.0, 1e-9) << k;
    }
}

// A node inside a surface: the penetration warning with its full text, once per analysis until
// the stamps are cleared; a SurfacesSwitch entry 0 spares that string.
TEST_F(KivKinSPSheetTest, NodeInsideASurfaceWarnsOncePerAnalysis) {
    const std::string extra = "  KivFixedRefFrame Inside = { Origin = {0.2, 0.1, 0.0}; };\n";
    ASSERT_FALSE(
        LoadSheet(std::string(kSurface) +
                      "RefFrames = {{&Main.Inside, &Main.N01}, {&Main.N10, &Main.N11}}; MeshLong = {6};",
                  extra + "  KivKinSPSheet Spared = { " + kSurface +
                      "RefFrames = {{&Main.Inside, &Main.N01}, {&Main.N10, &Main.N11}}; MeshLong = {6}; "
                      "SurfacesSwitch = {{0, 1}}; };\n")
            .has_value())
        << log.Text();
    const std::string text =
        "Penetration of surface :  <kv:obj name=\"Main.Fix.Cyl\">Cyl</kv:obj> :  Via-point '<kv:obj "
        "name=\"Main.Inside\">Inside</kv:obj>' on '<kv:obj name=\"Main.Sheet\">Sheet</kv:obj>' is "
        "located below the wrapping surface'<kv:obj name=\"Main.Fix.Cyl\">Cyl</kv:obj>";
    KivKinSPSheet& sheet = Sheet();
    sheet.ResetForPosVar();
    const std::size_t before = log.Text().size();
    Solve(sheet);
    EXPECT_EQ(Count(text, before), 1) << log.Text().substr(before);
    Solve(sheet);
    EXPECT_EQ(Count(text, before), 1);
    sheet.ClearUpdateStamps();
    Solve(sheet);
    EXPECT_EQ(Count(text, before), 2);
    KivKinSPSheet& spared = Sheet("Spared");
    spared.ResetForPosVar();
    const std::size_t after = log.Text().size();
    Solve(spared);
    EXPECT_EQ(Count("Penetration of surface", after), 0) << log.Text().substr(after);
}

// A relative tolerance no iteration can meet ends the segment after 100 iterations with the
// iteration warning.
TEST_F(KivKinSPSheetTest, IterationLimitIsReported) {
    const auto stopped =
        LoadSheet(std::string(kSurface) + RefFrames(2, {0, 1}) + "MeshLong = {8}; RelTol = -1;");
    ASSERT_FALSE(stopped.has_value()) << stopped->ToString() << log.Text();
    KivKinSPSheet& sheet = Sheet();
    sheet.ResetForPosVar();
    const std::size_t before = log.Text().size();
    Solve(sheet);
    EXPECT_EQ(sheet.GetIterationCount(0), 100);
    const std::string logged = log.Text().substr(before);
    EXPECT_NE(
        logged.find("Number of allowed iterations for contact solution has been exceeded in Main.Sheet. "
                    "Final error at time 0.000000e+00: "),
        std::string::npos)
        << logged;
    EXPECT_NE(logged.find(" rel error, "), std::string::npos) << logged;
    EXPECT_NE(logged.find(" abs error"), std::string::npos) << logged;
}

} // namespace
