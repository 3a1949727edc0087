// Every coordinate type of the linear and rotational measures along an analytic motion of two
// segments: velocities and accelerations against central differences of the positions, the
// probed frame Jacobians against differences of the velocity under frame-velocity changes, the
// segment blocks against the velocity's response to each velocity coordinate of the segments,
// the force-at-point records of a measure between two frames of one segment, and the Jacobians
// derived from the measures' own formulas against the probed ones.

#include "KivModelLib/tests/MechTestSupport.h"
#include "KivModelLib/tests/SegmentMotion.h"

#include "KivModelLib/mechanics/KivKinLinear.h"
#include "KivModelLib/mechanics/KivKinRotational.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "Kivlang/KivConfigFolder.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivSwitchVar.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using mechtest::Add;
using mechtest::Cross;
using mechtest::Smooth;
using mechtest::Times;
using mechtest::TransposeTimes;
using mechtest::Vec;
using mechtest::Vec3;

using mechtest::Values;

class KivKinMeasureMotionTest : public mechtest::MeasureTest {
protected:
    void SetUp() override {
        MeasureTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(LoadMoving("motion.kiv"));
    }
};

const char* const kMeasures[] = {
    "Cartesian1",   "Cartesian2",   "CartesianRef0", "CartesianRef1", "SameSegment",
    "LineLine",     "LineLineEnd",  "LineLine1",     "Spherical1",    "Spherical2",
    "Cylindrical1", "Cylindrical2", "AxesAngles1",   "AxesAngles2",   "EulerAngles2",
    "RotVector1",   "RotVector2",   "EulerParam1",   "EulerParam2",   "Planar2",
    "Planar1",      "DirCosines2",  "DirCosines1",   "AngVelLocal2",  "AngVelGlobal2",
};

TEST_F(KivKinMeasureMotionTest, RatesJacobiansAndSegmentBlocksOfEveryType) {
    const double h = 1e-4;
    for (const char* name : kMeasures) {
        SCOPED_TRACE(name);
        auto* measure = dynamic_cast<KivKinMeasureReal*>(Find(name));
        ASSERT_NE(measure, nullptr);
        const bool angularVelocity = std::string(name).rfind("AngVel", 0) == 0;
        const auto n = static_cast<std::size_t>(measure->GetDim());
        ASSERT_GT(n, 0u);
        for (const double t : {0.3, 1.1, 2.0}) {
            SCOPED_TRACE(t);
            At(*measure, t);
            measure->StoreApproxPos();
            const Vec pos = Values(*measure, &KivKinMeasureBase::GetPos);
            const Vec vel = Values(*measure, &KivKinMeasureBase::GetVel);
            const Vec acc = Values(*measure, &KivKinMeasureBase::GetAcc);
            At(*measure, t + h);
            const Vec posPlus = Values(*measure, &KivKinMeasureBase::GetPos);
            const Vec velPlus = Values(*measure, &KivKinMeasureBase::GetVel);
            At(*measure, t - h);
            const Vec posMinus = Values(*measure, &KivKinMeasureBase::GetPos);
            const Vec velMinus = Values(*measure, &KivKinMeasureBase::GetVel);
            for (std::size_t k = 0; k < n; ++k) {
                ASSERT_TRUE(std::isfinite(pos[k]) && std::isfinite(vel[k]) && std::isfinite(acc[k]));
                if (!angularVelocity) {
                    EXPECT_NEAR(vel[k], (posPlus[k] - posMinus[k]) / (2 * h), 1e-6 * (1 + std::fabs(vel[k])))
                        << "component " << k;
                    EXPECT_NEAR(acc[k], (posPlus[k] - 2 * pos[k] + posMinus[k]) / (h * h),
                                1e-4 * (1 + std::fabs(acc[k])))
                        << "component " << k;
                }
                EXPECT_NEAR(acc[k], (velPlus[k] - velMinus[k]) / (2 * h), 1e-6 * (1 + std::fabs(acc[k])))
                    << "component " << k;
            }

            // Frame Jacobians: probed at t, against the velocity's response to each frame's
            // velocity, and together they give the velocity itself.
            At(*measure, t);
            measure->ComputeJacobians();
            EXPECT_EQ(Values(*measure, &KivKinMeasureBase::GetVel), vel);
            const std::vector<KivRefFrame*>& frames = measure->GetDepRefFrames();
            const double* jacobians = measure->GetJacobians();
            Vec fromJacobians(n, 0.0);
            const double delta = 0.5;
            for (std::size_t f = 0; f < frames.size(); ++f) {
                for (int c = 0; c < 6; ++c) {
                    double* velocity =
                        const_cast<double*>(c < 3 ? frames[f]->GetVelocity() : frames[f]->GetOmega());
                    const double saved = velocity[c % 3];
                    for (std::size_t k = 0; k < n; ++k)
                        fromJacobians[k] += jacobians[(f * n + k) * 6 + static_cast<std::size_t>(c)] * saved;
                    velocity[c % 3] = saved + delta;
                    measure->ComputeVel();
                    const Vec plus = Values(*measure, &KivKinMeasureBase::GetVel);
                    velocity[c % 3] = saved - delta;
                    measure->ComputeVel();
                    const Vec minus = Values(*measure, &KivKinMeasureBase::GetVel);
                    velocity[c % 3] = saved;
                    for (std::size_t k = 0; k < n; ++k)
                        EXPECT_NEAR(jacobians[(f * n + k) * 6 + static_cast<std::size_t>(c)],
                                    (plus[k] - minus[k]) / (2 * delta), 1e-9)
                            << "frame " << f << " column " << c << " component " << k;
                }
            }
            measure->ComputeVel();
            for (std::size_t k = 0; k < n; ++k)
                EXPECT_NEAR(fromJacobians[k], vel[k], 1e-9) << "component " << k;

            // Segment blocks: the velocity's response to each velocity coordinate of a segment.
            measure->ComputeSegmentJacobians();
            for (KivSeg* segment : measure->GetSegments()) {
                SCOPED_TRACE(KivObject::GetCompleteName(segment));
                Vec block(n * 6);
                measure->GetSegmentJacobian(segment, block.data(), 6);
                double v0[6];
                segment->GetVelCoordinates(v0);
                for (int j = 0; j < 6; ++j) {
                    Vec response[2];
                    for (int side = 0; side < 2; ++side) {
                        double v[6];
                        std::copy_n(v0, 6, v);
                        v[j] += side == 0 ? delta : -delta;
                        segment->SetVelCoordinates(v);
                        ++gMechUpdateStamp;
                        measure->UpdateVel();
                        response[side] = Values(*measure, &KivKinMeasureBase::GetVel);
                    }
                    segment->SetVelCoordinates(v0);
                    for (std::size_t k = 0; k < n; ++k)
                        EXPECT_NEAR(block[k * 6 + static_cast<std::size_t>(j)],
                                    (response[0][k] - response[1][k]) / (2 * delta), 1e-9)
                            << "coordinate " << j << " component " << k;
                }
            }
        }
    }
}

