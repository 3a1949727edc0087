// The trajectory-relative linear measure in loaded models: positions without and with trajectory
// functions, a trajectory placed by a turned frame, the turning-axes terms of its rates against
// central differences along an analytic motion, frame Jacobians against the velocity's response,
// and the refusal of trajectory functions that do not give three values.

#include "KivModelLib/tests/MechTestSupport.h"
#include "KivModelLib/tests/SegmentMotion.h"

#include "KivModelLib/mechanics/KivKinLinear2.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivStd/functions/KivParamFun.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/ObjectMessages.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using mechtest::SegmentMotion;
using mechtest::Values;
using mechtest::Vec;
using mechtest::Vec3;

// A trajectory for the tests: Offset + Rate·t + Curve·sin(t), of the shape of Offset; the
// derivatives follow exactly.
class TestTrajectory : public KivParamFun {
public:
    // The function becomes a member of the owner through the base constructor, which is how the
    // measure finds it; the tests keep no pointer. The name takes the owner's member count, so
    // functions added one after another get different names.
    TestTrajectory(KivFolder* owner, std::vector<double> offset, std::vector<double> rate = {},
                   std::vector<double> curve = {})
        : KivParamFun(owner, ACollectedStr::Collect("Trajectory" + std::to_string(owner->GetMemberCount())),
                      MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal)),
          offset(std::move(offset)), rate(std::move(rate)), curve(std::move(curve)) {
        // The parameters have the same names as the fields and were moved from, so this-> is
        // needed to reach the fields. Filling up with zeros lets the evaluation index all three
        // vectors by the size of offset, also when rate or curve was left out.
        this->rate.resize(this->offset.size(), 0.0);
        this->curve.resize(this->offset.size(), 0.0);
        // This declared size is what the measure's dimension check goes by, so an offset of two or
        // four values makes a function that must be refused.
        SetOutputSizes({static_cast<std::int32_t>(this->offset.size())});
        // The test class has no runtime class of its own and presents itself as a KivParamFun.
        SetRuntimeClass(KivParamFun::GetRuntimeClass());
    }
    void Evaluate(double* out, double t) override { EvaluateDerivative(out, t, 0); }
    // Order 0 is the value and 1 the first derivative; any other order gives the second, so
    // callers may ask for no more than 2. With offset 1, rate 0.5, curve 0 and t = 2 the three are
    // 2, 0.5 and 0.
    void EvaluateDerivative(double* out, double t, int order) override {
        for (std::size_t i = 0; i < offset.size(); ++i) {
            const double s = std::sin(t), c = std::cos(t);
            out[i] = order == 0   ? offset[i] + rate[i] * t + curve[i] * s
                     : order == 1 ? rate[i] + curve[i] * c
                                  : -curve[i] * s;
        }
    }

    std::vector<double> offset, rate, curve;
};

// Moves and turns the segment smoothly in time, so the differences below also see the terms that
// come from turning axes.
const SegmentMotion kMoving{
    {{0.2, 0.3, 0.1, 0.0, 1.0}, {-0.1, 0.0, 0.0, 0.2, 1.0}, {0.5, -0.1, 0.0, 0.3, 0.7}},
    {0.3, 0.5, 0.0, 0.1, 1.3},
    {0.2, -0.4, 0.1, 0.0, 1.0},
    {-0.1, 0.0, 0.0, 0.6, 0.8}};

class KivKinLinear2Test : public mechtest::MeasureTest {
protected:
    void SetUp() override {
        MeasureTest::SetUp();
        // Load gives back an error or nothing, so an empty result is success. The log goes into
        // the failure text to show why a load stopped.
        ASSERT_FALSE(Load(CopyFixture("linear2.kiv")).has_value()) << log.Text();
    }
    KivKinLinear2& Measure(const char* name) {
        auto* measure = dynamic_cast<KivKinLinear2*>(Find(name));
        EXPECT_NE(measure, nullptr) << name;
        return *measure;
    }
    // The time is set before the passes because the trajectory functions are evaluated at it
    // during them.
    static void Step(KivKinLinear2& measure, double t) {
        measure.SetTime(t);
        mechtest::UpdatePasses(measure);
    }
    static Vec Elements(const KivVec3& member) {
        const double* data = member.Data().DoubleElements();
        return {data[0], data[1], data[2]};
    }
};

