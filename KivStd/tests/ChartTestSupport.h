#pragma once
// Charts over the rows of a time study, for the tests of the chart layout and exports.

#include "KivStd/charts/KivChart.h"
#include "KivStd/charts/KivChartAxis.h"
#include "KivStd/charts/KivChartObject.h"
#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/tests/StudyTestSupport.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/tests/FileTestSupport.h"
#include "Kivlang/tests/RegistryTestSupport.h"

#include <cmath>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace charttest {

using studytest::MakeFolder;
using studytest::MakeScalar;
using studytest::Name;
using studytest::TestFormulaVar;
using studytest::TestTimeStudy;

// The lines of a text.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The cells of a line between the separators (an empty cell after a trailing separator).
inline std::vector<std::string> Split(const std::string& line, char separator) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (std::size_t at = line.find(separator); at != std::string::npos; at = line.find(separator, start)) {
        cells.push_back(line.substr(start, at - start));
        start = at + 1;
    }
    cells.push_back(line.substr(start));
    return cells;
}

// A fresh folder for a test's files, removed with the object.
struct ScratchFolder {
    std::filesystem::path path = registrytest::FreshFolder("kivano-chart");
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// A JSON list of the numbers (a negative zero written so that it reads back with its sign).
inline void JsonList(std::ostream& out, const std::vector<double>& values) {
    out << "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        out << (i > 0 ? ", " : "");
        if (values[i] == 0.0 && std::signbit(values[i]))
            out << "-0.0";
        else
            out << values[i];
    }
    out << "]";
}

// Runs the plotting script with Debian's python3 and matplotlib through the check of
// tests/data/check_chart_script.py against the expectations (JSON); answers the exit status and
// what the check printed, followed by the script.
inline std::string CheckScript(const std::string& script, const std::string& expected) {
    ScratchFolder folder;
    filetest::WriteFile(folder.path / "chart.py", script);
    filetest::WriteFile(folder.path / "expected.json", expected);
    const auto result =
        registrytest::RunCommand("MPLBACKEND=Agg /usr/bin/python3 '" + std::string(KIVANO_TEST_DATA_DIR) +
                                 "/check_chart_script.py' '" + (folder.path / "chart.py").string() + "' '" +
                                 (folder.path / "expected.json").string() + "' 2>&1");
    return std::to_string(result.status) + " " + result.output + "\n" + script;
}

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
