// Surface drawings of a loaded model: the meshes of numpy-stl's fixtures with their facet counts,
// scaled vertices and corner order, their normals (flat, smooth, creased) against numpy, the
// normal lines, the empty mesh, and every scene piece following a change of the surface.

#include "KivModelLib/tests/MechTestSupport.h"
#include "KivModelLib/tests/surfaces/SurfaceDrawingFixtures.h"

#include "KivModelLib/surfaces/KivDrawSurf.h"
#include "KivModelLib/surfaces/ZEPDrawSurf.h"
#include "KivModelLib/surfaces/ZEPPrimitiveGeometry.h"
#include "RUzod/geometry/KivSurfFile.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/Geometry>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ZEP;
using mechtest::Loaded;

// The mesh's corners (9 floats per triangle) and normals.
std::vector<double> Corners(const osg::Geometry& geometry) {
    std::vector<double> values;
    const auto* points = dynamic_cast<const osg::Vec3Array*>(geometry.getVertexArray());
    // An array of another type, or none, gives an empty list, so the size checks of the callers
    // fail in place of a crash here.
    if (points == nullptr)
        return values;
    for (const osg::Vec3f& p : *points)
        values.insert(values.end(), {p.x(), p.y(), p.z()});
    return values;
}

// Lists the normals in the layout of Corners, so that with one normal per corner the same index
// means the same triangle, corner and axis in both lists.
std::vector<double> CornerNormals(const osg::Geometry& geometry) {
    std::vector<double> values;
    const auto* normals = dynamic_cast<const osg::Vec3Array*>(geometry.getNormalArray());
    if (normals == nullptr)
        return values;
    for (const osg::Vec3f& n : *normals)
        values.insert(values.end(), {n.x(), n.y(), n.z()});
    return values;
}

// Loads models of one shape, a frame F with drawings in it, and builds their scene objects.
// Drawing and Build take the name below F, so "S" stands for the path F.S.
class KivDrawSurfTest : public mechtest::MechAppTest {
protected:
    void SetUp() override {
        MechAppTest::SetUp();
        surfdraw::WriteFixtures(folder);
    }
    // The scene objects go before the base part, which still holds the model that their drawings
    // belong to.
    void TearDown() override {
        built.clear();
        MechAppTest::TearDown();
    }
    // A model with a fixed frame F holding the drawings' declarations.
    std::optional<AUsrIO::AStdUsrMsg> LoadDrawings(const std::string& drawings,
                                                   const std::string& frame = "") {
        // The frame's own members come before the drawings in the text. "Sc" is declared in each
        // model made here, so a test may bind a scale to Main.Sc without adding a declaration.
        return LoadText("model.kiv", "Main = {\n  KivVec3 Sc = DesignVar({1.0, 1.0, 1.0});\n"
                                     "  KivFixedRefFrame F = {\n" +
                                         frame + drawings + "  };\n};\n");
    }
    KivDrawSurf& Drawing(const std::string& name) { return Get<KivDrawSurf>(("F." + name).c_str()); }
    // Makes a new scene object, runs one update so that its mesh can be read, and keeps it in
    // "built". The result is null if the drawing made another type of object.
    ZEPDrawSurf* Build(const std::string& name) {
        KivDrawSurf& drawing = Drawing(name);
        built.emplace_back(drawing.BuildSceneComposite(&container, nullptr, false));
        auto* object = dynamic_cast<ZEPDrawSurf*>(built.back().get());
        if (object != nullptr)
            object->Update(true, false, false);
        return object;
    }
    // Changes a design variable as a whole: the three components go into a copy, the copy is
    // written back once, and the model is re-evaluated. Scene objects are not touched, so a test
    // has to call their Update to see the change there. The function returns void because the
    // ASSERT macros need that; a failure leaves this function and not the calling test.
    void SetVector(const char* path, double x, double y, double z) {
        auto& value = Get<KivVec3>(path);
        std::unique_ptr<AData> changed = value.NewDataCopy();
        const double values[3] = {x, y, z};
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(changed->SetDouble(values[k], k), IKivano::IADataDone);
        ASSERT_EQ(value.SetValue(changed.get(), false), 0);
        app->GetMainFolder().ReevaluateValues();
    }

