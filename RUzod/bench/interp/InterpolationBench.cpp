// Cost of one abscissa (SetX, value and first derivative) of Kivano's interpolation functions during a
// monotone sweep, as a driver or a resampling output file uses them; and the cubic B-spline
// evaluated along its parameter side by side with scipy.interpolate.BSpline (bspline_peer.py).

#include "RUzod/bench/PythonPeer.h"
#include "RUzod/interp/ABezierInterpol.h"
#include "RUzod/interp/ABsplineInterpol.h"
#include "RUzod/interp/APiecewiseLinearInterpol.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace RUzod;

namespace {

// Unevenly spaced abscissae with three components each. T rises strictly, since 0.3·sin changes by
// less than 0.3 between neighbours while i grows by 1. n must be at least 1, because sweep reads
// the first and last entries.
struct Points {
    std::vector<double> T;
    std::vector<double> D;
    explicit Points(int n) : T(n), D(3 * static_cast<std::size_t>(n)) {
        for (int i = 0; i < n; ++i) {
            T[i] = i + 0.3 * std::sin(i);
            for (int c = 0; c < 3; ++c) {
                // Stored component after component: with n = 10, component 1 of point 3 is D[13] =
                // cos(0.6).
                D[c * static_cast<std::size_t>(n) + i] = std::cos(0.1 * i * (c + 1));
            }
        }
    }
};

// Walks the range in 1000 equal steps and then jumps back to the start, so the last abscissa
// itself is never reached. SetX must come before Evaluate, which takes only the output and the
// derivative order. `out` has room for exactly the three components that the callers set up.
void sweep(benchmark::State& state, AInterpolFunction& f, const Points& p) {
    const double first = p.T.front();
    const double span = p.T.back() - first;
    double out[3];
    int step = 0;
    for (auto _ : state) {
        f.SetX(first + span * (step % 1000) / 1000.0);
        f.Evaluate(out, 0);
        f.Evaluate(out, 1);
        benchmark::DoNotOptimize(out);
        ++step;
    }
}

// The points and the function are built before the sweep, so construction is not timed.
void BM_PiecewiseLinear(benchmark::State& state) {
    const Points p(static_cast<int>(state.range(0)));
    APiecewiseLinearInterpol f(static_cast<int>(p.T.size()), p.T.data(), p.D.data(), 3);
    sweep(state, f, p);
}

void BM_Bezier(benchmark::State& state) {
    const Points p(static_cast<int>(state.range(0)));
    ABezierInterpol f(static_cast<int>(p.T.size()), p.T.data(), p.D.data(), 3);
    sweep(state, f, p);
}

void BM_Bspline(benchmark::State& state) {
    const Points p(static_cast<int>(state.range(0)));
    // The second argument is the spline's order, one more than its degree: 4 is cubic and 8 is of
    // degree 7.
    ABsplineInterpol f(static_cast<int>(p.T.size()), p.T.data(), p.D.data(), static_cast<int>(state.range(1)),
                       3);
    sweep(state, f, p);
}

// A cubic B-spline over 1000 control points evaluated at count parameters against SciPy: counters
// ratio (Kivano's fastest sweep over SciPy's) and difference (largest relative difference).
void BM_BsplineVsSciPy(benchmark::State& state) {
    const int n = 1000, k = 4;
    const long count = state.range(0);
    std::vector<double> T(n), D(n);
    for (int i = 0; i < n; ++i) {
        T[i] = i;
        D[i] = std::cos(0.1 * i);
    }
    ABsplineInterpol f(n, T.data(), D.data(), k, 1);
    // The parameter's upper end, 1000 − 4 + 1 = 997. The sweep covers [0, 997) evenly; with count
    // = 100000, j = 50000 lands on 498.5.
    const double umax = n - k + 1;
    std::vector<double> y(static_cast<std::size_t>(count));
    double best = 1e300;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        double X = 0.0;
        for (long j = 0; j < count; ++j) {
            f.SetParameter(umax * static_cast<double>(j) / static_cast<double>(count));
            // One component per control point, so a single double at y[j] takes the value.
            f.EvaluateAtParameter(&X, &y[j], 0);
        }
        benchmark::DoNotOptimize(y.data());
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // The text repeats n and k, so a change to either must be made here too.
    const PythonPeerResult peer = RunPythonPeer("bspline_peer.py", "1000 4 " + std::to_string(count) + " 10");
    if (!peer.ran) {
        state.SkipWithError("the SciPy peer did not run (python3-scipy)");
        return;
    }
    double difference = 0.0;
    for (const auto& [index, value] : peer.values)
        difference = std::max(difference, std::fabs(y[index] - value) / std::max(std::fabs(value), 1e-300));
    // Milliseconds for a whole sweep of count parameters, not for one evaluation.
    state.counters["kivano_ms"] = best * 1e3;
    state.counters["scipy_ms"] = peer.seconds * 1e3;
    state.counters["ratio"] = best / peer.seconds;
    state.counters["difference"] = difference;
}

// A fixed iteration count also means that the peer starts once per size.
BENCHMARK(BM_BsplineVsSciPy)->Arg(100000)->Arg(1000000)->Iterations(5);
BENCHMARK(BM_PiecewiseLinear)->Arg(10)->Arg(1000);
BENCHMARK(BM_Bezier)->Arg(10)->Arg(100);
BENCHMARK(BM_Bspline)->Args({50, 4})->Args({50, 8})->Args({1000, 4});

} // namespace
