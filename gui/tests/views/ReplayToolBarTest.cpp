// The replay toolbar in the real main window over a real worker: the step labels, seeking with
// the slider on the pendulum's recorded kinematic analysis, playing backwards one step per tick,
// a step the operation refuses, requests dropped while replay is not possible, and the nested
// Update of an event handled while a step is awaited.

#include "gui/app/CMainFrame.h"
#include "gui/kit/CMFCVisualManagerZRT.h"
#include "gui/kit/COperationToolBar.h"
#include "gui/kit/ShowObjectInModelTree.h"
#include "gui/kit/ToolBar.h"
#include "gui/tests/EngineTestSupport.h"
#include "gui/views/CPlayerToolBar.h"

#include "KivStd/operations/KivOperationDummy.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFolder.h"
#include "core/ACollectedStr.h"

#include <QApplication>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace {

// An operation with five recorded steps of which it refuses to load one; or, with one step,
// an operation that cannot be replayed.
class StepOperation : public KivOperationDummy {
public:
    StepOperation(int steps, int refused)
        : KivOperationDummy(nullptr, ACollectedStr::Collect("Steps"),
                            MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal)),
          m_steps(steps), m_refused(refused) {}
    bool HasStepData() override { return true; }
    bool IsStepAvailable(int i) override { return i >= 0 && i < m_steps; }
    int GetStepCount() override { return m_steps; }
    bool LoadStep(int i) override {
        loaded.push_back(i);
        return i != m_refused;
    }
    std::vector<int> loaded;

private:
    int m_steps;
    int m_refused;
};

class ReplayToolBarTest : public enginetest::EngineTest {
protected:
    double Value(const char* path) {
        auto* value = dynamic_cast<KivFloat*>(worker->GetMainFolder()->FindMemberPath(path));
        EXPECT_NE(value, nullptr) << path;
        return value == nullptr || value->Data().GetCount() == 0 ? NAN : value->Data().ElementVector()[0];
    }
    // A toolbar of its own over a test operation; the engine is left out.
    std::unique_ptr<ToolBar> OwnBar() { return std::make_unique<ToolBar>("Test Replay", 900, frame.get()); }
    ReplayServices TestServices(StepOperation& operation) {
        ReplayServices services;
        services.modelLoaded = [] { return true; };
        services.workerIdle = [this] { return workerIdle; };
        services.selectedOperation = [&operation]() -> KivOperation* { return &operation; };
        services.selectedOperationName = [] { return std::string("Main.Steps"); };
        services.runStep = [](std::function<void()> step) { step(); };
        services.refreshStatus = [this](int position) { statusRefreshes.push_back(position); };
        return services;
    }

    bool workerIdle = true;
    std::vector<int> statusRefreshes;
};

TEST_F(ReplayToolBarTest, SeeksPlaysAndLabelsOverTheRecordedPendulum) {
    fs::copy_file(fs::path(KIVANO_TEST_DATA_DIR) / "pendulum10.kiv", folder / "pendulum10.kiv");
    ASSERT_TRUE(Load((folder / "pendulum10.kiv").string()));
    std::vector<std::int64_t> treeHints;
    ScopedModelTreeHooks hooks({nullptr, [&](std::int64_t hint) { treeHints.push_back(hint); }});
    CPlayerToolBar* replay = frame->InstallReplayToolBar();
    ASSERT_NE(replay, nullptr);
    EXPECT_EQ(frame->GetReplayInterface(), replay);
    EXPECT_EQ(frame->GetReplayToolBar()->GetCommandIds(), (std::vector<int>{1610, 1609, 1611}));
    EXPECT_FALSE(replay->IsEnabled()) << "no operation selected yet";

    KivObject* kinematics = worker->GetMainFolder()->FindMemberPath("Study.Kinematics");
    ASSERT_NE(kinematics, nullptr);
    qt->SetSelectedOperationName("Main.Study.Kinematics");
    ASSERT_TRUE(ChooseAndRun(kinematics));
    // The worker's notifications moved the slider along; after the last step it offers the record,
    // standing at that last step as the model and its views do.
    EXPECT_EQ(replay->GetMaximum(), 9);
    EXPECT_EQ(replay->GetPosition(), 9);
    EXPECT_EQ(replay->GetSlider().value(), 9);
    EXPECT_EQ(replay->GetPositionLabel().toStdString(), "   9");

    // The labels: four characters, right-aligned; no maximum below 1; a negative count changes nothing.
    struct LabelCase {
        int count, position;
        const char* positionText;
        const char* maximumText;
        int maximum;
    };
    const LabelCase labels[] = {
        {5, 2, "   2", "   4", 4}, {1, 0, "   0", "", 0}, {-1, 3, "   0", "", 0}, {10, 0, "   0", "   9", 9}};
    for (const LabelCase& c : labels) {
        SCOPED_TRACE(c.count);
        replay->SetSteps(c.count, c.position);
        EXPECT_EQ(replay->GetPositionLabel().toStdString(), c.positionText);
        EXPECT_EQ(replay->GetMaximumLabel().toStdString(), c.maximumText);
        EXPECT_EQ(replay->GetMaximum(), c.maximum);
    }
    EXPECT_FALSE(replay->Update());
    EXPECT_TRUE(replay->IsEnabled());
    EXPECT_TRUE(replay->GetSlider().isEnabled());

    // Moving the slider to step 3 loads it: the driver turns the hinge at 1 rad/s from 0.5 rad, so
    // the angle is 0.5 + t at the recorded time; the constraint is linear in the angle, so the
    // analysis meets it up to the roundings of the angle's evaluation (about 1e-15).
    treeHints.clear();
    replay->GetSlider().setValue(3);
    EXPECT_EQ(replay->GetPosition(), 3);
    const double t3 = Value("Study.t");
    EXPECT_NEAR(t3, 3.0 / 9.0, 1e-12) << "ten steps over one second";
    EXPECT_NEAR(Value("Hinge.Pos"), 0.5 + t3, 1e-12);
    EXPECT_EQ(treeHints, (std::vector<std::int64_t>{400}));
    EXPECT_EQ(replay->GetPositionLabel().toStdString(), "   3");

    // Two requests before Update: the first stays.
    replay->SeekTo(4);
    replay->SeekTo(7);
    EXPECT_TRUE(replay->IsBusy());
    replay->Update();
    EXPECT_EQ(replay->GetPosition(), 4);
    EXPECT_FALSE(replay->IsBusy());
    EXPECT_TRUE(replay->CanStepForward());

    // Playing back to 0: one step per tick, then the timer ends.
    replay->PlayTo(0);
    EXPECT_TRUE(replay->GetPlayTimer().isActive());
    EXPECT_EQ(replay->GetPlayTimer().interval(), 0);
    std::vector<int> positions;
    while (replay->GetPlayTimer().isActive() && positions.size() < 10) {
        replay->OnPlayTick();
        positions.push_back(replay->GetPosition());
    }
    EXPECT_EQ(positions, (std::vector<int>{3, 2, 1, 0, 0}));
    EXPECT_FALSE(replay->IsBusy());
    EXPECT_NEAR(Value("Hinge.Pos"), 0.5, 1e-12);
}

