// The labels and illustrations of kinematic measures in the model view, on a loaded model: the
// label's text with values, scaling and the name; where the label goes; the linear arrow and its
// spheres; the rotation indicator; the lazy build through the measures' class filter; the
// hidden default drawing of every two-point trajectory measure.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/mechanics/KivDrawKinMeasure.h"
#include "KivModelLib/mechanics/KivKinLinear2.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/ZEPDrawKinMeasure.h"
#include "KivStd/values/KivRGBs.h"
#include "zep/primitives/ZEPArrow.h"
#include "zep/primitives/ZEPPLine3D.h"
#include "zep/primitives/ZEPPrimitiveCylinder.h"
#include "zep/primitives/ZEPPrimitiveShapes.h"
#include "zep/primitives/ZEPPrimitiveSphere.h"
#include "zep/primitives/ZEPPrimitiveText.h"
#include "zep/scene/ZEPContainer.h"

#include <memory>

namespace {

using namespace ZEP;

// A few operations on model numbers of order 1.
constexpr double kMeasureTolerance = 1e-12;

void ExpectPositionNear(const Vec3d& actual, const Vec3d& expected, double tolerance = kMeasureTolerance) {
    EXPECT_NEAR((actual - expected).length(), 0.0, tolerance)
        << "(" << actual.x() << ", " << actual.y() << ", " << actual.z() << ")";
}

class ZEPDrawKinMeasureTest : public mechtest::MechAppTest {
protected:
    void SetUp() override {
        MechAppTest::SetUp();
        ASSERT_FALSE(Load(CopyFixture("measure_drawings.kiv")).has_value()) << log.Text();
        container.SetCurrentView(CommonView);
        for (const char* name : {"Lin", "Knee", "KneeScaled", "AtOrigin", "OneFrame", "Middle", "Away",
                                 "NoLine", "Angles", "Vector", "Hidden"})
            dynamic_cast<KivKinMeasureBase*>(Find(name))->ComputePos();
    }
    void TearDown() override {
        built.clear();
        MechAppTest::TearDown();
    }
    KivDrawKinMeasure* Drawing(const char* measure) {
        auto* folder = dynamic_cast<KivFolder*>(Find(measure));
        return folder != nullptr ? dynamic_cast<KivDrawKinMeasure*>(folder->FindMember("viewKinMeasure"))
                                 : nullptr;
    }
    // The measure's drawing's scene object, built alone (owned by the test) and updated once.
    template <typename T = ZEPDrawKinMeasureBase> T* Build(const char* measure) {
        KivDrawKinMeasure* drawing = Drawing(measure);
        EXPECT_NE(drawing, nullptr) << measure;
        if (drawing == nullptr)
            return nullptr;
        built.emplace_back(drawing->BuildSceneComposite(&container, nullptr, false));
        auto* object = dynamic_cast<T*>(built.back().get());
        EXPECT_NE(object, nullptr) << measure;
        if (object != nullptr)
            object->Update(true, false, false);
        return object;
    }

