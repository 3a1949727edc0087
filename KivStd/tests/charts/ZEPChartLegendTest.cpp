// The chart's legend and title in the scene: the entries and their labels, long titles, the
// legend switched off, and the title above the chart box.

#include "KivStd/charts/ZEPChartLegend.h"
#include "KivStd/charts/KivChart.h"
#include "KivStd/charts/KivChartObject.h"
#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/styles/KivStyleFont.h"
#include "KivStd/tests/charts/ChartSceneTestSupport.h"
#include "KivStd/values/KivSwitch.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "zep/primitives/ZEPPLine2D.h"
#include "zep/primitives/ZEPPrimitiveMarker.h"
#include "zep/primitives/ZEPPrimitiveText.h"

#include <osg/MatrixTransform>
#include <osg/Projection>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds a chart over recorded model values, refreshes its scene, and reads the legend and title
// back as plain primitives: texts, lines and markers. The settings go into the chart's tree
// members first; the model is then run, and the scene takes them over at the refresh. A setting
// changed after that needs a rebuild of the part before it can be checked. Positions are compared
// exactly where a constant is expected and with a tolerance where the value is summed.
class ZEPChartLegendTest : public charttest::ChartSceneTest {
protected:
    void ShowLegend(bool on) {
        // Writes the switch's state entry straight into element 0, entry 1 for on and 0 for off,
        // so it has to run before the refresh that reads it.
        KivSwitch& visible = chart->GetLegend().GetVisible();
        visible.Data()[0] = KivSwitchVar::GetSwitchStates()[on ? 1 : 0];
    }
    void SetTitle(KivChartSerie* serie, const std::string& title) {
        serie->GetTitle().SetStringAt(ACollectedStr::Collect(title), 0);
    }
};

TEST_F(ZEPChartLegendTest, EntriesSpacedFromTheTopWithTheSeriesTitles) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::string>> series;
        bool visible;
        std::vector<std::string> labels;
    };
    // The two lengths stand on either side of the limit. With an index only the title part is
    // dropped, which is why 246 characters over two curves still give "[0]" and "[1]".
    const std::string long245(245, 'a');
    const std::string long246(246, 'b');
    const std::vector<Case> cases = {
        {"two series of two and three curves",
         {{"Main.Study.Output.Model.*p", "Pair"}, {"Main.Study.Output.Model.Seg.r", "Triple"}},
         true,
         {"Pair[0]", "Pair[1]", "Triple[0]", "Triple[1]", "Triple[2]"}},
        {"one curve: no index", {{"Main.Study.Output.Model.ramp", "Ramp"}}, true, {"Ramp"}},
        {"a title of 245 characters fits", {{"Main.Study.Output.Model.ramp", long245}}, true, {long245}},
        // a longer title leaves the label empty; the entry's line and markers are still made
        {"a title of 246 characters", {{"Main.Study.Output.Model.ramp", long246}}, true, {""}},
        {"246 characters and an index", {{"Main.Study.Output.Model.*p", long246}}, true, {"[0]", "[1]"}},
        {"legend off", {{"Main.Study.Output.Model.Seg.r", "Triple"}}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework sets the fixture up once per test, not per case. Without this pair the
        // series of the case before would still be in the chart and add entries.
        TearDown();
        SetUp();
        for (std::size_t i = 0; i < c.series.size(); ++i)
            SetTitle(AddSerie(("S" + std::to_string(i)).c_str(), c.series[i].first), c.series[i].second);
        ShowLegend(c.visible);
        LoadAndRun(3);
        ZEP::ZEPChartLegend& legend = *Refresh().GetLegend();
        // With the legend off even the separator is absent, so the line count of n + 1 below would
        // not hold for n = 0.
        if (!c.visible) {
            EXPECT_TRUE(legend.GetChildren().empty());
            continue;
        }
        const auto texts = ChildrenOf<ZEP::ZEPPrimitiveText>(legend);
        const auto lines = ChildrenOf<ZEP::ZEPPLine2D>(legend);
        const auto markers = ChildrenOf<ZEP::ZEPPrimitiveMarker>(legend);
        const std::size_t n = c.labels.size();
        // The counts stop the test before the indexing below could run past an end. Five entries
        // need 5 texts, 6 lines with the separator, and 10 markers.
        ASSERT_EQ(texts.size(), n);
        ASSERT_EQ(lines.size(), n + 1);
        ASSERT_EQ(markers.size(), 2 * n);
        // the separator
        EXPECT_EQ(lines[0]->GetPoint(0), ZEP::Vec3d(0.8f, 0.0, 0.0));
        EXPECT_EQ(lines[0]->GetPoint(1), ZEP::Vec3d(0.8f, 1.0, 0.0));
        for (std::size_t e = 0; e < n; ++e) {
            SCOPED_TRACE(e);
            EXPECT_EQ(texts[e]->GetString(), c.labels[e]);
            // entry k of N at 1 - k / (N + 1), summed in single precision: within a few float ulps
            const double y = 1.0 - static_cast<double>(e + 1) / static_cast<double>(n + 1);
            EXPECT_NEAR(texts[e]->GetPosition().y(), y, 1e-6);
            EXPECT_DOUBLE_EQ(texts[e]->GetPosition().x(), static_cast<double>(0.9f));
            EXPECT_EQ(texts[e]->GetAlignment(), 1);
            EXPECT_NEAR(lines[e + 1]->GetPoint(0).y(), y, 1e-6);
            EXPECT_NEAR(markers[2 * e]->GetPosition().y(), y, 1e-6);
            EXPECT_DOUBLE_EQ(markers[2 * e + 1]->GetPosition().x(), 0.875);
        }
    }
}

