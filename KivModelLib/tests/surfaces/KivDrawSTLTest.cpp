// STL drawings and the scene's own STL reader: numpy-stl's fixtures read with their facet counts
// and scaled corners, the broken and missing files, the placement of the drawing and of its
// facet-normal lines, the box and the missing-file stop of the load.

#include "KivModelLib/tests/MechTestSupport.h"
#include "KivModelLib/tests/surfaces/SurfaceDrawingFixtures.h"

#include "KivModelLib/surfaces/KivDrawSTL.h"
#include "KivModelLib/surfaces/ZEPDrawSTL.h"
#include "KivModelLib/surfaces/ZEPPrimitiveSTLGeometry.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/Geometry>
#include <osg/MatrixTransform>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ZEP;
using mechtest::Loaded;

// Takes STL meshes along two routes, the reader or primitive called directly and a drawing of a
// loaded model, and compares the vertex arrays that result with the fixtures' facets or with
// positions worked out by hand. MeshPoints widens the float vertices to doubles and gives an empty
// list for an array of another type, which the size checks then report. The test class writes the
// mesh files before a model is loaded. Its Build runs the drawing's geometry update, the making of
// the scene object and a first scene update in that order, and keeps the object alive for the
// test.
std::vector<osg::Vec3d> MeshPoints(const osg::Geometry& geometry) {
    std::vector<osg::Vec3d> values;
    if (const auto* points = dynamic_cast<const osg::Vec3Array*>(geometry.getVertexArray()))
        for (const osg::Vec3f& p : *points)
            values.emplace_back(p);
    return values;
}

// A float of magnitude up to 3 is within 3 · 2^-24 of its double; the scaled corner is rounded
// once more.
constexpr double kSTLFloatTolerance = 4e-7;

// Holds the container and the scene objects for one test. The tests work with raw pointers into
// "built", so nothing may be removed from it while such a pointer is in use.
class KivDrawSTLTest : public mechtest::MechAppTest {
protected:
    // The base part runs first, since the fixtures are written into the folder that it holds.
    void SetUp() override {
        MechAppTest::SetUp();
        surfdraw::WriteFixtures(folder);
    }
    // The scene objects were built by drawings of the loaded model and refer to the container, so
    // they are destroyed before the base part ends the test.
    void TearDown() override {
        built.clear();
        MechAppTest::TearDown();
    }
    // Returns a pointer that "built" owns, or null if the drawing made an object of another type.
    // A second call for the same path makes a new object and leaves the earlier one valid, because
    // the vector moves its unique pointers and not the objects.
    ZEPDrawSTL* Build(const char* path) {
        auto& drawing = Get<KivDrawSTL>(path);
        drawing.UpdateGeometry();
        built.emplace_back(drawing.BuildSceneComposite(&container, nullptr, false));
        auto* object = dynamic_cast<ZEPDrawSTL*>(built.back().get());
        if (object != nullptr)
            object->Update(true, false, false);
        return object;
    }
    std::string File(const std::string& name) const { return (folder / name).string(); }

    ZEPContainer container;
    // Declared after the container and therefore destroyed before it, should objects still be left
    // here.
    std::vector<std::unique_ptr<ZEPObject>> built;
};

