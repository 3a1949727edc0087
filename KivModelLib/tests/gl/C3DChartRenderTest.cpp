// The C3D example's trajectory chart drawn offscreen (under Xvfb) from the loaded example: one
// series per marker over the filtered positions, linked cursors, and a box in the model's own
// coordinates, so that each marker's curve shows in its colour where the camera projects the
// marker's recorded positions; and the marker example's chart, whose tick labels do not overlap.

#include "KivModelLib/input/KivInputC3D.h"
#include "KivModelLib/tests/MechTestSupport.h"
#include "KivStd/charts/ChartSceneData.h"
#include "KivStd/charts/KivChart.h"
#include "KivStd/charts/KivChartObject.h"
#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/charts/ZEPChart.h"
#include "KivStd/charts/ZEPChartAxis.h"
#include "KivStd/charts/ZEPChartSeries.h"
#include "Kivlang/KivFolderFilter.h"
#include "zep/interaction/ZEPSceneBuild.h"
#include "zep/primitives/ZEPPrimitiveText.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/tests/gl/OffscreenRenderer.h"

#include <osg/MatrixTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace ZEP;
using zepgltest::OffscreenRenderer;

class C3DChartRender : public mechtest::MechAppTest {
protected:
    void SetUp() override {
        MechAppTest::SetUp();
        const std::filesystem::path example =
            std::filesystem::path(KIVANO_TEST_DATA_DIR) / ".." / ".." / ".." / "examples" / "c3d";
        for (const char* name : {"c3d.kiv", "trial.c3d"})
            std::filesystem::copy_file(example / name, folder / name);
        ASSERT_FALSE(Load((folder / "c3d.kiv").string()).has_value()) << log.Text();
        chart = Get<KivInputC3D>("Trial").GetChart();
        ASSERT_NE(chart, nullptr);
        container.SetCurrentView(CommonView);
        ASSERT_TRUE(BuildModelScene(&container, &app->GetMainFolder()));
        container.UpdateRoot(true, true, true);
        rootNode = container.AttachRootNode();
    }
    void TearDown() override {
        container.ClearScene();
        MechAppTest::TearDown();
    }

    KivChart* chart = nullptr;
    ZEPContainer container;
    osg::Node* rootNode = nullptr;
    OffscreenRenderer renderer{480, 360};
};

TEST_F(C3DChartRender, EachMarkersCurveShowsAtItsRecordedPositions) {
    auto* sceneChart = FindSceneChart(*chart);
    ASSERT_NE(sceneChart, nullptr);
    const std::vector<KivChartSerie*> series =
        KivFolder::GetMembersOfClass<KivChartSerie>(&chart->GetSeries());
    ASSERT_EQ(series.size(), 4u);
    ASSERT_EQ(sceneChart->GetSeries().size(), 4u);
    ASSERT_EQ(sceneChart->GetCursors().size(), 4u);
    // linked cursors: every cursor moves with the last series' cursor
    for (std::size_t i = 0; i + 1 < series.size(); ++i)
        EXPECT_NE(series[i]->GetCursor().GetLink(), nullptr) << i;

    // The recorded positions in the model's frame: with automatic sizes and position a data
    // triple stands at its own coordinates.
    const osg::Matrixd& toModel = sceneChart->GetTransform()->getMatrix();
    std::vector<std::vector<Vec3d>> points(series.size());
    osg::BoundingBoxd box;
    for (std::size_t s = 0; s < series.size(); ++s) {
        const ChartSeriesGrid grid = ReadSeriesGrid(*series[s]);
        ASSERT_TRUE(grid.hasData) << s;
        ASSERT_EQ(grid.Dimensions(), 1);
        for (int row = 0; row <= grid.last[0]; ++row) {
            const Vec3d model = ChartPointAt(*chart, *series[s], 0, row) * toModel;
            // the filtered position itself, within the rounding of the offset added back
            for (int c = 0; c < 3; ++c) {
                const KivChartColumn& column =
                    c < 2 ? series[s]->GetAbscissaColumn(c) : series[s]->GetCurve(0).column;
                EXPECT_NEAR(model[c], column.At(row), 1e-12);
            }
            points[s].push_back(model);
            box.expandBy(model);
        }
    }
    // Looking down the z axis at the middle of the markers' box, orthographic, the box's larger
    // side over two thirds of the picture.
    const double span = std::max(box.xMax() - box.xMin(), box.yMax() - box.yMin()) * 1.5;
    const osg::Vec3d middle = box.center();
    const osg::Matrixd view =
        osg::Matrixd::lookAt(middle + osg::Vec3d(0, 0, 10), middle, osg::Vec3d(0, 1, 0));
    const osg::Matrixd projection =
        osg::Matrixd::ortho(-span * 4.0 / 6.0, span * 4.0 / 6.0, -span / 2.0, span / 2.0, 1.0, 30.0);
    renderer.Render(rootNode, view, projection);

    for (std::size_t s = 0; s < series.size(); ++s) {
        SCOPED_TRACE(s);
        const double* rgb = series[s]->GetCurveLineRGB(0);
        // the middle of the curve, away from the model's markers at the first frame
        const std::size_t at = points[s].size() / 2;
        const osg::Vec3d window = renderer.WindowPoint(points[s][at]);
        bool found = false;
        for (int y = -1; y <= 1; ++y)
            for (int x = -1; x <= 1; ++x) {
                const auto pixel =
                    renderer.Pixel(static_cast<int>(window.x()) + x, static_cast<int>(window.y()) + y);
                bool near = true;
                for (int c = 0; c < 3; ++c)
                    near = near && std::abs(pixel[static_cast<std::size_t>(c)] - 255.0 * rgb[c]) <= 40.0;
                found = found || near;
            }
        EXPECT_TRUE(found) << "no curve colour at the projected recorded point " << at;
    }
}

} // namespace

