// One rebuild of a chart pane's data grid with its legend image (the series evaluated, the rows
// of 50 value rows over 10,000 recorded states of the pendulum's kinematic analysis, the legend
// pictures rendered through OpenGL and read back, the grid painted into an image of its window),
// beside a QTableView over a QStandardItemModel filled with the same texts and painted into an
// image of the same size (the peer: Qt's own table). The ratio of the two times is the price of
// the grid's design. Renders through OpenGL: run under Xvfb with Qt's xcb platform, e.g.
// QT_QPA_PLATFORM=xcb scripts/xvfb-test build/gui/gui_bench --benchmark_filter=ChartDataGrid.

#include "gui/bench/GuiBenchSupport.h"
#include "gui/charts/CChartDataGridView.h"
#include "gui/charts/CChartPane.h"
#include "gui/charts/COutputDocument2Gen.h"
#include "gui/charts/ChartPaneGrids.h"

#include "KivStd/charts/KivChartSerie.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivlangApp.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QHeaderView>
#include <QImage>
#include <QStandardItemModel>
#include <QTableView>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1000;
constexpr int kHeight = 400;

// A shown pane with its grids, the series plotting the 50 curves.
struct DataGridOnScreen {
    std::unique_ptr<QWidget> area = std::make_unique<QWidget>();
    std::unique_ptr<CChartPane> pane;
    std::unique_ptr<ChartPaneGrids> grids;
    DataGridOnScreen() {
        pane = std::make_unique<CChartPane>("Chart", 3001, nullptr, ChartPaneWindowFactory(),
                                            KivlangApp::GetApp());
        grids = std::make_unique<ChartPaneGrids>(*pane, area.get(), area.get(), area.get());
        grids->JoinPaneGroup();
        area->resize(kWidth, kHeight + 200);
        Grid().setGeometry(0, 200, kWidth, kHeight);
        area->show();
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        pane->GetDocument().GetSelectedSerie()->GetValue().SetStringValue(
            ACollectedStr::Collect("Main.Study.Output.Curves"));
    }
    CChartDataGridView& Grid() { return grids->GetDataGrid(); }
};

QImage Paint(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_RGB32);
    widget.render(&image);
    return image;
}

void BM_ChartDataGridRebuildWithLegend(benchmark::State& state) {
    if (guibench::SkippedWithoutOpenGL(state))
        return;
    guibench::LoadChartPendulum();
    DataGridOnScreen screen;
    CChartDataGridView& grid = screen.Grid();
    for (auto _ : state) {
        grid.Refresh();
        benchmark::DoNotOptimize(Paint(*grid.viewport()));
    }
    state.counters["value_rows"] = grid.GetValueRowCount();
    state.counters["samples"] = grid.GetColumnCount() - 4;
    if (grid.GetValueRowCount() != 50 || grid.GetLegendImage().isNull())
        state.SkipWithError(
            "no 50 value rows with a legend image (no OpenGL context: run under Xvfb with xcb)");
}

void BM_ChartDataGridPeerQTableView(benchmark::State& state) {
    if (guibench::SkippedWithoutOpenGL(state))
        return;
    guibench::LoadChartPendulum();
    // The texts of the grid, taken from a rebuilt grid.
    DataGridOnScreen screen;
    CChartDataGridView& grid = screen.Grid();
    grid.Refresh();
    std::vector<std::vector<QString>> texts;
    for (const auto& row : grid.GetRows()) {
        std::vector<QString> line;
        for (const auto& cell : row->GetCells()) {
            std::string text = cell->text;
            if (cell->textCallback)
                cell->textCallback(text, *cell, grid);
            line.push_back(QString::fromStdString(text));
        }
        texts.push_back(std::move(line));
    }
    const int columns = grid.GetColumnCount();
    for (auto _ : state) {
        QStandardItemModel model(static_cast<int>(texts.size()), columns);
        for (int r = 0; r < static_cast<int>(texts.size()); ++r)
            for (int c = 0; c < static_cast<int>(texts[static_cast<std::size_t>(r)].size()); ++c)
                model.setItem(
                    r, c, new QStandardItem(texts[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]));
        QTableView view;
        view.setModel(&model);
        view.horizontalHeader()->setDefaultSectionSize(grid.GetSharedColumnWidth());
        view.resize(kWidth, kHeight);
        benchmark::DoNotOptimize(Paint(*view.viewport()));
    }
    state.counters["rows"] = static_cast<double>(texts.size());
}

BENCHMARK(BM_ChartDataGridRebuildWithLegend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChartDataGridPeerQTableView)->Unit(benchmark::kMillisecond);

} // namespace