TEST_F(KivKinMeasureMotionTest, ForceAtPointRecordsOfTwoFramesOnOneSegment) {
    auto* measure = dynamic_cast<KivKinMeasureReal*>(Find("SameSegment"));
    ASSERT_NE(measure, nullptr);
    At(*measure, 0.7);
    const Vec vel = Values(*measure, &KivKinMeasureBase::GetVel);
    AForceAtPointList records;
    measure->CollectForceAtPointEntries(records, segA);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Values(*measure, &KivKinMeasureBase::GetVel), vel);
    const double delta = 0.25;
    for (std::size_t r = 0; r < records.size(); ++r) {
        const AForceAtPointMeasure& record = *records[r];
        EXPECT_EQ(record.frame, measure->GetDepRefFrames()[r]);
        EXPECT_EQ(record.body, segA);
        EXPECT_EQ(record.owner, measure);
        ASSERT_EQ(record.nDim, 3);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(record.framePos[k], record.frame->GetPosition()[k]);
        for (const bool angular : {false, true}) {
            double* velocity =
                const_cast<double*>(angular ? record.frame->GetOmega() : record.frame->GetVelocity());
            for (int j = 0; j < 3; ++j) {
                const double saved = velocity[j];
                velocity[j] = saved + delta;
                measure->ComputeVel();
                const Vec plus = Values(*measure, &KivKinMeasureBase::GetVel);
                velocity[j] = saved - delta;
                measure->ComputeVel();
                const Vec minus = Values(*measure, &KivKinMeasureBase::GetVel);
                velocity[j] = saved;
                const std::vector<double>& response = angular ? record.angular : record.linear;
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(response[static_cast<std::size_t>(k * 3 + j)],
                                (plus[k] - minus[k]) / (2 * delta), 1e-12);
            }
        }
    }
    // Segment B carries no frame of the measure.
    AForceAtPointList none;
    measure->CollectForceAtPointEntries(none, segB);
    EXPECT_TRUE(none.empty());
}

TEST_F(KivKinMeasureMotionTest, SegmentBlockOfAnotherSegmentIsRefused) {
    auto* measure = dynamic_cast<KivKinMeasureReal*>(Find("SameSegment"));
    At(*measure, 0.2);
    measure->ComputeJacobians();
    measure->ComputeSegmentJacobians();
    double block[18];
    try {
        measure->GetSegmentJacobian(segB, block, 6);
        ADD_FAILURE() << "the block of a segment the measure does not use was answered";
    } catch (const AUsrIO::AStdUsrMsg& message) {
        EXPECT_EQ(message.GetKind(), AUsrIO::FatalError);
        EXPECT_NE(message.ToString().find("does not depend on that segment"), std::string::npos);
    }
}

TEST_F(KivKinMeasureMotionTest, SegmentBlocksReadBeforeTheyAreComputedAreZeros) {
    // The blocks are made when first needed: read before any computation they are the zeros a
    // configuration leaves, and a computation fills them as computing them twice does.
    auto* measure = dynamic_cast<KivKinMeasureReal*>(Find("SameSegment"));
    At(*measure, 0.2);
    measure->ComputeJacobians();
    const int dim = measure->GetConfiguredDim();
    std::vector<double> block(static_cast<std::size_t>(dim) * 6, -1.0);
    measure->GetSegmentJacobian(segA, block.data(), 6);
    EXPECT_EQ(block, std::vector<double>(block.size(), 0.0));
    measure->ComputeSegmentJacobians();
    measure->GetSegmentJacobian(segA, block.data(), 6);
    EXPECT_NE(block, std::vector<double>(block.size(), 0.0));
    std::vector<double> again(block.size());
    measure->ComputeSegmentJacobians();
    measure->GetSegmentJacobian(segA, again.data(), 6);
    EXPECT_EQ(again, block);
}

