// The landmark pairs of the STL-based transform: the stride pick over several source meshes, the
// closest-point and vertex-order partners on the target meshes, the comparison of mesh sets, and
// the RBF fit over such pairs (identity onto the same mesh, 1.1·p onto the mesh scaled by 1.1).

#include "KivModelLib/surfaces/STLLandmarks.h"

#include "KivModelLib/tests/StripMesh.h"
#include "KivModelLib/transforms/KivFunTransform3DRBF.h"
#include "KivModelLib/transforms/KivStyleRBFFun.h"
#include "RUzod/geometry/KivSurfFile.h"
#include "RUzod/geometry/STLSurface.h"
#include "RUzod/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using RUzod::CKivSurfFile_Implementation;
using RUzod::LinAlg::MatrixFC;

namespace {

std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

std::unique_ptr<CKivSurfFile_Implementation> Load(const std::string& path) {
    auto surface = std::make_unique<CKivSurfFile_Implementation>(Wide(path));
    EXPECT_TRUE(surface->LoadSTL(Wide(path))) << path;
    return surface;
}

std::unique_ptr<CKivSurfFile_Implementation> Cylinder() {
    return Load(std::string(KIVANO_TEST_DATA_DIR) + "/../../../RUzod/tests/data/stl/cylinder.stl");
}

// A strip over `vertices` distinct vertices, loaded.
std::unique_ptr<CKivSurfFile_Implementation> Strip(const TempFolder& folder, int vertices, double z) {
    return Load(meshtest::WriteStripSTL(folder.Path(), vertices, z));
}

// Fits the RBF interpolation of degree 1 to the pairs and maps every vertex of the mesh; the
// largest distance of an image from expected(p).
template <typename Expected>
double FitAndMap(const MatrixFC<double>& centres, const MatrixFC<double>& targets, int kernel,
                 RUzod::CKivSurfFile& mesh, Expected expected) {
    MatrixFC<double> s;
    EXPECT_EQ(RBFFit(centres, targets, kernel, 1.0, 1, s), 0);
    const int n = centres.nRow;
    double worst = 0;
    for (int v = 0; v < mesh.GetNumVertices(); ++v) {
        MatrixFC<double> point(1, 3), k(1, n), basis;
        for (int c = 0; c < 3; ++c)
            point(0, c) = mesh.GetVertices()[3 * v + c];
        RBFKernelMatrix(k, point, centres, kernel, 1.0);
        RBFPolynomialBasis(basis, point, 1);
        double want[3];
        expected(&mesh.GetVertices()[3 * v], want);
        for (int c = 0; c < 3; ++c) {
            double image = 0;
            for (int j = 0; j < n; ++j)
                image += k(0, j) * s(j, c);
            for (int j = 0; j < 4; ++j)
                image += basis(0, j) * s(n + j, c);
            worst = std::max(worst, std::abs(image - want[c]));
        }
    }
    return worst;
}

} // namespace

TEST(STLLandmarks, LandmarksAreEveryStrideThVertexCountedThroughAllSourceMeshes) {
    const TempFolder folder("stl-landmarks");
    auto large = Strip(folder, 1000, 0.0);
    auto small = Strip(folder, 10, 5.0);
    ASSERT_EQ(large->GetNumVertices(), 1000);
    ASSERT_EQ(small->GetNumVertices(), 10);

    const STLLandmarks::SourcePick pick = STLLandmarks::PickSourceLandmarks({large.get(), small.get()}, 100);
    EXPECT_FALSE(pick.Reduced());
    EXPECT_EQ(pick.Stride, 10);
    EXPECT_EQ(pick.Counts, (std::vector<int>{100, 0}));
    ASSERT_EQ(pick.Points.nRow, 100);
    for (int k = 0; k < 100; ++k)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(pick.Points(k, c), static_cast<float>(large->GetVertices()[3 * 10 * k + c])) << k;

    // More landmarks than vertices: every vertex becomes one, spread over both meshes.
    const STLLandmarks::SourcePick all = STLLandmarks::PickSourceLandmarks({large.get(), small.get()}, 5000);
    EXPECT_TRUE(all.Reduced());
    EXPECT_EQ(all.VertexTotal, 1010);
    EXPECT_EQ(all.Stride, 1);
    EXPECT_EQ(all.Points.nRow, 1010);
    EXPECT_EQ(all.Counts, (std::vector<int>{1000, 10}));
    EXPECT_EQ(all.Points(1009, 2), static_cast<float>(small->GetVertices()[3 * 9 + 2]));

    // No landmark asked for, or no vertex: no stride and no landmark rather than a division by zero.
    for (const STLLandmarks::SourcePick& none :
         {STLLandmarks::PickSourceLandmarks({large.get()}, 0), STLLandmarks::PickSourceLandmarks({}, 10)}) {
        EXPECT_EQ(none.Stride, 0);
        EXPECT_EQ(none.Points.nRow, 0);
        EXPECT_TRUE(none.Counts.empty());
    }
}

