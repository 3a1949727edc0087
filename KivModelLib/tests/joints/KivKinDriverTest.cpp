// Drivers in loaded models: drive values of every kind against their closed forms and against
// finite differences of the drive position, the size refusals, the soft motion without
// reaction, force-dependent rows, and the marker driver with and without a trajectory.

#include "KivModelLib/tests/DriverTestSupport.h"
#include "KivModelLib/tests/SegmentMotion.h"

#include "KivModelLib/forces/KivReacForce.h"
#include "KivModelLib/joints/KivKinDriver.h"
#include "KivModelLib/joints/KivKinEqDriver.h"
#include "KivModelLib/mechanics/KivKinLinear.h"
#include "KivModelLib/mechanics/KivKinLinear2.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivRuntimeClass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

using mechtest::Vec;

// Loads model text into the mechanics application, puts drivers at chosen times and compares the
// numbers they then hold with formulas written out in the tests. SetTime fills a driver's drive
// position, velocity and acceleration; Passes then runs the position, velocity and acceleration
// updates, after which the constraint values hold measure minus drive. Where a segment's motion
// matters it has to be applied before Passes, because the measure is computed from the segment's
// state. The first fixture starts from the shared model drivers.kiv, which some tests replace with
// a text of their own, while the second starts without it and loads one small model per
// declaration. Elements lent to model values live in the fixture, so the tests that lend them
// close the model before they end.
class KivKinDriverTest : public drivertest::DriverAppTest {
protected:
    // The base class sets up first, since loading relies on the application it prepares. The load
    // returns a message only if it stopped; the streamed text is evaluated only when the assertion
    // fails, so an empty optional is not dereferenced. A fatal failure here makes GoogleTest skip
    // the test body.
    void SetUp() override {
        DriverAppTest::SetUp();
        const auto stopped = Load(CopyFixture("drivers.kiv"));
        ASSERT_FALSE(stopped.has_value()) << stopped->ToString() << "\n" << log.Text();
    }
    // Looks an object up by its path in the loaded model and checks its type by dynamic_cast. The
    // default type suits tests that need only the common driver interface; members are reached the
    // same way, as in Get<KivVar>("FourierCos.Freq").
    template <typename T = KivKinEqDriver> T& Get(const char* path) {
        auto* object = dynamic_cast<T*>(Find(path));
        EXPECT_NE(object, nullptr) << path;
        return *object;
    }
    // Copies the elements out, so that a model vector can be compared with a Vec by size and
    // value, and so that a later SetTime does not change what was read.
    static Vec Values(const KivVector& v) {
        Vec out;
        for (int i = 0; i < v.Data().GetCount(); ++i)
            out.push_back(v.Data()[i]);
        return out;
    }
    // Gives one state name per element, in row order, so a failed comparison shows names such as
    // Hard and Soft rather than state numbers.
    static std::vector<std::string> States(const KivEnum& value) {
        std::vector<std::string> names;
        for (int i = 0; i < value.Data().GetCount(); ++i)
            names.emplace_back(value.GetStateName(i).GetView());
        return names;
    }
    // Room lent to the values' elements by the tests: it outlives the model.
    std::vector<std::vector<double>> rooms;

    // Runs all objects through one level before the next begins: positions of the whole list, then
    // velocities, then accelerations. Within a level the list order counts, so callers that pass a
    // measure put it ahead of the drivers that subtract from it.
    static void Passes(std::initializer_list<KivKinMeasureBase*> objects) {
        for (auto update :
             {&KivKinMeasureBase::UpdatePos, &KivKinMeasureBase::UpdateVel, &KivKinMeasureBase::UpdateAcc}) {
            // The stamp advances once per level and not once per object, so the objects of one
            // level are updated under the same stamp and each level has a new one.
            ++gMechUpdateStamp;
            for (KivKinMeasureBase* object : objects)
                (object->*update)();
        }
    }
};

// The size check comes first because the loop indexes both vectors by the size of the first. A
// fatal failure leaves only this helper, so the calling test goes on with its next comparison.
void ExpectDriverNear(const Vec& actual, const Vec& expected, double tolerance, const char* what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " " << i;
}

} // namespace

TEST_F(KivKinDriverTest, DriveValuesOfEveryKind) {
    // The model text names driver classes as strings, so each class has to be found in the
    // registry as creatable before a model can contain it.
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    for (const char* name :
         {"KivKinEqDriver", "KivKinDriver", "KivKinMotion", "KivKinDriverMarker", "KivKinEqSimpleDriver",
          "KivKinEqPolynomialDriver", "KivKinEqFourierDriver", "KivKinEqInterPolDriver"})
        EXPECT_NE(registry.FindCreatable(name), nullptr) << name;

    // The phase of FourierCos at its test time: 2 pi times 1 Hz times 0.25 s is pi/2. There the
    // cosine is 0 and the sine 1, so the position is 2, the velocity -2 pi and the acceleration 0
    // up to rounding.
    const double half = std::numbers::pi / 2.0;
    // One driver at one time, with one expected number per driven row at each level. The length of
    // the lists is tested too, since ExpectDriverNear compares sizes.
    struct Case {
        const char* path;
        double t;
        Vec pos, vel, acc;
    };
    // A time at which the constant, linear, quadratic, cubic and sine terms of WithFunctions all
    // contribute. Its second row, for example, has the position 1 + 0.0225 + 0.0027 - 0.3 = 0.7252
    // and the velocity 0.15 + 0.027 - 1 = -0.823.
    const double tw = 0.3;
    // The expected numbers follow from the terms by hand. Simple at t = 2 gives 0.3 + 1.0 + 2.4 =
    // 3.7, where 0.6 is half its acceleration of 1.2, and the velocity 0.5 + 2.4 = 2.9. VelOnly
    // gives -0.5 * 2 = -1, so it adds no start position. Nothing and Base still have three rows,
    // all of them zero.
    const Case cases[] = {
        {"Motion", 0.5, {2.5}, {4.0}, {4.0}},
        {"Nothing", 0.5, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}},
        {"Poly", 2.0, {13.0}, {12.0}, {6.0}},
        {"Single", 2.0, {5.0}, {0.0}, {0.0}},
        {"FourierCos",
         0.25,
         {2.0 + std::cos(half)},
         {-2.0 * std::numbers::pi * std::sin(half)},
         {-(2.0 * std::numbers::pi) * (2.0 * std::numbers::pi) * std::cos(half)}},
        {"Simple", 2.0, {0.3 + 0.5 * 2.0 + 0.6 * 4.0}, {0.5 + 1.2 * 2.0}, {1.2}},
        {"VelOnly", 2.0, {-1.0}, {-0.5}, {0.0}},
        {"Base", 2.0, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}},
        // Rows z and x: functions F1 + F2 plus the constant velocity.
        {"WithFunctions",
         tw,
         {0.2 + tw - 0.5 * tw * tw + 0.3 * std::sin(tw) - 1.0 + 0.5 * tw,
          1.0 + 0.25 * tw * tw + 0.1 * tw * tw * tw - tw},
         {1.0 - tw + 0.3 * std::cos(tw) + 0.5, 0.5 * tw + 0.3 * tw * tw - 1.0},
         {-1.0 - 0.3 * std::sin(tw), 0.5 + 0.6 * tw}},
    };
    // The time has to be set before anything is read, because the drive values belong to the time
    // set last. The tolerance of 1e-12 leaves room only for rounding between two ways of writing
    // the same formula.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        KivKinEqDriver& driver = Get(c.path);
        driver.SetTime(c.t);
        ExpectDriverNear(driver.GetDriverPosValues(), c.pos, 1e-12, "pos");
        ExpectDriverNear(driver.GetDriverVelValues(), c.vel, 1e-12, "vel");
        ExpectDriverNear(driver.GetDriverAccValues(), c.acc, 1e-12, "acc");
        // A parameter-function driver shows its drive values.
        if (auto* kinDriver = dynamic_cast<KivKinDriver*>(&driver)) {
            // The three members are compared with the same expected lists as the getters, so
            // values that were computed but not carried over to the members would show here.
            ExpectDriverNear(Values(kinDriver->GetDriverPosMember()), c.pos, 1e-12, "DriverPos");
            ExpectDriverNear(Values(kinDriver->GetDriverVelMember()), c.vel, 1e-12, "DriverVel");
            ExpectDriverNear(Values(kinDriver->GetDriverAccMember()), c.acc, 1e-12, "DriverAcc");
        }
    }
    // The constant term of a phase-shifted series never enters the rates.
    KivKinEqDriver& cosSin = Get("FourierCosSin");
    cosSin.SetTime(0.0);
    // The angular frequency of the first order, about 4.398 rad/s. A term of order k turns k times
    // as fast, which is why the second-order terms below carry 2 * w in the velocity.
    const double w = 2.0 * std::numbers::pi * 0.7;
    // At t = 0 each cosine is 1 and each sine 0, so the position is the sum of the constant and
    // the cosine coefficients: 1.2 and 0.6.
    ExpectDriverNear(cosSin.GetDriverPosValues(), {0.5 + 1.0 - 0.3, 0.2 + 0.4}, 1e-12, "pos");
    // Only the sine coefficients reach the velocity at t = 0. In the first row, w * -0.5 and 2 * w
    // * 0.25 cancel to 0, so a missing factor of 2 on the second order would show at once; the
    // second row gives 1.2 * w, about 5.28.
    ExpectDriverNear(cosSin.GetDriverVelValues(), {w * -0.5 + 2 * w * 0.25, 2 * w * 0.6}, 1e-12, "vel");
}

