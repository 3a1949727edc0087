// The polyline measure in a loaded model: lengths, rates and frame Jacobians of a table of
// polylines (two points, reversed, a frame listed twice, collinear points, points moving
// together), its rates against differences of its length along an analytic motion, and a segment
// of length 0, whose rates stay finite with one warning per analysis.

#include "KivModelLib/tests/MechTestSupport.h"
#include "KivModelLib/tests/SegmentMotion.h"

#include "KivModelLib/wrapping/KivKinPLine.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using mechtest::kMotionA;
using mechtest::kMotionB;
using mechtest::Vec3;

// Evaluates polyline measures of a loaded model at chosen times and compares length, rates and
// Jacobians with values computed independently. LoadModel has to run first, because At moves the
// two segments it stores. At then runs the measure's passes, and Read and ComputeJacobians give
// values for the time of that call. The segments are shared by the measures, so the last At
// decides where the frames are. Warnings are checked through the log, which Count searches from
// its beginning.
class KivKinPLineTest : public mechtest::MechAppTest {
protected:
    void LoadModel() {
        const auto failure = Load(CopyFixture("pline.kiv"));
        ASSERT_FALSE(failure.has_value()) << failure->ToString();
        segA = dynamic_cast<KivSeg*>(Find("A"));
        segB = dynamic_cast<KivSeg*>(Find("B"));
        ASSERT_NE(segA, nullptr);
        ASSERT_NE(segB, nullptr);
    }
    KivKinPLine* Measure(const char* name) { return dynamic_cast<KivKinPLine*>(Find(name)); }
    const double* FramePos(const char* name) { return dynamic_cast<KivRefFrame*>(Find(name))->GetPosition(); }
    // Both segments at time t, then the measure's passes.
    void At(KivKinPLine& measure, double t) {
        // Both motions are applied before the first pass, since the length can depend on both
        // segments. The global stamp advances ahead of each pass, and the passes run from position
        // through velocity to acceleration, the order in which each derivative needs the one
        // before.
        kMotionA.Apply(*segA, t);
        kMotionB.Apply(*segB, t);
        ++gMechUpdateStamp;
        measure.UpdatePos();
        ++gMechUpdateStamp;
        measure.UpdateVel();
        ++gMechUpdateStamp;
        measure.UpdateAcc();
    }
    struct Values {
        double pos, vel, acc;
    };
    static Values Read(const KivKinPLine& measure) {
        Values v{};
        measure.GetPos(&v.pos);
        measure.GetVel(&v.vel);
        measure.GetAcc(&v.acc);
        return v;
    }
    // Occurrences add up over the whole test, the load included, so a later count means something
    // only against an earlier one.
    int Count(const std::string& text) const {
        const std::string all = log.Text();
        int n = 0;
        for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }

    KivSeg* segA = nullptr;
    KivSeg* segB = nullptr;
};