    ZEPContainer container;
    // Stands after the container so that the objects are destroyed first.
    std::vector<std::unique_ptr<ZEPObject>> built;
};

// A float of magnitude up to 3 is within 3 · 2^-24 of its double; the products scale · vertex are
// rounded once more.
constexpr double kSurfFloatTolerance = 4e-7;

TEST_F(KivDrawSurfTest, TheMeshHoldsNumpyStlsFacetsScaledWithTheCornerOrderOfTheScale) {
    const struct Case {
        const char* file;
        std::array<double, 3> scale;
    } cases[] = {
        {"cube_binary.stl", {1, 1, 1}}, {"cube_ascii.stl", {2, 0.5, 3}}, {"capitals.stl", {1, 1, 1}},
        {"icosphere.stl", {1, 1, -1}},  {"cube_binary.stl", {1, 1, -1}}, {"cube_ascii.stl", {-1, -2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " scaled " + std::to_string(c.scale[0]) + " " +
                     std::to_string(c.scale[1]) + " " + std::to_string(c.scale[2]));
        const surfdraw::StlFacets facets = surfdraw::ReadFacets(folder / c.file);
        ASSERT_GT(facets.count, 0);
        // to_string writes six decimals, 0.5 as 0.500000, which keeps these scales exactly; a
        // factor with more digits would reach the model rounded, while the expected corners use
        // the full value.
        const std::string scale = "{" + std::to_string(c.scale[0]) + ", " + std::to_string(c.scale[1]) +
                                  ", " + std::to_string(c.scale[2]) + "}";
        ASSERT_TRUE(Loaded(LoadDrawings(std::string("    KivDrawSurf S = { FileName = \"") + c.file +
                                        "\"; ScaleXYZ = " + scale + "; };\n")));
        ZEPDrawSurf* object = Build("S");
        ASSERT_NE(object, nullptr);
        const osg::Geometry* geometry = object->GetSurfacePrimitive()->GetGeometry();
        const std::vector<double> corners = Corners(*geometry);
        ASSERT_EQ(corners.size(), 9u * static_cast<std::size_t>(facets.count));
        const auto* draw = dynamic_cast<const osg::DrawArrays*>(geometry->getPrimitiveSet(0));
        ASSERT_NE(draw, nullptr);
        EXPECT_EQ(draw->getCount(), 3 * facets.count);
        // The sign of the product decides the order. {-1, -2, 1} gives 2 and keeps the file's
        // order, {1, 1, -1} gives -1 and reverses it.
        const bool reversed = c.scale[0] * c.scale[1] * c.scale[2] < 0;
        for (int t = 0; t < facets.count; ++t)
            for (int i = 0; i < 3; ++i) {
                // The middle corner keeps its place and the outer two swap, which reverses the
                // sense of rotation.
                const int k = reversed ? 2 - i : i;
                for (int a = 0; a < 3; ++a) {
                    const double expected = c.scale[a] * facets.corners[9 * t + 3 * k + a];
                    ASSERT_NEAR(corners[9 * t + 3 * i + a], expected,
                                kSurfFloatTolerance * std::max(1.0, std::abs(expected)))
                        << "triangle " << t << " corner " << i;
                }
            }
        // The next round loads a model of its own, so this one is closed first; the geometry
        // pointers of this round are not used after it.
        Close();
    }
}

TEST_F(KivDrawSurfTest, TheNormalsAreNumpysFlatSmoothAndCreasedNormals) {
    // $F stands for the mesh file and is replaced before each load. "Flat" switches creasing on as
    // well and is still expected to be flat, so switched-off smoothing takes precedence over
    // creasing.
    const std::string drawings =
        "    KivDrawSurf Flat = { FileName = \"$F\"; KivStyleDrawMaterial1 M = { EnableSmoothing = Off; "
        "EnableCreasing = On; }; };\n"
        "    KivDrawSurf Smooth = { FileName = \"$F\"; };\n"
        "    KivDrawSurf Crease0 = { FileName = \"$F\"; KivStyleDrawMaterial1 M = { EnableCreasing = On; "
        "CreasingAngle = 0.0; }; };\n"
        "    KivDrawSurf Crease = { FileName = \"$F\"; KivStyleDrawMaterial1 M = { EnableCreasing = On; "
        "CreasingAngle = 0.523; }; };\n";
    for (const char* file : {"cube_binary.stl", "icosphere.stl"}) {
        std::string text = drawings;
        // The search restarts from the beginning after each replacement. It ends because the file
        // names put in do not contain $F themselves.
        for (std::size_t at; (at = text.find("$F")) != std::string::npos;)
            text.replace(at, 2, file);
        ASSERT_TRUE(Loaded(LoadDrawings(text)));
        const struct Mode {
            const char* drawing;
            const char* mode;
            double angle;
        } modes[] = {{"Flat", "flat", 0},
                     {"Smooth", "smooth", 0},
                     {"Crease0", "crease", 0},
                     {"Crease", "crease", 0.523}};
        // Filled in the order of the modes above, which the comparisons after the loop rely on: 0
        // is flat, 1 smooth, 2 the crease angle 0 and 3 the crease angle 0.523.
        std::vector<std::vector<double>> shown;
        for (const Mode& m : modes) {
            SCOPED_TRACE(std::string(file) + " " + m.drawing);
            const std::vector<double> expected = surfdraw::ReferenceNormals(folder / file, m.mode, m.angle);
            ZEPDrawSurf* object = Build(m.drawing);
            ASSERT_NE(object, nullptr);
            const std::vector<double> normals = CornerNormals(*object->GetSurfacePrimitive()->GetGeometry());
            ASSERT_EQ(normals.size(), expected.size());
            // Two empty lists would have equal sizes and pass the component loop without a single
            // comparison.
            ASSERT_FALSE(normals.empty());
            // Unit normals from float corners: each component within a few float roundings.
            for (std::size_t i = 0; i < normals.size(); ++i)
                ASSERT_NEAR(normals[i], expected[i], 1e-6) << "component " << i;
            shown.push_back(normals);
        }
        // The modes differ on these meshes where they should: flat and smooth everywhere, the
        // crease angle 0 is flat, 0.523 keeps the cube's edges and smooths the sphere.
        EXPECT_NE(shown[0], shown[1]);
        // Compared without a tolerance, unlike the reference above: an angle of 0 has to lead to
        // the very same floats as flat drawing.
        EXPECT_EQ(shown[2], shown[0]);
        // Neighbouring faces of the cube meet at 1.571 radians, well over 0.523, and the two
        // halves of a face share one direction, so creasing changes nothing. On the sphere it may
        // smooth, and no equality is demanded there.
        if (std::string(file) == "cube_binary.stl") {
            EXPECT_EQ(shown[3], shown[0]);
        }
        Close();
    }
}

TEST_F(KivDrawSurfTest, AMirroredSurfaceIsDrawnWithReversedCornersAndOutwardNormals) {
    ASSERT_TRUE(
        Loaded(LoadDrawings("    KivDrawSurf S = { FileName = \"cube_binary.stl\"; ScaleXYZ = {1, 1, -1}; "
                            "KivStyleDrawMaterial1 M = { EnableSmoothing = Off; }; };\n")));
    // The scale's product is 1 · 1 · -1 = -1, and the surface records the mirroring as a false
    // orientation. The test depends on this case being the mirrored one.
    ASSERT_FALSE(Drawing("S").GetCurrentSurface()->GetOrientation());
    ZEPDrawSurf* object = Build("S");
    const osg::Geometry* geometry = object->GetSurfacePrimitive()->GetGeometry();
    const std::vector<double> c = Corners(*geometry);
    const std::vector<double> n = CornerNormals(*geometry);
    // 12 triangles with 9 floats each; the loop below indexes up to 107.
    ASSERT_EQ(c.size(), 108u);
    // The scale -1 moves the cube's z range from [0, 1] to [-1, 0], which puts its centre at z =
    // -0.5.
    const osg::Vec3d centre(0.5, 0.5, -0.5);
    for (std::size_t t = 0; t < 12; ++t) {
        const osg::Vec3d a(c[9 * t], c[9 * t + 1], c[9 * t + 2]), b(c[9 * t + 3], c[9 * t + 4], c[9 * t + 5]),
            d(c[9 * t + 6], c[9 * t + 7], c[9 * t + 8]);
        // The cross product of two edges points to the side from which the corners run
        // counter-clockwise. For (0, 0, 0), (1, 0, 0), (0, 1, 0) it is (0, 0, 1).
        const osg::Vec3d front = (b - a) ^ (d - a);
        // From the cube's centre to the triangle's centre. On a convex body this points outward,
        // so the sign of a dot product with it is enough and no length has to be known.
        const osg::Vec3d outward = (a + b + d) / 3.0 - centre;
        // The first corner's normal speaks for the triangle, because with smoothing off the three
        // corners share the facet's normal.
        const osg::Vec3d normal(n[9 * t], n[9 * t + 1], n[9 * t + 2]);
        // Corner order and normal are checked apart, since either could be reversed without the
        // other: the first decides which side is the front, the second how it is lit.
        EXPECT_GT(front * outward, 0.0) << "triangle " << t << " faces inward";
        EXPECT_GT(normal * outward, 0.0) << "triangle " << t << " normal points inward";
    }
}

TEST_F(KivDrawSurfTest, NormalLinesAreATenthOfTheVertexNormalsAndAreAddedOnce) {
    ASSERT_TRUE(Loaded(LoadDrawings("    KivDrawSurf S = { FileName = \"icosphere.stl\"; };\n")));
    ZEPDrawSurf* object = Build("S");
    ASSERT_FALSE(object->AreNormalsShown());
    object->ShowNormals();
    ZEPPrimitiveGeometry* lines = object->GetNormalsPrimitive();
    ASSERT_NE(lines, nullptr);
    object->ShowNormals();
    EXPECT_EQ(object->GetNormalsPrimitive(), lines);
    // The surface's primitive and one set of lines; a second set from the repeated call would make
    // this 3.
    EXPECT_EQ(object->GetChildren().size(), 2u);
    RUzod::CKivSurfFile* surface = Drawing("S").GetCurrentSurface();
    const int n = surface->GetNumVertices();
    const std::vector<double> points = Corners(*lines->GetGeometry());
    // n starting points followed by n end points, three floats each. Here there is one line per
    // vertex of the surface and not one per corner of a triangle.
    ASSERT_EQ(points.size(), 6u * static_cast<std::size_t>(n));
    ASSERT_EQ(lines->GetGeometry()->getNumPrimitiveSets(), static_cast<unsigned>(n));
    for (int i = 0; i < n; ++i)
        for (int a = 0; a < 3; ++a) {
            // A difference of two floats near 1: within 2 · 2^-24.
            EXPECT_NEAR(points[3 * (n + i) + a] - points[3 * i + a],
                        0.1 * surface->GetVertexNormals()[3 * i + a], 2.5e-7);
        }
    // The set with index 1 joins vertex 1 with its end point n places further on. With 42 vertices
    // it would hold the indices 1 and 43.
    const auto* first = dynamic_cast<const osg::DrawElementsUInt*>(lines->GetGeometry()->getPrimitiveSet(1));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ((std::vector<unsigned>(first->begin(), first->end())),
              (std::vector<unsigned>{1u, static_cast<unsigned>(n) + 1}));
    object->HideNormals();
    EXPECT_EQ(object->GetNormalsPrimitive(), nullptr);
    EXPECT_EQ(object->GetChildren().size(), 1u);
}

// Calls the mesh builder directly, with neither a model nor a fixture file, on a surface that
// holds no triangles.
TEST(SurfaceMeshTest, ZeroTrianglesGiveAnEmptyGeometryWithOneDrawOfCountZero) {
    RUzod::CKivSurfFile_Implementation empty(u"");
    const osg::ref_ptr<osg::Geometry> mesh = BuildSurfaceMesh(empty, Vec3d(1, 1, 1), SurfaceMeshOptions{});
    // An empty surface still gets its draw call, with a count of 0, so code that takes primitive
    // set 0 finds one.
    ASSERT_EQ(mesh->getNumPrimitiveSets(), 1u);
    const auto* draw = dynamic_cast<const osg::DrawArrays*>(mesh->getPrimitiveSet(0));
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->getMode(), static_cast<GLenum>(GL_TRIANGLES));
    EXPECT_EQ(draw->getCount(), 0);
    EXPECT_EQ(mesh->getVertexArray()->getNumElements(), 0u);
}

