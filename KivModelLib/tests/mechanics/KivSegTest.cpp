// Segments: mass data from the model's input, position coordinates, inertia forces against the
// mass matrix and Euler's equations, kinetic energy, the weight and potential energy under the
// gravity of the collecting study, and the reset to the initial state.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivModelLib/mechanics/MechStudyGravity.h"
#include "KivModelLib/studies/KivMechStudyBase.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/tests/ObjectTreeTestSupport.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

namespace {

using mechtest::Cross;
using mechtest::Mat3;
using mechtest::Multiply;
using mechtest::Vec3;

Mat3 Transpose(const Mat3& a) {
    return {a[0], a[3], a[6], a[1], a[4], a[7], a[2], a[5], a[8]};
}

double MatrixDeterminant(const Mat3& a) {
    return a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
           a[2] * (a[3] * a[7] - a[4] * a[6]);
}

class KivSegTest : public mechtest::MechAppTest {
protected:
    void SetUp() override {
        MechAppTest::SetUp();
        main =
            std::make_unique<KivMainFolder>(nullptr, objtreetest::Name("Main"), objtreetest::DeclaredSpec());
        scope = std::make_unique<mechtest::ModelRootScope>(main.get());
    }
    void TearDown() override {
        scope.reset();
        main.reset();
        MechAppTest::TearDown();
    }
    // A segment with the mass input; its design update has run.
    KivSeg* MakeSegment(double mass, Vec3 jii, Vec3 jij = {}, Vec3 sCoM = {}, bool aboutCoM = false) {
        auto* seg = CreateMember<KivSeg>(main.get(), ("S" + std::to_string(count++)).c_str(),
                                         InitDemand::Optional, EvalMoment::Const);
        seg->GetMassMember().Data()[0] = mass;
        for (int i = 0; i < 3; ++i) {
            seg->GetJiiMember().Data()[i] = jii[i];
            seg->GetJijMember().Data()[i] = jij[i];
            seg->GetSCoMMember().Data()[i] = sCoM[i];
        }
        seg->GetJaboutCoMOnOff().SetOn(aboutCoM);
        seg->CountDesignUpdate();
        return seg;
    }