TEST_F(KivKinMeasureMotionTest, DerivedJacobiansAgreeWithTheProbedOnesToTheProbesRounding) {
    // Cartesian coordinates and every rotational type have Jacobians of their own; the other
    // linear types are probed.
    const auto derived = [](const std::string& name) {
        return name.rfind("Cartesian", 0) == 0 || name == "SameSegment" ||
               !(name.rfind("LineLine", 0) == 0 || name.rfind("Spherical", 0) == 0 ||
                 name.rfind("Cylindrical", 0) == 0);
    };
    const double eps = 2.220446049250313e-16;
    for (const char* name : kMeasures) {
        SCOPED_TRACE(name);
        auto* measure = dynamic_cast<KivKinMeasureReal*>(Find(name));
        ASSERT_NE(measure, nullptr);
        const auto n = static_cast<std::size_t>(measure->GetDim());
        const std::vector<KivRefFrame*>& frames = measure->GetDepRefFrames();
        const std::size_t size = frames.size() * n * 6;
        for (const double t : {0.3, 1.1, 2.0}) {
            SCOPED_TRACE(t);
            At(*measure, t);
            const Vec vel = Values(*measure, &KivKinMeasureBase::GetVel);
            Vec own(size);
            EXPECT_EQ(measure->ComputeVelocityJacobians(own.data()), derived(name));
            measure->ComputeJacobians();
            const Vec jacobians(measure->GetJacobians(), measure->GetJacobians() + size);
            // The Jacobians leave the velocity as the frames' velocities give it.
            EXPECT_EQ(Values(*measure, &KivKinMeasureBase::GetVel), vel);
            measure->ComputeProbedJacobians();
            const Vec probed(measure->GetJacobians(), measure->GetJacobians() + size);
            EXPECT_EQ(Values(*measure, &KivKinMeasureBase::GetVel), vel);
            // A probed entry is the difference of two velocities, each rounded to a few ulps of
            // the size of its terms: Σ |J|·|u| over the frames' rDot and omega u, plus the unit
            // change |J| itself; the derived entry is rounded to a few ulps of |J|. 32 ulps per
            // velocity bound the longest formula (a 3 × 3 pivoted solve of the rotation vector at
            // these orientations, the others a few products and sums).
            for (std::size_t m = 0; m < n; ++m) {
                double terms = 0.0;
                for (std::size_t f = 0; f < frames.size(); ++f) {
                    const double* u[2] = {frames[f]->GetVelocity(), frames[f]->GetOmega()};
                    for (int c = 0; c < 6; ++c)
                        terms += std::fabs(probed[(f * n + m) * 6 + static_cast<std::size_t>(c)]) *
                                 std::fabs(u[c / 3][c % 3]);
                }
                for (std::size_t f = 0; f < frames.size(); ++f)
                    for (std::size_t c = 0; c < 6; ++c) {
                        const std::size_t i = (f * n + m) * 6 + c;
                        const double tolerance = 64.0 * eps * (terms + std::fabs(probed[i]));
                        EXPECT_NEAR(jacobians[i], probed[i], tolerance)
                            << "frame " << f << " row " << m << " column " << c;
                        if (derived(name)) {
                            EXPECT_EQ(own[i], jacobians[i]);
                        }
                    }
            }
        }
    }
}

// The frame Jacobians of a Cartesian measure as a block cleared to +0 and added to: −(axes)ᵀ
// for frame 0, (axes)ᵀ for frame 1 (the frame alone when there is one), in the linear columns,
// and Aᵀ·[d]× for the reference frame in the angular ones.
Vec ClearedAndAddedCartesianJacobians(const KivKinMeasureBase& measure, int refIndex) {
    const std::vector<KivRefFrame*>& frames = measure.GetDepRefFrames();
    Vec jacobians(frames.size() * 18, 0.0);
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double* a = refIndex >= 0 ? frames[static_cast<std::size_t>(refIndex)]->GetAxes() : identity;
    const KivRefFrame* listed[2] = {frames.size() == 2 ? frames[0] : nullptr, frames.back()};
    for (int k = 0; k < 2; ++k) {
        if (listed[k] == nullptr)
            continue;
        const double sign = k == 1 ? 1.0 : -1.0;
        double* block =
            jacobians.data() + static_cast<std::size_t>(measure.GetDepRefFrameIndex(listed[k])) * 18;
        for (int m = 0; m < 3; ++m)
            for (int j = 0; j < 3; ++j)
                block[m * 6 + j] += sign * a[3 * j + m];
    }
    if (refIndex >= 0) {
        const double* r0 = listed[0] != nullptr ? listed[0]->GetPosition() : nullptr;
        const double* r1 = listed[1]->GetPosition();
        double d[3];
        for (int i = 0; i < 3; ++i)
            d[i] = r1[i] - (r0 != nullptr ? r0[i] : 0.0);
        const double dCross[9] = {0.0, -d[2], d[1], d[2], 0.0, -d[0], -d[1], d[0], 0.0};
        double* block = jacobians.data() + static_cast<std::size_t>(refIndex) * 18;
        for (int m = 0; m < 3; ++m)
            for (int j = 0; j < 3; ++j)
                block[m * 6 + 3 + j] +=
                    a[m] * dCross[j] + a[3 + m] * dCross[3 + j] + a[6 + m] * dCross[6 + j];
    }
    return jacobians;
}