TEST_F(KivDrawSurfTest, EveryScenePieceFollowsEachChangeOfTheSurface) {
    ASSERT_FALSE(
        LoadDrawings("    KivDrawSurf S = { FileName = \"cube_binary.stl\"; ScaleXYZ = Main.Sc; };\n")
            .has_value())
        << log.Text();
    ZEPDrawSurf* object = Build("S");
    object->ShowNormals();
    // Starts below any vertex of these meshes, so the first point replaces it. The cast is
    // dereferenced unchecked, which requires a geometry with a Vec3Array of vertices.
    const auto largestX = [](const osg::Geometry* geometry) {
        double x = -1e30;
        for (const osg::Vec3f& p : *dynamic_cast<const osg::Vec3Array*>(geometry->getVertexArray()))
            x = std::max(x, static_cast<double>(p.x()));
        return x;
    };
    // A new scale: one update rebuilds the mesh and the normal lines.
    SetVector("Sc", 2.0, 1.0, 1.0);
    // SetVector has changed the model alone; this one call has to bring both the mesh and the
    // lines up to date.
    object->Update(true, false, false);
    EXPECT_EQ(largestX(object->GetSurfacePrimitive()->GetGeometry()), 2.0);
    // The normal lines start at the vertices and end a tenth of a normal further.
    EXPECT_NEAR(largestX(object->GetNormalsPrimitive()->GetGeometry()), 2.0 + 0.1 / std::sqrt(3.0), 1e-6);
    // Back to the file's own surface: both follow again.
    SetVector("Sc", 1.0, 1.0, 1.0);
    // At the scale 1 the drawing gives up its scaled copy and returns to the surface of the file.
    // The scene therefore has to notice a change of the surface object too, not just new numbers
    // in the same one.
    EXPECT_FALSE(Drawing("S").UsesOwnSurface());
    object->Update(true, false, false);
    EXPECT_EQ(largestX(object->GetSurfacePrimitive()->GetGeometry()), 1.0);
    // The smoothed normal at a corner of the cube leans equally towards three faces, so its x is
    // 1/√3 = 0.577. A tenth of it is added to the corner: 1 + 0.0577 = 1.0577.
    EXPECT_NEAR(largestX(object->GetNormalsPrimitive()->GetGeometry()), 1.0 + 0.1 / std::sqrt(3.0), 1e-6);
    // An update without a change builds nothing.
    const int builds = object->GetSurfacePrimitive()->GetBuildCount();
    // The build counter shows what the geometry could not: a needless rebuild would give the same
    // vertices.
    object->Update(true, false, false);
    EXPECT_EQ(object->GetSurfacePrimitive()->GetBuildCount(), builds);
}

} // namespace