// A Set Value on a Fourier series' frequency takes effect at the driver's next time, as one on a
// simple driver's DriverPos does: the series reads its frequency when it is evaluated.
TEST_F(KivKinDriverTest, AFourierDriverFollowsASetValueOnItsFrequency) {
    KivKinEqDriver& driver = Get("FourierCos");
    auto& freq = Get<KivVar>("FourierCos.Freq");
    // With t = 0.25 the frequencies 2, 0.5 and 1 give the angles pi, pi/4 and pi/2, hence the
    // positions 1, about 2.707 and 2. A frequency left over from the round before cannot give the
    // expected number.
    const double t = 0.25;
    // FourierCos: 2 + cos(2 pi f t), its constant term 2 and its first term's amplitude 1.
    for (const double f : {2.0, 0.5, 1.0}) {
        SCOPED_TRACE(f);
        // The new value is prepared in a copy of the member's data and handed over through
        // SetValue, so the change takes the route of a Set Value and not a direct write. The test
        // keeps ownership of the copy, which is released at the end of the round.
        std::unique_ptr<AData> changed = freq.NewDataCopy();
        ASSERT_EQ(changed->SetDouble(f, 0), IKivano::IADataDone);
        ASSERT_EQ(freq.SetValue(changed.get(), false), 0);
        driver.SetTime(t);
        const double w = 2.0 * std::numbers::pi * f;
        ExpectDriverNear(driver.GetDriverPosValues(), {2.0 + std::cos(w * t)}, 1e-12, "pos");
        ExpectDriverNear(driver.GetDriverVelValues(), {-w * std::sin(w * t)}, 1e-12, "vel");
        // The tolerance is ten times wider than for position and velocity because the acceleration
        // is scaled by w * w, about 158 at 2 Hz, and its rounding error grows with it.
        ExpectDriverNear(driver.GetDriverAccValues(), {-w * w * std::cos(w * t)}, 1e-11, "acc");
    }
}

// Checks the rates against the driver's own positions, with no formula from the test: the central
// difference of the position must give the velocity, and that of the velocity the acceleration.
TEST_F(KivKinDriverTest, RatesEqualFiniteDifferencesOfThePosition) {
    const char* paths[] = {"Motion",     "WithFunctions", "Poly",       "Quartic",
                           "FourierCos", "FourierCosSin", "FourierSin", "Simple"};
    // The error of a central difference shrinks with h * h, about 1e-10 here times a third
    // derivative, while the rounding error grows with 1/h, about 1e-11 for values near 1. Both
    // stay well below the tolerance of 1e-7; a much smaller step would let rounding take over.
    const double h = 1e-5;
    for (const char* path : paths) {
        KivKinEqDriver& driver = Get(path);
        // The negative time makes sure that the drive functions also hold before t = 0.
        for (const double t : {-0.4, 0.37, 1.9}) {
            SCOPED_TRACE(std::string(path) + " at " + std::to_string(t));
            driver.SetTime(t - h);
            // These are copies, because the following SetTime calls change the driver's values.
            // The references taken further down are enough, since the time is not set again while
            // they are in use.
            const Vec posBefore = driver.GetDriverPosValues(), velBefore = driver.GetDriverVelValues();
            driver.SetTime(t + h);
            const Vec posAfter = driver.GetDriverPosValues(), velAfter = driver.GetDriverVelValues();
            driver.SetTime(t);
            const Vec& vel = driver.GetDriverVelValues();
            const Vec& acc = driver.GetDriverAccValues();
            for (std::size_t i = 0; i < vel.size(); ++i) {
                // Makes the tolerance relative for fast functions and keeps it at 1e-7 or more
                // when the rates are near zero.
                const double scale = 1.0 + std::fabs(vel[i]) + std::fabs(acc[i]);
                EXPECT_NEAR((posAfter[i] - posBefore[i]) / (2 * h), vel[i], 1e-7 * scale) << i;
                EXPECT_NEAR((velAfter[i] - velBefore[i]) / (2 * h), acc[i], 1e-7 * scale) << i;
            }
        }
    }
}