TEST_F(KivKinMeasureMotionTest, CartesianJacobiansAreTheClearedBlocksAddedToToTheLastBit) {
    // The Jacobians are written over whatever the array held (here NaN) and are the numbers of a
    // block cleared to +0 and added to, bit for bit: where the first term is −0 (frame 0's −1·0,
    // and the products with the zeros of [d]×) the number is +0, as 0 + (−0) is.
    struct Case {
        const char* name;
        int refIndex;
    };
    const Case cases[] = {{"Cartesian1", -1},
                          {"Cartesian2", -1},
                          {"CartesianRef0", 0},
                          {"CartesianRef1", 1},
                          {"SameSegment", 0}};
    int zeros = 0, terms = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* measure = dynamic_cast<KivKinMeasureReal*>(Find(c.name));
        ASSERT_NE(measure, nullptr);
        for (const double t : {0.3, 1.1, 2.0}) {
            SCOPED_TRACE(t);
            At(*measure, t);
            const Vec expected = ClearedAndAddedCartesianJacobians(*measure, c.refIndex);
            Vec written(expected.size(), std::numeric_limits<double>::quiet_NaN());
            ASSERT_TRUE(measure->ComputeVelocityJacobians(written.data()));
            for (std::size_t i = 0; i < expected.size(); ++i) {
                EXPECT_EQ(std::bit_cast<std::uint64_t>(written[i]), std::bit_cast<std::uint64_t>(expected[i]))
                    << "entry " << i << ": " << written[i] << " vs " << expected[i];
                (expected[i] == 0.0 ? zeros : terms) += 1;
            }
        }
    }
    // Both kinds of numbers were met: zeros (Cartesian2's frame 0 has −1·0 off its diagonal) and
    // first terms that are not zero.
    EXPECT_GT(zeros, 0);
    EXPECT_GT(terms, 0);
}

TEST_F(KivKinMeasureMotionTest, RotationalJacobiansAreTheClearedBlocksAddedToToTheLastBit) {
    // Frame 1's angular columns are 0 + K, frame 0's 0 + (−1·K) and the linear columns +0, over
    // whatever the array held (NaN): where K is ±0 both frames' numbers are +0. The angular
    // velocity in global axes has K = I, so frame 0's zeros come from −1·0 = −0; in frame 0's
    // axes K = A₀ᵀ.
    for (const char* name : {"AngVelGlobal2", "AngVelLocal2", "AxesAngles2", "EulerAngles2", "RotVector2",
                             "EulerParam2", "Planar2", "DirCosines2"}) {
        SCOPED_TRACE(name);
        auto* measure = dynamic_cast<KivKinMeasureReal*>(Find(name));
        ASSERT_NE(measure, nullptr);
        const auto n = static_cast<std::size_t>(measure->GetConfiguredDim());
        const std::vector<KivRefFrame*>& frames = measure->GetDepRefFrames();
        ASSERT_EQ(frames.size(), 2u);
        for (const double t : {0.3, 1.1}) {
            SCOPED_TRACE(t);
            At(*measure, t);
            // RotVector's derivatives read the velocity update: the Jacobians as a step takes them.
            measure->ComputeJacobians();
            const Vec taken(measure->GetJacobians(), measure->GetJacobians() + 2 * n * 6);
            Vec written(taken.size(), std::numeric_limits<double>::quiet_NaN());
            ASSERT_TRUE(measure->ComputeVelocityJacobians(written.data()));
            EXPECT_EQ(written, taken);
            // K: known for the angular velocities, else frame 1's columns (0 + K is K but for −0).
            Vec k(n * 3);
            for (std::size_t m = 0; m < n; ++m)
                for (std::size_t j = 0; j < 3; ++j) {
                    const double* a0 = frames[0]->GetAxes();
                    k[m * 3 + j] = name == std::string("AngVelGlobal2")  ? (m == j ? 1.0 : 0.0)
                                   : name == std::string("AngVelLocal2") ? a0[3 * j + m]
                                                                         : written[(n + m) * 6 + 3 + j];
                }
            Vec expected(written.size(), 0.0);
            for (std::size_t f = 0; f < 2; ++f)
                for (std::size_t m = 0; m < n; ++m)
                    for (std::size_t j = 0; j < 3; ++j)
                        expected[(f * n + m) * 6 + 3 + j] += (f == 1 ? 1.0 : -1.0) * k[m * 3 + j];
            for (std::size_t i = 0; i < expected.size(); ++i)
                EXPECT_EQ(std::bit_cast<std::uint64_t>(written[i]), std::bit_cast<std::uint64_t>(expected[i]))
                    << "entry " << i << ": " << written[i] << " vs " << expected[i];
        }
    }
}

