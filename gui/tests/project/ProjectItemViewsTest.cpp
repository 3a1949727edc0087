// The project item views on gui/tests/data/project with the desktop's engine: the description
// shown, "Load Model" with ShowMainFile On and Off and without a main file, "Execute Task" running
// the task's operation through the worker (which reports its change of jobs to the main window
// while the view waits) and breaking it while it runs, the output file of a task's study, a refused
// selection, hint 204 (also during a run), "Set Chart View" filling the chart pane's document and
// "Open New Chart View" saying it is not there.

#include "gui/charts/CChartPane.h"
#include "gui/charts/COutputDocument2Gen.h"
#include "gui/charts/ZavuvChart.h"
#include "gui/kit/CIconButton.h"
#include "gui/kit/DockablePaneWnd.h"
#include "gui/kit/UpdateManager.h"
#include "gui/project/CProjectItemViews.h"
#include "gui/project/CProjectTreeView.h"
#include "gui/project/ProjectDescriptionBrowser.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/tests/EngineTestSupport.h"
#include "gui/tests/GateOperation.h"
#include "gui/tests/GuiTestSupport.h"

#include "KivStd/charts/KivChartObject.h"
#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/projects/KivProject.h"
#include "Kivlang/ANamePath.h"
#include "Kivlang/AWorker.h"
#include "Kivlang/AWorkerControl.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivSwitchVar.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

KivObject* ObjectAt(const char* path) {
    return ANamePath(path).Resolve();
}

class ProjectItemViewsTest : public enginetest::EngineTest {
protected:
    ProjectItemViewsTest() { testModules.push_back(GateOperationModule()); }
    void SetUp() override {
        TestGateOperation::Reset();
        EngineTest::SetUp();
        ASSERT_NE(frame, nullptr);
        fs::copy_file(fs::path(KIVANO_TEST_DATA_DIR) / "project" / "project.kiv", folder / "project.kiv");
        auto* pane = dynamic_cast<DockablePaneWnd*>(frame->GetPane(157));
        ASSERT_NE(pane, nullptr);
        tree = dynamic_cast<CProjectTreeView*>(pane->GetHostedWindow());
        ASSERT_NE(tree, nullptr);
    }
    void TearDown() override {
        TestGateOperation::Open();
        EngineTest::TearDown();
    }
    bool LoadProject() { return Load((folder / "project.kiv").string()); }
    // The project with its first task's operation a gate that holds the run until opened.
    bool LoadGatedProject() {
        std::ifstream in(folder / "project.kiv");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        text.replace(text.find("KivOperationDummy Op"), 20, "TestGateOperation Op");
        std::ofstream(folder / "gated.kiv") << text;
        return Load((folder / "gated.kiv").string());
    }
    static std::string Caption(const CIconButton& button) { return button.text().toStdString(); }

    CProjectTreeView* tree = nullptr;
};

TEST_F(ProjectItemViewsTest, TheLoadTaskOpensTheFileFirstOnlyWithShowMainFileOn) {
    ASSERT_TRUE(LoadProject()) << log.Text();
    std::vector<std::string> calls;
    ProjectItemServices services;
    services.openScriptFile = [&](const std::string& path) { calls.push_back("open " + path); };
    services.loadModel = [&](const std::string& path, const char* argument) {
        calls.push_back("load " + path + (argument != nullptr ? " [" + std::string(argument) + "]" : ""));
    };
    CProjectTaskLoadView view(nullptr, services);
    view.resize(300, 200);
    auto* task = dynamic_cast<KivProjectTaskLoadModel*>(ObjectAt("Main.Setup.Proj.Tasks.Load"));
    ASSERT_NE(task, nullptr);
    view.SetObject(task);
    CIconButton& button = *view.GetButtons()[0];
    ASSERT_FALSE(button.isHidden());
    EXPECT_TRUE(button.isEnabled());
    EXPECT_EQ(Caption(button), "Load Model");
    EXPECT_EQ(button.geometry(), QRect(300 - 8 - 120, 200 - 8 - 20, 120, 20));
    EXPECT_EQ(view.GetBrowser().geometry().height(), 200 - 2 * 8 - 20);
    const std::string path = view.GetMainFilePath();
    EXPECT_EQ(fs::path(path).filename(), "other.kiv");
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(calls, std::vector<std::string>{"load " + path + " []"}) << "ShowMainFile Off: only the load";
    calls.clear();
    task->GetShowMainFile()->SetOn(true);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(calls, (std::vector<std::string>{"open " + path, "load " + path + " []"}))
        << "On: the editor first";

    // Without a main file: no button, the browser fills the view.
    std::unique_ptr<KivFolder> root = guitest::MakeDataFolder("Spare");
    auto* empty = guitest::Make<KivProjectTaskLoadModel>(root.get(), "Empty");
    view.SetObject(empty);
    EXPECT_TRUE(button.isHidden());
    EXPECT_EQ(view.GetBrowser().geometry().height(), 200);
}