double PositionDistance(const double* a, const double* b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

TEST_F(KivKinPLineTest, LengthsRatesAndJacobianBlocksOfTheTable) {
    LoadModel();
    const double t = 0.7;
    KivKinPLine* two = Measure("Two");
    ASSERT_NE(two, nullptr);
    At(*two, t);
    const double* p = FramePos("A.P");
    const double* q = FramePos("B.P");
    const double d = PositionDistance(p, q);
    Vec3 u{}, relVel{};
    const double* vp = dynamic_cast<KivRefFrame*>(Find("A.P"))->GetVelocity();
    const double* vq = dynamic_cast<KivRefFrame*>(Find("B.P"))->GetVelocity();
    double rate = 0.0;
    // u points from A.P to B.P. Only relative velocity along the line changes the length, so the
    // expected rate is u · (vq − vp); the part across the line turns it without stretching it.
    for (std::size_t i = 0; i < 3; ++i) {
        u[i] = (q[i] - p[i]) / d;
        relVel[i] = vq[i] - vp[i];
        rate += u[i] * relVel[i];
    }
    const Values twoValues = Read(*two);
    EXPECT_NEAR(twoValues.pos, d, 1e-14);
    EXPECT_NEAR(twoValues.vel, rate, 1e-13);
    EXPECT_EQ(two->GetDim(), 1);
    EXPECT_EQ(two->GetPointCount(), 2);
    EXPECT_EQ(two->GetSegmentCount(), 1);

    struct Case {
        const char* name;
        int frames;         // Jacobian blocks
        int points;         // via points
        double lengthOfTwo; // the length as multiple of Two's, or 0 to skip
        // The linear Jacobian block of A.P and B.P as multiples of u.
        double blockP, blockQ;
    };
    // A frame has one Jacobian block however often it is listed, and the block sums the
    // contributions of the segments it ends. Twice covers the distance two times, so its three
    // points give two frames, length 2d and blocks −2u and 2u. Reversed keeps the signs of Two,
    // because moving A.P along u shortens the line whichever end is listed first. Repeated has an
    // empty segment that contributes nothing.
    const Case cases[] = {
        {"Two", 2, 2, 1.0, -1.0, 1.0},
        {"Reversed", 2, 2, 1.0, -1.0, 1.0},
        {"Twice", 2, 3, 2.0, -2.0, 2.0},
        {"Repeated", 2, 3, 1.0, -1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KivKinPLine* measure = Measure(c.name);
        ASSERT_NE(measure, nullptr);
        At(*measure, t);
        EXPECT_EQ(measure->GetPointCount(), c.points);
        EXPECT_EQ(measure->GetSegmentCount(), c.points - 1);
        ASSERT_EQ(static_cast<int>(measure->GetDepRefFrames().size()), c.frames);
        const Values v = Read(*measure);
        EXPECT_NEAR(v.pos, c.lengthOfTwo * twoValues.pos, 1e-13);
        EXPECT_NEAR(v.vel, c.lengthOfTwo * twoValues.vel, 1e-12);
        EXPECT_NEAR(v.acc, c.lengthOfTwo * twoValues.acc, 1e-11);
        measure->ComputeJacobians();
        // Exact equality: computing the Jacobians must leave the velocity already evaluated
        // untouched.
        EXPECT_EQ(Read(*measure).vel, v.vel);
        const double* jacobians = measure->GetJacobians();
        for (int f = 0; f < c.frames; ++f) {
            const KivRefFrame* frame = measure->GetDepRefFrames()[static_cast<std::size_t>(f)];
            // Chosen by frame, not by index, so the check does not depend on the order of the
            // blocks.
            const double factor = frame == Find("A.P") ? c.blockP : c.blockQ;
            for (std::size_t i = 0; i < 3; ++i) {
                EXPECT_NEAR(jacobians[6 * f + i], factor * u[i], 1e-12) << "frame " << f << " column " << i;
                // Columns 3 to 5 multiply the frame's omega. They are exactly 0 because the via
                // points are the frames' own origins, which a turn about them does not move.
                EXPECT_EQ(jacobians[6 * f + 3 + i], 0.0) << "frame " << f << " column " << i + 3;
            }
        }
    }

    // Collinear fixed points: the segments add up; nothing moves.
    KivKinPLine* collinear = Measure("Collinear");
    ASSERT_NE(collinear, nullptr);
    At(*collinear, t);
    const Values c = Read(*collinear);
    EXPECT_NEAR(c.pos, 3.0 + 6.0, 1e-14);
    EXPECT_EQ(c.vel, 0.0);
    EXPECT_EQ(c.acc, 0.0);
    EXPECT_NEAR(collinear->GetSegmentLengths()[0], 3.0, 1e-14);
    EXPECT_NEAR(collinear->GetSegmentLengths()[1], 6.0, 1e-14);

    // Points of one segment move rigidly together: constant length, no rate, no acceleration,
    // at several instants of a motion that turns about every axis.
    KivKinPLine* rigid = Measure("Rigid");
    ASSERT_NE(rigid, nullptr);
    At(*rigid, 0.0);
    const double length = Read(*rigid).pos;
    // A length of 0 would also stay constant, so the check below needs a real distance.
    EXPECT_GT(length, 0.1);
    for (const double time : {0.4, 1.3, 2.9}) {
        At(*rigid, time);
        const Values r = Read(*rigid);
        EXPECT_NEAR(r.pos, length, 1e-13);
        EXPECT_NEAR(r.vel, 0.0, 1e-13);
        EXPECT_NEAR(r.acc, 0.0, 1e-12);
    }
}

TEST_F(KivKinPLineTest, RatesAndJacobiansFollowTheMotion) {
    LoadModel();
    // Rounding of about 2e-16 is divided by 2h in a first difference, giving 1e-12, but by h² =
    // 1e-8 in the second difference, giving 2e-8. Hence the looser 1e-4 there, and the further
    // check of the acceleration against velocities at 1e-7.
    const double h = 1e-4;
    for (const char* name : {"Two", "Twice", "Route"}) {
        SCOPED_TRACE(name);
        KivKinPLine* measure = Measure(name);
        ASSERT_NE(measure, nullptr);
        for (const double t : {0.3, 1.1, 2.0}) {
            SCOPED_TRACE(t);
            At(*measure, t);
            const Values v = Read(*measure);
            At(*measure, t + h);
            const Values plus = Read(*measure);
            At(*measure, t - h);
            const Values minus = Read(*measure);
            EXPECT_NEAR(v.vel, (plus.pos - minus.pos) / (2 * h), 1e-7 * (1 + std::fabs(v.vel)));
            EXPECT_NEAR(v.acc, (plus.pos - 2 * v.pos + minus.pos) / (h * h), 1e-4 * (1 + std::fabs(v.acc)));
            EXPECT_NEAR(v.acc, (plus.vel - minus.vel) / (2 * h), 1e-7 * (1 + std::fabs(v.acc)));

            // The Jacobian blocks times the frame velocities give the velocity.
            At(*measure, t);
            // At was repeated because the last evaluation left the segments at t − h; the frame
            // velocities read below must belong to the same time as v.vel.
            measure->ComputeJacobians();
            const double* jacobians = measure->GetJacobians();
            double fromJacobians = 0.0;
            const std::vector<KivRefFrame*>& frames = measure->GetDepRefFrames();
            for (std::size_t f = 0; f < frames.size(); ++f)
                for (std::size_t i = 0; i < 3; ++i)
                    fromJacobians += jacobians[6 * f + i] * frames[f]->GetVelocity()[i] +
                                     jacobians[6 * f + 3 + i] * frames[f]->GetOmega()[i];
            EXPECT_NEAR(fromJacobians, v.vel, 1e-12);
        }
    }
}

TEST_F(KivKinPLineTest, ViaPointsAtOnePositionKeepTheRatesFiniteAndWarnOncePerAnalysis) {
    LoadModel();
    const std::string warning =
        "Two consecutive via points of the polyline are at the same position (segment 1)";
    KivKinPLine* repeated = Measure("Repeated");
    KivKinPLine* two = Measure("Two");
    ASSERT_NE(repeated, nullptr);
    // The load's evaluation warned already; a new analysis re-arms the warning.
    EXPECT_EQ(Count(warning), 1);
    repeated->ClearUpdateStamps();
    const int before = Count(warning);
    At(*repeated, 1.2);
    At(*two, 1.2);
    const Values r = Read(*repeated);
    const Values w = Read(*two);
    // The direction of a segment of length 0 would be 0/0, a NaN that would spread into the sums
    // over the segments.
    EXPECT_TRUE(std::isfinite(r.vel) && std::isfinite(r.acc));
    // Index 0 here is the segment that the message counts as segment 1.
    EXPECT_EQ(repeated->GetSegmentLengths()[0], 0.0);
    // The empty segment adds nothing: the rates are those of the other segment.
    EXPECT_NEAR(r.pos, w.pos, 1e-14);
    EXPECT_NEAR(r.vel, w.vel, 1e-13);
    EXPECT_NEAR(r.acc, w.acc, 1e-12);
    EXPECT_EQ(Count(warning), before + 1);
    EXPECT_NE(log.Text().find("The rates of change of that segment's length are reported as 0."),
              std::string::npos);
    At(*repeated, 1.3);
    repeated->ComputeJacobians();
    // Another time and the Jacobians still belong to the same analysis, so the count stays. The
    // ClearUpdateStamps that follows lets the warning appear once more, giving before + 2.
    EXPECT_EQ(Count(warning), before + 1);
    repeated->ClearUpdateStamps();
    At(*repeated, 1.4);
    EXPECT_EQ(Count(warning), before + 2);
}

TEST_F(KivKinPLineTest, OneViaPointIsAMissingMember) {
    // This load is meant to fail: one point makes no segment, and the message has to name the type
    // of the missing member.
    const auto message = Load(CopyFixture("pline_one.kiv"));
    ASSERT_TRUE(message.has_value());
    EXPECT_NE(message->ToString().find("KivRefFrame"), std::string::npos) << message->ToString();
}

} // namespace