    std::unique_ptr<KivMainFolder> main;
    std::unique_ptr<mechtest::ModelRootScope> scope;
    int count = 0;
};

// The parallel-axis matrix of mass m at s.
Mat3 ParallelAxes(double m, const Vec3& s) {
    const double x = s[0], y = s[1], z = s[2];
    return {m * (y * y + z * z), -m * x * y, -m * x * z, -m * x * y,         m * (x * x + z * z),
            -m * y * z,          -m * x * z, -m * y * z, m * (x * x + y * y)};
}

Mat3 AddScaled(const Mat3& a, const Mat3& b, double sign = 1.0) {
    Mat3 c;
    for (int i = 0; i < 9; ++i)
        c[i] = a[i] + sign * b[i];
    return c;
}

TEST_F(KivSegTest, MassDataTable) {
    const double m = 2.0;
    // A box of sides 0.2, 0.4, 0.6 about its centre of mass.
    const double a = 0.2, b = 0.4, c = 0.6;
    const Vec3 box{m / 12 * (b * b + c * c), m / 12 * (a * a + c * c), m / 12 * (a * a + b * b)};
    const Vec3 s{0.1, 0.2, 0.3};
    // A rod of length 0.8 along y, hinged at its end.
    const double l = 0.8;
    const Vec3 rod{m * l * l / 12, 0.0, m * l * l / 12};
    const Vec3 rodS{0.0, -l / 2, 0.0};
    struct Case {
        const char* title;
        Vec3 jii, jij, sCoM;
        bool aboutCoM;
        Mat3 jmatrix; // about the origin
        Mat3 jCoM;    // about the centre of mass
    };
    const Mat3 diag{3, 0, 0, 0, 1, 0, 0, 0, 2};
    const Mat3 full{2, 0.1, -0.05, 0.1, 3, 0.2, -0.05, 0.2, 4};
    // An inertia whose eigenvectors come out of the solver as a reflection: the axes must be made
    // a rotation without losing the eigenvectors.
    const Mat3 mirrored{0.4, 0.05, 0.03, 0.05, 0.25, -0.02, 0.03, -0.02, 0.3};
    const Mat3 boxM{box[0], 0, 0, 0, box[1], 0, 0, 0, box[2]};
    const Mat3 rodM{rod[0], 0, 0, 0, rod[1], 0, 0, 0, rod[2]};
    const Case cases[] = {
        {"sCoM 0, Jij 0", {3, 1, 2}, {}, {}, false, diag, diag},
        {"Jij given", {2, 3, 4}, {0.1, 0.2, -0.05}, {}, false, full, full},
        {"Jij given, axes a reflection",
         {0.4, 0.25, 0.3},
         {0.05, -0.02, 0.03},
         {},
         false,
         mirrored,
         mirrored},
        {"box about the centre of mass", box, {}, s, true, AddScaled(boxM, ParallelAxes(m, s)), boxM},
        {"box input about the origin", box, {}, s, false, boxM, AddScaled(boxM, ParallelAxes(m, s), -1.0)},
        {"rod about its centre, hinged at its end",
         rod,
         {},
         rodS,
         true,
         Mat3{m * l * l / 3, 0, 0, 0, 0, 0, 0, 0, m * l * l / 3},
         rodM},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.title);
        KivSeg* seg = MakeSegment(m, k.jii, k.jij, k.sCoM, k.aboutCoM);
        for (int i = 0; i < 9; ++i) {
            EXPECT_NEAR(seg->GetJmatrix()[i], k.jmatrix[i], 1e-14) << i;
            EXPECT_NEAR(seg->GetJmatrixMember().Data()[i], k.jmatrix[i], 1e-14) << i;
            EXPECT_NEAR(seg->GetJCoM()[i], k.jCoM[i], 1e-14) << i;
        }
        // Principal moments ascending, principal axes a proper rotation that diagonalises J_c.
        const double* lambda = seg->GetPrincipalMoments();
        EXPECT_LE(lambda[0], lambda[1]);
        EXPECT_LE(lambda[1], lambda[2]);
        Mat3 v;
        std::copy_n(seg->GetPrincipalAxes(), 9, v.begin());
        EXPECT_NEAR(MatrixDeterminant(v), 1.0, 1e-12);
        const Mat3 vtv = Multiply(Transpose(v), v);
        Mat3 jc;
        std::copy_n(seg->GetJCoM(), 9, jc.begin());
        const Mat3 d = Multiply(Transpose(v), Multiply(jc, v));
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(vtv[3 * i + j], i == j ? 1.0 : 0.0, 1e-12);
                EXPECT_NEAR(d[3 * i + j], i == j ? lambda[i] : 0.0, 1e-12);
            }
        // The principal moments are the eigenvalues of J_c: their sum is its trace.
        EXPECT_NEAR(lambda[0] + lambda[1] + lambda[2], jc[0] + jc[4] + jc[8], 1e-12);
    }
    // The box's principal moments are its three moments, sorted.
    KivSeg* seg = MakeSegment(m, box, {}, s, true);
    EXPECT_NEAR(seg->GetPrincipalMoments()[0], box[2], 1e-14);
    EXPECT_NEAR(seg->GetPrincipalMoments()[1], box[1], 1e-14);
    EXPECT_NEAR(seg->GetPrincipalMoments()[2], box[0], 1e-14);
    // Twice the largest radius of gyration about the centre of mass.
    EXPECT_NEAR(seg->GetDrawSize(), 2.0 * std::sqrt(box[0] / m), 1e-14);
}

TEST_F(KivSegTest, SetPosCoordinatesNormalisesTheFrameOnly) {
    KivSeg* seg = MakeSegment(1.0, {1, 1, 1});
    const double in[7] = {0.5, -1.0, 2.0, 2.0, 0.0, 0.0, 0.0};
    seg->SetPosCoordinates(in);
    double coords[7];
    seg->GetPosCoordinates(coords);
    EXPECT_EQ(coords[3], 2.0);
    double implicit = 0.0;
    seg->GetImplicitConstraints(&implicit);
    EXPECT_EQ(implicit, 3.0);
    double row[7] = {};
    seg->GetImplicitConstraintJacobian(row, 1);
    EXPECT_EQ(row[3], 4.0);
    EXPECT_EQ(row[0], 0.0);
    const double* e = seg->GetEulerParameters();
    EXPECT_EQ(e[0], 1.0);
    EXPECT_EQ(e[1], 0.0);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(seg->GetAxes()[i], (i % 4 == 0) ? 1.0 : 0.0) << i;
    EXPECT_EQ(seg->GetPosition()[2], 2.0);
    EXPECT_EQ(seg->GetEpot(), 0.0);

    // A turn of 0.5 rad about z, given unnormalised.
    const double half = 0.25;
    const double turned[7] = {0, 0, 0, 3 * std::cos(half), 0, 0, 3 * std::sin(half)};
    seg->SetPosCoordinates(turned);
    EXPECT_NEAR(seg->GetAxes()[0], std::cos(0.5), 1e-15);
    EXPECT_NEAR(seg->GetAxes()[3], std::sin(0.5), 1e-15);
    EXPECT_NEAR(seg->GetAxes()[1], -std::sin(0.5), 1e-15);

    // Euler parameters that describe no orientation are refused, and nothing changes.
    for (const double bad : {0.0, std::nan("")}) {
        const double none[7] = {9, 9, 9, bad, 0, 0, 0};
        try {
            seg->SetPosCoordinates(none);
            ADD_FAILURE() << "accepted";
        } catch (const AUsrIO::AStdUsrMsg& message) {
            EXPECT_NE(message.ToString().find("Euler parameters must not all be zero"), std::string::npos)
                << message.ToString();
        }
        seg->GetPosCoordinates(coords);
        EXPECT_EQ(coords[0], 0.0);
        EXPECT_FALSE(std::isnan(seg->GetAxes()[0]));
    }
}

