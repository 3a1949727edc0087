// The model's characteristic length after a load: the largest drawing size of its 3-D objects,
// 1 when none has a positive size of its own; and the drawing sizes that follow from it.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/joints/KivDrawStdJoint.h"
#include "KivModelLib/joints/KivJoint.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <cmath>
#include <filesystem>

namespace {

class DrawScaleTest : public mechtest::MechAppTest {
protected:
    // The console's pendulum model, shared with the console tests.
    std::string CopyPendulum() const {
        const std::filesystem::path source =
            std::filesystem::path(KIVANO_TEST_DATA_DIR) / "../../../console/tests/data/t/pendulum.kiv";
        const std::filesystem::path target = folder / "pendulum.kiv";
        filetest::WriteFile(target, filetest::ReadFile(source));
        return target.string();
    }
};

} // namespace

TEST_F(DrawScaleTest, TheLargestSegmentSizeOrOneForFramesOnly) {
    struct Row {
        const char* fixture;
        double scale;
    };
    // frames.kiv: the segment of mass 2 with Jii (0.1, 0.2, 0.3) is 2·sqrt(0.3 / 2) across.
    const Row rows[] = {{"frames_only.kiv", 1.0}, {"frames.kiv", 2.0 * std::sqrt(0.3 / 2.0)}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fixture);
        ASSERT_FALSE(Load(CopyFixture(row.fixture)).has_value()) << log.Text();
        EXPECT_NEAR(app->GetDrawScale(), row.scale, 1e-12);
    }
    auto* seg = dynamic_cast<KivSeg*>(Find("Seg"));
    ASSERT_NE(seg, nullptr);
    EXPECT_NEAR(seg->GetDrawSize(), app->GetDrawScale(), 1e-15);
}

TEST_F(DrawScaleTest, ThePendulumIsAsLargeAsItsRodAndItsHingeIsDrawnToIt) {
    ASSERT_FALSE(Load(CopyPendulum()).has_value()) << log.Text();
    // The rod (mass 1.2, largest Jii 1.2·0.8²/12) is larger than the hinge's 0.18 and the ground.
    const double rod = 2.0 * std::sqrt(0.8 * 0.8 / 12.0);
    EXPECT_NEAR(app->GetDrawScale(), rod, 1e-12);
    auto* seg = dynamic_cast<KivSeg*>(Find("Rod"));
    ASSERT_NE(seg, nullptr);
    EXPECT_NEAR(seg->GetDrawSize(), rod, 1e-12);
    // After the load the pivot on the ground answers the model's length too: the hinge's size is
    // the rod's, and its drawing's sizes follow it.
    auto* hinge = dynamic_cast<KivRevoluteJoint*>(Find("Hinge"));
    ASSERT_NE(hinge, nullptr);
    EXPECT_NEAR(hinge->GetDrawSize(), rod, 1e-12);
    const KivDrawStdJoint& view = hinge->GetViewJoint();
    EXPECT_NEAR(view.GetD(), 0.12 * rod, 1e-12);
    EXPECT_NEAR(view.GetL(), 0.24 * rod, 1e-12);
    EXPECT_NEAR(view.GetL1(), 0.24 * rod, 1e-12);
    EXPECT_NEAR(view.GetL2(), 0.24 * rod, 1e-12);
    EXPECT_NEAR(view.GetG1(), 0.04 * rod, 1e-12);
    EXPECT_NEAR(view.GetG2(), 0.04 * rod, 1e-12);
    EXPECT_FALSE(view.GetVisible().IsOn());
}
