// The chart layout over the rows a time study recorded: the axes taking part, their ranges, the
// box sizes, scales and offset, the flat curves kept off the edges, the rows of a restarted run,
// and the default axis titles.

#include "KivStd/charts/KivChart.h"
#include "KivStd/charts/KivChartAxis.h"
#include "KivStd/charts/KivChartObject.h"
#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/tests/ChartTestSupport.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivSwitchVar.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace studytest;

namespace {

using KivChartLayoutTest = charttest::ChartStudyTest;

TEST_F(KivChartLayoutTest, AxesRangesAndBoxFollowTheStyle) {
    struct Case {
        const char* name;
        int style;
        bool autoSizes, autoPosition;
        // value-axis ends fixed by the test (NaN: automatic)
        double valueMin, valueMax;
        std::array<double, 3> sizes;
        bool abscissa2Used;
        std::array<double, 3> box, scale, offset;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        // a 2-D chart never uses AbsAxis2; the time axis 0..1 plots as -0.05..1.05
        {"2-D", 0, false, false, nan, nan, {2, 1, 1}, false, {2, 1, 1}, {2 / 1.1, 1, 1 / 11.0}, {0, 0, 0}},
        // a 3-D chart without a secondary abscissa leaves it out too
        {"3-D", 1, false, false, nan, nan, {1, 1, 1}, false, {1, 1, 1}, {1 / 1.1, 1, 1 / 11.0}, {0, 0, 0}},
        // automatic sizes and position: the box is the plotted ranges, placed at their minima
        {"auto", 0, true, true, -0.1, 0.3, {1, 1, 1}, false, {1.1, 1, 0.4}, {1, 1, 1}, {-0.05, 0, -0.1}},
        {"auto sizes", 0, true, false, nan, nan, {1, 1, 1}, false, {1.1, 1, 11}, {1, 1, 1}, {0, 0, 0}},
    };
    AddSerie("S", "Main.Study.Output.Model.ramp");
    RunAndLayOut();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dynamic_cast<KivChartStyle&>(chart->GetStyle().GetStyle())
            .SetValue(static_cast<KivChartStyle::Value>(c.style));
        chart->SetAutoSizes(c.autoSizes);
        chart->SetAutoPosition(c.autoPosition);
        for (int i = 0; i < 3; ++i)
            chart->GetStyle().GetSizes().Data()[i] = c.sizes[static_cast<std::size_t>(i)];
        KivChartAxis& value = chart->GetAxis(2);
        const bool fixed = !std::isnan(c.valueMin);
        value.GetAutoMin().SetOn(!fixed);
        value.GetAutoMax().SetOn(!fixed);
        if (fixed) {
            value.GetMin().Data()[0] = c.valueMin;
            value.GetMax().Data()[0] = c.valueMax;
        }
        chart->UpdateLayout();
        EXPECT_TRUE(chart->HasData());
        EXPECT_TRUE(chart->IsAxisUsed(0));
        EXPECT_EQ(chart->IsAxisUsed(1), c.abscissa2Used);
        EXPECT_TRUE(chart->IsAxisUsed(2));
        EXPECT_EQ(chart->GetAxisMin(1), 0.0);
        EXPECT_EQ(chart->GetAxisMax(1), 1.0);
        EXPECT_NEAR(chart->GetAxisMin(0), -0.05, 1e-12);
        EXPECT_NEAR(chart->GetAxisMax(0), 1.05, 1e-12);
        EXPECT_NEAR(chart->GetAxis(0).GetUnit1().GetUnit().Data()[0], 0.2, 1e-12);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(chart->GetAxisRange(static_cast<int>(i)),
                        chart->GetAxisMax(static_cast<int>(i)) - chart->GetAxisMin(static_cast<int>(i)),
                        1e-15);
            EXPECT_NEAR(chart->GetBoxSizes()[i], c.box[i], 1e-12) << i;
            EXPECT_NEAR(chart->GetAxisScale(static_cast<int>(i)), c.scale[i], 1e-12) << i;
            EXPECT_NEAR(chart->GetOriginOffset()[i], c.offset[i], 1e-12) << i;
        }
    }
}