TEST_F(KivSegTest, SetPosCoordinatesKeepsWhatItIsGivenAndTheNormalisedFrameBitForBit) {
    KivSeg* seg = MakeSegment(1.0, {1, 1, 1});
    // Given in an array of their own, or (every number read before any is written) taken from the
    // segment's own coordinates, or from its own position and Euler parameters, which lie one
    // after the other, as the last coordinates set left them.
    enum class From { Array, OwnCoordinates, OwnFrame };
    struct Case {
        const char* what;
        std::array<double, 7> coords;
        From from;
    };
    const Case cases[] = {
        {"unit", {0.5, -1.0, 2.0, 0.8, 0.0, 0.36, 0.48}, From::Array},
        {"scaled", {-0.25, 3.0, 0.125, 1.6, -0.2, 0.72, 0.96}, From::Array},
        {"own coordinates", {1.5, 0.5, -2.0, 0.3, 0.4, -1.2, 0.1}, From::OwnCoordinates},
        {"own frame", {0.75, -0.5, 1.25, 0.9, -0.3, 0.2, 0.6}, From::OwnFrame},
    };
    ASSERT_EQ(seg->GetPosition() + 3, seg->GetEulerData());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double* in = c.coords.data();
        if (c.from != From::Array) {
            seg->SetPosCoordinates(c.coords.data());
            in = c.from == From::OwnCoordinates ? seg->GetPosCoordinateValues() : seg->GetPosition();
        }
        double given[7];
        std::copy(in, in + 7, given);
        seg->SetPosCoordinates(in);
        const double norm =
            std::sqrt(given[3] * given[3] + given[4] * given[4] + given[5] * given[5] + given[6] * given[6]);
        double euler[4], axes[9];
        for (int i = 0; i < 4; ++i)
            euler[i] = given[3 + i] / norm;
        AxesFromEulerParameters(euler, axes);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(seg->GetPosCoordinateValues()[i], given[i]) << i;
        mechtest::ExpectFramePlacedAt(*seg, given, euler, axes);
    }
}

TEST_F(KivSegTest, PosCoordinateRatesFollowTheAngularVelocity) {
    KivSeg* seg = MakeSegment(1.0, {1, 1, 1});
    const double angle = 0.8;
    const double in[7] = {0, 0, 0, std::cos(angle / 2), std::sin(angle / 2), 0, 0};
    seg->SetPosCoordinates(in);
    const double vel[6] = {1, 2, 3, 0.5, 0, 0};
    seg->SetVelCoordinates(vel);
    double rates[7];
    seg->GetPosCoordinateRates(rates);
    EXPECT_EQ(rates[0], 1.0);
    // Turning about the local x axis at 0.5 rad/s: the half angle grows at 0.25 rad/s.
    EXPECT_NEAR(rates[3], -0.25 * std::sin(angle / 2), 1e-15);
    EXPECT_NEAR(rates[4], 0.25 * std::cos(angle / 2), 1e-15);
    EXPECT_NEAR(rates[5], 0.0, 1e-15);
    // omega is global: the local x axis is the global x axis here.
    EXPECT_NEAR(seg->GetOmega()[0], 0.5, 1e-15);
}

TEST_F(KivSegTest, ForcesAtPointRowByRowAndAsABlockAreTheSameNumbers) {
    // A measure's segment block is its frame rows added at the frame's point in one call; the sums
    // are those of AddForceAtPoint row by row in the same order, so the numbers are identical
    // (equality, not a tolerance), whatever the orientation, the arm and the rows.
    KivSeg* seg = MakeSegment(1.0, {1, 1, 1});
    std::mt19937 generator(64);
    std::uniform_real_distribution<double> value(-3.0, 3.0);
    for (int trial = 0; trial < 20; ++trial) {
        double in[7];
        for (double& x : in)
            x = value(generator);
        seg->SetPosCoordinates(in);
        const double point[3] = {value(generator), value(generator), value(generator)};
        constexpr int kRows = 5;
        double rows[6 * kRows];
        for (double& x : rows)
            x = value(generator);
        rows[6 * 1 + 0] = rows[6 * 1 + 1] = rows[6 * 1 + 2] = 0.0; // a moment-only row
        double start[6 * kRows];
        for (double& x : start)
            x = value(generator);
        double single[6 * kRows], block[6 * kRows];
        std::copy_n(start, 6 * kRows, single);
        std::copy_n(start, 6 * kRows, block);
        for (int k = 0; k < kRows; ++k)
            seg->AddForceAtPoint(single + 6 * k, point, rows + 6 * k, rows + 6 * k + 3);
        seg->AddForcesAtPoint(block, point, rows, kRows);
        for (int i = 0; i < 6 * kRows; ++i)
            EXPECT_EQ(block[i], single[i]) << "trial " << trial << " entry " << i;
    }
}

