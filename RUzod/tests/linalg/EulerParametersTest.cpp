/*
 * Checks the conversion of row-major 3×3 rotation matrices to four Euler parameters, a unit
 * quaternion with the scalar first. The helpers form an independent route: AxisAngle builds a
 * quaternion, MatrixOf turns it into a matrix, Convert runs the library on that matrix, and
 * RotationDistance compares the result with the start. The round-trip tests take this path with
 * random, slightly distorted and float input, while the others use fixed matrices and the
 * library's own self tests. The generators have fixed seeds, so a failing trial number can be
 * reproduced.
 */
#include "RUzod/linalg/EulerParameters.h"
#include "RUzod/ALib_RUzod.h"

#include "core/tests/LogTestSupport.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <random>
#include <sstream>

using namespace RUzod;

namespace {

using Q = std::array<double, 4>;
using Vector3 = std::array<double, 3>;
using M = std::array<double, 9>;

// Hamilton product of quaternions (scalar first).
Q HamiltonProduct(const Q& a, const Q& b) {
    // The order of the factors matters: {0, 1, 0, 0} times {0, 0, 1, 0} gives {0, 0, 0, 1}, and
    // the swapped product gives {0, 0, 0, −1}.
    return {a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3],
            a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2],
            a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1],
            a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0]};
}

// v rotated by the unit quaternion q: q·(0, v)·q*.
Vector3 RotateByQuaternion(const Q& q, const Vector3& v) {
    // The conjugate stands in for the inverse, which holds only at unit length; a q of length 2
    // would stretch v fourfold. The scalar part of the result is zero up to rounding and is
    // dropped.
    const Q rotated = HamiltonProduct(HamiltonProduct(q, {0, v[0], v[1], v[2]}), {q[0], -q[1], -q[2], -q[3]});
    return {rotated[1], rotated[2], rotated[3]};
}

Vector3 RotateByMatrix(const M& r, const Vector3& v) {
    return {r[0] * v[0] + r[1] * v[1] + r[2] * v[2], r[3] * v[0] + r[4] * v[1] + r[5] * v[2],
            r[6] * v[0] + r[7] * v[1] + r[8] * v[2]};
}

// The matrix whose columns are the images of the basis vectors under q.
M MatrixOf(const Q& q) {
    M r;
    // The image of basis vector c becomes column c, stored at 3 · row + c. For q = {h, 0, 0, h}
    // with h = √0.5, x goes to y, so r[3] becomes 1, as in the quarter turn about z below.
    for (int c = 0; c < 3; ++c) {
        Vector3 basis{0, 0, 0};
        basis[static_cast<size_t>(c)] = 1;
        const Vector3 image = RotateByQuaternion(q, basis);
        for (int row = 0; row < 3; ++row)
            r[static_cast<size_t>(3 * row + c)] = image[static_cast<size_t>(row)];
    }
    return r;
}

Q Convert(const M& r) {
    // e starts uninitialised, so the library call has to write all four values.
    Q e;
    Amatrix2eulerpar(r.data(), e.data());
    return e;
}

// Distance between two quaternions as rotations (q and −q are one rotation).
double RotationDistance(const Q& a, const Q& b) {
    double plus = 0, minus = 0;
    // A flipped sign must not count as a difference: {1, 0, 0, 0} against {−1, 0, 0, 0} gives plus
    // = 2 and minus = 0, so the distance is 0.
    for (int k = 0; k < 4; ++k) {
        plus = std::max(plus, std::abs(a[k] - b[k]));
        minus = std::max(minus, std::abs(a[k] + b[k]));
    }
    return std::min(plus, minus);
}

Q AxisAngle(Vector3 axis, double angle) {
    // The axis may have any length except zero, because s divides by it. Half the angle enters: a
    // half turn about x gives cos 90° = 0 and sin 90° = 1, hence {0, 1, 0, 0}.
    const double norm = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    const double s = std::sin(angle / 2) / norm;
    return {std::cos(angle / 2), axis[0] * s, axis[1] * s, axis[2] * s};
}

} // namespace

