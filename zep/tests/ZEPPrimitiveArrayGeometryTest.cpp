// The point-cloud and normal-line leaves without a GL context: which arrays give a mesh, the
// vertices, normals and indices of the mesh, the state of the points, a rebuild from replaced or
// cleared arrays, and the placement by scale, orientation and position.

#include "zep/primitives/ZEPPrimitiveNormalGeometry.h"
#include "zep/primitives/ZEPPrimitivePointCloudGeometry.h"
#include "zep/scene/OSGLinkGeode.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/Geometry>
#include <osg/LineWidth>
#include <osg/Material>
#include <osg/MatrixTransform>
#include <osg/Point>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

using namespace ZEP;

namespace {

// Vertices are single precision: a coordinate x is stored within |x| * 2^-24 (6e-8 |x|); the
// coordinates here are at most 10, so 1e-6 holds every one of them.
constexpr double FloatTolerance = 1e-6;

// Compares a single-precision vertex with the double-precision value it was made from. The checks
// do not abort, so a wrong vertex reports each of its bad components.
void ExpectVertexNear(const osg::Vec3& actual, const Vec3d& expected) {
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], FloatTolerance) << "component " << i;
}

// The cast gives null both when there is no vertex array and when the array is of another type,
// such as double-precision vectors.
const osg::Vec3Array* Vertices(const osg::Geometry& geometry) {
    return dynamic_cast<const osg::Vec3Array*>(geometry.getVertexArray());
}

// Null here also means that no normals are bound, which the cloud test expects when it passes
// none.
const osg::Vec3Array* Normals(const osg::Geometry& geometry) {
    return dynamic_cast<const osg::Vec3Array*>(geometry.getNormalArray());
}

// Returns the indices of the geometry's single primitive set. The checks inside do not abort,
// because gtest's ASSERT macros need a function returning void; a failed cast therefore records a
// failure and returns an empty list, which then also fails the caller's comparison.
std::vector<unsigned int> Indices(const osg::Geometry& geometry, GLenum mode) {
    EXPECT_EQ(geometry.getNumPrimitiveSets(), 1u);
    const auto* elements = dynamic_cast<const osg::DrawElementsUInt*>(geometry.getPrimitiveSet(0));
    if (elements == nullptr) {
        ADD_FAILURE() << "no 32-bit index set";
        return {};
    }
    EXPECT_EQ(elements->getMode(), mode);
    // The two iterators select the vector's range constructor, so the caller gets a copy that does
    // not depend on the geometry.
    return {elements->begin(), elements->end()};
}

// The indices 0 to n - 1, so Counting(4) is {0, 1, 2, 3}. A mesh that matches it uses each vertex
// once, in stored order.
std::vector<unsigned int> Counting(unsigned int n) {
    std::vector<unsigned int> indices(n);
    for (unsigned int i = 0; i < n; ++i)
        indices[i] = i;
    return indices;
}

