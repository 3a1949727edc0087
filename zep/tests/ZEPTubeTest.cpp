// The tube builder without a GL context: vertex and index counts, ring frames at straight runs,
// bends and reversals, short segments, and the rings of a polyline.

#include "zep/primitives/ZEPTube.h"

#include <osg/Geometry>
#include <osg/TriangleIndexFunctor>
#include <osg/io_utils>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

using namespace ZEP;

namespace {

// A few dozen operations on numbers near 1 (double precision): within 1e-12.
constexpr double TubeTolerance = 1e-12;

// Records what the builder emits.
class RecordingSink : public CGeometryBase {
public:
    std::int64_t AddVertex(const GeometryVertex& vertex) override {
        vertices.push_back(vertex);
        return static_cast<std::int64_t>(vertices.size()) - 1;
    }
    void BeginPrimitive(int type, std::int64_t) override { primitives.push_back({type, {}}); }
    void AddIndex(std::int64_t index) override { primitives.back().indices.push_back(index); }

    struct Primitive {
        int type;
        std::vector<std::int64_t> indices;
    };
    std::vector<GeometryVertex> vertices;
    std::vector<Primitive> primitives;
};

std::vector<TubeRing> Rings(const std::vector<Vec3d>& points, double width) {
    std::vector<TubeRing> rings;
    for (const Vec3d& point : points)
        rings.push_back({point, {1.0, 0.0, 0.0, 1.0}, width});
    return rings;
}

void ExpectVectorNear(const Vec3d& actual, const Vec3d& expected) {
    EXPECT_NEAR((actual - expected).length(), 0.0, TubeTolerance) << actual << " vs " << expected;
}

TEST(ZEPTube, TwoRingsMakeOneStripAndTwoFans) {
    TubeBuilder builder;
    RecordingSink sink;
    builder.BuildTube(Rings({{0, 0, 0}, {1, 0, 0}}, 0.2), sink);
    EXPECT_EQ(sink.hasColours, 1);
    ASSERT_EQ(sink.vertices.size(), 26u);
    ASSERT_EQ(sink.primitives.size(), 3u);
    EXPECT_EQ(sink.primitives[0].type, 2);
    EXPECT_EQ(sink.primitives[0].indices.size(), 26u);
    EXPECT_EQ(sink.primitives[1].type, 1);
    EXPECT_EQ(sink.primitives[1].indices.size(), 14u);
    EXPECT_EQ(sink.primitives[2].indices.size(), 14u);
    for (int k = 0; k < 2; ++k) {
        ExpectVectorNear(builder.Binormals()[k], {0, 1, 0});
        ExpectVectorNear(builder.Normals()[k], {0, 0, -1});
    }
    for (int i = 0; i < 24; ++i) {
        const Vec3d point(i < 12 ? 0 : 1, 0, 0);
        EXPECT_NEAR((sink.vertices[i].position - point).length(), 0.1, TubeTolerance) << i;
        EXPECT_NEAR(sink.vertices[i].normal.length(), 1.0, TubeTolerance) << i;
        EXPECT_NEAR(sink.vertices[i].position.x(), point.x(), TubeTolerance) << i; // the ring is flat
    }
    ExpectVectorNear(sink.vertices[24].normal, {-1, 0, 0}); // the caps face outwards
    ExpectVectorNear(sink.vertices[25].normal, {1, 0, 0});
}

TEST(ZEPTube, ARightAngleBendTurnsItsRingHalfWayAndWidensIt) {
    TubeBuilder builder;
    RecordingSink sink;
    builder.BuildTube(Rings({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 0.2), sink);
    ASSERT_EQ(builder.Kinds()[1], TubeBuilder::Bent);
    EXPECT_NEAR(builder.HalfAngles()[1], M_PI / 4, TubeTolerance);
    const double h = std::sqrt(0.5);
    ExpectVectorNear(builder.Tangents()[1], {h, h, 0});
    ExpectVectorNear(builder.Normals()[1], {-h, h, 0});
    ExpectVectorNear(builder.Binormals()[1], {0, 0, 1});
    // u3, the ring's vertex across the bend (the fourth pair of ring 1), lies 1/cos(pi/8) out.
    const Vec3d across = sink.vertices[12 + 6].position - Vec3d(1, 0, 0);
    ExpectVectorNear(across, Vec3d(-h, h, 0) * (0.1 / std::cos(M_PI / 8)));
    EXPECT_EQ(sink.vertices.size(), 38u);
    EXPECT_EQ(sink.primitives.size(), 4u);
}

TEST(ZEPTube, ShortSegmentsBorrowTheirNeighboursDirections) {
    TubeBuilder builder;
    RecordingSink sink;
    // A repeated point in the middle: its segment averages the ones around it (weights 1 and 1).
    builder.BuildTube(Rings({{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 0.1), sink);
    ExpectVectorNear(builder.Directions()[1], {0.5, 0.5, 0});
    EXPECT_EQ(sink.vertices.size(), 50u);
    for (const GeometryVertex& vertex : sink.vertices)
        EXPECT_TRUE(std::isfinite(vertex.position.length()) && std::isfinite(vertex.normal.length()));
    // Short segments at the end take the direction before them.
    RecordingSink endSink;
    builder.BuildTube(Rings({{0, 0, 0}, {1, 0, 0}, {1, 1e-6, 0}, {1, 2e-6, 0}}, 0.1), endSink);
    ExpectVectorNear(builder.Directions()[1], {1, 0, 0});
    ExpectVectorNear(builder.Directions()[2], {1, 0, 0});
}

TEST(ZEPTube, AReversalTakesItsNormalFromTheWayIn) {
    TubeBuilder builder;
    RecordingSink sink;
    builder.BuildTube(Rings({{0, 0, 0}, {1, 0, 0}, {0, 0, 0}}, 0.1), sink);
    ASSERT_EQ(builder.Kinds()[1], TubeBuilder::Reversed);
    ExpectVectorNear(builder.Normals()[1], {-1, 0, 0});
    ExpectVectorNear(builder.Binormals()[1], {0, 1, 0});
    ExpectVectorNear(builder.Tangents()[1], {0, 0, -1});
    for (const GeometryVertex& vertex : sink.vertices)
        EXPECT_TRUE(std::isfinite(vertex.position.length()) && std::isfinite(vertex.normal.length()));
}

TEST(ZEPTube, TooFewOrTooClosePointsGiveNothing) {
    TubeBuilder builder;
    for (const std::vector<Vec3d>& points :
         {std::vector<Vec3d>{}, std::vector<Vec3d>{{1, 2, 3}}, std::vector<Vec3d>{{0, 0, 0}, {0, 0, 1e-7}}}) {
        RecordingSink sink;
        builder.BuildTube(Rings(points, 0.1), sink);
        EXPECT_TRUE(sink.vertices.empty());
        EXPECT_TRUE(sink.primitives.empty());
    }
}

TEST(ZEPTube, RingsOfAPolylineRepeatWidthsAndDropColours) {
    const std::vector<Vec3d> points{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    const std::vector<TubeRing> widths = TubeRingsOf(points, {-1.0, 0.3, -1.0}, {}, 0.5);
    ASSERT_EQ(widths.size(), 3u);
    EXPECT_EQ(widths[0].width, 1.0);
    EXPECT_EQ(widths[1].width, 0.3);
    EXPECT_EQ(widths[2].width, 0.3);
    EXPECT_EQ(widths[0].colour, (Colour4{0, 0, 0, 0}));
    const std::vector<TubeRing> off =
        TubeRingsOf(points, {0.1, 0.1, 0.1}, {{-1, 0, 0}, {1, 0, 0}, {1, 0, 0}}, 0.5);
    EXPECT_EQ(off[1].colour, (Colour4{0, 0, 0, 0}));
    const std::vector<TubeRing> on =
        TubeRingsOf(points, {0.1, 0.1, 0.1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0.5);
    EXPECT_EQ(on[1].colour, (Colour4{0, 1, 0, 0.5}));
}

TEST(ZEPTube, AGeometryCarriesNormalsAndColoursPerVertex) {
    TubeBuilder builder;
    osg::ref_ptr<osg::Geometry> geometry =
        builder.BuildTubeGeometry(Rings({{0, 0, 0}, {0, 0, 1}, {0, 1, 1}}, 0.1));
    ASSERT_NE(geometry->getVertexArray(), nullptr);
    EXPECT_EQ(geometry->getVertexArray()->getNumElements(), 38u);
    EXPECT_EQ(geometry->getNormalArray()->getNumElements(), 38u);
    EXPECT_EQ(geometry->getColorArray()->getNumElements(), 38u);
    EXPECT_EQ(geometry->getNormalArray()->getBinding(), osg::Array::BIND_PER_VERTEX);
    EXPECT_EQ(geometry->getNumPrimitiveSets(), 4u);
    EXPECT_EQ(geometry->getPrimitiveSet(0)->getMode(), static_cast<GLenum>(GL_TRIANGLE_STRIP));
    EXPECT_EQ(geometry->getPrimitiveSet(3)->getMode(), static_cast<GLenum>(GL_TRIANGLE_FAN));
}

TEST(ZEPTube, AnIndexBeyond32BitsIsRefused) {
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array, normals = new osg::Vec3Array;
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
    CGeometryOSG sink(vertices.get(), normals.get(), colours.get());
    sink.BeginPrimitive(0, 3);
    sink.AddIndex(4294967295LL);
    EXPECT_THROW(sink.AddIndex(4294967296LL), std::overflow_error);
    EXPECT_EQ(sink.GetPrimitiveSets().at(0)->size(), 1u);
}

// Random polylines: the rings at straight vertices are round (every vertex at w/2 from its
// point) and their normals are unit vectors, within the builder's own tolerance: it leaves a
// frame vector whose length is within 1e-4 of 1 as it is.
TEST(ZEPTube, StraightRingsOfRandomPolylinesAreRound) {
    std::mt19937 generator(65);
    std::uniform_real_distribution<double> coordinate(-1.0, 1.0);
    TubeBuilder builder;
    for (int line = 0; line < 50; ++line) {
        std::vector<Vec3d> points;
        for (int k = 0; k < 8; ++k)
            points.emplace_back(coordinate(generator), coordinate(generator), coordinate(generator));
        RecordingSink sink;
        builder.BuildTube(Rings(points, 0.05), sink);
        ASSERT_EQ(sink.vertices.size(), 12u * points.size() + 2);
        for (std::size_t k = 0; k < points.size(); ++k) {
            if (builder.Kinds()[k] != TubeBuilder::Straight)
                continue;
            for (std::size_t i = 12 * k; i < 12 * k + 12; ++i) {
                EXPECT_NEAR((sink.vertices[i].position - points[k]).length(), 0.025, 1e-9)
                    << line << " " << k;
                EXPECT_NEAR(sink.vertices[i].normal.length(), 1.0, 1e-9) << line << " " << k;
            }
        }
    }
}

} // namespace

namespace {

// The triangles of a geometry as OpenGL draws them.
struct TriangleList {
    std::vector<std::array<unsigned, 3>>* triangles = nullptr;
    void operator()(unsigned a, unsigned b, unsigned c) { triangles->push_back({a, b, c}); }
};

} // namespace

// The tube is a closed surface that faces outwards as it is drawn: every triangle, strips and
// both caps, winds counter-clockwise about its corners' normals, and the triangles enclose a
// positive volume, that of the prism on its rings when it is straight.
TEST(ZEPTube, EveryTriangleFacesOutwardsAndTheVolumeIsPositive) {
    const std::vector<std::vector<Vec3d>> paths = {
        {{0, 0, 0}, {1, 0, 0}},
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}},
        {{0.2, -0.1, 0.3}, {-0.5, 0.4, 0.1}, {0.1, 0.9, -0.6}},
    };
    for (const std::vector<Vec3d>& path : paths) {
        SCOPED_TRACE(path.size());
        TubeBuilder builder;
        const osg::ref_ptr<osg::Geometry> geometry = builder.BuildTubeGeometry(Rings(path, 0.1));
        const auto* vertices = dynamic_cast<const osg::Vec3Array*>(geometry->getVertexArray());
        const auto* normals = dynamic_cast<const osg::Vec3Array*>(geometry->getNormalArray());
        ASSERT_TRUE(vertices != nullptr && normals != nullptr);
        std::vector<std::array<unsigned, 3>> triangles;
        osg::TriangleIndexFunctor<TriangleList> collect;
        collect.triangles = &triangles;
        geometry->accept(collect);
        ASSERT_FALSE(triangles.empty());
        double volume = 0.0;
        int inward = 0;
        for (const auto& [a, b, c] : triangles) {
            const osg::Vec3d p = (*vertices)[a], q = (*vertices)[b], r = (*vertices)[c];
            const osg::Vec3d side = (q - p) ^ (r - p);
            const osg::Vec3d normal = osg::Vec3d((*normals)[a] + (*normals)[b] + (*normals)[c]);
            if (side * normal <= 0.0)
                ++inward;
            volume += p * (q ^ r) / 6.0;
        }
        EXPECT_EQ(inward, 0) << "of " << triangles.size() << " triangles";
        EXPECT_GT(volume, 0.0);
        if (path.size() == 2) {
            // A straight tube is a prism on the dodecagon of radius 0.05 inscribed in its rings:
            // 3 r^2 times the length. The vertices are single precision: moving each by half an
            // ulp (6e-8 at coordinates up to 1) changes the volume by at most that times the
            // surface (2 pi r L + caps, below 0.33), 2e-8; allowed 7.5e-8.
            EXPECT_NEAR(volume, 3.0 * 0.05 * 0.05 * 1.0, 7.5e-8);
        }
    }
}
