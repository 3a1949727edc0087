// The series of a chart in the scene: the curves cut at the chart box by the chart's own clipping,
// their line styles, the single recorded state, point markers with skipping and the axis minimum,
// the pick text of a curve point, and the surface sheets over a grid of two abscissas.

#include "KivStd/charts/ZEPChartSeries.h"
#include "KivStd/charts/ChartSceneData.h"
#include "KivStd/charts/KivChart.h"
#include "KivStd/charts/KivChartAxis.h"
#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/styles/KivStyleDraw.h"
#include "KivStd/styles/KivStyleEnums.h"
#include "KivStd/tests/charts/ChartSceneTestSupport.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"
#include "core/AStdUsrMsg.h"
#include "zep/primitives/ZEPPLine2D.h"
#include "zep/primitives/ZEPPrimitiveMarker.h"
#include "zep/primitives/ZEPPrimitiveSurface.h"
#include "zep/scene/OSGLinkGeode.h"

#include <osg/LineStipple>
#include <osg/Material>
#include <osg/StateSet>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

using charttest::ChartSceneTest;

// Runs a small model, draws its recorded values as chart series, and compares the lines, markers
// and surface sheets in the scene with points computed from the chart itself. Each case adds its
// series, records states, sets axes or styles, refreshes, and then reads the scene's children.
// Settings changed after the refresh are followed by a rebuild of the part concerned. The cases
// share the fixture's chart, study and scene, which the loop at the end renews before each one.
// The helpers look the series up anew at each call, so they hold no pointer across that renewal.
class ZEPChartSeriesTest : public ChartSceneTest {
protected:
    KivChartSerie& Serie() {
        // Takes the first series, so one must have been added; front() of an empty list is
        // undefined. The grid case has two series and indexes them itself.
        return *KivFolder::GetMembersOfClass<KivChartSerie>(&chart->GetSeries()).front();
    }
    // The scene part exists only after a refresh with the model loaded, so the helpers built on it
    // cannot be called earlier.
    ZEP::ZEPChartSeries& SeriesScene() { return *Scene().GetSeries().front(); }
    // The lines of the series' curve k, in child order.
    std::vector<ZEP::ZEPPLine2D*> LinesOf(int k) {
        std::vector<ZEP::ZEPPLine2D*> lines;
        // Lines that do not stand for a run have the index -1, so no curve number of 0 or above
        // selects them.
        for (ZEP::ZEPPLine2D* line : ChildrenOf<ZEP::ZEPPLine2D>(SeriesScene()))
            if (SeriesScene().GetCurveIndex(line) == k)
                lines.push_back(line);
        return lines;
    }
    std::vector<ZEP::Vec3d> PointsOf(const ZEP::ZEPPLine2D& line) {
        std::vector<ZEP::Vec3d> points;
        for (std::size_t i = 0; i < line.GetPointCount(); ++i)
            points.push_back(line.GetPoint(static_cast<int>(i)));
        return points;
    }
    static bool Stippled(const ZEP::ZEPPLine2D& line) {
        const osg::StateSet* state = line.GetGeode()->getStateSet();
        // Both conditions count: a stipple attribute has no effect in OpenSceneGraph unless its
        // mode is switched on as well.
        return state != nullptr && state->getAttribute(osg::StateAttribute::LINESTIPPLE) != nullptr &&
               (state->getMode(GL_LINE_STIPPLE) & osg::StateAttribute::ON) != 0;
    }
    // A scalar of the study's model, recorded with the others.
    void AddModelValue(const char* name, std::function<double(double)> formula) {
        auto* model = static_cast<KivFolder*>(
            study->GetMember(static_cast<std::size_t>(study->FindMemberExact("Model"))));
        // The formula is evaluated during the run, long after this function has returned, so the
        // lambda keeps its own copy of it and a pointer to the study's time. Time is also listed
        // as the value's input. Call this before adding a series that names the value.
        KivFloatVar* t = &study->GetTime();
        studytest::MakeScalar(model, name, EvalMoment::TimeVar,
                              [t, formula] { return formula(t->Data()[0]); }, {t});
    }
    void ShowMarkers() { Serie().GetPointMarkers().GetVisible().SetOn(true); }
    // Uses the chart's axis ranges as they are at the call, so expected points are taken after the
    // refresh, on the same ranges as the drawn ones.
    ZEP::Vec3d Point(int k, int row) { return ZEP::ChartPointAt(*chart, Serie(), k, row); }
};

