// The chart's scene object: the parts it makes at a rebuild and their order, a chart hidden in the
// current view, the rebuild held back before the model is loaded, and the placement of the chart
// box by its frame and origin offset.

#include "KivStd/charts/ZEPChart.h"
#include "KivStd/charts/ChartSceneData.h"
#include "KivStd/charts/KivChart.h"
#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/charts/ZEPChartAxis.h"
#include "KivStd/charts/ZEPChartCursor.h"
#include "KivStd/charts/ZEPChartLegend.h"
#include "KivStd/charts/ZEPChartSeries.h"
#include "KivStd/tests/charts/ChartSceneTestSupport.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivTreeRoots.h"

#include <osg/MatrixTransform>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using ZEPChartTest = charttest::ChartSceneTest;

// The classes of the chart's children in child order, as short names.
std::vector<std::string> ChildKinds(const ZEP::ZEPChart& chart) {
    std::vector<std::string> kinds;
    for (ZEP::ZEPObject* child : chart.GetChildren()) {
        if (dynamic_cast<ZEP::ZEPChartAxis*>(child))
            kinds.push_back("axis");
        else if (dynamic_cast<ZEP::ZEPChartLegend*>(child))
            kinds.push_back("legend");
        else if (dynamic_cast<ZEP::ZEPChartTitle*>(child))
            kinds.push_back("title");
        else if (dynamic_cast<ZEP::ZEPChartSeries*>(child))
            kinds.push_back("series");
        else if (dynamic_cast<ZEP::ZEPChartSeriesSurfaces*>(child))
            kinds.push_back("surfaces");
        else if (dynamic_cast<ZEP::ZEPChartMarkerCurve*>(child))
            kinds.push_back("markers");
        else if (dynamic_cast<ZEP::ZEPChartCursor*>(child))
            kinds.push_back("cursor");
        else
            kinds.push_back("other");
    }
    return kinds;
}

