// Force measures: the totals about a reference frame of the forces on it and on the nodes below
// it, the totals over segments with their weight and an optional cut plane, and the count
// checks of forces, frames and segments.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/forces/KivForceMeasure.h"
#include "KivModelLib/forces/KivForce.h"
#include "KivModelLib/mechanics/KivKinLinear.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivModelLib/studies/KivMechStudyBase.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivFloat.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using mechtest::Cross;
using mechtest::Vec3;

Vec3 Plus(const Vec3& a, const Vec3& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
Vec3 Minus(const Vec3& a, const Vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
// S's axes turn local components into global ones: a turn of 0.3 rad about z.
Vec3 TurnedS(const Vec3& local) {
    const double c = std::cos(0.3), s = std::sin(0.3);
    return {c * local[0] - s * local[1], s * local[0] + c * local[1], local[2]};
}

class KivForceMeasureTest : public mechtest::MechAppTest {
protected:
    void LoadFixture() {
        const auto stopped = Load(CopyFixture("force_measures.kiv"));
        ASSERT_FALSE(stopped.has_value()) << stopped->ToString() << log.Text();
        for (const char* name : {"FA", "FB", "FT", "FBelow", "FPlane", "MA"}) {
            auto* force = dynamic_cast<KivForceBase*>(Find(name));
            ASSERT_NE(force, nullptr) << name;
            Step(*force);
        }
    }
    // One study step of a force: its measures' positions, velocities and Jacobians, the force
    // stage and the output stage with the frame resultants.
    static void Step(KivForceBase& force) {
        force.ClearUpdateStamps();
        ++gMechUpdateStamp;
        force.UpdatePos();
        ++gMechUpdateStamp;
        force.UpdateVel();
        force.UpdateForce();
        force.CountOutputUpdate();
        force.FrameForces();
    }
    KivForceMomentMeasure& Measure(const char* name) {
        auto* measure = dynamic_cast<KivForceMomentMeasure*>(Find(name));
        EXPECT_NE(measure, nullptr) << name;
        return *measure;
    }
    Vec3 Position(const char* frame) {
        auto* object = dynamic_cast<KivRefFrame*>(Find(frame));
        EXPECT_NE(object, nullptr) << frame;
        const double* r = object->GetPosition();
        return {r[0], r[1], r[2]};
    }
    static void ExpectTotals(KivForceMomentMeasure& measure, const Vec3& f, const Vec3& m) {
        measure.CountOutputUpdate();
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(measure.GetF().Data()[k], f[static_cast<std::size_t>(k)], 1e-12) << "F " << k;
            EXPECT_NEAR(measure.GetM().Data()[k], m[static_cast<std::size_t>(k)], 1e-12) << "M " << k;
        }
    }
    std::string LoadError(const std::string& measure) {
        const std::filesystem::path file = folder / "measure.kiv";
        filetest::WriteFile(file,
                            "Main = {\n  KivSeg S = { Mass = 1.0; Jii = {1.0, 1.0, 1.0};\n"
                            "    KivRefNode N = { sRel = {1.0, 0.0, 0.0}; }; };\n"
                            "  KivForce3D F = { KivRefFrame &At = Main.S.N; F = {1.0, 0.0, 0.0}; };\n  " +
                                measure + "\n};\n");
        const auto stopped = Load(file.string());
        return stopped ? stopped->ToString() : std::string();
    }
};

} // namespace

TEST_F(KivForceMeasureTest, ClassesAreRegisteredByKindAndDerivation) {
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    EXPECT_NE(registry.FindAbstract("KivForceMeasure"), nullptr);
    EXPECT_EQ(registry.FindCreatable("KivForceMeasure"), nullptr);
    for (const char* name : {"KivForceMomentMeasure", "KivForceMomentMeasure2"})
        EXPECT_NE(registry.FindCreatable(name), nullptr) << name;
    EXPECT_TRUE(KivForceMomentMeasure2::GetRuntimeClass()->IsDerivedFrom(KivForceMeasure::GetRuntimeClass()));
    EXPECT_FALSE(KivForceMeasure::GetRuntimeClass()->IsDerivedFrom(KivForceBase::GetRuntimeClass()));
    EXPECT_FALSE(KivForceMeasure::GetRuntimeClass()->IsDerivedFrom(KivKinMeasureBase::GetRuntimeClass()));
}