TEST_F(ProjectItemViewsTest, TheOperationViewShowsItsButtonsAndTheDescription) {
    ASSERT_TRUE(LoadProject()) << log.Text();
    CProjectTaskOperationView& view = tree->GetOperationTaskView();
    view.resize(300, 200);
    tree->ShowItemView(ObjectAt("Main.Setup.Proj.Tasks.Run"));
    EXPECT_NE(view.GetBrowser().toPlainText().toStdString().find("Runs Op"), std::string::npos)
        << "BodyHTML as HTML";
    EXPECT_EQ(view.GetBrowser().toHtml().contains("<b>"), false) << "no markup left as text";
    EXPECT_FALSE(view.GetExecuteButton().isHidden());
    EXPECT_FALSE(view.GetTaskViewButton().isHidden());
    EXPECT_TRUE(view.GetExecuteButton().isEnabled());
    EXPECT_TRUE(view.GetTaskViewButton().isEnabled());
    EXPECT_EQ(ProjectItemViewBase::GetIconId(view.GetExecuteButton()), ProjectItemViewBase::ActionIcon);
    EXPECT_EQ(view.GetBrowser().geometry().height(), 200 - 3 * 8 - 2 * 20);
    // A task without a view: one button, a strip of two margins.
    tree->ShowItemView(ObjectAt("Main.Setup.Proj.Tasks.Again"));
    EXPECT_FALSE(view.GetExecuteButton().isHidden());
    EXPECT_TRUE(view.GetTaskViewButton().isHidden());
    EXPECT_EQ(view.GetBrowser().geometry().height(), 200 - 2 * 8 - 20);

    // A model load about to start: every button disabled with its default caption, no object.
    tree->ShowItemView(ObjectAt("Main.Setup.Proj.Views.V1"));
    tree->ShowItemView(ObjectAt("Main.Setup.Proj.Output.PC"));
    tree->ShowItemView(ObjectAt("Main.Setup.Proj.Tasks.Load"));
    tree->ShowItemView(ObjectAt("Main.Setup.Proj.Tasks.Run"));
    GetUpdateManager().NotifyAll(HintModelLoadAboutToBeRequested, nullptr);
    const struct {
        ProjectItemViewBase* view;
        std::vector<std::string> captions;
    } rows[] = {{&tree->GetModelView(), {"Set Model View"}},
                {&tree->GetChartView(), {"Set Chart View", "Open New Chart View"}},
                {&tree->GetLoadTaskView(), {"Load Model"}},
                {&view, {"Execute Task", "Set Task View"}}};
    for (const auto& row : rows) {
        std::vector<std::string> captions;
        for (CIconButton* button : row.view->GetButtons()) {
            captions.push_back(Caption(*button));
            EXPECT_FALSE(button->isEnabled()) << captions.back();
            EXPECT_EQ(ProjectItemViewBase::GetIconId(*button), ProjectItemViewBase::ActionIcon);
        }
        EXPECT_EQ(captions, row.captions);
    }
    EXPECT_EQ(view.GetTask(), nullptr);
    EXPECT_EQ(tree->GetModelView().GetDefinition(), nullptr);
    EXPECT_EQ(tree->GetChartView().GetChart(), nullptr);
    EXPECT_EQ(tree->GetLoadTaskView().GetTask(), nullptr);
}

