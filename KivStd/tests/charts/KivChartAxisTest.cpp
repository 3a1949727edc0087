// Chart axes: the data range and the plotted range that follows it, the unit's nice spacing and
// its scale switch, the refusal of too few divisions, and the copy of a unit's settings.

#include "KivStd/charts/KivChartAxis.h"
#include "KivStd/charts/KivChart.h"
#include "KivStd/styles/KivStyleNumeric2.h"

#include "KivStd/tests/StdAppTestSupport.h"

#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivValue.h"

#include <memory>
#include <string>

namespace stdapptest {
namespace {

// C keeps its defaults, whereas D gives the members of its value axis' first unit values that
// differ from them. The copy test relies on these differences, and AutoUnit and AutoScale are Off
// so that D's own Unit and Scale hold.
constexpr const char* kTwoCharts =
    "Main = {\n"
    "  KivChart C = { Series = {}; };\n"
    "  KivChart D = {\n"
    "    Series = {};\n"
    "    ValueAxis = { Unit1 = {\n"
    "      Visible = Off; AutoUnit = Off; AutoScale = Off; Divisions = 7;\n"
    "      Unit = 0.125; TickInside = 0.01; TickOutside = 0.02; GridLines = On;\n"
    "      GridLineStyle = { RGB = {0.1, 0.2, 0.3}; Thickness = 3; };\n"
    "      Text = Off; TextFont = { Height = 17; }; TextSpace = 0.4;\n"
    "      NumberFormat = { Digits = 4; ScaleVal = 1000; Scale = On; };\n"
    "    }; };\n"
    "  };\n"
    "};\n";

class KivChartAxisTest : public StdAppTest {
protected:
    void SetUp() override {
        StdAppTest::SetUp();
        // LoadText returns an error or nothing. A fatal failure here in SetUp keeps the test body
        // from running on a model that did not load.
        ASSERT_FALSE(LoadText("axes.kiv", kTwoCharts).has_value()) << log.Text();
    }
    // Throws rather than asserts, because the fatal assertions of gtest need a function returning
    // void; the test then fails with the path in the message.
    KivChartAxis& Axis(const char* path) {
        auto* axis = dynamic_cast<KivChartAxis*>(Find(path));
        if (axis == nullptr)
            throw std::runtime_error(std::string("no axis ") + path);
        return *axis;
    }
    // A path that finds no value gives "(none)" instead of failing, so two misspelt paths would
    // compare equal. The copy test guards against that by first requiring different texts.
    std::string ValueText(const std::string& path) {
        auto* value = KivValue::DynamicCast(Find(path.c_str()));
        return value != nullptr && value->GetData() != nullptr ? value->GetData()->ValueText() : "(none)";
    }
};

double Number(const KivVar& value) {
    return value.Data()[0];
}

// The margin is 5 % of the data range's width, added to the values passed in. For 5..5 the data
// range widens to 4..6, and 5 % of 2 puts the plotted range at 4.9..5.1. For 250 = 2.5 x 100 the
// neighbouring whole multiples give 200..300, so the margin is 5 and the range 245..255.
TEST_F(KivChartAxisTest, DataRangesGiveMarginsAndWidenNarrowRanges) {
    struct Case {
        double a, b;
        bool autoMin, autoMax;
        double minData, maxData, min, max;
    };
    // A preset Min of 7 and Max of 8 show which end a switch that is Off leaves alone.
    const Case cases[] = {
        {0, 1, true, true, 0, 1, -0.05, 1.05},
        {0, 0, true, true, -1, 1, -0.1, 0.1},
        {5, 5, true, true, 4, 6, 4.9, 5.1},
        {250, 250, true, true, 200, 300, 245, 255},
        // 1e6 x 1e-5 = 10 exceeds the width 1: too narrow; 1e6 splits into 10 x 1e5
        {1e6, 1e6 + 1, true, true, 9e5, 1.1e6, 1e6 - 1e4, 1e6 + 1 + 1e4},
        {-3, 17, true, true, -3, 17, -4, 18},
        {0, 37, false, true, 0, 37, 7, 37 + 1.85},
        // only the end whose switch is On widens: -2 gives -3..-1, of which MaxData takes -1
        {-2, -2, false, true, -2, -1, 7, -1.95},
        {0, 37, true, false, 0, 37, -1.85, 8},
        {0, 37, false, false, 0, 37, 7, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << ".." << c.b << " " << c.autoMin << c.autoMax);
        KivChartAxis& axis = Axis("C.AbsAxis");
        // All cases share one axis, so both ends must be preset again each time; the previous case
        // has overwritten them wherever its switch was On.
        axis.GetMin().Data()[0] = 7;
        axis.GetMax().Data()[0] = 8;
        axis.GetAutoMin().SetOn(c.autoMin);
        axis.GetAutoMax().SetOn(c.autoMax);
        axis.SetDataRange(c.a, c.b);
        EXPECT_DOUBLE_EQ(Number(axis.GetMinData()), c.minData);
        EXPECT_DOUBLE_EQ(Number(axis.GetMaxData()), c.maxData);
        EXPECT_DOUBLE_EQ(Number(axis.GetMin()), c.min);
        EXPECT_DOUBLE_EQ(Number(axis.GetMax()), c.max);
    }
}

TEST_F(KivChartAxisTest, UnitsAreNiceSpacingsOfThePlottedRange) {
    struct Case {
        double min, max;
        int divisions;
        double unit;
        bool scaled;
    };
    // A spacing whose mantissa is exactly 10 stays 10 (100 / 2 = 50 steps of 5 x 10).
    const Case cases[] = {
        {-0.05, 1.05, 5, 0.2, false}, {0, 37, 5, 5, false},        {0, 37, 10, 2.5, false},
        {0, 1.2, 10, 0.1, false},     {0, 2.6e-3, 1, 2e-3, false}, {-450, 50, 5, 50, false},
        {3, 3, 4, 0.25, false},       {0, 1e6, 5, 2e5, false},     {0, 2e6, 5, 5e5, true},
        {1e-6, 1, 5, 0.2, true},      {-2e6, 0, 2, 5e5, true},
    };
    KivChartAxis& axis = Axis("C.AbsAxis");
    KivChartAxisUnit& unit = axis.GetUnit1();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.min << ".." << c.max << " / " << c.divisions);
        // Writing Min and Max directly goes round SetDataRange, so the unit has to be updated by
        // an explicit call below.
        axis.GetMin().Data()[0] = c.min;
        axis.GetMax().Data()[0] = c.max;
        unit.GetDivisions().Data()[0] = c.divisions;
        unit.UpdateAutoUnit();
        EXPECT_NEAR(Number(unit.GetUnit()), c.unit, 1e-12 * c.unit);
        EXPECT_EQ(unit.GetNumberFormat().GetScale().IsOn(), c.scaled);
    }
    // With both switches Off neither the unit nor the scale switch follows the range.
    unit.GetAutoUnit().SetOn(false);
    unit.GetAutoScale().SetOn(false);
    // The last case left the unit at 5e5 and the scale switch On. Neither would suit the range
    // 0..1 set next, so finding both unchanged shows that they were not recomputed.
    const double lastUnit = Number(unit.GetUnit());
    axis.GetMin().Data()[0] = 0;
    axis.GetMax().Data()[0] = 1;
    unit.UpdateAutoUnit();
    EXPECT_EQ(Number(unit.GetUnit()), lastUnit);
    EXPECT_TRUE(unit.GetNumberFormat().GetScale().IsOn());