TEST_F(KivKinMeasureMotionTest, JacobiansFollowAConfigurationThatChangesTheirCase) {
    // A joint's two-frame cases are told at the configuration: a measure configured again into
    // another case (and back) writes the Jacobians of the case it now is, bit for bit.
    // Cartesian coordinates from A.P to B.P with Ref in turn frame 0, frame 1, the global axes
    // (no reference frame) and frame 0 again.
    auto* cartesian = dynamic_cast<KivKinMeasureReal*>(Find("CartesianRef0"));
    auto* ref = dynamic_cast<KivFloat*>(Find("CartesianRef0.Ref"));
    ASSERT_NE(cartesian, nullptr);
    ASSERT_NE(ref, nullptr);
    struct RefCase {
        double ref;
        int refIndex;
    };
    for (const RefCase c : {RefCase{0.0, 0}, RefCase{1.0, 1}, RefCase{2.0, -1}, RefCase{0.0, 0}}) {
        SCOPED_TRACE(c.ref);
        ref->Data()[0] = c.ref;
        static_cast<KivConfigFolder&>(*cartesian).ConfigureHook(); // as a change of the model does
        ASSERT_EQ(cartesian->GetDepRefFrames().size(), 2u);
        At(*cartesian, 0.7);
        const Vec expected = ClearedAndAddedCartesianJacobians(*cartesian, c.refIndex);
        Vec written(expected.size(), std::numeric_limits<double>::quiet_NaN());
        ASSERT_TRUE(cartesian->ComputeVelocityJacobians(written.data()));
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(std::bit_cast<std::uint64_t>(written[i]), std::bit_cast<std::uint64_t>(expected[i]))
                << "entry " << i << ": " << written[i] << " vs " << expected[i];
    }
    // Planar angles between A.P and B.P made the angular velocity in frame 0's axes (K = A₀ᵀ:
    // frame 1's angular columns 0 + A₀ᵀ, frame 0's 0 + (−1·A₀ᵀ), the linear ones +0), then planar
    // angles again: the numbers the first configuration wrote.
    auto* planar = dynamic_cast<KivKinMeasureReal*>(Find("Planar2"));
    auto* angular = dynamic_cast<KivSwitchVar*>(Find("Planar2.AngVelOnOff"));
    ASSERT_NE(planar, nullptr);
    ASSERT_NE(angular, nullptr);
    At(*planar, 0.7);
    Vec first(36, std::numeric_limits<double>::quiet_NaN());
    ASSERT_TRUE(planar->ComputeVelocityJacobians(first.data()));
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        angular->SetOn(on);
        static_cast<KivConfigFolder&>(*planar).ConfigureHook();
        ASSERT_EQ(planar->GetDepRefFrames().size(), 2u);
        At(*planar, 0.7);
        Vec expected = first;
        if (on) {
            const double* a0 = planar->GetDepRefFrames()[0]->GetAxes();
            expected.assign(36, 0.0);
            for (std::size_t f = 0; f < 2; ++f)
                for (std::size_t m = 0; m < 3; ++m)
                    for (std::size_t j = 0; j < 3; ++j)
                        expected[(f * 3 + m) * 6 + 3 + j] += (f == 1 ? 1.0 : -1.0) * a0[3 * j + m];
        }
        Vec written(36, std::numeric_limits<double>::quiet_NaN());
        ASSERT_TRUE(planar->ComputeVelocityJacobians(written.data()));
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(std::bit_cast<std::uint64_t>(written[i]), std::bit_cast<std::uint64_t>(expected[i]))
                << "entry " << i << ": " << written[i] << " vs " << expected[i];
    }
}

TEST_F(KivKinMeasureMotionTest, PlanarAngleJacobiansTakeThePlainRatesToTheLastBit) {
    // The rates K of the planar angles between two frames, column j those of row j of frame 0's
    // axes, are ½·(0, w) ⊗ e and the angle's rate 2·(e0·ė_c − e_c·ė0) / (e0² + e_c²) summed in
    // their plain order, with e the Euler parameters that the EulerParam measure between the same
    // frames reports; frame 0's angular columns are 0 + (−1·K), frame 1's 0 + K, the linear +0.
    struct Case {
        const char* name;
        const char* euler;
        int c;
    };
    const Case cases[] = {
        {"Planar2", "EulerParamPP", 1}, {"PlanarY2", "EulerParamQP", 2}, {"PlanarZ2", "EulerParamQP", 3}};
    std::mt19937 generator(20261221);
    std::uniform_real_distribution<double> times(0.0, 3.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* measure = dynamic_cast<KivKinMeasureReal*>(Find(c.name));
        auto* euler = dynamic_cast<KivKinMeasureReal*>(Find(c.euler));
        ASSERT_NE(measure, nullptr);
        ASSERT_NE(euler, nullptr);
        const std::vector<KivRefFrame*>& frames = measure->GetDepRefFrames();
        ASSERT_EQ(frames.size(), 2u);
        for (int round = 0; round < 8; ++round) {
            const double t = times(generator);
            SCOPED_TRACE(t);
            At(*euler, t);
            At(*measure, t);
            const Vec e = Values(*euler, &KivKinMeasureBase::GetPos);
            ASSERT_EQ(e.size(), 4u);
            const double* a0 = frames[0]->GetAxes();
            double k[9];
            for (int j = 0; j < 3; ++j) {
                const double* w = a0 + 3 * j;
                const double eDot[4] = {-0.5 * (e[1] * w[0] + e[2] * w[1] + e[3] * w[2]),
                                        0.5 * (e[0] * w[0] + e[3] * w[1] - e[2] * w[2]),
                                        0.5 * (e[0] * w[1] + e[1] * w[2] - e[3] * w[0]),
                                        0.5 * (e[0] * w[2] + e[2] * w[0] - e[1] * w[1])};
                const int i = c.c;
                k[j] = 2.0 * (e[0] * eDot[i] - e[i] * eDot[0]) / (e[0] * e[0] + e[i] * e[i]);
                int row = 1;
                for (int r = 1; r <= 3; ++r)
                    if (r != i)
                        k[row++ * 3 + j] = eDot[r];
            }
            Vec expected(36, 0.0);
            for (std::size_t f = 0; f < 2; ++f)
                for (std::size_t m = 0; m < 3; ++m)
                    for (std::size_t j = 0; j < 3; ++j)
                        expected[(f * 3 + m) * 6 + 3 + j] += (f == 1 ? 1.0 : -1.0) * k[m * 3 + j];
            Vec written(36, std::numeric_limits<double>::quiet_NaN());
            ASSERT_TRUE(measure->ComputeVelocityJacobians(written.data()));
            for (std::size_t i = 0; i < expected.size(); ++i)
                EXPECT_EQ(std::bit_cast<std::uint64_t>(written[i]), std::bit_cast<std::uint64_t>(expected[i]))
                    << "entry " << i << ": " << written[i] << " vs " << expected[i];
            // The Jacobians give the velocity the update gives, to the rounding of their sums.
            const Vec vel = Values(*measure, &KivKinMeasureBase::GetVel);
            for (std::size_t m = 0; m < 3; ++m) {
                double sum = 0.0, size = 0.0;
                for (std::size_t f = 0; f < 2; ++f)
                    for (std::size_t j = 0; j < 3; ++j) {
                        const double term = written[(f * 3 + m) * 6 + 3 + j] * frames[f]->GetOmega()[j];
                        sum += term;
                        size += std::fabs(term);
                    }
                EXPECT_NEAR(sum, vel[m], 64.0 * 2.220446049250313e-16 * (size + std::fabs(vel[m]))) << m;
            }
        }
    }
}