// Four points on the corners of a tetrahedron, with unit normals pointing away from its middle.
const std::vector<double> FourPoints = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3};
// Normal i belongs to point i. They have to stay of unit length: the segment test reads the
// lengths as distances along them, and its check of the first segment relies on the first normal
// being -x.
const std::vector<double> FourNormals = {-1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST(ZEPPrimitivePointCloudGeometry, OnlyWholeTriplesOfPointsGiveACloud) {
    // Ten doubles are three whole points and one left over. The cloud is expected to be refused
    // altogether, not cut down to three points.
    const std::vector<double> tenDoubles = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::vector<double> empty;
    const std::vector<double> twoNormals = {0, 0, 1, 0, 0, 1};
    // Two whole normals and one double left over: the remainder alone refuses the cloud, although
    // the four points that go with it are valid.
    const std::vector<double> sevenDoubles = {0, 0, 1, 0, 0, 1, 0};
    // The arrays are held by pointer, with null for an array that is not given, so the vectors
    // above must outlive the table.
    struct Case {
        std::string name;
        const std::vector<double>* points;
        const std::vector<double>* normals;
        std::optional<unsigned int> vertices; // none: no mesh
        unsigned int normalCount;
    };
    const std::vector<Case> cases = {
        {"TenDoublesAreNoCloud", &tenDoubles, nullptr, std::nullopt, 0},
        {"AnEmptyArrayIsNone", &empty, nullptr, std::nullopt, 0},
        {"NoArrayIsNone", nullptr, nullptr, std::nullopt, 0},
        {"NormalsOfAPartialTripleSpoilTheCloud", &FourPoints, &sevenDoubles, std::nullopt, 0},
        {"FourPointsWithoutNormals", &FourPoints, nullptr, 4u, 0},
        {"FourPointsWithFourNormals", &FourPoints, &FourNormals, 4u, 4},
        {"FewerNormalsAreBoundAsGiven", &FourPoints, &twoNormals, 4u, 2},
    };
    ZEPContainer container;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No Update follows, so the mesh has to be there as soon as the constructor returns.
        ZEPPrimitivePointCloudGeometry cloud(&container, nullptr, c.points, c.normals, Vec3d(1, 1, 1),
                                             Vec3d(0.2, 0.4, 0.6), true);
        if (!c.vertices) {
            EXPECT_EQ(cloud.GetGeometry(), nullptr);
            EXPECT_EQ(cloud.GetGeode()->getNumDrawables(), 0u);
            // The checks below dereference the geometry and the expected count, neither of which
            // exists in this case.
            continue;
        }
        const osg::Geometry* geometry = cloud.GetGeometry();
        ASSERT_NE(geometry, nullptr);
        EXPECT_EQ(cloud.GetGeode()->getNumDrawables(), 1u);
        const osg::Vec3Array* vertices = Vertices(*geometry);
        ASSERT_NE(vertices, nullptr);
        // Stops the test on a wrong size, since the loop below indexes the vertices without a
        // check.
        ASSERT_EQ(vertices->size(), *c.vertices);
        // Point i takes doubles 3i to 3i + 2: the last one, i = 3, reads elements 9 to 11, which
        // are (0, 0, 3).
        for (unsigned int i = 0; i < *c.vertices; ++i)
            ExpectVertexNear((*vertices)[i],
                             Vec3d((*c.points)[3 * i], (*c.points)[3 * i + 1], (*c.points)[3 * i + 2]));
        EXPECT_EQ(Indices(*geometry, GL_POINTS), Counting(*c.vertices));
        const osg::Vec3Array* normals = Normals(*geometry);
        if (c.normalCount == 0) {
            EXPECT_EQ(normals, nullptr);
        } else {
            ASSERT_NE(normals, nullptr);
            EXPECT_EQ(normals->size(), c.normalCount);
            EXPECT_EQ(normals->getBinding(), osg::Array::BIND_PER_VERTEX);
            for (unsigned int i = 0; i < c.normalCount; ++i)
                ExpectVertexNear((*normals)[i], Vec3d((*c.normals)[3 * i], (*c.normals)[3 * i + 1],
                                                      (*c.normals)[3 * i + 2]));
        }
    }
}

TEST(ZEPPrimitivePointCloudGeometry, PointsAreUnlitThreePixelsAndColoured) {
    ZEPContainer container;
    // Set before the cloud is constructed, so that the cloud gets its colour while this view is
    // the current one.
    container.SetCurrentView(CommonView);
    ZEPPrimitivePointCloudGeometry cloud(&container, nullptr, &FourPoints, nullptr, Vec3d(1, 1, 1),
                                         Vec3d(0.2, 0.4, 0.6), true);
    const osg::StateSet* state = cloud.GetGeometry()->getStateSet();
    ASSERT_NE(state, nullptr);
    // Masking with ON leaves out the override and protected bits. A mode that was never set reads
    // as INHERIT and passes this check too.
    EXPECT_EQ(state->getMode(GL_LIGHTING) & osg::StateAttribute::ON, 0u);
    EXPECT_NE(state->getMode(GL_NORMALIZE) & osg::StateAttribute::ON, 0u);
    const auto* point = dynamic_cast<const osg::Point*>(state->getAttribute(osg::StateAttribute::POINT));
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->getSize(), 3.0f);
    const auto* material =
        dynamic_cast<const osg::Material*>(state->getAttribute(osg::StateAttribute::MATERIAL));
    ASSERT_NE(material, nullptr);
    const osg::Vec4 diffuse = material->getDiffuse(osg::Material::FRONT);
    EXPECT_NEAR(diffuse.r(), 0.2, FloatTolerance);
    EXPECT_NEAR(diffuse.g(), 0.4, FloatTolerance);
    EXPECT_NEAR(diffuse.b(), 0.6, FloatTolerance);
}

