/*
 * Tests the path of a triangle surface from an STL file through vertex merging and derived
 * geometry to the KivSurf format and back out through the STL writers. The lowest tests call the
 * scanning functions on fixture files and on bytes built in place, the middle ones load surfaces
 * and check counts, neighbours, angles and normals, and the KivSurfFormat fixture saves one
 * tetrahedron in SetUp and then reloads, damages or shares that file. A helper script serves as a
 * second reader whose results are compared with the code's own. Share groups are counted globally,
 * so those tests compare with a count taken at their start.
 */
#include "RUzod/geometry/KivSurfFile.h"
#include "RUzod/geometry/KivSurfMesh.h"
#include "RUzod/geometry/StlScanning.h"

#include "RUzod/tests/StlFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

using namespace RUzod;
using namespace stlfixtures;

namespace {

// Gives one vertex as two text lines, position then normal, for a hand-made version 1 file.
// Seventeen significant digits are enough for a double to come back bit for bit, which the exact
// comparison of vertices after loading relies on. The uneven blanks make the reader cope with runs
// of spaces.
std::string StringPrintfForTest(const double* p, const double* n) {
    std::ostringstream out;
    out.precision(17);
    out << p[0] << "  " << p[1] << " " << p[2] << "\n" << n[0] << " " << n[1] << " " << n[2] << "\n";
    return out.str();
}

// Uses EXPECT instead of ASSERT because a fatal assertion needs a function that returns void.
// After a failed load the surface is still returned and the test goes on with it, so the path in
// the message tells where the later failures come from.
std::unique_ptr<CKivSurfFile_Implementation> LoadedSTL(const std::string& path) {
    auto surface = std::make_unique<CKivSurfFile_Implementation>(Wide(path));
    EXPECT_TRUE(surface->LoadSTL(Wide(path))) << path;
    return surface;
}

// Counts undirected edges for the Euler check V - E + F = 2. The 4 triangles of a tetrahedron have
// 12 sides, each edge is met twice, and the set keeps 6, so 4 - 6 + 4 = 2.
int CountEdges(const KivSurfMesh& mesh) {
    std::set<std::pair<int, int>> edges;
    for (int t = 0; t < mesh.NumTriangles; ++t)
        for (int k = 0; k < 3; ++k) {
            // The remainder closes the triangle: for k = 2 the side runs from corner 2 back to
            // corner 0. Two neighbouring triangles may run along a shared edge in opposite
            // directions, so the pair is stored with the smaller index first to make both land on
            // one entry.
            const int a = mesh.Triangles[3 * t + k], b = mesh.Triangles[3 * t + (k + 1) % 3];
            edges.insert({std::min(a, b), std::max(a, b)});
        }
    return static_cast<int>(edges.size());
}

double Dot3(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The centroid of a mesh's vertices.
std::array<double, 3> Centre(const KivSurfMesh& mesh) {
    std::array<double, 3> c{0, 0, 0};
    for (int v = 0; v < mesh.NumVertices; ++v)
        for (int k = 0; k < 3; ++k)
            c[k] += mesh.Vertices[3 * v + k] / mesh.NumVertices;
    return c;
}

// True when every face normal points away from the centre of a convex mesh.
bool NormalsOutward(const KivSurfMesh& mesh) {
    // The centre lies inside a convex solid, so the vector from it to a face must have a positive
    // component along an outward normal.
    const auto c = Centre(mesh);
    for (int t = 0; t < mesh.NumTriangles; ++t) {
        double d[3];
        // The first corner is enough, because the vectors from the centre to the points of one
        // face plane all have the same component along that plane's normal.
        for (int k = 0; k < 3; ++k)
            d[k] = mesh.Vertices[3 * mesh.Triangles[3 * t] + k] - c[k];
        // A product of exactly 0 fails as well, so a zero normal left by a triangle without area
        // does not pass as outward.
        if (Dot3(d, &mesh.TriangleNormals[3 * t]) <= 0)
            return false;
    }
    return true;
}

// StlFileIsBinary answers 0 for text, 1 for binary and -1 for a file that cannot be opened.
// Starting with 'solid' is not enough to count as text: a binary file may carry that word in its
// header, and a long text without its end is classed as binary too.
TEST(StlScanning, ClassifiesTextAndBinaryFiles) {
    TempFolder folder("stl-classify");
    WriteFile(folder.File("empty.stl"), "");
    // A text STL longer than 2000 characters whose end was cut off.
    std::string truncated = ReadFile(DataFile("tetra_text.stl"));
    // Each turn adds one 78-character facet, so the result ends in 'endfacet' and is at least 3000
    // characters long, well past the 2000 named above. The facets hold a single vertex, which does
    // not matter here because the text is only classified, not parsed.
    while (truncated.size() < 3000)
        truncated += "  facet normal 0 0 1\n    outer loop\n      vertex 0 0 0\n    endloop\n  endfacet\n";
    WriteFile(folder.File("truncated.stl"), truncated);
    const struct {
        std::string path;
        int expected;
    } cases[] = {
        {DataFile("tetra_text.stl"), 0},
        {DataFile("tetra_binary.stl"), 1},
        {DataFile("tetra_capitals.stl"), 0},
        {DataFile("tetra_leading_blank.stl"), 0},
        {DataFile("binary_solid_header.stl"), 1},
        {DataFile("no_facets.stl"), 0},
        {folder.File("empty.stl"), 1},
        {folder.File("truncated.stl"), 1},
        {folder.File("missing.stl"), -1},
    };
    for (const auto& c : cases) {
        // The function has an overload for narrow and one for wide paths; both are asked about
        // each file so that they cannot drift apart.
        EXPECT_EQ(StlFileIsBinary(c.path), c.expected) << c.path;
        EXPECT_EQ(StlFileIsBinary(Wide(c.path)), c.expected) << c.path;
    }
}

// StlTriangleCount answers the count and whether it could be obtained; its second argument tells
// it whether to treat the file as binary. ReadStlFacets hands out the same pair together with nine
// corner coordinates and three normal components per triangle.
TEST(StlScanning, CountsTrianglesAndReadsFacets) {
    EXPECT_EQ(StlTriangleCount(Wide(DataFile("tetra_text.stl")), false), std::make_pair(4u, true));
    // Keywords in capitals count like lower-case ones.
    EXPECT_EQ(StlTriangleCount(Wide(DataFile("tetra_capitals.stl")), false), std::make_pair(4u, true));
    // The binary count is reported as the head declares it, here 2^32 - 1, without comparing it
    // with the file length. That comparison belongs to ReadStlFacets, which refuses the same file
    // below.
    EXPECT_EQ(StlTriangleCount(Wide(DataFile("binary_count_huge.stl")), true),
              std::make_pair(4294967295u, true));
    EXPECT_EQ(StlTriangleCount(Wide(DataFile("missing.stl")), true), std::make_pair(0u, false));

    std::pair<std::uint32_t, bool> count;
    std::vector<double> corners, normals;
    ASSERT_TRUE(ReadStlFacets(Wide(DataFile("tetra_binary.stl")), count, corners, normals));
    EXPECT_EQ(count, std::make_pair(4u, true));
    // Four triangles of three corners with three coordinates give 36 numbers. The sizes are
    // asserted because the ranges built below would run past the end of a shorter vector.
    ASSERT_EQ(corners.size(), 36u);
    ASSERT_EQ(normals.size(), 12u);
    // The first face (0, 2, 1) of the unit tetrahedron, normal -z.
    EXPECT_EQ(std::vector<double>(corners.begin(), corners.begin() + 9),
              (std::vector<double>{0, 0, 0, 0, 1, 0, 1, 0, 0}));
    EXPECT_EQ(std::vector<double>(normals.begin(), normals.begin() + 3), (std::vector<double>{0, 0, -1}));

    // The huge count is refused before it sizes anything; the outputs stay empty.
    EXPECT_FALSE(ReadStlFacets(Wide(DataFile("binary_count_huge.stl")), count, corners, normals));
    // Both vectors still held the tetrahedron from the successful read above, so finding them
    // empty shows that a refused read clears its outputs and leaves no stale facets to the caller.
    EXPECT_TRUE(corners.empty());
    EXPECT_TRUE(normals.empty());
    EXPECT_FALSE(ReadStlFacets(Wide(DataFile("four_vertices.stl")), count, corners, normals));
    EXPECT_TRUE(corners.empty());
}

// A text STL of one facet whose second corner is given as text.
std::string TextStl(const std::string& secondCorner) {
    return "solid t\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex " + secondCorner +
           "\n   vertex 0 1 0\n  endloop\n endfacet\nendsolid t\n";
}

// Each case is written to disk, read once through ReadStlFacets and once through LoadSTL on a
// surface that already holds a tetrahedron. The two must agree on success and on the wording of
// the failure, and a refused file must leave the earlier surface whole.
TEST(StlScanning, RefusesEachBrokenFileWithItsReasonAndLeavesTheSurfaceAsItWas) {
    TempFolder folder("stl-broken");
    const std::string tetra = ReadFile(DataFile("tetra_binary.stl"));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Twelve floats make one binary record: the normal in 0 to 2, then the corners in 3 to 5, 6 to
    // 8 and 9 to 11. Below, index 7 is therefore the y of the second corner, index 11 the z of the
    // third, and index 0 the x of the normal.
    const std::array<float, 12> triangle = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::array<float, 12> nanCorner = triangle, infCorner = triangle, nanNormal = triangle;
    nanCorner[7] = nan;
    infCorner[11] = -inf;
    nanNormal[0] = nan;
    const std::string facet = " facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n";
    // A reason may be just a part of the message. The sizes follow 84 + 50 x n: three records take
    // 234 bytes, and the record of triangle 1 starts at byte 84 + 50 = 134. For a count of 2^31
    // the sum is 107374182484, which no longer fits in 32 bits, so the size check has to be done
    // in a wider type. A NaN normal is accepted while a NaN corner is not, as normals are computed
    // from the corners.
    const struct {
        const char* what;
        std::string bytes;
        const char* reason; // null: the file loads
    } cases[] = {
        {"a binary file cut short", tetra.substr(0, 264),
         "the binary STL file declares 4 triangles, which take 84 + 50 x 4 = 284 bytes, but the file holds "
         "264 bytes"},
        {"a count of 2^31 in 234 bytes", BinaryStl({triangle, triangle, triangle}, 2147483648u),
         "the binary STL file declares 2147483648 triangles, which take 84 + 50 x 2147483648 = 107374182484 "
         "bytes, but the file holds 234 bytes"},
        {"bytes after the records", tetra + std::string(10, '\0'),
         "= 284 bytes, but the file holds 294 bytes"},
        {"a count of 0", BinaryStl({}, 0), "the binary STL file declares no triangles"},
        {"less than a head", std::string(50, 'x'),
         "a binary STL file holds an 80-byte header and a 4-byte triangle count, but the file holds 50 "
         "bytes"},
        {"an empty file", "", "the file is empty"},
        {"a NaN corner", BinaryStl({triangle, nanCorner}, 2),
         "triangle 1 (the record at byte 134) has the corner coordinate nan, which is not a finite number"},
        {"an infinite corner", BinaryStl({infCorner}, 1), "has the corner coordinate -inf"},
        {"a NaN normal (normals are computed)", BinaryStl({nanNormal}, 1), nullptr},
        {"a word for a number", TextStl("1 abc 0"), "line 5: 'abc' stands where a number belongs"},
        {"a NaN coordinate", TextStl("1 nan 0"), "line 5: the coordinate 'nan' is not a finite number"},
        {"an infinite coordinate", TextStl("-inf 0 0"),
         "line 5: the coordinate '-inf' is not a finite number"},
        {"a coordinate beyond floats", TextStl("1e300 0 0"),
         "line 5: the coordinate '1e300' is beyond the range of STL numbers (32-bit floats)"},
        {"a number beyond doubles", TextStl("1e999 0 0"), "line 5: the number '1e999' is beyond the range"},
        {"two coordinates", TextStl("1 0"), "line 5: 'vertex' needs three numbers; the line holds 2"},
        {"a word in the normal", "solid t\n facet normal 0 x 1\nendsolid t\n",
         "line 2: 'x' stands where a number belongs"},
        {"a fourth vertex",
         "solid t\n" + facet + "   vertex 0 1 0\n   vertex 1 1 0\n  endloop\n endfacet\nendsolid t\n",
         "line 7: a fourth vertex in the facet of line 2; a facet has three"},
        {"two vertices", "solid t\n" + facet + "  endloop\n endfacet\nendsolid t\n",
         "line 7: the facet of line 2 has 2 vertices; a facet has three"},
        {"a facet inside a facet",
         "solid t\n" + facet + "   vertex 0 1 0\n  endloop\n" + facet +
             "   vertex 0 1 0\n  endloop\n endfacet\nendsolid t\n",
         "line 8: a facet begins before 'endfacet' closes the facet of line 2"},
        {"an end keyword before endloop", "solid t\n" + facet + " endfacet\nendsolid t\n",
         "line 6: 'endfacet' before the 'endloop' of the facet of line 2"},
        {"the end inside a facet", "solid t\n" + facet + "   vertex 0 1 0\n  endloop\nendsolid t\n",
         "the file ends inside the facet of line 2"},
        {"no facets", "solid t\nendsolid t\n", "the text STL file holds no facet"},
        {"a blank line first", "\n" + TextStl("1 0 0"),
         "line 1: a text STL file begins with the word 'solid'"},
        {"a text file cut short", TextStl("1 0 0").substr(0, 90),
         "(the file begins with 'solid' like a text STL file, but no 'endsolid' line ends it)"},
        {"a good text file", TextStl("+1 0 0"), nullptr},
        // A number far along a long line is read whole, not cut at some column.
        {"a long line", TextStl(std::string(240, ' ') + "0.123456789012345 0 0"), nullptr},
        {"a word far along a long line", TextStl(std::string(240, ' ') + "0.1234567890123x5 0 0"),
         "line 5: '0.1234567890123x5' stands where a number belongs"},
    };
    for (const auto& c : cases) {
        // Adds the description of the case to each failure message below; the file name is the
        // same for all cases and would not tell them apart.
        SCOPED_TRACE(c.what);
        const std::string path = folder.File("broken.stl");
        WriteFile(path, c.bytes);
        std::pair<std::uint32_t, bool> count;
        std::vector<double> corners, normals;
        std::string failure;
        SurfaceSourceStamp stamp;
        const bool read = ReadStlFacets(Wide(path), count, corners, normals, &failure, &stamp);
        // The stamp depends on the bytes alone, so it is expected for refused files too, even for
        // the empty one. A caller can thus tell which content it was that failed.
        EXPECT_EQ(stamp, SourceStampOf(c.bytes));
        // A surface that held the tetrahedron keeps it when a load fails.
        CKivSurfFile_Implementation surface(u"");
        // Loading must succeed first, or the checks further down that the old surface survived
        // would have nothing to compare with.
        ASSERT_TRUE(surface.LoadSTL(Wide(DataFile("tetra_text.stl"))));
        const bool loaded = surface.LoadSTL(Wide(path));
        EXPECT_EQ(read, loaded);
        // Cases without a reason must load. The surface then carries the new count and stamp, and
        // an empty failure text.
        if (c.reason == nullptr) {
            EXPECT_TRUE(loaded) << surface.GetLoadFailure();
            EXPECT_EQ(surface.GetNumTriangles(), static_cast<int>(count.first));
            EXPECT_EQ(surface.GetSourceStamp(), SourceStampOf(c.bytes));
            EXPECT_EQ(surface.GetLoadFailure(), "");
            // Wrapping the description in a string compares the characters and not the two
            // pointers. Corner value 3 is the x of the second vertex, the number that stands
            // behind 240 blanks; a reader with a fixed line buffer would cut it and return a
            // different value.
            if (std::string(c.what) == "a long line") {
                EXPECT_EQ(corners.at(3), 0.123456789012345); // both correctly rounded
            }
            continue;
        }
        EXPECT_FALSE(read);
        EXPECT_TRUE(corners.empty());
        EXPECT_TRUE(normals.empty());
        // Searched for as a part, since some expected reasons give only the end or the middle of
        // the message.
        EXPECT_NE(failure.find(c.reason), std::string::npos) << failure << " / " << c.reason;
        EXPECT_EQ(surface.GetLoadFailure(), failure);
        // Four triangles and the stamp of the text tetrahedron show that neither the geometry nor
        // the record of its origin was touched by the failed load.
        EXPECT_EQ(surface.GetNumTriangles(), 4);
        EXPECT_EQ(surface.GetSourceStamp(), FileSourceStamp(Wide(DataFile("tetra_text.stl"))));
    }
    // Not a file at all: a folder, or nothing.
    std::pair<std::uint32_t, bool> count;
    std::vector<double> corners, normals;
    for (const std::string& path : {folder.Path().string(), folder.File("missing.stl")}) {
        std::string failure;
        EXPECT_FALSE(ReadStlFacets(Wide(path), count, corners, normals, &failure)) << path;
        // A folder and a missing path get the same wording, and the count is reported as 0 and not
        // valid.
        EXPECT_EQ(failure, "the file cannot be read");
        EXPECT_EQ(count, std::make_pair(0u, false));
        CKivSurfFile_Implementation surface(u"");
        EXPECT_FALSE(surface.LoadSTL(Wide(path)));
        EXPECT_EQ(surface.GetLoadFailure(), "the file cannot be read");
    }
}

// The text form is the word 'source', a decimal number and exactly sixteen hexadecimal digits. It
// is written to the first line of a KivSurf file, so reading must be strict enough not to take
// other words on that line for a stamp.
TEST(SurfaceSourceStamp, ReadsBackWhatItWritesAndNothingElse) {
    const SurfaceSourceStamp stamp{662, 0xc5e764ca54a6dc42ull};
    EXPECT_EQ(stamp.ToText(), "source 662 c5e764ca54a6dc42");
    EXPECT_EQ(SurfaceSourceStamp::FromText(stamp.ToText()), stamp);
    // The two extremes: the first number is the largest a 64-bit unsigned integer holds, and the
    // digest 15 needs a single digit. As a digest of fifteen digits is refused below, the round
    // trip works only if ToText pads with leading zeros.
    const SurfaceSourceStamp big{18446744073709551615ull, 15};
    EXPECT_EQ(SurfaceSourceStamp::FromText(big.ToText()), big);
    // In turn: missing parts, a digest one digit short, a word too many, a sign, a letter that is
    // no hexadecimal digit, a wrong first word, and a number above 2^64 - 1 that has to be refused
    // and not wrapped around.
    for (const char* bad :
         {"", "source", "source 662", "source 662 c5e764ca54a6dc4", "source 662 c5e764ca54a6dc42 x",
          "source -1 c5e764ca54a6dc42", "source 662 c5e764ca54a6dc4g", "stamp 662 c5e764ca54a6dc42",
          "source 99999999999999999999 c5e764ca54a6dc42"})
        EXPECT_EQ(SurfaceSourceStamp::FromText(bad), std::nullopt) << bad;
    // The digest is the file's: the fixture script computes it on its own.
    for (const char* file : {"tetra_text.stl", "tetra_binary.stl", "no_facets.stl"}) {
        // The script's output ends in a line break, which is why one is added to the computed text
        // before comparing.
        const std::string expected = RunScript("stamp '" + DataFile(file) + "'");
        const std::optional<SurfaceSourceStamp> computed = FileSourceStamp(Wide(DataFile(file)));
        ASSERT_TRUE(computed.has_value()) << file;
        EXPECT_EQ(computed->ToText() + "\n", expected) << file;
    }
    EXPECT_EQ(FileSourceStamp(Wide(DataFile("missing.stl"))), std::nullopt);
}

// Runs the whole load for each fixture file. The numbers in the rows that do not load are
// placeholders and are not looked at.
TEST(SurfaceFileSTL, LoadsOrRefusesEachFixture) {
    const struct {
        std::string file;
        bool loads;
        int vertices;
        int triangles;
        bool openEdges;
    } cases[] = {
        {"tetra_text.stl", true, 4, 4, false},
        {"tetra_binary.stl", true, 4, 4, false},
        {"tetra_capitals.stl", true, 4, 4, false},
        {"binary_solid_header.stl", true, 4, 4, false},
        {"single_triangle.stl", true, 3, 1, true},
        // Corners within tolerance on both sides of a cell border merge.
        {"split_tetra.stl", true, 4, 4, false},
        {"tetra_leading_blank.stl", false, 0, 0, false},
        {"four_vertices.stl", false, 0, 0, false},
        {"no_facets.stl", false, 0, 0, false},
        {"binary_count_exceeds.stl", false, 0, 0, false},
        {"binary_count_zero.stl", false, 0, 0, false},
        {"binary_count_huge.stl", false, 0, 0, false},
        {"missing.stl", false, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        CKivSurfFile_Implementation surface(Wide(DataFile(c.file)));
        // Asserted and not merely expected, since the checks below need a loaded mesh; a wrong
        // answer therefore ends the test and the remaining rows are not run.
        ASSERT_EQ(surface.LoadSTL(Wide(DataFile(c.file))), c.loads);
        if (!c.loads)
            continue;
        EXPECT_EQ(surface.GetNumVertices(), c.vertices);
        EXPECT_EQ(surface.GetNumTriangles(), c.triangles);
        EXPECT_EQ(surface.HasOpenEdges(), c.openEdges);
        EXPECT_FALSE(surface.HasDegenerateTriangles());
        // The format version belongs to KivSurf files; a surface that came from STL reports -1.
        EXPECT_EQ(surface.GetFormatVersion(), -1);
        const KivSurfMesh& mesh = surface.Mesh();
        if (!c.openEdges) {
            // The sum is 2 for a closed surface without holes through it, such as the tetrahedron
            // with 4 - 6 + 4. A lone triangle gives 3 - 3 + 1 = 1, so open surfaces are left out.
            EXPECT_EQ(mesh.NumVertices - CountEdges(mesh) + mesh.NumTriangles, 2);
            EXPECT_TRUE(NormalsOutward(mesh));
        }
        // STL has no place for a value per triangle, so loading fills in the default.
        for (double value : mesh.TriangleValues)
            EXPECT_EQ(value, DefaultTriangleValue);
    }
}

TEST(SurfaceFileSTL, TetrahedronDerivedData) {
    const auto surface = LoadedSTL(DataFile("tetra_text.stl"));
    const KivSurfMesh& mesh = surface->Mesh();
    // Vertices in order of first appearance: faces (0, 2, 1), (0, 1, 3), ...
    EXPECT_EQ(mesh.Vertices, (std::vector<double>{0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1}));
    // Indices follow the order of first appearance and not the numbering in the comment above:
    // point (0, 1, 0) is the second corner read and becomes index 1, point (1, 0, 0) becomes 2.
    // Face (0, 2, 1) is therefore stored as 0, 1, 2.
    EXPECT_EQ(mesh.Triangles, (std::vector<std::int32_t>{0, 1, 2, 0, 2, 3, 0, 3, 1, 2, 1, 3}));
    // Entry 3 * t + k is the triangle across the side from corner k to corner k + 1. For triangle
    // 0 with corners 0, 1, 2, side 0-1 is shared with triangle 2, side 1-2 with triangle 3 and
    // side 2-0 with triangle 1, which gives 2, 3, 1.
    EXPECT_EQ(mesh.Neighbours, (std::vector<std::int32_t>{2, 3, 1, 0, 3, 2, 1, 3, 0, 0, 2, 1}));
    // This equals the perimeter of the slanted face, whose three sides are each sqrt(2) long; the
    // coordinate faces have the smaller perimeter 2 + sqrt(2).
    EXPECT_DOUBLE_EQ(mesh.LengthScale, 3 * std::sqrt(2.0));
    // A coordinate face is a right triangle with legs of 1, so its area is 1/2. The slanted face
    // is equilateral with side sqrt(2) and has the area sqrt(3) / 4 * 2.
    EXPECT_DOUBLE_EQ(mesh.TriangleAreas[0], 0.5);
    EXPECT_DOUBLE_EQ(mesh.TriangleAreas[3], std::sqrt(3.0) / 2);
    EXPECT_EQ(std::vector<double>(mesh.BoundsMin, mesh.BoundsMin + 3), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(std::vector<double>(mesh.BoundsMax, mesh.BoundsMax + 3), (std::vector<double>{1, 1, 1}));
    // Two coordinate faces meet at a right angle; a coordinate face and the slanted one at
    // arccos(-1/sqrt(3)).
    EXPECT_DOUBLE_EQ(mesh.DihedralAngles[0], std::acos(0.0));
    // The stored angle is the one between the outward normals. Side 1 of triangle 0 borders the
    // slanted face: (0, 0, -1) and (1, 1, 1) / sqrt(3) have the product -1/sqrt(3), about 125
    // degrees, whereas the angle inside the solid would be about 55.
    EXPECT_DOUBLE_EQ(mesh.DihedralAngles[1], std::acos(-1 / std::sqrt(3.0)));
    // Lists the triangles that touch vertex 0; triangle 3 is the slanted face, which does not
    // contain the origin.
    EXPECT_EQ(mesh.VertexTriangles[0], (std::vector<std::int64_t>{0, 1, 2}));
    // The vertex normal at the origin points into the octant away from the solid.
    for (int k = 0; k < 3; ++k)
        EXPECT_LT(mesh.VertexNormals[k], 0);
    EXPECT_NEAR(Dot3(&mesh.VertexNormals[0], &mesh.VertexNormals[0]), 1, 1e-15);
}

TEST(SurfaceFileSTL, LoneTriangleHasNoNeighbours) {
    const auto surface = LoadedSTL(DataFile("single_triangle.stl"));
    // A side without a triangle across it is marked with -1, and so is its angle. The mark cannot
    // be mistaken for a real angle, since an arc cosine lies between 0 and pi.
    EXPECT_EQ(surface->Mesh().Neighbours, (std::vector<std::int32_t>{-1, -1, -1}));
    EXPECT_EQ(surface->Mesh().DihedralAngles, (std::vector<double>{-1, -1, -1}));
}

TEST(SurfaceFileSTL, IcosphereIsClosedWithOutwardNormalsAndTheScriptsArea) {
    const std::string path = IcosphereFolder().File("icosphere.stl");
    const auto surface = LoadedSTL(path);
    const KivSurfMesh& mesh = surface->Mesh();
    // The counts are those of an icosahedron whose faces were split into four five times: 20 * 4^5
    // = 20480 triangles and 10 * 4^5 + 2 = 10242 vertices. The file stores each vertex once per
    // touching triangle, so any missed or excessive merge changes the vertex count.
    EXPECT_EQ(mesh.NumVertices, 10242);
    EXPECT_EQ(mesh.NumTriangles, 20480);
    EXPECT_FALSE(surface->HasOpenEdges());
    EXPECT_EQ(mesh.NumVertices - CountEdges(mesh) + mesh.NumTriangles, 2);
    EXPECT_TRUE(NormalsOutward(mesh));
    // On a unit sphere about the origin a point and its normal are the same vector, so their
    // product is close to 1. ASSERT stops at the first bad vertex, where EXPECT could print
    // thousands of messages.
    for (int v = 0; v < mesh.NumVertices; ++v)
        ASSERT_GT(Dot3(&mesh.VertexNormals[3 * v], &mesh.Vertices[3 * v]), 0.99) << v;
    double area = 0;
    for (double a : mesh.TriangleAreas)
        area += a;
    // The script writes the area to a file of its own. An empty file makes at() throw and fail the
    // test instead of comparing with a random value.
    const double expected = Numbers(ReadFile(IcosphereFolder().File("icosphere_area.txt"))).at(0);
    EXPECT_NEAR(area, expected, 1e-9);
}

// Three corners P, Q, R with P-Q and Q-R nearer than the tolerance, P-R not: R joins through Q
// and takes P's representative. A second triangle spans the box [0, 1]^3 (tolerance 1.7e-4).
TEST(SurfaceMesh, MergeChainsNearCornersToTheEarliest) {
    // Six corners, three per triangle. The second triangle is there to stretch the bounding box,
    // since the tolerance grows with it: the diagonal sqrt(3) gives 1.7e-4, between the distance
    // 1e-4 of P and Q and the distance 2e-4 of P and R.
    const double corners[] = {0, 0, 0, 1e-4, 0, 0, 2e-4, 0, 0, 1, 1, 1, 1, 0, 1, 0, 1, 1};
    KivSurfMesh mesh;
    MergeVertices(mesh, corners, 2);
    EXPECT_EQ(mesh.NumVertices, 4);
    // P, Q and R all become vertex 0, and the next corners are numbered on from 1 without gaps.
    // The collapsed triangle stays in the mesh, so triangle numbers still match the file, and
    // HasDegenerateTriangles has to find it.
    EXPECT_EQ(mesh.Triangles, (std::vector<std::int32_t>{0, 0, 0, 1, 2, 3}));
    EXPECT_EQ(std::vector<double>(mesh.Vertices.begin(), mesh.Vertices.begin() + 6),
              (std::vector<double>{0, 0, 0, 1, 1, 1}));
    EXPECT_TRUE(HasDegenerateTriangles(mesh));
    // Corners two tolerances apart stay apart.
    const double apart[] = {0, 0, 0, 4e-4, 0, 0, 0, 4e-4, 0, 1, 1, 1, 1, 0, 1, 0, 1, 1};
    // The same mesh is used again on purpose: the second merge must replace the earlier vertices
    // and indices and not add to them. The spacing 4e-4 is more than twice the tolerance, so all
    // six corners remain.
    MergeVertices(mesh, apart, 2);
    EXPECT_EQ(mesh.NumVertices, 6);
    EXPECT_FALSE(HasDegenerateTriangles(mesh));
}

TEST(SurfaceMesh, DegenerateWhicheverTwoCornersAreEqual) {
    // The three triangles repeat an index in corners 0 and 1, in corners 1 and 2, and in corners 0
    // and 2, so leaving out any one of the pairwise comparisons makes a case fail.
    for (const auto& triangle : {std::vector<std::int32_t>{0, 0, 1}, {0, 1, 1}, {1, 0, 1}}) {
        KivSurfMesh mesh;
        mesh.Allocate(2, 1);
        mesh.Triangles = triangle;
        EXPECT_TRUE(HasDegenerateTriangles(mesh));
    }
    KivSurfMesh empty;
    // With no vertices the pointer may be null, and the bounds become 0 instead of staying at the
    // start values of a minimum and maximum search.
    ComputeBounds(nullptr, 0, empty.BoundsMin, empty.BoundsMax);
    EXPECT_EQ(empty.BoundsMin[0], 0);
    EXPECT_EQ(empty.BoundsMax[2], 0);
}

TEST(SurfaceFileSTL, MirroringKeepsNormalsOutward) {
    auto surface = LoadedSTL(DataFile("tetra_binary.stl"));
    const double mirror[] = {-1, 1, 1};
    // Orientation follows the sign of the product of the factors. Here it is -1, which turns the
    // flag over, as a mirrored triangle runs the other way round.
    surface->Scale(mirror);
    EXPECT_FALSE(surface->GetOrientation());
    // Scale changes the flag at once, but the normals are checked only after UpdateGeometry has
    // computed them again from the moved vertices and the new orientation.
    surface->UpdateGeometry();
    EXPECT_TRUE(NormalsOutward(surface->Mesh()));
    // Two negative factors make a turn and not a mirror: the product is +2, so the flag stays as
    // the first mirroring left it. Testing for any negative factor would fail here.
    const double back[] = {1, -2, -1};
    surface->Scale(back);
    EXPECT_FALSE(surface->GetOrientation());
}

TEST(SurfaceFileSTL, CopiesOwnTheirArrays) {
    const auto surface = LoadedSTL(DataFile("tetra_text.stl"));
    const std::unique_ptr<CKivSurfFile> clone = CKivSurfFile::Clone(*surface);
    ASSERT_EQ(clone->GetNumTriangles(), 4);
    // Different addresses with equal contents show a deep copy. If the arrays were shared, moving
    // the clone would also move the original, which is checked after the translation.
    EXPECT_NE(clone->GetVertices(), surface->GetVertices());
    EXPECT_EQ(std::memcmp(clone->GetVertices(), surface->GetVertices(), 12 * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(clone->GetNeighbours(), surface->GetNeighbours(), 12 * sizeof(std::int32_t)), 0);
    const double offsets[] = {1, 2, 3};
    clone->Translate(offsets);
    EXPECT_EQ(clone->GetVertices()[0], 1);
    EXPECT_EQ(surface->GetVertices()[0], 0);
    // A quarter turn about z.
    const double rotation[] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    clone->Rotate(rotation);
    EXPECT_EQ(clone->GetVertices()[0], -2);
    EXPECT_EQ(clone->GetVertices()[1], 1);
    clone->TransformByFunction([](double* out, const double* in) {
        for (int k = 0; k < 3; ++k)
            out[k] = 2 * in[k];
    });
    EXPECT_EQ(clone->GetVertices()[0], -4);
    // An empty function is accepted and leaves the vertices alone, so -4 from the doubling above
    // stays.
    clone->TransformByFunction({});
    EXPECT_EQ(clone->GetVertices()[0], -4);
}

// The lines of the script's output that start with the key, as numbers.
std::vector<double> ScriptArray(const std::string& output, const std::string& key) {
    std::istringstream in(output);
    std::string line;
    // The blank behind the key keeps it from matching a longer word with the same beginning. A
    // line made of the key alone counts as found, so an array without values is told apart from a
    // missing one.
    while (std::getline(in, line))
        if (line.rfind(key + " ", 0) == 0 || line == key)
            return Numbers(line.substr(key.size()));
    // Records the failure and returns no numbers, because a function with a result cannot use a
    // fatal assertion. The output is cut to 300 characters to keep the message readable.
    ADD_FAILURE() << "no " << key << " in: " << output.substr(0, 300);
    return {};
}

// The script's numbers are read as doubles. A double holds each 32-bit integer exactly, so index
// arrays can be compared this way without loss.
template <typename T> std::vector<double> AsDoubles(const std::vector<T>& values) {
    return std::vector<double>(values.begin(), values.end());
}

// Compares without tolerance, since the binary block is meant to return the doubles unchanged. The
// bounds are plain arrays and are put into vectors so that their contents and not their addresses
// are compared.
void ExpectSameSurface(const KivSurfMesh& a, const KivSurfMesh& b) {
    EXPECT_EQ(a.NumVertices, b.NumVertices);
    EXPECT_EQ(a.NumTriangles, b.NumTriangles);
    EXPECT_EQ(a.LengthScale, b.LengthScale);
    EXPECT_EQ(std::vector<double>(a.BoundsMin, a.BoundsMin + 3),
              std::vector<double>(b.BoundsMin, b.BoundsMin + 3));
    EXPECT_EQ(std::vector<double>(a.BoundsMax, a.BoundsMax + 3),
              std::vector<double>(b.BoundsMax, b.BoundsMax + 3));
    EXPECT_EQ(a.Vertices, b.Vertices);
    EXPECT_EQ(a.VertexNormals, b.VertexNormals);
    EXPECT_EQ(a.Triangles, b.Triangles);
    EXPECT_EQ(a.Neighbours, b.Neighbours);
    EXPECT_EQ(a.TriangleNormals, b.TriangleNormals);
    EXPECT_EQ(a.TriangleValues, b.TriangleValues);
    EXPECT_EQ(a.TriangleAreas, b.TriangleAreas);
    EXPECT_EQ(a.DihedralAngles, b.DihedralAngles);
    EXPECT_EQ(a.VertexTriangles, b.VertexTriangles);
}

class KivSurfFormat : public ::testing::Test {
protected:
    // Saves the tetrahedron once per test and keeps the file's bytes for the tests that damage
    // them. A failed ASSERT in here makes the framework skip the test body, so the tests can rely
    // on the saved file.
    void SetUp() override {
        source = LoadedSTL(DataFile("tetra_text.stl"));
        const std::u16string target = Wide(folder.File("tetra.kivsurf3"));
        ASSERT_TRUE(source->SaveKivSurf(&target));
        saved = ReadFile(folder.File("tetra.kivsurf3"));
        // The binary block begins right after the line that names its size. Offsets into the block
        // are counted from here, as the length of the text in front depends on the stamp and the
        // counts.
        blockStart = saved.find('\n', saved.find("BINARY_BLOCK_SIZE")) + 1;
    }

    // Writes the bytes under a new name and loads them; answers the result and the version.
    std::pair<bool, int> Load(const std::string& name, const std::string& bytes) {
        // The surface lives only for this call, so a group it may have joined is left again before
        // the result is checked. The version is returned for failed loads too, which shows how far
        // the reading came.
        WriteFile(folder.File(name), bytes);
        CKivSurfFile_Implementation surface(Wide(folder.File(name)));
        const bool loaded = surface.LoadKivSurf();
        return {loaded, surface.GetFormatVersion()};
    }

    TempFolder folder{"kivsurf"};
    std::unique_ptr<CKivSurfFile_Implementation> source;
    std::string saved;
    std::size_t blockStart = 0;
};

TEST_F(KivSurfFormat, Version3RoundTripKeepsEveryArray) {
    // Other objects of the process may hold groups, so the test compares with the count at its
    // start and not with 0.
    const std::size_t groups = KivSurfShareGroupCount();
    {
        CKivSurfFile_Implementation loaded(Wide(folder.File("tetra.kivsurf3")));
        ASSERT_TRUE(loaded.LoadKivSurf());
        EXPECT_EQ(loaded.GetFormatVersion(), 3);
        ExpectSameSurface(loaded.Mesh(), source->Mesh());
        // A single loaded object already forms a group, which others can join; the group
        // disappears with its last member at the end of this block.
        EXPECT_EQ(KivSurfShareGroupCount(), groups + 1);
    }
    EXPECT_EQ(KivSurfShareGroupCount(), groups);
    // The head: magic with the source stamp, version, counts, one line per vertex and per
    // triangle. The script computes the stamp of the STL file on its own.
    const std::string stamp = RunScript("stamp '" + DataFile("tetra_text.stl") + "'");
    ASSERT_TRUE(stamp.starts_with("source 662 ")) << stamp;
    // The script's stamp still has its line break, so this also shows that nothing stands between
    // the stamp and the FORMAT line.
    EXPECT_EQ(saved.substr(0, saved.find("FORMAT")), "KIVSURF " + stamp);
    EXPECT_EQ(saved.substr(saved.find("FORMAT"), 12), "FORMAT 3\n4  ");
    // The text part prints seven significant digits, which cannot carry values such as sqrt(3) / 2
    // exactly. The equality checked above therefore depends on the binary block.
    EXPECT_NE(saved.find("\n   0.000000e+00    1.000000e+00    0.000000e+00 "), std::string::npos);
    EXPECT_NE(
        saved.find("\n   0    1    2    0.000000e+00    0.000000e+00   -1.000000e+00   -1.000000e-04 \n"),
        std::string::npos);

    // The script's own reader.
    const std::string output = RunScript("read-kivsurf '" + folder.File("tetra.kivsurf3") + "'");
    EXPECT_TRUE(output.starts_with("first KIVSURF " + stamp)) << output.substr(0, 100);
    EXPECT_EQ(ScriptArray(output, "format"), std::vector<double>{3});
    // For 4 vertices and 4 triangles the block takes 64 bytes of head, 96 each for vertices and
    // vertex normals, 48 for corners, 96 for normals, 32 for values, 48 for neighbours and 32 for
    // areas: 512 in all. That leaves no room for dihedral angles and the triangles of each vertex,
    // so a load has to compute them.
    EXPECT_EQ(ScriptArray(output, "block"), (std::vector<double>{512, 512, 512}));
    const KivSurfMesh& m = source->Mesh();
    EXPECT_EQ(ScriptArray(output, "counts"), (std::vector<double>{4, 4}));
    EXPECT_EQ(ScriptArray(output, "LengthScale"), std::vector<double>{m.LengthScale});
    EXPECT_EQ(ScriptArray(output, "Vertices"), m.Vertices);
    EXPECT_EQ(ScriptArray(output, "VertexNormals"), m.VertexNormals);
    EXPECT_EQ(ScriptArray(output, "Triangles"), AsDoubles(m.Triangles));
    EXPECT_EQ(ScriptArray(output, "TriangleNormals"), m.TriangleNormals);
    EXPECT_EQ(ScriptArray(output, "TriangleValues"), m.TriangleValues);
    EXPECT_EQ(ScriptArray(output, "Neighbours"), AsDoubles(m.Neighbours));
    EXPECT_EQ(ScriptArray(output, "TriangleAreas"), m.TriangleAreas);
}

TEST_F(KivSurfFormat, Version1TextLoadsWithComputedNeighbours) {
    // Version 1 is text alone, with no stamp, no block, and neither neighbours nor areas; the
    // loader must compute what is missing and arrive at the values of the STL surface.
    std::string text = "KIVSURF\nFORMAT 1\n4 4\n";
    const KivSurfMesh& m = source->Mesh();
    for (int v = 0; v < 4; ++v)
        text += StringPrintfForTest(&m.Vertices[3 * v], &m.VertexNormals[3 * v]);
    // The corner line ends in CR LF and the next in LF alone, so both kinds of line end are read
    // in one file. Each triangle gets the same normal 0 0 1, whether it fits or not, and the
    // normals are therefore not compared below.
    for (int t = 0; t < 4; ++t)
        text += std::to_string(m.Triangles[3 * t]) + " " + std::to_string(m.Triangles[3 * t + 1]) + " " +
                std::to_string(m.Triangles[3 * t + 2]) + "\r\n 0 0 1 -0.0001\n";
    WriteFile(folder.File("tetra.kivsurf"), text);
    CKivSurfFile_Implementation loaded(Wide(folder.File("tetra.kivsurf")));
    ASSERT_TRUE(loaded.LoadKivSurf());
    EXPECT_EQ(loaded.GetFormatVersion(), 1);
    EXPECT_EQ(loaded.Mesh().Neighbours, m.Neighbours);
    EXPECT_EQ(loaded.Mesh().Vertices, m.Vertices);
    EXPECT_DOUBLE_EQ(loaded.GetLengthScale(), m.LengthScale);
    EXPECT_EQ(loaded.Mesh().TriangleAreas, m.TriangleAreas);
    EXPECT_FALSE(loaded.HasOpenEdges());

    // A corner index beyond the vertices is refused.
    std::string bad = text;
    // The search includes the line break so that it finds the start of the first triangle line,
    // and the + 1 leaves that break in place. With four vertices the valid indices are 0 to 3, so
    // 4 is the first one out of range.
    bad.replace(bad.find("\n0 1 2") + 1, 5, "0 1 4");
    EXPECT_EQ(Load("bad.kivsurf", bad), std::make_pair(false, 1));
}

TEST_F(KivSurfFormat, DamagedFilesFailAndShareNothing) {
    const std::size_t groups = KivSurfShareGroupCount();
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string bytes = saved;
        bytes.replace(bytes.find(from), from.size(), to);
        return bytes;
    };
    // Overwrites four bytes inside the block, leaving the file length and the text part as they
    // are. The damage can then be noticed only by checking the block's contents.
    auto patched = [&](std::size_t blockOffset, std::int32_t value) {
        std::string bytes = saved;
        std::memcpy(bytes.data() + blockStart + blockOffset, &value, sizeof value);
        return bytes;
    };
    // Offsets in the block of 4 vertices and 4 triangles: the corners after 64 + 2 * 96 bytes,
    // the neighbours after the corners (48), normals (96) and values (32).
    const std::size_t corners = 64 + 192, neighbours = corners + 48 + 96 + 32;
    // Guards the offsets above: if the layout of the block changed, the patches would hit other
    // fields and the cases would fail for the wrong reason.
    ASSERT_EQ(std::vector<std::int32_t>(
                  1, *reinterpret_cast<const std::int32_t*>(saved.data() + blockStart + corners)),
              std::vector<std::int32_t>(1, source->Mesh().Triangles[0]));
    // The version is 3 once the FORMAT line has been read and -1 when it has not. Index 4 is just
    // beyond the four vertices or triangles. For a neighbour -1 is a legal entry meaning none, so
    // the negative case is tried on a corner.
    const struct {
        std::string name;
        std::string bytes;
        int version;
    } cases[] = {
        {"format4", replaced("FORMAT 3", "FORMAT 4"), 4},
        {"noformat", replaced("FORMAT 3", "VERSION 3"), -1},
        {"sizeplus", replaced("BINARY_BLOCK_SIZE 512", "BINARY_BLOCK_SIZE 513"), 3},
        {"sizeminus", replaced("BINARY_BLOCK_SIZE 512", "BINARY_BLOCK_SIZE 511"), 3},
        {"cut", saved.substr(0, saved.size() - 8), 3},
        {"corner", patched(corners + 4, 4), 3},
        {"negativecorner", patched(corners, -1), 3},
        {"neighbour", patched(neighbours + 8, 4), 3},
        {"blockcount", patched(0, 1000000), 3},
        {"empty", "", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(c.name, c.bytes), std::make_pair(false, c.version));
        // A failed load must not leave a group behind, or the next object of that name would join
        // it and take over unusable arrays.
        EXPECT_EQ(KivSurfShareGroupCount(), groups);
        // A second object of the same name reads the file itself, and fails too.
        CKivSurfFile_Implementation again(Wide(folder.File(c.name)));
        EXPECT_FALSE(again.LoadKivSurf());
        EXPECT_FALSE(again.GetSharesData());
    }
    CKivSurfFile_Implementation missing(Wide(folder.File("missing.kivsurf3")));
    EXPECT_FALSE(missing.LoadKivSurf());
    CKivSurfFile_Implementation unnamed(u"");
    EXPECT_FALSE(unnamed.LoadKivSurf());
    // Saving does not create missing folders; it reports failure.
    const std::u16string folderName = Wide(folder.File("no/such/folder.kivsurf3"));
    EXPECT_FALSE(source->SaveKivSurf(&folderName));
}

TEST_F(KivSurfFormat, ObjectsOfOneFileShareOneRead) {
    const std::size_t groups = KivSurfShareGroupCount();
    const std::string path = folder.File("tetra.kivsurf3");
    // Held by pointer so that it can be destroyed before the second object, which is what the test
    // needs further down.
    auto first = std::make_unique<CKivSurfFile_Implementation>(Wide(path));
    ASSERT_TRUE(first->LoadKivSurf());
    // The file goes: the second object reads nothing.
    std::filesystem::remove(path);
    CKivSurfFile_Implementation second(Wide(path));
    ASSERT_TRUE(second.LoadKivSurf());
    // The object that read the file counts as the holder of the arrays and answers false; one that
    // joined later answers true. Both point to the same memory.
    EXPECT_TRUE(second.GetSharesData());
    EXPECT_FALSE(first->GetSharesData());
    EXPECT_EQ(second.GetVertices(), first->GetVertices());
    EXPECT_EQ(KivSurfShareGroupCount(), groups + 1);
    // Destroying the holder must hand the arrays to a remaining member. Freeing them here would
    // leave the second object with dangling pointers.
    first.reset();
    // The arrays stay valid for the second, which now holds them for the group.
    EXPECT_FALSE(second.GetSharesData());
    ExpectSameSurface(second.Mesh(), source->Mesh());
    EXPECT_EQ(KivSurfShareGroupCount(), groups + 1);
    {
        // A third joins the group that remains.
        CKivSurfFile_Implementation third(Wide(path));
        ASSERT_TRUE(third.LoadKivSurf());
        EXPECT_EQ(third.GetVertices(), second.GetVertices());
        // A copy never joins.
        CKivSurfFile_Implementation copy(third);
        // Copying yields private arrays outside the group, and a format version of -1 because the
        // copy was not itself read from a file.
        EXPECT_NE(copy.GetVertices(), third.GetVertices());
        EXPECT_FALSE(copy.GetSharesData());
        EXPECT_EQ(copy.GetFormatVersion(), -1);
    }
    EXPECT_EQ(KivSurfShareGroupCount(), groups + 1);
}

TEST_F(KivSurfFormat, TheSourceStampTravelsThroughTheFileAndOldFilesHaveNone) {
    const std::string path = folder.File("tetra.kivsurf3");
    const std::optional<SurfaceSourceStamp> stl = FileSourceStamp(Wide(DataFile("tetra_text.stl")));
    ASSERT_TRUE(stl.has_value());
    EXPECT_EQ(source->GetSourceStamp(), stl);
    // Reads the stamp straight from the named file, without an object and without loading the
    // geometry into one.
    EXPECT_EQ(CKivSurfFile_Implementation::ReadSourceStamp(Wide(path)), stl);
    {
        CKivSurfFile_Implementation loaded(Wide(path));
        ASSERT_TRUE(loaded.LoadKivSurf());
        EXPECT_EQ(loaded.GetSourceStamp(), stl);
        // A member of the share group has the stamp of the file it shares.
        CKivSurfFile_Implementation joined(Wide(path));
        ASSERT_TRUE(joined.LoadKivSurf());
        EXPECT_TRUE(joined.GetSharesData());
        EXPECT_EQ(joined.GetSourceStamp(), stl);
    }
    // A file of an older version (its first line "KIVSURF" alone, CR LF or a foreign word on it)
    // loads as before and has no stamp; saving it again writes none.
    const std::string body = saved.substr(saved.find("FORMAT"));
    for (const std::string first : {"KIVSURF\n", "KIVSURF\r\n", "KIVSURF converted by hand\n"}) {
        SCOPED_TRACE(first);
        WriteFile(folder.File("old.kivsurf3"), first + body);
        CKivSurfFile_Implementation old(Wide(folder.File("old.kivsurf3")));
        ASSERT_TRUE(old.LoadKivSurf()) << old.GetLoadFailure();
        ExpectSameSurface(old.Mesh(), source->Mesh());
        EXPECT_EQ(old.GetSourceStamp(), std::nullopt);
        EXPECT_EQ(CKivSurfFile_Implementation::ReadSourceStamp(Wide(folder.File("old.kivsurf3"))),
                  std::nullopt);
        const std::u16string again = Wide(folder.File("again.kivsurf3"));
        ASSERT_TRUE(old.SaveKivSurf(&again));
        // The surface had no stamp to pass on, so the first line is the bare word, even where the
        // old file carried other words behind it.
        EXPECT_TRUE(ReadFile(folder.File("again.kivsurf3")).starts_with("KIVSURF\nFORMAT 3\n"));
    }
    // A stamp line with CR LF is read too.
    std::string crlf = saved;
    // Inserted before the first line break, so only the stamp line ends in CR LF.
    crlf.insert(crlf.find('\n'), "\r");
    WriteFile(folder.File("crlf.kivsurf3"), crlf);
    EXPECT_EQ(CKivSurfFile_Implementation::ReadSourceStamp(Wide(folder.File("crlf.kivsurf3"))), stl);
    EXPECT_EQ(CKivSurfFile_Implementation::ReadSourceStamp(Wide(folder.File("missing.kivsurf3"))),
              std::nullopt);
    // Nothing is left beside the saved files.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        EXPECT_EQ(entry.path().extension(), ".kivsurf3") << entry.path();
}

TEST_F(KivSurfFormat, AFileWrittenAgainIsReadAgainNotShared) {
    const std::string path = folder.File("tetra.kivsurf3");
    // Stays alive throughout, so its group still exists under this name when the file is replaced.
    // The name alone must not decide about sharing, though a file that is merely gone does not
    // keep others from joining.
    CKivSurfFile_Implementation first(Wide(path));
    ASSERT_TRUE(first.LoadKivSurf());
    // Another surface is written to the same name while the first object holds the old one.
    const auto single = LoadedSTL(DataFile("single_triangle.stl"));
    const std::u16string name = Wide(path);
    ASSERT_TRUE(single->SaveKivSurf(&name));
    CKivSurfFile_Implementation second(Wide(path));
    ASSERT_TRUE(second.LoadKivSurf());
    // Sharing here would return the four old triangles instead of the one now in the file.
    EXPECT_FALSE(second.GetSharesData());
    EXPECT_EQ(second.GetNumTriangles(), 1);
    EXPECT_EQ(second.GetSourceStamp(), FileSourceStamp(Wide(DataFile("single_triangle.stl"))));
    // The first keeps what it read.
    EXPECT_EQ(first.GetNumTriangles(), 4);
    ExpectSameSurface(first.Mesh(), source->Mesh());
}

TEST_F(KivSurfFormat, DamagedFilesSayWhy) {
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string bytes = saved;
        bytes.replace(bytes.find(from), from.size(), to);
        return bytes;
    };
    double nan = std::numeric_limits<double>::quiet_NaN();
    std::string nanVertex = saved;
    // Vertices start 64 bytes into the block, so 8 more hits the y of the first vertex. Sizes and
    // counts stay right, which leaves the check of the numbers themselves to refuse the file.
    std::memcpy(nanVertex.data() + blockStart + 64 + 8, &nan, sizeof nan);
    const struct {
        std::string name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"format4", replaced("FORMAT 3", "FORMAT 4"), "the format version 4 is not one of 1 to 3"},
        {"noformat", replaced("FORMAT 3", "VERSION 3"), "the second line does not begin with 'FORMAT'"},
        {"sizeplus", replaced("BINARY_BLOCK_SIZE 512", "BINARY_BLOCK_SIZE 513"),
         "the block size 513 does not match the counts (512 bytes)"},
        {"cut", saved.substr(0, saved.size() - 8), "the file ends inside the binary block"},
        {"nanvertex", nanVertex, "a vertex coordinate is not a finite number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(folder.File(c.name), c.bytes);
        CKivSurfFile_Implementation surface(Wide(folder.File(c.name)));
        EXPECT_FALSE(surface.LoadKivSurf());
        // Here the whole message is compared, unlike in the STL test, where a part is enough.
        EXPECT_EQ(surface.GetLoadFailure(), c.reason);
    }
    // Neither a missing file nor a folder of that name can be read (a folder once sized the
    // read buffer from its bogus length and aborted).
    std::filesystem::create_directories(folder.File("folder.kivsurf3"));
    for (const char* name : {"missing.kivsurf3", "folder.kivsurf3"}) {
        CKivSurfFile_Implementation surface(Wide(folder.File(name)));
        EXPECT_FALSE(surface.LoadKivSurf()) << name;
        EXPECT_EQ(surface.GetLoadFailure(), "the file cannot be read") << name;
        EXPECT_EQ(CKivSurfFile_Implementation::ReadSourceStamp(Wide(folder.File(name))), std::nullopt);
    }
}

TEST_F(KivSurfFormat, ReadBackOfSTLWriters) {
    std::ostringstream text;
    // A null format selects the default number format, and a null header in the binary writer
    // selects the default header.
    ASSERT_TRUE(source->WriteSTLText(text, "tetra", nullptr));
    WriteFile(folder.File("written_text.stl"), text.str());
    std::ostringstream binary;
    ASSERT_TRUE(source->WriteSTLBinary(binary, nullptr));
    WriteFile(folder.File("written_binary.stl"), binary.str());
    EXPECT_EQ(binary.str().size(), 84u + 4 * 50);
    EXPECT_EQ(binary.str().substr(0, 80),
              std::string("Binary STL file exported from Kivano") + std::string(44, '\0'));

    std::pair<std::uint32_t, bool> count;
    std::vector<double> corners, normals;
    // The corners of the original file serve as the expected values, so the order of triangles and
    // of their corners must survive loading and writing.
    ASSERT_TRUE(ReadStlFacets(Wide(DataFile("tetra_text.stl")), count, corners, normals));
    for (const std::string kind : {"text", "binary"}) {
        SCOPED_TRACE(kind);
        const std::string output = RunScript("read-stl '" + folder.File("written_" + kind + ".stl") + "'");
        std::istringstream in(output);
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(line, kind + " 4");
        // The script prints an additional line for text files, the one with 'solid'; it has to be
        // consumed before the facet lines.
        if (kind == "text") {
            std::getline(in, line);
            EXPECT_EQ(line, "first solid tetra");
        }
        for (int t = 0; t < 4; ++t) {
            ASSERT_TRUE(std::getline(in, line));
            // Twelve numbers per facet, the normal first, so the corners start at index 3.
            const std::vector<double> facet = Numbers(line);
            ASSERT_EQ(facet.size(), 12u);
            for (int k = 0; k < 9; ++k) {
                const double expected = corners[9 * t + k];
                // Binary STL stores 32-bit floats, so the expected value is rounded to a float
                // before comparing; the text writer has enough digits to return these values
                // exactly.
                EXPECT_EQ(facet[3 + k],
                          kind == "binary" ? static_cast<double>(static_cast<float>(expected)) : expected);
            }
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(facet[k], source->Mesh().TriangleNormals[3 * t + k], 1e-7);
        }
    }
    EXPECT_TRUE(text.str().starts_with("solid tetra\nfacet normal    0.000000000000000e+00    0.000000000"));
    EXPECT_NE(text.str().find("\n  outer loop\n    vertex    0.000000000000000e+00"), std::string::npos);
    EXPECT_TRUE(text.str().ends_with("e+00\n  endloop\nendfacet\nendsolid tetra\n"));
}

TEST_F(KivSurfFormat, WritersHeaderFormatAndOrientation) {
    const std::string header(100, 'h');
    std::ostringstream binary;
    ASSERT_TRUE(source->WriteSTLBinary(binary, header.c_str()));
    // A header of 100 characters is cut to the 80 the format allows, so the count still starts at
    // byte 80. It is 4, lowest byte first; the explicit length keeps the zero bytes, at which a C
    // string would end.
    EXPECT_EQ(binary.str().substr(0, 84), std::string(80, 'h') + std::string("\x04\0\0\0", 4));

    // The format must hold exactly one conversion for a floating-point number. A wrong kind or a
    // second one would make printf read arguments that were not passed, so it is refused before a
    // single character is written.
    for (const char* bad : {"%d", "%s", "%f %f", "no conversion"}) {
        std::ostringstream out;
        EXPECT_FALSE(source->WriteSTLText(out, nullptr, bad)) << bad;
        EXPECT_TRUE(out.str().empty()) << bad;
    }
    std::ostringstream plain;
    // The format brings its own leading blank, since the writer puts none between the numbers.
    // Without a name the first line is 'solid' alone.
    ASSERT_TRUE(source->WriteSTLText(plain, nullptr, " %g"));
    EXPECT_EQ(plain.str().substr(0, 30), "solid\nfacet normal 0 0 -1\n  ou");

    // Mirrored through z: the corners are written reversed and the normals stay outward.
    const double mirror[] = {1, 1, -1};
    // One negative factor turns the orientation over while the stored corner order stays, so the
    // stored order now runs clockwise seen from outside. UpdateGeometry has to follow before the
    // normals are used.
    source->Scale(mirror);
    source->UpdateGeometry();
    EXPECT_TRUE(NormalsOutward(source->Mesh()));
    std::ostringstream mirrored;
    ASSERT_TRUE(source->WriteSTLBinary(mirrored, nullptr));
    WriteFile(folder.File("mirrored.stl"), mirrored.str());
    const std::string output = RunScript("read-stl '" + folder.File("mirrored.stl") + "'");
    std::istringstream in(output);
    std::string line;
    std::getline(in, line);
    const KivSurfMesh& m = source->Mesh();
    for (int t = 0; t < 4; ++t) {
        ASSERT_TRUE(std::getline(in, line));
        const std::vector<double> facet = Numbers(line);
        // Written corner c is stored corner 2 - c, so corners 0, 1, 2 come out as 2, 1, 0. The
        // coordinates are 0, 1 and -1, which floats hold exactly, so equality is a fair test.
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(facet[3 + 3 * c + k], m.Vertices[3 * m.Triangles[3 * t + 2 - c] + k]);
        // The written order runs counter-clockwise about the written (outward) normal.
        double e1[3], e2[3], n[3];
        // The two sides leave the first written corner, at index 3, towards the second at 6 and
        // the third at 9. Their cross product points to the side from which the corners run
        // counter-clockwise.
        for (int k = 0; k < 3; ++k) {
            e1[k] = facet[6 + k] - facet[3 + k];
            e2[k] = facet[9 + k] - facet[3 + k];
        }
        n[0] = e1[1] * e2[2] - e1[2] * e2[1];
        n[1] = e1[2] * e2[0] - e1[0] * e2[2];
        n[2] = e1[0] * e2[1] - e1[1] * e2[0];
        // The product is not scaled to unit length, so just its sign is checked against the
        // written normal.
        EXPECT_GT(Dot3(n, &facet[0]), 0);
    }
}

} // namespace