TEST_F(ProjectItemViewsTest, ExecuteRunsTheOperationAndBreakTaskStopsIt) {
    ASSERT_TRUE(LoadGatedProject()) << log.Text();
    CProjectTaskOperationView& view = tree->GetOperationTaskView();
    tree->ShowItemView(ObjectAt("Main.Setup.Proj.Tasks.Run"));
    ASSERT_TRUE(view.GetExecuteButton().isEnabled());
    MessageBoxRecorder boxes;
    // The worker reports taking the selection to the main window and waits for it: the view's
    // wait handles events, so the click returns with the operation running.
    QTest::mouseClick(&view.GetExecuteButton(), Qt::LeftButton);
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();
    ASSERT_TRUE(enginetest::PumpUntil([] { return TestGateOperation::IsWaiting(); }));
    // The button follows the engine at the idle passes.
    ASSERT_TRUE(enginetest::PumpUntil([&] {
        qt->OnIdle(0);
        return Caption(view.GetExecuteButton()) == "Break Task";
    }));
    EXPECT_EQ(ProjectItemViewBase::GetIconId(view.GetExecuteButton()), ProjectItemViewBase::BreakIcon);
    EXPECT_TRUE(view.GetExecuteButton().isEnabled());

    QTest::mouseClick(&view.GetExecuteButton(), Qt::LeftButton);
    EXPECT_FALSE(view.GetExecuteButton().isEnabled());
    EXPECT_FALSE(view.GetTaskViewButton().isEnabled());
    TestGateOperation::Open();
    ASSERT_TRUE(SettleAfterLoad());
    ASSERT_TRUE(enginetest::PumpUntil([&] {
        qt->OnIdle(0);
        return Caption(view.GetExecuteButton()) == "Execute Task" && view.GetExecuteButton().isEnabled();
    }));
    EXPECT_TRUE(view.GetExecuteButton().isEnabled()) << "a worker notification gave the buttons back";
    // The worker takes the break at the end of the step it was in and pauses at the end of the
    // next, the second of five: its job is still the selected one and unfinished, so that the task
    // may go on.
    AWorkerControl* job = worker->GetHeadControl();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->GetObject(), ObjectAt("Main.Op"));
    EXPECT_EQ(job->GetStep(), 1);
    EXPECT_EQ(job->GetStepCount(), 5);
    EXPECT_NE(job->GetState(), WorkerProtocol::StateFinished);
    EXPECT_TRUE(worker->CanRun());
}

TEST_F(ProjectItemViewsTest, AModelLoadAboutToStartResetsTheButtonsOfARunningTask) {
    ASSERT_TRUE(LoadGatedProject()) << log.Text();
    CProjectTaskOperationView& view = tree->GetOperationTaskView();
    tree->ShowItemView(ObjectAt("Main.Setup.Proj.Tasks.Run"));
    QTest::mouseClick(&view.GetExecuteButton(), Qt::LeftButton);
    ASSERT_TRUE(enginetest::PumpUntil([] { return TestGateOperation::IsWaiting(); }));
    ASSERT_TRUE(enginetest::PumpUntil([&] {
        qt->OnIdle(0);
        return Caption(view.GetExecuteButton()) == "Break Task";
    }));
    ASSERT_EQ(ProjectItemViewBase::GetIconId(view.GetExecuteButton()), ProjectItemViewBase::BreakIcon);
    GetUpdateManager().NotifyAll(HintModelLoadAboutToBeRequested, nullptr);
    // Later idle passes leave them so: the view holds no task any more.
    for (int pass = 0; pass < 3; ++pass) {
        qt->OnIdle(0);
        QApplication::processEvents();
    }
    EXPECT_EQ(Caption(view.GetExecuteButton()), "Execute Task");
    EXPECT_EQ(ProjectItemViewBase::GetIconId(view.GetExecuteButton()), ProjectItemViewBase::ActionIcon);
    EXPECT_FALSE(view.GetExecuteButton().isEnabled());
    EXPECT_EQ(Caption(view.GetTaskViewButton()), "Set Task View");
    EXPECT_FALSE(view.GetTaskViewButton().isEnabled());
    EXPECT_EQ(view.GetTask(), nullptr);
    TestGateOperation::Open();
    ASSERT_TRUE(SettleAfterLoad());
}