    ZEPContainer container;
    std::vector<std::unique_ptr<ZEPObject>> built;
};

TEST_F(ZEPDrawKinMeasureTest, TheLabelShowsTheNameAndTheScaledValues) {
    const struct {
        const char* measure;
        const char* text;
    } cases[] = {
        {"Knee", "Knee\n1.000000\n-2.000000"},
        {"KneeScaled", "KM\n5.000000\n-100.000000"},
        // ShowValue Off: the name alone.
        {"Lin", "KL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.measure);
        ZEPDrawKinMeasureBase* drawing = Build(c.measure);
        ASSERT_NE(drawing, nullptr);
        ASSERT_TRUE(drawing->IsBuilt());
        ASSERT_NE(drawing->GetLabel(), nullptr);
        EXPECT_EQ(drawing->GetLabel()->GetString(), c.text);
    }
    // Switching ShowValue off keeps the last values.
    ZEPDrawKinMeasureBase* knee =
        built.empty() ? nullptr : dynamic_cast<ZEPDrawKinMeasureBase*>(built[0].get());
    ASSERT_NE(knee, nullptr);
    Drawing("Knee")->GetShowValue().SetOn(false);
    dynamic_cast<KivFixedRefFrame*>(Find("F1"))->GetOrigin().Data()[0] = 3.0;
    dynamic_cast<KivKinMeasureBase*>(Find("Lin"))->ComputePos();
    dynamic_cast<KivKinMeasureBase*>(Find("Knee"))->ComputePos();
    knee->Update(true, false, false);
    EXPECT_EQ(knee->GetLabel()->GetString(), "Knee\n1.000000\n-2.000000");
}

TEST_F(ZEPDrawKinMeasureTest, TheLabelGoesAwayFromTheMiddleOfTheScene) {
    // Without a scene root the scene's box is the unit box around the origin.
    const double away = 0.3 * 0.5745;
    const struct {
        const char* measure;
        Vec3d label;
    } cases[] = {
        {"Middle", Vec3d(away, away, away)},
        {"Away", Vec3d(2.3, 0, 0)},
        // RefLabel -1: the origin, then the offset.
        {"AtOrigin", Vec3d(1, 2, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.measure);
        ZEPDrawKinMeasureBase* drawing = Build(c.measure);
        ASSERT_NE(drawing, nullptr);
        ExpectPositionNear(drawing->GetLabel()->GetPosition(), c.label);
    }
    // Two frames: from their mean, 0.3 d + 0.3 along the direction from the middle.
    ZEPDrawKinMeasureBase* lin = Build("Lin");
    const Vec3d mean(0.25, -0.5, 0), direction = mean / mean.length();
    ExpectPositionNear(lin->GetLabel()->GetPosition(), mean + direction * (0.3 * std::sqrt(1.25) + 0.3));
    ASSERT_EQ(lin->GetLabelLines().size(), 2u);
    ExpectPositionNear(lin->GetLabelLines()[1]->GetPoint(1), Vec3d(0.5, -1, 0));
}

TEST_F(ZEPDrawKinMeasureTest, LinearMeasuresDrawAnArrowBetweenTwoSpheres) {
    // One frame: from the origin to the frame.
    auto* one = Build<ZEPDrawKinLinear>("OneFrame");
    ASSERT_NE(one, nullptr);
    ExpectPositionNear(one->GetStartSphere()->GetPosition(), Vec3d(0, 0, 0));
    ExpectPositionNear(one->GetEndSphere()->GetPosition(), Vec3d(0.5, -1, 0));
    EXPECT_EQ(one->GetStartSphere()->GetSize(), 0.02);
    // The head's tip on the end point: the head's base centre at end - 2w u, w = d / 50.
    const double d = std::sqrt(1.25), w = d / 50;
    const Vec3d u = Vec3d(0.5, -1, 0) / d;
    ASSERT_NE(one->GetHead(), nullptr);
    ExpectPositionNear(one->GetHead()->GetPosition(), Vec3d(0.5, -1, 0) - u * (2 * w));
    ASSERT_EQ(one->GetShaft()->GetPointCount(), 2u);

    // Coincident points remove the head; parted again, it returns in RGB2.
    auto* lin = Build<ZEPDrawKinLinear>("Lin");
    auto* f1 = dynamic_cast<KivFixedRefFrame*>(Find("F1"));
    const std::size_t children = lin->GetChildren().size();
    for (int i = 0; i < 3; ++i)
        f1->GetOrigin().Data()[i] = 0.0;
    lin->Update(true, false, false);
    EXPECT_EQ(lin->GetHead(), nullptr);
    EXPECT_EQ(lin->GetChildren().size(), children - 1);
    EXPECT_EQ(lin->GetShaft()->GetPointCount(), 0u);
    Drawing("Lin")->GetRGBMember(2).Data()[0] = 1.0;
    f1->GetOrigin().Data()[0] = 1.0;
    lin->Update(true, false, false);
    ASSERT_NE(lin->GetHead(), nullptr);
    EXPECT_EQ(lin->GetHead()->GetViewRecord(CommonView).diffuse, Vec3d(1.0, 0.8, 0.3));
    EXPECT_TRUE(lin->GetHead()->IsVisible(CommonView));

    // Line Off: the spheres alone.
    auto* noLine = Build<ZEPDrawKinLinear>("NoLine");
    EXPECT_EQ(noLine->GetShaft(), nullptr);
    EXPECT_EQ(noLine->GetHead(), nullptr);
    EXPECT_NE(noLine->GetStartSphere(), nullptr);
}

TEST_F(ZEPDrawKinMeasureTest, RotationsOfAxesAnglesShowTheirSlices) {
    auto* angles = Build<ZEPDrawKinRotational>("Angles");
    ASSERT_NE(angles, nullptr);
    ZEPRotation* glyph = angles->GetRotationGlyph();
    ASSERT_NE(glyph, nullptr);
    ASSERT_TRUE(glyph->IsBuilt());
    // A turn of 0.5 about y: the y slice and its label only.
    EXPECT_FALSE(glyph->GetSlice(0)->IsVisible(CommonView));
    EXPECT_TRUE(glyph->GetSlice(1)->IsVisible(CommonView));
    EXPECT_TRUE(glyph->GetLabel(1)->IsVisible(CommonView));
    EXPECT_FALSE(glyph->GetSlice(2)->IsVisible(CommonView));
    // Another type: a label, no indicator.
    auto* vector = Build<ZEPDrawKinRotational>("Vector");
    ASSERT_NE(vector, nullptr);
    EXPECT_EQ(vector->GetRotationGlyph(), nullptr);
    EXPECT_NE(vector->GetLabel(), nullptr);
}

TEST_F(ZEPDrawKinMeasureTest, AHiddenDrawingBuildsNothingUntilShownThroughItsFilter) {
    KivDrawKinMeasure* drawing = Drawing("Hidden");
    ASSERT_NE(drawing, nullptr);
    built.emplace_back(drawing->BuildSceneComposite(&container, nullptr, false));
    auto* object = dynamic_cast<ZEPDrawKinLinear*>(built.back().get());
    ASSERT_NE(object, nullptr);
    object->Update(true, false, false);
    EXPECT_FALSE(object->IsBuilt());
    EXPECT_TRUE(object->GetChildren().empty());
    for (int filter : {FilterSegments, FilterJoints})
        object->SetVisible(true, InteractiveView, filter);
    EXPECT_FALSE(object->IsBuilt());
    object->SetVisible(true, InteractiveView, FilterKinMeasures);
    EXPECT_TRUE(object->IsBuilt());
    EXPECT_NE(object->GetLabel(), nullptr);
    EXPECT_NE(object->GetStartSphere(), nullptr);
}

TEST_F(ZEPDrawKinMeasureTest, TrajectoryMeasuresHaveAHiddenDrawingOfTheirOwn) {
    auto* measure = dynamic_cast<KivKinLinear2*>(Find("Trajectory"));
    ASSERT_NE(measure, nullptr);
    built.emplace_back(measure->BuildSceneComposite(&container, nullptr, false));
    auto* composite = dynamic_cast<ZEPCompositeObject*>(built.back().get());
    ASSERT_NE(composite, nullptr);
    ZEPDrawKinLinear2* own = nullptr;
    for (ZEPObject* child : composite->GetChildren())
        if (auto* drawing = dynamic_cast<ZEPDrawKinLinear2*>(child);
            drawing != nullptr && drawing->GetDrawMeasure() == nullptr)
            own = drawing;
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->GetConstructionFlag());
    EXPECT_FALSE(own->IsBuilt());
    EXPECT_FALSE(own->IsVisible(CommonView));
    composite->SetVisible(true, InteractiveView, FilterKinMeasures);
    ASSERT_TRUE(own->IsBuilt());
    own->Update(true, false, false);
    EXPECT_EQ(own->GetLabel()->GetString(), "KL2");
    // Without a drawing: the container's axis colours and a size of 0.02.
    EXPECT_EQ(own->GetStartSphere()->GetViewRecord(CommonView).diffuse, container.GetAxisColorY());
    EXPECT_EQ(own->GetEndSphere()->GetViewRecord(CommonView).diffuse, container.GetAxisColorZ());
    EXPECT_EQ(own->GetStartSphere()->GetSize(), 0.02);
    ExpectPositionNear(own->GetStartSphere()->GetPosition(), Vec3d(0.5, -1, 0));
}

} // namespace