    // A new axis plots 0..1 as -0.05..1.05 with the unit 0.2 and unscaled labels.
    KivChartAxis& fresh = Axis("C.ValueAxis");
    // This axis is untouched by the cases above, which changed only C's AbsAxis.
    EXPECT_DOUBLE_EQ(Number(fresh.GetMin()), -0.05);
    EXPECT_DOUBLE_EQ(Number(fresh.GetMax()), 1.05);
    EXPECT_DOUBLE_EQ(Number(fresh.GetUnit1().GetUnit()), 0.2);
    EXPECT_FALSE(fresh.GetUnit1().GetNumberFormat().GetScale().IsOn());

    // A unit that stands in no axis works on -1..1: 2 / 5 = 0.4 gives the spacing 0.5.
    auto loose = std::make_unique<KivChartAxisUnit>(
        nullptr, ACollectedStr::Collect("Loose"),
        MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    loose->GetDivisions().Data()[0] = 5;
    loose->UpdateAutoUnit();
    EXPECT_DOUBLE_EQ(Number(loose->GetUnit()), 0.5);
}

TEST_F(KivChartAxisTest, ScaleValueIsThePowerOfTenOfTheLargerDataMagnitude) {
    struct Case {
        double a, b, scaleVal;
    };
    // The larger magnitude decides, whatever its sign: -250 outweighs 10 and gives 100. A
    // magnitude of exactly 10 counts as 10 x 1, so 0..10 gives 1.
    const Case cases[] = {{0, 2e6, 1e6}, {-3e-7, 1e-7, 1e-7}, {0, 0, 1}, {-250, 10, 100}, {0, 10, 1}};
    KivChartAxis& axis = Axis("C.ValueAxis");
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << ".." << c.b);
        axis.SetDataRange(c.a, c.b);
        EXPECT_NEAR(Number(axis.GetUnit1().GetNumberFormat().GetScaleVal()), c.scaleVal, 1e-12 * c.scaleVal);
    }
}

