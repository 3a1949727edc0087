// The examples show the segments they declare, and the joints and muscles they draw: after a load
// each has a drawing on show, its own or one of its class's standard drawings that the model
// switched on.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivStd/KivStdApp.h"
#include "KivStd/scene/Kiv3DObject.h"
#include "KivStd/scene/KivDrawObject.h"
#include "Kivlang/KivSwitchVar.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

class ExampleDrawingsTest : public mechtest::MechAppTest {};

TEST_F(ExampleDrawingsTest, TheExamplesSegmentsJointsAndMusclesAreDrawnAfterTheLoad) {
    const std::filesystem::path examples =
        std::filesystem::path(KIVANO_TEST_DATA_DIR).parent_path().parent_path().parent_path() / "examples";
    // The segments the examples declare (those that the motion inputs build are drawn by the
    // inputs' markers), and the joints and muscles they draw.
    struct Case {
        const char* model;
        std::vector<const char*> drawn;
    };
    const Case cases[] = {{"pendulum/pendulum.kiv", {"Rod", "Hinge"}},
                          {"arm/arm.kiv", {"UpperArm", "ForeArm"}},
                          {"arm/muscles_quadratic.kiv", {"Arm", "Hinge", "Muscle1", "Muscle2"}},
                          {"markers/markers.kiv", {"Arm.UpperArm", "Arm.ForeArm"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const auto stopped = Load((examples / c.model).string());
        ASSERT_FALSE(stopped.has_value()) << stopped->ToString();
        for (const char* name : c.drawn) {
            auto* object = Kiv3DObject::DynamicCast(Find(name));
            ASSERT_NE(object, nullptr) << name;
            KivDrawObjectSet drawings;
            object->CollectOwnDrawObjects(drawings);
            object->AddDrawObjects(drawings);
            bool shown = false;
            for (KivDrawObject* drawing : drawings)
                shown = shown || (drawing != nullptr && drawing->GetVisible().IsOn());
            EXPECT_TRUE(shown) << name << " is drawn";
        }
        Close();
    }
}

} // namespace
