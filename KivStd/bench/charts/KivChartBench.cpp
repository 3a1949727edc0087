// What a chart costs at every scene update after a long run: evaluating its series and laying it
// out over 50 curves of 10,000 recorded rows, against std::minmax_element over the same columns.
// Kivano and the peer run in every iteration; the counter "ratio" is Kivano's time over the
// peer's.

#include "KivStd/bench/charts/RecordedChart.h"
#include "KivStd/charts/KivChart.h"
#include "KivStd/charts/KivChartObject.h"
#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivTreeRoots.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 10000;
constexpr int kCurves = 50;

// Every row recorded.
struct RecordedChart : benchsupport::RecordedChart {
    RecordedChart() : benchsupport::RecordedChart(kRows, kRows, kCurves) {}
};

const double* Column(KivOutputFloat* output) {
    return output->Data().ElementVector().data();
}

// The peer of the layout: the extents of the time column and of every curve.
double PeerExtents(const RecordedChart& recorded) {
    double sum = 0.0;
    const double* t = Column(recorded.timeColumn);
    const auto [tMin, tMax] = std::minmax_element(t, t + kRows);
    sum += *tMin + *tMax;
    for (KivOutputFloat* column : recorded.columns) {
        const double* data = Column(column);
        const auto [low, high] = std::minmax_element(data, data + kRows);
        sum += *low + *high;
    }
    return sum;
}

template <typename Kivano, typename Peer>
void RatioLoop(benchmark::State& state, Kivano&& kivano, Peer&& peer) {
    using Clock = std::chrono::steady_clock;
    Clock::duration own{};
    Clock::duration other{};
    for (auto _ : state) {
        const auto start = Clock::now();
        kivano();
        const auto middle = Clock::now();
        peer();
        const auto end = Clock::now();
        own += middle - start;
        other += end - middle;
    }
    state.counters["ratio"] =
        std::chrono::duration<double>(own).count() / std::chrono::duration<double>(other).count();
}

void BM_RatioEvaluateAndLayOutToMinmaxElement(benchmark::State& state) {
    RecordedChart recorded;
    recorded.chart->EvaluateSeries();
    if (!recorded.chart->HasData() || recorded.chart->GetSeries().GetTotalCurveCount() != kCurves) {
        state.SkipWithError("the chart's series did not evaluate");
        return;
    }
    RatioLoop(
        state,
        [&] {
            recorded.chart->EvaluateSeries();
            recorded.chart->UpdateLayout();
            benchmark::DoNotOptimize(recorded.chart->GetAxisMax(2));
        },
        [&] { benchmark::DoNotOptimize(PeerExtents(recorded)); });
    state.SetItemsProcessed(state.iterations() * kRows * kCurves);
}
BENCHMARK(BM_RatioEvaluateAndLayOutToMinmaxElement)->Unit(benchmark::kMillisecond);

} // namespace
