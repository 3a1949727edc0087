/*
 * Converts rotation matrices to unit Euler parameters and back, and checks the two directions
 * against each other. Both public overloads of the conversion run one template, which
 * orthonormalises a copy, picks a formula by how close the rotation is to a half turn, and
 * normalises the result. The round-trip check starts from known parameters, goes to a matrix,
 * through the conversion under test and to a second matrix. It compares matrices, not parameters,
 * because e and -e describe the same rotation. The conversion arrives as a function pointer, so
 * the self test merely supplies this library's own one and the log stream.
 */
#include "RUzod/linalg/EulerParameters.h"

#include "RUzod/linalg/CMathObject.h"
#include "RUzod/linalg/Matrix3x3.h"
#include "RUzod/linalg/MatrixTextView.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>

namespace RUzod {

namespace {

// Left undefined on purpose of use: a scalar type without a specialisation below fails to compile
// instead of running with unsuitable tolerances.
template <class T> struct Precision;
template <> struct Precision<double> {
    static constexpr double epsilon = 0x1p-52;
    static constexpr double degree = 0.017453292519943295;
};
template <> struct Precision<float> {
    static constexpr float epsilon = 0x1p-23f;
    static constexpr float degree = 0.017453292f;
};

// A value with the sign of a difference: positive only for a strictly positive difference.
template <class T> T WithSignOf(T magnitude, T difference) {
    return difference > 0 ? magnitude : -magnitude;
}

// 1, 2 or 3: the largest of the three magnitudes, ties going to the later one.
template <class T> int Largest(T a1, T a2, T a3) {
    if (a1 > a2 && a1 > a3)
        return 1;
    return a2 > a3 ? 2 : 3;
}

// For a rotation matrix the trace t is 4*e0^2 - 1, so g is 4*e0^2, and d1, d2, d3 are 4*e1^2,
// 4*e2^2, 4*e3^2. The differences of mirrored entries are 4*e0*ek and their sums are 4*ei*ej. Each
// branch takes one component from a square root and the others by dividing these products by four
// times that component.
template <class T> void MatrixToEuler(const T input[9], T e[4]) {
    constexpr T eps = Precision<T>::epsilon;
    T R[9];
    std::copy(input, input + 9, R);
    const T tolerance = std::sqrt(eps);
    OrthonormalizeAxes(R, &tolerance);

    // Rounding can push the trace of a half turn slightly below -1; the clamp makes g exactly 0
    // then, which selects the half-turn branch.
    const T t = std::max(T(-1), R[0] + R[4] + R[8]);
    const T g = std::abs(t + 1);
    const T d1 = std::abs(2 * R[0] + 1 - t);
    const T d2 = std::abs(2 * R[4] + 1 - t);
    const T d3 = std::abs(2 * R[8] + 1 - t);
    const T r21m12 = R[7] - R[5];
    const T r02m20 = R[2] - R[6];
    const T r10m01 = R[3] - R[1];
    const T r01p10 = R[1] + R[3];
    const T r02p20 = R[2] + R[6];
    const T r12p21 = R[5] + R[7];

    if (g > eps) {
        e[0] = std::sqrt(g / 4);
        // Dividing by a small e0 would magnify rounding errors in the differences; 0.01 is reached
        // about 1.1 degrees short of a half turn.
        if (e[0] > T(0.01)) {
            e[1] = r21m12 / (4 * e[0]);
            e[2] = r02m20 / (4 * e[0]);
            e[3] = r10m01 / (4 * e[0]);
        } else {
            // These signs match 4*e0*ek, so whichever component becomes the divisor below, e0 does
            // not come out negative.
            e[1] = WithSignOf(std::sqrt(d1 / 4), r21m12);
            e[2] = WithSignOf(std::sqrt(d2 / 4), r02m20);
            e[3] = WithSignOf(std::sqrt(d3 / 4), r10m01);
            // With e0 at most about 0.01, the largest axis component is at least about 0.577, so
            // it is a well-conditioned divisor. It keeps its square-root value while the other
            // three are recomputed from it.
            switch (Largest(std::abs(e[1]), std::abs(e[2]), std::abs(e[3]))) {
            case 1:
                e[0] = r21m12 / (4 * e[1]);
                e[2] = r01p10 / (4 * e[1]);
                e[3] = r02p20 / (4 * e[1]);
                break;
            case 2:
                e[0] = r02m20 / (4 * e[2]);
                e[1] = r01p10 / (4 * e[2]);
                e[3] = r12p21 / (4 * e[2]);
                break;
            default:
                e[0] = r10m01 / (4 * e[3]);
                e[1] = r02p20 / (4 * e[3]);
                e[2] = r12p21 / (4 * e[3]);
                break;
            }
        }
    } else {
        // A half turn: the axis comes from the diagonal.
        e[0] = 0;
        // For diag(1, -1, -1), t is -1, d1 is 4 and d2 and d3 are 0, giving e = (0, 1, 0, 0). The
        // largest component stays positive, and the sums below give the other two their signs
        // relative to it.
        e[1] = d1 > eps ? std::sqrt(d1 / 4) : 0;
        e[2] = d2 > eps ? std::sqrt(d2 / 4) : 0;
        e[3] = d3 > eps ? std::sqrt(d3 / 4) : 0;
        switch (Largest(e[1], e[2], e[3])) {
        case 1:
            e[2] = r01p10 / (4 * e[1]);
            e[3] = r02p20 / (4 * e[1]);
            break;
        case 2:
            e[1] = r01p10 / (4 * e[2]);
            e[3] = r12p21 / (4 * e[2]);
            break;
        default:
            e[1] = r02p20 / (4 * e[3]);
            e[2] = r12p21 / (4 * e[3]);
            break;
        }
    }
    // The components come from different matrix entries, so their squares need not add up to
    // exactly 1 before this.
    const T norm = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2] + e[3] * e[3]);
    for (int k = 0; k < 4; ++k)
        e[k] /= norm;
}