TEST_F(KivSegTest, ForcesAtPointWrittenAreThoseAddedToZerosToTheLastBit) {
    // A measure's segment block written at once (SetForcesAtPoint, over whatever the block held) is
    // the block cleared to +0 and added to (AddForcesAtPoint), bit for bit: zero rows and rows of
    // −0 included, whose sums with +0 are +0 and not −0.
    KivSeg* seg = MakeSegment(1.0, {1, 1, 1});
    std::mt19937 generator(65);
    std::uniform_real_distribution<double> value(-3.0, 3.0);
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(trial);
        double in[7];
        for (double& x : in)
            x = value(generator);
        seg->SetPosCoordinates(in);
        const double point[3] = {value(generator), value(generator), value(generator)};
        constexpr int kRows = 4;
        double rows[6 * kRows];
        for (double& x : rows)
            x = value(generator);
        std::fill_n(rows + 6, 6, -0.0); // a row of −0
        std::fill_n(rows + 12, 3, 0.0); // a moment-only row
        double added[6 * kRows], written[6 * kRows];
        std::fill_n(added, 6 * kRows, 0.0);
        std::fill_n(written, 6 * kRows, std::numeric_limits<double>::quiet_NaN());
        seg->AddForcesAtPoint(added, point, rows, kRows);
        seg->SetForcesAtPoint(written, point, rows, kRows);
        for (int i = 0; i < 6 * kRows; ++i)
            EXPECT_EQ(std::bit_cast<std::uint64_t>(written[i]), std::bit_cast<std::uint64_t>(added[i]))
                << "entry " << i << ": " << written[i] << " vs " << added[i];
        // The row of −0 gives +0 throughout.
        for (int i = 6; i < 12; ++i)
            EXPECT_FALSE(std::signbit(written[i])) << i;
    }
}

TEST_F(KivSegTest, ForcesAtPointWrittenAreThoseAddedToZerosForEdgeNumbers) {
    // The rows written at once take the sums of the rows added to +0 whatever numbers they hold:
    // zeros of both signs, subnormal and huge numbers, infinities and NaN, in the rows and in the
    // point, and any number of rows (NaN compares as NaN: which of two NaN a sum carries is not
    // a result).
    KivSeg* seg = MakeSegment(1.0, {1, 1, 1});
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double edges[] = {0.0,   -0.0,   inf,    -inf, nan, std::numeric_limits<double>::denorm_min(),
                            1e308, -1e308, 1e-300, 1.0,  -2.5};
    std::mt19937 generator(66);
    std::uniform_real_distribution<double> value(-3.0, 3.0);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(edges)) - 1);
    std::uniform_int_distribution<int> kind(0, 3);
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(trial);
        double in[7];
        for (double& x : in)
            x = value(generator);
        seg->SetPosCoordinates(in);
        // One number in four an edge number, the rest plain.
        const auto number = [&] { return kind(generator) == 0 ? edges[pick(generator)] : value(generator); };
        const double point[3] = {trial % 8 == 7 ? number() : value(generator), value(generator),
                                 value(generator)};
        const int rows = 1 + trial % 9;
        std::vector<double> given(static_cast<std::size_t>(6 * rows));
        for (double& x : given)
            x = number();
        if (trial % 3 == 0)
            std::fill_n(given.begin(), 3, -0.0); // a moment-only row of −0 forces
        std::vector<double> added(given.size(), 0.0);
        std::vector<double> written(given.size(), std::numeric_limits<double>::quiet_NaN());
        seg->AddForcesAtPoint(added.data(), point, given.data(), rows);
        seg->SetForcesAtPoint(written.data(), point, given.data(), rows);
        for (std::size_t i = 0; i < given.size(); ++i) {
            if (std::isnan(added[i])) {
                EXPECT_TRUE(std::isnan(written[i])) << "entry " << i;
                continue;
            }
            EXPECT_EQ(std::bit_cast<std::uint64_t>(written[i]), std::bit_cast<std::uint64_t>(added[i]))
                << "entry " << i << ": " << written[i] << " vs " << added[i];
        }
    }
}

