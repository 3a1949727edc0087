/*
 * Checks the spring stiffness H assembled by SPSheetPos, and its inverse, for sheets, single lines
 * and strings cut loose from their ends. SpringHessian rebuilds H densely from the solver's own
 * spring tables, so the sparse assembly is compared with a simpler summation, while expected
 * spring values are worked out by hand. Point i of string j has index i·b + j, and its three
 * coordinates lie nPoints apart. A spring table edited by a test reaches H only through
 * BuildSheetStiffness.
 */
#include "RUzod/ErrorValues.h"
#include "RUzod/linalg/MatrixCCS.h"
#include "RUzod/linalg/MatrixFC.h"
#include "RUzod/wrapping/SPSheetPos.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

using RUzod::SPSheetPos;
using RUzod::LinAlg::MatrixFC;

namespace {

// The Hessian of Σ ½·k·|Δ|² over the springs of the solver's tables, summed spring by spring:
// an end spring adds to its point's diagonal only.
MatrixFC<double> SpringHessian(const SPSheetPos& s) {
    const int a = static_cast<int>(s.axialCount);
    const int b = static_cast<int>(s.lateralCount);
    const int nPoints = a * b;
    MatrixFC<double> h(3 * nPoints, 3 * nPoints, 0.0);
    // Adds one spring of weight k between points p and q, where -1 stands for an end that is no
    // variable. The second derivatives of ½·k·(p − q)² are +k on both diagonals and −k on the two
    // mirrored entries, and coordinates never couple.
    const auto spring = [&](int p, int q, double k) {
        for (int c = 0; c < 3; ++c) {
            const int off = c * nPoints;
            if (p >= 0)
                h(p + off, p + off) += k;
            if (q >= 0)
                h(q + off, q + off) += k;
            if (p >= 0 && q >= 0) {
                h(p + off, q + off) -= k;
                h(q + off, p + off) -= k;
            }
        }
    };
    // A string of a points has a + 1 longitudinal springs: i = 0 and i = a tie its outer points to
    // the ends, the others join neighbours. With a = 3 and b = 2, spring (1, 1) joins points 1 and
    // 3.
    for (int j = 0; j < b; ++j)
        for (int i = 0; i <= a; ++i)
            spring(i > 0 ? (i - 1) * b + j : -1, i < a ? i * b + j : -1, s.longSprings(i, j));
    for (int i = 0; i < a; ++i)
        for (int j = 0; j + 1 < b; ++j)
            spring(i * b + j, i * b + j + 1, s.latSprings(i, j));
    return h;
}

// A shape mismatch is recorded by EXPECT without leaving the function, so the loop is bounded by
// both sizes to avoid reading past the shorter matrix.
double MaxEntryDifference(const MatrixFC<double>& x, const MatrixFC<double>& y) {
    EXPECT_EQ(x.nRow, y.nRow);
    EXPECT_EQ(x.nCol, y.nCol);
    double worst = 0.0;
    for (int i = 0; i < x.n && i < y.n; ++i)
        worst = std::max(worst, std::abs(x.data[i] - y.data[i]));
    return worst;
}

MatrixFC<double> DenseStiffness(const SPSheetPos& s) {
    return *s.stiffness->ToDense();
}

// max |H·H⁻¹ − I| over all entries.
double InverseResidual(const SPSheetPos& s) {
    const MatrixFC<double> h = DenseStiffness(s);
    const MatrixFC<double>& inv = *s.stiffnessInverse;
    double worst = 0.0;
    for (int i = 0; i < h.nRow; ++i)
        for (int j = 0; j < h.nCol; ++j) {
            double sum = 0.0;
            for (int k = 0; k < h.nCol; ++k)
                sum += h(i, k) * inv(k, j);
            worst = std::max(worst, std::abs(sum - (i == j ? 1.0 : 0.0)));
        }
    return worst;
}

bool IsIdentity(const MatrixFC<double>& m) {
    for (int i = 0; i < m.nRow; ++i)
        for (int j = 0; j < m.nCol; ++j)
            if (m(i, j) != (i == j ? 1.0 : 0.0))
                return false;
    return true;
}

} // namespace