// Checks the sign and the composition of the constraint: after the passes a row holds the measured
// value minus the drive value, at position, velocity and acceleration level alike.
TEST_F(KivKinDriverTest, TheConstraintIsTheMeasureMinusTheDriveValues) {
    auto& measure = Get<KivKinLinear>("L");
    KivKinEqDriver& poly = Get("Poly");
    KivKinEqDriver& simple = Get("Simple");
    // The segment moves with a velocity and an acceleration of its own, so the measure's part of
    // the differences is not zero at any level and a dropped term would show.
    const mechtest::SegmentMotion motion{
        {{1.0, 0.3, 0.1, 0.2, 1.1}, {2.0, -0.2, 0.0, 0.1, 0.7}, {3.0, 0.0, 0.4, 0.0, 1.0}},
        {0.1, 0.2, 0.0, 0.0, 1.0},
        {0.0, 0.0, 0.1, 0.0, 1.0},
        {0.0, 0.1, 0.0, 0.0, 1.0}};
    // The segment's state and the drivers' times are set for the same t before the passes, since
    // the constraint combines both. The order between segment and drivers does not matter here,
    // only that both come before Passes.
    motion.Apply(Get<KivSeg>("A"), 0.8);
    poly.SetTime(0.8);
    simple.SetTime(0.8);
    Passes({&measure, &poly, &simple});
    for (KivKinEqDriver* driver : {&poly, &simple}) {
        EXPECT_NEAR(driver->GetPosValues()[0], measure.GetPosValues()[0] - driver->GetDriverPosValues()[0],
                    1e-12);
        EXPECT_NEAR(driver->GetVelValues()[0], measure.GetVelValues()[0] - driver->GetDriverVelValues()[0],
                    1e-12);
        EXPECT_NEAR(driver->GetAccValues()[0], measure.GetAccValues()[0] - driver->GetDriverAccValues()[0],
                    1e-12);
    }
    // Its power is the drive velocity times the reaction force.
    KivVector& force = simple.GetReaction().GetFout();
    ASSERT_EQ(force.Data().GetCount(), 1);
    // The force is written straight into the reaction, with no analysis run. At t = 0.8 the drive
    // velocity is 0.5 + 1.2 * 0.8 = 1.46, so the expected power is 3 * 1.46 = 4.38.
    force.Data()[0] = 3.0;
    EXPECT_NEAR(simple.GetPmech(), 3.0 * simple.GetDriverVelValues()[0], 1e-12);
}

// A segment's linear measure driven by simple drivers of one, two and three rows, the rows in
// another order than the measure's, each row with values of its own.
constexpr const char* kDriversOfOneToThreeRows = R"(Main = {
  KivSeg A = { r0 = {1.0, 2.0, 3.0}; Mass = 1.0; Jii = {1.0, 1.0, 1.0}; };
  KivKinLinear L = { KivRefFrame &F = Main.A; };
  KivKinEqSimpleDriver One = { KivKinMeasure &M = Main.L; MeasureOrganizer = {1};
                               DriverPos = {0.3}; DriverVel = {0.5}; DriverAcc = {1.2}; };
  KivKinEqSimpleDriver Two = { KivKinMeasure &M = Main.L; MeasureOrganizer = {2, 0};
                               DriverPos = {0.1, -0.4}; DriverVel = {0.7, 0.2}; DriverAcc = {-0.6, 2.5}; };
  KivKinEqSimpleDriver Three = { KivKinMeasure &M = Main.L; MeasureOrganizer = {2, 0, 1};
                                 DriverPos = {1.5, -0.2, 0.8}; DriverVel = {-0.3, 0.9, 0.4};
                                 DriverAcc = {0.25, -1.0, 3.0}; };
};
)";

// A drive value that is not finite stops the setting of the time with a message that names the
// first such value's kind (position, velocity, acceleration, in that order) and row: a constant
// acceleration of 1e308 makes the velocity overflow from t ≈ 1.8 on and the position from
// t ≈ 1.9 on, in the row of the driver that holds it; a Fourier series of frequency 1e200 keeps
// its position and velocity finite (below 1e201) while its acceleration overflows on every row.
// One, two and three rows put the value first met at each place of the drive values (the
// acceleration of a single row is the last of its three numbers).
TEST_F(KivKinDriverTest, ADriveValueThatIsNotFiniteStopsTheTimeNamingItsKindAndRow) {
    // Takes the place of the fixture's model. Only the last row of each simple driver has an
    // acceleration, so the row named in the message cannot be right by always being 0.
    ASSERT_FALSE(LoadText(R"(Main = {
  KivSeg A = { r0 = {1.0, 2.0, 3.0}; Mass = 1.0; Jii = {1.0, 1.0, 1.0}; };
  KivKinLinear L = { KivRefFrame &F = Main.A; };
  KivKinEqSimpleDriver One = { KivKinMeasure &M = Main.L; MeasureOrganizer = {1};
                               DriverPos = {0.0}; DriverVel = {0.0}; DriverAcc = {1e308}; };
  KivKinEqSimpleDriver Two = { KivKinMeasure &M = Main.L; MeasureOrganizer = {2, 0};
                               DriverPos = {0.0, 0.0}; DriverVel = {0.0, 0.0}; DriverAcc = {0.0, 1e308}; };
  KivKinEqSimpleDriver Three = { KivKinMeasure &M = Main.L; MeasureOrganizer = {2, 0, 1};
                                 DriverPos = {0.0, 0.0, 0.0}; DriverVel = {0.0, 0.0, 0.0};
                                 DriverAcc = {0.0, 0.0, 1e308}; };
  KivKinEqFourierDriver FourierOne = { KivKinMeasure &M = Main.L; MeasureOrganizer = {0}; Type = Cos;
                                       Freq = 1e200; A = {{0.0, 1.0}}; B = {{0.0, 0.0}}; };
  KivKinEqFourierDriver FourierThree = { KivKinMeasure &M = Main.L; MeasureOrganizer = {0, 1, 2}; Type = Cos;
                                         Freq = 1e200; A = {{0.0, 1.0}, {0.0, 0.5}, {0.0, 0.25}};
                                         B = {{0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}}; };
  KivKinEqFourierDriver FourierSlow = { KivKinMeasure &M = Main.L; MeasureOrganizer = {0}; Type = Cos;
                                        Freq = 1.0; A = {{0.0, 1.0}}; B = {{0.0, 0.0}}; };
};
)")
                     .has_value())
        << log.Text();
    // A driver, a time and the beginning of the message expected from SetTime, or a null pointer
    // where the time must be accepted.
    struct Case {
        const char* path;
        double t;
        const char* refused; // the start of the message; none: the time is set
    };
    // The largest double is about 1.798e308. At t = 1.85 the velocity 1.85e308 is beyond it, while
    // the position 0.5 * 1.85 * 1.85 * 1e308, about 1.71e308, still fits, so the velocity is
    // named. At t = 2 the position is 2e308 and overflows as well, and it is named because it
    // comes first. In the Fourier cases the squared angular frequency is near 4e401.
    const Case cases[] = {
        {"One", 1.0, nullptr},
        {"Two", 1.0, nullptr},
        {"One", 1.85, "The drive velocity of row 0 is not finite"},
        {"Two", 1.85, "The drive velocity of row 1 is not finite"},
        {"One", 2.0, "The drive position of row 0 is not finite"},
        {"Two", 2.0, "The drive position of row 1 is not finite"},
        {"Three", 1.0, nullptr},
        {"Three", 1.85, "The drive velocity of row 2 is not finite"},
        {"Three", 2.0, "The drive position of row 2 is not finite"},
        {"FourierOne", 0.25, "The drive acceleration of row 0 is not finite"},
        {"FourierThree", 0.25, "The drive acceleration of row 0 is not finite"},
        {"FourierSlow", 0.25, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " at " + std::to_string(c.t));
        std::string stopped;
        // SetTime reports by throwing, so the text stays empty when the time is accepted. Only the
        // user message type is caught; any other exception fails the test.
        try {
            Get(c.path).SetTime(c.t);
        } catch (const AUsrIO::AStdUsrMsg& message) {
            stopped = message.ToString();
        }
        // A refusal is searched for inside the text and not compared whole, since the message may
        // hold more than the part under test.
        if (c.refused == nullptr)
            EXPECT_EQ(stopped, "");
        else
            EXPECT_NE(stopped.find(c.refused), std::string::npos) << stopped;
    }
}