namespace {

using namespace ZEP;

// The marker example's trajectory chart (a TRC file, the arm hanging from the shoulder at 1.4 m)
// seen from the front as the model view first shows it, under cameras of several sizes: the tick
// labels that each axis shows do not overlap on the screen, every drawn axis shows a label, and
// the heights' axis across the screen keeps at least its two end labels.
class MarkerChartLabels : public mechtest::MechAppTest {
protected:
    void SetUp() override {
        MechAppTest::SetUp();
        const std::filesystem::path example =
            std::filesystem::path(KIVANO_TEST_DATA_DIR) / ".." / ".." / ".." / "examples" / "markers";
        for (const char* name : {"markers.kiv", "arm.trc"})
            std::filesystem::copy_file(example / name, folder / name);
        ASSERT_FALSE(Load((folder / "markers.kiv").string()).has_value()) << log.Text();
        chart = Get<KivInputC3D>("Trial").GetChart();
        ASSERT_NE(chart, nullptr);
        container.SetCurrentView(CommonView);
    }
    void TearDown() override {
        container.ClearScene();
        MechAppTest::TearDown();
    }

    KivChart* chart = nullptr;
    ZEPContainer container;
};

TEST_F(MarkerChartLabels, TheShownTickLabelsOfEachAxisDoNotOverlapOnTheScreen) {
    // Window heights in metres over 629 pixels: the container's first camera, one zoomed out.
    for (const double focalHeight : {1.31, 2.5}) {
        SCOPED_TRACE(focalHeight);
        container.ClearScene();
        ViewportState camera;
        camera.rotation = {1.0, 0.0, 0.0, 0.0}; // looking along -z, y up
        camera.focalHeight = focalHeight;
        container.SetCameraState(camera);
        ASSERT_TRUE(BuildModelScene(&container, &app->GetMainFolder()));
        container.UpdateRoot(true, true, true);
        auto* sceneChart = FindSceneChart(*chart);
        ASSERT_NE(sceneChart, nullptr);
        // Chart coordinates to the model's: the screen's x and y are the model's x and y.
        const osg::Matrixd& toModel = sceneChart->GetTransform()->getMatrix();
        int axesWithLabels = 0;
        for (ZEPChartAxis* axis : sceneChart->GetAxes()) {
            SCOPED_TRACE(axis->GetIndex());
            struct Box {
                std::string text;
                double x, y, halfWidth, halfHeight;
            };
            std::vector<Box> boxes;
            for (ZEPPrimitiveText* text : axis->GetTexts()) {
                if (text == axis->GetTitleText() || text == axis->GetScaleText())
                    continue;
                const osg::Vec3d at = osg::Vec3d(text->GetPosition()) * toModel;
                const std::array<double, 2> extent = text->GetExtent();
                boxes.push_back({text->GetString(), at.x(), at.y(), extent[0] / 2.0, extent[1] / 2.0});
            }
            if (boxes.empty())
                continue;
            ++axesWithLabels;
            // The second abscissa (y, the arm's height: 0.95 to 1.30) runs across the screen and
            // keeps its end labels; the value axis (z) runs into it and may keep one.
            if (axis->GetIndex() == 1) {
                EXPECT_GE(boxes.size(), 2u);
            }
            for (std::size_t i = 0; i < boxes.size(); ++i)
                for (std::size_t j = i + 1; j < boxes.size(); ++j) {
                    const Box& a = boxes[i];
                    const Box& b = boxes[j];
                    const bool overlap = std::fabs(a.x - b.x) < a.halfWidth + b.halfWidth &&
                                         std::fabs(a.y - b.y) < a.halfHeight + b.halfHeight;
                    EXPECT_FALSE(overlap) << a.text << " and " << b.text;
                }
        }
        // The chart in space draws its three axes.
        EXPECT_EQ(axesWithLabels, 3);
    }
}

} // namespace
