// The chart cursor in the scene: its highlight window and markers, the grid it drags along, its
// drag plane, and drags driven in the widget protocol's order; a data index beyond the recorded
// states is held at the last one.

#include "KivStd/charts/ZEPChartCursor.h"
#include "KivStd/charts/ChartSceneData.h"
#include "KivStd/charts/KivChart.h"
#include "KivStd/charts/KivChartObject.h"
#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/styles/KivStyleDraw.h"
#include "KivStd/styles/KivStyleEnums.h"
#include "KivStd/tests/charts/ChartSceneTestSupport.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"
#include "zep/interaction/ZEPPlane.h"
#include "zep/primitives/ZEPPLine2D.h"
#include "zep/primitives/ZEPPrimitiveMarker.h"
#include "zep/tests/WidgetDragDriver.h"

#include <osg/Group>
#include <osg/MatrixTransform>
#include <osg/observer_ptr>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class ZEPChartCursorTest : public charttest::ChartSceneTest {
protected:
    // A ramp over 21 states and its cursor, visible, at the data index.
    void RampCursor(int dataIndex, int pre, int post, int states = 21) {
        AddSerie("S", "Main.Study.Output.Model.ramp");
        KivChartCursor& cursor = Cursor();
        cursor.GetVisible().SetOn(true);
        LoadAndRun(states);
        cursor.SetDataIndex(0, dataIndex);
        SetPair(cursor.GetPreVisualizeArray(), pre);
        SetPair(cursor.GetPostVisualizeArray(), post);
        Refresh();
    }
    static void SetPair(KivIntArray& array, int value) {
        array.Data().SetVectorSize(2);
        array.Data()[0] = value;
        array.Data()[1] = value;
    }
    KivChartSerie& Serie(std::size_t i = 0) {
        return *KivFolder::GetMembersOfClass<KivChartSerie>(&chart->GetSeries()).at(i);
    }
    KivChartCursor& Cursor(std::size_t i = 0) { return Serie(i).GetCursor(); }
    ZEP::ZEPChartCursor& CursorScene(std::size_t i = 0) { return *Scene().GetCursors().at(i); }
    ZEP::ZEPChartCursorWidget& Widget() {
        return *dynamic_cast<ZEP::ZEPChartCursorWidget*>(CursorScene().FindWidget(&CursorScene()));
    }
    ZEP::Vec3d Point(int row, std::size_t serie = 0) {
        return ZEP::ChartPointAt(*chart, Serie(serie), 0, row);
    }
};