namespace {

// Reuses the loading and building helpers for tests of the drawing's members as a model text sets
// and reads them.
class KivDrawSurfLanguageTest : public KivDrawSurfTest {
protected:
    std::vector<double> Values(const char* path) { return Numbers(path); }
};

TEST_F(KivDrawSurfLanguageTest, TheCopyIsMadeOnlyWhenAScaleOrATransformAsksForIt) {
    // A drawing may share the file's surface until something would change its vertices. The
    // transform of the last row has a unit matrix, so its offset alone asks for the copy.
    const struct Case {
        const char* what;
        const char* members;
        bool copy;
    } cases[] = {
        {"no scale and no transform: the file's surface", "", false},
        {"an identity transform is left out", "KivFunTransform3DIdentity T = {};", false},
        {"a scale", "ScaleXYZ = {1, 2, 1};", true},
        {"a transform",
         "KivFunTransform3DLin T = { ScaleMat = {{1,0,0},{0,1,0},{0,0,1}}; Offset = {0, 0, 1}; };", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Loaded(LoadDrawings(
            std::string("    KivDrawSurf S = { FileName = \"cube_binary.stl\"; ") + c.members + " };\n")));
        KivDrawSurf& drawing = Drawing("S");
        EXPECT_EQ(drawing.UsesOwnSurface(), c.copy);
        // The load itself has already rebuilt the copy once; a drawing that shares the file's
        // surface has counted nothing.
        EXPECT_EQ(drawing.GetRebuildCount(), c.copy ? 1 : 0);
        Close();
    }
    // A second transform is refused at the configuration.
    const auto failure =
        LoadDrawings("    KivDrawSurf S = { FileName = \"cube_binary.stl\"; "
                     "KivFunTransform3DIdentity T = {}; KivFunTransform3DIdentity U = {}; };\n");
    // Both transforms are identities, which alone would not even cause a copy. Two of them are
    // refused all the same, so it is their number that counts and not their effect.
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->ToString().find("Member expectations are not satisfied"), std::string::npos)
        << failure->ToString();
}

