// The Newton step of a shortest-path line segment over solver surfaces (a sphere and a cylinder
// in moved and turned frames): the contact elevation, normal and penalty matrix against the
// closed forms and finite differences, the assembled right-hand side and diagonal blocks against
// finite differences of the segment's energy, the constraint rows of the penetration phase, step
// limiting and backtracking, the contact-set changes, and a whole contact-phase solve over a
// sphere against the great-circle length.

#include "KivModelLib/wrapping/KivKinSPLineNewton.h"
#include "KivModelLib/wrapping/KivKinSPLine.h"
#include "KivModelLib/wrapping/KivKinSPLineBanded.h"
#include "RUzod/geometry/Cylinder.h"
#include "RUzod/geometry/Sphere.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

using namespace SPLineNewton;

namespace {

// A solver-side surface seen through the line's surface operations.
class SolverSurface : public SurfaceAccess {
public:
    explicit SolverSurface(std::unique_ptr<AMech::Surface> surface) : surface(std::move(surface)) {}
    // Success is reported unconditionally because the constructor was handed a finished shape. The
    // failing branch of the contact code is exercised by a separate stub in the last test.
    bool ClosestPoint(const double* xl, double* record, bool searchStart) override {
        surface->FindClosestPoint(xl, record, searchStart);
        return true;
    }
    void EvalPoint(double* out, const double* record) override { surface->GetPoint(out, record); }
    void EvalNormal(double* out, const double* record) override { surface->GetNormal(out, record); }
    void EvalNormalDerivatives(double* out, const double* record, const double* xl) override {
        surface->GetNormalDerivative(out, record, xl);
    }

private:
    std::unique_ptr<AMech::Surface> surface;
};

// Rotation about the axis (1, 1, 1)/√3 by 0.7 rad, row-major.
std::array<double, 9> TurnedAxes() {
    // The rotation is t k kᵀ + c I + s [k]×, and since the three axis components are equal, t k²
    // appears in every entry. The diagonal is about 0.843 and the other entries are about -0.294
    // and 0.450; each row sums to 1, which keeps the axis (1, 1, 1) fixed.
    const double a = 0.7, c = std::cos(a), s = std::sin(a), t = 1 - c;
    const double k = 1 / std::sqrt(3.0);
    return {t * k * k + c,     t * k * k - s * k, t * k * k + s * k, t * k * k + s * k, t * k * k + c,
            t * k * k - s * k, t * k * k - s * k, t * k * k + s * k, t * k * k + c};
}

// AddSphere and AddCylinder fill this by position with surface, origin and axes, so the member
// order matters. The flag is left out there and keeps its default of true until a test switches it
// off.
struct PlacedSurface {
    std::unique_ptr<SolverSurface> surface;
    std::array<double, 3> r;
    std::array<double, 9> axes;
    bool enabled = true;
};

// A segment between two via points over placed surfaces.
class TestSegment : public SegmentContext {
public:
    std::vector<PlacedSurface> surfaces;
    std::array<double, 3> a{}, b{};
    SPLineSegment state;

    int SurfaceCount() const override { return static_cast<int>(surfaces.size()); }
    bool IsEnabled(int k) const override { return surfaces[k].enabled; }
    // This does not look at the enabled flag, so a caller that wants disabled surfaces left out
    // has to ask IsEnabled first, as Energy does.
    double Contact(int k, const double* x, double* param, double* K, double* nG, double* xl, double c,
                   double rho, bool reset) override {
        const PlacedSurface& s = surfaces[k];
        return SurfaceContact(*s.surface, s.r.data(), s.axes.data(), x, param, K, nG, xl, c, rho, reset);
    }

