// The drag plane, the weighted plane fit (against numpy's symmetric eigen-solver) and the
// triangle-list surface primitive.

#include "zep/interaction/ZEPPlane.h"
#include "zep/primitives/ZEPPrimitiveSurface.h"
#include "zep/scene/OSGLinkGeode.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/Geometry>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace ZEP;

namespace {

struct FitCase {
    std::vector<double> points; // x y z per point
    std::vector<double> weights;
    bool weighted = false;
    double plane[4] = {};
    double smallest = 0.0;
    double middle = 0.0;
};

std::vector<FitCase> ReadFitReference() {
    std::ifstream in(std::string(KIVANO_TEST_DATA_DIR) + "/fitplane_reference.txt");
    std::vector<FitCase> cases;
    std::string line;
    std::getline(in, line);
    int n = 0;
    int weighted = 0;
    while (in >> n >> weighted) {
        FitCase c;
        c.weighted = weighted != 0;
        for (int i = 0; i < n; ++i) {
            double x, y, z, w;
            in >> x >> y >> z >> w;
            c.points.insert(c.points.end(), {x, y, z});
            c.weights.push_back(w);
        }
        in >> c.plane[0] >> c.plane[1] >> c.plane[2] >> c.plane[3] >> c.smallest >> c.middle;
        cases.push_back(c);
    }
    return cases;
}

// The plane up to the sign of its normal (an eigenvector's sign is not fixed).
void ExpectSamePlane(const double* got, const double* expected, double tolerance) {
    const double sign = got[0] * expected[0] + got[1] * expected[1] + got[2] * expected[2] < 0.0 ? -1.0 : 1.0;
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(sign * got[i], expected[i], tolerance) << i;
}

} // namespace

TEST(FitPlane, MatchesTheEigenvectorOfTheSquaredWeightCovariance) {
    const std::vector<FitCase> cases = ReadFitReference();
    ASSERT_EQ(cases.size(), 12u);
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(k);
        const FitCase& c = cases[k];
        double plane[4];
        FitPlane(c.weights.size(), c.points.data(), 3 * sizeof(double),
                 c.weighted ? c.weights.data() : nullptr, sizeof(double), plane);
        // Both solvers are backward stable: the eigenvector moves by about eps * |M| / gap, where
        // the gap to the middle eigenvalue is the reference's own; |M| is below the trace, itself
        // below 3 * max coordinate^2 * max weight^2 (coordinates within 6, weights within 3).
        // d adds the centroid (within 6) times that. A factor of 100 covers the rounding of the
        // sums over at most 40 points.
        const double normalTolerance = 100.0 * DBL_EPSILON * (3.0 * 36.0 * 9.0) / (c.middle - c.smallest);
        ExpectSamePlane(plane, c.plane, 7.0 * normalTolerance);
        EXPECT_NEAR(std::hypot(plane[0], plane[1], plane[2]), 1.0, 1e-14);
    }
}

TEST(FitPlane, EdgeCases) {
    // Four points of z = 1, without weights.
    const double square[] = {0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
    double plane[4];
    FitPlane(4, square, 3 * sizeof(double), nullptr, 0, plane);
    const double z1[4] = {0, 0, 1, -1};
    // The covariance is diagonal here: the eigenvector is exact up to the QL rounding.
    ExpectSamePlane(plane, z1, 1e-15);

    // Equal weights give the unweighted plane; the points are interleaved with other data, the
    // weights too, to exercise the strides.
    const std::vector<FitCase> cases = ReadFitReference();
    ASSERT_FALSE(cases.empty());
    const FitCase& c = cases[0];
    const std::size_t n = c.weights.size();
    std::vector<double> strided(5 * n, -99.0);
    std::vector<double> weights(2 * n, -1.0);
    for (std::size_t i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k)
            strided[5 * i + static_cast<std::size_t>(k)] = c.points[3 * i + static_cast<std::size_t>(k)];
        weights[2 * i] = 2.5;
    }
    double unweighted[4];
    double equal[4];
    FitPlane(n, c.points.data(), 3 * sizeof(double), nullptr, 0, unweighted);
    FitPlane(n, strided.data(), 5 * sizeof(double), weights.data(), 2 * sizeof(double), equal);
    // Equal weights scale the covariance by w^2: the same eigenvectors, up to rounding of the
    // scaled sums (eps * |M| / gap, as above).
    ExpectSamePlane(equal, unweighted, 1e-11);
}

