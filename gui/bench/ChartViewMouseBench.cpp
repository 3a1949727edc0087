// One mouse move of the chart view's curve-moving tool (the axis writes, the chart's refresh and
// the frame drawn at once) beside one frame of the same chart view without the axis writes, on
// a chart of 50 curves over 10,000 recorded states of the pendulum's kinematic analysis. The
// ratio of the two times is what the tool adds to drawing the chart. Draws through OpenGL: run
// under Xvfb with Qt's xcb platform, e.g. QT_QPA_PLATFORM=xcb scripts/xvfb-test
// build/gui/gui_bench --benchmark_filter=ChartView.

#include "KivGUIPlugin/KivGUIPluginModule.h"
#include "KivModelLib/KivModelLibModule.h"
#include "KivModelLib/studies/KivKinStudy.h"
#include "KivModelLib/studies/KivMechOpr.h"
#include "KivStd/KivStdModule.h"
#include "KivStd/charts/KivChartObject.h"
#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/operations/KivOperation.h"
#include "KivStd/tests/HeadlessStdApp.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivString.h"
#include "core/AStdUsrMsg.h"
#include "gui/GuiModule.h"
#include "gui/app/CKivanoApp.h"
#include "gui/bench/GuiBenchSupport.h"
#include "gui/charts/CChartPane.h"
#include "gui/charts/CChartToolBarView.h"
#include "gui/charts/CExplorerChartView2Gen.h"
#include "gui/charts/ZavuvChart.h"
#include "gui/kit/UpdateManager.h"
#include "gui/kit/WorkerNotifyArguments.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

namespace {

using guibench::App;

// The pendulum example with 10,000 steps and 50 recorded curves t * k, k = 1..50.
std::string PendulumText() {
    std::ifstream in(std::string(KIVANO_EXAMPLES_DIR) + "/pendulum/pendulum.kiv", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ostringstream curves;
    for (int k = 1; k <= 50; ++k)
        curves << (k > 1 ? ", " : "") << k;
    const auto replace = [&text](const std::string& what, const std::string& by) {
        const std::size_t at = text.find(what);
        if (at != std::string::npos)
            text.replace(at, what.size(), by);
    };
    // The run's output file goes to the temporary folder, not to the working folder.
    const std::string output = (guibench::ScratchFolder() / "chart_out.txt").string();
    text = "#define OUTFILE \"" + output + "\"\n" + text;
    replace("nStep = 11;", "nStep = 10000;\n    KivVector Curves = Main.Study.t * {" + curves.str() + "};");
    return text;
}

HeadlessStdApp& Kivano() { return guibench::Headless(); }

} // namespace

HeadlessStdApp& guibench::Headless() {
    static std::unique_ptr<HeadlessStdApp> app = [] {
        guibench::StartModules();
        return std::make_unique<HeadlessStdApp>();
    }();
    return *app;
}

std::string& guibench::LoadedModelName() {
    static std::string name;
    return name;
}

// The model loaded and run once for the whole program (again after another benchmark's model).
void guibench::LoadChartPendulum() {
    if (LoadedModelName() == "chart")
        return;
    LoadedModelName() = "chart";
    const bool done = [] {
        const std::filesystem::path file = guibench::ScratchFolder() / "chart.kiv";
        {
            std::ofstream out(file);
            out << PendulumText();
        }
        try {
            Kivano().LoadModel(nullptr, ACollectedStr::Collect(file.string()), nullptr);
        } catch (const AUsrIO::AStdUsrMsg& message) {
            std::fprintf(stderr, "%s\n", message.ToString().c_str());
            return false;
        }
        std::filesystem::remove(file);
        auto* study = dynamic_cast<KivMechStudy*>(Kivano().GetMainFolder().FindByPath("Study"));
        if (study == nullptr)
            return false;
        KivOperation::SetSelectedOperation(&study->GetKinematics());
        study->GetKinematics().Run();
        KivOperation::SetSelectedOperation(nullptr);
        std::error_code ignored;
        std::filesystem::remove(guibench::ScratchFolder() / "chart_out.txt", ignored);
        return true;
    }();
    (void)done;
}

namespace {

using guibench::LoadChartPendulum;

// A shown chart pane whose series plots the 50 curves.
struct ChartPaneOnScreen {
    std::unique_ptr<CChartPane> pane;
    ChartPaneOnScreen() {
        pane = std::make_unique<CChartPane>("Chart", 3001, nullptr, ChartPaneWindowFactory(), &Kivano());
        pane->resize(640 + CChartPane::OutputTreeWidth, 480);
        pane->LayOut();
        pane->show();
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        static CWorkerNotifyArguments record;
        RecordWorkerNotification(record, WorkerNotification::JobState | WorkerNotification::LoadBegin, 0, 0);
        RecordWorkerNotification(record, WorkerNotification::JobState | WorkerNotification::LoadEnd, 0, 0);
        pane->GetDocument().GetSelectedSerie()->GetValue().SetStringValue(
            ACollectedStr::Collect("Main.Study.Output.Curves"));
        View().RefreshChart(nullptr);
        View().Redraw(true);
    }
    CExplorerChartView2Gen& View() { return pane->GetChartView(); }
};

void BM_ChartViewMoveCurvesMouseMove(benchmark::State& state) {
    if (guibench::SkippedWithoutOpenGL(state))
        return;
    LoadChartPendulum();
    ChartPaneOnScreen screen;
    CExplorerChartView2Gen& view = screen.View();
    view.OnCmdMsg(CExplorerChartView2Gen::MoveChartCurves);
    const QPointF start(320, 200);
    QMouseEvent press(QEvent::MouseButtonPress, start, start, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &press);
    int step = 0;
    for (auto _ : state) {
        // Back and forth by one pixel, so that the range stays where it is.
        const QPointF at(320 + (step++ % 2 == 0 ? 1 : 0), 200);
        QMouseEvent move(QEvent::MouseMove, at, at, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &move);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, start, start, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &release);
    state.counters["curves"] = screen.pane->GetDocument().GetChart()->GetSeries().GetTotalCurveCount();
    if (view.GetModelFrameCount() == 0)
        state.SkipWithError("the view drew no chart frame (no OpenGL context: run under Xvfb with xcb)");
}

void BM_ChartViewFrame(benchmark::State& state) {
    if (guibench::SkippedWithoutOpenGL(state))
        return;
    LoadChartPendulum();
    ChartPaneOnScreen screen;
    CExplorerChartView2Gen& view = screen.View();
    for (auto _ : state)
        view.Redraw(true);
    state.counters["curves"] = screen.pane->GetDocument().GetChart()->GetSeries().GetTotalCurveCount();
    if (view.GetModelFrameCount() == 0)
        state.SkipWithError("the view drew no chart frame (no OpenGL context: run under Xvfb with xcb)");
}

BENCHMARK(BM_ChartViewMoveCurvesMouseMove)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChartViewFrame)->Unit(benchmark::kMillisecond);

} // namespace