    void AddSphere(double radius, std::array<double, 3> centre, std::array<double, 9> axes) {
        surfaces.push_back(
            {std::make_unique<SolverSurface>(std::make_unique<AMech::Sphere>(radius)), centre, axes});
    }
    void AddCylinder(double radius, std::array<double, 3> base, std::array<double, 9> axes) {
        surfaces.push_back({std::make_unique<SolverSurface>(
                                std::make_unique<AMech::Cylinder>(radius, 10, 0.2, 0.2, true, true)),
                            base, axes});
    }
    // Sizes the segment's state for m mesh points as the line's configuration does.
    void Size(int m) {
        // The surface count is read here, so surfaces must be added before Size or PlaceStraight
        // runs. Per-surface arrays are indexed by surface first, then by mesh point with a stride
        // of 4 for closest-point records and 3 for vectors.
        const std::size_t n = surfaces.size();
        state.surfParam.assign(n, std::vector<double>(4 * m, 0.0));
        state.surfNormal.assign(n, std::vector<double>(3 * m, 0.0));
        state.surfContactVec.assign(n, std::vector<double>(3 * m, 0.0));
        state.gap.assign(n, std::vector<double>(m, 0.0));
        state.inContact.assign(n, std::vector<bool>(m, false));
        // An index of -1 means none, since 0 is a valid surface and a valid mesh point.
        state.closestMesh.assign(n, -1);
        state.pos.assign(3 * m, 0.0);
        state.contactSurf.assign(m, -1);
        state.freeMesh.assign(m, false);
        // A string with m mesh points has m + 1 sub-segments, because the first and the last one
        // end at the via points.
        state.subSegVec.assign(3 * (m + 1), 0.0);
        state.subSegLen.assign(m + 1, 0.0);
        // These point into this object's own arrays. Later changes to a and b are seen through
        // them, but a copied segment would still refer to the original until Size is called on it.
        start = a.data();
        end = b.data();
    }
    // Mesh points evenly on the straight line from a to b, then moved by offset(i).
    template <class Offset> void PlaceStraight(int m, Offset offset) {
        Size(m);
        for (int i = 0; i < m; ++i) {
            // The via points are not mesh points, so the parameter stays strictly between 0 and 1:
            // for m = 3 it takes the values 0.25, 0.5 and 0.75.
            const double y = (i + 1.0) / (m + 1);
            const std::array<double, 3> o = offset(i);
            for (int c = 0; c < 3; ++c)
                state.pos[3 * i + c] = (1 - y) * a[c] + y * b[c] + o[c];
        }
    }
    int MeshCount() const { return static_cast<int>(state.pos.size() / 3); }
    // The discrete energy of the contact phase: half the squared sub-segment lengths plus half
    // the stiffness times the squared penetrations.
    double Energy() {
        // The energy is computed from positions alone and ignores the gaps and normals stored in
        // the state. That makes it an independent reference for the assembled system when a test
        // moves a point and calls it again.
        const int m = MeshCount();
        double energy = 0;
        for (int i = 0; i <= m; ++i) {
            const double* from = i == 0 ? a.data() : &state.pos[3 * (i - 1)];
            const double* to = i == m ? b.data() : &state.pos[3 * i];
            for (int c = 0; c < 3; ++c)
                energy += 0.5 * (to[c] - from[c]) * (to[c] - from[c]);
        }
        for (int k = 0; k < SurfaceCount(); ++k)
            for (int i = 0; i < m && IsEnabled(k); ++i) {
                // A fresh record for every evaluation keeps the result independent of earlier
                // calls, so differences between two nearby positions come from the move alone.
                double param[4] = {};
                // The term is one-sided: a positive elevation adds nothing. As the penalty is
                // quadratic in g, its gradient c g n goes to zero at the surface, and the energy
                // can be differenced across first contact.
                const double g = Elevation(k, &state.pos[3 * i], param, stiffness, radius);
                if (g < 0)
                    energy += 0.5 * stiffness * g * g;
            }
        return energy;
    }
    bool Assemble(std::vector<double>& rhs, std::vector<double>& blocks, double damping, double& merit,
                  bool reset = false) {
        // Both arrays are sized for the largest layout, 5 values and a 5 by 5 block for each
        // point, even though the contact phase uses a 3 by 3 block at the start of each slot. They
        // are zeroed on every call, so nothing carries over from an earlier assembly.
        const std::size_t m = static_cast<std::size_t>(MeshCount());
        rhs.assign(5 * m, 0.0);
        blocks.assign(25 * m, 0.0);
        bool general = false;
        AssembleSegmentSystem(*this, state, rhs.data(), blocks.data(), damping, false, general, reset, merit);
        return general;
    }
};

const std::array<double, 9> kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

double DistanceTo(const double* x, const std::array<double, 3>& y) {
    return std::hypot(x[0] - y[0], x[1] - y[1], x[2] - y[2]);
}

} // namespace