TEST_F(KivDrawSurfLanguageTest, GetVerticesAnswersTheSurfaceDrawnAfterATransformMovedIt) {
    // V asks for vertices of a drawing that the text declares after it. Its value is right only if
    // the scaled and shifted surface exists before V is evaluated.
    ASSERT_TRUE(Loaded(LoadText("model.kiv",
                                "Main = {\n  KivVec3 Shift = DesignVar({0.0, 0.0, 1.0});\n"
                                "  KivFloat V = Main.F.S.GetVertices({0, 6});\n"
                                "  KivFixedRefFrame F = {\n"
                                "    KivDrawSurf S = { FileName = \"cube_binary.stl\"; ScaleXYZ = {2, 2, 2}; "
                                "KivFunTransform3DLin T = { ScaleMat = {{1,0,0},{0,1,0},{0,0,1}}; "
                                "Offset = Main.Shift; }; };\n  };\n};\n")));
    KivDrawSurf& drawing = Drawing("S");
    RUzod::CKivSurfFile* surface = drawing.GetCurrentSurface();
    // Vertex 0 of the file is (0, 0, 0), vertex 6 (1, 1, 1) (numpy-stl's first facet (0,0,0),
    // (0,1,0), (1,1,0), then ...): read them from the surface drawn, 2 v + Off.
    std::vector<double> expected;
    // Puts the two vertices one after the other, the order in which GetVertices answers: numbers 0
    // to 2 are vertex 0, numbers 3 to 5 vertex 6.
    for (int v : {0, 6})
        for (int k = 0; k < 3; ++k)
            expected.push_back(surface->GetVertices()[3 * v + k]);
    EXPECT_EQ(Values("V"), expected);
    EXPECT_EQ(expected[2], 1.0) << "2 (0, 0, 0) + (0, 0, 1)";
    SetVector("Shift", 0.0, 0.0, -1.0);
    // One rebuild came from the load and one from the re-evaluation inside SetVector; no scene
    // object is involved.
    EXPECT_EQ(drawing.GetRebuildCount(), 2);
    const std::vector<double> moved = Values("V");
    ASSERT_EQ(moved.size(), 6u);
    EXPECT_EQ(moved[2], -1.0);
    // The shift goes from 1 to -1, so a vertex sinks by 2 whatever its height: with z = 1 in the
    // file it stood at 2 · 1 + 1 = 3 and is now at 1.
    EXPECT_EQ(moved[5], expected[5] - 2.0);
}

