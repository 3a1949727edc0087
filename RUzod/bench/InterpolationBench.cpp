// Cost of one abscissa (SetX, value and first derivative) of Kivano's interpolation functions during a
// monotone sweep, as a driver or a resampling output file uses them.

#include "RUzod/ABezierInterpol.h"
#include "RUzod/ABsplineInterpol.h"
#include "RUzod/APiecewiseLinearInterpol.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace RUzod;

namespace {

// Each benchmark builds its points and one interpolation function before timing, then hands both
// to a shared sweep that moves the abscissa forward through the data range. One iteration is one
// SetX followed by the value and the first derivative of all three components, so the time per
// iteration is the cost of one abscissa.
struct Points {
    std::vector<double> T;
    std::vector<double> D;
    explicit Points(int n) : T(n), D(3 * static_cast<std::size_t>(n)) {
        for (int i = 0; i < n; ++i) {
            // Neighbouring abscissae stay between about 0.71 and 1.29 apart, so they are uneven
            // yet strictly increasing.
            T[i] = i + 0.3 * std::sin(i);
            for (int c = 0; c < 3; ++c) {
                // Each component fills n consecutive entries: with n = 10, component 2 of point 3
                // is at D[23].
                D[c * static_cast<std::size_t>(n) + i] = std::cos(0.1 * i * (c + 1));
            }
        }
    }
};

void sweep(benchmark::State& state, AInterpolFunction& f, const Points& p) {
    const double first = p.T.front();
    const double span = p.T.back() - first;
    double out[3];
    int step = 0;
    for (auto _ : state) {
        // The fraction runs from 0 to 0.999 and then starts again, so one step in 1000 jumps
        // backwards and the last abscissa itself is not reached.
        f.SetX(first + span * (step % 1000) / 1000.0);
        f.Evaluate(out, 0);
        f.Evaluate(out, 1);
        benchmark::DoNotOptimize(out);
        ++step;
    }
}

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
    ABsplineInterpol f(static_cast<int>(p.T.size()), p.T.data(), p.D.data(), static_cast<int>(state.range(1)),
                       3);
    sweep(state, f, p);
}

BENCHMARK(BM_PiecewiseLinear)->Arg(10)->Arg(1000);
BENCHMARK(BM_Bezier)->Arg(10)->Arg(100);
BENCHMARK(BM_Bspline)->Args({50, 4})->Args({50, 8})->Args({1000, 4});

} // namespace