TEST_F(KivDrawSTLTest, TheScenesReaderHoldsNumpyStlsFacetsScaledWithTheCornerOrderOfTheScale) {
    // The scales cover no change, unequal factors, one negative factor, two negative factors and a
    // very small one. With {-1, -2, 1} the product is 2, so two mirrorings cancel and the corner
    // order stays that of the file.
    const struct Case {
        const char* file;
        Vec3d scale;
    } cases[] = {
        {"cube_binary.stl", {1, 1, 1}},
        {"cube_ascii.stl", {2, 0.5, 3}},
        {"capitals.stl", {1, 1, 1}},
        {"icosphere.stl", {1, 1, -1}},
        {"cube_binary.stl", {1, 1, -1}},
        {"cube_ascii.stl", {-1, -2, 1}},
        {"icosphere.stl", {0.001, 0.001, 0.001}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " scaled " + std::to_string(c.scale.x()) + " " +
                     std::to_string(c.scale.y()) + " " + std::to_string(c.scale.z()));
        const surfdraw::StlFacets facets = surfdraw::ReadFacets(folder / c.file);
        ASSERT_GT(facets.count, 0);
        std::string problem;
        const osg::ref_ptr<osg::Geometry> mesh = ReadSceneStl(File(c.file), c.scale, false, problem);
        ASSERT_NE(mesh, nullptr) << problem;
        const std::vector<osg::Vec3d> points = MeshPoints(*mesh);
        ASSERT_EQ(points.size(), 3u * static_cast<std::size_t>(facets.count));
        // One normal per corner, not per facet; otherwise normals and points could not be walked
        // with one index.
        ASSERT_EQ(mesh->getNormalArray()->getNumElements(), points.size());
        const auto* draw = dynamic_cast<const osg::DrawArrays*>(mesh->getPrimitiveSet(0));
        ASSERT_NE(draw, nullptr);
        EXPECT_EQ(draw->getCount(), 3 * facets.count);
        // An odd number of negative factors mirrors the mesh and turns its facets inside out. For
        // {1, 1, -1} the product is -1, and the reader has to answer with reversed corners.
        const bool reversed = c.scale.x() * c.scale.y() * c.scale.z() < 0;
        for (int t = 0; t < facets.count; ++t)
            for (int i = 0; i < 3; ++i) {
                // In a reversed facet corner 0 is compared with the file's corner 2, corner 1 with
                // itself and corner 2 with the file's corner 0.
                const int k = reversed ? 2 - i : i;
                for (int a = 0; a < 3; ++a) {
                    // Nine numbers per facet, three per corner: facet 1, corner 2, axis 1 is
                    // number 9 + 6 + 1 = 16. The tolerance below grows with values above 1 and
                    // stays absolute under that, which is what the scale 0.001 meets.
                    const double expected = c.scale[a] * facets.corners[9 * t + 3 * k + a];
                    ASSERT_NEAR(points[3 * t + i][a], expected,
                                kSTLFloatTolerance * std::max(1.0, std::abs(expected)))
                        << "facet " << t << " corner " << i;
                }
            }
    }
}

TEST_F(KivDrawSTLTest, BrokenAndMissingFilesGiveNoMeshAndAWarning) {
    // Two outcomes are kept apart. A file that is missing or breaks off gives no mesh and a
    // warning, while a well-formed file with no facets gives a mesh of 0 triangles and no warning,
    // marked by a null text.
    const struct Case {
        const char* what;
        std::string file;
        bool mesh;     // a mesh is built
        int triangles; // its triangles
        const char* warning;
    } cases[] = {
        {"a binary file shorter than its count", File("truncated.stl"), false, 0, "is not drawn"},
        {"a binary count of 0", File("empty.stl"), true, 0, nullptr},
        {"a missing file", File("none.stl"), false, 0, "No Stl-file with the name '"},
        {"a folder", folder.string(), false, 0, "No Stl-file with the name '"},
        {"a word of 300 characters", File("long_word.stl"), false, 0, "longer than 299 characters"},
        {"a line of 300 characters", File("long_line.stl"), false, 0, "longer than 299 characters"},
        {"a text file without facets", File("no_facets.stl"), true, 0, nullptr},
        {"a vertex without numbers", File("no_numbers.stl"), false, 0, "a vertex without three numbers"},
    };
    // A complete facet stands before the faulty line in the two files with overlong text, so the
    // reader has already accepted a triangle when it meets the fault; the mesh must still be
    // dropped as a whole.
    const std::string facet =
        "facet normal 0 0 1\n outer loop\n  vertex 0 0 0\n  vertex 1 0 0\n  vertex 0 1 0\n "
        "endloop\nendfacet\n";
    // The word has 300 characters, one more than the 299 that the warning names.
    filetest::WriteFile(folder / "long_word.stl", "solid a\n" + facet + "facet normal 0 0 1\n" +
                                                      std::string(300, 'x') + "\nendsolid a\n");
    // The 18 characters of the facet line and 300 blanks make a line of 318, although no single
    // word in it is long. This reaches the limit for lines apart from the one for words.
    filetest::WriteFile(folder / "long_line.stl", "solid a\n" + facet + "facet normal 0 0 1" +
                                                      std::string(300, ' ') + "\nendsolid a\n");
    filetest::WriteFile(folder / "no_facets.stl", "solid a\nendsolid a\n");
    filetest::WriteFile(
        folder / "no_numbers.stl",
        "solid a\nfacet normal 0 0 1\n outer loop\n  vertex a b c\n endloop\nendfacet\nendsolid a\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log grows over the whole test, so its length is marked first and the text behind the
        // mark belongs to this case. Without it a warning of an earlier case would satisfy or
        // spoil the checks.
        const std::size_t before = log.Text().size();
        ZEPPrimitiveSTLGeometry primitive(&container, nullptr, c.file, Vec3d(1, 1, 1), Vec3d(0.5, 0.5, 0.5),
                                          false, true);
        const std::string text = log.Text().substr(before);
        // Has to be an assertion that ends the test, because the next check dereferences the
        // geometry when a mesh is expected.
        ASSERT_EQ(primitive.GetGeometry() != nullptr, c.mesh);
        if (c.mesh) {
            EXPECT_EQ(primitive.GetGeometry()->getVertexArray()->getNumElements(), 3u * c.triangles);
        }
        if (c.warning != nullptr) {
            EXPECT_NE(text.find(c.warning), std::string::npos) << text;
            EXPECT_NE(text.find("WARNING"), std::string::npos) << text;
        } else {
            EXPECT_EQ(text.find("WARNING"), std::string::npos) << text;
        }
    }
    // The missing file's warning names it.
    const std::size_t before = log.Text().size();
    // The constructor alone reads the file and writes the warning; no update is needed before the
    // log is read.
    ZEPPrimitiveSTLGeometry missing(&container, nullptr, File("none.stl"), Vec3d(1, 1, 1), Vec3d(1, 1, 1),
                                    false, true);
    EXPECT_NE(log.Text().substr(before).find("WARNING  :  No Stl-file with the name '" + File("none.stl") +
                                             "' was found."),
              std::string::npos)
        << log.Text().substr(before);
}