// The user's way through the pendulum's kinematic analysis with the keys and the replay buttons
// of the operation toolbar: the slider stands where the model does after a run (F5), after the
// replay's Reset, and after the operation's Reset (F4) in the middle of a stepped run (F6).
TEST_F(ReplayToolBarTest, TheSliderAndTheModelStandAtTheSameStepAfterARunAResetAndF4) {
    fs::copy_file(fs::path(KIVANO_TEST_DATA_DIR) / "pendulum10.kiv", folder / "pendulum10.kiv");
    ASSERT_TRUE(Load((folder / "pendulum10.kiv").string()));
    CPlayerToolBar* replay = frame->InstallReplayToolBar();
    ASSERT_NE(replay, nullptr);
    frame->show();
    QApplication::setActiveWindow(frame.get());
    std::string reason;
    ASSERT_TRUE(qt->SelectOperation("Main.Study.Kinematics", &reason)) << reason;
    KivObject* kinematics = worker->GetMainFolder()->FindMemberPath("Study.Kinematics");
    ASSERT_TRUE(
        enginetest::PumpUntil([&] { return worker->IsOperationSelected(kinematics) && worker->CanRun(); }));
    // Handles events and idle passes until the worker waits and the replay neither plays nor seeks;
    // then one more idle pass, in which the toolbar buttons follow the replay's state.
    const auto idlePass = [&] { IdlePasses(); };
    const auto settle = [&] {
        const bool settled = enginetest::PumpUntil([&] {
            idlePass();
            return worker->IsIdle() && worker->NoGUIRequestPending() && !replay->IsBusy();
        });
        idlePass();
        return settled;
    };
    const auto key = [&](Qt::Key key) {
        QTest::keyClick(frame.get(), key);
        ASSERT_TRUE(settle()) << log.Text();
    };
    // The replay button of the operation toolbar that reads the text, clicked; false when it is
    // missing or greyed.
    const auto click = [&](const QString& text) {
        COperationToolBar* bar = frame->GetReplayOperationToolBar();
        for (QAction* action : bar->actions())
            if (action->text() == text)
                if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
                    button != nullptr && button->isEnabled()) {
                    button->click();
                    return settle();
                }
        return false;
    };
    // The angle the model has at a recorded step: 0.5 + t with t = step / 9 (ten steps over one
    // second), met to the analysis's tolerance.
    const auto angleAt = [](int step) { return 0.5 + step / 9.0; };

    // F5: after the run the slider stands at the last step, where the model stands.
    key(Qt::Key_F5);
    EXPECT_EQ(replay->GetMaximum(), 9);
    EXPECT_EQ(replay->GetPosition(), 9);
    EXPECT_EQ(replay->GetSlider().value(), 9);
    EXPECT_EQ(replay->GetPositionLabel().toStdString(), "   9");
    EXPECT_NEAR(Value("Hinge.Pos"), angleAt(9), 1e-9);

    // The replay's Reset takes the slider and the model to the first step.
    ASSERT_TRUE(click("Replay Reset")) << "Replay Reset is offered after a run";
    EXPECT_EQ(replay->GetPosition(), 0);
    EXPECT_EQ(replay->GetSlider().value(), 0);
    EXPECT_NEAR(Value("Hinge.Pos"), angleAt(0), 1e-9);
    ASSERT_TRUE(click("Replay forward"));
    EXPECT_EQ(replay->GetPosition(), 1);
    EXPECT_NEAR(Value("Hinge.Pos"), angleAt(1), 1e-9);

    // F6 seven times: the three steps of the preparation, then time steps 0 to 3.
    for (int press = 0; press < 7; ++press)
        key(Qt::Key_F6);
    ASSERT_NEAR(Value("Hinge.Pos"), angleAt(3), 1e-9);
    EXPECT_EQ(replay->GetPosition(), 3);
    // F4 resets the operation: the slider goes to the first step, and the model with it.
    key(Qt::Key_F4);
    EXPECT_EQ(replay->GetPosition(), 0);
    EXPECT_EQ(replay->GetSlider().value(), 0);
    EXPECT_NEAR(Value("Hinge.Pos"), angleAt(0), 1e-9);
}

