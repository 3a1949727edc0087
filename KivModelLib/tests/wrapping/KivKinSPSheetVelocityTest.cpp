// The velocity solution of the shortest-path sheet: string rates against central differences of
// the lengths along driven motions of the node frames and of the surface's segment, Jacobians
// against the rates, and the cases that give rate 0.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivModelLib/studies/KivMechStudyBase.h"
#include "KivModelLib/wrapping/KivKinSPSheet.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using mechtest::SegmentMotion;
using mechtest::Smooth;

// Row 0 of the nodes rides on A, row 1 on B, the cylinder (radius 1 about its z axis) and the
// frames of the linear constraint on C. The strings run around the cylinder from A to B.
const char* const kSheetModel = R"(Main = {
  KivSeg A = { Mass = 1.0; Jii = {1.0, 1.0, 1.0}; r0 = {1.8, 0.0, -0.6};
    KivRefNode P0 = { sRel = {0.0, 0.0, -0.4}; };
    KivRefNode P1 = { sRel = {0.0, 0.0, 0.0}; };
    KivRefNode P2 = { sRel = {0.0, 0.0, 0.4}; };
  };
  KivSeg B = { Mass = 1.0; Jii = {1.0, 1.0, 1.0}; r0 = {-1.4, 1.1, 0.7};
    KivRefNode Q0 = { sRel = {0.0, 0.0, -0.6}; };
    KivRefNode Q1 = { sRel = {0.0, 0.0, 0.0}; };
    KivRefNode Q2 = { sRel = {0.0, 0.0, 0.6}; };
  };
  KivSeg C = { Mass = 1.0; Jii = {1.0, 1.0, 1.0};
    KivSurfCylinder Cyl = { Radius = 1.0; Length = 10.0; };
    KivRefNode Plane = { sRel = {2.0, 0.0, -0.5}; };
  };
  KivSeg D = { Mass = 1.0; Jii = {1.0, 1.0, 1.0};
    KivRefNode Turned = { ARel = RotMat(0.3, y); };
  };
  KivKinSPSheet Sheet = {
    KivSurface &S = Main.C.Cyl;
    RefFrames = {{&Main.A.P0, &Main.A.P1, &Main.A.P2}, {&Main.B.Q0, &Main.B.Q1, &Main.B.Q2}};
    MeshLong = {12}; StiffnessLat = 0.5; RelTol = 1e-13; AbsTol = 1e-11;
  };
  KivKinSPSheet Held = {
    KivSurface &S = Main.C.Cyl;
    RefFrames = {{&Main.A.P0, &Main.A.P1}, {&Main.B.Q0, &Main.B.Q1}};
    MeshLong = {10}; RelTol = 1e-13; AbsTol = 1e-11;
    ConLinPointIndex = {3}; ConLinDir = {{-1.0, 0.0, 0.0}}; ConLinDirRefFrame = {&Main.D.Turned};
    ConLinRefFrame = {&Main.C.Plane};
  };
  KivKinSPSheet Free = {
    RefFrames = {{&Main.A.P0, &Main.A.P1}, {&Main.A.P2, &Main.B.Q1}};
    MeshLong = {6}; StiffnessLat = 2.0;
  };
  KivKinSPSheet Spread = {
    RefFrames = {{&Main.A.P0, &Main.A.P2}, {&Main.B.Q0, &Main.B.Q2}};
    MeshLong = {6}; StiffnessLat = 5.0; RelTol = 1e-13; AbsTol = 1e-11;
    ConDistLatIndex = {3}; ConDistLatPointSwitch = {{1, 1}}; ConDistLatValue = {1.1};
    ConDistLongIndex = {0}; ConDistLongPointSwitch = {{0, 1, 0, 0, 1, 0}}; ConDistLongValue = {1.7};
  };
  KivKinSPSheet Rigid = {
    RefFrames = {{&Main.A.P0, &Main.A.P1}, {&Main.A.P2, &Main.A}};
    MeshLong = {6}; StiffnessLat = 2.0;
  };
};
)";