TEST(KivKinSPLineNewtonTest, ContactElevationNormalAndPenaltyOverTurnedSurfaces) {
    TestSegment segment;
    const std::array<double, 3> centre = {0.3, -0.2, 0.5};
    segment.AddSphere(1.2, centre, TurnedAxes());
    segment.AddCylinder(0.8, {0.1, 0.2, -4}, TurnedAxes());
    const double c = 7.0, rho = 0.05;
    struct Case {
        int surface;
        std::array<double, 3> x;
    };
    // NaN marks entries that were not written, which lets the test tell an untouched matrix from
    // one that was set to zero.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The sphere cases cover both sides of the surface. With radius 1.2 and rho 0.05 the first
    // point lies 1.755 from the centre and has g = 0.505, while the next two have g of about
    // -0.572 and -0.182.
    for (const Case& test : {Case{0, {1.9, 0.4, 0.9}}, Case{0, {0.9, -0.1, 0.8}}, Case{0, {-0.4, -0.9, 0.1}},
                             Case{1, {1.2, 0.5, 0.3}}, Case{1, {0.6, 0.4, 0.0}}, Case{1, {-0.2, 0.1, 0.4}}}) {
        SCOPED_TRACE(testing::Message() << "surface " << test.surface << " at " << test.x[0] << ", "
                                        << test.x[1] << ", " << test.x[2]);
        double param[4] = {0, 0, 0, 7.5};
        double K[9], nG[3], xl[3];
        std::fill_n(K, 9, nan);
        const double g = segment.Contact(test.surface, test.x.data(), param, K, nG, xl, c, rho, true);
        EXPECT_EQ(param[3], 7.5) << "the fourth record value is not written";
        EXPECT_NEAR(std::hypot(nG[0], nG[1], nG[2]), 1.0, 1e-12);
        if (test.surface == 0) {
            const double d = DistanceTo(test.x.data(), centre);
            EXPECT_NEAR(g, d - 1.2 - rho, 1e-10);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(nG[i], (test.x[i] - centre[i]) / d, 1e-10);
        }
        if (g >= 0) {
            EXPECT_TRUE(std::isnan(K[0])) << "no penalty matrix above the surface";
            continue;
        }
        // K is the derivative of the penalty force c g n by position.
        const double h = 1e-6;
        // Column j is a central difference of the force in direction j. The matrix therefore has
        // to include the turning of the normal as well as the change of g; a plain c n nᵀ would
        // fail here over a curved surface.
        for (int j = 0; j < 3; ++j) {
            double force[2][3];
            for (int side = 0; side < 2; ++side) {
                std::array<double, 3> y = test.x;
                y[j] += side == 0 ? h : -h;
                // Both sides start from a copy of the record found at the unmoved point, with
                // reset false. The copy keeps the first evaluation from shifting the start of the
                // second.
                double p[4] = {param[0], param[1], param[2], 0};
                double Ky[9], ny[3], xly[3];
                const double gy = segment.Contact(test.surface, y.data(), p, Ky, ny, xly, c, rho, false);
                for (int i = 0; i < 3; ++i)
                    force[side][i] = c * gy * ny[i];
            }
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(K[3 * i + j], (force[0][i] - force[1][i]) / (2 * h), 1e-6) << i << ", " << j;
        }
    }
}

TEST(KivKinSPLineNewtonTest, AssembledSystemIsTheEnergysGradientAndCurvature) {
    for (const bool secondSurfaceEnabled : {true, false}) {
        SCOPED_TRACE(secondSurfaceEnabled ? "both surfaces" : "cylinder disabled");
        TestSegment segment;
        segment.stiffness = 25.0;
        segment.radius = 0.02;
        segment.AddSphere(1.0, {0, 0, 0}, TurnedAxes());
        segment.AddCylinder(0.7, {0.4, 0.3, -5}, kIdentity);
        segment.surfaces[1].enabled = secondSurfaceEnabled;
        segment.a = {2.0, 0.1, 0.2};
        segment.b = {-1.8, 0.4, -0.3};
        const int m = 9;
        // The offsets bend the line so that it has points on both sides of the surfaces. Point 0
        // lands at (1.62, 0.13, 0.17) with a sphere gap of about 0.61, point 4 at about (0.30,
        // 0.17, -0.03) with a gap of about -0.67.
        segment.PlaceStraight(m, [](int i) {
            return std::array<double, 3>{0.05 * i, 0.1 * std::sin(i), 0.02};
        });
        std::vector<double> rhs, blocks;
        double merit = 0;
        // The reset is requested once, for this first assembly. The perturbed assemblies below
        // move a point by 1e-6 and go on from the records stored in the state.
        segment.Assemble(rhs, blocks, 0.0, merit, true);

        double expectedMerit = 0, largest = 0;
        const double h = 1e-6;
        for (int i = 0; i < m; ++i) {
            bool touches = false;
            for (int k = 0; k < 2; ++k)
                touches |= segment.IsEnabled(k) && segment.state.gap[k][i] < 0;
            EXPECT_EQ(segment.state.freeMesh[i], !touches) << i;
            double norm = 0;
            for (int c = 0; c < 3; ++c) {
                // The right-hand side is the negative gradient of the energy.
                double& x = segment.state.pos[3 * i + c];
                // The coordinate is a reference into the state, so the moves happen in place.
                // Writing the saved value back restores it exactly, whereas adding and subtracting
                // h would leave rounding errors for the points that follow.
                const double x0 = x;
                x = x0 + h;
                const double up = segment.Energy();
                x = x0 - h;
                const double down = segment.Energy();
                x = x0;
                EXPECT_NEAR(rhs[5 * i + c], -(up - down) / (2 * h), 1e-5) << i << ", " << c;
                norm += rhs[5 * i + c] * rhs[5 * i + c];

                // The block plus the string's 2I is the derivative of the gradient by the point.
                std::vector<double> rhsUp, rhsDown, scratch;
                // The perturbed assemblies get their own outputs, because rhs, blocks and merit of
                // the unmoved string are still compared below. The segment's state is shared,
                // though, and is overwritten by each of them.
                double unused;
                x = x0 + h;
                segment.Assemble(rhsUp, scratch, 0.0, unused);
                x = x0 - h;
                segment.Assemble(rhsDown, scratch, 0.0, unused);
                x = x0;
                for (int r = 0; r < 3; ++r) {
                    const double derivative = -(rhsUp[5 * i + r] - rhsDown[5 * i + r]) / (2 * h);
                    EXPECT_NEAR(blocks[25 * i + 3 * r + c] + (r == c ? 2.0 : 0.0), derivative, 1e-4)
                        << "block " << i << " (" << r << ", " << c << ")";
                }
            }
            expectedMerit += norm;
            largest = std::max(largest, std::sqrt(norm));
        }
        EXPECT_NEAR(merit, expectedMerit, 1e-12);
        // The state now stems from the last perturbed assembly, which moved point 8. That move
        // changes the residuals of points 7 and 8 only, while the largest one belongs to a point
        // deeper inside, so it still matches the unmoved string.
        EXPECT_NEAR(segment.state.maxResidual, largest, 1e-12);
        // Some points penetrate, some do not.
        EXPECT_TRUE(std::count(segment.state.freeMesh.begin(), segment.state.freeMesh.end(), true) > 0);
        EXPECT_TRUE(std::count(segment.state.freeMesh.begin(), segment.state.freeMesh.end(), false) > 0);

        // Damping sits on the coordinate diagonal of every block.
        segment.Assemble(rhs, blocks, 0.3, merit);
        // A free point has no penalty part in its block, so the damping stands there alone and can
        // be compared exactly. Entries 0 and 4 lie on the diagonal of the 3 by 3 block, entry 1
        // beside it.
        const int free =
            static_cast<int>(std::find(segment.state.freeMesh.begin(), segment.state.freeMesh.end(), true) -
                             segment.state.freeMesh.begin());
        EXPECT_EQ(blocks[25 * free + 0], 0.3);
        EXPECT_EQ(blocks[25 * free + 4], 0.3);
        EXPECT_EQ(blocks[25 * free + 1], 0.0);
    }
}

