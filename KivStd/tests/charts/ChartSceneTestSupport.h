#pragma once
// The scene of a chart beside a time study: the chart's scene object built in a container of its
// own (current view 1), updated as the model view updates it after a step, and the parts it
// made, found by class.

#include "KivStd/charts/ZEPChart.h"
#include "KivStd/tests/ChartTestSupport.h"
#include "Kivlang/KivMainFolder.h"
#include "zep/ZEPContainer.h"

#include <memory>
#include <vector>

namespace charttest {

class ChartSceneTest : public ChartStudyTest {
protected:
    void SetUp() override {
        ChartStudyTest::SetUp();
        container.SetCurrentView(1);
    }
    void TearDown() override {
        scene.reset();
        ChartStudyTest::TearDown();
    }
    // Loads the model and runs `steps` steps of 0.1 (t = 0 ... (steps - 1) · 0.1).
    void LoadAndRun(int steps) {
        Load();
        main->SetLoadState(KivMainFolder::Loaded);
        study->SizeSteps(steps);
        study->Run(steps, 0.1);
    }
    ZEP::ZEPChart& Scene() {
        if (scene == nullptr)
            scene.reset(static_cast<ZEP::ZEPChart*>(chart->BuildSceneComposite(&container, nullptr, false)));
        return *scene;
    }
    // An update that brings a new state, with the container's flags raised as the step raises them.
    ZEP::ZEPChart& Refresh() {
        ZEP::ZEPChart& chartScene = Scene();
        container.SetStateChanged(true);
        chartScene.Update(false, true, false);
        container.SetStateChanged(false);
        return chartScene;
    }
    template <typename T> static std::vector<T*> ChildrenOf(const ZEP::ZEPCompositeObject& parent) {
        std::vector<T*> found;
        for (ZEP::ZEPObject* child : parent.GetChildren())
            if (auto* typed = dynamic_cast<T*>(child))
                found.push_back(typed);
        return found;
    }

    ZEP::ZEPContainer container;
    std::unique_ptr<ZEP::ZEPChart> scene;
};

} // namespace charttest

#include "KivStd/KivEnumConstantTable.h"
#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFloat.h"

#include <functional>

namespace charttest {

// Element k of a per-curve style enumeration becomes the state of the value.
inline void SetState(KivEnum& array, const KivEnumStateTable& states, int k, int value) {
    for (KivEnumState* state : states)
        if (state->GetValue() == value)
            array.Data()[k] = state;
}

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
