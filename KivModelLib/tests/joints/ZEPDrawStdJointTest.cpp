// The joint glyphs of the model view on a loaded model: which glyphs each kind of joint gets,
// between which frames and on which axis; the gaps of sliding joints; the colour and the
// bounding box of the joint's drawing.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/joints/KivDrawStdJoint.h"
#include "KivModelLib/joints/KivJoint.h"
#include "KivModelLib/joints/ZEPDrawStdJoint.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivStd/values/KivRGBs.h"
#include "zep/primitives/ZEPPrimitiveBox.h"
#include "zep/primitives/ZEPPrimitiveCylinder.h"
#include "zep/primitives/ZEPPrimitiveSphere.h"
#include "zep/scene/ZEPContainer.h"

#include <memory>

namespace {

using namespace ZEP;

// Sums and differences of a few model numbers: well inside 1e-12.
constexpr double kJointTolerance = 1e-12;

class ZEPDrawStdJointTest : public mechtest::MechAppTest {
protected:
    void SetUp() override {
        MechAppTest::SetUp();
        ASSERT_FALSE(Load(CopyFixture("joint_drawings.kiv")).has_value()) << log.Text();
        container.SetCurrentView(CommonView);
    }
    void TearDown() override {
        for (auto& object : built)
            object.reset();
        MechAppTest::TearDown();
    }
    // The joint's drawing's scene object, built alone (owned by the test).
    ZEPDrawStdJoint* Build(const char* joint) {
        auto* stdJoint = dynamic_cast<KivStdJoint*>(Find(joint));
        EXPECT_NE(stdJoint, nullptr) << joint;
        if (stdJoint == nullptr)
            return nullptr;
        ZEPObject* object = stdJoint->GetViewJoint().BuildSceneComposite(&container, nullptr, false);
        built.emplace_back(object);
        return dynamic_cast<ZEPDrawStdJoint*>(object);
    }
    const KivObject* FrameOf(const ZEPGlyphFrame* frame) {
        const auto* source = dynamic_cast<const ZEPDrawStdJoint::FrameSource*>(frame);
        return source != nullptr ? source->GetFrame() : nullptr;
    }