// A driver's power is the sum over its rows, in order from +0.0, of the drive velocity times its
// reaction's force, bit for bit: read before and after the reaction's frame forces (which note
// where the force lies), and after the force's elements moved into other room or were grown and
// shrunk back.
TEST_F(KivKinDriverTest, DriverPowerSumsTheReactionForceWhereverItsElementsLie) {
    ASSERT_FALSE(LoadText(kDriversOfOneToThreeRows).has_value()) << log.Text();
    const char* const paths[] = {"One", "Two", "Three"};
    for (std::size_t d = 0; d < 2; ++d) {
        SCOPED_TRACE(paths[d]);
        KivKinEqDriver& driver = Get(paths[d]);
        driver.SetTime(0.7);
        // The reference is to the vector itself and stays good through all the moves; only the
        // place of its elements changes, so elements are read through Data() each time.
        KivVector& fout = driver.GetReaction().GetFout();
        const int n = fout.Data().GetCount();
        ASSERT_EQ(static_cast<std::size_t>(n), driver.GetDriverVelValues().size());
        // Adds in row order starting from 0.0, because a different order of floating-point
        // additions can round differently and the comparison below is exact.
        const auto plainPower = [&] {
            const Vec vel = driver.GetDriverVelValues();
            double power = 0.0;
            for (int i = 0; i < n; ++i)
                power += vel[static_cast<std::size_t>(i)] * fout.Data()[i];
            return power;
        };
        // The ways to change where the force's elements lie. They are run in this order on the
        // same reaction, so lending and growing come after FrameForces has already seen the
        // elements in their first place.
        enum class Move { None, FrameForces, Lend, GrowAndShrink };
        const Move moves[] = {Move::None, Move::FrameForces, Move::Lend, Move::GrowAndShrink};
        double scale = 1.0;
        for (std::size_t m = 0; m < 4; ++m) {
            SCOPED_TRACE(static_cast<int>(m));
            if (moves[m] == Move::FrameForces) {
                driver.GetReaction().FrameForces();
            } else if (moves[m] == Move::Lend) {
                // Adding to rooms may relocate the inner vectors, but a moved std::vector keeps
                // its buffer, so pointers lent in earlier rounds remain valid. The room has one
                // element more than the force needs.
                rooms.emplace_back(static_cast<std::size_t>(n) + 1, 0.0);
                fout.Data().MoveElementsInto(rooms.back().data(), rooms.back().size());
                ASSERT_EQ(fout.Data().DoubleElements(), rooms.back().data());
            } else if (moves[m] == Move::GrowAndShrink) {
                // The count ends where it began, so only the place of the elements may differ and
                // code that looks at the count alone would notice nothing. The numbers are written
                // anew below and need not survive the resizing.
                fout.Data().SetDimensions(std::vector<std::int32_t>{n + 1000});
                fout.Data().SetDimensions(std::vector<std::int32_t>{n});
            }
            // Each round flips the sign and enlarges the force: -1.75, 3.0625 and so on. With the
            // factors 1.5 and 2.5 for the first two rows, neither an older round nor a
            // neighbouring row holds the same number.
            scale *= -1.75;
            for (int i = 0; i < n; ++i)
                fout.Data()[i] = scale * (i + 1.5);
            EXPECT_EQ(driver.GetPmech(), plainPower());
            // Without this check the comparison above would also pass if both sides were zero.
            EXPECT_NE(driver.GetPmech(), 0.0);
        }
    }
    // The fixture's rooms are destroyed before the members of its base class, so the model is
    // closed here, while the elements lent to it still exist.
    Close();
}