TEST(KivKinSPLineNewtonTest, PenetrationPhaseAssemblesConstraintRows) {
    TestSegment segment;
    segment.AddSphere(1.0, {0, 0, 0}, kIdentity);
    segment.AddSphere(1.0, {0.5, 0, 0}, kIdentity);
    segment.a = {0.25, 0, 2.5};
    segment.b = {0.25, 0, -2.5};
    // The middle point lies inside both spheres, its neighbours inside the first only.
    segment.PlaceStraight(5, [](int) { return std::array<double, 3>{0, 0, 0}; });
    SPLineSegment& s = segment.state;
    // The flags are set by hand because they, not the positions, decide which constraint rows
    // appear. Points 1 and 3 lie equally far from both centres, about 0.87, yet get a row for the
    // first sphere alone.
    for (int i = 1; i <= 3; ++i)
        s.inContact[0][i] = true;
    s.inContact[1][2] = true;
    for (const int phase : {1, 2}) {
        SCOPED_TRACE(phase);
        s.penetrationPhase = phase;
        // The block order is three coordinates plus one multiplier in phase 1 and two in phase 2.
        // Blocks are packed with row length f inside their slot of 25 values, so entry (r, c) sits
        // at r * f + c.
        const int f = phase == 1 ? 4 : 5;
        std::vector<double> rhs, blocks;
        double merit = 0;
        segment.Assemble(rhs, blocks, 0.0, merit);
        double expectedMerit = 0;
        for (int i = 0; i < 5; ++i) {
            const double* block = &blocks[25 * i];
            EXPECT_EQ(s.freeMesh[i], i == 0 || i == 4);
            if (i == 0 || i == 4) {
                // Without contact the multiplier rows would be empty and the block singular. A 1
                // on their diagonal keeps the system solvable and, with a zero right-hand side,
                // gives a zero multiplier.
                EXPECT_EQ(s.gap[0][i], 0.0);
                for (int c = 3; c < f; ++c)
                    EXPECT_EQ(block[c * f + c], 1.0);
                continue;
            }
            // The first sphere sits at the origin and the points have y = 0, so x and z give the
            // distance: point 1 has a gap of about -0.13 and point 2 one of -0.75.
            const double expected = std::hypot(s.pos[3 * i], s.pos[3 * i + 2]) - 1.0;
            EXPECT_NEAR(s.gap[0][i], expected, 1e-12);
            // The row states n · dx = -gap, the linearised demand that the step ends on the
            // surface. A point 0.13 deep must move 0.13 along the outward normal.
            EXPECT_EQ(rhs[5 * i + 3], -s.gap[0][i]);
            expectedMerit += s.gap[0][i] * s.gap[0][i];
            for (int c = 0; c < 3; ++c) {
                // The normal stands in the multiplier's column as the contact force and in its row
                // as the constraint, which makes the block symmetric.
                EXPECT_EQ(block[c * f + 3], s.surfNormal[0][3 * i + c]);
                EXPECT_EQ(block[3 * f + c], s.surfNormal[0][3 * i + c]);
                EXPECT_EQ(block[c * f + c], 0.0) << "no penalty in the penetration phase";
            }
            EXPECT_EQ(block[3 * f + 3], 0.0);
            // Only phase 2 has room for a second multiplier. The middle point's second gap of
            // -0.75 then adds 0.5625 to the merit, raising it from about 0.596 to about 1.159.
            if (i == 2 && f == 5) {
                EXPECT_EQ(rhs[5 * i + 4], -s.gap[1][i]);
                expectedMerit += s.gap[1][i] * s.gap[1][i];
                EXPECT_EQ(block[0 * f + 4], s.surfNormal[1][3 * i]);
                EXPECT_EQ(block[4 * f + 4], 0.0);
            }
        }
        // With blocks of 4 the middle point's second contact has no row.
        EXPECT_NEAR(merit, expectedMerit, 1e-15);
        // The merit counts gaps in this phase, whereas the largest residual stays 0 even though
        // points still penetrate, so it cannot serve as a measure of progress here.
        EXPECT_EQ(s.maxResidual, 0.0);
    }
}