// The lines need as many normals and as many lengths as points; any mismatch gives no mesh at all.
// This is stricter than the cloud, which accepts fewer normals than points.
TEST(ZEPPrimitiveNormalGeometry, OneSegmentAPointWhenTheArraysAgree) {
    const std::vector<double> threeLengths = {0.5, 1, 2};
    // The last length is 0: its segment is still made, with both ends on the point, so the count
    // stays at eight vertices.
    const std::vector<double> fourLengths = {0.5, 1, 2, 0};
    const std::vector<double> againstTheNormal = {-0.5, 1, 2, 0};
    const std::vector<double> threeNormals = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    struct Case {
        std::string name;
        const std::vector<double>* normals;
        const std::vector<double>* lengths;
        bool drawn;
    };
    const std::vector<Case> cases = {
        {"ThreeLengthsForFourPointsDrawNothing", &FourNormals, &threeLengths, false},
        {"NoLengthsDrawNothing", &FourNormals, nullptr, false},
        {"NoNormalsDrawNothing", nullptr, &fourLengths, false},
        {"ThreeNormalsForFourPointsDrawNothing", &threeNormals, &fourLengths, false},
        {"FourLengthsDrawFourSegments", &FourNormals, &fourLengths, true},
        {"ANegativeLengthRunsAgainstTheNormal", &FourNormals, &againstTheNormal, true},
    };
    ZEPContainer container;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZEPPrimitiveNormalGeometry lines(&container, nullptr, &FourPoints, c.normals, c.lengths,
                                         Vec3d(1, 1, 1), Vec3d(0, 0, 0), true);
        if (!c.drawn) {
            EXPECT_EQ(lines.GetGeometry(), nullptr);
            continue;
        }
        const osg::Geometry* geometry = lines.GetGeometry();
        ASSERT_NE(geometry, nullptr);
        const osg::Vec3Array* vertices = Vertices(*geometry);
        const osg::Vec3Array* normals = Normals(*geometry);
        ASSERT_NE(vertices, nullptr);
        ASSERT_NE(normals, nullptr);
        ASSERT_EQ(vertices->size(), 8u);
        ASSERT_EQ(normals->size(), 8u);
        EXPECT_EQ(normals->getBinding(), osg::Array::BIND_PER_VERTEX);
        // GL_LINES joins consecutive pairs, so the indices 0 to 7 in order give the segments (0,
        // 1), (2, 3), (4, 5) and (6, 7): vertex 2i is the point and 2i + 1 its tip.
        EXPECT_EQ(Indices(*geometry, GL_LINES), Counting(8));
        // For i = 2 the point (0, 2, 0), normal (0, 1, 0) and length 2 give vertex 4 at (0, 2, 0)
        // and vertex 5 at (0, 4, 0). Both ends carry the point's own normal, also when the length
        // is negative.
        for (unsigned int i = 0; i < 4; ++i) {
            const Vec3d p(FourPoints[3 * i], FourPoints[3 * i + 1], FourPoints[3 * i + 2]);
            const Vec3d n(FourNormals[3 * i], FourNormals[3 * i + 1], FourNormals[3 * i + 2]);
            ExpectVertexNear((*vertices)[2 * i], p);
            ExpectVertexNear((*vertices)[2 * i + 1], p + n * (*c.lengths)[i]);
            ExpectVertexNear((*normals)[2 * i], n);
            ExpectVertexNear((*normals)[2 * i + 1], n);
        }
        // The first point's segment: from the origin to x = -0.5 for length 0.5 along -x, to +0.5
        // for -0.5.
        EXPECT_NEAR((*vertices)[1].x(), -(*c.lengths)[0], FloatTolerance);
        const osg::StateSet* state = geometry->getStateSet();
        ASSERT_NE(state, nullptr);
        // The leaf's scale also acts on the normals; with this mode OpenGL brings them back to
        // unit length before lighting.
        EXPECT_NE(state->getMode(GL_NORMALIZE) & osg::StateAttribute::ON, 0u);
        const auto* width =
            dynamic_cast<const osg::LineWidth*>(state->getAttribute(osg::StateAttribute::LINEWIDTH));
        ASSERT_NE(width, nullptr);
        EXPECT_EQ(width->getWidth(), 1.0f);
    }
}

