// The chart axes in the scene: ticks and their positions, label texts, the scale text, thinned
// labels where they overlap, the unit's switches, the grid, the label cache (reused and released)
// and the axes' guards against units and ranges without ticks.

#include "KivStd/charts/ZEPChartAxis.h"
#include "KivStd/charts/KivChart.h"
#include "KivStd/charts/KivChartAxis.h"
#include "KivStd/charts/KivChartObject.h"
#include "KivStd/styles/KivStyleDraw.h"
#include "KivStd/styles/KivStyleFont.h"
#include "KivStd/styles/KivStyleNumeric2.h"
#include "KivStd/tests/charts/ChartSceneTestSupport.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "zep/primitives/ZEPPLine2D.h"
#include "zep/primitives/ZEPPrimitiveText.h"
#include "zep/scene/ZEPScreen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ZEPChartAxisTest : public charttest::ChartSceneTest {
protected:
    void SetUp() override {
        ChartSceneTest::SetUp();
        AddSerie("S", "Main.Study.Output.Model.ramp");
        LoadAndRun(11);
        Refresh();
    }
    // Axis i with a fixed range and unit, unscaled one-decimal labels of height `height`, no
    // ticks, no grid and no title.
    KivChartAxis& Fix(int i, double min, double max, double unit, int height = 5) {
        KivChartAxis& axis = chart->GetAxis(i);
        axis.GetAutoMin().SetOn(false);
        axis.GetAutoMax().SetOn(false);
        axis.GetMin().Data()[0] = min;
        axis.GetMax().Data()[0] = max;
        KivChartAxisUnit& u = axis.GetUnit1();
        u.GetAutoUnit().SetOn(false);
        u.GetUnit().Data()[0] = unit;
        u.GetNumberFormat().GetScale().SetOn(false);
        u.GetNumberFormat().GetDigits().Data()[0] = 1;
        u.GetTextFont().GetHeight().Data()[0] = height;
        u.GetTextFont().GetWidth().Data()[0] = height;
        axis.GetTitle().GetVisible().SetOn(false);
        return axis;
    }
    ZEP::ZEPChartAxis& Axis(int i) { return *Scene().GetAxes()[static_cast<std::size_t>(i)]; }
    // The texts of the tick labels (alignment 4) the last rebuild showed, in order.
    static std::vector<std::string> Labels(const ZEP::ZEPChartAxis& axis) {
        std::vector<std::string> labels;
        for (const ZEP::ZEPPrimitiveText* text : axis.GetTexts())
            if (text != axis.GetTitleText() && text != axis.GetScaleText())
                labels.push_back(text->GetString());
        return labels;
    }
};

