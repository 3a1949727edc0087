// Samples per second of Kivano's Butterworth filters, single pass and zero-phase, by order.

#include "RUzod/CFilterDesignLowPassButterWorth.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using RUzod::DataIO::CFilterDesignLowPassButterWorth;

namespace {

// Each benchmark builds its filter and the 100000-sample signal before the timed loop, so only the
// filter call on the same input is repeated. The range argument is the filter order, and the items
// processed, iterations times samples, turn the measured time into a sample rate.
std::vector<double> signalOf(std::size_t count) {
    std::vector<double> x(count);
    for (std::size_t i = 0; i < count; ++i) {
        // A unit sine with a period of about 628 samples carries a ripple a tenth as large with a
        // period of about 4.8 samples.
        x[i] = std::sin(0.01 * static_cast<double>(i)) + 0.1 * std::sin(1.3 * static_cast<double>(i));
    }
    return x;
}

void BM_FilterOnce(benchmark::State& state) {
    CFilterDesignLowPassButterWorth filter(static_cast<int>(state.range(0)), std::tan(0.1), true, false);
    const std::vector<double> x = signalOf(100000);
    std::vector<double> y(x.size());
    for (auto _ : state) {
        filter.Filter(static_cast<int>(x.size()), x.data(), y.data(), nullptr, 1);
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(x.size()));
}

void BM_FilterForwardBackward(benchmark::State& state) {
    // Only the last constructor argument differs from the single-pass benchmark, so order for
    // order the two rates compare directly.
    CFilterDesignLowPassButterWorth filter(static_cast<int>(state.range(0)), std::tan(0.1), true, true);
    const std::vector<double> x = signalOf(100000);
    std::vector<double> y(x.size());
    for (auto _ : state) {
        filter.FilterForwardBackward(static_cast<int>(x.size()), x.data(), y.data(), nullptr, 1);
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(x.size()));
}

BENCHMARK(BM_FilterOnce)->Arg(2)->Arg(4)->Arg(8)->Arg(16);
BENCHMARK(BM_FilterForwardBackward)->Arg(2)->Arg(4)->Arg(8)->Arg(16);

} // namespace