TEST_F(ProjectItemViewsTest, ExecuteTaskWritesTheOperationsOutputFile) {
    // A kinematic study of nothing but its time: its output file holds one row per step.
    constexpr int kSteps = 9;
    constexpr double kEnd = 2.0;
    std::ofstream(folder / "study.kiv") << "Main = {\n"
                                           "  KivKinStudy Study = {\n"
                                           "    tEnd = 2.0;\n"
                                           "    nStep = 9;\n"
                                           "    KivOutputFile File = { FileName = \"rows.txt\"; "
                                           "Values = {&Main.Study.t}; };\n"
                                           "  };\n"
                                           "  KivProject Proj = {\n"
                                           "    Files = { MainFile = \"study.kiv\"; };\n"
                                           "    Tasks = { KivProjectTaskOperation Run = { "
                                           "Operation = &Main.Study.Kinematics; }; };\n"
                                           "  };\n"
                                           "};\n";
    ASSERT_TRUE(Load((folder / "study.kiv").string())) << log.Text();
    ASSERT_FALSE(fs::exists(folder / "rows.txt"));
    CProjectTaskOperationView& view = tree->GetOperationTaskView();
    tree->ShowItemView(ObjectAt("Main.Proj.Tasks.Run"));
    ASSERT_TRUE(view.GetExecuteButton().isEnabled());
    MessageBoxRecorder boxes;
    QTest::mouseClick(&view.GetExecuteButton(), Qt::LeftButton);
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();
    ASSERT_TRUE(enginetest::PumpUntil([&] {
        AWorkerControl* job = worker->GetHeadControl();
        return worker->IsIdle() && worker->NoGUIRequestPending() && job != nullptr &&
               job->GetObject() == ObjectAt("Main.Study.Kinematics") &&
               job->GetState() == WorkerProtocol::StateFinished;
    })) << log.Text();

    // The rows follow the header's line of column names.
    std::ifstream in(folder / "rows.txt");
    ASSERT_TRUE(in.good());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    const auto names = std::find(lines.begin(), lines.end(), "Main.Study.t");
    ASSERT_NE(names, lines.end()) << "the column names";
    const std::vector<std::string> rows(names + 1, lines.end());
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kSteps));
    for (int i = 0; i < kSteps; ++i) {
        // Fifteen digits after the point of a number below ten, and the time step's own rounding.
        const double expected = kEnd * i / (kSteps - 1);
        EXPECT_NEAR(std::stod(rows[static_cast<std::size_t>(i)]), expected, 1e-14) << "row " << i;
    }
}

TEST_F(ProjectItemViewsTest, ASelectionNotTakenLeavesTheButtonsAsTheyWereAndSaysSo) {
    ASSERT_TRUE(LoadProject()) << log.Text();
    ProjectItemServices services;
    int waits = 0;
    services.waitForSelection = [&](KivOperation*) {
        ++waits;
        return false;
    };
    CProjectTaskOperationView view(nullptr, services);
    view.SetObject(ObjectAt("Main.Setup.Proj.Tasks.Run"));
    ASSERT_TRUE(view.GetExecuteButton().isEnabled());
    MessageBoxRecorder boxes;
    QTest::mouseClick(&view.GetExecuteButton(), Qt::LeftButton);
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{"The operation of the task could not be selected; it was not run."});
    EXPECT_TRUE(view.GetExecuteButton().isEnabled());
    EXPECT_TRUE(view.GetTaskViewButton().isEnabled());
    EXPECT_EQ(Caption(view.GetExecuteButton()), "Execute Task");
    ASSERT_TRUE(SettleAfterLoad());
}

TEST_F(ProjectItemViewsTest, SetChartViewFillsTheChartPanesDocument) {
    ASSERT_TRUE(LoadProject()) << log.Text();
    QWidget area;
    area.resize(400, 300);
    CChartPane pane("Chart 1", 3001, &area);
    ProjectItemServices services;
    services.chartPane = [&] { return &pane; };
    CProjectChartView view(nullptr, services);
    view.SetObject(ObjectAt("Main.Setup.Proj.Output.PC"));
    ASSERT_EQ(view.GetButtons().size(), 2u);
    ASSERT_TRUE(view.GetButtons()[0]->isEnabled());
    ASSERT_EQ(COutputDocument2Gen::CountChartSeries(&pane.GetDocument().GetChart()->GetSeries()), 1);
    QTest::mouseClick(view.GetButtons()[0], Qt::LeftButton);
    KivChartSeriesFolder& series = pane.GetDocument().GetChart()->GetSeries();
    EXPECT_EQ(COutputDocument2Gen::CountChartSeries(&series), 2);
    // The series take their partners' names as titles.
    std::string titles;
    for (std::size_t i = 0; i < series.GetMemberCount(); ++i)
        if (auto* serie = dynamic_cast<KivChartSerie*>(series.GetMember(i)))
            titles += std::string(serie->GetTitle().GetStringAt(0).GetView()) + ";";
    EXPECT_EQ(titles, "S1;S2;");

    // "Open New Chart View" fails with its detail block and changes nothing.
    MessageBoxRecorder boxes;
    QTest::mouseClick(view.GetButtons()[1], Qt::LeftButton);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    const std::string text = boxes.Texts().front();
    EXPECT_EQ(text.rfind("Open new chart not implemented\n\n\nDetailed information:\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nProjectChartView\nLine:  292\nFunction:  CProjectChartView::OnButtonNewChart"),
              std::string::npos)
        << text;
    EXPECT_EQ(COutputDocument2Gen::CountChartSeries(&series), 2);
}

} // namespace