TEST_F(ZEPChartLegendTest, TheLegendHasItsOwnProjectionAndAnAbsoluteFrame) {
    AddSerie("S", "Main.Study.Output.Model.ramp");
    ShowLegend(true);
    LoadAndRun(3);
    ZEP::ZEPChart& chartScene = Refresh();
    ZEP::ZEPChartLegend& legend = *chartScene.GetLegend();
    EXPECT_EQ(legend.GetNode(), legend.GetProjection());
    // The unit square makes legend positions fractions of the viewport, whatever the chart's own
    // size.
    EXPECT_EQ(legend.GetProjection()->getMatrix(), osg::Matrixd::ortho2D(0.0, 1.0, 0.0, 1.0));
    // An absolute frame ignores the matrices above it, so moving the view does not move the
    // legend.
    EXPECT_EQ(legend.GetTransform()->getReferenceFrame(), osg::Transform::ABSOLUTE_RF);
    // the chart's group shows the projection, not the legend's transform
    chartScene.GetNode();
    EXPECT_TRUE(chartScene.GetGroup()->containsNode(legend.GetProjection()));
}

TEST_F(ZEPChartLegendTest, TheTitleStandsCentredAboveTheChartBox) {
    AddSerie("S", "Main.Study.Output.Model.ramp");
    KivChartTextField& title = chart->GetStyle().GetTitle();
    title.GetText().SetStringAt(ACollectedStr::Collect("Pendulum"), 0);
    title.GetFont().GetHeight().Data()[0] = 30;
    chart->SetSizes(2.0, 1.0, 1.0);
    LoadAndRun(3);
    ZEP::ZEPChartTitle& titleScene = *Refresh().GetTitle();
    const auto texts = ChildrenOf<ZEP::ZEPPrimitiveText>(titleScene);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->GetString(), "Pendulum");
    // From box sizes 2, 1 and 1: half the width, half the depth, and 0.025 above the top.
    EXPECT_EQ(texts[0]->GetPosition(), ZEP::Vec3d(1.0, 0.5, 1.025));
    EXPECT_EQ(texts[0]->GetAlignment(), 5);
    EXPECT_EQ(texts[0]->GetFontResolution(), 60);
    // the title ignores the chart's draw scale
    Scene().SetDrawScale(3.0);
    // The rebuild replaces the children, so the text is fetched again below instead of through the
    // earlier pointers.
    titleScene.Rebuild();
    EXPECT_DOUBLE_EQ(ChildrenOf<ZEP::ZEPPrimitiveText>(titleScene)[0]->GetCharacterSize(), 30.0);
    title.GetVisible().SetOn(false);
    titleScene.Rebuild();
    EXPECT_TRUE(titleScene.GetChildren().empty());
}

} // namespace
