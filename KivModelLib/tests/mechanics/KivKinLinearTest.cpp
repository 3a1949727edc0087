// Linear measures in a loaded model: the position of each coordinate type for frames placed by
// the model, Ref by truncation, the line-to-line cases and their warning once per analysis, the
// angle branches, and the refusal of undefined rates.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/mechanics/KivKinLinear.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/Parser/AData.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>
#include <vector>

namespace {

// Compares the linear measure's positions, rates, angle branches and log messages with hand-worked
// values or a plainly written reference calculation. The fixture loads no model, so each test that
// needs one loads it first. Place only writes a segment's coordinates; the measure shows them
// after Pass, which runs the position, velocity and acceleration updates in that order, each under
// a new value of the global gMechUpdateStamp. That stamp is shared by everything updated and
// outlives a test, which is why some tests set it back to zero.
class KivKinLinearTest : public mechtest::MechAppTest {
protected:
    // Null when the object found is of another class, so callers assert before they use it.
    KivKinLinear* Measure(const char* path) { return dynamic_cast<KivKinLinear*>(Find(path)); }
    // The number of components depends on the coordinate type, one for a line-to-line distance and
    // three for a spherical position, so the buffer is sized from the measure before GetPos fills
    // it.
    std::vector<double> Pos(KivKinMeasureBase* measure) {
        std::vector<double> pos(static_cast<std::size_t>(measure->GetDim()));
        measure->GetPos(pos.data());
        return pos;
    }
    // Moves a segment and recomputes the measure in a new pass.
    void Place(KivSeg* segment, const double r[3], const double e[4]) {
        // SetPosCoordinates takes position and Euler parameters in one run of seven.
        const double q[7] = {r[0], r[1], r[2], e[0], e[1], e[2], e[3]};
        segment->SetPosCoordinates(q);
    }
    // Velocities are built on the positions and accelerations on both, so the order of the stages
    // is fixed. Raising the stamp before each makes it compute anew instead of keeping an earlier
    // result.
    void Pass(KivKinMeasureBase* measure) {
        ++gMechUpdateStamp;
        measure->UpdatePos();
        ++gMechUpdateStamp;
        measure->UpdateVel();
        ++gMechUpdateStamp;
        measure->UpdateAcc();
    }
};

TEST_F(KivKinLinearTest, LoadedMeasuresGiveTheExamplePositions) {
    ASSERT_FALSE(Load(CopyFixture("measures.kiv")).has_value()) << log.Text();
    struct Case {
        const char* path;
        std::vector<double> pos;
    };
    // The expected values are closed forms. Two equal components of 1, for example, give the
    // distance √(1 + 1) = √2 at the angle π/4.
    const Case cases[] = {
        {"OneFrame", {1.0, 2.0, 3.0}},
        {"InTurned", {1.0, 0.0, 0.0}},
        {"LineLine", {5.0}},
        {"Spherical", {std::sqrt(2.0), std::numbers::pi / 4, 0.0}},
        {"Cylindrical", {2.0, std::numbers::pi / 2, 5.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        KivKinLinear* measure = Measure(c.path);
        ASSERT_NE(measure, nullptr);
        // Stops here on a wrong count, since the loop below reads as many components as the case
        // lists.
        ASSERT_EQ(measure->GetDim(), static_cast<int>(c.pos.size()));
        // No pass is run first: loading alone must leave the position computed.
        const std::vector<double> pos = Pos(measure);
        const double* member = measure->GetPosMember().Data().DoubleElements();
        for (std::size_t i = 0; i < c.pos.size(); ++i) {
            EXPECT_NEAR(pos[i], c.pos[i], 1e-12);
            // Exact, because the member and GetPos have to show the same stored numbers and not
            // two computations of them.
            EXPECT_EQ(member[i], pos[i]);
        }
    }
    // One frame: the frame list holds that frame, on its segment; no Jacobian yet.
    KivKinLinear* one = Measure("OneFrame");
    ASSERT_EQ(one->GetDepRefFrames().size(), 1u);
    // The list holds the model's own object, not a copy, so the pointers are compared.
    EXPECT_EQ(one->GetDepRefFrames()[0], Find("At123"));
    ASSERT_EQ(one->GetSegments().size(), 1u);
    // A fixed frame contributes a frame Jacobian but no segment.
    KivKinLinear* lineLine = Measure("LineLine");
    EXPECT_EQ(lineLine->GetDepRefFrames().size(), 2u);
    EXPECT_EQ(lineLine->GetSegments().size(), 1u);
    std::ostringstream text;
    lineLine->WriteSystemDescription(text);
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the text and leaves what follows open.
    EXPECT_EQ(
        text.str().rfind("Segments:\n\tMain.High\n\nReference Frames:\n\tMain.Origin\n\tMain.High\n\n", 0),
        0u)
        << text.str();
}

TEST_F(KivKinLinearTest, ValuesOfAFewComponentsLieInTheMeasureAndShowWhatAPassComputes) {
    ASSERT_FALSE(Load(CopyFixture("measures.kiv")).has_value()) << log.Text();
    struct Case {
        const char* path;
        bool inObject; // up to five components
    };
    // One, three, four (Euler parameters) and nine (direction cosines) components.
    const Case cases[] = {{"LineLine", true}, {"OneFrame", true}, {"Identity", true}, {"AllCosines", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto* measure = dynamic_cast<KivKinMeasure*>(Find(c.path));
        ASSERT_NE(measure, nullptr);
        // The address of the KivKinMeasure part, matched below with the size of that same class,
        // so storage in a derived class would not count as lying inside.
        const auto* begin = reinterpret_cast<const char*>(measure);
        const KivVector* values[] = {&measure->GetPosMember(), &measure->GetVelMember(),
                                     &measure->GetAccMember()};
        // The direct pointers must be the very addresses the members read from. Equal values in
        // two places would not do, since a pass writes only one of them.
        const double* read[] = {measure->GetPosValues(), measure->GetVelValues(), measure->GetAccValues()};
        for (int k = 0; k < 3; ++k) {
            const double* elements = values[k]->Data().DoubleElements();
            EXPECT_EQ(elements, read[k]) << k;
            const auto* at = reinterpret_cast<const char*>(elements);
            // Four components still lie within the object, while nine need a block of their own,
            // so their address falls outside the half-open range.
            EXPECT_EQ(at >= begin && at < begin + sizeof(KivKinMeasure), c.inObject) << k;
        }
    }
    // A pass writes the values where the members read them.
    auto* one = Measure("OneFrame");
    auto* at123 = KivSeg::DynamicCast(Find("At123"));
    ASSERT_NE(at123, nullptr);
    const double r[3] = {4.0, -5.0, 6.0};
    const double e[4] = {1.0, 0.0, 0.0, 0.0};
    // The coordinates must be written before the pass, which is what carries them into the
    // measure.
    Place(at123, r, e);
    Pass(one);
    const std::vector<double> pos = Pos(one);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(one->GetPosMember().Data()[i], pos[static_cast<std::size_t>(i)]);
        // One frame is measured from the fixed origin in fixed axes, so the segment's position
        // comes through unchanged and can be compared exactly.
        EXPECT_EQ(pos[static_cast<std::size_t>(i)], r[i]);
    }
    // The stamp is global and would carry its count into whatever runs next.
    gMechUpdateStamp = 0;
}

namespace {

// The Cartesian coordinates of frame 1 from frame 0 in the axes A of the Ref frame, as the measure's
// documentation states them, each sum in the measure's order: d = r1 − r0, pos = Aᵀd,
// vel = Aᵀ(ḋ − ω × d), acc = Aᵀ(d̈ − ω̇ × d − 2·(ω × ḋ) + ω × (ω × d)).
struct CartesianValues {
    double pos[3], vel[3], acc[3];
};

// The order of the products and differences is part of the test: floating-point results depend on
// it, and the comparison is by bits. The output must not overlap an input, because out[0] is
// written while a[0] and b[0] are still needed.
void CrossInOrder(const double* a, const double* b, double* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// The axes are stored by rows, so stepping by three reads a column: out[0] uses a[0], a[3] and
// a[6]. This multiplies by the transpose and turns a vector into the frame's axes.
void TransposeTimesInOrder(const double* a, const double* v, double* out) {
    for (int m = 0; m < 3; ++m)
        out[m] = a[m] * v[0] + a[3 + m] * v[1] + a[6 + m] * v[2];
}

CartesianValues ExpectedCartesian(const KivRefFrame& f0, const KivRefFrame& f1, const KivRefFrame& ref) {
    CartesianValues out{};
    // The difference of the two origins with its first and second time derivatives, still in fixed
    // axes.
    double d[3], dd[3], ddd[3];
    for (int i = 0; i < 3; ++i) {
        d[i] = f1.GetPosition()[i] - f0.GetPosition()[i];
        dd[i] = f1.GetVelocity()[i] - f0.GetVelocity()[i];
        ddd[i] = f1.GetAcceleration()[i] - f0.GetAcceleration()[i];
    }
    // Axes, angular velocity and its derivative all come from the Ref frame, which may be either
    // of the two. Taking them from frame 0 throughout would be right only for Ref = 0.
    const double* a = ref.GetAxes();
    TransposeTimesInOrder(a, d, out.pos);
    double wxd[3], relative[3], wxdd[3], wxwxd[3], awxd[3];
    // Kept for two uses: it is taken off the velocity here, and crossed with ω again for the ω ×
    // (ω × d) term of the acceleration.
    CrossInOrder(ref.GetOmega(), d, wxd);
    for (int i = 0; i < 3; ++i)
        relative[i] = dd[i] - wxd[i];
    TransposeTimesInOrder(a, relative, out.vel);
    CrossInOrder(ref.GetOmega(), dd, wxdd);
    CrossInOrder(ref.GetOmega(), wxd, wxwxd);
    CrossInOrder(ref.GetOmegaDot(), d, awxd);
    // Evaluated from left to right as written. Another grouping is equal on paper but can differ
    // in the last bit, which the test would report.
    for (int i = 0; i < 3; ++i)
        relative[i] = ddd[i] - awxd[i] - 2.0 * wxdd[i] + wxwxd[i];
    TransposeTimesInOrder(a, relative, out.acc);
    return out;
}

} // namespace

TEST_F(KivKinLinearTest, CartesianCoordinatesBetweenTwoFramesFollowTheFramesWhereverTheirStorageMoves) {
    // A joint's position: nodes on two segments, in the axes of either node. The updates read the
    // frames' state through places they keep; those must follow the frames when storage moves.
    const std::string model = "Main = {\n"
                              "  KivSeg A = { Mass = 1.0; Jii = {1.0, 1.0, 1.0};\n"
                              "    KivRefNode Bottom = { sRel = {0.1, -0.4, 0.2}; }; };\n"
                              "  KivSeg B = { Mass = 1.0; Jii = {1.0, 1.0, 1.0};\n"
                              "    KivRefNode Top = { sRel = {-0.2, 0.3, 0.05}; }; };\n"
                              "  KivKinLinear InFirst = { Ref = 0; KivRefFrame &F0 = Main.A.Bottom; "
                              "KivRefFrame &F1 = Main.B.Top; };\n"
                              "  KivKinLinear InSecond = { Ref = 1; KivRefFrame &F0 = Main.A.Bottom; "
                              "KivRefFrame &F1 = Main.B.Top; };\n"
                              "};\n";
    filetest::WriteFile(folder / "pair.kiv", model);
    ASSERT_FALSE(Load((folder / "pair.kiv").string()).has_value()) << log.Text();
    auto* a = KivSeg::DynamicCast(Find("A"));
    auto* b = KivSeg::DynamicCast(Find("B"));
    auto* bottom = AsRefFrame(Find("A.Bottom"));
    auto* top = AsRefFrame(Find("B.Top"));
    ASSERT_TRUE(a != nullptr && b != nullptr && bottom != nullptr && top != nullptr);
    struct Case {
        const char* path;
        const KivRefFrame* ref;
    };
    // Ref = 0 takes the axes of the first frame, Bottom, and Ref = 1 those of the second, Top.
    const Case cases[] = {{"InFirst", bottom}, {"InSecond", top}};
    // A fixed seed, so a failing pass comes back with the same numbers on the next run.
    std::mt19937 generator(20261221);
    std::uniform_real_distribution<double> number(-1.0, 1.0);
    // Storage that moves between passes (its elements grow out of their block and back).
    AFloatData moving;
    // Odd passes move storage and even ones do not, so the measure is checked both just after a
    // move and without one.
    for (int pass = 0; pass < 6; ++pass) {
        SCOPED_TRACE(pass);
        for (KivSeg* segment : {a, b}) {
            // The first Euler parameter starts at 1 and the others lie within ±1, so the norm is
            // at least 1 and the division below cannot meet a value near zero.
            double q[7] = {number(generator), number(generator), number(generator), 1.0,
                           number(generator), number(generator), number(generator)};
            const double norm = std::sqrt(q[3] * q[3] + q[4] * q[4] + q[5] * q[5] + q[6] * q[6]);
            for (int i = 3; i < 7; ++i)
                q[i] /= norm;
            // v takes the velocity coordinates and w the acceleration coordinates, six of each.
            double v[6], w[6];
            for (double& x : v)
                x = number(generator);
            for (double& x : w)
                x = number(generator);
            segment->SetPosCoordinates(q);
            segment->SetVelCoordinates(v);
            segment->SetAccCoordinates(w);
        }
        // Read before the storage is disturbed, so that the assertion below proves a move took
        // place in this very pass.
        const std::uint64_t moves = AFloatData::GetStorageMoveCount();
        if (pass % 2 == 1) {
            // Sizes 128, 256 and 384 in passes 1, 3 and 5, then back to nothing. It happens after
            // the segments received their state and before anything is updated, where a stale
            // address would show.
            moving.SetVectorSize(64 * (pass + 1));
            moving.SetVectorSize(0);
            ASSERT_NE(AFloatData::GetStorageMoveCount(), moves);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path);
            KivKinLinear* measure = Measure(c.path);
            ASSERT_NE(measure, nullptr);
            // The reference calculation reads the nodes directly, so they are brought up to date
            // stage by stage, each stage under its own stamp, before the measure's pass.
            ++gMechUpdateStamp;
            bottom->UpdatePos();
            top->UpdatePos();
            ++gMechUpdateStamp;
            bottom->UpdateVel();
            top->UpdateVel();
            ++gMechUpdateStamp;
            bottom->UpdateAcc();
            top->UpdateAcc();
            Pass(measure);
            // Taken after the pass, so that it uses the same node state as the measure.
            const CartesianValues expected = ExpectedCartesian(*bottom, *top, *c.ref);
            for (int i = 0; i < 3; ++i) {
                // Bits are compared because == would let +0 pass for −0, and because the measure
                // promises the same order of sums, not just a close result.
                EXPECT_EQ(std::bit_cast<std::uint64_t>(measure->GetPosValues()[i]),
                          std::bit_cast<std::uint64_t>(expected.pos[i]))
                    << i;
                EXPECT_EQ(std::bit_cast<std::uint64_t>(measure->GetVelValues()[i]),
                          std::bit_cast<std::uint64_t>(expected.vel[i]))
                    << i;
                EXPECT_EQ(std::bit_cast<std::uint64_t>(measure->GetAccValues()[i]),
                          std::bit_cast<std::uint64_t>(expected.acc[i]))
                    << i;
            }
        }
    }
    // Leaves the global stamp as a fresh start for the next test.
    gMechUpdateStamp = 0;
}

TEST_F(KivKinLinearTest, AnglesStayOnTheBranchOfTheApproximatePosition) {
    ASSERT_FALSE(Load(CopyFixture("measures.kiv")).has_value()) << log.Text();
    KivKinLinear* spherical = Measure("Spherical");
    ASSERT_NE(spherical, nullptr);
    // The approximate value 2π + 0.7 ≈ 6.983 is set for component 1, the angle. The computed π/4 ≈
    // 0.785 is more than π away from it, so one turn is added and gives about 7.069.
    spherical->SetApproxPos(2 * std::numbers::pi + 0.7, 1);
    Pass(spherical);
    EXPECT_NEAR(Pos(spherical)[1], std::numbers::pi / 4 + 2 * std::numbers::pi, 1e-12);
    // The output update keeps the position as approximate position; the stamp reset clears it.
    spherical->StoreApproxPos();
    EXPECT_NEAR(spherical->GetApproxPos()[1], std::numbers::pi / 4 + 2 * std::numbers::pi, 1e-12);
    spherical->ClearUpdateStamps();
    EXPECT_EQ(spherical->GetApproxPos()[1], 0.0);
    // With the approximate position back at 0 the same geometry gives the angle π/4 without an
    // added turn.
    Pass(spherical);
    EXPECT_NEAR(Pos(spherical)[1], std::numbers::pi / 4, 1e-12);

    // UnwrapAngle: within π of the reference; ties keep the angle.
    struct Unwrap {
        // x is the angle to shift, y the reference it should come close to.
        double x, y, expected;
    };
    // 1.0 against −20 needs three turns down: 1 − 6π ≈ −17.85 is 2.15 away, and a fourth turn
    // would be 4.13 away. In the last case π lies exactly π from 0 and must stay, not become −π.
    for (const Unwrap u :
         {Unwrap{0.3, 0.3 + 2 * std::numbers::pi, 0.3 + 2 * std::numbers::pi},
          Unwrap{6.5 - 2 * std::numbers::pi, 6.4, 6.5}, Unwrap{1.0, -20.0, 1.0 - 3 * 2 * std::numbers::pi},
          Unwrap{std::numbers::pi, 0.0, std::numbers::pi}}) {
        // A copy, since UnwrapAngle changes its first argument in place and the case is constant.
        double x = u.x;
        UnwrapAngle(x, u.y);
        EXPECT_NEAR(x, u.expected, 1e-12) << u.x << " " << u.y;
    }
}

TEST_F(KivKinLinearTest, ParallelAxesWarnOncePerAnalysis) {
    ASSERT_FALSE(Load(CopyFixture("measures.kiv")).has_value()) << log.Text();
    KivKinLinear* lineLine = Measure("LineLine");
    auto* high = dynamic_cast<KivSeg*>(Find("High"));
    ASSERT_NE(high, nullptr);
    // Turn frame 1 so that its y axis lies along x: parallel axes, d = (7, 0, 4).
    const double half = std::sqrt(0.5);
    const double r[3] = {7.0, 0.0, 4.0};
    // Euler parameters of a turn by −90° about z, the cosine and sine of half the angle. It
    // carries (0, 1, 0) to (1, 0, 0).
    const double e[4] = {half, 0.0, 0.0, -half};
    Place(high, r, e);
    const std::string warning =
        "Line-to-line distance measure is applied to parallel or almost parallel axes.";
    // Counts every place where the warning stands in the log; starting the next search at + 1 gets
    // past the hit just found.
    const auto count = [&] {
        const std::string text = log.Text();
        int n = 0;
        for (std::size_t at = text.find(warning); at != std::string::npos; at = text.find(warning, at + 1))
            ++n;
        return n;
    };
    // The log may already hold text from the load, so only the increase over this count is judged.
    const int before = count();
    Pass(lineLine);
    // For parallel lines the part of d along them drops out: of (7, 0, 4) the 7 lies along x,
    // which leaves the distance 4.
    EXPECT_NEAR(Pos(lineLine)[0], 4.0, 1e-12);
    Pass(lineLine);
    // Two passes, one new warning: the second pass belongs to the same analysis and stays silent.
    EXPECT_EQ(count(), before + 1);
    // Clearing the stamps starts a new analysis, so the next pass may warn again.
    lineLine->ClearUpdateStamps();
    Pass(lineLine);
    EXPECT_EQ(count(), before + 2);

    // Frame 1's origin on line 0: a zero distance, whose rate is undefined.
    const double onLine[3] = {7.0, 0.0, 0.0};
    // The same turn is kept, so the lines stay parallel and now coincide.
    Place(high, onLine, e);
    // The velocity has parts across the line, 0.3 and 0.2. A distance has a kink at zero, so there
    // is no single rate for the measure to give.
    const double v[6] = {0.0, 0.3, 0.2, 0.1, 0.0, 0.0};
    high->SetVelCoordinates(v);
    Pass(lineLine);
    EXPECT_EQ(Pos(lineLine)[0], 0.0);
    std::vector<double> vel(1), acc(1);
    lineLine->GetVel(vel.data());
    lineLine->GetAcc(acc.data());
    // The undefined rates must come out as exactly zero and be reported in the log, not passed on
    // as NaN.
    EXPECT_EQ(vel[0], 0.0);
    EXPECT_EQ(acc[0], 0.0);
    EXPECT_NE(log.Text().find("rate of change is undefined"), std::string::npos);
}

TEST_F(KivKinLinearTest, UndefinedRatesAreReportedAndReplaced) {
    ASSERT_FALSE(Load(CopyFixture("measures.kiv")).has_value()) << log.Text();
    struct Case {
        const char* measure;
        const char* segment;
        // Where the segment is put so that the measure's rates have no value.
        double r[3];
    };
    // Spherical at d = 0; cylindrical on its angular axis.
    const Case cases[] = {{"Spherical", "Diagonal", {0.0, 0.0, 0.0}},
                          {"Cylindrical", "Cyl", {3.0, 0.0, 0.0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.measure);
        KivKinLinear* measure = Measure(c.measure);
        auto* segment = dynamic_cast<KivSeg*>(Find(c.segment));
        const double e[4] = {1.0, 0.0, 0.0, 0.0};
        // No turn, only the position matters: it makes a length zero by which the rates divide. At
        // d = 0, for example, d·ḋ/|d| is 0/0 whatever the velocity.
        Place(segment, c.r, e);
        const double v[6] = {0.3, -0.2, 0.1, 0.0, 0.0, 0.0};
        segment->SetVelCoordinates(v);
        // Clears what the load left behind, so that each case begins as a new analysis.
        measure->ClearUpdateStamps();
        Pass(measure);
        std::vector<double> vel(3), acc(3);
        measure->GetVel(vel.data());
        measure->GetAcc(acc.data());
        for (int i = 0; i < 3; ++i) {
            // Only finiteness is asked for here, because components that are defined keep their
            // own values beside the replaced ones.
            EXPECT_TRUE(std::isfinite(vel[static_cast<std::size_t>(i)]));
            EXPECT_TRUE(std::isfinite(acc[static_cast<std::size_t>(i)]));
        }
        EXPECT_NE(log.Text().find("rate of change is undefined"), std::string::npos);
    }
}

TEST_F(KivKinLinearTest, OnlyNumbersThatAreNotFiniteAreReplaced) {
    // The values a measure's rates are checked with: finite ones of every kind stay as they are to the
    // last bit (the sign of zero included), and each infinite or NaN one becomes +0, in runs of every
    // length the measures use (odd and even). Components past the count given are neither read nor
    // changed.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double big = std::numeric_limits<double>::max();
    const double tiny = std::numeric_limits<double>::denorm_min();
    struct Case {
        std::vector<double> values;
        std::vector<double> expected;
        bool replaced;
        int n = -1; // the count given, when fewer than the values
    };
    // In the last two cases the count is shorter than the data. With 2 of 4 given, the NaN and the
    // infinity behind them stay and nothing is reported as replaced; with 1 of 3, the leading NaN
    // becomes 0 and the infinity at the end stays.
    const Case cases[] = {
        {{}, {}, false},
        {{-0.0}, {-0.0}, false},
        {{nan}, {0.0}, true},
        {{big, -big, tiny}, {big, -big, tiny}, false},
        {{1.5, inf, -2.0}, {1.5, 0.0, -2.0}, true},
        {{-inf, 0.25}, {0.0, 0.25}, true},
        {{3.0, -tiny, 0.0, -0.0, 7.0}, {3.0, -tiny, 0.0, -0.0, 7.0}, false},
        {{3.0, 4.0, 5.0, 6.0, -nan}, {3.0, 4.0, 5.0, 6.0, 0.0}, true},
        {{inf, -inf, nan, big}, {0.0, 0.0, 0.0, big}, true},
        {{1.5, -2.25, 3.0}, {1.5, -2.25, 3.0}, false},
        {{1.0, -inf, 2.0}, {1.0, 0.0, 2.0}, true},
        {{1.0, 2.0, nan}, {1.0, 2.0, 0.0}, true},
        {{-0.0, 0.0, tiny, -tiny}, {-0.0, 0.0, tiny, -tiny}, false},
        {{1.0, 2.0, nan, inf}, {1.0, 2.0, nan, inf}, false, 2},
        {{nan, 2.0, inf}, {0.0, 2.0, inf}, true, 1},
    };
    for (const Case& c : cases) {
        // A count of −1 stands for the whole vector, so the empty case passes 0.
        const int n = c.n >= 0 ? c.n : static_cast<int>(c.values.size());
        SCOPED_TRACE(testing::Message() << c.values.size() << " values, " << n << " given");
        // The function writes in place, so it works on a copy, and the case keeps its values.
        std::vector<double> values = c.values;
        EXPECT_EQ(ReplaceNonFinite(values.data(), n), c.replaced);
        ASSERT_EQ(values.size(), c.expected.size());
        // Bits again, for two reasons: −0 and +0 compare equal with ==, and a NaN that must stay
        // untouched is not even equal to itself.
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(std::bit_cast<std::uint64_t>(values[i]), std::bit_cast<std::uint64_t>(c.expected[i]))
                << i << ": " << values[i];
    }
}

TEST_F(KivKinLinearTest, MeasureClassesAreRegisteredByKind) {
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    // Classes a model may create by name have to be found by this lookup, under exactly these
    // names.
    for (const char* name : {"KivKinLinear", "KivKinRotational", "KivKinMeasureOrg", "KivKinLinearType",
                             "KivKinRotationalType", "KivRefFrameAxis"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(registry.FindCreatable(name), nullptr);
    }
    // Abstract classes are known to the registry but must not be offered for creation, so both
    // lookups are tested.
    for (const char* name :
         {"KivKinMeasure", "KivKinMeasureReal", "KivKinMeasureCombBase", "KivKinMeasureUsr"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(registry.FindAbstract(name), nullptr);
        EXPECT_EQ(registry.FindCreatable(name), nullptr);
    }
    // The C++ base class must not be creatable from a model either.
    EXPECT_EQ(registry.FindCreatable("KivKinMeasureBase"), nullptr);
    // The lookup of this name was asserted in the loop above, but with EXPECT, which does not stop
    // the test.
    EXPECT_EQ(registry.FindAbstract("KivKinMeasure")->GetDescription(), "Kinematic Measure");
    EXPECT_EQ(registry.FindAbstract("KivKinMeasureReal")->GetDescription(), "Real Kinematic Measure");
    EXPECT_EQ(registry.FindAbstract("KivKinMeasureCombBase")->GetDescription(), "Combined Kinematic Measure");
}

} // namespace