TEST_F(ZEPChartSeriesTest, SeriesMarkersAndSurfaces) {
    struct Case {
        const char* name;
        std::function<void()> check;
    };
    // The lambdas capture only the fixture and run later in the loop, after the set-up, so they
    // work on the renewed chart and not on the one present here.
    const std::vector<Case> cases = {
        {"no state recorded yet",
         [this] {
             AddSerie("S", "Main.Study.Output.Model.ramp");
             Load();
             main->SetLoadState(KivMainFolder::Loaded);
             // Sizes the storage for five states but records none, so the series must go by the
             // recorded count and not by the room available.
             study->SizeSteps(5);
             Refresh();
             EXPECT_TRUE(SeriesScene().GetChildren().empty());
             for (auto* markers : Scene().GetMarkerCurves())
                 EXPECT_TRUE(markers->GetChildren().empty());
         }},
        {"one recorded state: a horizontal line across the box at the first value",
         [this] {
             AddSerie("S", "Main.Study.Output.Model.Seg.r");
             LoadAndRun(1);
             Refresh();
             const auto lines = ChildrenOf<ZEP::ZEPPLine2D>(SeriesScene());
             ASSERT_EQ(lines.size(), 3u);
             for (int k = 0; k < 3; ++k) {
                 const ZEP::Vec3d first = Point(k, 0);
                 const std::vector<ZEP::Vec3d> points = PointsOf(*lines[static_cast<std::size_t>(k)]);
                 ASSERT_EQ(points.size(), 2u);
                 // One state gives no segment to draw, so the line takes its height from state 0
                 // and spans the full box width, from x = 0 to the box size.
                 EXPECT_EQ(points[0], ZEP::Vec3d(0.0, 0.0, first.z()));
                 EXPECT_EQ(points[1], ZEP::Vec3d(chart->GetBoxSizes()[0], 0.0, first.z()));
                 // not a run's line: the pick text does not answer for it
                 EXPECT_EQ(SeriesScene().GetCurveIndex(lines[static_cast<std::size_t>(k)]), -1);
             }
         }},
        {"a curve through the top of the box: two polylines, cut where the chart clips",
         [this] {
             AddModelValue("wave", [](double t) { return 10.0 * std::sin(std::numbers::pi * t); });
             AddSerie("S", "Main.Study.Output.Model.wave");
             LoadAndRun(11);
             KivChartAxis& value = chart->GetAxis(2);
             // The range is fixed by hand at 0 to 8, below the wave's peak of 10. At steps of 0.1
             // the states 3 to 7 lie above it (8.09, 9.51, 10, 9.51, 8.09), which splits the curve
             // in two.
             value.GetAutoMin().SetOn(false);
             value.GetAutoMax().SetOn(false);
             value.GetMin().Data()[0] = 0.0;
             value.GetMax().Data()[0] = 8.0;
             Refresh();
             const auto lines = LinesOf(0);
             ASSERT_EQ(lines.size(), 2u);
             // The expected cut points come from the chart's own clipping, so they can be compared
             // exactly. The check inside is not a fatal one because those cannot be used in a
             // function that returns a value.
             const auto clip = [&](int a, int b) {
                 const ZEP::Vec3d p = Point(0, a), q = Point(0, b);
                 std::array<double, 3> q0{}, q1{};
                 EXPECT_TRUE(chart->ClipSegmentToBox({p.x(), p.y(), p.z()}, {q.x(), q.y(), q.z()}, q0, q1));
                 return std::array<ZEP::Vec3d, 2>{ZEP::Vec3d(q0[0], q0[1], q0[2]),
                                                  ZEP::Vec3d(q1[0], q1[1], q1[2])};
             };
             const std::vector<ZEP::Vec3d> first = PointsOf(*lines[0]);
             const std::vector<ZEP::Vec3d> second = PointsOf(*lines[1]);
             // states 0 to 2 inside, the segment 2-3 leaves through the top; 7-8 comes back
             ASSERT_EQ(first.size(), 4u);
             EXPECT_EQ(first.back(), clip(2, 3)[1]);
             EXPECT_EQ(first.back().z(), 1.0);
             ASSERT_EQ(second.size(), 4u);
             EXPECT_EQ(second.front(), clip(7, 8)[0]);
             EXPECT_EQ(second.front().z(), 1.0);
             // In floating point the sine at the last state is not exactly zero and may fall just
             // below the axis minimum, so this end is also compared through the clipping.
             EXPECT_EQ(second.back(), clip(9, 10)[1]);
         }},
        {"line styles: hidden is stippled, none draws nothing",
         [this] {
             AddSerie("S", "Main.Study.Output.Model.Seg.r");
             LoadAndRun(6);
             Refresh();
             KivEnum& styles = Serie().GetLines().GetStyle();
             const KivEnumStateTable& states = KivEnumStates::KivEnumLineStyle();
             // The third argument is the curve, the fourth the entry in the style table: entry 2
             // draws stippled, 0 draws no line and 1 an unbroken one.
             charttest::SetState(styles, states, 0, 2);
             charttest::SetState(styles, states, 1, 0);
             charttest::SetState(styles, states, 2, 1);
             // The styles were changed after the refresh, so the lines have to be made again to
             // show them.
             SeriesScene().Rebuild();
             // Without this check the loop below would pass on a curve that has no lines at all.
             ASSERT_FALSE(LinesOf(0).empty());
             for (ZEP::ZEPPLine2D* line : LinesOf(0))
                 EXPECT_TRUE(Stippled(*line));
             EXPECT_TRUE(LinesOf(1).empty());
             ASSERT_FALSE(LinesOf(2).empty());
             for (ZEP::ZEPPLine2D* line : LinesOf(2))
                 EXPECT_FALSE(Stippled(*line));
         }},
        {"SkipPoints 2 over 8 states marks 0, 3, 6 and 7",
         [this] {
             AddSerie("S", "Main.Study.Output.Model.ramp");
             LoadAndRun(8);
             ShowMarkers();
             Refresh();
             Serie().GetPointMarkers().GetSkipPoints().Data()[0] = 2;
             ZEP::ZEPChartMarkerCurve& markers = *Scene().GetMarkerCurves().front();
             markers.Rebuild();
             std::vector<ZEP::Vec3d> placed;
             for (auto* marker : ChildrenOf<ZEP::ZEPPrimitiveMarker>(markers))
                 placed.push_back(marker->GetPosition());
             // Two states are skipped after each mark, a step of three: 0, 3, 6. The next would be
             // 9, past the end, yet the last state, 7, is marked all the same. The order of the
             // markers is compared too.
             const std::vector<ZEP::Vec3d> expected = {Point(0, 0), Point(0, 3), Point(0, 6), Point(0, 7)};
             EXPECT_EQ(placed, expected);
         }},
        {"no marker below an axis minimum, one above the maximum",
         [this] {
             AddSerie("S", "Main.Study.Output.Model.ramp");
             LoadAndRun(11);
             ShowMarkers();
             KivChartAxis& value = chart->GetAxis(2);
             value.GetAutoMin().SetOn(false);
             value.GetAutoMax().SetOn(false);
             value.GetMin().Data()[0] = 2.0;
             value.GetMax().Data()[0] = 5.0;
             Refresh();
             const auto markers = ChildrenOf<ZEP::ZEPPrimitiveMarker>(*Scene().GetMarkerCurves().front());
             // ramp = 10 t: t = 0.2 ... 1.0 lie on or above the minimum, 0.6 ... 1.0 above the maximum
             ASSERT_EQ(markers.size(), 9u);
             // State 2 has the value 2, the minimum itself, so the lower limit is inclusive.
             EXPECT_EQ(markers.front()->GetPosition(), Point(0, 2));
             EXPECT_EQ(markers.back()->GetPosition(), Point(0, 10));
             // Markers are not cut at the top as lines are: the value 10 against a maximum of 5 is
             // placed above the box.
             EXPECT_GT(markers.back()->GetPosition().z(), chart->GetBoxSizes()[2]);
         }},
        {"the pick text of a curve point",
         [this] {
             AddSerie("S", "Main.Study.Output.Model.Seg.r");
             LoadAndRun(11);
             ShowMarkers();
             Refresh();
             const auto lines = LinesOf(1);
             ASSERT_FALSE(lines.empty());
             KivChartSerie& serie = Serie();
             // Seg.r[1] = 2 t at t = 0.4
             const std::string text = SeriesScene().GetLinkedName(lines.front(), 0.0, 0.0, Point(1, 4), 0);
             EXPECT_EQ(text, "Valueaxis: " + serie.GetCurve(1).column.name + "\nAbscissaaxis: " +
                                 serie.GetAbscissaColumn(0).name + "\nValue: 8.000e-01\nAbscissa: 4.000e-01");
             const auto markers = Scene().GetMarkerCurves().front()->GetChildren();
             ASSERT_FALSE(markers.empty());
             // A marker belongs to another scene part, so the series has no text for it even at
             // the same position.
             EXPECT_EQ(SeriesScene().GetLinkedName(markers.front(), 0.0, 0.0, Point(1, 4), 0), "");
         }},
        {"a 3 by 4 grid: runs along both abscissas and 12 triangles per curve",
         [this] {
             charttest::RecordedGrid grid;
             // The grid's outputs have to exist before the series below can name them.
             grid.Make(main, {[](double x, double y) { return x + 0.25 * y; },
                              [](double x, double y) { return x * y; }});
             for (KivChartSerie* serie :
                  {AddSerie("S", "Main.GridOutput.v0"), AddSerie("T", "Main.GridOutput.v1")})
                 serie->GetSurfaces().GetVisible().SetOn(true);
             Load();
             main->SetLoadState(KivMainFolder::Loaded);
             // The states are recorded by the grid itself, which is why the case loads the model
             // without running it.
             grid.Record(3, 4, 2, 3);
             Refresh();
             ASSERT_EQ(Scene().GetSurfaces().size(), 2u);
             for (std::size_t s = 0; s < 2; ++s) {
                 const auto sheets = ChildrenOf<ZEP::ZEPChartSurface>(*Scene().GetSurfaces()[s]);
                 ASSERT_EQ(sheets.size(), 1u);
                 const auto surfaces = ChildrenOf<ZEP::ZEPPrimitiveSurface>(*sheets.front());
                 ASSERT_EQ(surfaces.size(), 1u);
                 // A grid of 3 by 4 points has 2 x 3 = 6 cells of two triangles each. Each of the
                 // 12 triangles brings its own three vertices, 36 in all.
                 EXPECT_EQ(surfaces.front()->GetVertexCount(), 3u * 12u);
                 // 0.75 times the curve's surface colour
                 KivChartSerie& serie = *KivFolder::GetMembersOfClass<KivChartSerie>(&chart->GetSeries())[s];
                 const double* rgb = serie.GetCurveSurfaceRGB(0);
                 const ZEP::Vec3d diffuse = surfaces.front()->GetViewRecord(1).diffuse;
                 for (int c = 0; c < 3; ++c)
                     EXPECT_DOUBLE_EQ(diffuse[c], 0.75 * rgb[c]);
                 // four runs along x and three along y, each of one polyline inside the box
                 const auto lines = ChildrenOf<ZEP::ZEPPLine2D>(*Scene().GetSeries()[s]);
                 // One run along x for each of the four y values and one along y for each of the
                 // three x values.
                 EXPECT_EQ(lines.size(), 7u);
             }
             EXPECT_TRUE(chart->Uses3D());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // A throw in one case is reported under that case's name and the loop goes on. A fatal
        // assertion likewise leaves only the case's lambda, so the cases after it still run.
        try {
            c.check();
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        } catch (const AUsrIO::AStdUsrMsg& m) {
            ADD_FAILURE() << m.ToString();
        }
    }
}

} // namespace