TEST(KivKinSPLineNewtonTest, LimitStepStopsAtTheSurfaceAndLeavesStepsAway) {
    TestSegment segment;
    segment.AddSphere(1.0, {0, 0, 0}, kIdentity);
    segment.stiffness = 100.0;
    segment.a = {-3, 2, 0};
    segment.b = {3, 2, 0};
    segment.PlaceStraight(3, [](int) { return std::array<double, 3>{0, 0, 0}; });
    std::vector<double> rhs, blocks;
    double merit;
    segment.Assemble(rhs, blocks, 0.0, merit, true);
    // LimitStep works with the sub-segment lengths, which Size has set to zero. They have to be
    // computed from the placed points first; all of them are 1.5 here.
    ComputeSegmentLength(segment, segment.state);
    // The middle point (0, 2, 0) is sent 3 down through the sphere, the others move away.
    std::vector<double> step(15, 0.0);
    // Steps use the solver's stride of 5 per point, with the coordinates in the first three places
    // and the multipliers after them.
    step[5 * 1 + 1] = -3.0;
    step[5 * 0 + 1] = 0.2;
    step[5 * 2 + 0] = 0.1;
    const double kappa = 0.02 / segment.stiffness;
    double alpha = 1.0;
    std::vector<double> factors(3, 1.0);
    segment.state.stepLimitMode = -1;
    LimitStep(segment, segment.state, step.data(), kappa, alpha, factors.data());
    // It reaches the surface after a third of the step, then goes L κ / |s| further.
    const double L = segment.state.subSegLen[1];
    // The point at height 2 meets the sphere at height 1 after 1/3 of its step. The small
    // overshoot is 1.5 * 0.0002 / 3 = 0.0001, so alpha is about 0.33343 and the point ends just
    // inside, where it is detected as touching.
    EXPECT_NEAR(alpha, 1.0 / 3 + L * kappa / 3.0, 1e-7);
    // Alpha is the smallest factor of the segment, while the other points keep their own factor of
    // 1.
    EXPECT_EQ(factors[1], alpha);
    EXPECT_EQ(factors[0], 1.0);
    EXPECT_EQ(factors[2], 1.0);
    EXPECT_EQ(segment.state.stepLimitMode, 2);

    // Steps away from the surface, shorter than the sub-segments, are not limited.
    step[5 * 1 + 1] = 0.5;
    alpha = 1.0;
    factors.assign(3, 1.0);
    // The mode is set back by hand, since otherwise the 2 of the first call would remain and the
    // check below could not show that nothing was limited.
    segment.state.stepLimitMode = -1;
    LimitStep(segment, segment.state, step.data(), kappa, alpha, factors.data());
    EXPECT_EQ(alpha, 1.0);
    EXPECT_EQ(segment.state.stepLimitMode, -1);
}