TEST_F(KivKinDriverTest, SimpleDriversOfOneToThreeRowsKeepEachRowsDriveValues) {
    // One, two and three rows (the rows in another order than the measure's), each row its own
    // constant acceleration, so that a value read from another row or order shows.
    ASSERT_FALSE(LoadText(kDriversOfOneToThreeRows).has_value()) << log.Text();
    // The start position, start velocity and constant acceleration of each row, as they stand in
    // the model text. The two have to be changed together.
    struct Case {
        const char* path;
        Vec pos0, vel0, acc;
    };
    const Case cases[] = {
        {"One", {0.3}, {0.5}, {1.2}},
        {"Two", {0.1, -0.4}, {0.7, 0.2}, {-0.6, 2.5}},
        {"Three", {1.5, -0.2, 0.8}, {-0.3, 0.9, 0.4}, {0.25, -1.0, 3.0}},
    };
    auto& measure = Get<KivKinLinear>("L");
    const mechtest::SegmentMotion motion{
        {{1.0, 0.3, 0.1, 0.2, 1.1}, {2.0, -0.2, 0.0, 0.1, 0.7}, {3.0, 0.0, 0.4, 0.0, 1.0}},
        {0.1, 0.2, 0.0, 0.0, 1.0},
        {0.0, 0.0, 0.1, 0.0, 1.0},
        {0.0, 0.1, 0.0, 0.0, 1.0}};
    // At t = 0 the drive values are the start values themselves; the later times bring in the
    // velocity and the acceleration.
    for (const double t : {0.0, 0.45, 1.7}) {
        motion.Apply(Get<KivSeg>("A"), t);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.path) + " at " + std::to_string(t));
            KivKinEqDriver& driver = Get(c.path);
            driver.SetTime(t);
            Vec pos, vel;
            for (std::size_t i = 0; i < c.acc.size(); ++i) {
                // Evaluates p0 + v0 t + a t^2 / 2 in nested form. For the second row of Two at t =
                // 1.7 this is (2.5 * 0.5 * 1.7 + 0.2) * 1.7 - 0.4 = 3.5525, with the velocity 2.5
                // * 1.7 + 0.2 = 4.45.
                pos.push_back((c.acc[i] * 0.5 * t + c.vel0[i]) * t + c.pos0[i]);
                vel.push_back(c.acc[i] * t + c.vel0[i]);
            }
            ExpectDriverNear(driver.GetDriverPosValues(), pos, 1e-12, "pos");
            ExpectDriverNear(driver.GetDriverVelValues(), vel, 1e-12, "vel");
            ExpectDriverNear(driver.GetDriverAccValues(), c.acc, 1e-12, "acc");
            // Setting the time finds every row's values in one walk: the very numbers of the
            // position, velocity and acceleration updates one after the other.
            const Vec set[] = {driver.GetDriverPosValues(), driver.GetDriverVelValues(),
                               driver.GetDriverAccValues()};
            driver.UpdateDriverPos();
            driver.UpdateDriverVel();
            driver.UpdateDriverAcc();
            // Exact equality is meant here: the two routes must agree in the last bit, so that it
            // makes no difference which of them filled the values.
            EXPECT_EQ(driver.GetDriverPosValues(), set[0]);
            EXPECT_EQ(driver.GetDriverVelValues(), set[1]);
            EXPECT_EQ(driver.GetDriverAccValues(), set[2]);
            // Every row of the constraint is its measure component minus that row's drive value.
            Passes({&measure, &driver});
            // Repeats the MeasureOrganizer of the model text, chosen by the number of rows. For
            // Two the first driven row is measure component 2 and the second is component 0.
            const std::vector<int> rows = c.acc.size() == 1   ? std::vector<int>{1}
                                          : c.acc.size() == 2 ? std::vector<int>{2, 0}
                                                              : std::vector<int>{2, 0, 1};
            for (std::size_t i = 0; i < rows.size(); ++i) {
                // The constraint is indexed by driven row i, the measure by its own component k.
                // Using i for both would compare different coordinates wherever the order differs.
                const auto k = static_cast<std::size_t>(rows[i]);
                EXPECT_NEAR(driver.GetPosValues()[i], measure.GetPosValues()[k] - pos[i], 1e-12) << i;
                EXPECT_NEAR(driver.GetVelValues()[i], measure.GetVelValues()[k] - vel[i], 1e-12) << i;
                EXPECT_NEAR(driver.GetAccValues()[i], measure.GetAccValues()[k] - c.acc[i], 1e-12) << i;
            }
        }
    }
}

// Setting the time of a simple driver of one, two and three rows, again and again, after its members'
// numbers or the time's element changed in place, moved into other room, or grew and shrank back:
// the drive values are the closed forms of the members' numbers as they stand, bit for bit, and the
// time member holds the time.
TEST_F(KivKinDriverTest, SettingTheTimeFollowsTheDriveMembersWhereverTheirElementsLie) {
    ASSERT_FALSE(LoadText(kDriversOfOneToThreeRows).has_value()) << log.Text();
    // What happens to a member before the time is set: nothing, new numbers only, new room for its
    // elements, or a resize there and back.
    enum class Change { None, Value, Move, GrowAndShrink };
    struct Step {
        Change change;
        const char* member; // DriverPos, DriverVel, DriverAcc or t
        double t;
    };
    // The steps build on one another, since nothing is reset between them. The first two set the
    // time with nothing changed, the last one does so after all the changes, and in between each
    // of the four members has its elements moved or regrown once.
    const Step steps[] = {
        {Change::None, "t", 0.25},          {Change::None, "t", 0.5},
        {Change::Value, "DriverVel", 0.75}, {Change::Value, "DriverPos", 1.0},
        {Change::Move, "DriverAcc", 1.25},  {Change::Value, "DriverAcc", 1.5},
        {Change::Move, "t", 1.75},          {Change::GrowAndShrink, "DriverPos", 2.0},
        {Change::Move, "DriverVel", 2.25},  {Change::None, "t", 2.5},
    };
    for (const char* path : {"One", "Two", "Three"}) {
        auto& driver = Get<KivKinEqSimpleDriver>(path);
        // Finds a member by its path below the driver, such as One.DriverPos, and hands out a
        // reference so that the steps change the model's own numbers.
        const auto member = [&](const char* name) -> KivFloat& {
            auto* value = dynamic_cast<KivFloat*>(Find((std::string(path) + "." + name).c_str()));
            EXPECT_NE(value, nullptr) << name;
            return *value;
        };
        double scale = 1.0;
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(path) + " " + step.member + " at " + std::to_string(step.t));
            AFloatData& data = member(step.member).Data();
            const int n = data.GetCount();
            if (step.change == Change::Move) {
                rooms.emplace_back(static_cast<std::size_t>(n), 0.0);
                // The data now uses the lent buffer, which the next assertion confirms by address.
                // Without that proof the step could pass although nothing had moved.
                data.MoveElementsInto(rooms.back().data(), rooms.back().size());
                ASSERT_EQ(data.DoubleElements(), rooms.back().data());
            } else if (step.change == Change::GrowAndShrink) {
                data.SetDimensions(std::vector<std::int32_t>{n + 1000});
                data.SetDimensions(std::vector<std::int32_t>{n});
            }
            // Drive members get new numbers after a move or a resize too, so a value read from the
            // old place would be wrong. The time is left out because SetTime writes it itself.
            if (step.change != Change::None && std::string(step.member) != "t") {
                // The scale carries over from step to step, so no two changes write the same
                // numbers. The first change sets DriverVel to -0.9375, -2.1875 and -3.4375, as far
                // as the driver has rows.
                scale *= -1.25;
                for (int i = 0; i < n; ++i)
                    data[i] = scale * (i + 0.75);
            }
            driver.SetTime(step.t);
            const double t = step.t;
            ASSERT_EQ(driver.GetTimeMember().Data().GetCount(), 1);
            // Shows that SetTime also wrote into the time member at its present place, after its
            // elements were moved in an earlier step.
            EXPECT_EQ(driver.GetTimeMember().Data()[0], t);
            const AFloatData& pos0 = member("DriverPos").Data();
            const AFloatData& vel0 = member("DriverVel").Data();
            const AFloatData& acc0 = member("DriverAcc").Data();
            const Vec pos = driver.GetDriverPosValues(), vel = driver.GetDriverVelValues(),
                      acc = driver.GetDriverAccValues();
            ASSERT_EQ(pos.size(), static_cast<std::size_t>(pos0.GetCount()));
            for (int i = 0; i < pos0.GetCount(); ++i) {
                const auto k = static_cast<std::size_t>(i);
                // The expected numbers come from the members as they are now, with the operations
                // in an order that gives the same bits. For One at t = 0.75, with the velocity
                // just changed to -0.9375, this is (1.2 * 0.5 * 0.75 - 0.9375) * 0.75 + 0.3, about
                // -0.0656.
                EXPECT_EQ(pos[k], (acc0[i] * 0.5 * t + vel0[i]) * t + pos0[i]) << i;
                EXPECT_EQ(vel[k], acc0[i] * t + vel0[i]) << i;
                EXPECT_EQ(acc[k], acc0[i]) << i;
            }
        }
    }
    // Ends the model while the lent rooms are still there, as in the power test.
    Close();
}

