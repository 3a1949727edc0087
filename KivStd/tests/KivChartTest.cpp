// Charts loaded from small models: the members a chart makes, with their classes and defaults,
// the chart's settings operations and the cursors of its series.

#include "KivStd/KivChart.h"
#include "KivStd/KivChartAxis.h"
#include "KivStd/KivChartSerie.h"

#include "StdAppTestSupport.h"

#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/KivValue.h"

#include <string>
#include <vector>

namespace stdapptest {
namespace {

// Finds the objects of a loaded model by path. The two text helpers answer "(none)" instead of
// failing, so a missing member appears as an ordinary mismatch in a comparison.
class KivChartTest : public StdAppTest {
protected:
    // Returns a reference, which cannot stand for a missing chart, so it throws instead. The cast
    // gives null both for an empty path result and for an object of another class, and the message
    // is the same for both.
    KivChart& Chart(const char* path) {
        auto* chart = dynamic_cast<KivChart*>(Find(path));
        if (chart == nullptr)
            throw std::runtime_error(std::string("no chart ") + path);
        return *chart;
    }
    // The value's elements as the language writes them; "(none)" for no value at the path.
    std::string ValueText(const std::string& path) {
        // A value that exists but has no data also answers "(none)". Strings come back with their
        // quotes, so an empty text is expected as two quote characters.
        auto* value = KivValue::DynamicCast(Find(path.c_str()));
        return value != nullptr && value->GetData() != nullptr ? value->GetData()->ValueText() : "(none)";
    }
    // The name is that of the object's own class, so a member made with a derived class does not
    // match its base class in a comparison.
    std::string ClassName(const std::string& path) {
        KivObject* object = Find(path.c_str());
        if (object == nullptr || object->GetDynamicRuntimeClass() == nullptr)
            return "(none)";
        return object->GetDynamicRuntimeClass()->GetClassName();
    }
};

// The model states as little as it can: one series and its Value, the two members the test expects
// to be obligatory. Main.Nothing is not declared here, so the series has nothing to plot and the
// other members show their defaults.
constexpr const char* kOneChart = "Main = {\n"
                                  "  KivChart C = {\n"
                                  "    Series = { KivChartSerie S = { Value = \"Main.Nothing\"; }; };\n"
                                  "  };\n"
                                  "};\n";

TEST_F(KivChartTest, ANewChartMakesItsMembersWithTheirClassesAndDefaults) {
    ASSERT_FALSE(LoadText("chart.kiv", kOneChart).has_value()) << log.Text();
    struct Case {
        const char* path;
        const char* className;
        const char* value; // the value's elements; null for a folder
    };
    // Each row is checked for class, elements and member spec. The texts are compared exactly, so
    // the number format counts too: 0.05 must not be written as 0.050. The rows for
    // Title.Font.Rotation pin the one difference between axes, 0 for AbsAxis and 90 for ValueAxis.
    const Case cases[] = {
        {"C.Series", "KivChartSeriesFolder", nullptr},
        {"C.Style", "KivChartStyleFolder", nullptr},
        {"C.Legend", "KivChartLegendFolder", nullptr},
        {"C.Legend.Visible", "KivSwitch", "Off"},
        {"C.Style.Style", "KivChartStyle", "CartesianChart3D"},
        {"C.Style.Sizes", "KivVec3", "{1, 1, 1}"},
        {"C.Style.AutoSizes", "KivSwitchVar", "Off"},
        {"C.Style.AutoPosition", "KivSwitchVar", "Off"},
        {"C.Style.LinkCursors", "KivSwitchVar", "Off"},
        {"C.Style.Axes", "KivStyleDrawLine", nullptr},
        {"C.Style.Axes.RGB", "KivRGB", "{0.25, 0.25, 0.25}"},
        {"C.Style.Axes.Thickness", "KivVar", "1"},
        {"C.Style.Title", "KivChartTextField", nullptr},
        {"C.Style.Title.Visible", "KivSwitchVar", "On"},
        {"C.Style.Title.Text", "KivStringVar", "\"\""},
        {"C.Style.Title.Font", "KivStyleFont3DView", nullptr},
        {"C.Style.MessageFont", "KivStyleFont3DView", nullptr},
        {"C.AbsAxis", "KivChartAxis", nullptr},
        {"C.AbsAxis2", "KivChartAxis", nullptr},
        {"C.ValueAxis", "KivChartAxis", nullptr},
        {"C.AbsAxis.Visible", "KivSwitchVar", "On"},
        {"C.AbsAxis.AutoMin", "KivSwitchVar", "On"},
        {"C.AbsAxis.AutoMax", "KivSwitchVar", "On"},
        {"C.AbsAxis.Margin", "KivVar", "0.05"},
        {"C.AbsAxis.ShortenTitleOnOff", "KivSwitchVar", "On"},
        {"C.AbsAxis.Title", "KivChartTextField", nullptr},
        {"C.AbsAxis.Title.Font.Rotation", "KivFloatVar", "0"},
        {"C.ValueAxis.Title.Font.Rotation", "KivFloatVar", "90"},
        {"C.AbsAxis2.Unit1", "KivChartAxisUnit", nullptr},
        {"C.AbsAxis2.Unit1.Visible", "KivSwitchVar", "On"},
        {"C.AbsAxis2.Unit1.AutoUnit", "KivSwitchVar", "On"},
        {"C.AbsAxis2.Unit1.AutoScale", "KivSwitchVar", "On"},
        {"C.AbsAxis2.Unit1.Divisions", "KivIntVar", "5"},
        {"C.AbsAxis2.Unit1.TickInside", "KivVar", "0"},
        {"C.AbsAxis2.Unit1.TickOutside", "KivVar", "0"},
        {"C.AbsAxis2.Unit1.GridLines", "KivSwitchVar", "Off"},
        {"C.AbsAxis2.Unit1.GridLineStyle.RGB", "KivRGB", "{0.25, 0.25, 0.25}"},
        {"C.AbsAxis2.Unit1.Text", "KivSwitchVar", "On"},
        {"C.AbsAxis2.Unit1.TextFont", "KivStyleFont3DView", nullptr},
        {"C.AbsAxis2.Unit1.TextSpace", "KivVar", nullptr},
        {"C.AbsAxis2.Unit1.NumberFormat", "KivStyleNumeric2", nullptr},
        {"C.ValueAxis.Unit1.NumberFormat.Digits", "KivIntVar", "1"},
        {"C.Series.RGBdef", "KivRGBs", nullptr},
        {"C.Series.S", "KivChartSerie", nullptr},
        {"C.Series.S.Title", "KivChartSerieTitle", "\"S\""},
        {"C.Series.S.Abscissa", "KivStringVar", "\"\""},
        {"C.Series.S.Abscissa2", "KivStringVar", "\"\""},
        {"C.Series.S.Value", "KivStringVar", "\"Main.Nothing\""},
        {"C.Series.S.Lines", "KivStyleDrawLines", nullptr},
        {"C.Series.S.PointMarkers", "KivStyleDrawPointMarkers", nullptr},
        {"C.Series.S.PointMarkers.Visible", "KivSwitchVar", "Off"},
        {"C.Series.S.Surfaces", "KivStyleDrawSurfaces", nullptr},
        {"C.Series.S.Cursor", "KivChartCursor", nullptr},
        {"C.Series.S.Cursor.Visible", "KivSwitchVar", "Off"},
        {"C.Series.S.Cursor.AbsIndex", "KivIntArray", "{0, 1}"},
        {"C.Series.S.Cursor.DataIndex", "KivIntArray", "{0, 0}"},
        {"C.Series.S.Cursor.PreVisualize", "KivIntArray", "{10, 10}"},
        {"C.Series.S.Cursor.PostVisualize", "KivIntArray", "{10, 10}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ClassName(c.path), c.className);
        // A null text skips the comparison. Besides folders, this covers the values TextSpace and
        // RGBdef, for which only the class and the spec are checked.
        if (c.value != nullptr)
            EXPECT_EQ(ValueText(c.path), c.value);
        KivObject* member = Find(c.path);
        // The lines below dereference the member, so a missing one ends the whole test and the
        // later rows are not reached.
        ASSERT_NE(member, nullptr);
        if (std::string(c.path) == "C.Series.S")
            continue; // declared by the model, not made by the chart
        // Holds for the classes with Var in their names as well: a KivSwitchVar such as C.Legend's
        // neighbour C.Style.AutoSizes is still made with the moment Const.
        EXPECT_EQ(member->GetMemberSpec().GetEvalMoment(), EvalMoment::Const);
        // Among the rows that get here, only C.Series and C.Series.S.Value must be given by the
        // model; the rest may be left out.
        EXPECT_EQ(member->GetMemberSpec().GetInitDemand(),
                  std::string(c.path) == "C.Series" || std::string(c.path) == "C.Series.S.Value"
                      ? InitDemand::Obligatory
                      : InitDemand::Optional);
    }
    KivChart& chart = Chart("C");
    // The box sizes agree with the default {1, 1, 1} of Style.Sizes. With no data to plot, none of
    // the three axes counts as used.
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(chart.GetBoxSizes()[static_cast<std::size_t>(axis)], 1.0);
        EXPECT_EQ(chart.GetOriginOffset()[static_cast<std::size_t>(axis)], 0.0);
        EXPECT_FALSE(chart.IsAxisUsed(axis));
    }
    // Index 3 lies just past the valid axes 0 to 2 and has to answer false rather than fail.
    EXPECT_FALSE(chart.IsAxisUsed(3));
    EXPECT_FALSE(chart.HasData());

    // "printdown" of the chart writes the defaults.
    const std::size_t before = log.Text().size();
    ASSERT_EQ(chart.RunClassOperation(ACollectedStr::Collect("Dump All"), nullptr, nullptr), 1);
    // Cutting at the length taken before the call keeps messages logged during the load from
    // satisfying the searches below.
    const std::string dump = log.Text().substr(before);
    // Each text may stand anywhere in the dump, so neither the order nor the owning member is
    // checked. The full dump is printed on a failure.
    for (const char* line :
         {"Main.C = ", "Style = CartesianChart3D;", "Sizes = {1, 1, 1};", "LinkCursors = Off;",
          "RGB = {0.25, 0.25, 0.25};", "Rotation = 90;", "Divisions = 5;", "Digits = 1;", "Margin = 0.05;",
          "PreVisualize = {10, 10};", "Title = \"S\";"})
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
}

} // namespace
} // namespace stdapptest