TEST(KivKinSPLineNewtonTest, ApplyStepBacktracksUnlessLate) {
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "late" : "early");
        TestSegment segment;
        segment.AddSphere(0.5, {0, -5, 0}, kIdentity);
        segment.a = {-1, 0, 0};
        segment.b = {1, 0, 0};
        segment.PlaceStraight(3, [](int) { return std::array<double, 3>{0, 0, 0}; });
        std::vector<double> rhs, blocks;
        double merit;
        segment.Assemble(rhs, blocks, 0.0, merit);
        EXPECT_NEAR(merit, 0.0, 1e-24);
        // A step off the straight line raises the energy's gradient: it is halved down to 1/16.
        std::vector<double> step(15, 0.0);
        // The far sphere plays no part, so string forces alone count. Moving the middle point by
        // alpha gives it a residual of -2 alpha and each neighbour one of alpha, hence the merit 4
        // alpha² + alpha² + alpha² = 6 alpha².
        step[5 * 1 + 1] = 1.0;
        double alpha = 1.0;
        std::vector<double> factors(3, 1.0);
        segment.state.stepLimitMode = -1;
        ApplyStep(segment, segment.state, step.data(), rhs.data(), alpha, factors.data(), blocks.data(), 0.0,
                  late, merit);
        // The start is already optimal with merit 0, so no fraction of this step can improve it.
        // Four halvings lead from 1 to 0.0625, where the reduction ends and the step is taken
        // anyway; a late call accepts the full step at once.
        EXPECT_EQ(alpha, late ? 1.0 : 0.0625);
        EXPECT_NEAR(segment.state.pos[4], alpha, 1e-15);
        EXPECT_EQ(segment.state.stepLimitMode, late ? -1 : 4);
        EXPECT_NEAR(merit, 6 * alpha * alpha, 1e-12) << "the merit of the new positions";
    }
    // A limited step moves each point by its own factor, at most 1.05 alpha.
    TestSegment segment;
    segment.AddSphere(0.5, {0, -5, 0}, kIdentity);
    segment.a = {-1, 0, 0};
    segment.b = {1, 0, 0};
    segment.PlaceStraight(3, [](int) { return std::array<double, 3>{0, 0, 0}; });
    std::vector<double> rhs(15), blocks(75), step(15, 0.0);
    for (int i = 0; i < 3; ++i)
        step[5 * i + 2] = 1.0;
    std::vector<double> factors = {0.2, 0.5, 1.0};
    double alpha = 0.4, merit = 0;
    // Mode 2 marks a step already limited at a surface, which makes ApplyStep use the separate
    // factors. Alpha stays 0.4 although the merit rises from 0, so no halving takes place.
    segment.state.stepLimitMode = 2;
    ApplyStep(segment, segment.state, step.data(), rhs.data(), alpha, factors.data(), blocks.data(), 0.0,
              false, merit);
    EXPECT_NEAR(segment.state.pos[2], 0.2, 1e-15);
    // The cap is 1.05 * 0.4 = 0.42, which cuts both 0.5 and 1.0, while the first point's 0.2 is
    // below it and is used unchanged.
    EXPECT_NEAR(segment.state.pos[5], 0.42, 1e-15);
    EXPECT_NEAR(segment.state.pos[8], 0.42, 1e-15);
    EXPECT_EQ(alpha, 0.4);
}