TEST_F(KivDrawSurfLanguageTest, ADynamicShapeIsRebuiltOncePerChangeOfItsInputs) {
    // P and Shift are separate design variables so that the offset of the drawing and the input of
    // the transform can be changed one at a time and their rebuilds counted apart.
    ASSERT_TRUE(Loaded(LoadText(
        "model.kiv", "Main = {\n  KivVec3 Shift = DesignVar({0.0, 0.0, 0.0});\n"
                     "  KivVec3 P = DesignVar({0.0, 0.0, 0.0});\n"
                     "  KivFloat V = Main.F.S.GetVertices({0});\n"
                     "  KivFixedRefFrame F = {\n"
                     "    KivDrawSurfDynShape S = { FileName = \"cube_binary.stl\"; RelPos = Main.P; "
                     "KivFunTransform3DLin T = { ScaleMat = {{1,0,0},{0,1,0},{0,0,1}}; "
                     "Offset = Main.Shift; }; };\n"
                     "    KivDrawSurfDynShape Plain = { FileName = \"cube_binary.stl\"; };\n"
                     "  };\n};\n")));
    auto& drawing = Get<KivDrawSurfDynShape>("F.S");
    auto& plain = Get<KivDrawSurfDynShape>("F.Plain");
    // The load's evaluation of "UpdDynShape" was the first: it builds, with a transform or
    // without, and counts.
    EXPECT_EQ(plain.GetRebuildCount(), 1);
    // Unlike a KivDrawSurf without scale or transform, the dynamic drawing has its own copy even
    // when nothing changes the vertices.
    EXPECT_TRUE(plain.UsesOwnSurface());
    EXPECT_EQ(drawing.GetRebuildCount(), 1);
    // The member UpdDynShape carries the count of rebuilds as its value, so it has to agree with
    // GetRebuildCount.
    EXPECT_EQ(drawing.GetUpdDynShape().Data()[0], 1);
    // Two more evaluations with unchanged inputs build nothing and count nothing.
    drawing.UpdateDynShape();
    drawing.UpdateDynShape();
    EXPECT_EQ(drawing.GetRebuildCount(), 1);
    EXPECT_EQ(drawing.GetUpdDynShape().Data()[0], 1);
    const std::int64_t before = 1;
    // RelPos alone rebuilds (the offset itself is the scene's): the re-evaluation after the
    // change evaluates the counter, and a further evaluation finds nothing new.
    SetVector("P", 0.0, 1.0, 0.0);
    // Now 2: the change of P was consumed by the re-evaluation in SetVector, before the test calls
    // UpdateDynShape itself.
    EXPECT_EQ(drawing.GetRebuildCount(), before + 1);
    drawing.UpdateDynShape();
    EXPECT_EQ(drawing.GetRebuildCount(), before + 1);
    EXPECT_EQ(drawing.GetUpdDynShape().Data()[0], 2);
    // A transform input moves the vertices, and "GetVertices" answers the moved ones.
    const std::vector<double> first = Values("V");
    SetVector("Shift", 0.0, 0.0, 5.0);
    // Now 3, one for the load, one for P and one for Shift.
    EXPECT_EQ(drawing.GetRebuildCount(), before + 2);
    // The lowest z of the cube is 0, and the shift lifts it to 5, so the bounds are renewed
    // together with the vertices.
    EXPECT_EQ(drawing.GetCurrentSurface()->GetBoundsMin()[2], 5.0);
    const std::vector<double> moved = Values("V");
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(moved.size(), 3u);
    EXPECT_EQ(moved[2], first[2] + 5.0);
    // Nothing has changed since the re-evaluation, so a direct call has to leave the count at 3.
    drawing.UpdateDynShape();
    EXPECT_EQ(drawing.GetRebuildCount(), before + 2);
}