// Velocities set together with zero accelerations leave every number of the segment as
// SetVelCoordinates and SetAccCoordinates of zeros do, to the bit: the global angular acceleration
// is the axes times the zeros, so that a row of the axes with every entry negative gives -0 there
// (and +0 elsewhere), as the products' sum does.
TEST_F(KivSegTest, VelocitiesWithZeroAccelerationsAreThoseSetOneAfterTheOther) {
    const struct {
        const char* what;
        std::array<double, 4> euler;
        bool negativeRow; // a row of the axes all negative
    } cases[] = {
        {"at rest", {1.0, 0.0, 0.0, 0.0}, false},
        {"axes swapped", {0.5, 0.5, 0.5, 0.5}, false},
        {"second row negative", {0.2, 0.6, -0.5, 0.6}, true},
        {"first row negative", {0.3, -0.5, 0.6, 0.5}, true},
    };
    std::mt19937 generator(20261221);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    const auto bits = [](const double* values, int count) {
        std::vector<std::uint64_t> out;
        for (int i = 0; i < count; ++i)
            out.push_back(std::bit_cast<std::uint64_t>(values[i]));
        return out;
    };
    const auto state = [&bits](const KivSeg& seg) {
        std::vector<std::uint64_t> all;
        for (const auto& part :
             {bits(seg.GetVelocity(), 3), bits(seg.GetOmega(), 3), bits(seg.GetOmegaLocal(), 3),
              bits(seg.GetAcceleration(), 3), bits(seg.GetOmegaDot(), 3), bits(seg.GetOmegaDotLocal(), 3)})
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KivSeg* apart = MakeSegment(1.0, {1, 1, 1});
        KivSeg* together = MakeSegment(1.0, {1, 1, 1});
        const double pos[7] = {u(generator), u(generator), u(generator), c.euler[0],
                               c.euler[1],   c.euler[2],   c.euler[3]};
        const double vel[6] = {u(generator), u(generator), -0.0, u(generator), 0.0, u(generator)};
        const double earlier[6] = {u(generator), u(generator), u(generator),
                                   u(generator), u(generator), u(generator)};
        const double zero[6] = {};
        for (KivSeg* seg : {apart, together}) {
            seg->SetPosCoordinates(pos);
            seg->SetAccCoordinates(earlier);
        }
        apart->SetVelCoordinates(vel);
        apart->SetAccCoordinates(zero);
        together->SetVelCoordinatesAndZeroAcc(vel);
        EXPECT_EQ(state(*together), state(*apart));
        // The signs of the zeros: -0 exactly where the axes' row is all negative.
        const double* axes = together->GetAxes();
        bool negativeZero = false;
        for (int r = 0; r < 3; ++r) {
            const bool allNegative =
                std::signbit(axes[3 * r]) && std::signbit(axes[3 * r + 1]) && std::signbit(axes[3 * r + 2]);
            EXPECT_EQ(together->GetOmegaDot()[r], 0.0) << r;
            EXPECT_EQ(std::signbit(together->GetOmegaDot()[r]), allNegative) << r;
            negativeZero = negativeZero || allNegative;
        }
        EXPECT_EQ(negativeZero, c.negativeRow);
    }
}

TEST_F(KivSegTest, MassMatrixTimesAccelerationsIsMinusTheInertiaForcesAtRest) {
    std::mt19937 generator(20261213);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(trial);
        const bool plain = trial % 4 == 0; // neither Jij nor sCoM
        KivSeg* seg =
            MakeSegment(1.0 + std::fabs(u(generator)), {1 + u(generator), 2 + u(generator), 3 + u(generator)},
                        plain ? Vec3{} : Vec3{0.1 * u(generator), 0.1 * u(generator), 0.1 * u(generator)},
                        plain ? Vec3{} : Vec3{u(generator), u(generator), u(generator)}, trial % 2 == 1);
        const double pos[7] = {u(generator), u(generator), u(generator), u(generator),
                               u(generator), u(generator), u(generator)};
        seg->SetPosCoordinates(pos);
        const double zero[6] = {};
        seg->SetVelCoordinates(zero);
        double acc[6];
        for (double& x : acc)
            x = u(generator);
        seg->SetAccCoordinates(acc);
        double block[36] = {};
        seg->GetMassMatrix(block, 6);
        double force[6] = {};
        seg->AddInertiaForces(force);
        for (int i = 0; i < 6; ++i) {
            double product = 0.0;
            for (int j = 0; j < 6; ++j)
                product += block[6 * i + j] * acc[j];
            EXPECT_NEAR(product, -force[i], 1e-12) << i;
            for (int j = 0; j < 6; ++j)
                EXPECT_NEAR(block[6 * i + j], block[6 * j + i], 1e-15) << i << "," << j;
        }
        // With any velocity, ½·vᵀ·M·v is the kinetic energy: the coupling of the mass matrix has
        // the sign of the motion of the centre of mass.
        double vel[6];
        for (double& x : vel)
            x = u(generator);
        seg->SetVelCoordinates(vel);
        seg->CountOutputUpdate();
        double twice = 0.0;
        for (int i = 0; i < 6; ++i)
            for (int k = 0; k < 6; ++k)
                twice += vel[i] * block[6 * i + k] * vel[k];
        EXPECT_NEAR(0.5 * twice, seg->GetEkin(), 1e-12);
        seg->SetVelCoordinates(zero);
        // In a frame at rest at the origin the inertia forces are the same.
        auto* ground = CreateMember<KivFixedRefFrame>(main.get(), ("G" + std::to_string(trial)).c_str(),
                                                      InitDemand::Optional, EvalMoment::Const);
        double inFrame[6] = {};
        seg->AddInertiaForcesInFrame(inFrame, ground);
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(inFrame[i], force[i], 1e-13);
    }
}

