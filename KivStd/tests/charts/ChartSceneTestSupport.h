#pragma once
// The scene of a chart beside a time study: the chart's scene object built in a container of its
// own (current view 1), updated as the model view updates it after a step, and the parts it
// made, found by class.

#include "KivStd/KivEnumConstantTable.h"
#include "KivStd/charts/ZEPChart.h"
#include "KivStd/tests/ChartTestSupport.h"
#include "KivStd/tests/charts/ChartGridSupport.h"
#include "Kivlang/KivEnum.h"
#include "Kivlang/KivMainFolder.h"
#include "zep/scene/ZEPContainer.h"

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

namespace charttest {

// Element k of a per-curve style enumeration becomes the state of the value.
inline void SetState(KivEnum& array, const KivEnumStateTable& states, int k, int value) {
    for (KivEnumState* state : states)
        if (state->GetValue() == value)
            array.Data()[k] = state;
}

} // namespace charttest