template <class T>
void WriteReport(std::ostream& report, const T p0[4], const T p1[4], const T A0[9], const T A1[9]) {
    using LinAlg::MatrixTextView;
    // Only printed here; it repeats the limit that CheckMatrixToEulerRoundTrips applies, so the
    // two must change together.
    constexpr T tolerance = 20 * Precision<T>::epsilon;
    T difference[9];
    for (int k = 0; k < 9; ++k)
        difference[k] = A0[k] - A1[k];
    report << "Error :  Amatrix2eulerpar_SelfTest() : \n";
    report << "p0: " << MatrixTextView<T>::OfRows(p0, 1, 4) << "\n";
    report << "p1: " << MatrixTextView<T>::OfRows(p1, 1, 4) << "\n";
    report << "A0: " << MatrixTextView<T>::OfRows(A0, 3, 3) << "\n";
    report << "A1: " << MatrixTextView<T>::OfRows(A1, 3, 3) << "\n";
    report << "Tol: " << tolerance << "\n";
    report << "A-Diff: " << MatrixTextView<T>::OfRows(difference, 3, 3) << std::endl;
}

} // namespace

void Amatrix2eulerpar(const double R[9], double e[4]) {
    MatrixToEuler(R, e);
}

void Amatrix2eulerpar(const float R[9], float e[4]) {
    MatrixToEuler(R, e);
}

// The diagonal uses e0^2 + e1^2 + e2^2 + e3^2 = 1, so parameters of another length do not give a
// rotation matrix. Every term is a product of two parameters, hence negating all four changes
// nothing.
template <class T> void EulerParametersToMatrix(const T e[4], T R[9]) {
    const T e0 = e[0], e1 = e[1], e2 = e[2], e3 = e[3];
    R[0] = 2 * (e0 * e0 + e1 * e1 - T(0.5));
    R[1] = 2 * (e1 * e2 - e0 * e3);
    R[2] = 2 * (e1 * e3 + e0 * e2);
    R[3] = 2 * (e1 * e2 + e0 * e3);
    R[4] = 2 * (e0 * e0 + e2 * e2 - T(0.5));
    R[5] = 2 * (e2 * e3 - e0 * e1);
    R[6] = 2 * (e1 * e3 - e0 * e2);
    R[7] = 2 * (e2 * e3 + e0 * e1);
    R[8] = 2 * (e0 * e0 + e3 * e3 - T(0.5));
}

template <class T> int CheckMatrixToEulerRoundTrips(void (*convert)(const T*, T*), std::ostream& report) {
    constexpr T eps = Precision<T>::epsilon;
    constexpr T tolerance = 20 * eps;
    constexpr int baseAngles[10] = {0, 10, 20, 30, 40, 45, 50, 60, 70, 80};
    T angles[40];
    for (int quarter = 0; quarter < 4; ++quarter)
        for (int k = 0; k < 10; ++k)
            angles[10 * quarter + k] = T(baseAngles[k] + 90 * quarter) * Precision<T>::degree;

    int failures = 0;
    for (const int sign : {-1, 1}) {
        // Component -1 means no perturbation, so those 80 cases run once for each sign: 2 * 5 * 2
        // * 40 = 800 in total.
        for (int component = -1; component < 4; ++component) {
            for (const bool flip : {false, true}) {
                for (const T theta : angles) {
                    const T half = theta / 2;
                    // Theta sets both the rotation angle and the axis direction; the axis has unit
                    // length for every theta, since cos^2*(cos^2 + sin^2) + sin^2 = 1.
                    T p0[4] = {std::cos(half), std::sin(half) * std::cos(theta) * std::cos(theta),
                               std::sin(half) * std::sin(theta) * std::cos(theta),
                               std::sin(half) * std::sin(theta)};
                    if (flip)
                        for (T& value : p0)
                            value = -value;
                    // Applied after the negation and before normalising, so the matrix is still
                    // built from unit parameters.
                    if (component >= 0)
                        p0[component] += T(sign) * eps;
                    const T norm = std::sqrt(p0[0] * p0[0] + p0[1] * p0[1] + p0[2] * p0[2] + p0[3] * p0[3]);
                    for (T& value : p0)
                        value /= norm;

                    T A0[9], A1[9], p1[4];
                    EulerParametersToMatrix(p0, A0);
                    convert(A0, p1);
                    EulerParametersToMatrix(p1, A1);
                    bool failed = false;
                    for (int k = 0; k < 9; ++k)
                        // A NaN difference fails too.
                        if (!(std::abs(A0[k] - A1[k]) <= tolerance))
                            failed = true;
                    if (failed) {
                        ++failures;
                        WriteReport(report, p0, p1, A0, A1);
                    }
                }
            }
        }
    }
    return failures;
}

template <class T> int Amatrix2eulerpar_SelfTest() {
    // The pointer type picks the float or double overload.
    void (*convert)(const T*, T*) = &Amatrix2eulerpar;
    return CheckMatrixToEulerRoundTrips<T>(convert, MathLog());
}

// The template bodies are visible only here, so other sources can link against just these float
// and double instances.
template void EulerParametersToMatrix<float>(const float*, float*);
template void EulerParametersToMatrix<double>(const double*, double*);
template int CheckMatrixToEulerRoundTrips<float>(void (*)(const float*, float*), std::ostream&);
template int CheckMatrixToEulerRoundTrips<double>(void (*)(const double*, double*), std::ostream&);
template int Amatrix2eulerpar_SelfTest<float>();
template int Amatrix2eulerpar_SelfTest<double>();

} // namespace RUzod
