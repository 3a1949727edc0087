// The legend pictures of a chart pane's data grid on the recorded pendulum (under Xvfb): each value
// row's cell shows its curve's line in the curve's colour on white, the pictures follow the
// "Legend" column's width when its border is dragged, and a chart without value rows keeps the
// last image.

#include "gui/tests/gl/ModelViewGLSupport.h"

#include "KivStd/charts/KivChartObject.h"
#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/styles/KivStyleDraw.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/KivString.h"
#include "Kivlang/Parser/AData.h"
#include "gui/charts/CChartDataGridView.h"
#include "gui/charts/CChartPane.h"
#include "gui/charts/COutputDocument2Gen.h"
#include "gui/charts/ChartPaneGrids.h"
#include "gui/charts/ZavuvChart.h"

#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

namespace {

using namespace viewgltest;

Rgb Bytes(const double* rgb) {
    return {static_cast<int>(std::lround(rgb[0] * 255)), static_cast<int>(std::lround(rgb[1] * 255)),
            static_cast<int>(std::lround(rgb[2] * 255))};
}

Rgb PixelOf(const QImage& image, int x, int y) {
    const QColor colour(image.pixel(x, y));
    return {colour.red(), colour.green(), colour.blue()};
}

bool Near(const Rgb& p, const Rgb& q) {
    for (std::size_t c = 0; c < 3; ++c)
        if (std::abs(p[c] - q[c]) > 2)
            return false;
    return true;
}

const Rgb kWhite = {255, 255, 255};

class ChartLegendGL : public ModelViewGL {
protected:
    void TearDown() override {
        grids.reset();
        pane.reset();
        area.reset();
        ModelViewGL::TearDown();
    }
    // A pane with its grids on the recorded pendulum, one series for each value selection.
    CChartDataGridView& MakeGrid(const std::vector<const char*>& values) {
        Load(Fixture());
        Run("Study.Kinematics");
        area = std::make_unique<QWidget>();
        area->resize(800, 500);
        pane = std::make_unique<CChartPane>("Chart", 3001, nullptr, ChartPaneWindowFactory(), guiApp);
        grids = std::make_unique<ChartPaneGrids>(*pane, area.get(), area.get(), area.get());
        grids->JoinPaneGroup();
        for (std::size_t i = 1; i < values.size(); ++i)
            pane->GetDocument().AddSerie(false);
        const auto series = Series();
        for (std::size_t i = 0; i < values.size(); ++i)
            series.at(i)->GetValue().SetStringAt(ACollectedStr::Collect(values[i]), 0);
        CChartDataGridView& grid = grids->GetDataGrid();
        grid.setGeometry(0, 200, 800, 300);
        area->show();
        RunUntil([&] { return grid.isVisible(); });
        grid.Refresh();
        return grid;
    }
    std::vector<KivChartSerie*> Series() {
        return KivFolder::GetMembersOfClass<KivChartSerie>(&pane->GetDocument().GetChart()->GetSeries());
    }
    // The grid as painted.
    static QImage Painted(CChartDataGridView& grid) {
        QImage image(grid.viewport()->size(), QImage::Format_RGB32);
        image.fill(Qt::magenta);
        grid.viewport()->render(&image);
        return image;
    }
    // The "Legend" cell of the grid's row: left, right (exclusive), top.
    static QRect LegendCell(const CChartDataGridView& grid, std::size_t row) {
        const auto& layout = grid.GetColumnLayout();
        const int h = grid.GetRowHeight();
        return QRect(QPoint(layout[2].position, static_cast<int>(row + 1) * h),
                     QPoint(layout[3].position - 1, static_cast<int>(row + 2) * h - 1));
    }