TEST_F(KivSegTest, InertiaForcesInTheInertialFrameAreThoseOfAddInertiaForcesToTheBit) {
    // Before and after the segment's configuration (which moves its state and its inertia into
    // its own storage and notes where the step's inertia forces read them), through several
    // motions each: the forces in the inertial frame (a null frame) are AddInertiaForces', added
    // to the same numbers, to the bit.
    const struct {
        const char* name;
        Vec3 jij;
        Vec3 sCoM;
    } cases[] = {
        {"a diagonal inertia", {}, {}},
        {"products of inertia", {0.05, -0.02, 0.01}, {}},
        {"the centre of mass off the origin", {0.05, -0.02, 0.01}, {0.1, -0.2, 0.3}},
    };
    std::mt19937 generator(20261221);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KivSeg* seg = MakeSegment(1.5, {0.4, 0.9, 1.3}, c.jij, c.sCoM);
        for (const bool configured : {false, true}) {
            SCOPED_TRACE(configured ? "configured" : "not configured");
            if (configured)
                seg->Configure();
            for (int trial = 0; trial < 4; ++trial) {
                double pos[7], vel[6], acc[6], start[6];
                for (double& x : pos)
                    x = u(generator);
                for (double& x : vel)
                    x = u(generator);
                for (double& x : acc)
                    x = u(generator);
                for (double& x : start)
                    x = u(generator);
                seg->SetPosCoordinates(pos);
                seg->SetVelCoordinates(vel);
                seg->SetAccCoordinates(acc);
                double plain[6], inFrame[6];
                std::copy_n(start, 6, plain);
                std::copy_n(start, 6, inFrame);
                seg->AddInertiaForces(plain);
                seg->AddInertiaForcesInFrame(inFrame, nullptr);
                EXPECT_EQ(std::memcmp(plain, inFrame, sizeof plain), 0) << trial;
                // The linear part follows the acceleration just set.
                if (c.sCoM[0] == 0.0)
                    for (int i = 0; i < 3; ++i)
                        EXPECT_DOUBLE_EQ(inFrame[i], start[i] - 1.5 * acc[i]) << trial << "," << i;
            }
        }
    }
}

TEST_F(KivSegTest, GyroscopicTermsFollowEulersEquations) {
    std::mt19937 generator(7);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    const Vec3 j{0.3, 0.7, 1.1};
    KivSeg* plain = MakeSegment(2.0, j);
    // The same inertia with a vanishing product of inertia takes the general formula.
    KivSeg* general = MakeSegment(2.0, j, {1e-300, 0, 0});
    for (int trial = 0; trial < 10; ++trial) {
        SCOPED_TRACE(trial);
        const double pos[7] = {0, 0, 0, 1 + u(generator), u(generator), u(generator), u(generator)};
        const Vec3 w{u(generator), u(generator), u(generator)};
        const Vec3 wd{u(generator), u(generator), u(generator)};
        const double vel[6] = {0, 0, 0, w[0], w[1], w[2]};
        const double acc[6] = {0, 0, 0, wd[0], wd[1], wd[2]};
        // Euler's equations about the principal axes: moment = J·ω̇ + ω × (J·ω).
        const Vec3 moment{j[0] * wd[0] + (j[2] - j[1]) * w[1] * w[2],
                          j[1] * wd[1] + (j[0] - j[2]) * w[2] * w[0],
                          j[2] * wd[2] + (j[1] - j[0]) * w[0] * w[1]};
        for (KivSeg* seg : {plain, general}) {
            seg->SetPosCoordinates(pos);
            seg->SetVelCoordinates(vel);
            seg->SetAccCoordinates(acc);
            double force[6] = {};
            seg->AddInertiaForces(force);
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(force[i], 0.0, 1e-15);
                EXPECT_NEAR(force[3 + i], -moment[i], 1e-12);
            }
        }
    }
    // With the centre of mass off the origin the linear part is -m times the centre of mass's
    // acceleration.
    KivSeg* offset = MakeSegment(2.0, j, {}, {0.3, -0.2, 0.5}, true);
    const double pos[7] = {0.1, 0.2, 0.3, 0.9, 0.1, -0.3, 0.2};
    const double vel[6] = {1, -1, 0.5, 0.4, -0.7, 1.3};
    const double acc[6] = {0.2, 0.1, -0.3, 1.1, 0.5, -0.6};
    offset->SetPosCoordinates(pos);
    offset->SetVelCoordinates(vel);
    offset->SetAccCoordinates(acc);
    double force[6] = {};
    offset->AddInertiaForces(force);
    const std::array<double, 3> aC = offset->GetCoMAcceleration();
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(force[i], -2.0 * aC[i], 1e-14);
}

