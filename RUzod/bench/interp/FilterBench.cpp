// Samples per second of Kivano's Butterworth filters, single pass and zero-phase, by order, and
// the zero-phase filter side by side with scipy.signal.filtfilt (filtfilt_peer.py).

#include "RUzod/bench/PythonPeer.h"
#include "RUzod/interp/CFilterDesignLowPassButterWorth.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

using RUzod::DataIO::CFilterDesignLowPassButterWorth;

namespace {

// A slow sine of 0.01 rad per sample with a ripple of a tenth of its amplitude at 1.3 rad per
// sample. It depends on the index alone, so every run filters the same data.
std::vector<double> signalOf(std::size_t count) {
    std::vector<double> x(count);
    for (std::size_t i = 0; i < count; ++i) {
        x[i] = std::sin(0.01 * static_cast<double>(i)) + 0.1 * std::sin(1.3 * static_cast<double>(i));
    }
    return x;
}

void BM_FilterOnce(benchmark::State& state) {
    // The last flag is false here and true in both zero-phase benchmarks.
    CFilterDesignLowPassButterWorth filter(static_cast<int>(state.range(0)), std::tan(0.1), true, false);
    const std::vector<double> x = signalOf(100000);
    std::vector<double> y(x.size());
    for (auto _ : state) {
        filter.Filter(static_cast<int>(x.size()), x.data(), y.data(), nullptr, 1);
        benchmark::DoNotOptimize(y.data());
    }
    // Iterations times samples lets the library report samples per second.
    state.SetItemsProcessed(state.iterations() * static_cast<long>(x.size()));
}

void BM_FilterForwardBackward(benchmark::State& state) {
    CFilterDesignLowPassButterWorth filter(static_cast<int>(state.range(0)), std::tan(0.1), true, true);
    const std::vector<double> x = signalOf(100000);
    std::vector<double> y(x.size());
    for (auto _ : state) {
        filter.FilterForwardBackward(static_cast<int>(x.size()), x.data(), y.data(), nullptr, 1);
        benchmark::DoNotOptimize(y.data());
    }
    // Each sample counts once although it is filtered in both directions, so the rate compares
    // directly with that of BM_FilterOnce.
    state.SetItemsProcessed(state.iterations() * static_cast<long>(x.size()));
}

// Order 4 at Wn = 0.1 over 10⁶ samples against SciPy: counters ratio (Kivano's fastest run over
// SciPy's) and difference (the largest relative difference of the outputs the peer prints).
void BM_FilterForwardBackwardVsSciPy(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const int order = 4;
    const double Wn = 0.1;
    // Wn is a fraction of the Nyquist frequency, as in SciPy; the filter is given the tangent of
    // half the cut-off angle, here tan(0.157) ≈ 0.158.
    CFilterDesignLowPassButterWorth filter(order, std::tan(std::numbers::pi * Wn / 2.0), true, true);
    const std::vector<double> x = signalOf(static_cast<std::size_t>(count));
    std::vector<double> y(x.size());
    double best = 1e300;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        filter.FilterForwardBackward(count, x.data(), y.data(), nullptr, 1);
        benchmark::DoNotOptimize(y.data());
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // Runs once, after the timed loop. The 0.1 is written out as text, so a change to Wn must be
    // made here too.
    const PythonPeerResult peer =
        RunPythonPeer("filtfilt_peer.py", std::to_string(count) + " " + std::to_string(order) + " 0.1 20");
    // Returning here keeps the counters below from using a result that does not exist.
    if (!peer.ran) {
        state.SkipWithError("the SciPy peer did not run (python3-scipy)");
        return;
    }
    // For y = 0.5001 against 0.5 this gives 2e-4. The floor of 1e-300 avoids 0/0 when both are
    // zero, but makes any other deviation from a zero huge. Each index must lie below count.
    double difference = 0.0;
    for (const auto& [index, value] : peer.values)
        difference = std::max(difference, std::fabs(y[index] - value) / std::max(std::fabs(value), 1e-300));
    state.counters["kivano_ms"] = best * 1e3;
    state.counters["scipy_ms"] = peer.seconds * 1e3;
    state.counters["ratio"] = best / peer.seconds;
    state.counters["difference"] = difference;
}

// The fixed count keeps the library from calling the function again with growing iteration counts,
// which would start the peer each time.
BENCHMARK(BM_FilterForwardBackwardVsSciPy)->Arg(1000000)->Iterations(20);
BENCHMARK(BM_FilterOnce)->Arg(2)->Arg(4)->Arg(8)->Arg(16);
BENCHMARK(BM_FilterForwardBackward)->Arg(2)->Arg(4)->Arg(8)->Arg(16);

} // namespace
