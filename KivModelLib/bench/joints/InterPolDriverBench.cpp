// The drive values of a B-spline interpolation driver per time step: a driver of 30 rows over
// 10⁴ data points read from its data file, loaded like any model, set to the times of a sweep
// through its points (position, velocity and acceleration at each). The peer is the bare B-spline
// curve over the same points, set to the same times and evaluated in the same three orders.
//
// BM_InterPolDriverStepVsCurve: counters "us_per_step" (the driver's fastest sweep per time
// step), "peer_us_per_step" (the curve's) and "ratio" (driver over curve: the driver's own cost
// on top of the curve's).

#include "KivModelLib/bench/BenchModel.h"

#include "KivModelLib/joints/KivKinEqInterPolDriver.h"
#include "RUzod/interp/ABsplineInterpol.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 30;
constexpr int kPoints = 10000;
constexpr int kStepsPerSweep = 2000;

// The value of row i at time t: smooth, different per row.
double Value(int i, double t) {
    return std::sin(0.7 * t + 0.1 * i) + 0.05 * i * t;
}

class DrivenModel {
public:
    DrivenModel()
        : m_model("interpolbench", "driven.kiv",
                  [this](const std::filesystem::path& folder) { WriteFiles(folder); }) {
        m_driver = dynamic_cast<KivKinEqInterPolDriver*>(m_model.Main().FindByPath("Drive"));
        if (m_driver == nullptr || m_driver->GetPointCount() != kPoints)
            throw std::runtime_error("the driven model did not load");
        m_curve = std::make_unique<RUzod::ABsplineInterpol>(kPoints, m_t.data(), m_data.data(), 4, kRows);
        m_out.assign(kRows, 0.0);
    }

    // The times of one sweep through the points.
    double TimeOf(int step) const { return m_t.back() * (step + 0.5) / kStepsPerSweep; }

    double DriverSweep() {
        double sum = 0.0;
        for (int step = 0; step < kStepsPerSweep; ++step) {
            m_driver->SetTime(TimeOf(step));
            sum += m_driver->GetDriverAccValues()[kRows - 1];
        }
        return sum;
    }
    double CurveSweep() {
        double sum = 0.0;
        for (int step = 0; step < kStepsPerSweep; ++step) {
            m_curve->SetX(TimeOf(step));
            for (int order = 0; order < 3; ++order)
                m_curve->Evaluate(m_out.data(), order);
            sum += m_out[kRows - 1];
        }
        return sum;
    }

private:
    void WriteFiles(const std::filesystem::path& folder) {
        m_t.resize(kPoints);
        m_data.resize(static_cast<std::size_t>(kRows) * kPoints);
        std::ofstream file(folder / "points.txt", std::ios::binary);
        file << "time and " << kRows << " driven values\n";
        char number[32];
        for (int k = 0; k < kPoints; ++k) {
            const double t = 0.01 * k;
            std::snprintf(number, sizeof number, "%.17g", t);
            m_t[static_cast<std::size_t>(k)] = std::stod(number);
            file << number;
            for (int i = 0; i < kRows; ++i) {
                std::snprintf(number, sizeof number, " %.17g", Value(i, t));
                m_data[static_cast<std::size_t>(i) * kPoints + k] = std::stod(number);
                file << number;
            }
            file << '\n';
        }
        std::string organizer;
        for (int i = 0; i < kRows; ++i)
            organizer += (i > 0 ? ", " : "") + std::to_string(i % 3);
        std::ofstream(folder / "driven.kiv", std::ios::binary)
            << "Main = {\n"
               "  KivSeg A = { Mass = 1.0; Jii = {1.0, 1.0, 1.0}; };\n"
               "  KivKinLinear L = { KivRefFrame &F = Main.A; };\n"
               "  KivKinEqInterPolDriver Drive = { KivKinMeasure &M = Main.L; MeasureOrganizer = {"
            << organizer << "}; Type = Bspline; FileName = \"points.txt\"; };\n};\n";
    }

    // The points, written with the model's files.
    std::vector<double> m_t, m_data, m_out;
    BenchModel m_model;
    KivKinEqInterPolDriver* m_driver = nullptr;
    std::unique_ptr<RUzod::ABsplineInterpol> m_curve;
};

template <typename Sweep> double FastestSweep(Sweep sweep, int repeats) {
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(sweep());
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void BM_InterPolDriverStepVsCurve(benchmark::State& state) {
    DrivenModel model;
    double driver = 1e300, curve = 1e300;
    for (auto _ : state) {
        driver = std::min(driver, FastestSweep([&] { return model.DriverSweep(); }, 3));
        curve = std::min(curve, FastestSweep([&] { return model.CurveSweep(); }, 3));
    }
    state.counters["us_per_step"] = 1e6 * driver / kStepsPerSweep;
    state.counters["peer_us_per_step"] = 1e6 * curve / kStepsPerSweep;
    state.counters["ratio"] = driver / curve;
}

} // namespace

BENCHMARK(BM_InterPolDriverStepVsCurve)->Iterations(5)->Unit(benchmark::kMillisecond);
