// Charts loaded from small models: the members a chart makes, with their classes and defaults,
// the chart's settings operations and the cursors of its series.

#include "KivStd/charts/KivChart.h"
#include "KivStd/charts/KivChartAxis.h"
#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/styles/KivStyleFont.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/KivSwitchVar.h"

#include "KivStd/tests/StdAppTestSupport.h"

#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/KivValue.h"

#include <array>
#include <string>
#include <vector>

namespace stdapptest {
namespace {

// These tests load small models written in the modelling language and check the chart objects that
// result. The fixture finds objects by their path below Main and turns classes and values into
// text, so that expectations can be written as the language prints them. From there the tests read
// defaults, call the chart's setters and cursor functions, and compare the members afterwards. No
// study runs here: what is checked holds before any serie has data. Faulty models are checked
// through the message that the load returns.
class KivChartTest : public StdAppTest {
protected:
    // Returns a reference, so a missing chart cannot be reported as null. The exception ends the
    // running test and names the path.
    KivChart& Chart(const char* path) {
        auto* chart = dynamic_cast<KivChart*>(Find(path));
        if (chart == nullptr)
            throw std::runtime_error(std::string("no chart ") + path);
        return *chart;
    }
    // The value's elements as the language writes them; "(none)" for no value at the path.
    std::string ValueText(const std::string& path) {
        // Three cases read as "(none)": no object at the path, an object that is not a value, and
        // a value without data. A wrong path thus shows as a failed comparison instead of a crash.
        auto* value = KivValue::DynamicCast(Find(path.c_str()));
        return value != nullptr && value->GetData() != nullptr ? value->GetData()->ValueText() : "(none)";
    }
    // Gives the class the object has at run time, not the one its owner declares, and "(none)"
    // where there is no object.
    std::string ClassName(const std::string& path) {
        KivObject* object = Find(path.c_str());
        if (object == nullptr || object->GetDynamicRuntimeClass() == nullptr)
            return "(none)";
        return object->GetDynamicRuntimeClass()->GetClassName();
    }
};

// The selection names a member that does not exist. The load accepts that, because selections are
// resolved only when the series are evaluated. The final closing brace belongs to Main, which the
// class tree test relies on to insert declarations.
constexpr const char* kOneChart = "Main = {\n"
                                  "  KivChart C = {\n"
                                  "    Series = { KivChartSerie S = { Value = \"Main.Nothing\"; }; };\n"
                                  "  };\n"
                                  "};\n";

TEST_F(KivChartTest, ANewChartMakesItsMembersWithTheirClassesAndDefaults) {
    // LoadText returns a message only when the load fails, so no value means success. The log is
    // printed to explain a failure.
    ASSERT_FALSE(LoadText("chart.kiv", kOneChart).has_value()) << log.Text();
    struct Case {
        const char* path;
        const char* className;
        const char* value; // the value's elements; null for a folder
    };
    // Some values follow from others: with data from 0 to 1 and a margin of 0.05, the axis runs
    // from 0 - 0.05 = -0.05 to 1 + 0.05 = 1.05. The value axis alone has its title turned by 90
    // degrees.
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
        {"C.AbsAxis.MinData", "KivVar", "0"},
        {"C.AbsAxis.MaxData", "KivVar", "1"},
        {"C.ValueAxis.Min", "KivVar", "-0.05"},
        {"C.ValueAxis.Max", "KivVar", "1.05"},
        {"C.AbsAxis2.Unit1.Unit", "KivVar", "0.2"},
        {"C.AbsAxis2.Unit1.NumberFormat.Scale", "KivSwitchVar", "Off"},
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
        // Null skips the text comparison. Besides folders this applies to some values, such as
        // TextSpace and RGBdef, for which only the class is checked here.
        if (c.value != nullptr) {
            EXPECT_EQ(ValueText(c.path), c.value);
        }
        KivObject* member = Find(c.path);
        // Stops the test before the member is dereferenced below.
        ASSERT_NE(member, nullptr);
        if (std::string(c.path) == "C.Series.S")
            continue; // declared by the model, not made by the chart
        // Members made by the chart are constants to the evaluation: settings, not results that
        // change with time.
        EXPECT_EQ(member->GetMemberSpec().GetEvalMoment(), EvalMoment::Const);
        // Just two members must be given by the model: the chart's Series and a serie's Value. The
        // others can be left out and keep the defaults above.
        EXPECT_EQ(member->GetMemberSpec().GetInitDemand(),
                  std::string(c.path) == "C.Series" || std::string(c.path) == "C.Series.S.Value"
                      ? InitDemand::Obligatory
                      : InitDemand::Optional);
    }
    // No layout has run yet, so the box has its unit size at the origin, no axis counts as used
    // and there is no data.
    KivChart& chart = Chart("C");
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(chart.GetBoxSizes()[static_cast<std::size_t>(axis)], 1.0);
        EXPECT_EQ(chart.GetOriginOffset()[static_cast<std::size_t>(axis)], 0.0);
        EXPECT_FALSE(chart.IsAxisUsed(axis));
    }
    // Axis indices are 0 to 2. One past the end answers false instead of failing.
    EXPECT_FALSE(chart.IsAxisUsed(3));
    EXPECT_FALSE(chart.HasData());

