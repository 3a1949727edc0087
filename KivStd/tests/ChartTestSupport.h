#pragma once
// Charts over the rows of a time study, for the tests of the chart layout and exports.

#include "KivStd/KivChart.h"
#include "KivStd/KivChartAxis.h"
#include "KivStd/KivChartObject.h"
#include "KivStd/KivChartSerie.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "StudyTestSupport.h"

#include <string>
#include <vector>

namespace charttest {

using studytest::MakeFolder;
using studytest::MakeScalar;
using studytest::Name;
using studytest::TestFormulaVar;
using studytest::TestTimeStudy;

// A time study whose model holds a ramp (10 t), the values 10 and 5 (recorded, as they are
// computed again at every time) and a vector Seg.r = (t, 2t, -t), and a chart beside the study.
class ChartStudyTest : public studytest::StudyTest {
protected:
    void SetUp() override {
        studytest::StudyTest::SetUp();
        study = new TestTimeStudy(main, "Study");
        KivFloatVar* t = &study->GetTime();
        KivFolder* model = MakeFolder(study, "Model");
        KivFolder* seg = MakeFolder(model, "Seg");
        const auto at = [t] { return t->Data()[0]; };
        MakeScalar(model, "ramp", EvalMoment::TimeVar, [at] { return 10.0 * at(); }, {t});
        MakeScalar(model, "top", EvalMoment::TimeVar, [] { return 10.0; }, {t});
        MakeScalar(model, "middle", EvalMoment::TimeVar, [] { return 5.0; }, {t});
        new TestFormulaVar(seg, "r", EvalMoment::TimeVar,
                           [at](AFloatData& data) {
                               data.SetDimensions(std::vector<std::int32_t>{3});
                               data[0] = at();
                               data[1] = 2.0 * at();
                               data[2] = -at();
                           },
                           {t});
        chart = CreateMember<KivChart>(main, "Chart", InitDemand::Optional, EvalMoment::Const);
    }

    KivChartSerie* AddSerie(const char* name, const char* value, const char* abscissa = "") {
        auto* serie =
            CreateMember<KivChartSerie>(&chart->GetSeries(), name, InitDemand::Optional, EvalMoment::Const);
        serie->GetValue().SetStringAt(Name(value), 0);
        serie->GetAbscissa().SetStringAt(Name(abscissa), 0);
        return serie;
    }
    // Loads the model, runs `steps` steps of 0.1 and lays the chart out as its scene would.
    void RunAndLayOut(int steps = 11) {
        Load();
        study->SizeSteps(steps);
        study->Run(steps, 0.1);
        chart->RefreshFrame();
        chart->UpdateLayout();
    }
    std::string Title(int axis) {
        return std::string(chart->GetAxis(axis).GetTitle().GetText().GetStringAt(0).GetView());
    }

    TestTimeStudy* study = nullptr;
    KivChart* chart = nullptr;
};

} // namespace charttest