TEST(KivKinSPLineNewtonTest, ContactSetChanges) {
    TestSegment segment;
    segment.AddSphere(1.0, {0, 0, 0}, kIdentity);
    segment.AddSphere(1.0, {1.2, 0, 0}, kIdentity);
    segment.a = {-0.6, 0, 3};
    segment.b = {0.2, 0, -3};
    segment.Size(2);
    SPLineSegment& s = segment.state;
    // Point 0 lies 0.3 deep in sphere 0 and just inside sphere 1; its projection onto sphere 0
    // leaves sphere 1. Point 1 lies deeper in sphere 0 only.
    const double p0[3] = {0.7 * 0.58, 0, 0.7 * std::sqrt(1 - 0.58 * 0.58)}, p1[3] = {-0.2, 0, 0.3};
    std::copy_n(p0, 3, &s.pos[0]);
    std::copy_n(p1, 3, &s.pos[3]);
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 2; ++k) {
            double K[9], xl[3];
            // Gaps, records and normals are filled here as an assembly would leave them, because
            // the functions under test read them from the state.
            s.gap[k][i] = segment.Contact(k, &s.pos[3 * i], &s.surfParam[k][4 * i], K,
                                          &s.surfNormal[k][3 * i], xl, 10, 0, true);
            s.inContact[k][i] = s.gap[k][i] < 0;
        }
    ASSERT_TRUE(s.inContact[0][0] && s.inContact[1][0] && s.inContact[0][1] && !s.inContact[1][1]);
    s.contactSurf = {0, 0};
    s.penetrationPhase = 2;

    // The largest penetration and whether a multiplier pulls.
    std::vector<double> solution(10, 0.0);
    // The flag starts as true so that the check proves MaxElevation clears it, and does not merely
    // leave it alone.
    bool pulls = true;
    EXPECT_NEAR(MaxElevation(segment, s, pulls, solution.data()), s.gap[0][1], 1e-15);
    EXPECT_FALSE(pulls);
    solution[5 * 0 + 4] = 0.1;
    MaxElevation(segment, s, pulls, solution.data());
    EXPECT_TRUE(pulls);

    // The fallback step pushes contact points out along their normals; free points stay.
    std::vector<double> general(10, 9.0);
    s.subSegLen = {1.0, 0.8, 1.0};
    // The mask passed in decides who is free. Point 1 stays put although its contact flag is set,
    // and point 0 moves by 0.8 along the first normal plus about 0.522 along the second, roughly
    // (0.040, 0, 0.956).
    SolveSegmentSystemGeneral(segment, s, {false, true}, general.data());
    for (int c = 0; c < 3; ++c) {
        const double expected =
            (0.5 - s.gap[0][0]) * s.surfNormal[0][c] + (0.5 - s.gap[1][0]) * s.surfNormal[1][c];
        EXPECT_NEAR(general[c], expected, 1e-15);
        EXPECT_EQ(general[5 + c], 0.0);
    }
    EXPECT_EQ(general[3], 9.0) << "multipliers untouched";

    // Splitting: the projection of point 0 onto sphere 0 leaves sphere 1.
    SplitMap split;
    // The map is indexed by surface, then point, and remembers which contacts were dropped.
    // UpdateContactPoint needs it to tell a split contact from one that never existed.
    SplitMultiplePenetration(segment, s, split);
    EXPECT_TRUE(s.inContact[0][0]);
    EXPECT_FALSE(s.inContact[1][0]);
    EXPECT_TRUE(split[1][0]);
    EXPECT_FALSE(split[0][0] || split[0][1] || split[1][1]);
    // Moving the point deeper into sphere 1 takes the split contact back.
    s.pos[0] = 0.9, s.pos[1] = 0, s.pos[2] = 0;
    UpdateContactPoint(segment, s, 0, 10, 0, split);
    EXPECT_TRUE(s.inContact[1][0]);
    EXPECT_FALSE(split[1][0]);
    EXPECT_NEAR(s.gap[1][0], 0.3 - 1.0, 1e-12);
    EXPECT_NEAR(s.gap[0][0], 0.9 - 1.0, 1e-12);

    // A positive multiplier releases its contact: column 3 for the first touched surface, 4 for
    // the second.
    solution.assign(10, -1.0);
    EXPECT_FALSE(ReleaseContacts(segment, s, solution.data()));
    solution[5 * 0 + 4] = 0.5;
    EXPECT_TRUE(ReleaseContacts(segment, s, solution.data()));
    EXPECT_TRUE(s.inContact[0][0]);
    EXPECT_FALSE(s.inContact[1][0]);
    EXPECT_TRUE(s.inContact[0][1]);
}

TEST(KivKinSPLineNewtonTest, ContactPhaseSolveOverASphereApproachesTheGreatCircle) {
    TestSegment segment;
    segment.stiffness = 10; // the default ContactStiffness
    segment.AddSphere(1.0, {0, 0, 0}, TurnedAxes());
    segment.a = {2, 0, 0};
    segment.b = {-1.5, 0.3, 0.4};
    const int m = 40;
    // Start bent over the sphere's top so that the string wraps there.
    segment.PlaceStraight(m, [&](int i) {
        const double y = (i + 1.0) / (m + 1);
        return std::array<double, 3>{0, 0, 2.5 * std::sin(std::numbers::pi * y)};
    });
    SPLineSegment& s = segment.state;
    std::vector<double> rhs, blocks, solution;
    double merit;
    segment.Assemble(rhs, blocks, 0.0, merit, true);
    double length = ComputeSegmentLength(segment, s);
    SPLineBanded::Workspace work;
    int iterations = 0;
    for (; iterations < 100; ++iterations) {
        // The solver overwrites its right-hand side with the step, so it gets a copy; the residual
        // itself is still needed by ApplyStep.
        solution = rhs;
        const SPLineBanded::SegmentPoints points{segment.a.data(), segment.b.data(), s.pos};
        ASSERT_TRUE(SPLineBanded::SolveReducedBlockTridiagonal(s.freeMesh, blocks, solution, 3, points, true,
                                                               0, work));
        double alpha = 1.0;
        std::vector<double> factors(m, 1.0);
        // ApplyStep acts on the mode LimitStep leaves behind, so it is cleared before each pass. A
        // stale value would treat a full step as a limited one.
        s.stepLimitMode = -1;
        LimitStep(segment, s, solution.data(), 0.02 / segment.stiffness, alpha, factors.data());
        // This also reassembles rhs, blocks and freeMesh at the new positions, which is why the
        // loop has no assembly of its own.
        ApplyStep(segment, s, solution.data(), rhs.data(), alpha, factors.data(), blocks.data(), 0.0, false,
                  merit);
        const double next = ComputeSegmentLength(segment, s);
        // Both tests are needed: a heavily shortened step can leave the length almost unchanged
        // while the forces are still far from balanced.
        const bool done = std::abs(next - length) < 1e-12 * next && s.maxResidual < 1e-7;
        length = next;
        if (done)
            break;
    }
    EXPECT_LT(iterations, 100);
    // The great-circle wrap: both tangents plus the arc between the tangent points.
    const double ra = 2.0, rb = std::hypot(1.5, 0.3, 0.4);
    // With ra = 2 and rb = 1.581 the angle between the via points is about 2.820. The tangents
    // measure 1.732 and 1.225 and use up 1.047 and 0.886 of that angle, so an arc of 0.887 remains
    // and the total is about 3.843.
    const double angle = std::acos((2 * -1.5) / (ra * rb));
    const double closed =
        std::sqrt(ra * ra - 1) + std::sqrt(rb * rb - 1) + (angle - std::acos(1 / ra) - std::acos(1 / rb));
    // The discrete string is shorter than the exact wrap because straight pieces cut across the
    // arc and the penalty lets contact points sink in slightly.
    EXPECT_LT(length, closed);
    EXPECT_GT(length, closed * (1 - 2e-3));
    // Every point lies at most the penalty's small depth inside.
    for (int i = 0; i < m; ++i)
        EXPECT_GT(s.gap[0][i], -1e-3);
}