TEST_F(KivChartLayoutTest, FlatCurvesAtAnEdgeOfSeveralCurvesAreKeptOffIt) {
    struct Case {
        std::vector<const char*> values;
        double dataMin, dataMax;
    };
    // top and middle together: 10 widens the top of 5..10 to 5 + 5 / 0.9, then 5 (now within
    // the lowest tenth) the bottom.
    const double widenedTop = 5.0 + 5.0 / 0.9;
    const Case cases[] = {
        // the constant 10 lies on the top of 0..10: the range grows until it lies at 90 %
        {{"Main.Study.Output.Model.ramp", "Main.Study.Output.Model.top"}, 0, 10 / 0.9},
        // the constant 5 lies inside
        {{"Main.Study.Output.Model.ramp", "Main.Study.Output.Model.middle"}, 0, 10},
        // a single curve is never widened
        {{"Main.Study.Output.Model.top"}, 10, 10},
        {{"Main.Study.Output.Model.top", "Main.Study.Output.Model.middle"},
         widenedTop - (widenedTop - 5.0) / 0.9,
         widenedTop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values.size() == 1 ? c.values[0] : c.values[1]);
        TearDown();
        SetUp();
        int n = 0;
        for (const char* value : c.values)
            AddSerie(("S" + std::to_string(n++)).c_str(), value);
        RunAndLayOut();
        EXPECT_NEAR(chart->GetDataMin(2), c.dataMin, 1e-12);
        EXPECT_NEAR(chart->GetDataMax(2), c.dataMax, 1e-12);
        EXPECT_NEAR(chart->GetDataMin(0), 0.0, 1e-12);
        EXPECT_NEAR(chart->GetDataMax(0), 1.0, 1e-12);
    }
}

TEST_F(KivChartLayoutTest, RowsARestartedRunHasNotRewrittenAreIgnored) {
    AddSerie("S", "Main.Study.Output.Model.ramp");
    RunAndLayOut();
    EXPECT_NEAR(chart->GetDataMax(2), 10.0, 1e-12);
    // A new run with steps of 0.05 has rewritten rows 0 to 4 (t up to 0.2) only.
    study->BeginRun(nullptr);
    for (int i = 0; i < 5; ++i)
        study->Step(i, 0.05, false);
    chart->RefreshFrame();
    chart->UpdateLayout();
    EXPECT_TRUE(chart->HasData());
    EXPECT_NEAR(chart->GetDataMin(0), 0.0, 1e-12);
    EXPECT_NEAR(chart->GetDataMax(0), 0.2, 1e-12);
    EXPECT_NEAR(chart->GetDataMin(2), 0.0, 1e-12);
    EXPECT_NEAR(chart->GetDataMax(2), 2.0, 1e-12);
}

TEST_F(KivChartLayoutTest, AxisTitlesFollowTheSelectionsTheModelLeavesUntitled) {
    struct Case {
        const char* name;
        bool secondSerie, shorten;
        const char* definedValueTitle;
        std::array<const char*, 3> titles;
    };
    const Case cases[] = {
        // the evaluation gives the empty Abscissa the time output's complete name
        {"shortened", false, true, nullptr, {"...Abscissa.t", "Abscissa2", "...Seg.r[1]"}},
        {"in full",
         false,
         false,
         nullptr,
         {"...Abscissa.t", "Abscissa2", "Main.Study.Output.Model.Seg.r[1]"}},
        {"defined", false, true, "Knee", {"...Abscissa.t", "Abscissa2", "Knee"}},
        {"two series", true, true, "Knee", {"Abscissa", "Abscissa2", "Value"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        AddSerie("S", "Main.Study.Output.Model.Seg.r[1]");
        if (c.secondSerie)
            AddSerie("T", "Main.Study.Output.Model.ramp", "Main.Study.Output.Abscissa.t");
        KivChartAxis& value = chart->GetAxis(2);
        value.GetShortenTitleOnOff().SetOn(c.shorten);
        if (c.definedValueTitle != nullptr) {
            value.GetTitle().GetText().SetStringAt(Name(c.definedValueTitle), 0);
            value.GetTitle().GetText().SetAssignmentState(3); // assigned: defined in the model
        }
        RunAndLayOut();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Title(i), c.titles[static_cast<std::size_t>(i)]) << i;
    }
}

} // namespace