TEST_F(ReplayToolBarTest, TheSliderStandsOnTheToolbarsColour) {
    CPlayerToolBar* replay = frame->InstallReplayToolBar();
    ASSERT_NE(replay, nullptr);
    QSlider& slider = replay->GetSlider();
    EXPECT_EQ(slider.orientation(), Qt::Horizontal);
    EXPECT_TRUE(slider.autoFillBackground());
    EXPECT_EQ(slider.palette().color(QPalette::Window), CMFCVisualManagerZRT::ToolBarColor());
}

TEST_F(ReplayToolBarTest, ARefusedStepStopsPlayingAndPutsTheSliderBack) {
    StepOperation operation(5, 2);
    auto bar = OwnBar();
    CPlayerToolBar replay(*bar, TestServices(operation));
    replay.SetSteps(5, 0);
    EXPECT_FALSE(replay.Update());
    ASSERT_TRUE(replay.IsEnabled());
    replay.PlayTo(4);
    EXPECT_TRUE(replay.OnPlayTick());
    EXPECT_EQ(replay.GetPosition(), 1);
    EXPECT_FALSE(replay.OnPlayTick()) << "step 2 is refused";
    EXPECT_FALSE(replay.GetPlayTimer().isActive());
    EXPECT_EQ(replay.GetPosition(), 1);
    EXPECT_EQ(replay.GetSlider().value(), 1);
    EXPECT_EQ(statusRefreshes, (std::vector<int>{1}));
    EXPECT_EQ(operation.loaded, (std::vector<int>{1, 2}));
}

TEST_F(ReplayToolBarTest, WithoutReplayableStepsTheSliderIsOffAndRequestsAreDropped) {
    struct Case {
        const char* name;
        int steps;
        bool idle;
    };
    for (const Case c : {Case{"only step 0", 1, true}, Case{"a running job", 5, false}}) {
        SCOPED_TRACE(c.name);
        StepOperation operation(c.steps, -1);
        workerIdle = c.idle;
        auto bar = OwnBar();
        CPlayerToolBar replay(*bar, TestServices(operation));
        replay.SetSteps(c.steps, 0);
        replay.SeekTo(0);
        replay.PlayTo(3);
        EXPECT_FALSE(replay.Update());
        EXPECT_FALSE(replay.IsEnabled());
        EXPECT_FALSE(replay.GetSlider().isEnabled());
        EXPECT_FALSE(replay.IsBusy()) << "the pending request is dropped";
        EXPECT_TRUE(operation.loaded.empty());
    }
}

TEST_F(ReplayToolBarTest, AnUpdateNestedInTheWaitForAStepStartsNoSecondStep) {
    StepOperation operation(5, -1);
    auto bar = OwnBar();
    ReplayServices services = TestServices(operation);
    CPlayerToolBar* replay = nullptr;
    int stepsStarted = 0;
    bool nestedPlaying = false;
    bool nestedWhileWaiting = false;
    // The step does not run at once: an event handled during the wait first runs Update again,
    // then the step.
    services.runStep = [&](std::function<void()> step) {
        ++stepsStarted;
        QTimer::singleShot(0, [&, step] {
            nestedWhileWaiting = replay->IsWaitingForStep();
            nestedPlaying = replay->Update();
            step();
        });
    };
    CPlayerToolBar own(*bar, services);
    replay = &own;
    own.SetSteps(5, 0);
    own.Update();
    own.PlayTo(4);
    EXPECT_TRUE(own.Update());
    EXPECT_TRUE(nestedWhileWaiting);
    EXPECT_TRUE(nestedPlaying);
    EXPECT_EQ(stepsStarted, 1);
    EXPECT_EQ(operation.loaded, (std::vector<int>{1}));
    EXPECT_EQ(own.GetPosition(), 1);
    own.Stop();
}

} // namespace