// The same missing file that the primitive merely warns about makes the load of a model fail. The
// reason and the file name are searched for separately, so the text between them is left open.
TEST_F(KivDrawSTLTest, AMissingFileStopsTheLoad) {
    const auto failure = LoadText("model.kiv", "Main = { KivFixedRefFrame F = { KivDrawSTL S = { FileName = "
                                               "\"none.stl\"; }; }; };\n");
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->ToString().find("STL file is not found.\n"), std::string::npos) << failure->ToString();
    EXPECT_NE(failure->ToString().find("none.stl"), std::string::npos) << failure->ToString();
}

TEST_F(KivDrawSTLTest, TheDrawingIsPlacedByItsOffsetAndFrameAndItsNormalLinesLieOnItsSurface) {
    ASSERT_TRUE(Loaded(LoadText("model.kiv",
                                "Main = {\n  KivFixedRefFrame F = { Origin = {1, 2, 3}; "
                                "Axes = RotMat(pi/6, y);\n"
                                "    KivDrawSTL S = { FileName = \"cube_ascii.stl\"; ScaleXYZ = {2, 2, 2}; "
                                "RelPos = {0, 0, 1}; RelRotMat = RotMat(pi/2, z); };\n  };\n};\n")));
    ZEPDrawSTL* object = Build("F.S");
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object->GetStlPrimitive(), nullptr);
    // The offset and rotation sit in the drawing's transform and the primitive adds none of its
    // own. If both carried them, the mesh would be placed twice.
    EXPECT_TRUE(object->GetStlPrimitive()->GetTransform()->getMatrix().isIdentity());
    // A vertex v lands at R (RelRotMat (2 v) + RelPos) + r.
    const osg::Matrixd placement = object->GetTransform()->getMatrix();
    const double s = std::sin(M_PI / 6), c = std::cos(M_PI / 6);
    const auto expected = [&](const osg::Vec3d& v) {
        // For v = (1, 0, 0) this gives (0, 2, 1). The frame then turns it by 30 degrees about y
        // and adds its origin: x = 0.5 · 1 + 1 = 1.5, y = 2 + 2 = 4, z = 0.866 · 1 + 3 = 3.866.
        const osg::Vec3d inFrame(-2 * v.y(), 2 * v.x(), 2 * v.z() + 1); // a quarter about z, then RelPos
        return osg::Vec3d(c * inFrame.x() + s * inFrame.z() + 1, inFrame.y() + 2,
                          -s * inFrame.x() + c * inFrame.z() + 3);
    };
    // The mesh already holds the scaled vertices, so the transform is given 2 v and not v. preMult
    // treats the point as a row vector, the convention in which the left matrix of a product acts
    // first.
    for (const osg::Vec3d& v : {osg::Vec3d(0, 0, 0), osg::Vec3d(1, 0, 0), osg::Vec3d(1, 1, 1)})
        EXPECT_NEAR((placement.preMult(osg::Vec3d(2 * v.x(), 2 * v.y(), 2 * v.z())) - expected(v)).length(),
                    0, 1e-12);
    // The normal lines sit below the same transform, unmoved: each starts at its facet's centre,
    // on a face of the drawn cube, and is 0.003 · 2 long along the face's outward normal.
    object->ShowNormals();
    ZEPPrimitiveSTLGeometry* lines = object->GetNormalsPrimitive();
    ASSERT_NE(lines, nullptr);
    // A second call while the lines are shown has to keep the same primitive and not add another.
    object->ShowNormals();
    EXPECT_EQ(object->GetNormalsPrimitive(), lines);
    object->Update(true, false, false);
    // Where the lines are drawn, brought back into the drawing's own coordinates.
    const osg::Matrixd toWorld = lines->GetTransform()->getMatrix() * object->GetTransform()->getMatrix();
    const osg::Matrixd toDrawing = osg::Matrixd::inverse(object->GetTransform()->getMatrix());
    const std::vector<osg::Vec3d> points = MeshPoints(*lines->GetGeometry());
    // The cube has 12 facets and a line has two ends, hence 24 points, stored as start and end in
    // turn.
    ASSERT_EQ(points.size(), 24u);
    for (std::size_t i = 0; i < points.size(); i += 2) {
        const osg::Vec3d start = toDrawing.preMult(toWorld.preMult(points[i]));
        const osg::Vec3d end = toDrawing.preMult(toWorld.preMult(points[i + 1]));
        // The centre of half a cube face lies on exactly one face plane. The corners (0, 0, 2),
        // (2, 0, 2), (2, 2, 2) have the centre (4/3, 2/3, 2), where z alone counts; a count of 2
        // would be a point on an edge. The second flag is needed because a point far outside can
        // also have one coordinate at 0 or 2.
        int onFaces = 0;
        bool inside = true;
        for (int a = 0; a < 3; ++a) {
            onFaces += std::abs(start[a]) < 1e-6 || std::abs(start[a] - 2) < 1e-6;
            inside = inside && start[a] > -1e-6 && start[a] < 2 + 1e-6;
        }
        EXPECT_TRUE(onFaces == 1 && inside) << "line " << i / 2 << " starts off the drawn cube at "
                                            << start.x() << " " << start.y() << " " << start.z();
        EXPECT_NEAR((end - start).length(), 0.006, 1e-6);
        // The product of two vectors is their dot product here, and (1, 1, 1) is the centre of the
        // cube drawn with the scale 2. A positive value means that the line leads away from the
        // centre.
        EXPECT_GT((end - start) * (start - osg::Vec3d(1, 1, 1)), 0.0) << "line " << i / 2 << " points inward";
    }
    object->HideNormals();
    EXPECT_EQ(object->GetNormalsPrimitive(), nullptr);
}

