// The interpolation function at 10^5 parameters over 1,000 points, against GSL's interpolation on
// the same data in the same run: piecewise-linear against gsl_interp_linear, and the B-spline
// curve of order 4 against GSL's natural cubic spline (gsl_spline). The "Ratio" benchmarks time
// both on the same parameters and report Kivano's time over GSL's as the counter "ratio".

#include "KivStd/bench/BenchSupport.h"

#include "KivStd/functions/KivFunInterpol.h"
#include "KivStd/functions/KivInterPolType.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivInt.h"

#include <benchmark/benchmark.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_interp.h>
#include <gsl/gsl_spline.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// Measures how fast values are read from an interpolation of one fixed data set, in Kivano and in
// GSL. Function and Gsl do their preparation in the constructor and offer a Sweep that evaluates
// the shared parameters and returns the sum, so the benchmarks time evaluation alone. SharedData
// supplies the same points and parameters to both. Four benchmarks time one side each; the two
// ratio benchmarks go through RatioLoop, which alternates the sides.
constexpr int kPoints = 1000;
constexpr int kParameters = 100000;

struct Data {
    std::vector<double> t;
    std::vector<double> y;
    std::vector<double> at; // the parameters, in random order (seeded)
};

const Data& SharedData() {
    static const Data data = [] {
        Data d;
        for (int k = 0; k < kPoints; ++k) {
            // GSL needs strictly increasing points. The sine term shifts each by at most 0.25 and
            // leaves steps of about 0.76 to 1.24, so the spacing is uneven but the order holds.
            d.t.push_back(k + 0.25 * std::sin(k));
            d.y.push_back(std::sin(k / 50.0) + 0.1 * std::cos(k / 7.0));
        }
        std::mt19937 generator(38);
        // Draws between the first and the last point, so no sweep extrapolates; GSL treats a
        // parameter outside that range as a domain error.
        std::uniform_real_distribution<double> uniform(d.t.front(), d.t.back());
        for (int i = 0; i < kParameters; ++i)
            d.at.push_back(uniform(generator));
        return d;
    }();
    return data;
}

