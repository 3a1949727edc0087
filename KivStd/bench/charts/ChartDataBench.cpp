// What a chart costs at every scene update after a long run: the data extents over 50 curves of
// 10,000 recorded rows, against std::minmax_element over the same columns; and the text table of
// those curves, against std::to_chars writing the same cells. Each benchmark runs Kivano and the
// peer in every iteration and reports Kivano's time over the peer's as the counter "ratio".

#include "KivStd/charts/ChartData.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 10000;
constexpr int kCurves = 50;

// 50 series of a time column and one curve each, every row recorded in the current run.
struct Recorded {
    Recorded() {
        time.resize(kRows);
        for (int r = 0; r < kRows; ++r)
            time[static_cast<std::size_t>(r)] = 0.001 * r;
        curves.assign(kCurves, std::vector<double>(kRows));
        for (int v = 0; v < kCurves; ++v)
            for (int r = 0; r < kRows; ++r)
                curves[static_cast<std::size_t>(v)][static_cast<std::size_t>(r)] =
                    std::sin(0.001 * r * (v + 1)) * (v + 1);
        static const int runNumber = 1;
        for (int v = 0; v < kCurves; ++v) {
            ChartSeriesData serie;
            serie.title = "S" + std::to_string(v);
            serie.rows = kRows;
            serie.abscissaCount = 1;
            serie.columns.push_back({"t", time.data(), 1, 0});
            serie.columns.push_back(
                {"v" + std::to_string(v), curves[static_cast<std::size_t>(v)].data(), 1, -1});
            serie.colours.push_back({0, 0, 0});
            // a per-row check of the run number, as the recorded rows of a study have
            serie.isRecorded = [](const void* context, int) {
                return *static_cast<const int*>(context) == 1;
            };
            serie.recordedContext = &runNumber;
            series.push_back(std::move(serie));
        }
    }
    std::vector<double> time;
    std::vector<std::vector<double>> curves;
    std::vector<ChartSeriesData> series;
};

double PeerExtents(const Recorded& recorded) {
    double sum = 0.0;
    for (const auto& curve : recorded.curves) {
        const auto [tLow, tHigh] = std::minmax_element(recorded.time.begin(), recorded.time.end());
        const auto [low, high] = std::minmax_element(curve.begin(), curve.end());
        sum += *tLow + *tHigh + *low + *high;
    }
    return sum;
}

// The same cells as the table: scientific notation with 15 decimals, a blank before a number
// that is not negative, a comma between cells, a line per row.
std::size_t PeerTable(const Recorded& recorded, std::string& text) {
    text.clear();
    char cell[32];
    for (int r = 0; r < kRows; ++r) {
        for (const auto& curve : recorded.curves) {
            for (const double value :
                 {recorded.time[static_cast<std::size_t>(r)], curve[static_cast<std::size_t>(r)]}) {
                char* end = cell;
                if (!std::signbit(value))
                    *end++ = ' ';
                end = std::to_chars(end, cell + sizeof cell, value, std::chars_format::scientific, 15).ptr;
                text.append(cell, end);
                text += ',';
            }
        }
        text.back() = '\n';
    }
    return text.size();
}

template <typename Own, typename Peer> void RatioLoop(benchmark::State& state, Own&& own, Peer&& peer) {
    using Clock = std::chrono::steady_clock;
    Clock::duration kivano{};
    Clock::duration other{};
    for (auto _ : state) {
        const auto start = Clock::now();
        own();
        const auto middle = Clock::now();
        peer();
        const auto end = Clock::now();
        kivano += middle - start;
        other += end - middle;
    }
    state.counters["ratio"] =
        std::chrono::duration<double>(kivano).count() / std::chrono::duration<double>(other).count();
}

void BM_RatioChartExtentsToMinmaxElement(benchmark::State& state) {
    const Recorded recorded;
    RatioLoop(
        state,
        [&] {
            std::array<double, 3> low{}, high{};
            ComputeChartDataExtents(recorded.series, low, high);
            benchmark::DoNotOptimize(high);
        },
        [&] { benchmark::DoNotOptimize(PeerExtents(recorded)); });
    state.SetItemsProcessed(state.iterations() * kRows * kCurves);
}
BENCHMARK(BM_RatioChartExtentsToMinmaxElement)->Unit(benchmark::kMillisecond);

void BM_RatioChartTableToToChars(benchmark::State& state) {
    const Recorded recorded;
    std::string peerText;
    RatioLoop(
        state,
        [&] {
            std::ostringstream out;
            WriteChartDataText(out, recorded.series, ",", false);
            benchmark::DoNotOptimize(out.tellp());
        },
        [&] { benchmark::DoNotOptimize(PeerTable(recorded, peerText)); });
    state.SetItemsProcessed(state.iterations() * kRows * kCurves * 2);
}
BENCHMARK(BM_RatioChartTableToToChars)->Unit(benchmark::kMillisecond);

} // namespace
