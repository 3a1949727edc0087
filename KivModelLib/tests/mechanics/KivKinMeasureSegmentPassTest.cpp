// The refresh of a gathering measure's Jacobians and segment blocks in one call: where every frame
// of the measure lies on a segment of its own, or its rows are zero at every state but some, the
// segment pass copies the gathered rows itself. Joints' constraints and drivers between two
// segments, a driver over two joints, and measures that do not qualify (a frame on the ground, two
// frames on one segment), give through the one call the very numbers of the two refreshes made
// apart, at several states of two moving segments.

#include "KivModelLib/tests/MechTestSupport.h"
#include "KivModelLib/tests/SegmentMotion.h"

#include "KivModelLib/mechanics/KivKinMeasure.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "Kivlang/KivObjectPtr.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Segments A and B, each with two nodes, and the ground with a hook. JAB joins A and B (its driver
// DAB), JG the ground to A (its driver DG), DBoth drives both (each of its rows zero for the
// other's frames); Hinge gathers five rows of a distance and an orientation between A and B, Drive
// an angle gathered from an organiser; Same gathers a distance between two nodes of A.
constexpr const char* kPassModel =
    "Main = {\n"
    "  KivFixedRefFrame Ground = { KivRefNode Hook = { sRel = {0.1, 0.4, -0.2}; }; };\n"
    "  KivSeg A = { Mass = 1.0; Jii = {0.1, 0.2, 0.3};\n"
    "    KivRefNode P = { sRel = {0.2, -0.3, 0.1}; }; KivRefNode Top = { sRel = {-0.1, 0.25, 0.05}; }; };\n"
    "  KivSeg B = { Mass = 1.0; Jii = {0.1, 0.2, 0.3};\n"
    "    KivRefNode Q = { sRel = {-0.15, 0.2, 0.3}; }; KivRefNode R = { sRel = {0.3, 0.1, -0.2}; }; };\n"
    "  KivRevoluteJoint JAB = { Axis = z; KivRefFrame &F0 = Main.A.P; KivRefFrame &F1 = Main.B.Q; };\n"
    "  KivKinEqSimpleDriver DAB = { KivKinMeasure &J = Main.JAB; DriverPos = {0.1}; DriverVel = {0.2};\n"
    "    DriverAcc = {0.0}; };\n"
    "  KivRevoluteJoint JG = { Axis = y; KivRefFrame &F0 = Main.Ground.Hook; KivRefFrame &F1 = Main.A.Top; "
    "};\n"
    "  KivKinEqSimpleDriver DG = { KivKinMeasure &J = Main.JG; DriverPos = {0.1}; DriverVel = {0.2};\n"
    "    DriverAcc = {0.0}; };\n"
    "  KivKinLinear Lin = { KivRefFrame &F0 = Main.A.Top; KivRefFrame &F1 = Main.B.R; };\n"
    "  KivKinRotational Rot = { Type = RotAxesAngles; KivRefFrame &F0 = Main.B.R; KivRefFrame &F1 = "
    "Main.A.Top; };\n"
    "  KivKinEq Hinge = { MeasureOrganizer = {5, 0, 4, 2, 1};\n"
    "    KivKinMeasure &Lin = Main.Lin; KivKinMeasure &Rot = Main.Rot; };\n"
    "  KivKinMeasureOrg Tilt = { MeasureOrganizer = {1}; KivKinMeasure &Rot = Main.Rot; };\n"
    "  KivKinEq Drive = { KivKinMeasure &T = Main.Tilt; };\n"
    "  KivKinEqSimpleDriver DBoth = { KivKinMeasure &J1 = Main.JG; KivKinMeasure &J2 = Main.JAB;\n"
    "    DriverPos = {0.1, 0.3}; DriverVel = {0.2, 0.0}; DriverAcc = {0.0, 0.1}; };\n"
    "  KivKinLinear Span = { KivRefFrame &F0 = Main.A.P; KivRefFrame &F1 = Main.A.Top; };\n"
    "  KivKinEq Same = { KivKinMeasure &S = Main.Span; };\n"
    "};\n";

class KivKinMeasureSegmentPassTest : public mechtest::MechAppTest {
protected:
    void SetUp() override {
        MechAppTest::SetUp();
        ASSERT_FALSE(LoadText("pass.kiv", kPassModel).has_value()) << log.Text();
        segA = dynamic_cast<KivSeg*>(Find("A"));
        segB = dynamic_cast<KivSeg*>(Find("B"));
        ASSERT_NE(segA, nullptr);
        ASSERT_NE(segB, nullptr);
    }
    KivKinMeasureBase* Measure(const std::string& path) {
        auto* measure = dynamic_cast<KivKinMeasureBase*>(Find(path.c_str()));
        EXPECT_NE(measure, nullptr) << path;
        return measure;
    }
    // The measures `measure` gathers from, at any depth, those it gathers from before them.
    static void Gathered(KivKinMeasureBase& measure, std::vector<KivKinMeasureBase*>& out) {
        for (int i = 0; i < measure.GetKinMeasureArrMember().Data().GetCount(); ++i)
            if (auto* element =
                    KivKinMeasureBase::DynamicCast(measure.GetKinMeasureArrMember().GetObjectAt(i))) {
                Gathered(*element, out);
                out.push_back(element);
            }
    }
    // Both segments at time t, the positions of the measure and of those it gathers from, a new
    // position state, and their Jacobians refreshed.
    void At(double t, KivKinMeasureBase& measure, const std::vector<KivKinMeasureBase*>& gathered) {
        mechtest::kMotionA.Apply(*segA, t);
        mechtest::kMotionB.Apply(*segB, t);
        ++gMechUpdateStamp;
        for (KivKinMeasureBase* element : gathered)
            element->UpdatePos();
        measure.UpdatePos();
        ++gMechPositionState;
        for (KivKinMeasureBase* element : gathered)
            element->RefreshJacobians();
    }
    // The bits of the measure's Jacobians, then of its segment blocks.
    static std::vector<std::uint64_t> Bits(const KivKinMeasureBase& measure) {
        std::vector<std::uint64_t> bits;
        const std::size_t count =
            measure.GetDepRefFrames().size() * static_cast<std::size_t>(measure.GetDim()) * 6;
        for (std::size_t i = 0; i < count; ++i)
            bits.push_back(std::bit_cast<std::uint64_t>(measure.GetJacobians()[i]));
        for (std::size_t s = 0; s < measure.GetSegments().size(); ++s) {
            const double* block = measure.GetSegmentJacobianBlock(s);
            for (std::size_t i = 0; i < measure.GetSegmentBlockRowCount(s) * 6; ++i)
                bits.push_back(std::bit_cast<std::uint64_t>(block[i]));
        }
        return bits;
    }