// Two forces at two nodes below the frame with their lever arms, a pure moment, and a force on
// a frame outside the frame's node tree that does not count.
TEST_F(KivForceMeasureTest, MomentsAboutTheFrameIncludeLeverArmsOfForcesBelowIt) {
    LoadFixture();
    const Vec3 rS = Position("S"), rA = Position("S.A"), rB = Position("S.A.B");
    // The nested node sits where S's axes put (1, 2, 0).
    const Vec3 placed = Plus(rS, TurnedS({1.0, 2.0, 0.0}));
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(rB[k], placed[k], 1e-12);
    const Vec3 fa = {1.0, 2.0, 3.0}, fb = {-2.0, 0.5, 1.0};
    KivForceMomentMeasure& sum = Measure("Sum");
    EXPECT_EQ(sum.GetReferenceFrame(), Find("S"));
    EXPECT_EQ(sum.GetForces().size(), 4u);
    const Vec3 moment = Plus(Plus(Cross(Minus(rA, rS), fa), Cross(Minus(rB, rS), fb)), {0.0, 0.0, 1.5});
    ExpectTotals(sum, Plus(fa, fb), moment);

    // Through IncludeForces and a frame member: FA acts on the frame itself, FT is outside.
    KivForceMomentMeasure& listed = Measure("Listed");
    EXPECT_EQ(listed.GetReferenceFrame(), Find("S.A"));
    ExpectTotals(listed, fa, {0.0, 0.0, 0.0});
}

// The inclusion operations: a frame chain up to the reference frame through nodes only, or for
// the segment measure up to a listed segment; a measure with its frames and itself.
TEST_F(KivForceMeasureTest, FrameChainsAreIncludedUpToTheFrameOrAListedSegment) {
    LoadFixture();
    auto* nested = dynamic_cast<KivRefFrame*>(Find("S.A.B"));
    auto* outside = dynamic_cast<KivRefFrame*>(Find("T"));
    ASSERT_NE(nested, nullptr);
    ASSERT_NE(outside, nullptr);
    KivForceMomentMeasure& sum = Measure("Sum");
    EXPECT_TRUE(sum.IncludeFrameChain(sum.GetReferenceFrame()));
    EXPECT_TRUE(sum.GetIncludedObjects().empty());
    EXPECT_TRUE(sum.IncludeFrameChain(nested));
    EXPECT_EQ(sum.GetIncludedObjects(),
              (std::vector<KivMechObject*>{nested, dynamic_cast<KivMechObject*>(Find("S.A"))}));
    EXPECT_FALSE(sum.IncludeFrameChain(outside));
    EXPECT_EQ(sum.GetIncludedObjects().size(), 2u);
    // The force's own measure on A: its frame chain, then the measure.
    auto* force = dynamic_cast<KivForce3D*>(Find("FA"));
    ASSERT_NE(force, nullptr);
    EXPECT_TRUE(sum.IncludeMeasureObjects(&force->GetOwnMeasure()));
    EXPECT_EQ(sum.GetIncludedObjects().back(), &force->GetOwnMeasure());
    EXPECT_EQ(sum.GetIncludedObjects()[2], Find("S.A"));

    // Up to a listed segment: the nodes only; a segment that is not listed includes nothing.
    KivForceMomentMeasure& cut = Measure("Cut");
    EXPECT_TRUE(cut.IncludeFrameChain(nested));
    EXPECT_EQ(cut.GetIncludedObjects(),
              (std::vector<KivMechObject*>{nested, dynamic_cast<KivMechObject*>(Find("S.A"))}));
    EXPECT_FALSE(cut.IncludeFrameChain(outside));
    EXPECT_EQ(cut.GetIncludedObjects().size(), 2u);
}

// With the cut normal z only frames at or above the reference frame's x-y plane count, a frame
// in the plane included.
TEST_F(KivForceMeasureTest, ACutSystemCountsFramesOnTheNormalsSideAndInThePlane) {
    LoadFixture();
    auto& cut = dynamic_cast<KivForceMomentMeasure2&>(Measure("Cut"));
    ASSERT_EQ(cut.GetSegmentList().size(), 1u);
    const Vec3 rS = Position("S"), rA = Position("S.A"), rPlane = Position("S.Plane");
    const Vec3 fa = {1.0, 2.0, 3.0}, fplane = {0.0, 0.0, 4.0};
    ExpectTotals(cut, Plus(fa, fplane), Plus(Cross(Minus(rA, rS), fa), Cross(Minus(rPlane, rS), fplane)));
    // Along x all three nodes count: A and Plane lie ahead of S's y-z plane, Below in it.
    cut.GetCutSystemNormal().Data()[0] = KivRefFrameAxis::GetEnumStates()[0];
    const Vec3 fbelow = {0.0, 1.0, 0.0};
    const Vec3 rBelow = Position("S.Below");
    ExpectTotals(cut, Plus(Plus(fa, fplane), fbelow),
                 Plus(Plus(Cross(Minus(rA, rS), fa), Cross(Minus(rPlane, rS), fplane)),
                      Cross(Minus(rBelow, rS), fbelow)));
}