// The sizes are compared first so that the loop cannot read past the shorter vector. The assertion
// leaves only this function, not the calling test.
void ExpectMeasureNear(const Vec& actual, const Vec& expected, double tolerance) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

} // namespace

TEST_F(KivKinLinear2Test, PositionsWithAndWithoutATrajectory) {
    KivKinLinear2& plain = Measure("Plain");
    ASSERT_EQ(plain.GetDim(), 3);
    Step(plain, 0.0);
    // With no functions the trajectory is zero and the measure is the plain position of its frame.
    EXPECT_EQ(Values(plain, &KivKinMeasureBase::GetPos), (Vec{1.0, 2.0, 3.0}));
    EXPECT_EQ(Elements(plain.GetTrajectoryPosMember()), (Vec{0.0, 0.0, 0.0}));

    // A constant trajectory at the frame's own position must cancel it, at any time.
    new TestTrajectory(&plain, {1.0, 2.0, 3.0});
    ASSERT_EQ(plain.GetTrajectoryFunctionCount(), 1);
    // The dimension check runs at this moment. Three values pass, so nothing may be thrown.
    EXPECT_NO_THROW(plain.EvaluateMembersAtMoment(EvalMoment::DesignVar));
    for (const double t : {0.0, 2.5}) {
        Step(plain, t);
        EXPECT_EQ(Elements(plain.GetTrajectoryPosMember()), (Vec{1.0, 2.0, 3.0}));
        EXPECT_EQ(Values(plain, &KivKinMeasureBase::GetPos), (Vec{0.0, 0.0, 0.0}));
    }

    // The trajectory is the sum of the functions.
    new TestTrajectory(&plain, {0.0, 0.0, 0.0}, {0.5, 0.0, -1.0});
    // At t = 2 the sum is (1 + 0.5·2, 2, 3 − 1·2) = (2, 2, 1), and the position is (1, 2, 3) − (2,
    // 2, 1) = (−1, 0, 2).
    Step(plain, 2.0);
    EXPECT_EQ(Elements(plain.GetTrajectoryPosMember()), (Vec{2.0, 2.0, 1.0}));
    EXPECT_EQ(Elements(plain.GetTrajectoryVelMember()), (Vec{0.5, 0.0, -1.0}));
    EXPECT_EQ(Values(plain, &KivKinMeasureBase::GetPos), (Vec{-1.0, 0.0, 2.0}));
    // The frame is at rest, so the velocity is the trajectory's rate with its sign turned.
    EXPECT_EQ(Values(plain, &KivKinMeasureBase::GetVel), (Vec{-0.5, 0.0, 1.0}));
}

TEST_F(KivKinLinear2Test, ATurnedPlacementMovesAndTurnsTheTrajectory) {
    KivKinLinear2& placed = Measure("Placed");
    // The expected values are those of a quarter turn about z and a shift by (10, 0, 0): the point
    // (1, 0, 0) turns to (0, 1, 0) and moves to (10, 1, 0), while the rate (0, 2, 0) only turns to
    // (−2, 0, 0).
    new TestTrajectory(&placed, {1.0, 0.0, 0.0}, {0.0, 2.0, 0.0});
    Step(placed, 0.0);
    ExpectMeasureNear(Elements(placed.GetTrajectoryPosMember()), {10.0, 1.0, 0.0}, 1e-12);
    // Rates are turned, not moved.
    ExpectMeasureNear(Elements(placed.GetTrajectoryVelMember()), {-2.0, 0.0, 0.0}, 1e-12);
    // The frame at (1, 2, 3) less the placed trajectory (10, 1, 0).
    ExpectMeasureNear(Values(placed, &KivKinMeasureBase::GetPos), {-9.0, 1.0, 3.0}, 1e-12);
}