TEST(ZEPPrimitiveArrayGeometry, ARebuildReadsTheArraysOfThatMoment) {
    ZEPContainer container;
    container.SetCurrentView(CommonView);
    // A copy that the test can change. The cloud is given its address, so it is declared first and
    // outlives the cloud.
    std::vector<double> points = FourPoints;
    ZEPPrimitivePointCloudGeometry cloud(&container, nullptr, &points, nullptr, Vec3d(1, 1, 1),
                                         Vec3d(0.2, 0.4, 0.6), true);
    // Holding a reference keeps the first state set alive after its mesh is replaced. Otherwise a
    // new one could be allocated at the same address and the pointer comparison below would prove
    // nothing.
    osg::ref_ptr<osg::StateSet> firstState = cloud.GetGeometry()->getStateSet();

    // Without the container's rebuild flag the mesh stays as it was.
    points = {5, 5, 5};
    container.SetRebuildGeometry(false);
    cloud.Update(false, false, false);
    // Still four vertices although the vector now holds one point: the mesh has its own copy of
    // the coordinates.
    EXPECT_EQ(Vertices(*cloud.GetGeometry())->size(), 4u);

    // With it, the one point of now; the new mesh keeps the state of the old one.
    container.SetRebuildGeometry(true);
    // The container's flag is not set again further down, so the later rebuilds in this test rely
    // on it staying true.
    cloud.Update(true, false, false);
    ASSERT_NE(cloud.GetGeometry(), nullptr);
    ASSERT_EQ(Vertices(*cloud.GetGeometry())->size(), 1u);
    ExpectVertexNear((*Vertices(*cloud.GetGeometry()))[0], Vec3d(5, 5, 5));
    EXPECT_EQ(cloud.GetGeometry()->getStateSet(), firstState.get());
    EXPECT_EQ(cloud.GetGeode()->getNumDrawables(), 1u);

    // The owner clears its pointers: the next rebuild removes the mesh.
    cloud.SetPoints(nullptr);
    // The mesh, its drawable and the bounding spheres must all go together, leaving the leaf
    // itself usable for new points.
    cloud.Update(true, false, false);
    EXPECT_EQ(cloud.GetGeometry(), nullptr);
    EXPECT_EQ(cloud.GetGeode()->getNumDrawables(), 0u);
    EXPECT_TRUE(cloud.GetBoundingSpheres(false, 0.0).empty());

    // And points given again make a fresh mesh, unlit and in the leaf's colour.
    cloud.SetPoints(&FourPoints);
    cloud.Update(true, false, false);
    ASSERT_NE(cloud.GetGeometry(), nullptr);
    // There was no mesh left to take a state from, so the contents of this one are checked, not
    // its identity.
    const osg::StateSet* fresh = cloud.GetGeometry()->getStateSet();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->getMode(GL_LIGHTING) & osg::StateAttribute::ON, 0u);
    const auto* material =
        dynamic_cast<const osg::Material*>(fresh->getAttribute(osg::StateAttribute::MATERIAL));
    ASSERT_NE(material, nullptr);
    EXPECT_NEAR(material->getDiffuse(osg::Material::FRONT).b(), 0.6, FloatTolerance);
}

TEST(ZEPPrimitiveArrayGeometry, PlacedByScaleThenOrientationThenPosition) {
    ZEPContainer container;
    const std::vector<double> lengths = {1, 1, 1, 1};
    // Three different scale factors, so that a swapped axis or a wrong order of the steps changes
    // the result.
    ZEPPrimitiveNormalGeometry lines(&container, nullptr, &FourPoints, &FourNormals, &lengths, Vec3d(2, 3, 4),
                                     Vec3d(0, 0, 0), true);
    // A quarter turn about z, then a move by (1, 0, 0): (x, y, z) scaled to (2x, 3y, 4z) goes to
    // (1 - 3y, 2x, 4z).
    const double h = std::sqrt(0.5);
    // The scalar part comes first: the cosine of half the angle, then the axis times its sine.
    // Both are sqrt(0.5) for 90 degrees.
    lines.SetOrientation({h, 0.0, 0.0, h});
    lines.SetPosition({1.0, 0.0, 0.0});
    // With the container's flag off, the update below has to place the leaf without relying on a
    // rebuild of the mesh.
    container.SetRebuildGeometry(false);
    lines.Update(true, false, false);
    const osg::Matrixd& matrix = lines.GetTransform()->getMatrix();
    // Double-precision matrices of entries up to 4: rounding stays below 1e-12.
    const Vec3d placed = matrix.preMult(Vec3d(1, 1, 1));
    // (1, 1, 1) is scaled to (2, 3, 4), turned to (-3, 2, 4) and moved to (-2, 2, 4). Turning
    // before scaling would end at (-1, 3, 4) instead.
    EXPECT_NEAR(placed.x(), -2.0, 1e-12);
    EXPECT_NEAR(placed.y(), 2.0, 1e-12);
    EXPECT_NEAR(placed.z(), 4.0, 1e-12);
    // The bounding sphere follows the placed mesh: its centre is the placed centre of the mesh.
    const std::vector<BoundingSphere> spheres = lines.GetBoundingSpheres(false, 0.0);
    ASSERT_EQ(spheres.size(), 1u);
    // The geode lies below the transform, so its bound is in the mesh's own coordinates and its
    // centre has to go through the matrix before it can be compared.
    const osg::BoundingSphere bound = lines.GetGeode()->getBound();
    const Vec3d centre = matrix.preMult(Vec3d(bound.center()));
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(spheres[0].centre[i], centre[i], 1e-9);
}

} // namespace
