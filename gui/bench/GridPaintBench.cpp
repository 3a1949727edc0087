// Painting a grid view of 50 rows and 10,000 shared-width sample columns into an image of its
// window (the grid visits every cell of every row on each paint and lets the painter clip),
// beside a QTableView over a QStandardItemModel with the same texts, painted into an image of
// the same size (the peer: Qt's own table, which paints only the visible cells). The ratio of the
// two times is the price of the grid's paint-everything design. Run with
// --benchmark_filter=GridPaint (the benchmarks of this program each make their own Qt
// application object).

#include "KivGUIPlugin/KivGUIPluginModule.h"
#include "KivModelLib/KivModelLibModule.h"
#include "KivStd/KivStdModule.h"
#include "gui/GuiModule.h"
#include "gui/app/CKivanoApp.h"
#include "gui/bench/GuiBenchSupport.h"
#include "gui/browser/ZavuvGridView.h"

#include <benchmark/benchmark.h>

#include <QHeaderView>
#include <QImage>
#include <QStandardItemModel>
#include <QTableView>

#include <cstdlib>
#include <string>

namespace {

constexpr int kRows = 50;
constexpr int kSamples = 10000;
constexpr int kWidth = 1000;

CKivanoApp& App() {
    guibench::StartModules();
    return guibench::App();
}

std::string SampleText(int row, int column) {
    return std::to_string(row * 0.5 + column);
}

class SampleGrid : public ZavuvGridView {
public:
    SampleGrid() {
        m_noHorizontalScrolling = 0;
        TPositionDescriptor name;
        name.kind = 1;
        name.pixels = 100;
        AddColumn("Name", name, 0);
        MarkNumberedColumnsStart();
        AddNumberedColumns(kSamples);
        for (int r = 0; r < kRows; ++r) {
            ZavuvFolderGridRow& row = AddFolderRow(nullptr, r % 2, r);
            row.AddTextCell(0, ("Series " + std::to_string(r)).c_str());
            for (int c = 0; c < kSamples; ++c)
                row.AddTextCell(c + 1, SampleText(r, c).c_str(), {}, 1);
        }
    }
};

void BM_GridPaint_ZavuvGridView(benchmark::State& state) {
    App();
    SampleGrid grid;
    grid.resize(kWidth, (kRows + 2) * grid.GetRowHeight());
    grid.show();
    grid.RecalcColumnLayout();
    grid.UpdateScrollSizes();
    QImage image(grid.viewport()->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        grid.viewport()->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["cells"] = static_cast<double>(kRows) * (kSamples + 1);
}
BENCHMARK(BM_GridPaint_ZavuvGridView)->Unit(benchmark::kMillisecond);

void BM_GridPaint_QTableView(benchmark::State& state) {
    App();
    QStandardItemModel model(kRows, kSamples + 1);
    for (int r = 0; r < kRows; ++r) {
        model.setItem(r, 0, new QStandardItem(QString::fromStdString("Series " + std::to_string(r))));
        for (int c = 0; c < kSamples; ++c)
            model.setItem(r, c + 1, new QStandardItem(QString::fromStdString(SampleText(r, c))));
    }
    QTableView view;
    view.setModel(&model);
    view.horizontalHeader()->setDefaultSectionSize(40);
    view.setColumnWidth(0, 100);
    SampleGrid sizing; // the same window size as the grid's
    view.resize(kWidth, (kRows + 2) * sizing.GetRowHeight());
    view.show();
    QImage image(view.viewport()->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        view.viewport()->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["cells"] = static_cast<double>(kRows) * (kSamples + 1);
}
BENCHMARK(BM_GridPaint_QTableView)->Unit(benchmark::kMillisecond);

} // namespace