TEST(ZEPPlane, StartsAsYZeroAndTakesAPointAndNormal) {
    osg::ref_ptr<ZEPPlane> held = new ZEPPlane;
    ZEPPlane& plane = *held;
    EXPECT_EQ(plane.GetPlane().asVec4(), osg::Vec4d(0, 1, 0, 0));
    EXPECT_EQ(plane.GetPlane().getNormal(), osg::Vec3d(0, 1, 0));
    plane.SetPlane(Vec3d(0, 0, 2), Vec3d(1, 2, 3));
    // The normal is taken as given (osg::Plane does not scale it).
    EXPECT_EQ(plane.GetPlane().asVec4(), osg::Vec4d(0, 0, 2, -6));
    EXPECT_TRUE(plane.GetPlane().distance(Vec3d(5, -4, 3)) == 0.0);
}

TEST(ZEPPrimitiveSurface, DrawsItsTrianglesFromTheNextBuild) {
    ZEPContainer container;
    ZEPPrimitiveSurface surface(&container, nullptr, false);
    EXPECT_EQ(surface.GetGeometry(), nullptr) << "no geometry before the first build";
    surface.AddTriangle(Vec3d(0, 0, 0), Vec3d(1, 0, 0), Vec3d(0, 1, 0));
    // (p1 - p2) x (p2 - p3) = (-1, 0, 0) x (1, -1, 0) = (0, 0, 1).
    EXPECT_EQ(surface.GetNormal(0), Vec3d(0, 0, 1));
    surface.AddTriangle(Vec3d(2, 2, 2), Vec3d(2, 2, 2), Vec3d(2, 2, 2));
    EXPECT_EQ(surface.GetNormal(4), Vec3d(0, 0, 0)) << "a degenerate triangle's normal";
    ASSERT_NE(surface.GetNode(), nullptr);
    osg::Geometry* geometry = surface.GetGeometry();
    ASSERT_NE(geometry, nullptr);
    ASSERT_EQ(geometry->getNumPrimitiveSets(), 1u);
    auto* arrays = dynamic_cast<osg::DrawArrays*>(geometry->getPrimitiveSet(0));
    ASSERT_NE(arrays, nullptr);
    EXPECT_EQ(arrays->getMode(), static_cast<GLenum>(GL_TRIANGLES));
    EXPECT_EQ(arrays->getFirst(), 0);
    EXPECT_EQ(arrays->getCount(), 6);

    // A triangle added later is drawn from the next build on: an update while the container's
    // StateChanged flag is set, not one without.
    surface.AddTriangle(Vec3d(0, 0, 1), Vec3d(1, 0, 1), Vec3d(0, 1, 1));
    container.SetStateChanged(false);
    surface.Update(true, true, true);
    EXPECT_EQ(surface.GetGeometry(), geometry);
    container.SetStateChanged(true);
    surface.Update(false, false, false);
    ASSERT_NE(surface.GetGeometry(), geometry);
    EXPECT_EQ(surface.GetGeometry()->getVertexArray()->getNumElements(), 9u);
    auto* now = dynamic_cast<osg::DrawArrays*>(surface.GetGeometry()->getPrimitiveSet(0));
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->getCount(), 9);
    EXPECT_EQ(surface.GetGeode()->getNumDrawables(), 1u) << "the old geometry was removed";
}