TEST_F(KivKinMeasureMotionTest, TwoFrameJacobiansAreRefusedWhereANumberIsNotFinite) {
    // Segment B's position coordinate `coordinate` made `value`: the Cartesian Jacobians read the
    // frames' distance, the planar angles' the orientation alone (a position that is not finite
    // leaves them finite).
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        int coordinate;
        double value;
        bool finite;
    };
    const Case cases[] = {{"CartesianRef0", 0, inf, false},  {"CartesianRef0", 2, nan, false},
                          {"CartesianRef1", 1, -inf, false}, {"CartesianRef1", 1, 0.25, true},
                          {"Planar2", 1, inf, true},         {"PlanarZ2", 0, nan, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " coordinate " + std::to_string(c.coordinate));
        auto* measure = dynamic_cast<KivKinMeasureReal*>(Find(c.name));
        ASSERT_NE(measure, nullptr);
        ASSERT_EQ(measure->GetDepRefFrames().size(), 2u);
        At(*measure, 0.7);
        double q[7];
        segB->GetPosCoordinates(q);
        q[c.coordinate] = c.value;
        segB->SetPosCoordinates(q);
        mechtest::UpdatePasses(*measure);
        Vec written(36, 0.0);
        EXPECT_EQ(measure->ComputeVelocityJacobians(written.data()), c.finite);
    }
}

TEST_F(KivKinMeasureMotionTest, CartesianJacobiansAreRefusedWhileAnAxisOfTheRefFrameIsNotFinite) {
    // One number of the Ref frame's axes made not finite after the updates (d stays finite): the
    // Jacobians are refused; the axis put back, they are the numbers of before, bit for bit.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        const char* refFrame;
    };
    const Case cases[] = {{"CartesianRef0", "A.P"}, {"CartesianRef1", "B.P"}};
    std::mt19937 generator(20261222);
    std::uniform_real_distribution<double> times(0.0, 3.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* measure = dynamic_cast<KivKinMeasureReal*>(Find(c.name));
        auto* frame = dynamic_cast<KivRefFrame*>(Find(c.refFrame));
        ASSERT_NE(measure, nullptr);
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(measure->GetDepRefFrames().size(), 2u);
        At(*measure, times(generator));
        Vec before(36, nan);
        ASSERT_TRUE(measure->ComputeVelocityJacobians(before.data()));
        double* axes = const_cast<double*>(frame->GetAxes());
        for (int i = 0; i < 9; ++i) {
            for (const double value : {inf, -inf, nan}) {
                SCOPED_TRACE("axis number " + std::to_string(i) + " = " + std::to_string(value));
                const double saved = axes[i];
                axes[i] = value;
                Vec written(36, 0.0);
                EXPECT_FALSE(measure->ComputeVelocityJacobians(written.data()));
                axes[i] = saved;
                Vec again(36, nan);
                ASSERT_TRUE(measure->ComputeVelocityJacobians(again.data()));
                for (std::size_t k = 0; k < again.size(); ++k)
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(again[k]), std::bit_cast<std::uint64_t>(before[k]))
                        << "entry " << k;
            }
        }
    }
}

TEST_F(KivKinMeasureMotionTest, OneFrameListedTwiceHasJacobiansOfPlusZeroAsTheSumOfItsTwoBlocks) {
    // A measure from a frame to itself lists the frame once: its two blocks fall on one slot, the
    // second added to the first (−K + K, −(axes)ᵀ + (axes)ᵀ, and Aᵀ·[d]× with d = 0). Every number
    // is +0 over whatever the array held (NaN), as the block cleared and added to gives it; the
    // probed Jacobians agree (the measure does not move), and so do the segment's block.
    for (const char* name : {"SameFrame", "SameFrameAngles"}) {
        SCOPED_TRACE(name);
        auto* measure = dynamic_cast<KivKinMeasureReal*>(Find(name));
        ASSERT_NE(measure, nullptr);
        ASSERT_EQ(measure->GetDepRefFrames().size(), 1u);
        const auto n = static_cast<std::size_t>(measure->GetConfiguredDim());
        ASSERT_EQ(n, 3u);
        for (const double t : {0.3, 1.1, 2.0}) {
            SCOPED_TRACE(t);
            At(*measure, t);
            Vec written(n * 6, std::numeric_limits<double>::quiet_NaN());
            ASSERT_TRUE(measure->ComputeVelocityJacobians(written.data()));
            for (std::size_t i = 0; i < written.size(); ++i)
                EXPECT_EQ(std::bit_cast<std::uint64_t>(written[i]), std::uint64_t{0})
                    << "entry " << i << ": " << written[i];
            measure->ComputeJacobians();
            EXPECT_EQ(Vec(measure->GetJacobians(), measure->GetJacobians() + n * 6), written);
            // Each probe moves the frame by a unit velocity and measures no change: zeros as well.
            measure->ComputeProbedJacobians();
            EXPECT_EQ(Vec(measure->GetJacobians(), measure->GetJacobians() + n * 6), Vec(n * 6, 0.0));
            measure->ComputeJacobians();
            KivSeg* segment = measure->GetSegments().at(0);
            Vec block(n * 6, std::numeric_limits<double>::quiet_NaN());
            measure->GetSegmentJacobian(segment, block.data(), 6);
            EXPECT_EQ(block, Vec(n * 6, 0.0));
        }
    }
}

