#include "RUzod/wrapping/SPSheetVel.h"
#include "RUzod/ErrorValues.h"
#include "RUzod/linalg/MatrixFC.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

using RUzod::SPSheetPos;
using RUzod::SPSheetVel;

namespace {

// Four points of a line between moving ends, above the plane y = height(t) = 1 + 0.3·t, every
// point with a row -y ≤ -height.
struct MovingPlane {
    double Height(double t) const { return 1.0 + 0.3 * t; }
    std::array<double, 3> Origin(double t) const { return {0.0, 0.0, 0.2 * t}; }
    std::array<double, 3> Insertion(double t) const { return {5.0 + 0.1 * t, 0.0, -0.4 * t}; }
    static constexpr double originVel[3] = {0.0, 0.0, 0.2};
    static constexpr double insertionVel[3] = {0.1, 0.0, -0.4};

    void Position(SPSheetPos& s, double t) const {
        s.Reset(4);
        const double normal[3] = {0.0, -1.0, 0.0};
        for (int p = 1; p <= 4; ++p)
            s.AddContact(p - 1, p, normal, -Height(t));
        s.AddEndPoints(Origin(t).data(), Insertion(t).data(), 0);
        ASSERT_TRUE(s.Assemble().IsEmpty());
        ASSERT_TRUE(s.Solve(0.0).IsEmpty());
        s.Classify();
    }
    // The velocity rows of the active contacts: a fixed normal (no rate), the rhs rate -0.3
    // and no curvature.
    void Velocity(SPSheetVel& v, const SPSheetPos& s, bool rebuild) const {
        v.ResetVelocity(rebuild);
        const double rate[3] = {0.0, 0.0, 0.0};
        const double flat[9] = {};
        for (int row = 1; row <= 4; ++row)
            if (s.GetRowStatus(row) > 0)
                v.AddContact(row, row, rate, -0.3, flat);
        v.AddEndPoints(originVel, insertionVel, 0);
        ASSERT_TRUE(v.Assemble().IsEmpty());
        const t_ErrVal e = v.Solve(0.0);
        ASSERT_TRUE(e.IsEmpty()) << e.what();
    }
};

std::vector<double> Points(const SPSheetPos& s) {
    std::vector<double> p(3 * s.pointCount);
    s.GetPoints(p.data());
    return p;
}

} // namespace

TEST(SPSheetVel, WithoutContactsTheEndVelocitiesAreInterpolated) {
    SPSheetPos pos(4, 1, 1.0, 1.0, 1, RUzod::SPSolverFull, nullptr, nullptr);
    SPSheetVel vel(&pos, 1000.0);
    vel.ResetVelocity(true);
    const double ov[3] = {1.0, -2.0, 0.5}, iv[3] = {-4.0, 3.0, 2.5};
    vel.AddEndPoints(ov, iv, 0);
    ASSERT_TRUE(vel.Assemble().IsEmpty());
    EXPECT_EQ(vel.eqRowCount, 0u);
    ASSERT_TRUE(vel.Solve(0.0).IsEmpty());
    EXPECT_EQ(vel.iterations, 0);
    const std::vector<double> v = Points(vel);
    for (int p = 0; p < 4; ++p)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(v[3 * p + k], ov[k] + (p + 1) * (iv[k] - ov[k]) / 5.0, 1e-12);
}

TEST(SPSheetVel, ActiveContactsGiveTheTimeDerivativeOfThePositions) {
    // The exact motion: every point stays on the plane, y = height(t), and x and z, held by the
    // springs alone, divide the line between its ends evenly. Its time derivative is ẏ = 0.3 and
    // the end velocities interpolated. (A difference quotient of solved positions is no reference
    // here: the inner two contacts touch with no force, and an interior-point solve leaves such
    // rows some √tolerance off the plane, differently from one solve to the next.)
    const MovingPlane m;
    std::vector<double> exact(12);
    for (int p = 0; p < 4; ++p)
        for (int k = 0; k < 3; ++k)
            exact[3 * p + k] = MovingPlane::originVel[k] +
                               (p + 1) * (MovingPlane::insertionVel[k] - MovingPlane::originVel[k]) / 5.0;
    for (int p = 0; p < 4; ++p)
        exact[3 * p + 1] = 0.3;
    // The velocity problem has equality rows only. Its solve stops when the residuals are below
    // tolerance / 10 = 1e-13 relative to the first ones: the linear term, at most 2·1000·0.3 with
    // the augmented-Lagrangian term. The smallest eigenvalue of the spring stiffness,
    // 5·(2 − 2·cos(π/5)) ≈ 1.9, turns that into a velocity error below 1e-13·600 / 1.9 ≈ 3e-11.
    const double tolerance = 1e-9;
    for (const int kind : {RUzod::SPSolverFull, RUzod::SPSolverModes}) {
        SCOPED_TRACE(kind);
        SPSheetPos pos(4, 1, 1.0, 1.0, 1, kind, nullptr, nullptr);
        pos.tolerance = 1e-12;
        // The velocities at t = 0 follow solves at other times, as in a study.
        for (const double t : {0.05, -0.05, 0.0})
            m.Position(pos, t);
        EXPECT_EQ(pos.activeRowCount, 4u);
        for (const double coef : {1000.0, 0.0}) {
            SCOPED_TRACE(coef);
            SPSheetVel vel(&pos, coef);
            vel.tolerance = 1e-12;
            m.Velocity(vel, pos, true);
            EXPECT_EQ(vel.eqRowCount, 4u);
            const std::vector<double> first = Points(vel);
            // The same rows again on the kept structure.
            m.Velocity(vel, pos, false);
            const std::vector<double> reused = Points(vel);
            for (std::size_t i = 0; i < exact.size(); ++i) {
                EXPECT_NEAR(first[i], exact[i], tolerance) << i;
                EXPECT_NEAR(reused[i], exact[i], tolerance) << i;
            }
        }
    }
}