TEST(KivKinSPLineNewtonTest, BendAnglesAtContactPointsOnly) {
    TestSegment segment;
    segment.AddSphere(1.0, {0, 0, 0}, kIdentity);
    segment.a = {0, 0, 0};
    segment.b = {0, 0, 0};
    segment.Size(4);
    SPLineSegment& s = segment.state;
    // Sub-segments: along x, a right angle, straight on, a full reversal, and one of length 0.
    const double vectors[5][3] = {{1, 0, 0}, {0, 2, 0}, {0, 3, 0}, {0, -1, 0}, {0, 0, 0}};
    for (int i = 0; i < 5; ++i) {
        std::copy_n(vectors[i], 3, &s.subSegVec[3 * i]);
        // The lengths are set by hand to match the vectors, since no positions are placed and
        // BendAngle works from the stored sub-segments.
        s.subSegLen[i] = std::hypot(vectors[i][0], vectors[i][1], vectors[i][2]);
    }
    s.contactSurf = {0, 0, 0, 0};
    const double pi = std::numbers::pi;
    // Entry i is the angle between sub-segments i and i + 1. The last pair contains the piece of
    // length 0, which has no direction, and must yield 0 instead of a division by zero.
    const double expected[4] = {pi / 2, 0.0, pi, 0.0};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(BendAngle(s, i), expected[i], 1e-7) << i;
    // However sharp, a bend without contact is not measured.
    s.contactSurf[0] = -1;
    EXPECT_EQ(BendAngle(s, 0), 0.0);

    // Numbers are written with six significant digits and without trailing zeros: 1.5707963
    // becomes 1.5708, and a very small time switches to exponent form.
    EXPECT_EQ(MaxAngleText(0, 0.25, 1.5707963, 0.2),
              "Max angle exceeded in line segment 0 at time 0.25: Angle 1.5708, Limit 0.2. ");
    EXPECT_EQ(MaxAngleText(12, 1e-7, 3.14159265, 3), "Max angle exceeded in line segment 12 at time 1e-07: "
                                                     "Angle 3.14159, Limit 3. ");
}

TEST(KivKinSPLineNewtonTest, ASurfaceWithoutGeometryCannotBeTouched) {
    // A surface whose solver-side shape is not built yet: its search fails.
    class Unbuilt : public SurfaceAccess {
    public:
        bool ClosestPoint(const double*, double*, bool) override { return false; }
        void EvalPoint(double*, const double*) override { ADD_FAILURE() << "no point without geometry"; }
        void EvalNormal(double*, const double*) override { ADD_FAILURE() << "no normal without geometry"; }
        void EvalNormalDerivatives(double*, const double*, const double*) override { ADD_FAILURE(); }
    } unbuilt;
    const double x[3] = {0.1, 0.2, 0.3}, r[3] = {0, 0, 0};
    double param[4] = {0.5, 0.25, 0.0, 1.0}, K[9] = {}, nG[3] = {7, 7, 7}, xl[3];
    // The huge positive elevation keeps a failed search from ever counting as contact, so callers
    // need no separate error path. The normal starts at 7 to show that it is really set to zero.
    EXPECT_EQ(SurfaceContact(unbuilt, r, kIdentity.data(), x, param, K, nG, xl, 10, 0, false), 1e100);
    EXPECT_EQ(nG[0], 0.0);
    EXPECT_EQ(nG[2], 0.0);
    EXPECT_EQ(param[0], 0.5) << "the record keeps its values";
    EXPECT_EQ(param[1], 0.25);
}