// A refresh computes a measure's Jacobians through its class's own computation, which names the
// class's functions without the class table: for every type (the two-frame blocks, the other
// cases, the probed ones and those that read the velocity update) the numbers ComputeJacobians
// gives, every one written, to the last bit, and the velocity as ComputeJacobians leaves it.
TEST_F(KivKinMeasureMotionTest, RefreshedJacobiansAreThoseOfComputeJacobiansToTheLastBit) {
    const KivMechJacobianReuse reuse(false);
    for (const char* name : kMeasures) {
        SCOPED_TRACE(name);
        auto* measure = dynamic_cast<KivKinMeasureReal*>(Find(name));
        ASSERT_NE(measure, nullptr);
        EXPECT_NE(measure->GetOwnJacobianComputation(), nullptr);
        const auto n = static_cast<std::size_t>(measure->GetDim());
        const std::size_t size = measure->GetDepRefFrames().size() * n * 6;
        auto* jacobians = const_cast<double*>(measure->GetJacobians());
        // The bits of the Jacobians and the velocity after the computation, every number of the
        // Jacobians a NaN before it.
        const auto computed = [&](bool refresh) {
            std::fill_n(jacobians, size, std::numeric_limits<double>::quiet_NaN());
            const std::uint64_t count = measure->GetJacobianComputationCount();
            if (refresh)
                measure->RefreshJacobians();
            else
                measure->ComputeJacobians();
            EXPECT_EQ(measure->GetJacobianComputationCount(), count + (refresh ? 1 : 0));
            std::vector<std::uint64_t> bits;
            for (std::size_t i = 0; i < size; ++i)
                bits.push_back(std::bit_cast<std::uint64_t>(jacobians[i]));
            for (const double v : Values(*measure, &KivKinMeasureBase::GetVel))
                bits.push_back(std::bit_cast<std::uint64_t>(v));
            return bits;
        };
        for (const double t : {0.3, 1.1, 2.0}) {
            SCOPED_TRACE(t);
            At(*measure, t);
            const std::vector<std::uint64_t> general = computed(false);
            for (std::size_t i = 0; i < size; ++i)
                EXPECT_FALSE(std::isnan(std::bit_cast<double>(general[i]))) << i;
            EXPECT_EQ(computed(true), general);
        }
    }
}

} // namespace

TEST_F(KivKinMeasureMotionTest, JacobiansReadTheVelocityUpdateOnlyWhereTheirDerivativesNeedIt) {
    // The derivatives of the Cartesian coordinates and of every rotational type but the rotation
    // vector read the positions alone: their Jacobians leave the velocity as it stood. The
    // rotation vector's and the probed ones bring it to the frames' velocities first.
    const auto positionsAlone = [](const std::string& name) {
        return name.rfind("Cartesian", 0) == 0 || name == "SameSegment" || name.rfind("AxesAngles", 0) == 0 ||
               name.rfind("EulerAngles", 0) == 0 || name.rfind("EulerParam", 0) == 0 ||
               name.rfind("Planar", 0) == 0 || name.rfind("DirCosines", 0) == 0 ||
               name.rfind("AngVel", 0) == 0;
    };
    const double change = 0.375;
    for (const char* name : kMeasures) {
        SCOPED_TRACE(name);
        auto* measure = dynamic_cast<KivKinMeasureReal*>(Find(name));
        ASSERT_NE(measure, nullptr);
        // (The linear types without derivatives of their own need no velocity for them either:
        // they are probed, after the velocity update.)
        if (positionsAlone(name) || name == std::string("RotVector1") || name == std::string("RotVector2")) {
            EXPECT_EQ(!measure->JacobiansNeedVelocity(), positionsAlone(name));
        }
        const auto n = static_cast<std::size_t>(measure->GetDim());
        const std::size_t size = measure->GetDepRefFrames().size() * n * 6;
        for (const double t : {0.3, 1.1}) {
            SCOPED_TRACE(t);
            At(*measure, t);
            measure->ComputeJacobians();
            const Vec current(measure->GetJacobians(), measure->GetJacobians() + size);
            const Vec vel = Values(*measure, &KivKinMeasureBase::GetVel);
            // Every frame's velocities change after the velocity was computed, each frame by
            // other amounts (a relative velocity changes too).
            std::vector<std::pair<double*, double>> saved;
            double scale = 1.0;
            for (KivRefFrame* frame : measure->GetDepRefFrames()) {
                for (const double* source : {frame->GetVelocity(), frame->GetOmega()})
                    for (int c = 0; c < 3; ++c) {
                        auto* value = const_cast<double*>(source + c);
                        saved.emplace_back(value, *value);
                        *value += scale * change * (c + 1);
                    }
                scale += 1.5;
            }
            measure->ComputeJacobians();
            const Vec stale(measure->GetJacobians(), measure->GetJacobians() + size);
            const Vec after = Values(*measure, &KivKinMeasureBase::GetVel);
            measure->ComputeVel();
            const Vec moved = Values(*measure, &KivKinMeasureBase::GetVel);
            for (auto& [value, before] : saved)
                *value = before;
            // The Jacobians depend on the positions alone, whichever way they were found.
            if (positionsAlone(name))
                EXPECT_EQ(stale, current);
            else
                for (std::size_t i = 0; i < size; ++i)
                    EXPECT_NEAR(stale[i], current[i], 1e-9 * (1.0 + std::fabs(current[i]))) << i;
            EXPECT_EQ(after, positionsAlone(name) ? vel : moved);
            EXPECT_NE(moved, vel);
        }
    }
}

