/*
 * Supplies the generic geometry of a surface given as a map from two parameters to space, built on
 * the point, normal and derivative methods of a subclass. A closest-point query runs a damped
 * Newton iteration on the offset's components along the two tangents, and the residual helper
 * hands back offset and tangents so that the next step can reuse them. The derivative of the
 * normal rests on the same closest-point condition, so it expects parameters that such a search
 * has settled on. The mesh arrays are filled on first use, and one flag tells the accessors
 * whether they exist yet.
 */
#include "RUzod/geometry/ParamSurf.h"

#include "RUzod/ErrorValues.h"

#include <algorithm>
#include <cmath>

namespace AMech {

namespace {

double Dot(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double Norm(const double* a) {
    return std::sqrt(Dot(a, a));
}
// The result comes first and must not overlap a or b, because c[0] is written while a[0] and b[0]
// are still needed for the other two components.
void Cross(double* c, const double* a, const double* b) {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}
// A zero vector stays zero instead of turning into NaN, so a direction that could not be
// determined comes out as (0, 0, 0).
void Normalise(double* a) {
    const double n = Norm(a);
    if (n > 0) {
        a[0] /= n, a[1] /= n, a[2] /= n;
    }
}
double Distance(const double* a, const double* b) {
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return Norm(d);
}

constexpr int kNewtonStepLimit = 50000;

} // namespace

ParamSurf::~ParamSurf() = default;
ParamSurfAnalytical::~ParamSurfAnalytical() = default;

void ParamSurf::GetParamLowerBounds(double* q) const {
    q[0] = -1, q[1] = -1;
}
void ParamSurf::GetParamUpperBounds(double* q) const {
    q[0] = 1, q[1] = 1;
}

// The returned value is the length of the raw derivative, measured before normalising. At a pole
// it is therefore 0 even though t has been filled with a usable direction, and a caller can tell
// the two cases apart by it.
double ParamSurf::GetTangent(double* t, int index, const double* q, const double*) const {
    GetDerivative(t, index, q);
    const double len = Norm(t);
    if (len == 0) {
        double To[3];
        double N[3];
        GetDerivative(To, 1 - index, q);
        GetNormal(N, q);
        // The order of the factors keeps tangent 0, tangent 1 and the normal right-handed. With
        // the tangents along x and y and N along z, y × z gives x for index 0, and z × x gives y
        // for index 1.
        if (index == 0) {
            Cross(t, To, N);
        } else {
            Cross(t, N, To);
        }
    }
    Normalise(t);
    return len;
}

void ParamSurf::GetFrameTangent1(double* t, const double* q) const {
    GetDerivative(t, 1, q);
    if (Norm(t) == 0) {
        double P[3];
        double ref[3];
        GetPoint(P, q);
        const double q00[2] = {0, 0};
        GetPoint(ref, q00);
        for (int k = 0; k < 3; ++k) {
            t[k] = P[k] - ref[k];
        }
        // The point itself may coincide with P(0, 0), which leaves no direction to use, so a
        // second reference point is tried.
        if (Norm(t) == 0) {
            const double q01[2] = {0, 1};
            GetPoint(ref, q01);
            for (int k = 0; k < 3; ++k) {
                t[k] = P[k] - ref[k];
            }
        }
        double N[3];
        GetNormal(N, q);
        // Removing the component along N puts the chord into the tangent plane. This presumes that
        // GetNormal answers a unit vector.
        const double tn = Dot(t, N);
        for (int k = 0; k < 3; ++k) {
            t[k] -= tn * N[k];
        }
    }
    Normalise(t);
}

void ParamSurf::GetTangentDerivative(double* out, int i, int j, const double* q) const {
    double T[3];
    double H[3];
    GetDerivative(T, i, q);
    GetSecondDerivative(H, i, j, q);
    const double len = Norm(T);
    if (len == 0) {
        // At a pole the fallback tangent is not differentiable along this parameter.
        out[0] = out[1] = out[2] = 0;
        return;
    }
    // Differentiating T / |T| leaves only the part of H across t, scaled by 1 / |T|. For T = (2,
    // 0, 0) and H = (1, 4, 0), t is (1, 0, 0) and th is 1, so the result is (0, 4, 0) / 2 = (0, 2,
    // 0).
    const double t[3] = {T[0] / len, T[1] / len, T[2] / len};
    const double th = Dot(t, H);
    for (int k = 0; k < 3; ++k) {
        out[k] = (H[k] - t[k] * th) / len;
    }
}

// Dividing by the tangent lengths makes g a pair of distances in space, independent of how fast
// the parametrisation runs. At the closest point the offset d is perpendicular to both tangents,
// so both components vanish there. The caller keeps d, T0 and T1 to build its Jacobian without
// evaluating them again.
double ParamSurf::Residual(const double* p, const double* q, double* d, double* T0, double* T1,
                           double* g) const {
    double P[3];
    GetPoint(P, q);
    for (int k = 0; k < 3; ++k) {
        d[k] = p[k] - P[k];
    }
    GetDerivative(T0, 0, q);
    GetDerivative(T1, 1, q);
    // At a pole a tangent vanishes and its residual component with it.
    const double n0 = Norm(T0), n1 = Norm(T1);
    g[0] = n0 > 0 ? Dot(T0, d) / n0 : 0;
    g[1] = n1 > 0 ? Dot(T1, d) / n1 : 0;
    return std::hypot(g[0], g[1]);
}

t_ErrVal ParamSurf::FindClosestPoint(const double* p, double* q, bool globalStart) {
    newtonSteps = 0;
    if (globalStart) {
        double lo[2];
        double hi[2];
        GetParamLowerBounds(lo);
        GetParamUpperBounds(hi);
        double best = 1e100;
        for (int i = 0; i < 10; ++i) {
            for (int j = 0; j < 10; ++j) {
                // The samples begin at the lower bound and stop one cell short of the upper one:
                // for [-1, 1] they run from -1 to 0.8 in steps of 0.2. In a periodic parameter the
                // upper bound would only repeat the lower one.
                const double c[2] = {lo[0] + i * (hi[0] - lo[0]) / 10, lo[1] + j * (hi[1] - lo[1]) / 10};
                double P[3];
                GetPoint(P, c);
                const double dist = Distance(p, P);
                if (dist < best) {
                    best = dist;
                    q[0] = c[0], q[1] = c[1];
                }
            }
        }
    }
    double d[3];
    double T[2][3];
    double g[2];
    double gn = Residual(p, q, d, T[0], T[1], g);
    for (;;) {
        // The residual is a projection of d; it cannot be resolved more finely than the
        // rounding of d itself, so the test is relative to |d| for points away from the surface.
        const double tol = 1e-16 * std::max(1.0, Norm(d));
        if (std::abs(g[0]) <= tol && std::abs(g[1]) <= tol) {
            return {};
        }
        // J[i][j] is the derivative of g[i] by q[j]. Its first term comes from the turning of the
        // unit tangent i, the second from the movement of the surface point, which changes d by
        // -T[j].
        double J[2][2];
        for (int i = 0; i < 2; ++i) {
            const double len = Norm(T[i]);
            const double t[3] = {T[i][0] / len, T[i][1] / len, T[i][2] / len};
            for (int j = 0; j < 2; ++j) {
                double H[3];
                GetSecondDerivative(H, i, j, q);
                const double th = Dot(t, H);
                const double dh[3] = {(H[0] - t[0] * th) / len, (H[1] - t[1] * th) / len,
                                      (H[2] - t[2] * th) / len};
                J[i][j] = Dot(dh, d) - Dot(t, T[j]);
            }
        }
        const double det = J[0][0] * J[1][1] - J[0][1] * J[1][0];
        // Writing the test as a negation also catches NaN, which arises when a tangent has zero
        // length and the division above has no meaning. q still holds the last accepted parameters
        // at this point.
        if (!(std::abs(det) > 0) || !std::isfinite(det)) {
            return ERR_CP_SINGULAR_JACOBIAN;
        }
        const double delta[2] = {(J[1][1] * g[0] - J[0][1] * g[1]) / det,
                                 (J[0][0] * g[1] - J[1][0] * g[0]) / det};
        const double dlen = std::hypot(delta[0], delta[1]);
        // Caps the parameter step at 0.05 so that a poor linear model cannot throw the search
        // across the surface. A full step of length 0.2 starts with B = 0.25, while one of 0.03 is
        // taken whole.
        double B = dlen < 0.05 ? 1.0 : 0.05 / dlen;
        // A step below the resolution of the parameters leaves them where they are: the
        // residual is at its rounding level.
        if (B * dlen <= 4e-16 * std::max({1.0, std::abs(q[0]), std::abs(q[1])})) {
            return {};
        }
        double qn[2] = {q[0] - B * delta[0], q[1] - B * delta[1]};
        double dn[3];
        double Tn[2][3];
        double gnew[2];
        double gnNew = Residual(p, qn, dn, Tn[0], Tn[1], gnew);
        // Halves the step while the residual grows. Once B has fallen to 1e-4 or below, the last
        // trial is accepted even if its residual is larger, so gn need not fall in every
        // iteration.
        while (gnNew > gn && B > 1e-4) {
            B *= 0.5;
            qn[0] = q[0] - B * delta[0];
            qn[1] = q[1] - B * delta[1];
            gnNew = Residual(p, qn, dn, Tn[0], Tn[1], gnew);
        }
        // The trial's parameters, offset, tangents and residual must move over together, since the
        // next Jacobian mixes all of them.
        q[0] = qn[0], q[1] = qn[1];
        std::copy(dn, dn + 3, d);
        std::copy(&Tn[0][0], &Tn[0][0] + 6, &T[0][0]);
        g[0] = gnew[0], g[1] = gnew[1];
        gn = gnNew;
        if (++newtonSteps > kNewtonStepLimit) {
            return ERR_CP_NEWTON;
        }
    }
}

// Differentiates the condition (p - P(q)) · T_i = 0 by p to learn how the closest parameters
// follow p, then applies the chain rule to the normal. The result is meaningful only if q belongs
// to the closest point of p. M is stored by rows: row k is the normal component, column m the
// coordinate of p.
void ParamSurf::GetNormalDerivative(double* M, const double* q, const double* p) const {
    double P[3];
    double T[2][3];
    GetPoint(P, q);
    GetDerivative(T[0], 0, q);
    GetDerivative(T[1], 1, q);
    const double d[3] = {p[0] - P[0], p[1] - P[1], p[2] - P[2]};
    double A[2][2];
    for (int i = 0; i < 2; ++i) {
        for (int j = i; j < 2; ++j) {
            double H[3];
            GetSecondDerivative(H, i, j, q);
            // A is the derivative of the two conditions by the parameters. Mixed second
            // derivatives agree, so only the upper half is computed and mirrored.
            A[i][j] = A[j][i] = Dot(d, H) - Dot(T[i], T[j]);
        }
    }
    const double det = A[0][0] * A[1][1] - A[0][1] * A[1][0];
    if (std::abs(det) < 1e-60) {
        Surface::GetNormalDerivative(M, q, p);
        return;
    }
    const double Ai[2][2] = {{A[1][1] / det, -A[0][1] / det}, {-A[1][0] / det, A[0][0] / det}};
    double dq[2][3];
    for (int i = 0; i < 2; ++i) {
        for (int m = 0; m < 3; ++m) {
            dq[i][m] = -(Ai[i][0] * T[0][m] + Ai[i][1] * T[1][m]);
        }
    }
    double dN[2][3];
    GetNormalParamDerivative(dN[0], 0, q);
    GetNormalParamDerivative(dN[1], 1, q);
    for (int k = 0; k < 3; ++k) {
        for (int m = 0; m < 3; ++m) {
            M[3 * k + m] = dN[0][k] * dq[0][m] + dN[1][k] * dq[1][m];
        }
    }
}

// Tries the four axis neighbours at distance h and halves h only after a pass without improvement.
// Starting from h = 0.1, ten such passes bring it to about 9.8e-5 and end the search. With h at or
// below 1e-4 on entry, q is left as it is.
bool ParamSurf::LocalSearch(const double* p, double* q, double h) const {
    double P[3];
    GetPoint(P, q);
    double D = Distance(p, P);
    while (h > 1e-4) {
        bool improved = false;
        const double steps[4][2] = {{-h, 0}, {h, 0}, {0, -h}, {0, h}};
        // All four candidates start from the same base, although q may already have been replaced
        // by a better one during the pass.
        const double base[2] = {q[0], q[1]};
        for (const auto& s : steps) {
            double c[2] = {base[0] + s[0], base[1] + s[1]};
            WrapParameters(c);
            GetPoint(P, c);
            const double dist = Distance(p, P);
            if (dist < D) {
                D = dist;
                q[0] = c[0], q[1] = c[1];
                improved = true;
            }
        }
        if (!improved) {
            h *= 0.5;
        }
    }
    return true;
}

// The literals 2 and 1 are the full and half width of the default range [-1, 1], so this
// arithmetic fits only those bounds. v is treated first because its reflection adds 1 to u, which
// may push u out of range in turn. For (u, v) = (0.2, 1.3), v becomes 0.7 and u becomes 1.2, which
// then wraps to -0.8.
void ParamSurf::WrapParameters(double* q) const {
    double lo[2];
    double hi[2];
    GetParamLowerBounds(lo);
    GetParamUpperBounds(hi);
    double& u = q[0];
    double& v = q[1];
    if (v > hi[1]) {
        const double e = v - hi[1];
        const double k = std::floor(e / 2);
        v = hi[1] - (e - 2 * k);
        if (std::fmod(k, 2.0) == 0) {
            u += 1;
        }
    }
    if (v < lo[1]) {
        const double e = lo[1] - v;
        const double k = std::floor(e / 2);
        v = lo[1] + (e - 2 * k);
        if (std::fmod(k, 2.0) == 0) {
            u += 1;
        }
    }
    if (u > hi[0]) {
        const double l = std::floor((u - hi[0]) / 2);
        u = lo[0] + (u - hi[0] - 2 * l);
    } else if (u < lo[0]) {
        const double l = std::floor((lo[0] - u) / 2);
        u = hi[0] - (lo[0] - u - 2 * l);
    }
}

// Builds a grid that closes on itself in both parameters, so the last row and column connect back
// to the first and no vertex is placed at parameter 1. With the default 100 × 100 grid this gives
// 10 000 vertices and 20 000 triangles.
void ParamSurf::Tessellate() {
    const int nU = ParamGridU;
    const int nV = ParamGridV;
    Tessellated = true;
    numVertices = nU * nV;
    numTriangles = 2 * numVertices;
    VertexParams.assign(3 * static_cast<std::size_t>(numVertices), 0.0);
    Vertices.assign(3 * static_cast<std::size_t>(numVertices), 0.0);
    VertexNormals.assign(3 * static_cast<std::size_t>(numVertices), 0.0);
    Triangles.assign(3 * static_cast<std::size_t>(numTriangles), 0);
    Neighbours.assign(3 * static_cast<std::size_t>(numTriangles), 0);
    TriangleNormals.assign(3 * static_cast<std::size_t>(numTriangles), 0.0);
    // Adding nU or nV before the remainder lets an index of -1 wrap to the last row or column. The
    // same number serves as cell index, because there is one cell per vertex.
    auto vertex = [nU, nV](int i, int j) { return ((i + nU) % nU) * nV + (j + nV) % nV; };
    for (int i = 0; i < nU; ++i) {
        for (int j = 0; j < nV; ++j) {
            const int k = vertex(i, j);
            const double q[2] = {2.0 * i / nU - 1, 2.0 * j / nV - 1};
            VertexParams[3 * k] = q[0];
            VertexParams[3 * k + 1] = q[1];
            GetPoint(&Vertices[3 * k], q);
            GetNormal(&VertexNormals[3 * k], q);
        }
    }
    // Cell (i, j) with corners a = (i, j), b = (i+1, j), c = (i, j+1), d = (i+1, j+1): the first
    // triangle (a, b, c) has index i·nV + j, the second (b, d, c) that plus nU·nV.
    const int second = numVertices;
    for (int i = 0; i < nU; ++i) {
        for (int j = 0; j < nV; ++j) {
            const int cell = vertex(i, j);
            const int a = vertex(i, j), b = vertex(i + 1, j), c = vertex(i, j + 1), d = vertex(i + 1, j + 1);
            std::int32_t* t1 = &Triangles[3 * cell];
            std::int32_t* t2 = &Triangles[3 * (second + cell)];
            t1[0] = a, t1[1] = b, t1[2] = c;
            t2[0] = b, t2[1] = d, t2[2] = c;
            std::int32_t* n1 = &Neighbours[3 * cell];
            std::int32_t* n2 = &Neighbours[3 * (second + cell)];
            // Entry k is the triangle across the edge from corner k to corner k + 1. For cell (0,
            // 0) of a 100 × 100 grid, the first triangle gets 10099, 10000 and 19900.
            n1[0] = second + vertex(i, j - 1); // edge a-b
            n1[1] = second + cell;             // edge b-c
            n1[2] = second + vertex(i - 1, j); // edge c-a
            n2[0] = vertex(i + 1, j);          // edge b-d
            n2[1] = vertex(i, j + 1);          // edge d-c
            n2[2] = cell;                      // edge c-b
            // Each triangle's normal is the surface normal at the mean of its corners'
            // parameters, taken before the grid wraps around.
            const double u0 = 2.0 * i / nU - 1, v0 = 2.0 * j / nV - 1, du = 2.0 / nU, dv = 2.0 / nV;
            const double m1[2] = {u0 + du / 3, v0 + dv / 3};
            const double m2[2] = {u0 + 2 * du / 3, v0 + 2 * dv / 3};
            GetNormal(&TriangleNormals[3 * cell], m1);
            GetNormal(&TriangleNormals[3 * (second + cell)], m2);
        }
    }
}

// Answers from the grid size without building the mesh, unlike the triangle count.
int ParamSurf::GetNumVertices() {
    return Tessellated ? numVertices : ParamGridU * ParamGridV;
}

// The pointer leads into a member vector and stays valid only until the mesh is built again.
const double* ParamSurf::GetVertices() {
    if (!Tessellated) {
        Tessellate();
    }
    return Vertices.data();
}

const double* ParamSurf::GetVertexNormals() {
    if (!Tessellated) {
        Tessellate();
    }
    return VertexNormals.data();
}

int ParamSurf::GetNumTriangles() {
    if (!Tessellated) {
        Tessellate();
    }
    return numTriangles;
}

const std::int32_t* ParamSurf::GetTriangles() {
    if (!Tessellated) {
        Tessellate();
    }
    return Triangles.data();
}

const std::int32_t* ParamSurf::GetNeighbours() {
    if (!Tessellated) {
        Tessellate();
    }
    return Neighbours.data();
}

const double* ParamSurf::GetTriangleNormals() {
    if (!Tessellated) {
        Tessellate();
    }
    return TriangleNormals.data();
}

// Measures the flat triangle between the stored corners, not the curved patch beneath it; an index
// out of range gives 0.
double ParamSurf::GetTriangleArea(int triangle) {
    if (!Tessellated) {
        Tessellate();
    }
    if (triangle < 0 || triangle >= numTriangles) {
        return 0;
    }
    const std::int32_t* t = &Triangles[3 * static_cast<std::size_t>(triangle)];
    const double* a = &Vertices[3 * t[0]];
    const double* b = &Vertices[3 * t[1]];
    const double* c = &Vertices[3 * t[2]];
    const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    double x[3];
    Cross(x, e1, e2);
    return 0.5 * Norm(x);
}

// Works from the parameters and grid size alone, so no mesh needs to exist. Here v is wrapped
// periodically like u, matching the grid's closure, and is not reflected: 1.5 becomes -0.5 and
// -1.5 becomes 0.5.
int ParamSurf::GetTriangleIndex(double* q) {
    for (int k = 0; k < 2; ++k) {
        double x = q[k];
        x = x + 1 - 2 * std::trunc((x + 1) / 2);
        if (x < 0) {
            x += 2;
        }
        q[k] = x - 1;
    }
    const int nU = ParamGridU;
    const int nV = ParamGridV;
    const double a = (q[0] + 1) / 2 * nU;
    const double b = (q[1] + 1) / 2 * nV;
    // A value a rounding error below -1 can wrap to exactly 1, which would give i = nU; the clamp
    // keeps it in the last cell.
    const int i = std::clamp(static_cast<int>(std::floor(a)), 0, nU - 1);
    const int j = std::clamp(static_cast<int>(std::floor(b)), 0, nV - 1);
    const int index = i * nV + j;
    // The cell's diagonal is where the two fractions add up to 1. For q = (0.01, 0.015) on a 100 ×
    // 100 grid, a = 50.5 and b = 50.75, so the sum 1.25 selects the second triangle, 5050 + 10000
    // = 15050.
    return (a - i) + (b - j) > 1 ? index + nU * nV : index;
}

} // namespace AMech