TEST(EulerParameters, NamedRotations) {
    const double h = std::sqrt(0.5);
    struct Case {
        const char* name;
        M matrix;
        Q expected;
    } cases[] = {
        {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0}},
        {"half turn about x", {1, 0, 0, 0, -1, 0, 0, 0, -1}, {0, 1, 0, 0}},
        {"half turn about y", {-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 0, 1, 0}},
        {"half turn about z", {-1, 0, 0, 0, -1, 0, 0, 0, 1}, {0, 0, 0, 1}},
        {"quarter turn about z", {0, -1, 0, 1, 0, 0, 0, 0, 1}, {h, 0, 0, h}},
        {"quarter turn about x", {1, 0, 0, 0, 0, -1, 0, 1, 0}, {h, h, 0, 0}},
        {"slightly stretched identity", {1 + 1e-9, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const M input = c.matrix;
        // Components are compared one by one, not through RotationDistance, so these cases also
        // pin the sign of the result. For the stretched identity, sqrt(1 + trace) / 2 alone would
        // be about 1 + 1.25e-10, far outside 1e-15; the parameters have to come out normalised.
        const Q e = Convert(input);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(e[static_cast<size_t>(k)], c.expected[static_cast<size_t>(k)], 1e-15)
                << c.name << " " << k;
        EXPECT_EQ(input, c.matrix) << c.name << ": the input stays unchanged";
    }
}

TEST(EulerParameters, RandomRotationsRoundTripAsQuaternions) {
    std::mt19937 random(17);
    std::normal_distribution<double> gauss;
    std::uniform_real_distribution<double> tiny(-1e-4, 1e-4);
    for (int trial = 0; trial < 400; ++trial) {
        Q q;
        if (trial % 4 == 0) {
            // Near half turns: the small-scalar and half-turn branches.
            q = AxisAngle({gauss(random), gauss(random), gauss(random)}, std::numbers::pi + tiny(random));
        } else if (trial % 4 == 1) {
            // Near the identity.
            q = AxisAngle({gauss(random), gauss(random), gauss(random)}, tiny(random));
        } else {
            // Four normal deviates scaled to unit length favour no direction, so half of the
            // trials are spread evenly over all rotations.
            q = {gauss(random), gauss(random), gauss(random), gauss(random)};
            const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
            for (double& x : q)
                x /= n;
        }
        const M r = MatrixOf(q);
        const Q e = Convert(r);
        EXPECT_NEAR(e[0] * e[0] + e[1] * e[1] + e[2] * e[2] + e[3] * e[3], 1.0, 1e-15) << trial;
        // An angle of pi + 1e-4 starts from a scalar of about −5e-5, and the conversion may answer
        // with the opposite sign; both count as the same rotation here.
        EXPECT_LT(RotationDistance(e, q), 1e-13) << trial;
        // The parameters rotate vectors as the matrix does.
        const Vector3 v{gauss(random), gauss(random), gauss(random)};
        const Vector3 byMatrix = RotateByMatrix(r, v);
        // e enters this product twice, so its sign has no influence on the rotated vector.
        const Vector3 byQuaternion = RotateByQuaternion(e, v);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(byQuaternion[static_cast<size_t>(k)], byMatrix[static_cast<size_t>(k)], 1e-13)
                << trial;
        // The library's own matrix formula agrees with the quaternion rotation.
        M back;
        EulerParametersToMatrix(e.data(), back.data());
        for (int k = 0; k < 9; ++k)
            EXPECT_NEAR(back[static_cast<size_t>(k)], r[static_cast<size_t>(k)], 5e-14) << trial;
    }
}

TEST(EulerParameters, SlightlyDistortedMatricesGiveUnitParameters) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> noise(-1e-9, 1e-9);
    for (int trial = 0; trial < 50; ++trial) {
        // The first component keeps the axis away from zero while the second changes sign around
        // trial 20. The angle runs from 0 to 6.37 rad, a little past a full turn.
        const Q q = AxisAngle({1.0, 2.0 - trial * 0.1, -0.5}, 0.13 * trial);
        M r = MatrixOf(q);
        for (double& x : r)
            x += noise(random);
        const Q e = Convert(r);
        // Noise may shift the rotation by about its own size, but the length must still be 1 to
        // rounding.
        EXPECT_NEAR(e[0] * e[0] + e[1] * e[1] + e[2] * e[2] + e[3] * e[3], 1.0, 1e-15);
        EXPECT_LT(RotationDistance(e, q), 1e-7); // deviations below the repair tolerance stay
    }
}