namespace {

// The bits of each value, so that +0 and -0 differ.
std::vector<std::uint64_t> Bits(const Vec& values) {
    std::vector<std::uint64_t> bits;
    for (const double x : values)
        bits.push_back(std::bit_cast<std::uint64_t>(x));
    return bits;
}

} // namespace

TEST_F(KivKinMeasureMotionTest, AccelerationsTakeTheVelocityTermsOfTheLastVelocityUpdateToTheLastBit) {
    // The acceleration update reads terms the velocity update leaves (a Ref frame's turn of d and
    // of its rate, the relative angular velocity's turn with frame 0, the Euler parameters' rate).
    // After velocities of other frame velocities and accelerations of other frame accelerations,
    // the velocity and acceleration at the motion's own give the motion's values to the last bit.
    const char* const measures[] = {"CartesianRef0", "CartesianRef1", "Planar2",
                                    "Planar1",       "EulerParam2",   "AxesAngles2",
                                    "RotVector2",    "DirCosines2",   "AngVelLocal2"};
    for (const char* name : measures) {
        SCOPED_TRACE(name);
        auto* measure = dynamic_cast<KivKinMeasureReal*>(Find(name));
        ASSERT_NE(measure, nullptr);
        for (const double t : {0.3, 1.1}) {
            SCOPED_TRACE(t);
            At(*measure, t);
            const Vec vel = Values(*measure, &KivKinMeasureBase::GetVel);
            const Vec acc = Values(*measure, &KivKinMeasureBase::GetAcc);
            // Each frame's velocities, or accelerations, changed by amounts of their own.
            const auto change = [measure](bool accelerations) {
                std::vector<std::pair<double*, double>> saved;
                double scale = 1.0;
                for (KivRefFrame* frame : measure->GetDepRefFrames()) {
                    for (const double* source :
                         {accelerations ? frame->GetAcceleration() : frame->GetVelocity(),
                          accelerations ? frame->GetOmegaDot() : frame->GetOmega()})
                        for (int c = 0; c < 3; ++c) {
                            auto* value = const_cast<double*>(source + c);
                            saved.emplace_back(value, *value);
                            *value += scale * 0.375 * (c + 1);
                        }
                    scale += 1.5;
                }
                return saved;
            };
            const auto restore = [](const std::vector<std::pair<double*, double>>& saved) {
                for (const auto& [value, before] : saved)
                    *value = before;
            };
            std::vector<std::pair<double*, double>> saved = change(false);
            measure->ComputeVel();
            measure->ComputeAcc();
            // The velocity terms matter: the acceleration at other velocities is another.
            EXPECT_NE(Values(*measure, &KivKinMeasureBase::GetAcc), acc);
            restore(saved);
            measure->ComputeVel();
            measure->ComputeAcc();
            EXPECT_EQ(Bits(Values(*measure, &KivKinMeasureBase::GetVel)), Bits(vel));
            EXPECT_EQ(Bits(Values(*measure, &KivKinMeasureBase::GetAcc)), Bits(acc));
            // Accelerations of other frame accelerations leave the velocity terms as they were.
            saved = change(true);
            measure->ComputeAcc();
            EXPECT_NE(Values(*measure, &KivKinMeasureBase::GetAcc), acc);
            restore(saved);
            measure->ComputeAcc();
            EXPECT_EQ(Bits(Values(*measure, &KivKinMeasureBase::GetAcc)), Bits(acc));
        }
    }
}

TEST_F(KivKinMeasureMotionTest, OnlyTheTypesWithApproximatePositionsAreStoredByAStudysWalk) {
    // The angles' types keep the position as the next step's approximate position; a configured
    // measure of another type stores nothing, and a study's walk over its measures leaves it out.
    const auto keeps = [](const std::string& name) {
        for (const char* prefix :
             {"Spherical", "Cylindrical", "AxesAngles", "EulerAngles", "RotVector", "Planar", "AngVel"})
            if (name.rfind(prefix, 0) == 0)
                return true;
        return false;
    };
    for (const char* name : kMeasures) {
        SCOPED_TRACE(name);
        auto* measure = dynamic_cast<KivKinMeasureReal*>(Find(name));
        ASSERT_NE(measure, nullptr);
        ASSERT_EQ(measure->GetConfigurationState(), 1);
        EXPECT_EQ(measure->MayKeepApproxPos(), keeps(name));
        At(*measure, 1.1);
        measure->StoreApproxPos();
        const Vec pos = Values(*measure, &KivKinMeasureBase::GetPos);
        const std::vector<double> approx = measure->GetApproxPos();
        if (!keeps(name)) {
            EXPECT_TRUE(approx.empty());
            continue;
        }
        ASSERT_EQ(approx.size(), std::min<std::size_t>(pos.size(), 3));
        for (std::size_t k = 0; k < approx.size(); ++k)
            EXPECT_EQ(std::bit_cast<std::uint64_t>(approx[k]), std::bit_cast<std::uint64_t>(pos[k])) << k;
    }
}