// Small smooth motions about the places the strings need: A beside the cylinder on +x, B on the
// far side, C and D at the origin, all turning a little.
const SegmentMotion kA{
    {{1.8, 0.05, 0.0, 0.04, 1.3}, {0.0, 0.03, 0.0, 0.05, 0.9}, {-0.6, 0.02, 0.0, 0.03, 1.1}},
    {0.0, 0.05, 0.0, 0.03, 1.0},
    {0.0, -0.04, 0.0, 0.02, 1.2},
    {0.0, 0.03, 0.0, 0.02, 0.8}};
const SegmentMotion kB{
    {{-1.4, -0.03, 0.0, 0.05, 1.1}, {1.1, 0.04, 0.0, -0.03, 1.4}, {0.7, -0.02, 0.0, 0.04, 0.7}},
    {0.0, -0.03, 0.0, 0.04, 1.5},
    {0.0, 0.05, 0.0, -0.02, 0.9},
    {0.0, -0.02, 0.0, 0.03, 1.3}};
const SegmentMotion kC{
    {{0.0, 0.02, 0.0, 0.03, 1.2}, {0.0, -0.03, 0.0, 0.02, 0.8}, {0.0, 0.01, 0.0, 0.02, 1.0}},
    {0.0, 0.04, 0.0, 0.05, 1.1},
    {0.0, 0.03, 0.0, -0.02, 0.7},
    {0.0, -0.02, 0.0, 0.03, 1.4}};
const SegmentMotion kD{{{0.0, 0.0, 0.0, 0.0, 1.0}, {0.0, 0.0, 0.0, 0.0, 1.0}, {0.0, 0.0, 0.0, 0.0, 1.0}},
                       {0.0, 0.6, 0.0, 0.2, 1.0},
                       {0.0, -0.3, 0.0, 0.1, 0.9},
                       {0.0, 0.2, 0.0, -0.1, 1.2}};
// A pure translation.
const SegmentMotion kSlide{{{0.5, 0.3, 0.0, 0.1, 1.0}, {0.2, -0.4, 0.0, 0.2, 1.3}, {0.1, 0.2, 0.0, 0.1, 0.7}},
                           {0.0, 0.0, 0.0, 0.0, 1.0},
                           {0.0, 0.0, 0.0, 0.0, 1.0},
                           {0.0, 0.0, 0.0, 0.0, 1.0}};

class KivKinSPSheetVelocityTest : public mechtest::MechAppTest {
protected:
    void SetUp() override {
        MechAppTest::SetUp();
        gSPSheetUpdateMode = gSPSheetInitMode = 0;
        filetest::WriteFile(folder / "sheet.kiv", kSheetModel);
        const auto stopped = Load((folder / "sheet.kiv").string());
        ASSERT_FALSE(stopped.has_value()) << stopped->ToString() << log.Text();
        for (const char* name : {"A", "B", "C", "D"})
            segments.push_back(dynamic_cast<KivSeg*>(Find(name)));
    }
    KivKinSPSheet& Sheet(const char* name) { return *dynamic_cast<KivKinSPSheet*>(Find(name)); }
    // The segments at time t, then the sheet's position and velocity updates.
    void At(KivKinSPSheet& sheet, double t, const SegmentMotion& a = kA) {
        a.Apply(*segments[0], t);
        kB.Apply(*segments[1], t);
        kC.Apply(*segments[2], t);
        kD.Apply(*segments[3], t);
        ++gMechUpdateStamp;
        sheet.UpdatePos();
        ++gMechUpdateStamp;
        sheet.UpdateVel();
    }
    // Rates against central differences of the lengths, and the Jacobian blocks times the frame
    // velocities against the rates.
    void CheckRates(const char* name, const std::vector<double>& times, bool contact) {
        KivKinSPSheet& sheet = Sheet(name);
        sheet.ResetForPosVar();
        const double h = 1e-5;
        for (const double t : times) {
            SCOPED_TRACE(t);
            At(sheet, t - 0.01);
            At(sheet, t + h);
            const std::vector<double> plus = mechtest::Values(sheet, &KivKinMeasureBase::GetPos);
            At(sheet, t - h);
            const std::vector<double> minus = mechtest::Values(sheet, &KivKinMeasureBase::GetPos);
            At(sheet, t);
            EXPECT_EQ(sheet.GetContactRowCount(0) > 0, contact);
            const std::vector<double> rates = mechtest::Values(sheet, &KivKinMeasureBase::GetVel);
            for (std::size_t j = 0; j < rates.size(); ++j) {
                const double difference = (plus[j] - minus[j]) / (2 * h);
                EXPECT_NEAR(rates[j], difference, 1e-5 * std::max(1.0, std::fabs(difference))) << j;
            }
            sheet.ComputeJacobians();
            EXPECT_EQ(mechtest::Values(sheet, &KivKinMeasureBase::GetVel), rates);
            const double* jacobians = sheet.GetJacobians();
            const std::vector<KivRefFrame*>& frames = sheet.GetDepRefFrames();
            const int dim = sheet.GetDim();
            for (int k = 0; k < dim; ++k) {
                double fromJacobians = 0.0;
                for (std::size_t f = 0; f < frames.size(); ++f) {
                    const double* row =
                        jacobians + 6 * (f * static_cast<std::size_t>(dim) + static_cast<std::size_t>(k));
                    for (std::size_t i = 0; i < 3; ++i)
                        fromJacobians +=
                            row[i] * frames[f]->GetVelocity()[i] + row[3 + i] * frames[f]->GetOmega()[i];
                }
                EXPECT_NEAR(fromJacobians, rates[static_cast<std::size_t>(k)], 1e-8) << k;
            }
        }
    }
    std::vector<KivSeg*> segments;
};