TEST_F(KivKinDriverTest, AForceDependentRowKeepsTheMeasureRatesAndSubtractsOffsetAndDrive) {
    auto& measure = Get<KivKinLinear>("L");
    KivKinEqDriver& driver = Get("ForceDepRow");
    const mechtest::SegmentMotion motion{
        {{1.0, 0.3, 0.1, 0.2, 1.1}, {2.0, -0.2, 0.0, 0.1, 0.7}, {3.0, 0.0, 0.4, 0.0, 1.0}},
        {0.1, 0.2, 0.0, 0.0, 1.0},
        {0.0, 0.0, 0.1, 0.0, 1.0},
        {0.0, 0.1, 0.0, 0.0, 1.0}};
    const double t = 0.6;
    motion.Apply(Get<KivSeg>("A"), t);
    // The switch and the offset are set before the passes, which build the constraint from them.
    // Only row 2 responds to the switch, as the checks on rows 1 and 2 show.
    driver.SetForceDepKinematics(true);
    driver.GetForceDepOffsets()[2] = 0.05;
    driver.SetTime(t);
    Passes({&measure, &driver});
    ASSERT_TRUE(driver.IsForceDepActive(2));
    ASSERT_FALSE(driver.IsForceDepActive(1));
    EXPECT_TRUE(driver.HasActiveForceDepRows());
    const Vec& d = driver.GetDriverPosValues();
    const Vec& dv = driver.GetDriverVelValues();
    const Vec& da = driver.GetDriverAccValues();
    // At t = 0.6 the drive value is 0.3 + 0.3 - 0.36 = 0.24, so with the offset of 0.05 the row's
    // constraint value is the measured position minus 0.29.
    EXPECT_NEAR(d[2], 0.3 + 0.5 * t - 1.0 * t * t, 1e-12);
    EXPECT_NEAR(driver.GetPosValues()[2], measure.GetPosValues()[2] - 0.05 - d[2], 1e-12);
    // An active force-dependent row takes nothing off at velocity and acceleration level, although
    // the drive has a velocity there; subtracting dv[2] or da[2] would be wrong while the row is
    // active.
    EXPECT_NEAR(driver.GetVelValues()[2], measure.GetVelValues()[2], 1e-12);
    EXPECT_NEAR(driver.GetAccValues()[2], measure.GetAccValues()[2], 1e-12);
    // The other rows are driven as usual while row 2 is force-dependent, so the choice is made per
    // row and not per driver.
    for (int i : {0, 1}) {
        EXPECT_NEAR(driver.GetPosValues()[i], measure.GetPosValues()[i] - d[i], 1e-12);
        EXPECT_NEAR(driver.GetVelValues()[i], measure.GetVelValues()[i] - dv[i], 1e-12);
        EXPECT_NEAR(driver.GetAccValues()[i], measure.GetAccValues()[i] - da[i], 1e-12);
    }
    // Without force-dependent kinematics the row is driven like the others, at every level.
    driver.SetForceDepKinematics(false);
    // The time is not set again: the drive values are still those of t, and the passes alone bring
    // the constraint up to date with the switch. The offset of 0.05 remains stored but is not
    // subtracted any more.
    Passes({&measure, &driver});
    EXPECT_FALSE(driver.IsForceDepActive(2));
    EXPECT_FALSE(driver.HasActiveForceDepRows());
    EXPECT_NEAR(driver.GetPosValues()[2], measure.GetPosValues()[2] - d[2], 1e-12);
    EXPECT_NEAR(driver.GetVelValues()[2], measure.GetVelValues()[2] - dv[2], 1e-12);
    EXPECT_NEAR(driver.GetAccValues()[2], measure.GetAccValues()[2] - da[2], 1e-12);
    // And active again once switched back on.
    driver.SetForceDepKinematics(true);
    // Going back matters because the passes before left row 2 with the drive rates subtracted;
    // they must be gone from velocity and acceleration again.
    Passes({&measure, &driver});
    EXPECT_TRUE(driver.IsForceDepActive(2));
    EXPECT_NEAR(driver.GetVelValues()[2], measure.GetVelValues()[2], 1e-12);
    EXPECT_NEAR(driver.GetAccValues()[2], measure.GetAccValues()[2], 1e-12);
}

// A driver's weight functions follow the time with its drive values; a driver without keeps its
// constant weights, until functions given to it after the load count from its next design
// evaluation on.
TEST_F(KivKinDriverTest, WeightFunctionsFollowTheTimeWithTheDriveValues) {
    KivKinEqDriver& weighted = Get("Weighted");
    KivKinEqDriver& plain = Get("Unweighted");
    // Shared by both drivers, since the second is later given the same function. At t = 2 the
    // weights are 4 and 5, their rates 1 and 2, and their accelerations 0 and 1.
    const auto expectWeights = [](KivKinEqDriver& driver, double t) {
        // W: 2 + t and 3 + t^2/2.
        ExpectDriverNear(Values(driver.GetWeightPos()), {2.0 + t, 3.0 + 0.5 * t * t}, 1e-12, "weight");
        ExpectDriverNear(Values(driver.GetWeightVel()), {1.0, t}, 1e-12, "weight rate");
        ExpectDriverNear(Values(driver.GetWeightAcc()), {0.0, 1.0}, 1e-12, "weight acceleration");
    };
    // The drive values do not depend on the weights, so the same formulas serve before and after
    // the weight function is added. At t = 2 they are 1.3 and -1.2.
    const auto expectDrive = [](KivKinEqDriver& driver, double t) {
        ExpectDriverNear(driver.GetDriverPosValues(), {0.3 + 0.5 * t, -0.2 - 0.5 * t}, 1e-12, "drive");
        ExpectDriverNear(driver.GetDriverVelValues(), {0.5, -0.5}, 1e-12, "drive rate");
    };
    for (double t : {0.0, 0.5, 2.0}) {
        SCOPED_TRACE(t);
        weighted.SetTime(t);
        plain.SetTime(t);
        expectWeights(weighted, t);
        expectDrive(weighted, t);
        expectDrive(plain, t);
        // Round brackets matter here: Vec(2, 1.0) is two elements of 1.0, while braces would make
        // the two elements 2.0 and 1.0.
        EXPECT_EQ(Values(plain.GetWeightPos()), Vec(2, 1.0));
        EXPECT_EQ(Values(plain.GetWeightVel()), Vec(2, 0.0));
        EXPECT_EQ(Values(plain.GetWeightAcc()), Vec(2, 0.0));
    }
    KivObjectPtrArray& weightFun = plain.GetWeightFun();
    weightFun.Data().SetVectorSize(1);
    // The entry points at the function object that belongs to the other driver, so both drivers
    // use one function and must give the same weights.
    weightFun.Data()[0] = TObjectPtrData{Find("Main.Weighted.W"), nullptr};
    weightFun.SetAssignmentState(3);
    // This evaluation has to come after the array is filled and before the next SetTime, since it
    // is what makes the new function count.
    plain.EvaluateMembersAtMoment(EvalMoment::DesignVar);
    for (double t : {0.25, 1.5}) {
        SCOPED_TRACE(t);
        plain.SetTime(t);
        expectWeights(plain, t);
        expectDrive(plain, t);
    }
}

