// BM_ParamStudyPoint/<n>: what a grid parameter study costs per point beyond its analysis. The
// study varies one design variable over n points with an analysis that does nothing, so the time
// is the study's own work: the grid pass, the design value into the model, the design and measure
// values, the recorded outputs and the step reports. Side by side, the bare design update of one
// point (SetDesignValue, then the design and measure values evaluated) runs as often; the counter
// "ratio" is the study's time per point over that of the bare update.

#include "KivModelLib/bench/BenchModel.h"

#include "KivModelLib/studies/KivDesStudy.h"
#include "KivModelLib/studies/KivDesVar.h"
#include "Kivlang/AExpressionHandler.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace {

std::string GridModel(int n) {
    return "Main = {\n"
           "  KivVar m = 2.0;\n"
           "  KivVector v = {1.0, 2.0, 3.0};\n"
           "  KivParamStudy Grid = {\n"
           "    Analysis = { KivOperationDummy Nothing = { Settings.Echo = Off; }; };\n"
           "    ParameterStudy.Settings.Echo = Off;\n"
           "    KivDesVar Mass = { Val = Main.m; Min = 1.0; Max = 3.0; };\n"
           "    KivDesMeasure Twice = { Val = 2*Main.m + Main.v[1]; };\n"
           "    nStep = {" +
           std::to_string(n) +
           "};\n"
           "  };\n"
           "};\n";
}

class GridStudy {
public:
    explicit GridStudy(int n) : m_model("paramstudybench-" + std::to_string(n), GridModel(n)) {
        m_study = dynamic_cast<KivParamStudy*>(m_model.Main().FindByPath("Grid"));
        if (m_study == nullptr)
            throw std::runtime_error("the grid model did not load");
    }

    void Run() { m_study->GetParameterStudy().Execute(nullptr); }
    // One point of design work without the study around it.
    void BareUpdate(double value) {
        m_study->GetDesVar(0)->SetDesignValue(value);
        m_study->EvaluateDesignValues();
        m_study->GetMeasureHandler().Evaluate();
    }
    double Measure() const { return m_study->GetDesMeasure(0)->GetValue(); }

private:
    BenchModel m_model;
    KivParamStudy* m_study = nullptr;
};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_ParamStudyPoint(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    GridStudy grid(n);
    grid.Run();
    long runs = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        grid.Run();
        ++runs;
    }
    const double studySeconds = Seconds(start);
    const long points = runs * n;
    double sink = 0.0;
    const auto bareStart = std::chrono::steady_clock::now();
    for (long i = 0; i < points; ++i) {
        grid.BareUpdate(1.0 + 2.0 * static_cast<double>(i % n) / n);
        sink += grid.Measure();
    }
    const double bareSeconds = Seconds(bareStart);
    benchmark::DoNotOptimize(sink);
    const double perPoint = points > 0 ? 1e6 * studySeconds / static_cast<double>(points) : 0.0;
    const double barePerPoint = points > 0 ? 1e6 * bareSeconds / static_cast<double>(points) : 0.0;
    state.counters["us_per_point"] = perPoint;
    state.counters["bare_update_us_per_point"] = barePerPoint;
    state.counters["ratio"] = barePerPoint > 0.0 ? perPoint / barePerPoint : 0.0;
}

} // namespace

BENCHMARK(BM_ParamStudyPoint)->ArgName("n")->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
