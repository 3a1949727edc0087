// The class filters of the model view reach their own family of mechanical drawings in a loaded
// model's scene: 2 the segments' inertia ellipsoids, 4 the joints' glyphs, 6 the measures'
// labels (which are built only then).

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/joints/KivJoint.h"
#include "KivModelLib/mechanics/KivDrawKinMeasure.h"
#include "KivModelLib/mechanics/KivDrawRefFrame.h"
#include "KivModelLib/mechanics/ZEPDrawKinMeasure.h"
#include "KivModelLib/mechanics/ZEPDrawSeg.h"
#include "zep/interaction/ZEPSceneBuild.h"
#include "zep/scene/ZEPContainer.h"

namespace {

using namespace ZEP;

// Loads the fixture model anew for each test and gives access to the drawings' scene objects by
// their path in the model.
class MechDrawingFiltersTest : public mechtest::MechAppTest {
protected:
    void SetUp() override {
        MechAppTest::SetUp();
        // The base has to be set up first, as loading relies on it. A fatal failure here keeps the
        // test body from running on a model that did not load.
        ASSERT_FALSE(Load(CopyFixture("family_drawings.kiv")).has_value()) << log.Text();
    }
    // Null if the path leads to nothing or to an object that is not a KivFolder, so callers check
    // the result of their cast.
    ZEPObject* SceneOf(const char* path) {
        auto* folder = dynamic_cast<KivFolder*>(Find(path));
        return folder != nullptr ? folder->GetSceneComposite() : nullptr;
    }
};

TEST_F(MechDrawingFiltersTest, EachFilterReachesItsFamilyOnly) {
    // Each filter value with the drawings it should show; exactly one is true per row.
    const struct {
        int filter;
        bool segment, joint, measure;
    } cases[] = {
        {FilterSegments, true, false, false},
        {FilterJoints, false, true, false},
        {FilterKinMeasures, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        // Local to the pass: the scene is built and its objects are looked up again for every
        // filter, before anything is switched on.
        ZEPContainer container;
        container.SetCurrentView(CommonView);
        ASSERT_TRUE(BuildModelScene(&container, &app->GetMainFolder()));
        auto* inertia = dynamic_cast<ZEPDrawSegInertia*>(SceneOf("Rod.viewInertia"));
        auto* joint = dynamic_cast<ZEPCompositeObject*>(SceneOf("Hinge.viewJoint"));
        auto* measure = dynamic_cast<ZEPDrawKinMeasureBase*>(SceneOf("Distance.viewKinMeasure"));
        ASSERT_NE(inertia, nullptr);
        ASSERT_NE(joint, nullptr);
        ASSERT_NE(measure, nullptr);
        // The starting point the test depends on: with all three hidden in both views, whatever is
        // visible later was switched on by the filter.
        for (int view : {CommonView, InteractiveView}) {
            EXPECT_FALSE(inertia->IsVisible(view));
            EXPECT_FALSE(joint->IsVisible(view));
            EXPECT_FALSE(measure->IsVisible(view));
        }
        // Hidden drawings have not been built yet, so a built state after the call below is due to
        // that call.
        EXPECT_FALSE(inertia->IsBuilt());
        EXPECT_FALSE(measure->IsBuilt());

        // Called on the root with one view and one filter. For FilterSegments the inertia drawing
        // becomes built and visible, while joint and measure stay hidden and the measure unbuilt.
        container.GetModelRoot()->SetVisible(true, InteractiveView, c.filter);
        EXPECT_EQ(inertia->IsBuilt(), c.segment);
        EXPECT_EQ(inertia->IsVisible(InteractiveView), c.segment);
        EXPECT_EQ(joint->IsVisible(InteractiveView), c.joint);
        EXPECT_EQ(measure->IsBuilt(), c.measure);
        EXPECT_EQ(measure->IsVisible(InteractiveView), c.measure);
        // The common view stays as the model says.
        EXPECT_FALSE(joint->IsVisible(CommonView));
    }
}

} // namespace