TEST_F(KivChartAxisTest, FewerThanOneDivisionIsRefusedAtLoad) {
    struct Case {
        const char* divisions;
        bool refused;
    };
    const Case cases[] = {{"0", true}, {"-3", true}, {"1", false}, {"12", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.divisions);
        // SetUp has already loaded the two charts, and each round loads a model of its own, so the
        // previous one is closed first.
        Close();
        const std::string model = std::string("Main = { KivChart C = { Series = {};\n"
                                              "  AbsAxis2 = { Unit1 = { Divisions = ") +
                                  c.divisions + "; }; }; }; };\n";
        const auto error = LoadText("divisions.kiv", model);
        // Fatal on a mismatch, because the error is dereferenced below and must exist when refusal
        // is expected.
        ASSERT_EQ(error.has_value(), c.refused) << log.Text();
        if (c.refused) {
            EXPECT_NE(error->ToString().find("Numerical value of 'Divisions' is out of range :  [1..Inf["),
                      std::string::npos)
                << error->ToString();
        }
    }
}

TEST_F(KivChartAxisTest, CopyFromTakesEveryMemberOfTheOtherUnit) {
    KivChartAxisUnit& target = Axis("C.ValueAxis").GetUnit1();
    const KivChartAxisUnit& source = Axis("D.ValueAxis").GetUnit1();
    // A member added to the unit needs an entry here and, in the model text, a value for D that
    // differs from its default.
    const char* members[] = {"Visible",
                             "AutoUnit",
                             "AutoScale",
                             "Divisions",
                             "Unit",
                             "TickInside",
                             "TickOutside",
                             "GridLines",
                             "GridLineStyle.RGB",
                             "Text",
                             "TextFont.Height",
                             "TextSpace",
                             "NumberFormat.Digits",
                             "NumberFormat.ScaleVal",
                             "NumberFormat.Scale"};
    for (const char* member : members) {
        // A member that is equal beforehand would pass the comparison below even if CopyFrom left
        // it out.
        ASSERT_NE(ValueText(std::string("C.ValueAxis.Unit1.") + member),
                  ValueText(std::string("D.ValueAxis.Unit1.") + member))
            << member << " already equal";
    }
    target.CopyFrom(source);
    for (const char* member : members)
        EXPECT_EQ(ValueText(std::string("C.ValueAxis.Unit1.") + member),
                  ValueText(std::string("D.ValueAxis.Unit1.") + member))
            << member;
}

} // namespace
} // namespace stdapptest