    std::unique_ptr<QWidget> area;
    std::unique_ptr<CChartPane> pane;
    std::unique_ptr<ChartPaneGrids> grids;
};

// Two series of three value rows, the second series with colours of its own: the legend cell of
// the fourth value row shows the second series' first colour on its centre line, white above and
// below it and at its ends; the third shows the first series' third colour.
TEST_F(ChartLegendGL, EachValueRowsLegendCellShowsItsCurvesColourOnWhite) {
    CChartDataGridView& grid = MakeGrid({"Main.Study.Output.Rod.r", "Main.Study.Output.Rod.r"});
    KivChartSerie& second = *Series().at(1);
    KivRGBs& colours = second.GetLines().GetRGB();
    colours.Data().SetDimensions(std::vector<std::int32_t>{3, 3});
    const double mine[9] = {0.8, 0.1, 0.6, 0.2, 0.7, 0.3, 0.5, 0.5, 0.1};
    for (int i = 0; i < 9; ++i)
        colours.Data()[i] = mine[i];
    colours.SetAssignmentState(3);
    grid.Refresh();
    ASSERT_EQ(grid.GetValueRowCount(), 6);
    ASSERT_FALSE(grid.GetLegendImage().isNull()) << "no OpenGL context for the legend pictures";
    EXPECT_EQ(grid.GetLegendImage().height(), 6 * grid.GetRowHeight());

    const QImage image = Painted(grid);
    // The rows: Data Abscissa, Axis Abscissa, three value rows, then the same for Series1.
    const std::size_t rows[2] = {4, 7}; // the third value row of Series0, the first of Series1
    const Rgb expected[2] = {Bytes(Series().at(0)->GetCurveLineRGB(2)), Bytes(mine)};
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(grid.GetRow(rows[k])->tag, k == 0 ? 2 : 3);
        const QRect cell = LegendCell(grid, rows[k]);
        const int cy = cell.top() + cell.height() / 2;
        // A quarter of the way along: on the line, clear of the point marker in its middle.
        const int cx = cell.left() + cell.width() / 4;
        bool coloured = false;
        for (int y = cy - 1; y <= cy; ++y)
            coloured = coloured || Near(PixelOf(image, cx, y), expected[k]);
        EXPECT_TRUE(coloured) << k;
        EXPECT_EQ(PixelOf(image, cx, cell.top() + 1), kWhite) << k;
        EXPECT_EQ(PixelOf(image, cx, cell.bottom() - 1), kWhite) << k;
        EXPECT_EQ(PixelOf(image, cell.left() + 1, cy), kWhite) << k;
        EXPECT_EQ(PixelOf(image, cell.right() - 1, cy), kWhite) << k;
    }
}

// Dragging the border of the "Legend" column renders the pictures again at the new width; a chart
// without value rows keeps the last image.
TEST_F(ChartLegendGL, TheLegendFollowsItsColumnsWidthAndStaysWithoutValueRows) {
    CChartDataGridView& grid = MakeGrid({"Main.Study.Output.Hinge.Pos"});
    ASSERT_FALSE(grid.GetLegendImage().isNull()) << "no OpenGL context for the legend pictures";
    const auto& layout = grid.GetColumnLayout();
    const int before = grid.GetLegendImage().width();
    EXPECT_EQ(before, layout[3].position - layout[2].position);
    const int renders = grid.GetLegendRenderCount();

    // Press on the border, move 30 pixels right, release.
    const int y = grid.GetRowHeight() / 2;
    const QPoint border(layout[3].position, y);
    QWidget* viewport = grid.viewport();
    QTest::mouseMove(viewport, border);
    QMouseEvent move(QEvent::MouseMove, border, viewport->mapToGlobal(border), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
    ASSERT_EQ(grid.GetBorderUnderMouse(), 3);
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, border);
    const QPoint moved = border + QPoint(30, 0);
    QMouseEvent drag(QEvent::MouseMove, moved, viewport->mapToGlobal(moved), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drag);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, moved);
    EXPECT_GT(grid.GetLegendRenderCount(), renders);
    EXPECT_EQ(grid.GetLegendImage().width(), before + 30);
    EXPECT_EQ(grid.GetLegendImage().width(), layout[3].position - layout[2].position);

    // No value rows: the image stays.
    const QImage kept = grid.GetLegendImage();
    Series().at(0)->GetValue().SetStringAt(ACollectedStr::Collect(""), 0);
    grid.Refresh();
    EXPECT_EQ(grid.GetValueRowCount(), 0);
    EXPECT_EQ(grid.GetLegendImage(), kept);
}

} // namespace