TEST(STLLandmarks, MeshSetsAreWithinToleranceOnlyWithTheSameShapeAndNearVertices) {
    auto a = Cylinder();
    std::unique_ptr<RUzod::CKivSurfFile> b = RUzod::CKivSurfFile::Clone(*a);
    const STLLandmarks::Meshes none;
    EXPECT_TRUE(STLLandmarks::SurfacesWithin(none, none, 1e-5));
    EXPECT_TRUE(STLLandmarks::SurfacesWithin({a.get()}, {b.get()}, 1e-5));
    EXPECT_FALSE(STLLandmarks::SurfacesWithin({a.get()}, {a.get(), b.get()}, 1e-5));
    EXPECT_FALSE(STLLandmarks::SurfacesWithin({a.get()}, none, 1e-5));

    b->GetVertices()[7] += 0.9e-5;
    EXPECT_TRUE(STLLandmarks::SurfacesWithin({a.get()}, {b.get()}, 1e-5));
    b->GetVertices()[7] += 0.2e-5;
    EXPECT_FALSE(STLLandmarks::SurfacesWithin({a.get()}, {b.get()}, 1e-5));
    b->GetVertices()[7] = std::nan("");
    EXPECT_FALSE(STLLandmarks::SurfacesWithin({a.get()}, {b.get()}, 1e-5));

    const TempFolder folder("stl-within");
    auto strip = Strip(folder, 12, 0.0);
    EXPECT_FALSE(STLLandmarks::SurfacesWithin({a.get()}, {strip.get()}, 1e30));
}

TEST(STLLandmarks, OntoTheSameMeshTheFitIsTheIdentityForEachKernel) {
    auto source = Cylinder();
    auto target = Cylinder();
    const STLLandmarks::SourcePick pick = STLLandmarks::PickSourceLandmarks({source.get()}, 60);
    ASSERT_GE(pick.Points.nRow, 4);
    std::unique_ptr<AMech::Surface> surface = STLLandmarks::MeshSurface(*target);
    for (const bool correspondence : {true, false}) {
        MatrixFC<double> targets;
        ASSERT_TRUE(STLLandmarks::ClosestPointTargets(targets, pick.Points, {surface.get()}, pick.Counts,
                                                      correspondence));
        ASSERT_EQ(targets.nRow, pick.Points.nRow);
        for (int k = 0; k < targets.nRow; ++k)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(targets(k, c), pick.Points(k, c), 1e-6) << k;
        for (const int kernel : {RBFKernelLinear, RBFKernelCubic, RBFKernelGaussian, RBFKernelThinPlate}) {
            SCOPED_TRACE(kernel);
            const double worst = FitAndMap(pick.Points, targets, kernel, *source,
                                           [](const double* p, double* q) { std::copy(p, p + 3, q); });
            EXPECT_LT(worst, 1e-5);
        }
    }
}

TEST(STLLandmarks, NodeToNodeOntoTheScaledMeshMapsEveryVertexToItsScaledImage) {
    auto source = Cylinder();
    auto target = Cylinder();
    const double factors[3] = {1.1, 1.1, 1.1};
    target->Scale(factors);
    target->UpdateGeometry();
    const STLLandmarks::SourcePick pick = STLLandmarks::PickSourceLandmarks({source.get()}, 40);
    MatrixFC<double> targets;
    STLLandmarks::NodeTargets(targets, {target.get()}, pick.Stride, pick.Points.nRow);
    ASSERT_EQ(targets.nRow, pick.Points.nRow);
    const double worst =
        FitAndMap(pick.Points, targets, RBFKernelGaussian, *source, [](const double* p, double* q) {
            for (int c = 0; c < 3; ++c)
                q[c] = 1.1 * p[c];
        });
    EXPECT_LT(worst, 1e-5);

    // Past the target's vertices the rows are not numbers, never read beyond the mesh.
    MatrixFC<double> beyond;
    STLLandmarks::NodeTargets(beyond, {target.get()}, target->GetNumVertices(), 2);
    EXPECT_FALSE(std::isnan(beyond(0, 0)));
    EXPECT_TRUE(std::isnan(beyond(1, 0)));
}

TEST(STLLandmarks, CorrespondenceMatchesEachBlockOnItsOwnSurface) {
    const TempFolder folder("stl-blocks");
    auto low = Strip(folder, 20, 0.0);
    auto high = Strip(folder, 21, 5.0);
    std::unique_ptr<AMech::Surface> lowSurface = STLLandmarks::MeshSurface(*low);
    std::unique_ptr<AMech::Surface> highSurface = STLLandmarks::MeshSurface(*high);
    // Two points near the high strip: with blocks (1, 1) the first goes to the low strip.
    MatrixFC<double> s(2, 3, 0.0);
    s(0, 2) = 4.0;
    s(1, 2) = 4.0;
    MatrixFC<double> t;
    ASSERT_TRUE(STLLandmarks::ClosestPointTargets(t, s, {lowSurface.get(), highSurface.get()}, {1, 1}, true));
    EXPECT_NEAR(t(0, 2), 0.0, 1e-2);
    EXPECT_NEAR(t(1, 2), 5.0, 1e-2);
    // Without correspondence both take the nearer strip; a row past the blocks does too.
    for (const std::vector<int>& counts : {std::vector<int>{1, 1}, std::vector<int>{1}}) {
        ASSERT_TRUE(STLLandmarks::ClosestPointTargets(t, s, {lowSurface.get(), highSurface.get()}, counts,
                                                      counts.size() == 1));
        EXPECT_NEAR(t(1, 2), 5.0, 1e-2);
    }
    // A block without a surface fails.
    EXPECT_FALSE(STLLandmarks::ClosestPointTargets(t, s, {lowSurface.get()}, {1, 1}, true));
}