TEST(SPSheetStiffness, SheetWeightsAndDiagonal) {
    const SPSheetPos s(3, 2, 1.0, 1.0, 1, RUzod::SPSolverFull, nullptr, nullptr);
    // The weights are 2·1/5 = 0.4 and 4·1/2 = 2. With b = 2 a point has two longitudinal springs
    // and one lateral one, hence the diagonal 2·2 + 0.4 = 4.4 below.
    EXPECT_DOUBLE_EQ(s.latWeight, 0.4);
    EXPECT_DOUBLE_EQ(s.longWeight, 2.0);
    ASSERT_EQ(s.stiffness->nCol, 18);
    // Five entries per point, itself and four neighbours, less 2·a missing at the lateral edges
    // and 2·b at the string ends: 3·(30 − 6 − 4) = 60, with both triangles counted.
    EXPECT_EQ(s.stiffness->Size(), 3 * (5 * 6 - 2 * 3 - 2 * 2));
    const MatrixFC<double> h = DenseStiffness(s);
    for (int v = 0; v < 18; ++v)
        EXPECT_DOUBLE_EQ(h(v, v), 4.4) << v;
    EXPECT_LT(MaxEntryDifference(h, SpringHessian(s)), 1e-15);
}

TEST(SPSheetStiffness, RatioTablesScaleAndAddToTheSprings) {
    // a = 2, b = 4: latWeight 4·1/4 = 1, longWeight 3·2/4 = 1.5.
    const std::vector<double> lat = {0.0, 0.5, 0.0, 0.0, 0.0, 0.0};
    const std::vector<double> lon = {1.0, 1.0, 1.0, 1.0, 1.0, 0.25, 1.0, 1.0, 1.0, 1.0, 1.0, 2.0};
    const SPSheetPos s(2, 4, 2.0, 1.0, 1, RUzod::SPSolverFull, lon.data(), lat.data());
    EXPECT_DOUBLE_EQ(s.latWeight, 1.0);
    // A lateral ratio adds ratio·b·stiffnessLong = 0.5·4·2 = 4 to the weight, so 0 is its neutral
    // value; a longitudinal ratio multiplies the weight, so its neutral value is 1.
    EXPECT_DOUBLE_EQ(s.latSprings(0, 1), 1.0 + 4.0);
    EXPECT_DOUBLE_EQ(s.latSprings(0, 0), 1.0);
    EXPECT_DOUBLE_EQ(s.latSprings(1, 1), 1.0);
    EXPECT_DOUBLE_EQ(s.longSprings(1, 1), 1.5 * 0.25);
    EXPECT_DOUBLE_EQ(s.longSprings(2, 3), 1.5 * 2.0);
    EXPECT_DOUBLE_EQ(s.longSprings(0, 0), 1.5);
    EXPECT_LT(MaxEntryDifference(DenseStiffness(s), SpringHessian(s)), 1e-14);
    EXPECT_LT(InverseResidual(s), 1e-12);
}

TEST(SPSheetStiffness, LineIsTridiagonalPerCoordinate) {
    const SPSheetPos s(4, 1, 1.0, 1.0, 2, RUzod::SPSolverFull, nullptr, nullptr);
    ASSERT_EQ(s.stiffness->nCol, 12);
    EXPECT_EQ(s.stiffness->Size(), 30);
    const MatrixFC<double> h = DenseStiffness(s);
    for (int v = 0; v < 12; ++v) {
        EXPECT_DOUBLE_EQ(h(v, v), 10.0);
        // Variables 3 and 7 are followed by the first point of another coordinate, which no spring
        // links to them, and 11 has no successor, so the off-diagonal is read only inside a block.
        if (v % 4 != 3) {
            EXPECT_DOUBLE_EQ(h(v, v + 1), -5.0);
        }
    }
    EXPECT_LT(MaxEntryDifference(h, SpringHessian(s)), 1e-15);
    EXPECT_LT(InverseResidual(s), 1e-12);
}

TEST(SPSheetStiffness, InverseTimesStiffnessIsIdentity) {
    // The fixed seed repeats the same tables on each run. Ratios of at least 0.2 keep the
    // longitudinal springs positive, so H stays positive definite and has an inverse.
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> ratio(0.2, 2.0);
    struct Shape {
        std::uint64_t a, b;
        double kLong, kLat;
    };
    for (const Shape& c :
         {Shape{1, 1, 1.0, 1.0}, Shape{7, 1, 1.0, 1.0}, Shape{5, 3, 2.0, 0.5}, Shape{4, 6, 1.0, 3.0}}) {
        std::vector<double> lon((c.a + 1) * c.b), lat(c.a * (c.b - 1));
        for (double& r : lon)
            r = ratio(rng);
        for (double& r : lat)
            r = ratio(rng);
        // A single string takes the uniform line springs, whatever the tables say.
        const bool line = c.b == 1;
        const SPSheetPos s(c.a, c.b, c.kLong, c.kLat, 1, RUzod::SPSolverModes, line ? nullptr : lon.data(),
                           line ? nullptr : lat.data());
        // For b = 1 the count becomes 3·(3·a − 2), one tridiagonal block per coordinate: 57 for a
        // = 7 and 3 for the single point.
        EXPECT_EQ(s.stiffness->Size(), static_cast<int>(3 * (5 * c.a * c.b - 2 * c.a - 2 * c.b)));
        EXPECT_LT(MaxEntryDifference(DenseStiffness(s), SpringHessian(s)), 1e-13) << c.a << "x" << c.b;
        EXPECT_LT(InverseResidual(s), 1e-12) << c.a << "x" << c.b;
    }
}