TEST_F(KivKinLinear2Test, TurningAxesAddTheirTermsToTheVelocity) {
    // Frame turning about z at 1 rad/s at (1, 0, 0), the trajectory fixed at the origin.
    auto* turning = dynamic_cast<KivSeg*>(Find("Turning"));
    ASSERT_NE(turning, nullptr);
    const double q[7] = {1.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0};
    // Three components of velocity, then three of angular velocity: only ω = (0, 0, 1) is set, so
    // any velocity the measure shows comes from its axes turning.
    const double v[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 1.0};
    turning->SetPosCoordinates(q);
    turning->SetVelCoordinates(v);
    KivKinLinear2& local = Measure("Local");
    // The frame's axes coincide with the fixed ones at this instant, so the expected vectors can
    // be written down without turning them.
    Step(local, 0.0);
    ExpectMeasureNear(Values(local, &KivKinMeasureBase::GetPos), {1.0, 0.0, 0.0}, 1e-15);
    // d-dot = 0, so Vel = −ω × d = −(0, 1, 0).
    ExpectMeasureNear(Values(local, &KivKinMeasureBase::GetVel), {0.0, -1.0, 0.0}, 1e-15);
    // Acc = ω × (ω × d) = (−1, 0, 0).
    ExpectMeasureNear(Values(local, &KivKinMeasureBase::GetAcc), {-1.0, 0.0, 0.0}, 1e-15);
}

TEST_F(KivKinLinear2Test, RatesAndJacobiansAlongAMotion) {
    auto* moving = dynamic_cast<KivSeg*>(Find("Moving"));
    ASSERT_NE(moving, nullptr);
    KivKinLinear2& follow = Measure("Follow");
    // All three parts are nonzero, so the trajectory contributes to the position, the velocity and
    // the acceleration.
    new TestTrajectory(&follow, {0.3, -0.2, 0.1}, {0.1, 0.4, -0.3}, {0.5, -0.6, 0.2});
    // The segment is moved before the passes run, so that they compute from its new coordinates.
    const auto at = [&](double t) {
        kMoving.Apply(*moving, t);
        Step(follow, t);
    };
    // Small enough for first differences to agree within 1e-7; the second difference divides by h²
    // = 1e-8, which magnifies round-off and calls for the wider tolerance.
    const double h = 1e-4;
    for (const double t : {0.3, 1.1}) {
        SCOPED_TRACE(t);
        at(t);
        const Vec pos = Values(follow, &KivKinMeasureBase::GetPos);
        const Vec vel = Values(follow, &KivKinMeasureBase::GetVel);
        const Vec acc = Values(follow, &KivKinMeasureBase::GetAcc);
        at(t + h);
        const Vec posPlus = Values(follow, &KivKinMeasureBase::GetPos);
        const Vec velPlus = Values(follow, &KivKinMeasureBase::GetVel);
        at(t - h);
        const Vec posMinus = Values(follow, &KivKinMeasureBase::GetPos);
        const Vec velMinus = Values(follow, &KivKinMeasureBase::GetVel);
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(vel[k], (posPlus[k] - posMinus[k]) / (2 * h), 1e-7);
            EXPECT_NEAR(acc[k], (posPlus[k] - 2 * pos[k] + posMinus[k]) / (h * h), 1e-4);
            EXPECT_NEAR(acc[k], (velPlus[k] - velMinus[k]) / (2 * h), 1e-7);
        }
        // The frame Jacobian against differences of the velocity in the frame's velocities.
        at(t);
        // Computed after the return to t, as the differences ended at t − h.
        follow.ComputeJacobians();
        // One frame means one block of three rows by six columns, which the indexing below relies
        // on.
        ASSERT_EQ(follow.GetDepRefFrames().size(), 1u);
        KivRefFrame& frame = *follow.GetDepRefFrames()[0];
        const double* jacobian = follow.GetJacobians();
        for (int c = 0; c < 6; ++c) {
            // Columns 0 to 2 belong to the frame's velocity and 3 to 5 to its angular velocity, so
            // column 4 is component 1 of omega. The frame hands out its state as const, and the
            // test writes into it directly.
            auto* velocity = const_cast<double*>(c < 3 ? frame.GetVelocity() : frame.GetOmega());
            const double saved = velocity[c % 3];
            Vec response[2];
            for (int side = 0; side < 2; ++side) {
                // The velocity is linear in the frame's rates, so steps of +0.5 and −0.5 make a
                // difference over exactly 1: it is the column itself, with no division and no
                // truncation error, which allows 1e-12.
                velocity[c % 3] = saved + (side == 0 ? 0.5 : -0.5);
                // Called directly rather than through a new pass, so that it works from the rate
                // just written.
                follow.ComputeVel();
                response[side] = Values(follow, &KivKinMeasureBase::GetVel);
            }
            // Put back so that the next column, and the next time, start from the frame's own
            // rates.
            velocity[c % 3] = saved;
            for (std::size_t k = 0; k < 3; ++k)
                EXPECT_NEAR(jacobian[k * 6 + static_cast<std::size_t>(c)], response[0][k] - response[1][k],
                            1e-12)
                    << "column " << c << " component " << k;
        }
    }
}