    ZEPContainer container;
    std::vector<std::unique_ptr<ZEPObject>> built;
};

TEST_F(ZEPDrawStdJointTest, EachKindOfJointGetsItsGlyphs) {
    // rod: B box, C cylinder, - none; outer and centre: B, C, S two spheres, - none.
    struct Case {
        const char* joint;
        int glyphs;
        const char* first;  // the frame the centre follows
        const char* second; // the frame the glyph sits at
        int axes[3];
        const char* parts; // rod, outer 1, outer 2, centre of the first glyph
    } cases[] = {
        {"Revolute", 1, "F1", "F0", {2}, "CCCC"},
        {"RevoluteRef1", 1, "F0", "F1", {2}, "CCCC"},
        {"Prismatic", 1, "F1", "F0", {0}, "BBBB"},
        // Trans-spherical ignores Ref.
        {"TransSpherical", 1, "F1", "F0", {2}, "BBBS"},
        {"Cylindrical", 1, "T1", "T0", {1}, "CCCC"},
        {"Spherical", 1, "F1", "F0", {0}, "---S"},
        {"Universal", 2, "F1", "F0", {0, 1}, "CCC-"},
        {"Rigid", 3, "F1", "F0", {0, 1, 2}, "B---"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.joint);
        ZEPDrawStdJoint* drawing = Build(c.joint);
        ASSERT_NE(drawing, nullptr);
        ASSERT_TRUE(drawing->IsBuilt());
        EXPECT_EQ(static_cast<int>(drawing->GetChildren().size()), c.glyphs);
        for (int i = 0; i < 3; ++i) {
            ZEPGeneralJoint* glyph = drawing->GetGlyph(i);
            ASSERT_EQ(glyph != nullptr, i < c.glyphs) << i;
            if (glyph == nullptr)
                continue;
            EXPECT_EQ(glyph->GetAxisIndex(), c.axes[i]);
            EXPECT_EQ(FrameOf(glyph->GetFirstFrame()), Find((std::string(c.first)).c_str()));
            EXPECT_EQ(FrameOf(glyph->GetSecondFrame()), Find((std::string(c.second)).c_str()));
        }
        ZEPGeneralJoint* glyph = drawing->GetGlyph(0);
        auto kind = [](ZEPObject* box, ZEPObject* cylinder, ZEPObject* sphere) {
            return box != nullptr ? 'B' : cylinder != nullptr ? 'C' : sphere != nullptr ? 'S' : '-';
        };
        const std::string parts{
            kind(glyph->GetRodBox(), glyph->GetRodCylinder(), nullptr),
            kind(glyph->GetOuter1Box(), glyph->GetOuter1Cylinder(), nullptr),
            kind(glyph->GetOuter2Box(), glyph->GetOuter2Cylinder(), nullptr),
            kind(glyph->GetCentreBox(), glyph->GetCentreCylinder(), glyph->GetCentreSphere1())};
        EXPECT_EQ(parts, c.parts);
    }
}

TEST_F(ZEPDrawStdJointTest, APrismaticGlyphStretchesItsGapsOverTheSlide) {
    ZEPDrawStdJoint* drawing = Build("Prismatic");
    ASSERT_NE(drawing, nullptr);
    auto* f1 = dynamic_cast<KivFixedRefFrame*>(Find("F1"));
    ASSERT_NE(f1, nullptr);
    // The glyph sits at F0 (its second frame) and its centre follows F1 along x.
    const struct {
        double f1x;
        double g1, g2;
    } cases[] = {{-0.3, 0.3, 0.1}, {0.3, 0.1, 0.3}, {0.0, 0.1, 0.1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.f1x);
        f1->GetOrigin().Data()[0] = c.f1x;
        drawing->Update(true, false, false);
        const ZEPGeneralJoint* glyph = drawing->GetGlyph(0);
        EXPECT_NEAR(glyph->GetG1(), c.g1, kJointTolerance);
        EXPECT_NEAR(glyph->GetG2(), c.g2, kJointTolerance);
    }
}

TEST_F(ZEPDrawStdJointTest, SizesColourAndBoundingBoxFollowTheDrawing) {
    ZEPDrawStdJoint* drawing = Build("Coloured");
    ASSERT_NE(drawing, nullptr);
    auto& viewJoint = dynamic_cast<KivStdJoint*>(Find("Coloured"))->GetViewJoint();
    drawing->Update(true, false, false);
    ZEPGeneralJoint* glyph = drawing->GetGlyph(0);
    EXPECT_EQ(glyph->GetD(), 5.0);
    EXPECT_EQ(glyph->GetL(), 0.3);
    EXPECT_EQ(glyph->GetRodCylinder()->GetViewRecord(CommonView).diffuse, Vec3d(1, 0, 0));
    // A new colour reaches the glyphs without a rebuild.
    viewJoint.GetRGBMember().Data()[1] = 1.0;
    drawing->Update(false, false, false);
    EXPECT_EQ(glyph->GetRodCylinder()->GetViewRecord(CommonView).diffuse, Vec3d(1, 1, 0));
    // Sizes follow only with a rebuild.
    viewJoint.GetLMember().Data()[0] = 0.4;
    drawing->Update(false, false, false);
    EXPECT_EQ(glyph->GetL(), 0.3);
    drawing->Update(true, false, false);
    EXPECT_EQ(glyph->GetL(), 0.4);
    // The box: half of L1 + L2 + L + G1 + G2 around the first frame (F0 at the origin); D does
    // not count.
    std::array<double, 3> min{}, max{};
    viewJoint.GetBoundingBox(min, max);
    const double a = (0.2 + 0.2 + 0.4 + 0.05 + 0.05) / 2;
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(min[i], -a, kJointTolerance);
        EXPECT_NEAR(max[i], a, kJointTolerance);
    }
}

TEST_F(ZEPDrawStdJointTest, TheJointsClassFilterReachesTheGlyphs) {
    ZEPDrawStdJoint* drawing = Build("Revolute");
    ASSERT_NE(drawing, nullptr);
    EXPECT_TRUE(drawing->MatchesFilter(FilterJoints));
    EXPECT_FALSE(drawing->MatchesFilter(FilterSegments));
    EXPECT_FALSE(drawing->MatchesFilter(FilterKinMeasures));
    drawing->SetVisible(false, InteractiveView, FilterJoints);
    EXPECT_FALSE(drawing->GetGlyph(0)->IsVisible(InteractiveView));
    drawing->SetVisible(true, InteractiveView, FilterSegments);
    EXPECT_FALSE(drawing->GetGlyph(0)->IsVisible(InteractiveView));
}

} // namespace
