// The centre-of-mass measure in loaded models: the mass-weighted mean of the segments' centres
// of mass (offset centres, turned axes, a segment reached twice counted once), its rates against
// central differences along an analytic motion, its Jacobian blocks against the closed form and
// against the velocity's response, and the errors that stop the load.

#include "KivModelLib/tests/MechTestSupport.h"
#include "KivModelLib/tests/SegmentMotion.h"

#include "KivModelLib/mechanics/KivKinCoM.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivString.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using mechtest::SegmentMotion;
using mechtest::Vec;
using mechtest::Vec3;

using mechtest::kMotionA;
using mechtest::kMotionB;
using mechtest::Values;

// Checks the centre-of-mass measure against hand-worked means and against two segments carried
// along known motions. The set-up loads com.kiv and keeps its segments in the fixed order P, Q, A,
// B, so the tests pick them by index: 0 and 1 belong to the measure Pair, 2 and 3 to Twice. Pair
// is checked at set coordinates, Twice along the motions, where the model has to be brought to a
// time before any value is read. Models that must fail to load have a fixture of their own, since
// they cannot share the loaded one.
class KivKinCoMTest : public mechtest::MeasureTest {
protected:
    void SetUp() override {
        MeasureTest::SetUp();
        // A fatal failure in a called function only leaves that function, so this wrapper is what
        // ends the set-up when the model does not load. Without it the lookups below would run
        // with no model.
        ASSERT_NO_FATAL_FAILURE(LoadMoving("com.kiv"));
        for (const char* name : {"P", "Q", "A", "B"}) {
            // The cast gives null for an object of another class, and the pointer is stored before
            // it is tested so that the index order stays the order of the names.
            segments.push_back(dynamic_cast<KivSeg*>(Find(name)));
            ASSERT_NE(segments.back(), nullptr) << name;
        }
        pair = dynamic_cast<KivKinCoM*>(Find("Pair"));
        twice = dynamic_cast<KivKinCoM*>(Find("Twice"));
        ASSERT_NE(pair, nullptr);
        ASSERT_NE(twice, nullptr);
    }

    std::vector<KivSeg*> segments;
    KivKinCoM* pair = nullptr;
    KivKinCoM* twice = nullptr;
};

} // namespace

TEST_F(KivKinCoMTest, TwoPointMassesGiveTheirWeightedMean) {
    // Seven coordinates: three of position, then four Euler parameters, where 1, 0, 0, 0 means no
    // turn.
    const double atOrigin[7] = {0, 0, 0, 1, 0, 0, 0};
    const double atFour[7] = {4, 0, 0, 1, 0, 0, 0};
    segments[0]->SetPosCoordinates(atOrigin);
    segments[1]->SetPosCoordinates(atFour);
    // The updates work by pass, and a raised stamp marks a new one. Without it the measure could
    // keep the position computed before the segments were moved.
    ++gMechUpdateStamp;
    pair->UpdatePos();
    EXPECT_EQ(pair->GetDim(), 3);
    // Of the total mass 4 the segment at x = 4 carries 3: (1·0 + 3·4)/4 = 3. The numbers are exact
    // in binary, so the comparison needs no tolerance.
    EXPECT_EQ(Values(*pair, &KivKinMeasureBase::GetPos), (Vec{3.0, 0.0, 0.0}));
    pair->EvaluateMembersAtMoment(EvalMoment::TimeVar);
    auto* massTotal = dynamic_cast<KivVar*>(pair->FindMemberByName(ACollectedStr::Collect("MassTotal")));
    ASSERT_NE(massTotal, nullptr);
    EXPECT_EQ(massTotal->Data()[0], 4.0);
    auto* names = dynamic_cast<KivString*>(pair->FindMemberByName(ACollectedStr::Collect("SegNames")));
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(names->Data().GetCount(), 2);
    // The names must stand in the order of the segments and be complete ones, with the path from
    // Main.
    EXPECT_EQ(std::string(names->GetStringAt(0).GetView()), KivObject::GetCompleteName(segments[0]));
    EXPECT_EQ(std::string(names->GetStringAt(1).GetView()), KivObject::GetCompleteName(segments[1]));
    EXPECT_EQ(KivObject::GetCompleteName(segments[0]), "Main.P");
}

