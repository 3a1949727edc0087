/*
 * Builds a complete model in memory, plays a short recording into it and attaches a chart, so that
 * a benchmark can start at once from recorded data. The constructor does everything in a fixed
 * order: tree, abscissa, outputs, recorded rows, chart, load step. Afterwards the public pointers
 * lead into the tree held by `main` and are valid only as long as it lives. The model root is
 * shared by the whole process, so one such model should exist at a time.
 */
#pragma once
// The chart benchmarks' model: a model root with an output folder whose time abscissa holds
// `rows` rows for `curves` scalar outputs, of which the first `recorded` are recorded
// (v_k(t) = k sin(k t) for k = 1 to curves, t = 0.001 per row), and a chart with one series per
// output, loaded.

#include "KivStd/bench/BenchSupport.h"
#include "KivStd/charts/KivChart.h"
#include "KivStd/charts/KivChartObject.h"
#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivTreeRoots.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace benchsupport {

struct RecordedChart {
    // `recorded` must not exceed `rows`, since each recorded row is an index into a dimension of
    // that size. A smaller number leaves the chart in the state of a study still running.
    RecordedChart(int rows, int recorded, int curves) {
        StartedGlobalRoot();
        main = std::make_unique<KivMainFolder>(
            nullptr, ACollectedStr::Collect("Main"),
            MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
        KivTreeRoots::SetModelRoot(main.get());
        auto* model = CreateMember<KivFolder>(main.get(), "Model", InitDemand::Optional, EvalMoment::Const);
        output = CreateMember<KivOutputFolder>(main.get(), "Output", InitDemand::Denied, EvalMoment::Const);
        auto* time = CreateMember<KivFloatVar>(model, "t", InitDemand::Optional, EvalMoment::Const);
        KivAbscissaFolder& abscissa = output->GetAbscissaFolder();
        abscissa.AddAbscissa(time, nullptr);
        abscissa.SetDimensionSize(0, rows);
        std::vector<KivFloat*> values;
        for (int v = 0; v < curves; ++v) {
            const std::string name = "v" + std::to_string(v);
            auto* variable =
                CreateMember<KivFloat>(model, name.c_str(), InitDemand::Optional, EvalMoment::Const);
            variable->Data().SetVectorSize(1);
            values.push_back(variable);
            auto* column =
                CreateMember<KivOutputFloat>(output, name.c_str(), InitDemand::Denied, EvalMoment::Const);
            output->RegisterOutput(column, variable);
            columns.push_back(column);
        }
        // Needs the dimension and all registrations above, and must precede the first recorded
        // row.
        output->SizeOutputs();
        for (int row = 0; row < recorded; ++row) {
            time->Data()[0] = 0.001 * row;
            // The factor k is v + 1, so no curve is constantly zero. For v = 1 and row 1000 the
            // value is 2 sin(2), about 1.82.
            for (int v = 0; v < curves; ++v)
                values[static_cast<std::size_t>(v)]->Data()[0] = std::sin(0.001 * row * (v + 1)) * (v + 1);
            // Time and variables already hold this row's values; the index now selects where the
            // two calls below store them.
            abscissa.SetIndexComponent(0, row);
            output->RecordAbscissaRow();
            output->RecordCurrentRow();
        }
        timeColumn = abscissa.GetAbscissaAt(0);
        chart = CreateMember<KivChart>(main.get(), "Chart", InitDemand::Optional, EvalMoment::Const);
        for (int v = 0; v < curves; ++v) {
            const std::string name = "S" + std::to_string(v);
            auto* serie = CreateMember<KivChartSerie>(&chart->GetSeries(), name.c_str(), InitDemand::Optional,
                                                      EvalMoment::Const);
            // The path repeats the names given above, so renaming Main, Output or the outputs
            // breaks the link. Series S3 shows Main.Output.v3.
            serie->GetValue().SetStringAt(ACollectedStr::Collect("Main.Output.v" + std::to_string(v)), 0);
        }
        // Runs last, when the chart and all its series are in the tree.
        main->DoLoadPostProcess();
    }
    // The root is cleared while the folder still exists, then the tree is destroyed.
    ~RecordedChart() {
        KivTreeRoots::SetModelRoot(nullptr);
        main.reset();
    }
    RecordedChart(const RecordedChart&) = delete;
    RecordedChart& operator=(const RecordedChart&) = delete;

    std::unique_ptr<KivMainFolder> main;
    KivOutputFolder* output = nullptr;
    KivOutputFloat* timeColumn = nullptr;
    std::vector<KivOutputFloat*> columns;
    KivChart* chart = nullptr;
};

} // namespace benchsupport