TEST_F(KivSegTest, RodKineticEnergyWhateverTheOrigin) {
    const double m = 1.5, l = 0.8, thetaDot = 2.5;
    const Vec3 jc{m * l * l / 12, 0.0, m * l * l / 12};
    const double expected = 0.5 * (m * l * l / 3) * thetaDot * thetaDot;
    // Origin at the pivot, centre of mass at (0, -l/2, 0), inertia about the centre of mass.
    KivSeg* pivot = MakeSegment(m, jc, {}, {0.0, -l / 2, 0.0}, true);
    const double still[7] = {0, 0, 0, 1, 0, 0, 0};
    pivot->SetPosCoordinates(still);
    const double turning[6] = {0, 0, 0, 0, 0, thetaDot};
    pivot->SetVelCoordinates(turning);
    pivot->CountOutputUpdate();
    EXPECT_NEAR(pivot->GetEkin(), expected, 1e-14);
    EXPECT_EQ(pivot->GetEpot(), 0.0);
    // Origin at the centre of mass, which moves at θ̇·l/2 along x.
    KivSeg* centre = MakeSegment(m, jc);
    const double centrePos[7] = {0, -l / 2, 0, 1, 0, 0, 0};
    centre->SetPosCoordinates(centrePos);
    const double centreVel[6] = {thetaDot * l / 2, 0, 0, 0, 0, thetaDot};
    centre->SetVelCoordinates(centreVel);
    centre->CountOutputUpdate();
    EXPECT_NEAR(centre->GetEkin(), expected, 1e-14);
    // ½·vᵀ·M·v gives the same energy: the mass matrix belongs to the same velocities.
    double block[36] = {};
    pivot->GetMassMatrix(block, 6);
    double twice = 0.0;
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 6; ++k)
            twice += turning[i] * block[6 * i + k] * turning[k];
    EXPECT_NEAR(0.5 * twice, expected, 1e-14);
}

// A segment class of a model's own that counts its output updates otherwise.
class CountingSegment : public KivSeg {
public:
    using KivSeg::KivSeg;
    void CountOutputUpdate() override {
        ++counted;
        KivSeg::CountOutputUpdate();
    }
    int counted = 0;
};

TEST_F(KivSegTest, TheOutputUpdateAsAPlainFunctionIsTheSegmentsOwnAndNoDerivedClasss) {
    // A segment gives its output update as a plain function, which leaves its energies and its
    // counter, to the bit, as CountOutputUpdate leaves them in a twin segment; a class derived from
    // it gives none (its own CountOutputUpdate may do more).
    std::mt19937 random(20261221);
    std::uniform_real_distribution<double> any(-2.0, 2.0);
    std::uniform_real_distribution<double> positive(0.1, 3.0);
    const struct {
        const char* name;
        bool centreAway;
        bool aboutCoM;
    } cases[] = {{"centre of mass at the origin", false, false},
                 {"centre of mass away, inertia about the origin", true, false},
                 {"centre of mass away, inertia about it", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double m = positive(random);
        const Vec3 jii{positive(random), positive(random), positive(random)};
        const Vec3 jij{0.1 * any(random), 0.1 * any(random), 0.1 * any(random)};
        const Vec3 sCoM = c.centreAway ? Vec3{any(random), any(random), any(random)} : Vec3{};
        double place[7] = {any(random), any(random), any(random), any(random),
                           any(random), any(random), any(random)};
        double rates[6];
        for (double& rate : rates)
            rate = any(random);
        KivSeg* direct = MakeSegment(m, jii, jij, sCoM, c.aboutCoM);
        KivSeg* twin = MakeSegment(m, jii, jij, sCoM, c.aboutCoM);
        for (KivSeg* seg : {direct, twin}) {
            seg->SetPosCoordinates(place);
            seg->SetVelCoordinates(rates);
        }
        const KivConfigFolder::OutputUpdateFunction update = direct->GetOutputUpdateFunction();
        ASSERT_NE(update, nullptr);
        const int countBefore = direct->GetOutputCounter().Data()[0];
        ASSERT_EQ(twin->GetOutputCounter().Data()[0], countBefore);
        update(*direct);
        twin->CountOutputUpdate();
        EXPECT_EQ(std::bit_cast<std::uint64_t>(direct->GetEkin()),
                  std::bit_cast<std::uint64_t>(twin->GetEkin()));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(direct->GetEpot()),
                  std::bit_cast<std::uint64_t>(twin->GetEpot()));
        EXPECT_GT(direct->GetEkin(), 0.0);
        EXPECT_EQ(direct->GetOutputCounter().Data()[0], countBefore + 1);
        EXPECT_EQ(twin->GetOutputCounter().Data()[0], countBefore + 1);
    }
    auto* derived =
        CreateMember<CountingSegment>(main.get(), "Counting", InitDemand::Optional, EvalMoment::Const);
    EXPECT_EQ(derived->GetOutputUpdateFunction(), nullptr);
}