TEST_F(KivKinCoMTest, ASegmentReachedTwiceCountsOnce) {
    ASSERT_EQ(twice->GetCoMSegments(), (std::vector<KivSeg*>{segments[2], segments[3]}));
    // 1.5 + 2.5 = 4. A segment counted twice would give 5.5 or 6.5.
    EXPECT_EQ(twice->GetTotalMass(), 4.0);
    EXPECT_EQ(twice->GetDepRefFrames().size(), 2u);
    for (const double t : {0.0, 0.7}) {
        At(*twice, t);
        // The centres from the motion's own axes: c = r + A·sCoM.
        Vec3 expected{0, 0, 0};
        const SegmentMotion* motions[2] = {&kMotionA, &kMotionB};
        // Offsets and masses must equal those of A and B in com.kiv, because the expected centre
        // is built from these numbers and not from the model.
        const Vec3 sCoM[2] = {{0.1, -0.2, 0.3}, {0.4, 0.2, -0.1}};
        const double mass[2] = {1.5, 2.5};
        for (int s = 0; s < 2; ++s) {
            double axes[9];
            motions[s]->Axes(t, axes);
            const Vec3 r{motions[s]->r[0].At(t), motions[s]->r[1].At(t), motions[s]->r[2].At(t)};
            // The third argument of the outer Add scales its second vector, so each turn of the
            // loop adds (m/M)·c with M = 4.
            expected =
                mechtest::Add(expected, mechtest::Add(r, mechtest::Times(axes, sCoM[s])), mass[s] / 4.0);
        }
        const Vec pos = Values(*twice, &KivKinMeasureBase::GetPos);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(pos[i], expected[i], 1e-12);
    }
}