    KivSeg* segA = nullptr;
    KivSeg* segB = nullptr;
};

} // namespace

TEST_F(KivKinMeasureSegmentPassTest, OneRefreshOfBothGivesTheNumbersOfTheTwoApart) {
    struct Case {
        const char* measure;
        bool passCopiesRows;
        bool rowsZeroAtEveryState;
    };
    const Case cases[] = {
        {"JAB.Constraints", true, false}, // a revolute joint's constraint between two segments
        {"DAB", true, false},             // its driver, through the joint's organiser
        {"Hinge", true, false},           // rows of two measures in an order of their own
        {"Drive", true, false},           // a row gathered through an organiser
        {"DBoth", true, true},            // two joints' rows, one frame on the ground
        {"JG.Constraints", false, false}, // a frame on the ground
        {"DG", false, false},
        {"Same", false, false}, // two frames on one segment
    };
    const double times[] = {0.0, 0.35, 0.8, 1.6};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.measure);
        KivKinMeasureBase* measure = Measure(c.measure);
        ASSERT_NE(measure, nullptr);
        EXPECT_EQ(measure->DoesSegmentPassCopyRows(), c.passCopiesRows);
        EXPECT_EQ(measure->HasRowsZeroAtEveryState(), c.rowsZeroAtEveryState);
        std::vector<KivKinMeasureBase*> gathered;
        Gathered(*measure, gathered);
        measure->MakeSegmentBlocks();
        // The two refreshes apart at every state, then the one refresh at every state: the numbers
        // it leaves are its own, not those of the state before.
        std::vector<std::vector<std::uint64_t>> apart;
        for (const double t : times) {
            At(t, *measure, gathered);
            measure->RefreshJacobians();
            measure->RefreshSegmentJacobians();
            apart.push_back(Bits(*measure));
        }
        ASSERT_NE(apart[0], apart[1]);
        for (std::size_t k = 0; k < std::size(times); ++k) {
            SCOPED_TRACE(times[k]);
            At(times[k], *measure, gathered);
            const std::uint64_t computations = measure->GetJacobianComputationCount();
            measure->RefreshJacobiansAndSegmentJacobians();
            EXPECT_EQ(measure->GetJacobianComputationCount(), computations + 1);
            EXPECT_TRUE(measure->AreJacobiansCurrent());
            EXPECT_TRUE(measure->AreSegmentJacobiansCurrent());
            EXPECT_EQ(Bits(*measure), apart[k]);
        }
    }
}

TEST_F(KivKinMeasureSegmentPassTest, ARefreshWithJacobiansStandingLeavesThemAndComputesBothAtTheNextState) {
    // With reuse on, Jacobians and blocks that stand for the positions are kept; at the next state
    // the one refresh computes both, as the two refreshes apart do.
    const KivMechJacobianReuse reuse;
    for (const char* path : {"JAB.Constraints", "DAB"}) {
        SCOPED_TRACE(path);
        KivKinMeasureBase* measure = Measure(path);
        ASSERT_NE(measure, nullptr);
        ASSERT_TRUE(measure->DoesSegmentPassCopyRows());
        std::vector<KivKinMeasureBase*> gathered;
        Gathered(*measure, gathered);
        measure->MakeSegmentBlocks();
        At(0.9, *measure, gathered);
        measure->RefreshJacobians();
        measure->RefreshSegmentJacobians();
        const std::vector<std::uint64_t> later = Bits(*measure);
        At(0.5, *measure, gathered);
        measure->RefreshJacobians();
        measure->RefreshSegmentJacobians();
        const std::vector<std::uint64_t> first = Bits(*measure);
        ASSERT_NE(first, later);
        const std::uint64_t computations = measure->GetJacobianComputationCount();
        measure->RefreshJacobiansAndSegmentJacobians();
        EXPECT_EQ(measure->GetJacobianComputationCount(), computations);
        EXPECT_EQ(Bits(*measure), first);
        At(0.9, *measure, gathered);
        measure->RefreshJacobiansAndSegmentJacobians();
        EXPECT_EQ(measure->GetJacobianComputationCount(), computations + 1);
        EXPECT_TRUE(measure->AreJacobiansCurrent());
        EXPECT_TRUE(measure->AreSegmentJacobiansCurrent());
        EXPECT_EQ(Bits(*measure), later);
    }
}
