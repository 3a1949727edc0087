// The examples show the segments they declare: after a load each has a drawing on show, its own
// or one of its class's standard drawings that the model switched on.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/mechanics/KivSeg.h"
#include "KivStd/KivStdApp.h"
#include "KivStd/scene/KivDrawObject.h"
#include "Kivlang/KivSwitchVar.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

class ExampleDrawingsTest : public mechtest::MechAppTest {};

TEST_F(ExampleDrawingsTest, EverySegmentOfTheExamplesModelsIsDrawnAfterTheLoad) {
    const std::filesystem::path examples =
        std::filesystem::path(KIVANO_TEST_DATA_DIR).parent_path().parent_path().parent_path() / "examples";
    // The segments the examples declare; those that the motion inputs build are drawn by the
    // inputs' markers.
    struct Case {
        const char* model;
        std::vector<const char*> segments;
    };
    const Case cases[] = {{"pendulum/pendulum.kiv", {"Rod"}},
                          {"arm/arm.kiv", {"UpperArm", "ForeArm"}},
                          {"markers/markers.kiv", {"Arm.UpperArm", "Arm.ForeArm"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const auto stopped = Load((examples / c.model).string());
        ASSERT_FALSE(stopped.has_value()) << stopped->ToString();
        for (const char* name : c.segments) {
            auto* segment = KivSeg::DynamicCast(Find(name));
            ASSERT_NE(segment, nullptr) << name;
            KivDrawObjectSet drawings;
            segment->CollectOwnDrawObjects(drawings);
            segment->AddDrawObjects(drawings);
            bool shown = false;
            for (KivDrawObject* drawing : drawings)
                shown = shown || (drawing != nullptr && drawing->GetVisible().IsOn());
            EXPECT_TRUE(shown) << name << " is drawn";
        }
        Close();
    }
}

} // namespace