    // "printdown" of the chart writes the defaults.
    const std::size_t before = log.Text().size();
    ASSERT_EQ(chart.RunClassOperation(ACollectedStr::Collect("Dump All"), nullptr, nullptr), 1);
    // Only the text added after the remembered log length is searched, so lines logged by the load
    // cannot satisfy the checks.
    const std::string dump = log.Text().substr(before);
    for (const char* line :
         {"Main.C = ", "Style = CartesianChart3D;", "Sizes = {1, 1, 1};", "LinkCursors = Off;",
          "RGB = {0.25, 0.25, 0.25};", "Rotation = 90;", "Divisions = 5;", "Digits = 1;", "Margin = 0.05;",
          "PreVisualize = {10, 10};", "Title = \"S\";"})
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
}

TEST_F(KivChartTest, TheSettingsOperationsWriteTitlesFontsAndSwitches) {
    // Two charts are loaded, one without series, because the default titles depend on whether
    // there is a serie to name.
    ASSERT_FALSE(
        LoadText("chart.kiv",
                 "Main = {\n"
                 "  KivChart Empty = {};\n"
                 "  KivChart C = {\n"
                 "    Series = { KivChartSerie S = { Value = \"Main.X\"; Abscissa = \"Main.Y\"; }; };\n"
                 "  };\n"
                 "};\n")
            .has_value())
        << log.Text();
    // Without a series the titles stay as they are.
    KivChart& empty = Chart("Empty");
    empty.SetDefaultAxisTitles();
    EXPECT_EQ(ValueText("Empty.AbsAxis.Title.Text"), "\"\"");
    // With one they name the series' selection members, whatever those select.
    KivChart& chart = Chart("C");
    // Hidden beforehand to show that setting the default titles also switches them on; the loop
    // below expects On for all three axes.
    chart.GetAxis(1).GetTitle().GetVisible().SetOn(false);
    chart.SetDefaultAxisTitles();
    // The titles are the names of the serie's selection members, not the selected paths Main.Y and
    // Main.X.
    const char* titles[3] = {"\"Abscissa\"", "\"Abscissa2\"", "\"Value\""};
    const char* axes[3] = {"C.AbsAxis", "C.AbsAxis2", "C.ValueAxis"};
    for (int axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(axes[axis]);
        EXPECT_EQ(ValueText(std::string(axes[axis]) + ".Title.Text"), titles[axis]);
        EXPECT_EQ(ValueText(std::string(axes[axis]) + ".Title.Visible"), "On");
        // Ties the axis index to the member name: 0 is AbsAxis, 1 is AbsAxis2 and 2 is ValueAxis.
        EXPECT_EQ(&chart.GetAxis(axis), Find(axes[axis]));
    }

    // The three heights go to the chart title, the axis titles and the messages, in that order.
    chart.SetFonts("Arial", 12, 10, 8);
    struct Font {
        std::string path;
        const char* height;
        const char* width;
    };
    // Widths are whole numbers derived from the heights: 12 gives 5, while 10 and 8 both give 4.
    for (const Font& f : {Font{"C.Style.Title.Font", "12", "5"}, Font{"C.Style.MessageFont", "8", "4"},
                          Font{"C.AbsAxis.Title.Font", "10", "4"}, Font{"C.AbsAxis2.Title.Font", "10", "4"},
                          Font{"C.ValueAxis.Title.Font", "10", "4"}}) {
        SCOPED_TRACE(f.path);
        EXPECT_EQ(ValueText(f.path + ".FontName"), "\"Arial\"");
        EXPECT_EQ(ValueText(f.path + ".Height"), f.height);
        EXPECT_EQ(ValueText(f.path + ".Width"), f.width);
    }

    chart.SetSizes(2.0, 3.0, 4.0);
    EXPECT_EQ(ValueText("C.Style.Sizes"), "{2, 3, 4}");
    // The box takes the new sizes at once, without a layout call. AutoSizes is still Off at this
    // point, so the sizes set here are the ones that count.
    EXPECT_EQ(chart.GetBoxSizes(), (std::array<double, 3>{2.0, 3.0, 4.0}));
    chart.SetAutoPosition(true);
    chart.SetAutoSizes(true);
    chart.SetLinkCursors(true);
    EXPECT_EQ(ValueText("C.Style.AutoPosition"), "On");
    EXPECT_EQ(ValueText("C.Style.AutoSizes"), "On");
    EXPECT_EQ(ValueText("C.Style.LinkCursors"), "On");
    // Switched back off to show that the argument is obeyed in both directions, not just used to
    // turn the switch on.
    chart.SetLinkCursors(false);
    EXPECT_EQ(ValueText("C.Style.LinkCursors"), "Off");
}

