#pragma once
// A grid of recorded states over two abscissas for the chart tests, made without a study: the
// output folder of a two-parameter study with its rows written as the study writes them.

#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"

#include <functional>
#include <string>
#include <vector>

namespace charttest {

// A grid of recorded states over two abscissas x (columns, dimension 0) and y (dimension 1), as a
// two-parameter study records them: the values v(x, y) of the formulas, one output each, stored
// row by row with y fastest. Built under "Main.Grid" (the values) and "Main.GridOutput".
struct RecordedGrid {
    KivOutputFolder* output = nullptr;
    KivFloatVar* x = nullptr;
    KivFloatVar* y = nullptr;
    std::vector<KivFloatVar*> values;
    std::vector<std::function<double(double, double)>> formulas;

    // Makes the folders; call before the model loads.
    void Make(KivFolder* main, const std::vector<std::function<double(double, double)>>& valueFormulas) {
        formulas = valueFormulas;
        auto* model = CreateMember<KivFolder>(main, "Grid", InitDemand::Optional, EvalMoment::Const);
        output = CreateMember<KivOutputFolder>(main, "GridOutput", InitDemand::Denied, EvalMoment::Const);
        x = CreateMember<KivFloatVar>(model, "x", InitDemand::Optional, EvalMoment::Const);
        y = CreateMember<KivFloatVar>(model, "y", InitDemand::Optional, EvalMoment::Const);
        output->GetAbscissaFolder().AddAbscissa(x, nullptr);
        output->GetAbscissaFolder().AddAbscissa(y, nullptr);
        for (std::size_t i = 0; i < formulas.size(); ++i) {
            const std::string name = "v" + std::to_string(i);
            auto* value =
                CreateMember<KivFloatVar>(model, name.c_str(), InitDemand::Optional, EvalMoment::Const);
            auto* recorded =
                CreateMember<KivOutputFloat>(output, name.c_str(), InitDemand::Denied, EvalMoment::Const);
            output->RegisterOutput(recorded, value);
            values.push_back(value);
        }
    }
    // Sizes the grid columns by rows and records the states up to (lastColumn, lastRow) in
    // storage order, x = 0.5 · column, y = row.
    void Record(int columns, int rows, int lastColumn, int lastRow) {
        KivAbscissaFolder& abscissa = output->GetAbscissaFolder();
        abscissa.SetDimensionSize(0, columns);
        abscissa.SetDimensionSize(1, rows);
        output->SizeOutputs();
        for (int c = 0; c <= lastColumn; ++c) {
            for (int r = 0; r < rows && (c < lastColumn || r <= lastRow); ++r) {
                x->Data()[0] = 0.5 * c;
                y->Data()[0] = r;
                for (std::size_t i = 0; i < values.size(); ++i)
                    values[i]->Data()[0] = formulas[i](0.5 * c, r);
                abscissa.SetIndexComponent(0, c);
                abscissa.SetIndexComponent(1, r);
                output->RecordAbscissaRow();
                output->RecordCurrentRow();
            }
        }
    }
};

} // namespace charttest