TEST(EulerParameters, FloatVersionRoundTrips) {
    std::mt19937 random(23);
    std::normal_distribution<double> gauss;
    for (int trial = 0; trial < 100; ++trial) {
        const Q q = AxisAngle({gauss(random), gauss(random), gauss(random)}, 0.07 * trial);
        const M r = MatrixOf(q);
        float rf[9], ef[4];
        for (int k = 0; k < 9; ++k)
            rf[k] = static_cast<float>(r[static_cast<size_t>(k)]);
        Amatrix2eulerpar(rf, ef);
        const Q e{ef[0], ef[1], ef[2], ef[3]};
        // The bound is about eight float epsilons; the comparison itself is done in double.
        EXPECT_LT(RotationDistance(e, q), 1e-6) << trial;
    }
}

TEST(EulerParameters, SelfTestsPassAndReportFailures) {
    EXPECT_EQ(Amatrix2eulerpar_SelfTest<double>(), 0);
    EXPECT_EQ(Amatrix2eulerpar_SelfTest<float>(), 0);

    // A conversion that ignores its matrix fails every case but the 20 unit rotations (0 and
    // 360 degrees are not in the table; 0 degrees is, in 20 variants of sign, perturbation and
    // flip).
    std::ostringstream report;
    const int failures = CheckMatrixToEulerRoundTrips<double>(
        [](const double*, double* e) { e[0] = 1, e[1] = 0, e[2] = 0, e[3] = 0; }, report);
    EXPECT_EQ(failures, 780);
    const std::string text = report.str();
    EXPECT_EQ(text.rfind("Error :  Amatrix2eulerpar_SelfTest() : \np0: ", 0), 0u) << text.substr(0, 200);
    // The + 1 below keeps the line break that ends the first block. With a single block firstEnd
    // would be npos, the length would wrap to 0 and the searches would fail on an empty text.
    const std::size_t firstEnd = text.find("\nError", 1);
    const std::string first = text.substr(0, firstEnd + 1);
    for (const char* item : {"\np0: ", "\np1:  1    0    0    0;\n", "\nA0: ", "\nA1:  1    0    0;",
                             "\nTol: 4.44089e-15\n", "\nA-Diff: "})
        EXPECT_NE(first.find(item), std::string::npos) << item << " in " << first;
    // Six line breaks precede the six items and one ends the block.
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 7);
}

using SelfTestDispatch = logtest::GlobalLoggerTest;

TEST_F(SelfTestDispatch, NumericsAnswerTheirThreeNames) {
    ALib_RUzod library;
    struct Case {
        const char* name;
        int answer;
    } cases[] = {{"all", 1},   {"RUzod::all", 1}, {"RUzod::Amatrix2eulerpar", 1},
                 {"RUzod", 0}, {"all ", 0},       {"RUzod::Other", 0}};
    for (const Case& c : cases) {
        // Starting from 5 and 2 instead of 0 shows that a matching name adds to the run counter
        // and does not reset either one. Names must match exactly: "all " with a trailing blank
        // runs nothing.
        int runs = 5, errors = 2;
        EXPECT_EQ(library.RunSelfTest(c.name, runs, errors), c.answer) << c.name;
        EXPECT_EQ(runs, 5 + c.answer) << c.name;
        EXPECT_EQ(errors, 2) << c.name;
    }
    EXPECT_TRUE(Pending().empty()) << "a passing self test reports nothing";
}
