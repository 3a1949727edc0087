/*
 * Checks closest-point searches, derivatives, curvature and tessellation of analytic surfaces
 * against closed forms, finite differences and a stored table. Several tests loop over the
 * factories from Shapes and build a fresh surface for each entry. A surface is addressed by two
 * parameters q = (u, v) between -1 and 1: FindClosestPoint writes q for a reference point, and
 * GetPoint, GetNormal and the derivative functions evaluate the surface there. Calls qualified
 * with ParamSurf:: or Surface:: go past a shape's own override to the general method, so that the
 * two can be compared.
 */
#include "RUzod/ErrorValues.h"
#include "RUzod/geometry/Cylinder.h"
#include "RUzod/geometry/Ellipsoid.h"
#include "RUzod/geometry/Sphere.h"
#include "RUzod/geometry/Torus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace AMech;

namespace {

constexpr double pi = std::numbers::pi;

double Dist(const double* a, const double* b) {
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// The name labels failures and also selects the area checks in TessellationLiesOnTheSurface, so
// renaming an entry changes which checks run.
struct Shape {
    std::string name;
    std::function<std::unique_ptr<ParamSurf>()> make;
    // Closed-form distance of p from the surface (null where there is none, negative where it
    // does not apply).
    std::function<double(const double*)> distance;
};

std::vector<Shape> Shapes() {
    return {
        {"sphere", [] { return std::make_unique<Sphere>(1.3); },
         [](const double* p) { return std::abs(std::hypot(p[0], p[1], p[2]) - 1.3); }},
        {"ellipsoid", [] { return std::make_unique<Ellipsoid>(3, 2, 1); }, nullptr},
        {"torus", [] { return std::make_unique<Torus>(2, 0.5); },
         [](const double* p) { return std::abs(std::hypot(std::hypot(p[0], p[1]) - 2, p[2]) - 0.5); }},
        // A capsule: every point of the surface lies 1 from the segment 0 <= z <= 4 of the axis.
        {"capsule", [] { return std::make_unique<Cylinder>(1, 4, 1, 1, false, false); },
         [](const double* p) {
             // clamp picks the nearest height on the segment. For p = (2, 0, 5) that is 4, and the
             // distance is hypot(2, 1) - 1, about 1.236.
             return std::abs(std::hypot(p[0], p[1], p[2] - std::clamp(p[2], 0.0, 4.0)) - 1);
         }},
        // Rounded edges and flat discs: outside, the surface lies 0.2 from a core cylinder of
        // radius 0.8.
        {"rounded cylinder", [] { return std::make_unique<Cylinder>(1, 3, 0.2, 0.2, true, true); },
         [](const double* p) {
             const double rho = std::hypot(p[0], p[1]);
             const double core = std::hypot(std::max(rho - 0.8, 0.0), p[2] - std::clamp(p[2], 0.0, 3.0));
             // p = (1.8, 0, 4) lies 1 outside the core both radially and upwards, giving sqrt(2) -
             // 0.2, about 1.214. Points within 0.2 of the core are inside the shape; for them -1
             // tells the caller to skip the comparison.
             return core > 0.2 ? core - 0.2 : -1.0;
         }},
    };
}

// Random reference points in a box around the shapes, away from their centres and axes.
std::vector<std::array<double, 3>> RandomPoints(unsigned seed, int count) {
    // A fixed seed repeats the same points on each run, but the distribution's algorithm is left
    // to the standard library, so another platform may draw different ones.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> coord(-3.5, 3.5);
    std::vector<std::array<double, 3>> points;
    while (static_cast<int>(points.size()) < count) {
        const std::array<double, 3> p{coord(rng), coord(rng), coord(rng)};
        // Points near the z axis are drawn again, because u is undefined on the axis and the
        // closest point may not be unique there.
        if (std::hypot(p[0], p[1]) > 0.2) {
            points.push_back(p);
        }
    }
    return points;
}

} // namespace

TEST(AnalyticSurfacesTest, ClosestPointTable) {
    Sphere sphere(1);
    Ellipsoid ellipsoid(3, 2, 1);
    Torus torus(2, 0.5);
    struct Case {
        ParamSurf* surface;
        std::array<double, 3> p;
        double u;
        double v;
    };
    // The nearest point to (1, 0, 0) has x = 9 · 1 / (9 − 1) = 1.125, so z² = 1 − 1.125² / 9 =
    // 55/64. With a half axis of 1 along z, v is asin(z) divided by π/2.
    const double v1 = std::asin(std::sqrt(55.0 / 64)) / (pi / 2);
    // Where u is arbitrary, at the sphere's pole or on the torus axis, 0 is expected. Seen from
    // the torus's tube centre at radius 2, the point (0, 0, 1) lies at (−2, 1), so v is atan2(1,
    // −2) / π, about 0.852.
    for (const Case& c :
         {Case{&sphere, {0, 0, 2}, 0, 1}, Case{&ellipsoid, {5, 0, 0}, 0, 0},
          Case{&ellipsoid, {1, 0, 0}, 0, v1}, Case{&torus, {3, 0, 0}, 0, 0},
          Case{&torus, {0, 0, 1}, 0, std::atan2(1, -2) / pi}, Case{&ellipsoid, {0, -4, 0}, -0.5, 0}}) {
        SCOPED_TRACE(testing::Message() << c.p[0] << " " << c.p[1] << " " << c.p[2]);
        double q[2] = {0.3, 0.3};
        EXPECT_TRUE(c.surface->FindClosestPoint(c.p.data(), q, false).IsEmpty());
        EXPECT_NEAR(q[0], c.u, 1e-14);
        EXPECT_NEAR(q[1], c.v, 1e-14);
    }
    // The nearest point of (1, 0, 0) leaves the plane z = 0.
    double q[2];
    ellipsoid.FindClosestPoint(std::array<double, 3>{1, 0, 0}.data(), q, false);
    double P[3];
    ellipsoid.GetPoint(P, q);
    EXPECT_NEAR(P[0], 1.125, 1e-14);
    EXPECT_NEAR(P[1], 0, 1e-14);
    EXPECT_NEAR(P[2], std::sqrt(55.0 / 64), 1e-14);
    EXPECT_NEAR(q[1], 0.75528, 1e-5);
}

TEST(AnalyticSurfacesTest, CentresWithManyClosestPoints) {
    Sphere sphere(1);
    const double origin[3] = {0, 0, 0};
    double q[2] = {0.7, 0.7};
    const t_ErrVal status = sphere.FindClosestPoint(origin, q, false);
    EXPECT_TRUE(status == ERR_CP_SPHERE_CENTER);
    EXPECT_STREQ(status.what(), "Reference point in center of the sphere has more than one closest point!");
    // The parameters are still written, and they name a surface point.
    EXPECT_EQ(q[0], 0);
    EXPECT_EQ(q[1], 0);
    // A point just off the centre has a unique answer.
    const double near[3] = {0, 1e-20, 0};
    // An offset of 1e-20 along y must still give the direction u = 0.5; a distance tolerance
    // around the centre would turn it into the error above.
    EXPECT_TRUE(sphere.FindClosestPoint(near, q, false).IsEmpty());
    EXPECT_NEAR(q[0], 0.5, 1e-15);

    // The centre of a torus is equally far from its whole inner equator; the answer lies on it.
    Torus torus(2, 0.5);
    // Unlike the sphere, the torus picks one of its equally near points and reports success. The
    // inner equator has radius 2 − 0.5 = 1.5.
    EXPECT_TRUE(torus.FindClosestPoint(origin, q, false).IsEmpty());
    EXPECT_EQ(q[0], -1);
    double P[3];
    torus.GetPoint(P, q);
    EXPECT_NEAR(Dist(P, origin), 1.5, 1e-14);

    // The ellipsoid's centre goes to a pole of its smallest axis.
    Ellipsoid ellipsoid(3, 2, 1);
    EXPECT_TRUE(ellipsoid.FindClosestPoint(origin, q, false).IsEmpty());
    ellipsoid.GetPoint(P, q);
    EXPECT_NEAR(Dist(P, origin), 1, 1e-14);
}

TEST(AnalyticSurfacesTest, ClosestPointsAgainstClosedForms) {
    for (const Shape& shape : Shapes()) {
        SCOPED_TRACE(shape.name);
        auto surface = shape.make();
        for (const auto& p : RandomPoints(17, 300)) {
            double q[2] = {0, 0};
            ASSERT_TRUE(surface->FindClosestPoint(p.data(), q, false).IsEmpty());
            double P[3];
            double N[3];
            surface->GetPoint(P, q);
            surface->GetNormal(N, q);
            const double d = Dist(p.data(), P);
            // The function must be tested before it is called, because calling an empty
            // std::function throws. The ellipsoid has none, and a negative value skips points
            // inside the rounded cylinder; the tangent check below still covers both.
            if (shape.distance && shape.distance(p.data()) >= 0) {
                EXPECT_NEAR(d, shape.distance(p.data()), 1e-12) << p[0] << " " << p[1] << " " << p[2];
            }
            // p − P lies along the normal: the tangential residual vanishes.
            for (int i = 0; i < 2; ++i) {
                double T[3];
                surface->GetTangent(T, i, q, nullptr);
                // The bound grows with the distance, as rounding in p − P does. A zero residual
                // holds at any stationary point, nearest or not, hence the separate distance check
                // where a closed form exists.
                EXPECT_NEAR(T[0] * (p[0] - P[0]) + T[1] * (p[1] - P[1]) + T[2] * (p[2] - P[2]), 0,
                            1e-12 * (1 + d));
            }
        }
    }
}

TEST(AnalyticSurfacesTest, PointsOnTheSurfaceReturnTheirParameters) {
    for (const Shape& shape : Shapes()) {
        SCOPED_TRACE(shape.name);
        auto surface = shape.make();
        // The values stay clear of the seam u = ±1, where two values name the same point, and of v
        // = ±1, a pole or another seam. There a correct answer could differ from the parameters
        // put in.
        for (const double u : {-0.9, -0.4, 0.1, 0.75}) {
            for (const double v : {-0.6, -0.2, 0.35, 0.8}) {
                const double q0[2] = {u, v};
                double P[3];
                surface->GetPoint(P, q0);
                double q[2] = {0, 0};
                ASSERT_TRUE(surface->FindClosestPoint(P, q, false).IsEmpty());
                EXPECT_NEAR(q[0], u, 1e-12);
                EXPECT_NEAR(q[1], v, 1e-12);
            }
        }
    }
}

TEST(AnalyticSurfacesTest, EllipsoidAgainstIndependentRootFinder) {
    std::ifstream in(std::string(KIVANO_TEST_DATA_DIR) + "/ellipsoid_reference.txt");
    ASSERT_TRUE(in.good());
    int count = 0;
    double r[3], p[3], dist, X[3];
    // A row holds three radii, the reference point, its distance and the closest point. The loop
    // ends on a failed read as well as at the end of the file, so the count of 300 below catches a
    // damaged or shortened table.
    while (in >> r[0] >> r[1] >> r[2] >> p[0] >> p[1] >> p[2] >> dist >> X[0] >> X[1] >> X[2]) {
        SCOPED_TRACE(count);
        Ellipsoid ellipsoid(r[0], r[1], r[2]);
        double q[2] = {0, 0};
        ASSERT_TRUE(ellipsoid.FindClosestPoint(p, q, false).IsEmpty());
        double P[3];
        ellipsoid.GetPoint(P, q);
        EXPECT_NEAR(Dist(p, P), dist, 1e-10 * dist);
        double Y[3];
        ellipsoid.ClosestSurfacePoint(p, Y);
        EXPECT_NEAR(Dist(X, Y), 0, 1e-9);
        ++count;
    }
    EXPECT_EQ(count, 300);
}

TEST(AnalyticSurfacesTest, GenericNewtonAgreesWithEllipsoidBisection) {
    Ellipsoid ellipsoid(3, 2, 1);
    int compared = 0;
    for (const auto& p : RandomPoints(5, 200)) {
        double q[2] = {0, 0};
        ellipsoid.FindClosestPoint(p.data(), q, false);
        if (std::abs(q[1]) > 0.8) {
            continue; // near the poles u is ill-defined
        }
        double qn[2] = {0, 0};
        // The generic search of the parametric base, from its 10 × 10 grid start.
        const t_ErrVal status = ellipsoid.ParamSurf::FindClosestPoint(p.data(), qn, true);
        ASSERT_TRUE(status.IsEmpty()) << status.what();
        // Points inside may have a second, farther stationary point; compare the nearest.
        double P[3], Pn[3];
        ellipsoid.GetPoint(P, q);
        ellipsoid.GetPoint(Pn, qn);
        if (Dist(p.data(), Pn) > Dist(p.data(), P) + 1e-9) {
            continue;
        }
        EXPECT_NEAR(Dist(P, Pn), 0, 1e-9);
        // Points at ordinary distances converge well within the step limit.
        EXPECT_LT(ellipsoid.LastNewtonSteps(), 200);
        ++compared;
    }
    // Points are skipped above for two reasons; this bound makes sure that more than half of the
    // 200 were really compared.
    EXPECT_GT(compared, 100);
}

TEST(AnalyticSurfacesTest, NewtonStartsConvergedAndLocalSearchSmallStep) {
    Sphere sphere(1);
    double q[2] = {0.25, 0.3};
    double p[3];
    sphere.GetPoint(p, q);
    // Doubling a point of a sphere about the origin moves it along its normal, so q already solves
    // the equations. With false as last argument the search starts from q, and it must take no
    // step and return q unchanged.
    for (double& c : p) {
        c *= 2;
    }
    EXPECT_TRUE(sphere.ParamSurf::FindClosestPoint(p, q, false).IsEmpty());
    EXPECT_EQ(sphere.LastNewtonSteps(), 0);
    EXPECT_EQ(q[0], 0.25);
    EXPECT_EQ(q[1], 0.3);

    const double p2[3] = {1, 2, 0.5};
    double s[2] = {0.1, 0.1};
    // With a first step of 1e-4 the search reports success without moving, although (0.1, 0.1) is
    // not the nearest point. Success therefore does not mean that a minimum was reached.
    EXPECT_TRUE(sphere.LocalSearch(p2, s, 1e-4));
    EXPECT_EQ(s[0], 0.1);
    EXPECT_EQ(s[1], 0.1);
    // With a real step the compass search walks to the nearest point to its final step.
    EXPECT_TRUE(sphere.LocalSearch(p2, s, 0.5));
    double exact[2];
    sphere.FindClosestPoint(p2, exact, false);
    EXPECT_NEAR(s[0], exact[0], 2e-4);
    EXPECT_NEAR(s[1], exact[1], 2e-4);
}

namespace {

// A unit tube about the z axis: P = (cos πu, sin πu, v). On the axis every direction is nearest.
class Tube : public ParamSurf {
public:
    // Tube has no closest-point search of its own, so FindClosestPoint on it runs the generic one
    // of ParamSurf. A change to this formula must be carried into the derivatives below, which no
    // test compares with finite differences.
    void GetPoint(double* P, const double* q) const override {
        P[0] = std::cos(pi * q[0]), P[1] = std::sin(pi * q[0]), P[2] = q[1];
    }
    void GetNormal(double* N, const double* q) const override {
        N[0] = std::cos(pi * q[0]), N[1] = std::sin(pi * q[0]), N[2] = 0;
    }
    void GetDerivative(double* out, int i, const double* q) const override {
        if (i == 0) {
            out[0] = -pi * std::sin(pi * q[0]), out[1] = pi * std::cos(pi * q[0]), out[2] = 0;
        } else {
            out[0] = 0, out[1] = 0, out[2] = 1;
        }
    }
    void GetSecondDerivative(double* out, int i, int j, const double* q) const override {
        out[0] = out[1] = out[2] = 0;
        if (i == 0 && j == 0) {
            out[0] = -pi * pi * std::cos(pi * q[0]), out[1] = -pi * pi * std::sin(pi * q[0]);
        }
    }
    void GetNormalParamDerivative(double* out, int i, const double* q) const override {
        out[0] = out[1] = out[2] = 0;
        if (i == 0) {
            out[0] = -pi * std::sin(pi * q[0]), out[1] = pi * std::cos(pi * q[0]);
        }
    }
};

} // namespace

TEST(AnalyticSurfacesTest, NewtonReportsSingularJacobian) {
    Tube tube;
    // On the axis p − P is minus the unit normal at the starting height v = 0.3, and at other
    // heights its radial part still is. The u entry of the Newton matrix, P_u · P_u − (p − P) ·
    // P_uu, is then π² − π² = 0, so no step can be computed.
    const double onAxis[3] = {0, 0, 0.3};
    double q[2] = {0.2, 0};
    const t_ErrVal status = tube.FindClosestPoint(onAxis, q, false);
    EXPECT_TRUE(status == ERR_CP_SINGULAR_JACOBIAN);
    EXPECT_STREQ(status.what(), "Singular Jacobian in calculation of closest point!");
    EXPECT_EQ(q[0], 0.2);
    // Off the axis the same search converges.
    const double off[3] = {0.5, 0.5, 0.3};
    // The search continues from the q left by the failed call. (0.5, 0.5) lies at 45 degrees,
    // hence u = 0.25, and v is the height.
    EXPECT_TRUE(tube.FindClosestPoint(off, q, false).IsEmpty());
    EXPECT_NEAR(q[0], 0.25, 1e-12);
    EXPECT_NEAR(q[1], 0.3, 1e-12);
}

TEST(AnalyticSurfacesTest, DerivativesMatchFiniteDifferences) {
    // The error of a central difference falls with h² while rounding grows with 1/h; this step
    // leaves both under the tolerances below.
    const double h = 1e-6;
    for (const Shape& shape : Shapes()) {
        SCOPED_TRACE(shape.name);
        auto s = shape.make();
        for (const double u : {-0.7, 0.15, 0.6}) {
            // The value 0.05 lies on a cylinder's side and 0.85 in its cap, so the list reaches
            // different pieces of the composite shapes. A difference taken across a join would mix
            // two formulas, so new values should keep more than h away from one.
            for (const double v : {-0.9, -0.65, -0.45, 0.05, 0.3, 0.6, 0.85}) {
                const double q[2] = {u, v};
                for (int i = 0; i < 2; ++i) {
                    double qp[2] = {u, v}, qm[2] = {u, v};
                    qp[i] += h, qm[i] -= h;
                    double Pp[3], Pm[3], Np[3], Nm[3], D[3], Dn[3];
                    s->GetPoint(Pp, qp);
                    s->GetPoint(Pm, qm);
                    s->GetNormal(Np, qp);
                    s->GetNormal(Nm, qm);
                    s->GetDerivative(D, i, q);
                    s->GetNormalParamDerivative(Dn, i, q);
                    for (int k = 0; k < 3; ++k) {
                        EXPECT_NEAR(D[k], (Pp[k] - Pm[k]) / (2 * h), 1e-6);
                        EXPECT_NEAR(Dn[k], (Np[k] - Nm[k]) / (2 * h), 1e-6);
                    }
                    for (int j = 0; j < 2; ++j) {
                        double Dp[3], Dm[3], H[3];
                        s->GetDerivative(Dp, j, qp);
                        s->GetDerivative(Dm, j, qm);
                        // H is the change of derivative j along parameter i, so it is compared
                        // with GetDerivative(j) at the two points shifted in i.
                        s->GetSecondDerivative(H, j, i, q);
                        for (int k = 0; k < 3; ++k) {
                            EXPECT_NEAR(H[k], (Dp[k] - Dm[k]) / (2 * h), 1e-5);
                        }
                    }
                }
            }
        }
    }
}

TEST(AnalyticSurfacesTest, NormalDerivativeMatchesFiniteDifferences) {
    const double h = 1e-6;
    for (const Shape& shape : Shapes()) {
        SCOPED_TRACE(shape.name);
        auto s = shape.make();
        for (const auto& p : RandomPoints(29, 60)) {
            double q[2] = {0, 0};
            s->FindClosestPoint(p.data(), q, false);
            // Near a pole a small move of p can swing u widely, so these points are left out.
            if (std::abs(q[1]) > 0.9) {
                continue;
            }
            double M[9], G[9];
            s->GetNormalDerivative(M, q, p.data());
            // The qualified call runs the general formula of Surface beside the shape's own
            // version. Both describe how the normal at the closest point changes when p moves.
            s->Surface::GetNormalDerivative(G, q, p.data());
            for (int m = 0; m < 3; ++m) {
                // p is shifted along axis m and projected again on both sides, so the difference
                // includes the movement of the closest point. At a fixed q the normal would not
                // change at all. In the matrices, row k is the normal's component and column m the
                // shift.
                auto pp = p, pm = p;
                pp[m] += h, pm[m] -= h;
                double qp[2] = {0, 0}, qm[2] = {0, 0}, Np[3], Nm[3];
                s->FindClosestPoint(pp.data(), qp, false);
                s->FindClosestPoint(pm.data(), qm, false);
                s->GetNormal(Np, qp);
                s->GetNormal(Nm, qm);
                for (int k = 0; k < 3; ++k) {
                    EXPECT_NEAR(M[3 * k + m], (Np[k] - Nm[k]) / (2 * h), 1e-6);
                    // The curvature formula gives the same matrix.
                    EXPECT_NEAR(G[3 * k + m], M[3 * k + m], 1e-9);
                }
            }
        }
    }
}

TEST(AnalyticSurfacesTest, CurvatureMatrices) {
    double K[4];
    Sphere sphere(2);
    const double q0[2] = {0.3, 0.4};
    sphere.GetCurvature(K, q0);
    EXPECT_DOUBLE_EQ(K[0], 0.5);
    EXPECT_DOUBLE_EQ(K[3], 0.5);
    EXPECT_EQ(K[1], 0);

    Ellipsoid ellipsoid(3, 2, 1);
    const double q1[2] = {0, 0}; // (a, 0, 0)
    ellipsoid.GetCurvature(K, q1);
    EXPECT_NEAR(K[0], 3.0 / 1, 1e-14); // along v, the z direction: a/c²
    EXPECT_NEAR(K[3], 3.0 / 4, 1e-14); // along u, the y direction: a/b²
    EXPECT_NEAR(K[1], 0, 1e-14);
    EXPECT_NEAR(K[2], 0, 1e-14);

    Torus torus(2, 0.5);
    // Across the tube the curvature is 1 / 0.5 = 2. Around the axis it is 1 / (2 + 0.5) = 0.4 on
    // the outer equator and −1 / (2 − 0.5) on the inner one, where the surface bends the other
    // way.
    torus.GetCurvature(K, q1); // outer equator
    EXPECT_DOUBLE_EQ(K[0], 2);
    EXPECT_DOUBLE_EQ(K[3], 1 / 2.5);
    const double inner[2] = {0, 1};
    torus.GetCurvature(K, inner);
    EXPECT_DOUBLE_EQ(K[3], -1 / 1.5);

    // The frame is orthonormal and tangent.
    for (ParamSurf* s : std::initializer_list<ParamSurf*>{&sphere, &ellipsoid, &torus}) {
        double t1[3], t2[3], N[3];
        s->GetFrameTangent1(t1, q0);
        s->GetFrameTangent2(t2, q0);
        s->GetNormal(N, q0);
        EXPECT_NEAR(t1[0] * t2[0] + t1[1] * t2[1] + t1[2] * t2[2], 0, 1e-14);
        EXPECT_NEAR(t1[0] * N[0] + t1[1] * N[1] + t1[2] * N[2], 0, 1e-14);
        EXPECT_NEAR(std::hypot(t1[0], t1[1], t1[2]), 1, 1e-14);
        EXPECT_NEAR(std::hypot(t2[0], t2[1], t2[2]), 1, 1e-14);
    }
}

TEST(AnalyticSurfacesTest, WrapParametersAndTriangleIndex) {
    Sphere sphere(1);
    struct Case {
        double in[2];
        double out[2];
    };
    // Passing v = 1 goes over the pole: 1.3 comes back as 2 − 1.3 = 0.7 on the opposite meridian,
    // u = 0.2 − 1 = −0.8. u has period 2, so 3.25 becomes 3.25 − 4 = −0.75.
    for (const Case& c :
         {Case{{0.2, 1.3}, {-0.8, 0.7}}, Case{{0.2, -1.3}, {-0.8, -0.7}}, Case{{0.5, 0.5}, {0.5, 0.5}},
          Case{{-1.5, 0}, {0.5, 0}}, Case{{3.25, -0.1}, {-0.75, -0.1}}}) {
        double q[2] = {c.in[0], c.in[1]};
        sphere.WrapParameters(q);
        EXPECT_NEAR(q[0], c.out[0], 1e-14) << c.in[0] << " " << c.in[1];
        EXPECT_NEAR(q[1], c.out[1], 1e-14) << c.in[0] << " " << c.in[1];
    }
    double q[2] = {1, 1};
    // The index function wraps v with period 2 instead of going over the pole, and it writes the
    // wrapped parameters back: (1, 1) becomes (−1, −1), the corner of the first cell.
    EXPECT_EQ(sphere.GetTriangleIndex(q), 0);
    EXPECT_EQ(q[0], -1);
    EXPECT_EQ(q[1], -1);
    // The upper-right half of a cell is its second triangle.
    double upper[2] = {-1 + 0.018, -1 + 0.018};
    // Cells are 2 / 100 = 0.02 wide. The offsets 0.018 + 0.018 exceed one width, so the point is
    // past the diagonal; second triangles are numbered from 10000 on.
    EXPECT_EQ(sphere.GetTriangleIndex(upper), 10000);
    double lower[2] = {-1 + 0.021, -1 + 0.041};
    // The offset 0.021 falls in u cell 1 and 0.041 in v cell 2, both just past the cell's corner,
    // so this is a first triangle with index u cell · 100 + v cell.
    EXPECT_EQ(sphere.GetTriangleIndex(lower), 1 * 100 + 2);
    // The index does not build the mesh; the vertex count is known without it.
    EXPECT_EQ(sphere.GetNumVertices(), 10000);
}

TEST(AnalyticSurfacesTest, TessellationLiesOnTheSurface) {
    for (const Shape& shape : Shapes()) {
        SCOPED_TRACE(shape.name);
        auto s = shape.make();
        // There are 100 × 100 cells with two triangles each. The grid closes on itself in both
        // directions, so it needs no extra border vertices.
        EXPECT_EQ(s->GetNumVertices(), 10000);
        ASSERT_EQ(s->GetNumTriangles(), 20000);
        const double* V = s->GetVertices();
        const double* VN = s->GetVertexNormals();
        const std::int32_t* T = s->GetTriangles();
        const std::int32_t* Nb = s->GetNeighbours();
        const double* TN = s->GetTriangleNormals();
        ASSERT_NE(V, nullptr);
        for (int k = 0; k < 10000; ++k) {
            double q[2] = {0, 0};
            s->FindClosestPoint(V + 3 * k, q, false);
            double P[3];
            s->GetPoint(P, q);
            ASSERT_NEAR(Dist(P, V + 3 * k), 0, 1e-12);
            ASSERT_NEAR(std::hypot(VN[3 * k], VN[3 * k + 1], VN[3 * k + 2]), 1, 1e-12);
        }
        double area = 0;
        for (int t = 0; t < 20000; ++t) {
            ASSERT_NEAR(std::hypot(TN[3 * t], TN[3 * t + 1], TN[3 * t + 2]), 1, 1e-12);
            for (int e = 0; e < 3; ++e) {
                ASSERT_GE(T[3 * t + e], 0);
                ASSERT_LT(T[3 * t + e], 10000);
                // Neighbours are mutual and share the edge's two corners.
                const int n = Nb[3 * t + e];
                ASSERT_TRUE(Nb[3 * n] == t || Nb[3 * n + 1] == t || Nb[3 * n + 2] == t) << t << " " << n;
                const std::set<int> mine{T[3 * t], T[3 * t + 1], T[3 * t + 2]};
                int shared = 0;
                for (int c = 0; c < 3; ++c) {
                    shared += static_cast<int>(mine.count(T[3 * n + c]));
                }
                ASSERT_GE(shared, 2);
            }
            // The grid wraps v around as well; on the sphere the last row of cells joins the
            // ring next to one pole with the other pole, so it does not count to the area.
            if ((t % 10000) % 100 != 99 || shape.name != "sphere") {
                area += s->GetTriangleArea(t);
            }
        }
        // Flat triangles only approximate a curved area, hence the bound of 1 %. The expected
        // values are 4πr² for the sphere and 4π²Rr for the torus, where R · r = 2 · 0.5 = 1.
        if (shape.name == "sphere") {
            EXPECT_NEAR(area, 4 * pi * 1.3 * 1.3, 0.01 * 4 * pi * 1.3 * 1.3);
        } else if (shape.name == "torus") {
            EXPECT_NEAR(area, 4 * pi * pi * 2 * 0.5, 0.01 * 4 * pi * pi);
        }
    }
}

TEST(AnalyticSurfacesTest, IsNearIsConservative) {
    for (const Shape& shape : Shapes()) {
        SCOPED_TRACE(shape.name);
        auto s = shape.make();
        for (const auto& p : RandomPoints(41, 300)) {
            double q[2] = {0, 0};
            s->FindClosestPoint(p.data(), q, false);
            double P[3];
            s->GetPoint(P, q);
            const double d = Dist(p.data(), P);
            for (const double margin : {-1.0, 0.0, 0.25, 1.0}) {
                // IsNear may answer true beyond the margin but must not answer false within it.
                // With margin 0.25, d = 0.2 requires true, while d = 0.3 is left open.
                if (d < std::max(margin, 0.0) - 1e-12) {
                    EXPECT_TRUE(s->IsNear(p.data(), margin));
                }
            }
        }
        const double far[3] = {10, 10, 10};
        // Without this check a function that answers true for everything would pass.
        EXPECT_FALSE(s->IsNear(far, 1));
    }
}

TEST(AnalyticSurfacesTest, CylinderClosestPointTable) {
    Cylinder capsule(1, 4, 1, 1, false, false);
    double q[2] = {0.4, 0.4};
    const double side[3] = {2, 0, 2};
    EXPECT_TRUE(capsule.FindClosestPoint(side, q, false).IsEmpty());
    EXPECT_NEAR(q[0], 0, 1e-15);
    EXPECT_NEAR(q[1], 0, 1e-15);
    const double above[3] = {0.5, 0, 5};
    EXPECT_TRUE(capsule.FindClosestPoint(above, q, false).IsEmpty());
    EXPECT_GE(q[1], 0.5);
    double P[3];
    capsule.GetPoint(P, q);
    // The upper cap is a unit sphere about (0, 0, 4), and the point lies sqrt(0.25 + 1) from that
    // centre.
    EXPECT_NEAR(Dist(above, P), std::sqrt(1.25) - 1, 1e-14);
    EXPECT_NEAR(std::hypot(P[0], P[1], P[2] - 4), 1, 1e-14);

    // Rounded edges: the top disc has radius 0.8 at z = 4.2.
    Cylinder rounded(1, 4, 0.2, 0.2, true, true);
    const double overDisc[3] = {0.3, 0, 5};
    EXPECT_TRUE(rounded.FindClosestPoint(overDisc, q, false).IsEmpty());
    // 1 − 0.25 · 0.3 / 0.8 = 0.90625, which fits v running linearly from 0.75 at the disc's rim to
    // 1 at its centre.
    EXPECT_DOUBLE_EQ(q[1], 0.90625);
    rounded.GetPoint(P, q);
    EXPECT_NEAR(P[2], 4.2, 1e-15);
    EXPECT_NEAR(P[0], 0.3, 1e-15);
    // Inside near the bottom disc.
    const double nearDisc[3] = {0.1, 0, 0.05};
    // The disc at z = −0.2 is 0.25 away and the side 0.9, so the disc is nearest.
    EXPECT_TRUE(rounded.FindClosestPoint(nearDisc, q, false).IsEmpty());
    rounded.GetPoint(P, q);
    EXPECT_NEAR(P[2], -0.2, 1e-15);

    // A circular cap of ratio 1.5 is an ellipsoid cap of that ratio.
    Cylinder tooRound(1, 4, 1.5, 1.5, true, true);
    Cylinder ellipsoidal(1, 4, 1.5, 1.5, false, false);
    for (const auto& p : RandomPoints(3, 100)) {
        double qa[2] = {0, 0}, qb[2] = {0, 0};
        tooRound.FindClosestPoint(p.data(), qa, false);
        ellipsoidal.FindClosestPoint(p.data(), qb, false);
        // Compared exactly: both constructions must lead to the same computation, not to two that
        // agree within rounding.
        EXPECT_EQ(qa[0], qb[0]);
        EXPECT_EQ(qa[1], qb[1]);
    }
}

TEST(AnalyticSurfacesTest, CylinderAxisPoints) {
    Cylinder capsule(1, 4, 1, 1, false, false);
    double q[2] = {0, 0};
    // Halfway up the axis every point of a circle on the side is nearest.
    const double middle[3] = {0, 0, 2};
    const t_ErrVal status = capsule.FindClosestPoint(middle, q, false);
    EXPECT_TRUE(status == ERR_CP_CYLINDER_AXIS);
    EXPECT_STREQ(status.what(),
                 "Reference point on symmetry axes of the cylinder has more than one closest point!");
    // Despite the error v is written, because the height is unique and u alone is undecided.
    EXPECT_NEAR(q[1], 0, 1e-15);
    // Deep in a cap the pole is the single nearest point.
    const double inCap[3] = {0, 0, -0.5};
    EXPECT_TRUE(capsule.FindClosestPoint(inCap, q, false).IsEmpty());
    // The pole at z = −1 is 0.5 away, the side 1.
    EXPECT_NEAR(q[1], -1, 1e-6);
    // Outside on the axis the pole is nearest too.
    const double outside[3] = {0, 0, 7};
    EXPECT_TRUE(capsule.FindClosestPoint(outside, q, false).IsEmpty());
    EXPECT_NEAR(q[1], 1, 1e-12);
    EXPECT_TRUE(capsule.IsInside(middle));
    EXPECT_FALSE(capsule.IsInside(outside));
}

TEST(AnalyticSurfacesTest, GenericNewtonBesideEllipsoidCapConverges) {
    // Points off a half-ellipsoid cap along its normal, 0.1 to 10 away: the generic search
    // reaches the foot point in a few steps rather than running to its step limit.
    Cylinder cylinder(1, 4, 0.5, 0.5, false, false);
    for (const double v : {0.55, 0.7, 0.85, -0.6, -0.8}) {
        for (const double u : {-0.6, 0.1, 0.9}) {
            for (const double distance : {0.1, 0.5, 1.0, 3.0, 10.0}) {
                SCOPED_TRACE(testing::Message() << u << " " << v << " " << distance);
                const double foot[2] = {u, v};
                double P[3], N[3];
                cylinder.GetPoint(P, foot);
                cylinder.GetNormal(N, foot);
                // The shape is convex, so a point set off along the outward normal has its foot as
                // the unique nearest point, and the answer is known in advance.
                const double p[3] = {P[0] + distance * N[0], P[1] + distance * N[1], P[2] + distance * N[2]};
                double q[2] = {0, 0};
                const t_ErrVal status = cylinder.ParamSurf::FindClosestPoint(p, q, true);
                ASSERT_TRUE(status.IsEmpty()) << status.what();
                EXPECT_LT(cylinder.LastNewtonSteps(), 200);
                double X[3];
                cylinder.GetPoint(X, q);
                // Points are compared instead of parameters, so a u that lands on the other side
                // of the seam does no harm.
                EXPECT_NEAR(Dist(X, P), 0, 1e-9);
                // The shape's own search agrees.
                double qs[2] = {0, 0};
                ASSERT_TRUE(cylinder.FindClosestPoint(p, qs, false).IsEmpty());
                cylinder.GetPoint(X, qs);
                EXPECT_NEAR(Dist(X, P), 0, 1e-9);
            }
        }
    }
}
