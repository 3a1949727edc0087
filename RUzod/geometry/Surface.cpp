/*
 * Gives each surface operation a default. Most leave their output untouched or answer zero, false
 * or null, but GetTangent, GetFrameTangent2 and GetNormalDerivative compute real results from the
 * virtual point, normal, first tangent and curvature, so a shape that overrides those gets these
 * three with them. Their local arrays start at zero because a default that was not overridden
 * writes nothing.
 */
#include "RUzod/geometry/Surface.h"

#include <cmath>

namespace AMech {

Surface::~Surface() = default;

void Surface::GetParamLowerBounds(double*) const {}
void Surface::GetParamUpperBounds(double*) const {}
void Surface::GetPoint(double*, const double*) const {}
void Surface::GetNormal(double*, const double*) const {}

// Needs a unit normal. For N = (0, 0, 1) and w = (3, 4, 5), wn is 5 and v is (3, 4, 0), so t is
// (0.6, 0.8, 0) and the answer 5. With the flag, N x v = (-4, 3, 0) gives t = (-0.8, 0.6, 0) and
// the same length.
double Surface::GetTangent(double* t, int flag, const double* q, const double* w) const {
    double N[3] = {0, 0, 0};
    GetNormal(N, q);
    const double wn = w[0] * N[0] + w[1] * N[1] + w[2] * N[2];
    double v[3] = {w[0] - wn * N[0], w[1] - wn * N[1], w[2] - wn * N[2]};
    if (flag) {
        const double c[3] = {N[1] * v[2] - N[2] * v[1], N[2] * v[0] - N[0] * v[2], N[0] * v[1] - N[1] * v[0]};
        v[0] = c[0], v[1] = c[1], v[2] = c[2];
    }
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int k = 0; k < 3; ++k) {
        // A w along the normal leaves no tangent part; t is then zero instead of the result of 0 /
        // 0.
        t[k] = len > 0 ? v[k] / len : v[k];
    }
    return len;
}

void Surface::GetFrameTangent1(double*, const double*) const {}

void Surface::GetFrameTangent2(double* t, const double* q) const {
    double N[3] = {0, 0, 0};
    double t1[3] = {0, 0, 0};
    GetNormal(N, q);
    GetFrameTangent1(t1, q);
    t[0] = N[1] * t1[2] - N[2] * t1[1];
    t[1] = N[2] * t1[0] - N[0] * t1[2];
    t[2] = N[0] * t1[1] - N[1] * t1[0];
}

void Surface::GetCurvature(double*, const double*) const {}
void Surface::GetTangentDerivative(double*, int, int, const double*) const {}

t_ErrVal Surface::FindClosestPoint(const double*, double*, bool) {
    return {};
}

void Surface::GetNormalDerivative(double* M, const double* q, const double* p) const {
    double t1[3] = {0, 0, 0};
    double t2[3] = {0, 0, 0};
    double N[3] = {0, 0, 0};
    double P[3] = {0, 0, 0};
    double K[4] = {0, 0, 0, 0};
    GetFrameTangent1(t1, q);
    GetFrameTangent2(t2, q);
    GetNormal(N, q);
    GetPoint(P, q);
    GetCurvature(K, q);
    // Signed distance of p from the surface point along the normal.
    const double s = (p[0] - P[0]) * N[0] + (p[1] - P[1]) * N[1] + (p[2] - P[2]) * N[2];
    // B = I + s K, C = K B⁻¹ (Cramer's rule).
    const double b00 = 1 + s * K[0], b01 = s * K[1], b10 = s * K[2], b11 = 1 + s * K[3];
    // With K = diag(0.5, 0.5) and s = 2, B is diag(2, 2), det is 4 and C is diag(0.25, 0.25). The
    // caller must keep p off the centres of curvature, here s = -2, where det is 0.
    const double det = b00 * b11 - b01 * b10;
    const double i00 = b11 / det, i01 = -b01 / det, i10 = -b10 / det, i11 = b00 / det;
    const double C[4] = {K[0] * i00 + K[1] * i10, K[0] * i01 + K[1] * i11, K[2] * i00 + K[3] * i10,
                         K[2] * i01 + K[3] * i11};
    const double* F[2] = {t1, t2};
    for (int k = 0; k < 3; ++k) {
        for (int m = 0; m < 3; ++m) {
            double sum = 0;
            for (int a = 0; a < 2; ++a) {
                for (int b = 0; b < 2; ++b) {
                    // Adds up F C Fᵀ, where the columns of F are t1 and t2.
                    sum += F[a][k] * C[2 * a + b] * F[b][m];
                }
            }
            M[3 * k + m] = sum;
        }
    }
}

int Surface::GetNumVertices() {
    return 0;
}
const double* Surface::GetVertices() {
    return nullptr;
}
const double* Surface::GetVertexNormals() {
    return nullptr;
}
const double* Surface::GetBoundsMax() {
    return nullptr;
}
const double* Surface::GetBoundsMin() {
    return nullptr;
}
int Surface::GetNumTriangles() {
    return 0;
}
const std::int32_t* Surface::GetTriangles() {
    return nullptr;
}
const std::int32_t* Surface::GetNeighbours() {
    return nullptr;
}
const double* Surface::GetTriangleNormals() {
    return nullptr;
}
const double* Surface::GetTriangleValues() {
    return nullptr;
}
const double* Surface::GetTriangleAreas() {
    return nullptr;
}
double Surface::GetTriangleArea(int) {
    return 0;
}
int Surface::GetTriangleIndex(double*) {
    return 0;
}
bool Surface::IsNear(const double*, double) const {
    return false;
}
double Surface::GetBoundingRadius() const {
    return 0;
}
std::unique_ptr<Surface> Surface::Refine() const {
    return nullptr;
}
bool Surface::WriteKivSurf2(const char*) const {
    return false;
}

} // namespace AMech