TEST_F(KivDrawSTLTest, TheBoxIsTheFramesPositionAndTheScaleIsTakenAtTheBuild) {
    ASSERT_TRUE(Loaded(
        LoadText("model.kiv", "Main = {\n  KivVec3 Sc = DesignVar({1.0, 1.0, 1.0});\n"
                              "  KivFixedRefFrame F = { Origin = {1, 2, 3};\n"
                              "    KivDrawSTL S = { FileName = \"cube_binary.stl\"; ScaleXYZ = Main.Sc; };\n"
                              "  };\n};\n")));
    auto& drawing = Get<KivDrawSTL>("F.S");
    // The 9s match none of the expected corners, so a call that left the arrays untouched would be
    // noticed.
    std::array<double, 3> min{9, 9, 9}, max{9, 9, 9};
    drawing.GetBoundingBox(min, max);
    EXPECT_EQ(min, (std::array<double, 3>{0, 0, 0})) << "no frame before the scene";
    ZEPDrawSTL* object = Build("F.S");
    drawing.GetBoundingBox(min, max);
    // Both corners equal the frame's Origin: the box is a point and the extent of the mesh does
    // not enter it.
    EXPECT_EQ(min, (std::array<double, 3>{1, 2, 3}));
    EXPECT_EQ(max, (std::array<double, 3>{1, 2, 3}));
    // A later scale reaches the mesh at the next build only.
    auto& scale = Get<KivVec3>("Sc");
    // The value is changed through a copy of its data: component 0 is set in the copy, the copy is
    // written back, and the re-evaluation then carries it to what depends on it.
    std::unique_ptr<AData> changed = scale.NewDataCopy();
    ASSERT_EQ(changed->SetDouble(3.0, 0), IKivano::IADataDone);
    ASSERT_EQ(scale.SetValue(changed.get(), false), 0);
    app->GetMainFolder().ReevaluateValues();
    // Even a scene update after the re-evaluation leaves this object's mesh as it was, so its
    // largest x is still 1.
    object->Update(true, false, false);
    double largest = 0;
    for (const osg::Vec3d& p : MeshPoints(*object->GetStlPrimitive()->GetGeometry()))
        largest = std::max(largest, p.x());
    EXPECT_EQ(largest, 1.0);
    largest = 0;
    // This second build makes another object, which takes the scale as it is now: 1 · 3 = 3, exact
    // in a float. The earlier object stays in "built" with its old mesh.
    for (const osg::Vec3d& p : MeshPoints(*Build("F.S")->GetStlPrimitive()->GetGeometry()))
        largest = std::max(largest, p.x());
    EXPECT_EQ(largest, 3.0);
}

} // namespace