TEST(SPSheetVel, RateMultipliersStandAtTheirRows) {
    // A line with one direction row x1 ≤ 0.5 active, beside a distance row on the velocities.
    SPSheetPos pos(2, 1, 1.0, 1.0, 1, RUzod::SPSolverFull, nullptr, nullptr);
    pos.tolerance = 1e-12;
    pos.Reset(2);
    double row[6] = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    pos.AddLinearConstraint(row, 0.5, false);
    const double o[3] = {0.0, 0.0, 0.0}, ins[3] = {3.0, 0.0, 0.0};
    pos.AddEndPoints(o, ins, 0);
    ASSERT_TRUE(pos.Assemble().IsEmpty());
    ASSERT_TRUE(pos.Solve(0.0).IsEmpty());
    const double lambda = pos.ineqMultipliers->data[0];
    EXPECT_GT(lambda, 0.1);

    SPSheetVel vel(&pos, 1000.0);
    vel.ResetVelocity(true);
    const double distance[6] = {0.0, 0.0, 0.0, 1.0, 0.0, 0.0};
    const std::vector<double> noCurvature(36, 0.0);
    vel.AddLinearConstraintVel(0, distance, 0.25, noCurvature.data());
    const double rate[6] = {0.0, 0.0, 2.0, 0.0, 0.0, 0.0};
    vel.AddConstraintRate(0, rate, 0.0, nullptr, false);
    const double zero[3] = {0.0, 0.0, 0.0};
    vel.AddEndPoints(zero, zero, 0);
    ASSERT_TRUE(vel.Assemble().IsEmpty());
    ASSERT_EQ(vel.multipliers.nRow, 2);
    EXPECT_EQ(vel.multipliers.data[0], 0.0);
    EXPECT_EQ(vel.multipliers.data[1], lambda);
    ASSERT_EQ(vel.eqRhs->nRow, 2);
    EXPECT_EQ(vel.eqRhs->data[0], 0.25);
    ASSERT_TRUE(vel.Solve(0.0).IsEmpty());
    const std::vector<double> first = Points(vel);
    EXPECT_NEAR(first[0], 0.0, 1e-8);
    EXPECT_NEAR(first[4], 0.25, 1e-8);
    // Springs of weight 3 per coordinate: 6·v_y0 − 3·v_y1 + 2λ = 0 with v_y1 = 0.25.
    EXPECT_NEAR(lambda, 2.25, 1e-6);
    EXPECT_NEAR(first[1], (0.75 - 2.0 * lambda) / 6.0, 1e-8);

    // A reused structure keeps the distance right-hand sides per row.
    vel.ResetVelocity(false);
    vel.AddLinearConstraintVel(0, distance, 0.25, noCurvature.data());
    vel.AddConstraintRate(0, rate, 0.0, nullptr, false);
    vel.AddEndPoints(zero, zero, 0);
    ASSERT_TRUE(vel.Assemble().IsEmpty());
    EXPECT_EQ(vel.eqRhs->data[0], 0.25);
    EXPECT_EQ(vel.multipliers.data[1], lambda);
    ASSERT_TRUE(vel.Solve(0.0).IsEmpty());
    const std::vector<double> second = Points(vel);
    for (std::size_t i = 0; i < first.size(); ++i)
        EXPECT_NEAR(second[i], first[i], 1e-10) << i;
}

TEST(SPSheetVel, IndefiniteVelocityStiffnessIsReported) {
    const MovingPlane m;
    SPSheetPos pos(4, 1, 1.0, 1.0, 1, RUzod::SPSolverFull, nullptr, nullptr);
    pos.tolerance = 1e-12;
    m.Position(pos, 0.0);
    SPSheetVel vel(&pos, 1000.0);
    vel.ResetVelocity(true);
    const double rate[3] = {0.0, 0.0, 0.0};
    // A strongly concave surface: the curvature outweighs the springs.
    const double concave[9] = {-1e4, 0.0, 0.0, 0.0, -1e4, 0.0, 0.0, 0.0, -1e4};
    vel.AddContact(1, 1, rate, -0.3, concave);
    const t_ErrVal e = vel.Assemble();
    EXPECT_TRUE(e == ERR_SP_VELOCITY_STIFFNESS);
    EXPECT_STREQ(e.what(), "Factorization of stiffness matrix for velocity analysis failed. ");
}
