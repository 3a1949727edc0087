// The model's characteristic length after a load: the largest drawing size of its 3-D objects,
// 1 when none has a positive size of its own.

#include "MechTestSupport.h"

#include "KivModelLib/KivSeg.h"

#include <cmath>

namespace {

class DrawScaleTest : public mechtest::MechAppTest {};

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