TEST_F(ZEPChartTest, ARebuildMakesThePartsOfEverySeriesAfterTheFixedParts) {
    struct Case {
        const char* name;
        std::vector<const char*> values;
        bool loaded;
        std::vector<std::string> kinds;
    };
    const std::vector<std::string> fixed = {"axis", "axis", "axis", "legend", "title"};
    const auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> kinds = fixed;
        kinds.insert(kinds.end(), more.begin(), more.end());
        return kinds;
    };
    const Case cases[] = {
        {"an empty Series folder", {}, true, fixed},
        {"a series of three curves",
         {"Main.Study.Output.Model.Seg.r"},
         true,
         with({"series", "surfaces", "markers", "markers", "markers", "cursor"})},
        {"two series",
         {"Main.Study.Output.Model.ramp", "Main.Study.Output.Model.top"},
         true,
         with({"series", "surfaces", "markers", "cursor", "series", "surfaces", "markers", "cursor"})},
        // before the model is loaded the update only passes the flags on
        {"a model not loaded", {"Main.Study.Output.Model.Seg.r"}, false, fixed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        for (std::size_t i = 0; i < c.values.size(); ++i)
            AddSerie(("S" + std::to_string(i)).c_str(), c.values[i]);
        LoadAndRun(5);
        if (!c.loaded)
            main->SetLoadState(KivMainFolder::TreeConstructed);
        // The node is shown first, as the model view attaches it; then two updates: the second
        // replaces what the first made.
        Scene().GetNode();
        Refresh();
        ZEP::ZEPChart& chartScene = Refresh();
        EXPECT_EQ(ChildKinds(chartScene), c.kinds);
        std::size_t curves = 0;
        const std::vector<KivChartSerie*> series =
            KivFolder::GetMembersOfClass<KivChartSerie>(&chart->GetSeries());
        for (std::size_t i = 0; i < series.size(); ++i) {
            curves += static_cast<std::size_t>(series[i]->GetCurveCount());
            if (c.loaded) {
                EXPECT_EQ(series[i]->GetSceneComposite(), chartScene.GetSeries().at(i));
            }
        }
        EXPECT_EQ(chartScene.GetMarkerCurves().size(), c.loaded ? curves : 0u);
        EXPECT_EQ(chartScene.GetCursors().size(), c.loaded ? c.values.size() : 0u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(chart->GetAxis(i).GetSceneComposite(),
                      chartScene.GetAxes()[static_cast<std::size_t>(i)]);
        EXPECT_EQ(chart->GetSceneComposite(), &chartScene);
        // The group shows each child's node once.
        EXPECT_EQ(chartScene.GetGroup()->getNumChildren(), c.kinds.size());
    }
}

// A frame can update the chart while the model is still loading: the change it brings is kept,
// and the first update after the load lays the chart out and makes its series' parts even when
// it brings no change of its own (a view fitted then sees the whole chart, not its title alone).
// Once made, they stay until the next change.
TEST_F(ZEPChartTest, AChangeMetWhileTheModelLoadsRebuildsTheChartAtTheFirstUpdateAfterTheLoad) {
    AddSerie("S0", "Main.Study.Output.Model.Seg.r");
    LoadAndRun(5);
    main->SetLoadState(KivMainFolder::TreeConstructed);
    Scene().GetNode();
    ZEP::ZEPChart& chartScene = Refresh();
    ASSERT_TRUE(chartScene.GetSeries().empty());
    const std::vector<std::string> fixed = {"axis", "axis", "axis", "legend", "title"};
    EXPECT_EQ(ChildKinds(chartScene), fixed);
    // An update without a change while still loading keeps it owed.
    chartScene.Update(false, false, false);
    EXPECT_TRUE(chartScene.GetSeries().empty());

    main->SetLoadState(KivMainFolder::Loaded);
    chartScene.Update(false, false, false);
    std::vector<std::string> built = fixed;
    built.insert(built.end(), {"series", "surfaces", "markers", "markers", "markers", "cursor"});
    EXPECT_EQ(ChildKinds(chartScene), built);
    ASSERT_EQ(chartScene.GetSeries().size(), 1u);
    const ZEP::ZEPChartSeries* series = chartScene.GetSeries().front();
    const ZEP::BoundingBox box = chartScene.GetBoundingBox(true, 0.0);

    chartScene.Update(false, false, false);
    ASSERT_EQ(chartScene.GetSeries().size(), 1u);
    EXPECT_EQ(chartScene.GetSeries().front(), series) << "the owed rebuild happens once";

    // It laid the chart out as a change in the loaded model does.
    Refresh();
    chartScene.InvalidateBoundingSpheres();
    const ZEP::BoundingBox changed = chartScene.GetBoundingBox(true, 0.0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(box.min[i], changed.min[i], 1e-12) << i;
        EXPECT_NEAR(box.max[i], changed.max[i], 1e-12) << i;
    }
}

TEST_F(ZEPChartTest, AChartHiddenInTheCurrentViewStaysHiddenAfterARebuild) {
    AddSerie("S", "Main.Study.Output.Model.Seg.r");
    LoadAndRun(5);
    ZEP::ZEPChart& chartScene = Refresh();
    ASSERT_TRUE(chartScene.IsVisible(1));
    chartScene.SetVisible(false, 1, 0);
    EXPECT_FALSE(chartScene.IsVisibleInCurrentView());
    Refresh();
    ASSERT_EQ(chartScene.GetSeries().size(), 1u);
    for (ZEP::ZEPObject* child : chartScene.GetChildren()) {
        EXPECT_FALSE(child->IsVisible(1));
        // the interactive view follows the common one
        EXPECT_FALSE(child->IsVisible(2));
    }
    chartScene.SetVisible(true, 1, 0);
    EXPECT_TRUE(chartScene.IsVisibleInCurrentView());
    Refresh();
    for (ZEP::ZEPObject* child : chartScene.GetSeries())
        EXPECT_TRUE(child->IsVisible(1));
}

TEST_F(ZEPChartTest, TheChartBoxStandsInItsFrameAndWithAutoSizesAndPositionADataTripleAtItsCoordinates) {
    AddSerie("S", "Main.Study.Output.Model.ramp");
    LoadAndRun(11);
    struct Case {
        const char* name;
        bool automatic;
    };
    for (const Case c : {Case{"box coordinates", false}, Case{"data coordinates", true}}) {
        SCOPED_TRACE(c.name);
        chart->SetAutoSizes(c.automatic);
        chart->SetAutoPosition(c.automatic);
        ZEP::ZEPChart& chartScene = Refresh();
        const osg::Matrixd& matrix = chartScene.GetTransform()->getMatrix();
        KivChartSerie& serie = *KivFolder::GetMembersOfClass<KivChartSerie>(&chart->GetSeries()).front();
        for (int row = 0; row < 11; ++row) {
            const ZEP::Vec3d point = ZEP::ChartPointAt(*chart, serie, 0, row);
            const ZEP::Vec3d placed = point * matrix;
            const double t = 0.1 * row;
            // The offset is added once and the scale is 1: a few roundings of values below 11.
            const double tolerance = 1e-13;
            if (c.automatic) {
                EXPECT_NEAR(placed.x(), t, tolerance);
                EXPECT_NEAR(placed.y(), 0.0, tolerance);
                EXPECT_NEAR(placed.z(), 10.0 * t, tolerance);
            } else {
                // unrotated at the origin: the chart point itself
                EXPECT_NEAR(placed.x(), point.x(), tolerance);
                EXPECT_NEAR(placed.y(), point.y(), tolerance);
                EXPECT_NEAR(placed.z(), point.z(), tolerance);
            }
        }
    }
}

} // namespace

namespace {

// A chart kept outside the model, as a chart pane's document keeps it, reads the model's outputs:
// it is rebuilt while the model is loaded completely, or while there is no model at all.
TEST_F(ZEPChartTest, AChartOutsideTheModelFollowsTheModelsLoadState) {
    auto document = std::make_unique<KivFolder>(
        nullptr, ACollectedStr::Collect("Document"),
        MemberSpec(InitDemand::Obligatory, EvalMoment::Const, AccessLevel::Normal));
    document->SetRuntimeClass(KivFolder::GetRuntimeClass());
    auto* outside = CreateMember<KivChart>(document.get(), "Chart", InitDemand::Optional, EvalMoment::Const);
    Load();
    main->SetLoadState(KivMainFolder::TreeConstructed);
    EXPECT_FALSE(ZEP::IsModelLoaded(*outside));
    EXPECT_FALSE(ZEP::IsModelLoaded(*chart));
    main->SetLoadState(KivMainFolder::Loaded);
    EXPECT_TRUE(ZEP::IsModelLoaded(*outside));
    EXPECT_TRUE(ZEP::IsModelLoaded(*chart));
    KivTreeRoots::SetModelRoot(nullptr);
    EXPECT_TRUE(ZEP::IsModelLoaded(*outside));
    KivTreeRoots::SetModelRoot(main);
}

} // namespace