TEST_F(ZEPChartAxisTest, TicksLabelsAndLinesFollowTheAxisAndItsUnit) {
    struct Case {
        const char* name;
        double min, max, unit;
        // the first tick's value and position, the step of the positions (L = 1), the count
        double firstValue, firstPosition, step;
        std::size_t ticks;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {"automatic unit", 0.0, 1.0, -1.0, 0.0, 0.0, 0.1, 11, {}},
        {"unit 0.2 inside a margin",
         -0.05,
         1.05,
         0.2,
         0.0,
         0.05 / 1.1,
         0.2 / 1.1,
         6,
         {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}},
        // the sum of five steps of 0.2 from -1 misses zero by a rounding: written 0.0, never -0.0
        {"a tick next to zero",
         -1.0,
         1.0,
         0.2,
         -1.0,
         0.0,
         0.1,
         11,
         {"-1.0", "-0.8", "-0.6", "-0.4", "-0.2", "0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fix(0, c.min, c.max, c.unit);
        ZEP::ZEPChartAxis& axis = Axis(0);
        axis.Rebuild();
        const std::vector<ZEP::ZEPChartAxis::Tick> ticks = axis.ComputeTicks(false);
        ASSERT_EQ(ticks.size(), c.ticks);
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            // values and positions are sums of up to eleven steps: a few ulps of 1
            EXPECT_NEAR(ticks[i].value, c.firstValue + static_cast<double>(i) * (c.unit < 0 ? 0.1 : c.unit),
                        1e-14);
            EXPECT_NEAR(ticks[i].position, c.firstPosition + static_cast<double>(i) * c.step, 1e-14);
        }
        if (!c.labels.empty()) {
            EXPECT_EQ(Labels(axis), c.labels);
        }
        // the axis line along x, 1.5 pixels wide at the line scale 1
        ASSERT_FALSE(axis.GetLines().empty());
        EXPECT_EQ(axis.GetLines().front()->GetPoint(1), ZEP::Vec3d(1.0, 0.0, 0.0));
        EXPECT_DOUBLE_EQ(axis.GetLines().front()->GetWidth(0), 1.5);
    }
}

TEST_F(ZEPChartAxisTest, ScaledLabelsAndTheScaleText) {
    struct Case {
        const char* name;
        bool titleVisible;
        std::string title, scaleText;
    };
    for (const Case& c :
         {Case{"beside a title", true, "Force\n(1.0e+03)", ""}, Case{"on its own", false, "", "(1.0e+03)"}}) {
        SCOPED_TRACE(c.name);
        KivChartAxis& languageAxis = Fix(2, 0.0, 5000.0, 500.0);
        KivStyleNumeric2& format = languageAxis.GetUnit1().GetNumberFormat();
        format.GetScale().SetOn(true);
        format.GetScaleVal().Data()[0] = 1000.0;
        languageAxis.GetTitle().GetVisible().SetOn(c.titleVisible);
        languageAxis.GetTitle().GetText().SetStringAt(ACollectedStr::Collect("Force"), 0);
        ZEP::ZEPChartAxis& axis = Axis(2);
        axis.Rebuild();
        const std::vector<std::string> labels = Labels(axis);
        ASSERT_EQ(labels.size(), 11u);
        EXPECT_EQ(labels[5], "2.5");
        EXPECT_EQ(labels[10], "5.0");
        EXPECT_EQ(axis.GetTitleText() != nullptr && c.titleVisible ? axis.GetTitleText()->GetString() : "",
                  c.title);
        if (c.scaleText.empty()) {
            for (const ZEP::ZEPPrimitiveText* text : axis.GetTexts())
                EXPECT_NE(text, axis.GetScaleText());
        } else {
            ASSERT_NE(axis.GetScaleText(), nullptr);
            EXPECT_EQ(axis.GetScaleText()->GetString(), c.scaleText);
            EXPECT_EQ(axis.GetScaleText()->GetAlignment(), 15);
        }
    }
}

TEST_F(ZEPChartAxisTest, OverlappingLabelsThinTicksButNotTheGrid) {
    struct Case {
        const char* name;
        int height;
        bool unitVisible;
        std::size_t labels, tickLines;
    };
    const Case cases[] = {
        {"small labels", 5, true, 11, 44},
        // labels far wider than a tick step keep only the first and the last, with their ticks
        {"large labels", 400, true, 2, 8},
        {"unit hidden", 5, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KivChartAxis& languageAxis = Fix(0, 0.0, 1.0, 0.1, c.height);
        KivChartAxisUnit& unit = languageAxis.GetUnit1();
        unit.GetTickOutside().Data()[0] = 0.02;
        unit.GetTickInside().Data()[0] = 0.01;
        unit.GetGridLines().SetOn(true);
        unit.GetVisible().SetOn(c.unitVisible);
        languageAxis.GetTitle().GetVisible().SetOn(true);
        languageAxis.GetTitle().GetText().SetStringAt(ACollectedStr::Collect("Time"), 0);
        ZEP::ZEPChartAxis& axis = Axis(0);
        axis.Rebuild();
        EXPECT_EQ(Labels(axis).size(), c.labels);
        if (c.labels == 2) {
            EXPECT_EQ(Labels(axis), (std::vector<std::string>{"0.0", "1.0"}));
        }
        // the axis line, the tick marks (two lines per tick and side), two grid lines per tick
        EXPECT_EQ(axis.GetLines().size(), 1 + c.tickLines + 2 * 11);
        ASSERT_NE(axis.GetTitleText(), nullptr);
        EXPECT_EQ(axis.GetTitleText()->GetString(), "Time");
        unit.GetVisible().SetOn(true);
        unit.GetGridLines().SetOn(false);
        unit.GetTickOutside().Data()[0] = 0.0;
        unit.GetTickInside().Data()[0] = 0.0;
    }
}

TEST_F(ZEPChartAxisTest, TheSecondAbscissaOfAFlatChartDrawsOnlyItsGrid) {
    KivChartAxis& languageAxis = Fix(1, 0.0, 1.0, 0.25);
    languageAxis.GetUnit1().GetGridLines().SetOn(true);
    languageAxis.GetUnit1().GetGridLineStyle().GetThickness().Data()[0] = 3.0;
    ZEP::ZEPChartAxis& axis = Axis(1);
    axis.Rebuild();
    ASSERT_FALSE(chart->IsAxisUsed(1));
    EXPECT_TRUE(axis.GetTexts().empty());
    ASSERT_EQ(axis.GetLines().size(), 2u * 5u);
    for (const ZEP::ZEPPLine2D* line : axis.GetLines())
        EXPECT_DOUBLE_EQ(line->GetWidth(0), 3.0);
}

TEST_F(ZEPChartAxisTest, ALabelSeenAgainIsTheCachedOneAndALabelNoLongerShownIsReleased) {
    Fix(0, 0.0, 1.0, 0.1);
    ZEP::ZEPChartAxis& axis = Axis(0);
    axis.Rebuild();
    const std::vector<ZEP::ZEPPrimitiveText*> first = axis.GetTexts();
    ASSERT_EQ(first.size(), 11u);
    axis.Rebuild();
    EXPECT_EQ(axis.GetTexts(), first);
    EXPECT_EQ(axis.GetLabelCacheSize(), 11u);

    // A run that moves the range: the labels 0.0 and 1.0 stay, nine others come; the nine of the
    // last range that no tick shows now leave the cache.
    Fix(0, 0.0, 10.0, 1.0);
    axis.Rebuild();
    EXPECT_EQ(Labels(axis).size(), 11u);
    EXPECT_EQ(axis.GetTexts().front(), first.front());
    EXPECT_EQ(axis.GetLabelCacheSize(), 11u);
    for (int step = 1; step <= 20; ++step) {
        Fix(0, 0.0, step, step / 10.0);
        axis.Rebuild();
    }
    EXPECT_LE(axis.GetLabelCacheSize(), 11u);
}

TEST_F(ZEPChartAxisTest, NoTicksWithoutAPositiveUnitOrARangeAndNeverMoreThanTheCap) {
    struct Case {
        const char* name;
        double min, max, unit;
        std::size_t ticks;
    };
    const Case cases[] = {
        {"unit 0", 0.0, 1.0, 0.0, 0},
        {"Max equal to Min", 2.0, 2.0, 0.1, 0},
        {"Max below Min", 2.0, 1.0, 0.1, 0},
        {"a tiny unit", 0.0, 1.0, 1e-4, ZEP::ZEPChartAxis::kMaxTicks},
        {"a unit far below the range's rounding", 0.0, 1.0, 1e-300, ZEP::ZEPChartAxis::kMaxTicks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KivChartAxis& languageAxis = Fix(0, c.min, c.max, c.unit);
        languageAxis.GetUnit1().GetGridLines().SetOn(true);
        ZEP::ZEPChartAxis& axis = Axis(0);
        EXPECT_EQ(axis.ComputeTicks(false).size(), c.ticks);
        axis.Rebuild();
        EXPECT_LE(Labels(axis).size(), c.ticks);
        EXPECT_EQ(axis.GetLines().size(), 1 + 2 * c.ticks);
        languageAxis.GetUnit1().GetGridLines().SetOn(false);
    }
}

TEST_F(ZEPChartAxisTest, LinesAndTextsGrowWithTheScreensExtraPixelsAndTheDrawScale) {
    EXPECT_EQ(ZEP::ComputeDpiExtraPixels(96.0), 0);
    EXPECT_EQ(ZEP::ComputeDpiExtraPixels(120.0), 1);
    EXPECT_EQ(ZEP::ComputeDpiExtraPixels(192.0), 4);
    struct Restore {
        ~Restore() { ZEP::SetDpiExtraPixels(0); }
    } restore;
    Fix(0, 0.0, 1.0, 0.5);
    ZEP::ZEPChartAxis& axis = Axis(0);
    EXPECT_DOUBLE_EQ(axis.GetLineScale(), 1.0);
    ZEP::SetDpiExtraPixels(4);
    Scene().SetDrawScale(1.5);
    EXPECT_DOUBLE_EQ(axis.GetLineScale(), 3.0);
    axis.Rebuild();
    EXPECT_DOUBLE_EQ(axis.GetLines().front()->GetWidth(0), 4.5);
    ASSERT_FALSE(axis.GetTexts().empty());
    // the label height in pixels at the line scale
    EXPECT_DOUBLE_EQ(axis.GetTexts().front()->GetCharacterSize(), 5 * 3.0);
}

} // namespace