TEST_F(KivDrawSurfLanguageTest, TheBoxIsTheSurfacesBoxTurnedByTheFrame) {
    // The Origin is far from 0 on purpose of the check: if the frame's position entered the box,
    // its corners would be off by 5, 6 and 7.
    ASSERT_TRUE(
        Loaded(LoadDrawings("    KivDrawSurf S = { FileName = \"cube_binary.stl\"; Visible = Off; };\n",
                            "    Origin = {5, 6, 7}; Axes = RotMat(pi/2, z);\n")));
    KivDrawSurf& drawing = Drawing("S");
    std::array<double, 3> min{}, max{};
    drawing.GetBoundingBox(min, max);
    // The cube [0, 1]^3 turned a quarter about z: x in [-1, 0], y in [0, 1]; no translation.
    const std::array<double, 3> expectedMin{-1, 0, 0}, expectedMax{0, 1, 1};
    for (int i = 0; i < 3; ++i) {
        // The cosine of the double nearest pi/2 is about 6e-17 and not 0, hence a small tolerance.
        // The corner (0, 1, 0) turns to (-1, 0, 0), which gives the lower x.
        EXPECT_NEAR(min[i], expectedMin[i], 1e-15);
        EXPECT_NEAR(max[i], expectedMax[i], 1e-15);
    }
    // Hidden: the scene object exists, its mesh is invisible.
    ZEPDrawSurf* object = Build("S");
    ASSERT_NE(object, nullptr);
    // Visible = Off has to reach the primitive through the update in Build, while the object
    // itself is still made and can be asked.
    EXPECT_FALSE(object->GetSurfacePrimitive()->IsVisible(CommonView));
}

} // namespace