TEST_F(KivChartTest, ShortCursorArraysReadAsTheDefaultsAndGrowWhenMoved) {
    // Every cursor array is given one element where the default has two, so index 1 has no stored
    // number.
    ASSERT_FALSE(LoadText("chart.kiv", "Main = {\n"
                                       "  KivChart C = {\n"
                                       "    Series = { KivChartSerie S = { Value = \"\";\n"
                                       "      Cursor.AbsIndex = {4}; Cursor.DataIndex = {5};\n"
                                       "      Cursor.PreVisualize = {3}; Cursor.PostVisualize = {6};\n"
                                       "    }; };\n"
                                       "  };\n"
                                       "};\n")
                     .has_value())
        << log.Text();
    auto* serie = dynamic_cast<KivChartSerie*>(Find("C.Series.S"));
    ASSERT_NE(serie, nullptr);
    KivChartCursor& cursor = serie->GetCursor();
    // The cursor finds the serie it belongs to.
    EXPECT_EQ(cursor.GetOwnerSerie(), serie);
    struct Case {
        int i;
        int absIndex, dataIndex, pre, post;
    };
    // Index 0 reads the model's numbers. Index 1 falls back to the second default of each array:
    // 1, 0, 10 and 10. Indices 2 and -1 name no cursor and read as 0.
    for (const Case& c :
         {Case{0, 4, 5, 3, 6}, Case{1, 1, 0, 10, 10}, Case{2, 0, 0, 0, 0}, Case{-1, 0, 0, 0, 0}}) {
        SCOPED_TRACE(c.i);
        EXPECT_EQ(cursor.GetAbsIndex(c.i), c.absIndex);
        EXPECT_EQ(cursor.GetDataIndex(c.i), c.dataIndex);
        EXPECT_EQ(cursor.GetPreVisualize(c.i), c.pre);
        EXPECT_EQ(cursor.GetPostVisualize(c.i), c.post);
    }
    // Writing to the missing second element lengthens the array from {5} to {5, 7} and leaves the
    // first as it was.
    EXPECT_TRUE(cursor.SetDataIndex(1, 7));
    EXPECT_EQ(ValueText("C.Series.S.Cursor.DataIndex"), "{5, 7}");
    EXPECT_EQ(cursor.GetDataIndex(1), 7);
    // A cursor has two positions, so index 2 is refused with false and the array must not grow for
    // it.
    EXPECT_FALSE(cursor.SetDataIndex(2, 8));
    EXPECT_EQ(ValueText("C.Series.S.Cursor.DataIndex"), "{5, 7}");
}

TEST_F(KivChartTest, ASeriesOutsideAChartStopsTheLoad) {
    // The serie lies in a plain folder, so it has no chart above it. The load has to end with a
    // message instead of leaving a serie without an owner chart.
    const auto message =
        LoadText("chart.kiv", "Main = { KivFolder F = { KivChartSerie S = { Value = \"\"; }; }; };\n");
    ASSERT_TRUE(message.has_value());
    const std::string text = message->ToString();
    EXPECT_NE(text.find("KivChartSerie objects must be owned by an KivChart object"), std::string::npos)
        << text;
    // The message also gives the object's name and class, so that a modeller can find the
    // declaration.
    EXPECT_NE(text.find("'S'  :  KivChartSerie"), std::string::npos) << text;
}