TEST_F(KivSegTest, WeightAndPotentialEnergyUseTheGravityOfTheCollectingStudy) {
    const double m = 2.0;
    const Vec3 sCoM{0.25, 0.5, -0.75};
    KivSeg* seg = MakeSegment(m, {1, 1, 1}, {}, sCoM);
    const double place[7] = {1.5, -2.0, 0.5, 1, 0, 0, 0};
    seg->SetPosCoordinates(place);
    const Vec3 c{place[0] + sCoM[0], place[1] + sCoM[1], place[2] + sCoM[2]};
    const Vec3 g{0.5, -10.0, 2.0};
    auto* study =
        CreateMember<KivMechStudyBase>(main.get(), "Study", InitDemand::Optional, EvalMoment::Const);
    for (int i = 0; i < 3; ++i)
        study->GetGravityMember().Data()[i] = g[i];
    struct Case {
        const char* name;
        KivObject* collector;
        Vec3 gravity;
    };
    // Outside a study, and under a folder that has no gravity, the segment feels none.
    const Case cases[] = {{"no study", nullptr, {0, 0, 0}},
                          {"a folder without gravity", main.get(), {0, 0, 0}},
                          {"a mechanical study", study, g}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        seg->SetCollectingStudy(k.collector);
        double felt[3];
        GravityOf(k.collector, felt);
        EXPECT_EQ((Vec3{felt[0], felt[1], felt[2]}), k.gravity);
        seg->CountOutputUpdate();
        const double expected = -m * (k.gravity[0] * c[0] + k.gravity[1] * c[1] + k.gravity[2] * c[2]);
        // A three-term dot product times the mass: a few roundings of m·max|g|·max|c| (10 and 2
        // bound the components of g and c).
        const double tolerance = 8 * std::numeric_limits<double>::epsilon() * m * 10.0 * 2.0;
        EXPECT_NEAR(seg->GetEpot(), expected, tolerance);
        // No gravity gives +0, not -0.
        if (expected == 0.0) {
            EXPECT_FALSE(std::signbit(seg->GetEpot()));
        }
        // The weight m·g at the origin's force, and its moment sCoM × m·g in the (unturned) axes.
        double force[6] = {};
        seg->AddGravityForce(force, felt);
        const Vec3 weight{m * felt[0], m * felt[1], m * felt[2]};
        const Vec3 moment = Cross(sCoM, weight);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(force[i], weight[i], tolerance) << i;
            EXPECT_NEAR(force[3 + i], moment[i], tolerance) << i;
        }
    }
    seg->SetCollectingStudy(nullptr);
}

TEST_F(KivSegTest, EachObjectFindsTheGravitySourceOfTheStudyThatCollectedItLast) {
    // Two studies and a folder that is none, met in every order a model's collections meet them:
    // each object answers the source of its own collecting study, not the one asked for before.
    KivSeg* first = MakeSegment(1.0, {1, 1, 1}, {}, {0, 0, 0});
    KivSeg* second = MakeSegment(2.0, {1, 1, 1}, {}, {0, 0, 0});
    auto* a = CreateMember<KivMechStudyBase>(main.get(), "StudyA", InitDemand::Optional, EvalMoment::Const);
    auto* b = CreateMember<KivMechStudyBase>(main.get(), "StudyB", InitDemand::Optional, EvalMoment::Const);
    const GravitySource* sourceA = a;
    const GravitySource* sourceB = b;
    struct Step {
        KivSeg* object;
        KivObject* collector;
        const GravitySource* source;
    };
    const Step steps[] = {{first, a, sourceA},           {second, a, sourceA}, {first, b, sourceB},
                          {second, main.get(), nullptr}, {first, a, sourceA},  {second, nullptr, nullptr},
                          {first, main.get(), nullptr},  {second, b, sourceB}, {first, b, sourceB}};
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        steps[i].object->SetCollectingStudy(steps[i].collector);
        EXPECT_EQ(steps[i].object->GetCollectingStudy(), steps[i].collector);
        EXPECT_EQ(steps[i].object->GetGravitySource(), steps[i].source);
    }
    // The other object kept the source of its own last study.
    EXPECT_EQ(second->GetGravitySource(), sourceB);
    first->SetCollectingStudy(nullptr);
    second->SetCollectingStudy(nullptr);
}

} // namespace