// An interpolation function of the shared data, of the type with the given number.
class Function {
public:
    Function(int type, int order) {
        // Kivano has to be running before the folder and the function are created.
        benchsupport::StartedGlobalRoot();
        m_owner = std::make_unique<KivFolder>(
            nullptr, ACollectedStr::Collect("Main"),
            MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
        m_function =
            new KivFunInterpol(m_owner.get(), ACollectedStr::Collect("F"),
                               MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
        m_function->GetType().Data().SetDimensions(std::vector<std::int32_t>{});
        m_function->GetType().Data()[0] =
            KivInterPolType::GetInterPolStates().at(static_cast<std::size_t>(type));
        m_function->GetBsplineOrder().Data()[0] = order;
        const Data& data = SharedData();
        m_function->GetT().Data().SetDimensions(std::vector<std::int32_t>{kPoints});
        // A single row of data, to match the single double that Sweep hands to Evaluate.
        m_function->GetDataMember().Data().SetDimensions(std::vector<std::int32_t>{1, kPoints});
        for (int k = 0; k < kPoints; ++k) {
            m_function->GetT().Data()[k] = data.t[static_cast<std::size_t>(k)];
            m_function->GetDataMember().Data()[k] = data.y[static_cast<std::size_t>(k)];
        }
        m_function->ResetForMoment(EvalMoment::DesignVar);
        // Comes after the type, order and points are set. Done once here, its cost stays out of
        // the sweeps.
        m_function->UpdateFunctionData();
    }
    // The sum of the values at every shared parameter.
    double Sweep() {
        // The values are summed and returned so that the compiler cannot drop the evaluations as
        // unused.
        double sum = 0.0;
        double value = 0.0;
        for (const double t : SharedData().at) {
            m_function->Evaluate(&value, t);
            sum += value;
        }
        return sum;
    }

private:
    std::unique_ptr<KivFolder> m_owner;
    KivFunInterpol* m_function;
};

// GSL's interpolation of the shared data of the given type.
class Gsl {
public:
    explicit Gsl(const gsl_interp_type* type)
        : m_spline(gsl_spline_alloc(type, kPoints)), m_accel(gsl_interp_accel_alloc()) {
        // Copies the points and computes the coefficients now, before a timed sweep begins.
        gsl_spline_init(m_spline, SharedData().t.data(), SharedData().y.data(), kPoints);
    }
    ~Gsl() {
        gsl_interp_accel_free(m_accel);
        gsl_spline_free(m_spline);
    }
    // A copy would share both pointers, and the two destructors would free them twice.
    Gsl(const Gsl&) = delete;
    Gsl& operator=(const Gsl&) = delete;
    double Sweep() {
        double sum = 0.0;
        // m_accel remembers the interval of the last lookup, and GSL falls back to a binary search
        // on a miss. With random parameters over 999 intervals it mostly misses.
        for (const double t : SharedData().at)
            sum += gsl_spline_eval(m_spline, t, m_accel);
        return sum;
    }

private:
    gsl_spline* m_spline;
    gsl_interp_accel* m_accel;
};

// These are positions in the list from GetInterPolStates(), so they have to follow that list if
// its order changes.
constexpr int kPiecewiseLinear = 1;
constexpr int kBspline = 3;

void BM_KivFunInterpolPiecewiseLinear(benchmark::State& state) {
    Function function(kPiecewiseLinear, 4);
    for (auto _ : state)
        benchmark::DoNotOptimize(function.Sweep());
    state.SetItemsProcessed(state.iterations() * kParameters);
}
BENCHMARK(BM_KivFunInterpolPiecewiseLinear)->Unit(benchmark::kMillisecond);

void BM_GslInterpLinear(benchmark::State& state) {
    Gsl gsl(gsl_interp_linear);
    for (auto _ : state)
        benchmark::DoNotOptimize(gsl.Sweep());
    state.SetItemsProcessed(state.iterations() * kParameters);
}
BENCHMARK(BM_GslInterpLinear)->Unit(benchmark::kMillisecond);

void BM_KivFunInterpolBspline4(benchmark::State& state) {
    Function function(kBspline, 4);
    for (auto _ : state)
        benchmark::DoNotOptimize(function.Sweep());
    state.SetItemsProcessed(state.iterations() * kParameters);
}
BENCHMARK(BM_KivFunInterpolBspline4)->Unit(benchmark::kMillisecond);

void BM_GslSplineCubic(benchmark::State& state) {
    Gsl gsl(gsl_interp_cspline);
    for (auto _ : state)
        benchmark::DoNotOptimize(gsl.Sweep());
    state.SetItemsProcessed(state.iterations() * kParameters);
}
BENCHMARK(BM_GslSplineCubic)->Unit(benchmark::kMillisecond);

// Both sweeps in each iteration; the counter "ratio" is Kivano's time over GSL's.
void RatioLoop(benchmark::State& state, int type, const gsl_interp_type* gslType) {
    Function function(type, 4);
    Gsl gsl(gslType);
    using Clock = std::chrono::steady_clock;
    Clock::duration kivano{};
    Clock::duration peer{};
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(function.Sweep());
        // One reading ends Kivano's span and starts GSL's. Alternating the sweeps spreads changes
        // in machine speed over both sides.
        const auto middle = Clock::now();
        benchmark::DoNotOptimize(gsl.Sweep());
        const auto end = Clock::now();
        kivano += middle - start;
        peer += end - middle;
    }
    // Uses the totals of all iterations, not the fastest runs: 30 ms against 20 ms gives 1.5, and
    // a value below 1 means Kivano was faster.
    state.counters["ratio"] =
        std::chrono::duration<double>(kivano).count() / std::chrono::duration<double>(peer).count();
}

void BM_RatioPiecewiseLinearToGslLinear(benchmark::State& state) {
    RatioLoop(state, kPiecewiseLinear, gsl_interp_linear);
}
BENCHMARK(BM_RatioPiecewiseLinearToGslLinear)->Unit(benchmark::kMillisecond);

void BM_RatioBspline4ToGslCubicSpline(benchmark::State& state) {
    RatioLoop(state, kBspline, gsl_interp_cspline);
}
BENCHMARK(BM_RatioBspline4ToGslCubicSpline)->Unit(benchmark::kMillisecond);

} // namespace