TEST_F(KivChartTest, DefaultColoursNeedThreeColumnsBeforeAnySeriesIsEvaluated) {
    ASSERT_FALSE(LoadText("chart.kiv", kOneChart).has_value()) << log.Text();
    KivChart& chart = Chart("C");
    // The default colours unless the model gives its own.
    KivRGBs& colours = chart.GetSeries().GetRGBdef();
    // Thirty numbers are ten colours of three components, stored row by row.
    ASSERT_EQ(colours.Data().GetCount(), 30);
    // The first colour and the last, as 0 to 255 components. They are stored as fractions, so 31
    // becomes 31 / 255, about 0.12, and the last colour starts at index 27.
    const double firstAndLast[6] = {31, 119, 180, 23, 190, 207};
    for (int c = 0; c < 3; ++c) {
        EXPECT_DOUBLE_EQ(colours.Data()[c], firstAndLast[c] / 255.0);
        EXPECT_DOUBLE_EQ(colours.Data()[27 + c], firstAndLast[3 + c] / 255.0);
    }
    // Changed directly in the data after the load, which bypasses the load's own check. This way
    // the check made on evaluation is reached.
    colours.Data().SetDimensions(std::vector<std::int32_t>{2, 2});
    std::string text;
    // Without an exception the text stays empty and the search below fails, so a missing error is
    // noticed too.
    try {
        chart.GetSeries().EvaluateSeries(false);
    } catch (const AUsrIO::AStdUsrMsg& message) {
        text = message.ToString();
    }
    EXPECT_NE(
        text.find(
            "Default colors for data series must be defined by a matrix with 3 columns (RGB values) and "
            "as many rows as you want colors."),
        std::string::npos)
        << text;
    // The series' selection (which finds nothing) was not evaluated.
    EXPECT_EQ(text.find("Invalid series selection"), std::string::npos) << text;

    // A model's two-column colours stop the load.
    Close();
    const auto message =
        LoadText("bad.kiv", "Main = { KivChart C = { Series = { RGBdef = {{1, 0}, {0, 1}}; }; }; };\n");
    ASSERT_TRUE(message.has_value());
    // The message must name the member, since the model has no other hint to the matrix that was
    // turned down.
    EXPECT_NE(message->ToString().find("RGBdef"), std::string::npos) << message->ToString();
}

TEST_F(KivChartTest, TheChartClassesStandInTheClassTreeAsModelsMayUseThem) {
    std::vector<std::string> ancestry;
    // The ancestors come from the root down and end with the class itself, so the comparison fixes
    // the order of the whole chain as well as its members.
    for (const KivRuntimeClass* ancestor : KivChartTextField::GetRuntimeClass()->GetAncestors())
        ancestry.push_back(ancestor->GetClassName());
    EXPECT_EQ(ancestry, (std::vector<std::string>{"KivObjectGeneral", "KivObjectTreeElement", "KivObject",
                                                  "KivRealObject", "KivFolder", "KivSystemFolder", "KivStyle",
                                                  "KivStyleDraw", "KivChartObject", "KivChartText",
                                                  "KivChartTextField"}));
    struct Kin {
        const KivRuntimeClass* c;
        const char* base;
        bool is;
    };
    // An axis is a drawing style and not a drawn object, which the one false row holds fast. The
    // chart itself is a rigid drawn object.
    for (const Kin& k : {Kin{KivChartAxis::GetRuntimeClass(), "KivStyleDraw", true},
                         Kin{KivChartAxis::GetRuntimeClass(), "KivDrawObject", false},
                         Kin{KivChart::GetRuntimeClass(), "KivDrawObjectRigid", true},
                         Kin{KivChartSerie::GetRuntimeClass(), "KivChartObject", true},
                         Kin{KivChartSerieTitle::GetRuntimeClass(), "KivStringVar", true},
                         Kin{KivChartStyle::GetRuntimeClass(), "KivEnum", true}}) {
        SCOPED_TRACE(std::string(k.c->GetClassName()) + " " + k.base);
        EXPECT_EQ(k.c->IsDerivedFromName(k.base), k.is);
    }

    // Each declaration stands beside a part of the message it concerns. By value, the cursor and
    // the text classes are turned down as abstract, while axis and legend folder are not even
    // accepted as class names. The rows with &d declare no new object but refer to one that the
    // chart has made.
    const Declaration cases[] = {
        {"KivChartAxis d = {};", "Class name expected"},
        {"KivChartLegendFolder d = {};", "Class name expected"},
        {"KivChartObject d = {};", "because it is an abstract class"},
        {"KivChartCursor d = {};", "because it is an abstract class"},
        {"KivChartText d = {};", "because it is an abstract class"},
        {"KivChartTextField d = {};", "because it is an abstract class"},
        {"KivChartStyle d = CartesianChart2D;", ""},
        {"KivChartCursor &d = Main.C.Series.S.Cursor;", ""},
        {"KivChartTextField &d = Main.C.Style.Title;", ""},
        {"KivChartText &d = Main.C.AbsAxis.Title;", ""},
        {"KivChartObject &d = Main.C.Legend;", ""},
    };
    ExpectDeclarations(cases, [&](const char* declaration) {
        std::string model = kOneChart;
        // The last "};" in the text closes Main, so the declaration lands beside C. Its references
        // can then reach the chart through Main.C. Each case starts from a fresh copy of the
        // model.
        model.insert(model.rfind("};"), std::string("  ") + declaration + "\n");
        return LoadText("classes.kiv", model);
    });
}

} // namespace
} // namespace stdapptest