TEST(SPSheetStiffness, UniformAndLinkBuildersFollowTheWeights) {
    SPSheetPos s(3, 3, 2.0, 1.5, 1, RUzod::SPSolverFull, nullptr, nullptr);
    const MatrixFC<double> tables = DenseStiffness(s);
    s.BuildUniformSheetStiffness();
    EXPECT_LT(MaxEntryDifference(DenseStiffness(s), tables), 1e-15);
    s.BuildSheetStiffnessWithLinks(nullptr, nullptr, nullptr, 0);
    EXPECT_LT(MaxEntryDifference(DenseStiffness(s), tables), 1e-15);

    // A lateral link (4, 5) of factor 0.5 adds 0.5·b·stiffnessLong = 3 to that spring; a
    // longitudinal link (1, 4) of factor 0.25 scales that spring; the reversed (5, 4) names
    // the same lateral spring.
    const std::int64_t first[] = {4, 1};
    const std::int64_t second[] = {5, 4};
    const std::int64_t firstReversed[] = {5, 4};
    const std::int64_t secondReversed[] = {4, 1};
    const double factor[] = {0.5, 0.25};
    s.BuildSheetStiffnessWithLinks(first, second, factor, 2);
    const MatrixFC<double> linked = DenseStiffness(s);
    SPSheetPos expected(3, 3, 2.0, 1.5, 1, RUzod::SPSolverFull, nullptr, nullptr);
    expected.latSprings(1, 1) += 3.0;
    expected.longSprings(1, 1) *= 0.25;
    expected.BuildSheetStiffness();
    EXPECT_LT(MaxEntryDifference(linked, DenseStiffness(expected)), 1e-14);
    EXPECT_LT(InverseResidual(s), 1e-12);
    // This runs on the already linked s and must give the same H, so the builder has to start
    // again from the plain weights. If links accumulated, the lateral spring would gain 6 instead
    // of 3.
    s.BuildSheetStiffnessWithLinks(firstReversed, secondReversed, factor, 2);
    EXPECT_LT(MaxEntryDifference(DenseStiffness(s), linked), 1e-15);
}

TEST(SPSheetStiffness, StringCutOffEverywhereIsSingular) {
    // No lateral springs, and string 1 loses both end springs: it floats freely. With one point
    // per string the pivot is exactly 0; with three the floating chain leaves a pivot of
    // rounding size.
    for (const std::uint64_t a : {1u, 3u}) {
        std::vector<double> lon(2 * (a + 1), 1.0);
        // Entries 1 and 2·a + 1 are springs (0, 1) and (a, 1), the two ends of string 1; for a = 3
        // they are entries 1 and 7 of 8.
        lon[1] = 0.0;
        lon[2 * a + 1] = 0.0;
        testing::internal::CaptureStderr();
        try {
            SPSheetPos s(a, 2, 1.0, 0.0, 1, RUzod::SPSolverFull, lon.data(), nullptr);
            ADD_FAILURE() << "construction must fail for " << a << " points per string";
        } catch (const t_ErrVal& e) {
            EXPECT_TRUE(e == ERR_SP_POSITION_STIFFNESS);
            EXPECT_STREQ(e.what(), "Wrapping problem has singular stiffness matrix for position analysis.");
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "Singular matrix in calculation of 2D stiffness matrix: singular matrix\n");
    }

    // A builder that fails keeps its new H and leaves H⁻¹ the identity.
    SPSheetPos s(3, 2, 1.0, 0.0, 1, RUzod::SPSolverFull, nullptr, nullptr);
    // The end springs are removed only after construction, because the constructor itself throws
    // on a singular H and would leave no object to inspect.
    s.longSprings(0, 1) = 0.0;
    s.longSprings(3, 1) = 0.0;
    testing::internal::CaptureStderr();
    EXPECT_THROW(s.BuildSheetStiffness(), t_ErrVal);
    testing::internal::GetCapturedStderr();
    EXPECT_LT(MaxEntryDifference(DenseStiffness(s), SpringHessian(s)), 1e-15);
    EXPECT_TRUE(IsIdentity(*s.stiffnessInverse));
}