TEST_F(ZEPChartCursorTest, TheHighlightWindowAndTheCursorMarker) {
    struct Case {
        const char* name;
        int dataIndex, pre, post;
        // the points of the highlight, the point of the marker
        int first, last, marker;
    };
    const Case cases[] = {
        {"in the middle", 10, 2, 3, 8, 13, 10},
        {"the window cut at the start", 1, 4, 1, 0, 2, 1},
        {"at the last state", 20, 2, 3, 18, 20, 20},
        // a data index beyond the recorded states stands at the last one
        {"beyond the recorded states", 50, 2, 3, 18, 20, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        RampCursor(c.dataIndex, c.pre, c.post);
        ZEP::ZEPChartCursor& cursor = CursorScene();
        const auto lines = ChildrenOf<ZEP::ZEPPLine2D>(cursor);
        ASSERT_EQ(lines.size(), 1u);
        ASSERT_EQ(lines[0]->GetPointCount(), static_cast<std::size_t>(c.last - c.first + 1));
        for (int i = c.first; i <= c.last; ++i)
            EXPECT_EQ(lines[0]->GetPoint(i - c.first), Point(i)) << i;
        // twice the curve's thickness
        EXPECT_DOUBLE_EQ(lines[0]->GetWidth(0), 2.0 * Serie().GetCurveThickness(0));
        const auto markers = ChildrenOf<ZEP::ZEPPrimitiveMarker>(cursor);
        ASSERT_EQ(markers.size(), 1u);
        EXPECT_EQ(markers[0]->GetPosition(), Point(c.marker));
        EXPECT_EQ(cursor.GetCursorPosition(), Point(c.marker));
        EXPECT_DOUBLE_EQ(markers[0]->GetSize().x(), 1.3 * Serie().GetCurveMarkerSize(0));
        EXPECT_DOUBLE_EQ(markers[0]->GetViewRecord(1).opacity, 0.7);
        // the grid: the first curve's points, one row
        ASSERT_EQ(cursor.GetGridSize(), (std::array<int, 2>{21, 1}));
        EXPECT_EQ(cursor.GetGridPoint(20, 0), Point(20));
        EXPECT_THROW(cursor.GetGridPoint(21, 0), std::out_of_range);
    }
}

TEST_F(ZEPChartCursorTest, DragsWalkTheDataIndexFromPointToPoint) {
    struct Case {
        const char* name;
        int start;
        // the pointer moves to start + fraction · (next point - start point)
        double fraction;
        int index;
    };
    const Case cases[] = {
        {"less than half a step", 10, 0.4, 10},
        {"more than half a step", 10, 0.6, 11},
        {"back more than half a step", 10, -0.7, 9},
        {"a long drag stops at the last column", 17, 10.0, 20},
        // held at the last recorded state, the cursor can be dragged back from there
        {"from beyond the recorded states", 50, -1.0, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        RampCursor(c.start, 2, 3);
        ZEP::ZEPChart& chartScene = Scene();
        // under a scene root, as the model view shows it
        osg::ref_ptr<osg::Group> root = new osg::Group;
        root->addChild(chartScene.GetNode());
        // The chart's x-z plane faces the driver's camera on +z.
        chartScene.GetTransform()->setMatrix(osg::Matrixd::rotate(osg::PI_2, osg::X_AXIS));
        const osg::Matrixd& toWorld = chartScene.GetTransform()->getMatrix();
        const int from = std::min(c.start, 20);
        const ZEP::Vec3d start = Point(from);
        const ZEP::Vec3d step = Point(from + (c.fraction < 0 ? -1 : 1)) - start;
        const ZEP::Vec3d target = start + step * std::abs(c.fraction);

        zeptest::WidgetDragDriver driver(container);
        ZEP::ZEPChartCursorWidget& widget = Widget();
        container.SetFullRedraw(false);
        ASSERT_TRUE(driver.Press(&widget, nullptr, driver.WindowPoint(start * toWorld)));
        ASSERT_TRUE(driver.DragTo(driver.WindowPoint(target * toWorld)));
        driver.Release();
        EXPECT_EQ(Cursor().GetDataIndex(0), c.index);
        EXPECT_EQ(container.GetFullRedraw(), c.index != c.start);
        // The pointer lands on the plane within the rounding of single-precision window
        // coordinates (a pixel here is 1e-2 chart units; float keeps 1e-7 of 400 pixels).
        const double tolerance = 1e-5;
        const ZEP::Vec3d expected = c.index == c.start ? start : Point(c.index);
        EXPECT_NEAR((driver.Remembered() - expected).length(), 0.0, tolerance);
    }
}

TEST_F(ZEPChartCursorTest, TheDragPlaneAndItsOwner) {
    RampCursor(10, 2, 3);
    ZEP::ZEPChartCursor& cursor = CursorScene();
    // a flat chart does not use AbsAxis2: the plane through the cursor point across it
    const osg::ref_ptr<ZEP::ZEPPlane> plane = cursor.CreateDragPlane(nullptr);
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(plane->GetPlane().getNormal(), osg::Vec3d(0.0, 1.0, 0.0));
    EXPECT_NEAR(plane->GetPlane().distance(Point(10)), 0.0, 1e-15);

    // The widget holds the plane it made until it makes the next one.
    ZEP::ZEPChartCursorWidget& widget = Widget();
    osg::observer_ptr<ZEP::ZEPPlane> first = widget.GetDragPlane(nullptr, ZEP::Vec3d(), ZEP::Vec3d());
    ASSERT_TRUE(first.valid());
    osg::observer_ptr<ZEP::ZEPPlane> second = widget.GetDragPlane(nullptr, ZEP::Vec3d(), ZEP::Vec3d());
    EXPECT_FALSE(first.valid());
    ASSERT_TRUE(second.valid());
    EXPECT_EQ(widget.GetCurrentDragPlane(), second.get());
    bool flag = false;
    ASSERT_NE(widget.CreateProjector(nullptr, nullptr, flag), nullptr);
    EXPECT_FALSE(second.valid());
    EXPECT_EQ(widget.GetProjector(), widget.CreateProjector(nullptr, nullptr, flag));

    // beyond the recorded states the plane passes through the last point
    Cursor().SetDataIndex(0, 50);
    const osg::ref_ptr<ZEP::ZEPPlane> last = cursor.CreateDragPlane(nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_NEAR(last->GetPlane().distance(Point(20)), 0.0, 1e-15);
}

TEST_F(ZEPChartCursorTest, AFirstCurveWithoutLinesLeavesTheGridEmpty) {
    AddSerie("S", "Main.Study.Output.Model.Seg.r");
    Cursor().GetVisible().SetOn(true);
    LoadAndRun(5);
    Refresh();
    charttest::SetState(Serie().GetLines().GetStyle(), KivEnumStates::KivEnumLineStyle(), 0, 0);
    ZEP::ZEPChartCursor& cursor = CursorScene();
    cursor.Rebuild();
    EXPECT_EQ(cursor.GetGridSize(), (std::array<int, 2>{0, 0}));
    EXPECT_EQ(cursor.FindNearestGridPoint(ZEP::Vec3d()), (std::array<int, 2>{-1, -1}));
    EXPECT_EQ(cursor.CreateDragPlane(nullptr), nullptr);
    bool flag = false;
    EXPECT_EQ(Widget().CreateProjector(nullptr, nullptr, flag), nullptr);
    const ZEP::Vec3d start(0.1, 0.0, 0.2);
    EXPECT_EQ(Widget().Drag(start, ZEP::Vec3d(0.5, 0.0, 0.5)), start);
    // the other curves are still highlighted
    EXPECT_EQ(ChildrenOf<ZEP::ZEPPLine2D>(cursor).size(), 2u);
}

TEST_F(ZEPChartCursorTest, WithTwoAbscissasADragSnapsToTheNearestGridPoint) {
    charttest::RecordedGrid grid;
    grid.Make(main, {[](double x, double y) { return x + 0.25 * y; }});
    AddSerie("S", "Main.GridOutput.v0");
    Cursor().GetVisible().SetOn(true);
    Load();
    main->SetLoadState(KivMainFolder::Loaded);
    grid.Record(3, 4, 2, 3);
    Refresh();
    ZEP::ZEPChartCursor& cursor = CursorScene();
    // one row per value of the second abscissa, a column per value of the first
    ASSERT_EQ(cursor.GetGridSize(), (std::array<int, 2>{3, 4}));
    EXPECT_EQ(cursor.GetGridPoint(2, 1), Point(2 * 4 + 1));
    const ZEP::Vec3d near = cursor.GetGridPoint(1, 2) + ZEP::Vec3d(0.01, -0.01, 0.005);
    EXPECT_EQ(cursor.FindNearestGridPoint(near), (std::array<int, 2>{1, 2}));
    const ZEP::Vec3d result = Widget().Drag(cursor.GetGridPoint(0, 0), near);
    EXPECT_EQ(result, cursor.GetGridPoint(1, 2));
    EXPECT_EQ(Cursor().GetDataIndex(0), 1);
    EXPECT_EQ(Cursor().GetDataIndex(1), 2);
    // every axis in use: the plane fitted through the grid around the point, which is flat
    const osg::ref_ptr<ZEP::ZEPPlane> plane = cursor.CreateDragPlane(nullptr);
    ASSERT_NE(plane, nullptr);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 3; ++column)
            EXPECT_NEAR(plane->GetPlane().distance(cursor.GetGridPoint(column, row)), 0.0, 1e-12);
}

} // namespace
