// The enumeration types of the drivers' curves and series, as a model declares them.

#include "KivStd/functions/KivEnumFourierSerieType.h"
#include "KivStd/functions/KivInterPolType.h"

#include "KivModelLib/tests/MechTestSupport.h"

#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks two enumeration types both as objects built in C++ and as values read from model text.
// The first test loads no model: it looks the types up by name, builds one of each under its own
// folder and reads their states. The second loads a fixture and reaches each value by path as a
// KivEnum, so one table serves both types. Both tests rest on a state's value being its place in
// its type's list, counted from 0.
class DriverEnumTypesTest : public mechtest::MechAppTest {};

} // namespace

TEST_F(DriverEnumTypesTest, NewValuesHoldTheFirstStateAndBothTypesAreCreatable) {
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    EXPECT_NE(registry.FindCreatable("KivInterPolType"), nullptr);
    EXPECT_NE(registry.FindCreatable("KivEnumFourierSerieType"), nullptr);
    KivFolder owner(nullptr, ACollectedStr::Collect("Owner"),
                    MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    const MemberSpec spec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal);
    const std::int32_t two[] = {2, -2};
    const auto* curve = new KivInterPolType(&owner, ACollectedStr::Collect("curve"), spec, two);
    const auto* series = new KivEnumFourierSerieType(&owner, ACollectedStr::Collect("series"), spec, two);
    std::vector<std::string> curveStates, seriesStates;
    curve->GetStateNames(curveStates);
    series->GetStateNames(seriesStates);
    // The order matters as well as the names: moving a state would change the number it stands
    // for.
    EXPECT_EQ(curveStates,
              (std::vector<std::string>{"ConstantValue", "PiecewiseLinear", "Bezier", "Bspline"}));
    EXPECT_EQ(seriesStates, (std::vector<std::string>{"CosSin", "Cos", "Sin"}));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(curve->GetStateName(i).GetView(), "ConstantValue");
        EXPECT_EQ(series->GetStateName(i).GetView(), "CosSin");
        // Nothing has been assigned since construction, so 0 here is the initial value.
        EXPECT_EQ(curve->GetStateValue(i), 0);
        EXPECT_EQ(series->GetStateValue(i), 0);
    }
}

TEST_F(DriverEnumTypesTest, TheInterpolationAndFourierTypesLoadByTheirStates) {
    ASSERT_FALSE(Load(CopyFixture("enum_values.kiv")).has_value());
    struct Case {
        const char* path;
        std::vector<std::string> states;
        // Bspline stands fourth in the curve list, hence 3; Cos stands second in the series list,
        // hence 1.
        std::int32_t firstValue;
    };
    const Case cases[] = {
        {"Curve", {"Bspline"}, 3},
        {"Curves", {"PiecewiseLinear", "ConstantValue", "Bezier"}, 1},
        {"Series", {"Cos"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto* value = dynamic_cast<KivEnum*>(Find(c.path));
        ASSERT_NE(value, nullptr);
        std::vector<std::string> states;
        // The count comes from the loaded value, so a missing or extra element fails the
        // comparison below.
        for (int i = 0; i < static_cast<int>(value->Data().GetCount()); ++i)
            states.emplace_back(value->GetStateName(i).GetView());
        EXPECT_EQ(states, c.states);
        EXPECT_EQ(value->GetStateValue(0), c.firstValue);
    }
    Close();
    // A state of another type is not a curve kind.
    filetest::WriteFile(folder / "wrong.kiv", "Main = { KivInterPolType Curve = Cos; };\n");
    // Load returns a value when it stops on an error; Cos belongs to the Fourier type's states
    // only.
    EXPECT_TRUE(Load((folder / "wrong.kiv").string()).has_value());
}