// Reads the constraint type and the reaction type of each row after a plain load. In the listed
// models a Soft row goes with a reaction that is Off and a Hard row with one that is On, also
// where one driver mixes the two.
TEST_F(KivKinDriverTest, AMotionIsSoftWithoutReactionUnlessTheModelSaysOtherwise) {
    struct Case {
        const char* path;
        std::vector<std::string> rows, reaction;
    };
    const Case cases[] = {
        {"SoftMotion", {"Soft", "Soft", "Soft"}, {"Off", "Off", "Off"}},
        {"Chosen", {"Hard", "Soft"}, {"On", "Off"}},
        {"Motion", {"Hard"}, {"On"}},
        {"Marker", {"Soft", "Soft", "Soft"}, {"Off", "Off", "Off"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        KivKinEqDriver& driver = Get(c.path);
        EXPECT_EQ(States(driver.GetCType()), c.rows);
        EXPECT_EQ(States(driver.GetReaction().GetType()), c.reaction);
    }
}

TEST_F(KivKinDriverTest, AMarkerDrivesItsFrameOntoTheTrajectory) {
    // Without a trajectory and MeasureOrganizer: the three components of the frame's position.
    auto& marker = Get<KivKinDriverMarker>("Marker");
    // A fatal check, because the three constraint values are read through a bare pointer further
    // down.
    ASSERT_EQ(marker.GetDim(), 3);
    EXPECT_EQ(marker.GetMeasureOrganizer().Data().GetCount(), 3);
    KivKinLinear2& linear = marker.GetLinear();
    EXPECT_EQ(linear.GetTrajectoryFunctionCount(), 0);
    // The marker and the linear measure inside it each have a time to set. Both get the same one
    // before the passes, so that drive values and trajectory belong to the same moment.
    marker.SetTime(0.5);
    linear.SetTime(0.5);
    Passes({&marker});
    // The range from the pointer to three elements on is copied into a Vec. The numbers are the
    // segment's start position; with drive values of zero nothing is subtracted, so they can be
    // compared exactly.
    EXPECT_EQ(Vec(marker.GetPosValues(), marker.GetPosValues() + 3), (Vec{1.0, 2.0, 3.0}));
    EXPECT_EQ(marker.GetDriverPosValues(), (Vec{0.0, 0.0, 0.0}));

    // A three-value trajectory on two driven rows: x and z of frame A minus the trajectory.
    auto& tracked = Get<KivKinDriverMarker>("Tracked");
    ASSERT_EQ(tracked.GetDim(), 2);
    KivKinLinear2& path = tracked.GetLinear();
    EXPECT_EQ(path.GetTrajectoryFunctionCount(), 1);
    EXPECT_EQ(path.GetDepRefFrames().size(), 2u);
    const double t = 1.5;
    // The first three numbers of a coordinate are its constant, linear and quadratic terms: x is 1
    // + 0.3 t and z is 3 - 0.2 t^2, as the expected values below use them.
    const mechtest::SegmentMotion motion{
        {{1.0, 0.3, 0.0, 0.0, 1.0}, {2.0, 0.0, 0.0, 0.0, 1.0}, {3.0, 0.0, -0.2, 0.0, 1.0}},
        {0.0, 0.0, 0.0, 0.0, 1.0},
        {0.0, 0.0, 0.0, 0.0, 1.0},
        {0.0, 0.0, 0.0, 0.0, 1.0}};
    motion.Apply(Get<KivSeg>("A"), t);
    tracked.SetTime(t);
    path.SetTime(t);
    Passes({&tracked});
    // At t = 1.5 the first row is x: 1.45 on the segment minus 1.75 on the trajectory, which is
    // -0.3.
    EXPECT_NEAR(tracked.GetPosValues()[0], (1.0 + 0.3 * t) - (1.0 + 0.5 * t), 1e-12);
    // The second row is z, not y: 2.55 minus 0.75 is 1.8. Its rate is -0.6 + 3.0 = 2.4, so the
    // trajectory is subtracted at the velocity level too.
    EXPECT_NEAR(tracked.GetPosValues()[1], (3.0 - 0.2 * t * t) - (3.0 - t * t), 1e-12);
    EXPECT_NEAR(tracked.GetVelValues()[0], 0.3 - 0.5, 1e-12);
    EXPECT_NEAR(tracked.GetVelValues()[1], -0.4 * t + 2.0 * t, 1e-12);
    EXPECT_NEAR(tracked.GetAccValues()[1], -0.4 + 2.0, 1e-12);
    EXPECT_EQ(States(tracked.GetCType()), (std::vector<std::string>{"Soft", "Soft"}));
}

namespace {

// Builds on the application fixture directly and so does not load drivers.kiv: each case brings a
// complete model of its own, and the load is expected to fail in most of them.
class KivKinDriverErrorTest : public drivertest::DriverAppTest {
protected:
    // A model with one driver of the given declaration on the position of a segment.
    std::string LoadDriver(const std::string& driver) {
        // The declaration is placed inside Main, so a driver called D has the full name Main.D in
        // messages. The result is the text of the load error, empty when the model loads.
        return LoadError("Main = {\n"
                         "  KivSeg A = { r0 = {1.0, 2.0, 3.0}; Mass = 1.0; Jii = {1.0, 1.0, 1.0}; };\n"
                         "  KivKinLinear L = { KivRefFrame &F = Main.A; };\n  " +
                         driver + "\n};\n");
    }
};

} // namespace

TEST_F(KivKinDriverErrorTest, SizeErrorsStopTheLoadWithTheirTexts) {
    const std::string wrongCount = "Incorrect number of elements in kinematic constraint specification";
    struct Case {
        const char* driver;
        std::string text;
        const char* object; // the object the message names
    };
    // The number of driven rows is the length of MeasureOrganizer, or the three components of the
    // measure where it is left out. So two velocities are too few and four accelerations too many
    // for a driver on the whole of L. In the case with three velocities and one position, the
    // message must name the position, as the velocities fit.
    const Case cases[] = {
        {"KivKinEqFourierDriver D = { KivKinMeasure &M = Main.L; MeasureOrganizer = {0}; Type = CosSin; "
         "Freq = 1.0; A = {{1.0, 2.0, 3.0}}; B = {{1.0, 2.0}}; };",
         "The same number of Fourier terms, i.e., columns, must be specified in A and B", "'D'"},
        {"KivKinEqFourierDriver D = { KivKinMeasure &M = Main.L; MeasureOrganizer = {0}; Type = Cos; "
         "Freq = 1.0; A = {{1.0}, {2.0}}; B = {{1.0}}; };",
         "The number of rows in the matrix must be the same as the number of driven coordinates", "'D.A'"},
        {"KivKinEqFourierDriver D = { KivKinMeasure &M = Main.L; MeasureOrganizer = {0}; Type = Sin; "
         "Freq = 1.0; A = {{1.0}}; B = {{1.0}, {2.0}}; };",
         "Number of rows in the matrix must be the same as the number of driven coordinates", "'D.B'"},
        {"KivKinEqPolynomialDriver D = { KivKinMeasure &M = Main.L; PolyCoef = {{1.0, 2.0}}; };",
         "The number of rows in the matrix must be the same as the number of driven coordinates",
         "'D.PolyCoef'"},
        {"KivKinDriver D = { KivKinMeasure &M = Main.L; MeasureOrganizer = {0, 1}; "
         "TestTimeFun F = { Coef = {{1.0}, {2.0}, {3.0}}; }; };",
         wrongCount, "'Main.D.F'"},
        {"KivKinDriver D = { KivKinMeasure &M = Main.L; MeasureOrganizer = {0, 1}; "
         "TestTimeFun F = { Coef = {{1.0}, {2.0}}; AsMatrix = 1; }; };",
         wrongCount, "'Main.D.F'"},
        {"KivKinDriver D = { KivKinMeasure &M = Main.L; MeasureOrganizer = {0, 1}; DriverVel0 = {1.0}; };",
         wrongCount, "'Main.D.DriverVel0'"},
        {"KivKinMotion D = { KivKinMeasure &M = Main.L; DriverAcc0 = {1.0, 2.0, 3.0, 4.0}; };", wrongCount,
         "'Main.D.DriverAcc0'"},
        {"KivKinEqSimpleDriver D = { KivKinMeasure &M = Main.L; DriverVel = {1.0, 2.0}; };", wrongCount,
         "'Main.D.DriverVel'"},
        {"KivKinEqSimpleDriver D = { KivKinMeasure &M = Main.L; DriverVel = {0.0, 0.0, 0.0}; DriverPos = "
         "{1.0}; };",
         wrongCount, "'Main.D.DriverPos'"},
        // The marker's trajectory gives three values, whatever rows it drives.
        {"KivKinDriverMarker D = { KivRefFrame &F = Main.A; MeasureOrganizer = {0, 1}; "
         "TestTimeFun Traj = { Coef = {{1.0}, {2.0}}; }; };",
         "The parameter function has an incorrect dimension", "'D.Linear'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver);
        const std::string text = LoadDriver(c.driver);
        // Stops at a model that loaded, with a clear message, instead of reporting two failed
        // searches in an empty text.
        ASSERT_FALSE(text.empty()) << "the model loaded";
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
        // The name is searched with its quotes, so 'D' does not match a message about 'D.A' or
        // 'D.B'.
        EXPECT_NE(text.find(std::string(c.object)), std::string::npos) << text;
    }
    // The sizes that fit load.
    for (const char* fits :
         {"KivKinDriver D = { KivKinMeasure &M = Main.L; MeasureOrganizer = {0, 1}; "
          "TestTimeFun F = { Coef = {{1.0}, {2.0}}; }; DriverVel0 = {1.0, 0.0}; };",
          "KivKinDriverMarker D = { KivRefFrame &F = Main.A; MeasureOrganizer = {0, 1}; "
          "TestTimeFun Traj = { Coef = {{1.0}, {2.0}, {3.0}}; }; };",
          "KivKinEqSimpleDriver D = { KivKinMeasure &M = Main.L; DriverVel = {0.0, 0.0, 0.0}; };"}) {
        // The counterparts of the refused cases: two function values for two rows, three
        // trajectory values although the marker drives two rows, and three velocities for the
        // whole measure. They guard against a check that refuses too much.
        SCOPED_TRACE(fits);
        EXPECT_EQ(LoadDriver(fits), "");
    }
}

// Looks the texts up in the class descriptors, without any model object, so it covers what the
// registered classes say about their members.
TEST_F(KivKinDriverTest, DriverMembersCarryTheirDocumentation) {
    struct Case {
        const char* className;
        const char* name;
        KivMemberDocKind kind;
        const char* text;
    };
    // Used for two classes: asking the simple driver for its Reaction must give the same text as
    // asking the general driver.
    const char* reaction =
        "Reaction forces associated with the driving constraints, i.e., the driver actuator "
        "forces in a general sense.";
    // The kind is part of the question: a lookup may be for a member, for a class expected as a
    // member, or for a state of an enumeration. Texts are compared whole, so a change to the
    // wording in a class needs the same change here.
    const Case cases[] = {
        {"KivKinEqDriver", "Reaction", KivMemberDocKind::Member, reaction},
        {"KivKinEqSimpleDriver", "Reaction", KivMemberDocKind::Member, reaction},
        {"KivKinEqSimpleDriver", "DriverPos", KivMemberDocKind::Member,
         "Positions of the driven coordinates at t=0;"},
        {"KivKinDriver", "KivParamFun", KivMemberDocKind::ExpectedMemberClass,
         "Parameter functions (single input parameter), used as time-dependent kinematical driver "
         "functions."},
        {"KivKinDriver", "DriverAcc", KivMemberDocKind::Member,
         "Current second time-derivative value of the driver function."},
        {"KivKinMotion", "DriverPos0", KivMemberDocKind::Member, "Initial position at time zero."},
        {"KivKinDriverMarker", "KivRefFrame", KivMemberDocKind::ExpectedMemberClass,
         "Point (referende-frame) that are defining the marker's location on the model."},
        {"KivKinEqFourierDriver", "Freq", KivMemberDocKind::Member, "Fundamental frequency in Hz."},
        {"KivKinEqPolynomialDriver", "PolyCoef", KivMemberDocKind::Member,
         "Matrix of polynomial coefficients, each row specifies a polynomial function for one component of "
         "the "
         "measure."},
        {"KivKinEqInterPolDriver", "Type", KivMemberDocKind::Member, "Interpolation type."},
        {"KivEnumFourierSerieType", "Cos", KivMemberDocKind::EnumerationState,
         "Cosine terms with phase shift."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.className) + "." + c.name);
        const KivRuntimeClass* descriptor = ALibraryRegistry::Instance().FindCreatable(c.className);
        // Fatal, since the descriptor is dereferenced on the next line.
        ASSERT_NE(descriptor, nullptr);
        EXPECT_EQ(descriptor->FindMemberDocumentation(c.name, c.kind), c.text);
    }
}
