/*
 * Evaluates a capped cylinder as one parametric surface and finds the surface point nearest to a
 * given point. The axial parameter v is cut at ±0.5 and, for circular caps, again at ±0.75.
 * RegionOf picks the piece, and the evaluation methods then use a closed formula for the side and
 * the discs, or pass a rescaled parameter to one of the two cap surfaces. The constructor fixes
 * the flags, radii and cap surfaces that all of this relies on. FindClosestPoint inverts the same
 * mapping from v, so a change to the cuts or scales must be carried through both directions.
 */
#include "RUzod/geometry/Cylinder.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/geometry/Ellipsoid.h"
#include "RUzod/geometry/Torus.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace AMech {

namespace {

constexpr double pi = std::numbers::pi;
// Both scales are the derivative of the cap parameter 2 * (v - 0.5) or 2 * (v + 0.5) with respect
// to v, so they must change together with that factor.
constexpr double kCapScale = 2;    // parameter scale of an ellipsoid cap
constexpr double kEdgeScale = 2;   // parameter scale of an edge torus
// A disc takes the last quarter of v at its end, so a slope of 4 brings the radius from
// InnerRadius at |v| = 0.75 down to 0 at |v| = 1.
constexpr double kDiscSlope = 4;   // slope of a flat disc
// Keeps the radius above zero at the disc centre, so the derivative in u is tiny there but still
// has a direction.
constexpr double kMinDisc = 1e-16; // smallest disc radius

double Distance(const double* a, const double* b) {
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

} // namespace

Cylinder::Cylinder(double radius, double length, double capRatio, double capRatio2, bool circularCap,
                   bool circularCap2)
    : Radius(radius), Length(length), CapRatio(capRatio), CapRatio2(capRatio2), CircularCap(circularCap),
      CircularCap2(circularCap2) {
    // The flags are settled before anything is derived from them. A ratio of 1 or more would make
    // the inner radius zero or negative, and FindClosestPoint divides by it.
    if (CircularCap && CapRatio >= 1) {
        CircularCap = false;
    }
    if (CircularCap2 && CapRatio2 >= 1) {
        CircularCap2 = false;
    }
    // The edge and the disc together span the full radius: Radius 2 with CapRatio 0.25 gives an
    // edge radius of 0.5 and an inner radius of 1.5. For an ellipsoid cap both entries stay 0 and
    // go unused.
    EdgeRadius[0] = CircularCap ? CapRatio * Radius : 0;
    EdgeRadius[1] = CircularCap2 ? CapRatio2 * Radius : 0;
    InnerRadius[0] = CircularCap ? Radius - EdgeRadius[0] : 0;
    InnerRadius[1] = CircularCap2 ? Radius - EdgeRadius[1] : 0;
    if (CircularCap) {
        TopCapSurface = std::make_unique<Torus>(InnerRadius[0], EdgeRadius[0]);
    } else {
        // The ellipsoid has the cylinder's radius across the axis, so its equator meets the rim of
        // the side; a ratio of 1 makes it a sphere.
        TopCapSurface = std::make_unique<Ellipsoid>(Radius, Radius, CapRatio * Radius);
    }
    if (CircularCap2) {
        BottomCapSurface = std::make_unique<Torus>(InnerRadius[1], EdgeRadius[1]);
    } else {
        BottomCapSurface = std::make_unique<Ellipsoid>(Radius, Radius, CapRatio2 * Radius);
    }
}

Cylinder::~Cylinder() = default;

// The two boundary conventions differ only at exactly v = ±0.5. Discs exist only at ends with a
// circular cap; at an ellipsoid end the cap piece runs on to |v| = 1.
Cylinder::Region Cylinder::RegionOf(double v, bool capBoundary) const {
    if (capBoundary ? v >= 0.5 : v > 0.5) {
        return CircularCap && v >= 0.75 ? Region::TopDisc : Region::TopCap;
    }
    if (capBoundary ? v <= -0.5 : v < -0.5) {
        return CircularCap2 && v <= -0.75 ? Region::BottomDisc : Region::BottomCap;
    }
    return Region::Side;
}

void Cylinder::GetPoint(double* P, const double* q) const {
    const double a = pi * q[0], v = q[1];
    switch (RegionOf(v, true)) {
    case Region::Side:
        // Here v = -0.5 gives z = 0 and v = 0.5 gives z = Length.
        P[0] = Radius * std::cos(a), P[1] = Radius * std::sin(a), P[2] = (v + 0.5) * Length;
        return;
    case Region::TopCap: {
        // Stretches the cap's range 0.5 to 1 onto 0 to 1 of the cap surface, whose own frame is
        // centred at z = 0; hence the shift by Length afterwards. The bottom cap maps -1 to -0.5
        // onto -1 to 0 and needs no shift.
        const double sub[2] = {q[0], 2 * (v - 0.5)};
        TopCapSurface->GetPoint(P, sub);
        P[2] += Length;
        return;
    }
    case Region::BottomCap: {
        const double sub[2] = {q[0], 2 * (v + 0.5)};
        BottomCapSurface->GetPoint(P, sub);
        return;
    }
    case Region::TopDisc: {
        // With an inner radius of 0.8, v = 0.875 gives 4 * 0.125 * 0.8 = 0.4, half way out on the
        // disc.
        const double rho = std::max(kMinDisc, kDiscSlope * (1 - v) * InnerRadius[0]);
        P[0] = rho * std::cos(a), P[1] = rho * std::sin(a), P[2] = Length + EdgeRadius[0];
        return;
    }
    case Region::BottomDisc: {
        const double rho = std::max(kMinDisc, kDiscSlope * (1 + v) * InnerRadius[1]);
        P[0] = rho * std::cos(a), P[1] = rho * std::sin(a), P[2] = -EdgeRadius[1];
        return;
    }
    }
}

void Cylinder::GetNormal(double* N, const double* q) const {
    const double a = pi * q[0], v = q[1];
    switch (RegionOf(v, true)) {
    case Region::Side:
        N[0] = std::cos(a), N[1] = std::sin(a), N[2] = 0;
        return;
    case Region::TopCap: {
        const double sub[2] = {q[0], 2 * (v - 0.5)};
        // Moving the cap along the axis does not turn its normals, so no correction by Length is
        // needed here or for the curvature.
        TopCapSurface->GetNormal(N, sub);
        return;
    }
    case Region::BottomCap: {
        const double sub[2] = {q[0], 2 * (v + 0.5)};
        BottomCapSurface->GetNormal(N, sub);
        return;
    }
    case Region::TopDisc:
        N[0] = 0, N[1] = 0, N[2] = 1;
        return;
    case Region::BottomDisc:
        N[0] = 0, N[1] = 0, N[2] = -1;
        return;
    }
}

void Cylinder::GetCurvature(double* K, const double* q) const {
    const double v = q[1];
    switch (RegionOf(v, true)) {
    case Region::Side:
        K[0] = K[1] = K[2] = 0;
        // The side bends only around the axis: a radius of 2 gives 0.5 here and zero in the other
        // entries.
        K[3] = 1 / Radius;
        return;
    case Region::TopCap: {
        const double sub[2] = {q[0], 2 * (v - 0.5)};
        TopCapSurface->GetCurvature(K, sub);
        return;
    }
    case Region::BottomCap: {
        const double sub[2] = {q[0], 2 * (v + 0.5)};
        BottomCapSurface->GetCurvature(K, sub);
        return;
    }
    case Region::TopDisc:
    case Region::BottomDisc:
        K[0] = K[1] = K[2] = K[3] = 0;
        return;
    }
}

void Cylinder::GetDerivative(double* out, int i, const double* q) const {
    const double a = pi * q[0], v = q[1];
    const double ca = std::cos(a), sa = std::sin(a);
    const double scale = CircularCap ? kEdgeScale : kCapScale;
    const double scale2 = CircularCap2 ? kEdgeScale : kCapScale;
    // Derivatives at v = ±0.5 are taken from the side, while GetPoint evaluates those same values
    // on the cap.
    switch (RegionOf(v, false)) {
    case Region::Side:
        if (i == 0) {
            out[0] = -pi * Radius * sa, out[1] = pi * Radius * ca, out[2] = 0;
        } else {
            out[0] = 0, out[1] = 0, out[2] = Length;
        }
        return;
    case Region::TopCap: {
        const double sub[2] = {q[0], 2 * (v - 0.5)};
        TopCapSurface->GetDerivative(out, i, sub);
        // Chain rule: the cap differentiates by its own parameter, so only the derivative in v (i
        // == 1) gains the factor. The derivative in u passes through because q[0] is handed on
        // unscaled.
        for (int k = 0; k < 3 && i == 1; ++k) {
            out[k] *= scale;
        }
        return;
    }
    case Region::BottomCap: {
        const double sub[2] = {q[0], 2 * (v + 0.5)};
        BottomCapSurface->GetDerivative(out, i, sub);
        for (int k = 0; k < 3 && i == 1; ++k) {
            out[k] *= scale2;
        }
        return;
    }
    case Region::TopDisc: {
        const double rho = std::max(kMinDisc, kDiscSlope * (1 - v) * InnerRadius[0]);
        if (i == 0) {
            out[0] = -pi * rho * sa, out[1] = pi * rho * ca, out[2] = 0;
        } else {
            // The disc radius shrinks as v rises towards 1, hence the minus sign; on the bottom
            // disc it grows with v and the sign is positive.
            const double f = -kDiscSlope * InnerRadius[0];
            out[0] = f * ca, out[1] = f * sa, out[2] = 0;
        }
        return;
    }
    case Region::BottomDisc: {
        const double rho = std::max(kMinDisc, kDiscSlope * (1 + v) * InnerRadius[1]);
        if (i == 0) {
            out[0] = -pi * rho * sa, out[1] = pi * rho * ca, out[2] = 0;
        } else {
            const double f = kDiscSlope * InnerRadius[1];
            out[0] = f * ca, out[1] = f * sa, out[2] = 0;
        }
        return;
    }
    }
}

void Cylinder::GetSecondDerivative(double* out, int i, int j, const double* q) const {
    const double a = pi * q[0], v = q[1];
    const double ca = std::cos(a), sa = std::sin(a);
    // Counts how many of the two differentiations are by v: 0 for uu, 1 for the mixed derivative,
    // 2 for vv.
    const int orderV = i + j;
    switch (RegionOf(v, false)) {
    case Region::Side:
        out[0] = out[1] = out[2] = 0;
        if (orderV == 0) {
            out[0] = -pi * pi * Radius * ca, out[1] = -pi * pi * Radius * sa;
        }
        return;
    case Region::TopCap:
    case Region::BottomCap: {
        const bool top = RegionOf(v, false) == Region::TopCap;
        const double sub[2] = {q[0], 2 * (v + (top ? -0.5 : 0.5))};
        (top ? TopCapSurface : BottomCapSurface)->GetSecondDerivative(out, i, j, sub);
        const double s = (top ? CircularCap : CircularCap2) ? kEdgeScale : kCapScale;
        // Each differentiation by v brings one factor s, so uu, mixed and vv are scaled by 1, 2
        // and 4.
        const double f = orderV == 0 ? 1 : orderV == 1 ? s : s * s;
        for (int k = 0; k < 3; ++k) {
            out[k] *= f;
        }
        return;
    }
    case Region::TopDisc:
    case Region::BottomDisc: {
        const bool top = RegionOf(v, false) == Region::TopDisc;
        const double inner = InnerRadius[top ? 0 : 1];
        const double rho = std::max(kMinDisc, kDiscSlope * (top ? 1 - v : 1 + v) * inner);
        // The disc radius is linear in v, so the vv derivative stays at this zero.
        out[0] = out[1] = out[2] = 0;
        if (orderV == 0) {
            out[0] = -pi * pi * rho * ca, out[1] = -pi * pi * rho * sa;
        } else if (orderV == 1) {
            // The mixed derivative is the u tangent with the radius replaced by its slope in v,
            // which is negative on top and positive at the bottom.
            const double f = (top ? -1 : 1) * kDiscSlope * pi * inner;
            out[0] = -f * sa, out[1] = f * ca;
        }
        return;
    }
    }
}

void Cylinder::GetNormalParamDerivative(double* out, int i, const double* q) const {
    const double a = pi * q[0], v = q[1];
    const Region region = RegionOf(v, false);
    switch (region) {
    case Region::Side:
        out[0] = out[1] = out[2] = 0;
        if (i == 0) {
            out[0] = -pi * std::sin(a), out[1] = pi * std::cos(a);
        }
        return;
    case Region::TopCap:
    case Region::BottomCap: {
        const bool top = region == Region::TopCap;
        const double sub[2] = {q[0], 2 * (v + (top ? -0.5 : 0.5))};
        (top ? TopCapSurface : BottomCapSurface)->GetNormalParamDerivative(out, i, sub);
        // The same chain rule as for the point derivatives: the normal's change along v is scaled,
        // its change along u is not.
        const double s = (top ? CircularCap : CircularCap2) ? kEdgeScale : kCapScale;
        for (int k = 0; k < 3 && i == 1; ++k) {
            out[k] *= s;
        }
        return;
    }
    case Region::TopDisc:
    case Region::BottomDisc:
        // The normal is constant across a flat disc, so both parameter derivatives vanish.
        out[0] = out[1] = out[2] = 0;
        return;
    }
}

bool Cylinder::IsInside(const double* p) const {
    const double rho = std::hypot(p[0], p[1]);
    const double z = p[2];
    // Past this test z lies beyond one of the end planes, so the rest deals with a single cap
    // whose height zr is measured from its plane, negative at the bottom.
    if (z >= 0 && z <= Length) {
        return rho < Radius;
    }
    const bool top = z > Length;
    const double zr = top ? z - Length : z;
    const double c = top ? CapRatio : CapRatio2;
    if (!(top ? CircularCap : CircularCap2)) {
        return std::hypot(p[0] / Radius, p[1] / Radius, zr / (c * Radius)) < 1;
    }
    if (rho >= Radius) {
        return false;
    }
    // Outside the inner radius the edge's minor circle decides, inside it the flat disc. With
    // Radius 1 and c = 0.2, a point at rho 0.9 and zr 0.1 gives 0.01 + 0.01 = 0.02, below 0.04, so
    // it is inside.
    const double inner = (1 - c) * Radius;
    if (rho > inner) {
        return (rho - inner) * (rho - inner) + zr * zr <= (c * Radius) * (c * Radius);
    }
    return top ? zr < c * Radius : zr > -c * Radius;
}

bool Cylinder::IsNear(const double* p, double margin) const {
    // A negative margin counts as zero, so the bounds never shrink below the cylinder that
    // encloses both ends.
    const double m = std::max(margin, 0.0);
    const double top = CircularCap ? EdgeRadius[0] : CapRatio * Radius;
    const double bottom = CircularCap2 ? EdgeRadius[1] : CapRatio2 * Radius;
    return std::hypot(p[0], p[1]) < Radius + m && p[2] > -bottom - m && p[2] < Length + top + m;
}

// Holds u fixed and narrows the bracket in v, which finds the minimum if the distance has a single
// valley in [lo, hi]. At most 50 steps shrink a bracket of 0.5 to about 2e-11.
double Cylinder::GoldenSectionSearch(const double* p, double u, double lo, double hi, double& dist) const {
    const double phi = (std::sqrt(5.0) - 1) / 2;
    const double rho = std::hypot(p[0], p[1]);
    auto f = [&](double v) {
        const double q[2] = {u, v};
        double P[3];
        GetPoint(P, q);
        return Distance(p, P);
    };
    double x1 = lo + (1 - phi) * (hi - lo);
    double x2 = lo + phi * (hi - lo);
    double f1 = f(x1);
    double f2 = f(x2);
    // The three most recent points and their distances.
    double recentV[3] = {x1, x2, x1};
    double recentD[3] = {f1, f2, f1};
    for (int k = 0; k < 50; ++k) {
        double xn;
        double fn;
        // Drops the end beside the worse probe. The golden ratio makes the surviving probe fall on
        // one of the new bracket's two probe positions, so each step needs just one new
        // evaluation.
        if (f1 < f2) {
            hi = x2, x2 = x1, f2 = f1;
            x1 = lo + (1 - phi) * (hi - lo);
            xn = x1, fn = f1 = f(x1);
        } else {
            lo = x1, x1 = x2, f1 = f2;
            x2 = lo + phi * (hi - lo);
            xn = x2, fn = f2 = f(x2);
        }
        recentV[k % 3] = xn;
        recentD[k % 3] = fn;
        const double dmin = std::min({recentD[0], recentD[1], recentD[2]});
        const double spread = std::max({recentD[0], recentD[1], recentD[2]}) - dmin;
        // From k = 2 on, all three slots hold points from this loop. The search stops once their
        // distances agree to 1e-14, or sooner when the best is already clearly longer than the way
        // to the side wall, Radius - rho, since FindClosestPoint would then discard the result.
        if (k >= 2 && (spread < 1e-14 || (spread < 1e-8 && dmin - (Radius - rho) > 10 * spread))) {
            break;
        }
    }
    int best = 0;
    for (int k = 1; k < 3; ++k) {
        if (recentD[k] < recentD[best]) {
            best = k;
        }
    }
    dist = recentD[best];
    return recentV[best];
}

// Splits by z into below, beside and above the side, and writes v for the piece found. The flag
// for a global start is ignored. When an ellipsoid cap's answer is rejected, q[1] still holds the
// value passed in, and that point then competes with the wider search.
t_ErrVal Cylinder::FindClosestPoint(const double* p, double* q, bool) {
    const double x = p[0], y = p[1], z = p[2];
    const double rho = std::hypot(x, y);
    // The angle is divided by pi so that u lies in [-1, 1]; on the axis atan2(0, 0) gives u = 0.
    q[0] = std::atan2(y, x) / pi;
    bool besideCap = false;
    if (z < 0) {
        double sub[2] = {0, 0};
        if (CircularCap2 && rho <= InnerRadius[1]) {
            // Inverts the disc formula of GetPoint: rho = 0 gives v = -1 and rho = InnerRadius
            // gives v = -0.75.
            q[1] = rho / InnerRadius[1] * 0.25 - 1;
        } else {
            BottomCapSurface->FindClosestPoint(p, sub, false);
            if (!CircularCap2 && sub[1] > 0) {
                besideCap = true;
            } else {
                q[0] = sub[0];
                // Inverts the cap mapping 2 * (v + 0.5), so the cap's own -1 to 0 becomes v from
                // -1 to -0.5.
                q[1] = sub[1] / 2 - 0.5;
            }
        }
    } else if (z <= Length) {
        const bool bottom = z < Length / 2;
        // e is the distance to the nearer end plane and w the distance to the side wall, negative
        // for a point outside it. The side is the default answer, replaced below only when an end
        // is nearer.
        const double e = bottom ? z : Length - z;
        const double w = Radius - rho;
        q[1] = z / Length - 0.5;
        if (bottom ? CircularCap2 : CircularCap) {
            const double c = bottom ? CapRatio2 : CapRatio;
            // The disc lies c * Radius beyond the end plane, so it wins when w > e + c * Radius.
            // With Radius 1, c = 0.2, rho = 0.1 and z = 0.3, 0.9 exceeds 0.5 and the disc is
            // chosen. The condition also implies rho < InnerRadius, which keeps v on the disc.
            if (w - c * Radius > e) {
                q[1] = bottom ? rho / InnerRadius[1] * 0.25 - 1 : 1 - rho / InnerRadius[0] * 0.25;
            }
        } else if (w > e) {
            // The whole cap lies beyond the end plane and so at least e away; the search is worth
            // running only if w > e, and its result is taken only if it beats the wall.
            double dist = 0;
            const double v = bottom ? GoldenSectionSearch(p, q[0], -1, -0.5, dist)
                                    : GoldenSectionSearch(p, q[0], 0.5, 1, dist);
            if (w > dist) {
                q[1] = v;
            }
        }
    } else {
        // The cap surface is centred on its own origin, so the point is moved into that frame
        // before the search.
        const double shifted[3] = {x, y, z - Length};
        double sub[2] = {0, 0};
        if (CircularCap && rho <= InnerRadius[0]) {
            q[1] = 1 - rho / InnerRadius[0] * 0.25;
        } else {
            TopCapSurface->FindClosestPoint(shifted, sub, false);
            if (!CircularCap && sub[1] < 0) {
                besideCap = true;
            } else {
                q[0] = sub[0];
                q[1] = sub[1] / 2 + 0.5;
            }
        }
    }
    if (besideCap) {
        // The cap's answer lies on its hidden half: search the whole surface.
        double qa[2] = {0, 0};
        t_ErrVal newton;
        // A result outside [-1, 1] is clamped and used as the start of a second round; the second
        // round's result is clamped as well but not searched again.
        for (int round = 0; round < 2; ++round) {
            LocalSearch(p, qa, 0.5);
            newton = ParamSurf::FindClosestPoint(p, qa, false);
            bool clamped = false;
            for (int k = 0; k < 2; ++k) {
                if (qa[k] < -1 || qa[k] > 1) {
                    qa[k] = std::clamp(qa[k], -1.0, 1.0);
                    clamped = true;
                }
            }
            if (!clamped) {
                break;
            }
        }
        double P[3];
        double Pa[3];
        GetPoint(P, q);
        GetPoint(Pa, qa);
        if (Distance(p, P) > Distance(p, Pa)) {
            q[0] = qa[0], q[1] = qa[1];
        }
        // The status of the last round is returned even when q kept its own point, and the axis
        // test below is then not reached.
        if (newton.IsError()) {
            return newton;
        }
    }
    // A point inside on the axis whose nearest point lies off the axis (on the side or a
    // rounded edge) has a whole circle of nearest points.
    if (rho <= 1e-14 * Radius && IsInside(p)) {
        double P[3];
        GetPoint(P, q);
        // If the nearest point is a disc centre or an ellipsoid pole it is on the axis and unique.
        // Otherwise the error is returned with q still naming one point of the circle.
        if (std::hypot(P[0], P[1]) > 1e-9 * Radius) {
            return ERR_CP_CYLINDER_AXIS;
        }
    }
    return {};
}

} // namespace AMech