TEST_F(KivKinCoMTest, RatesAndJacobiansAlongAMotion) {
    // Central differences err by the order of h² = 1e-8, which fits the tolerance 1e-7 below. The
    // second difference divides by h² and so magnifies round-off, hence its wider 1e-4.
    const double h = 1e-4;
    for (const double t : {0.3, 1.1}) {
        SCOPED_TRACE(t);
        At(*twice, t);
        // The measure holds one state at a time, so these values are copied before the model is
        // moved to t + h.
        const Vec pos = Values(*twice, &KivKinMeasureBase::GetPos);
        const Vec vel = Values(*twice, &KivKinMeasureBase::GetVel);
        const Vec acc = Values(*twice, &KivKinMeasureBase::GetAcc);
        At(*twice, t + h);
        const Vec posPlus = Values(*twice, &KivKinMeasureBase::GetPos);
        const Vec velPlus = Values(*twice, &KivKinMeasureBase::GetVel);
        At(*twice, t - h);
        const Vec posMinus = Values(*twice, &KivKinMeasureBase::GetPos);
        const Vec velMinus = Values(*twice, &KivKinMeasureBase::GetVel);
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(vel[k], (posPlus[k] - posMinus[k]) / (2 * h), 1e-7);
            EXPECT_NEAR(acc[k], (posPlus[k] - 2 * pos[k] + posMinus[k]) / (h * h), 1e-4);
            EXPECT_NEAR(acc[k], (velPlus[k] - velMinus[k]) / (2 * h), 1e-7);
        }

        // Segment s's block: (m_s/M)·I for rDot, −(m_s/M)·[A_s·sCoM_s]x for omega.
        At(*twice, t);
        // The differences left the model at t − h. The Jacobians belong to the state of the latest
        // pass, so the step back to t has to come first.
        twice->ComputeJacobians();
        const double* jacobians = twice->GetJacobians();
        const Vec3 sCoM[2] = {{0.1, -0.2, 0.3}, {0.4, 0.2, -0.1}};
        const double mass[2] = {1.5, 2.5};
        Vec fromJacobians(3, 0.0);
        for (std::size_t s = 0; s < 2; ++s) {
            // Block s belongs to entry s of the measure's segment list, which is A, B, at indices
            // 2 and 3 here.
            KivSeg& segment = *segments[2 + s];
            const Vec3 offset = mechtest::Times(segment.GetAxes(), sCoM[s]);
            const double w = mass[s] / 4.0;
            for (std::size_t k = 0; k < 3; ++k) {
                // The blocks follow one another, each of three rows by six columns: segment 1,
                // component 2 starts at (1·3 + 2)·6 = 30.
                const double* row = jacobians + (s * 3 + k) * 6;
                for (std::size_t j = 0; j < 3; ++j) {
                    EXPECT_NEAR(row[j], k == j ? w : 0.0, 1e-12);
                    Vec3 unit{0, 0, 0};
                    unit[j] = 1.0;
                    // Column j is the response to a unit turn rate about axis j, e_j × offset,
                    // which is column j of −[offset]x. For j = 2 it is (−offset_y, offset_x, 0),
                    // times the mass share.
                    EXPECT_NEAR(row[3 + j], w * mechtest::Cross(unit, offset)[k], 1e-12);
                    // Summed over both segments, the blocks times the segments' own rates must
                    // give back the measure's velocity.
                    fromJacobians[k] +=
                        row[j] * segment.GetVelocity()[j] + row[3 + j] * segment.GetOmega()[j];
                }
            }
        }
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(fromJacobians[k], vel[k], 1e-12);
        // Exact on purpose: going back to t repeats the same arithmetic, and computing the
        // Jacobians must leave the velocity as it was.
        EXPECT_EQ(Values(*twice, &KivKinMeasureBase::GetVel), vel);
    }
}

namespace {

class KivKinCoMErrorTest : public mechtest::MechAppTest {};

} // namespace

TEST_F(KivKinCoMErrorTest, ErrorsStopTheLoadWithTheirTexts) {
    // The model text is the content of Main only; the loop adds the enclosing braces.
    struct Case {
        const char* what;
        const char* model;
        const char* text;
    };
    // The first case reaches its second segment through a nested folder. The second has 2 + (−2) =
    // 0, so a nonzero mass in each segment is not enough. The third holds a frame that is no
    // segment, and its error has to name the missing class.
    const Case cases[] = {
        {"all masses zero",
         "KivSeg S = { Mass = 0.0; Jii = {1.0, 1.0, 1.0}; };\n"
         "KivSeg T = { Mass = 0.0; Jii = {1.0, 1.0, 1.0}; };\n"
         "KivKinCoM C = { KivSeg &S = Main.S; KivFolder F = { KivSeg &T = Main.T; }; };",
         "The total mass of all segments must be positive"},
        {"masses cancelling out",
         "KivSeg S = { Mass = 2.0; Jii = {1.0, 1.0, 1.0}; };\n"
         "KivSeg T = { Mass = -2.0; Jii = {1.0, 1.0, 1.0}; };\n"
         "KivKinCoM C = { KivSeg &S = Main.S; KivSeg &T = Main.T; };",
         "The total mass of all segments must be positive"},
        {"no segment", "KivFixedRefFrame G = { };\nKivKinCoM C = { KivRefFrame &G = Main.G; };", "KivSeg"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The running number gives each case a file of its own, com_error0.kiv and so on.
        const std::string file = "com_error" + std::to_string(index++) + ".kiv";
        filetest::WriteFile(folder / file, std::string("Main = {\n") + c.model + "\n};\n");
        const auto error = Load((folder / file).string());
        // The error is read through the optional below, so an unexpected success must end the test
        // here.
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->ToString().find(c.text), std::string::npos) << error->ToString();
        Close();
    }
}