TEST_F(KivKinSPSheetVelocityTest, RatesAreTheDerivativesOfTheLengths) {
    CheckRates("Sheet", {0.2, 0.7}, true);
}

// The direction of the active linear constraint turns with its frame.
TEST_F(KivKinSPSheetVelocityTest, RatesFollowATurningLinearConstraint) {
    CheckRates("Held", {0.3, 0.8}, true);
}

// Without surfaces, strings between free nodes have the rates of their lengths too.
TEST_F(KivKinSPSheetVelocityTest, FreeSheetRates) {
    CheckRates("Free", {0.4}, false);
}

// Active lateral and longitudinal distance constraints hold points apart as the nodes move.
TEST_F(KivKinSPSheetVelocityTest, RatesWithActiveDistanceConstraints) {
    CheckRates("Spread", {0.3, 0.6}, false);
    KivKinSPSheet& sheet = Sheet("Spread");
    const double* p = sheet.GetNodePos(0, 6);
    const double* q = sheet.GetNodePos(0, 7);
    EXPECT_NEAR(std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]), 1.1, 1e-6);
    const double* a = sheet.GetNodePos(0, 2);
    const double* b = sheet.GetNodePos(0, 8);
    EXPECT_NEAR(std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]), 1.7, 1e-6);
}

// Nodes all moving with one velocity, no contact: every rate is 0. WrapSolveMode 1 or 2 gives 0.
TEST_F(KivKinSPSheetVelocityTest, RatesThatVanish) {
    KivKinSPSheet& rigid = Sheet("Rigid");
    rigid.ResetForPosVar();
    At(rigid, 0.5, kSlide);
    for (const double rate : mechtest::Values(rigid, &KivKinMeasureBase::GetVel))
        EXPECT_NEAR(rate, 0.0, 1e-12);
    KivKinSPSheet& sheet = Sheet("Sheet");
    sheet.ResetForPosVar();
    At(sheet, 0.5);
    for (const double rate : mechtest::Values(sheet, &KivKinMeasureBase::GetVel))
        ASSERT_GT(std::fabs(rate), 1e-6);
    for (const int mode : {1, 2}) {
        gSPSheetUpdateMode = mode;
        At(sheet, 0.5);
        gSPSheetUpdateMode = 0;
        for (const double rate : mechtest::Values(sheet, &KivKinMeasureBase::GetVel))
            EXPECT_EQ(rate, 0.0) << mode;
    }
}

} // namespace