TEST_F(KivKinLinear2Test, EveryTrajectoryFunctionMustGiveThreeValues) {
    // Each inner vector becomes the offset of one constant function, so its length is the size the
    // function declares.
    struct Case {
        const char* what;
        std::vector<std::vector<double>> functions;
        bool refused;
    };
    // The wrong size stands first, second and last in turn, so a check that looked only at the
    // first function would be caught.
    const Case cases[] = {
        {"one of three", {{1, 2, 3}}, false},
        {"three and three", {{1, 2, 3}, {4, 5, 6}}, false},
        {"first of two", {{1, 2}}, true},
        {"second of four after a good one", {{1, 2, 3}, {1, 2, 3, 4}}, true},
        {"a scalar after two good ones", {{1, 2, 3}, {0, 0, 1}, {7}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a measure with no functions.
        Close();
        ASSERT_FALSE(Load(CopyFixture("linear2.kiv")).has_value());
        KivKinLinear2& fresh = Measure("Plain");
        for (const auto& values : c.functions)
            new TestTrajectory(&fresh, values);
        // Accepted cases end here; the sum below is checked for the refused ones.
        if (!c.refused) {
            EXPECT_NO_THROW(fresh.EvaluateMembersAtMoment(EvalMoment::DesignVar));
            continue;
        }
        // Caught by hand instead of with EXPECT_THROW because the message is examined too.
        try {
            fresh.EvaluateMembersAtMoment(EvalMoment::DesignVar);
            ADD_FAILURE() << "not refused";
        } catch (const AUsrIO::AStdUsrMsg& error) {
            EXPECT_NE(error.ToString().find("The parameter function has an incorrect dimension"),
                      std::string::npos)
                << error.ToString();
        }
        // Even unchecked, a function of another size never reaches the three elements: the
        // trajectory is the sum of the others.
        Step(fresh, 1.0);
        // For two, four and one values the expected sums are (0, 0, 0), (1, 2, 3) and (1, 2, 4):
        // the last is (1, 2, 3) + (0, 0, 1) without the scalar.
        Vec expected{0.0, 0.0, 0.0};
        for (const auto& values : c.functions)
            if (values.size() == 3)
                for (std::size_t k = 0; k < 3; ++k)
                    expected[k] += values[k];
        EXPECT_EQ(Elements(fresh.GetTrajectoryPosMember()), expected);
    }
}

TEST_F(KivKinLinear2Test, FrameCountErrorsStopTheLoad) {
    // The set-up has already loaded linear2.kiv, which must be closed before another model is
    // loaded.
    Close();
    // The measure takes exactly one frame, so the cases lie on either side: none and two.
    const char* models[] = {
        "Main = { KivKinLinear2 NoFrame = { }; };\n",
        "Main = { KivFixedRefFrame A = { }; KivFixedRefFrame B = { };\n"
        "  KivKinLinear2 Two = { KivRefFrame &A = Main.A; KivRefFrame &B = Main.B; }; };\n",
    };
    int index = 0;
    for (const char* model : models) {
        SCOPED_TRACE(model);
        const std::string file = "linear2_error" + std::to_string(index++) + ".kiv";
        filetest::WriteFile(folder / file, model);
        const auto error = Load((folder / file).string());
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->ToString().find("KivRefFrame"), std::string::npos) << error->ToString();
        // The error must be about the number of frames. An error that names KivRefFrame only
        // because a reference was used wrongly would otherwise pass the check above.
        EXPECT_EQ(error->ToString().find("Illegal use"), std::string::npos) << error->ToString();
        Close();
    }
}
