// What a chart's scene costs at every step of a long run: the rebuild of its parts (layout, the
// clipped polylines of every curve, axes, legend, title, cursors) over 50 curves when a study has
// recorded n of its 10,000 states, against building one osg::Geometry line strip per curve from
// the same recorded arrays. A run rebuilds once per step, so a whole run costs the sum over n
// (it grows with the square of the states). Kivano and the peer run in every iteration; the
// counter "ratio" is Kivano's time over the peer's, "labels" the label cache of the three axes
// after the last rebuild.

#include "KivStd/bench/charts/RecordedChart.h"
#include "KivStd/charts/KivChart.h"
#include "KivStd/charts/KivChartObject.h"
#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/charts/ZEPChart.h"
#include "KivStd/charts/ZEPChartAxis.h"
#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivTreeRoots.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/Geometry>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kStates = 10000;
constexpr int kCurves = 50;

// A model root whose output folder has recorded the first `recorded` of kStates rows of kCurves
// scalar outputs over a time abscissa, a chart with one series per output, and the chart's scene.
struct RecordedChartScene : benchsupport::RecordedChart {
    explicit RecordedChartScene(int recorded) : benchsupport::RecordedChart(kStates, recorded, kCurves) {
        main->SetLoadState(KivMainFolder::Loaded);
        scene.reset(static_cast<ZEP::ZEPChart*>(chart->BuildSceneComposite(&container, nullptr, false)));
        scene->GetNode();
    }
    ~RecordedChartScene() { scene.reset(); }
    // The update after a step.
    void Rebuild() {
        container.SetStateChanged(true);
        scene->Update(false, true, false);
        container.SetStateChanged(false);
    }
    std::size_t LabelCacheSize() const {
        std::size_t size = 0;
        for (const ZEP::ZEPChartAxis* axis : scene->GetAxes())
            size += axis->GetLabelCacheSize();
        return size;
    }

    ZEP::ZEPContainer container;
    std::unique_ptr<ZEP::ZEPChart> scene;
};

// The peer: one line strip per curve over the recorded rows, placed in the chart's box as the
// series places its points, with a colour per point.
std::vector<osg::ref_ptr<osg::Geometry>> PeerLineStrips(const RecordedChartScene& recorded, int rows) {
    const KivChart& chart = *recorded.chart;
    const double* t = recorded.timeColumn->Data().ElementVector().data();
    std::vector<osg::ref_ptr<osg::Geometry>> strips;
    for (KivOutputFloat* column : recorded.columns) {
        const double* v = column->Data().ElementVector().data();
        osg::ref_ptr<osg::Vec3Array> points = new osg::Vec3Array;
        osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
        points->reserve(static_cast<std::size_t>(rows));
        colours->reserve(static_cast<std::size_t>(rows));
        for (int row = 0; row < rows; ++row) {
            points->push_back(osg::Vec3((t[row] - chart.GetAxisMin(0)) * chart.GetAxisScale(0), 0.0,
                                        (v[row] - chart.GetAxisMin(2)) * chart.GetAxisScale(2)));
            colours->push_back(osg::Vec4(0.0f, 0.0f, 1.0f, 1.0f));
        }
        osg::ref_ptr<osg::Geometry> strip = new osg::Geometry;
        strip->setVertexArray(points.get());
        strip->setColorArray(colours.get(), osg::Array::BIND_PER_VERTEX);
        strip->addPrimitiveSet(new osg::DrawArrays(GL_LINE_STRIP, 0, rows));
        strips.push_back(strip);
    }
    return strips;
}

void BM_RatioChartRebuildToLineStrips(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    RecordedChartScene recorded(rows);
    recorded.Rebuild();
    if (recorded.scene->GetSeries().size() != kCurves || !recorded.chart->HasData()) {
        state.SkipWithError("the chart's series did not build");
        return;
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration own{};
    Clock::duration other{};
    for (auto _ : state) {
        const auto start = Clock::now();
        recorded.Rebuild();
        const auto middle = Clock::now();
        benchmark::DoNotOptimize(PeerLineStrips(recorded, rows));
        const auto end = Clock::now();
        own += middle - start;
        other += end - middle;
    }
    state.counters["ratio"] =
        std::chrono::duration<double>(own).count() / std::chrono::duration<double>(other).count();
    state.counters["labels"] = static_cast<double>(recorded.LabelCacheSize());
    state.SetItemsProcessed(state.iterations() * rows * kCurves);
}
BENCHMARK(BM_RatioChartRebuildToLineStrips)->Arg(1000)->Arg(kStates)->Unit(benchmark::kMillisecond);

// The label cache across a whole run's rebuilds: the axes' ranges change at every step, and the
// cache keeps only the labels of the last one.
void BM_LabelCacheAcrossARun(benchmark::State& state) {
    RecordedChartScene recorded(kStates);
    KivAbscissaFolder& abscissa = recorded.output->GetAbscissaFolder();
    for (auto _ : state) {
        for (int row = 0; row < kStates; row += 100) {
            abscissa.SetIndexComponent(0, row);
            recorded.Rebuild();
        }
    }
    state.counters["labels"] = static_cast<double>(recorded.LabelCacheSize());
}
BENCHMARK(BM_LabelCacheAcrossARun)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