// The segments' weight at their centres of mass, about the reference origin; with a cut the
// weight is refused with an error in the log at every update and left out.
TEST_F(KivForceMeasureTest, GravityOfTheSegmentsAndItsRefusalForACutSystem) {
    LoadFixture();
    auto* study = dynamic_cast<KivMechStudyBase*>(Find("Study"));
    ASSERT_NE(study, nullptr);
    KivForceMomentMeasure& weight = Measure("Weight");
    // Outside a study the segments weigh nothing.
    weight.SetCollectingStudy(nullptr);
    ExpectTotals(weight, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0});
    weight.SetCollectingStudy(study);
    const Vec3 ws = {0.0, -2.0 * 9.81, 0.0}, wt = {0.0, -9.81, 0.0};
    const Vec3 comS = Plus(Position("S"), TurnedS({0.2, 0.0, 0.0}));
    ExpectTotals(weight, Plus(ws, wt), Plus(Cross(comS, ws), Cross(Position("T"), wt)));

    KivForceMomentMeasure& cutWeight = Measure("CutWeight");
    cutWeight.SetCollectingStudy(study);
    const std::string text = "Gravitational forces cannot be included for a cut system (CutSystem=On). "
                             "IncludeGravity is ignored.";
    const std::string before = log.Text();
    const Vec3 fa = {1.0, 2.0, 3.0};
    ExpectTotals(cutWeight, fa, Cross(Minus(Position("S.A"), Position("S")), fa));
    const std::string after = log.Text().substr(before.size());
    EXPECT_NE(after.find(text), std::string::npos) << after;
    EXPECT_NE(after.find("ERROR"), std::string::npos) << after;
    EXPECT_NE(after.find("IncludeGravity"), std::string::npos) << after;
}

// Both or neither way of giving the frame, forces or segments, and too many frames, stop the
// load with the member-expectation error.
TEST_F(KivForceMeasureTest, CountChecksStopTheLoadWithTheMemberExpectationError) {
    struct Case {
        const char* name;
        const char* measure;
        const char* expected;
    };
    const Case cases[] = {
        {"frame both ways",
         "KivForceMomentMeasure X = { KivForce3D &Force = Main.F; RefPoint = &Main.S; KivRefFrame &R = "
         "Main.S.N; };",
         "'RefPoint' KivObjectPtr defined by script while 'KivRefFrame' also found in "
         "'KivForceMomentMeasure' "
         "Please use only one of these options"},
        {"frame neither way", "KivForceMomentMeasure X = { KivForce3D &Force = Main.F; };",
         "Either the 'RefPoint' KivObjectPtr needs to be defined in the script, or 'KivForceMomentMeasure' "
         "needs "
         "to contain 'KivRefFrame' objects"},
        {"two frames",
         "KivForceMomentMeasure X = { KivForce3D &Force = Main.F; KivRefFrame &R = Main.S; KivRefFrame &Q = "
         "Main.S.N; };",
         "Too many members of class 'KivRefFrame' or derived have been declared in 'KivForceMomentMeasure', "
         "or "
         "have been specified in the 'RefPoint' member. :  2 found, 1 expected."},
        {"forces neither way", "KivForceMomentMeasure X = { RefPoint = &Main.S; };",
         "Either the 'IncludeForces' KivObjectPtr needs to be defined in the script, or "
         "'KivForceMomentMeasure' needs to contain 'KivForceBase' objects"},
        {"forces both ways",
         "KivForceMomentMeasure X = { RefPoint = &Main.S; IncludeForces = {&Main.F}; KivForce3D &Force = "
         "Main.F; };",
         "'IncludeForces' KivObjectPtr defined by script while 'KivForceBase' also found in"},
        {"segments neither way", "KivForceMomentMeasure2 X = { KivRefFrame &R = Main.S.N; };",
         "Either the 'IncludeSegments' KivObjectPtr needs to be defined in the script, or "
         "'KivForceMomentMeasure2' needs to contain 'KivSeg' objects"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = LoadError(c.measure);
        EXPECT_NE(error.find("Member expectations are not satisfied"), std::string::npos) << error;
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        Close();
    }
    // The second measure needs no force, and a segment member is also its reference frame.
    EXPECT_EQ(LoadError("KivForceMomentMeasure2 X = { KivSeg &S = Main.S; IncludeGravity = On; };"), "");
}
