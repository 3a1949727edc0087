// The main window's operation toolbar over a real worker: the drop-down filled from the operation
// tree once a load has ended (and empty while one is under way), Show More and Show Less, a
// selection through the drop-down reaching the engine, a selection in the operation tree reaching
// the drop-down at the next idle pass; the Execute/Break, Step and Reset faces following an
// operation that runs, breaks, steps and resets; the bar hidden by an empty button set; the
// replay buttons over a replay that plays.

#include "gui/browser/COperationTreeView.h"
#include "gui/kit/COperationToolBar.h"
#include "gui/kit/CommandIds.h"
#include "gui/kit/DockablePaneWnd.h"
#include "gui/kit/KivTreeCtrl.h"
#include "gui/kit/ReplayInterface.h"
#include "gui/kit/UpdateManager.h"
#include "gui/kit/WorkerNotifyArguments.h"
#include "gui/shell/KivWinGUISettingsRoot.h"
#include "gui/shell/ZavuvSettingsFolders.h"
#include "gui/tests/EngineTestSupport.h"
#include "gui/tests/StepIntervalForTest.h"
#include "gui/tests/GateOperation.h"

#include "Kivlang/ANamePath.h"
#include "Kivlang/KivSwitchVar.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string ShowMore = COperationToolBar::ShowMoreText;
const std::string ShowLess = COperationToolBar::ShowLessText;
const std::string OpenTree = COperationToolBar::OpenOperationTreeText;

class OperationToolBarTest : public enginetest::EngineTest {
protected:
    OperationToolBarTest() { testModules.push_back(GateOperationModule()); }
    void SetUp() override {
        TestGateOperation::Reset();
        EngineTest::SetUp();
        frame->show();
    }
    void TearDown() override {
        TestGateOperation::Open();
        EngineTest::TearDown();
    }
    COperationToolBar& Bar() { return *frame->GetExecuteOperationToolBar(); }
    QComboBox& Combo() { return *Bar().GetOperationCombo(); }
    COperationTreeView& Tree() {
        auto* pane = dynamic_cast<DockablePaneWnd*>(frame->GetPane(OperationsPaneId));
        return *dynamic_cast<COperationTreeView*>(pane->GetHostedWindow());
    }
    bool WorkerDone() {
        return enginetest::PumpUntil([this] { return worker->IsIdle() && worker->NoGUIRequestPending(); });
    }
    bool LoadFixture(const char* name) {
        fs::copy_file(fs::path(KIVANO_TEST_DATA_DIR) / name, folder / name,
                      fs::copy_options::overwrite_existing);
        return Load((folder / name).string());
    }
    // The application's idle pass, which runs the toolbar's update.
    void Idle() { qt->OnIdle(0); }
    std::vector<std::string> Items() {
        std::vector<std::string> items;
        for (int i = 0; i < Combo().count(); ++i)
            items.push_back(Combo().itemText(i).toStdString());
        return items;
    }
    // The user closes the drop-down on the item of the text.
    void Choose(const std::string& text) {
        const int index = Combo().findText(QString::fromStdString(text), Qt::MatchExactly);
        ASSERT_GE(index, 0) << text;
        Combo().setCurrentIndex(index);
        emit Combo().activated(index);
    }
    static std::vector<std::string> Short(const std::vector<KivObject*>& operations) {
        std::vector<std::string> names;
        for (const KivObject* operation : operations)
            names.push_back(KivObject::GetCompleteName(operation).substr(5));
        return names;
    }
    static std::vector<std::string> Join(std::vector<std::string> head,
                                         const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    }
    bool Enabled(int id) { return Bar().GetAction(id)->isEnabled(); }
    std::string Text(int id) { return Bar().GetAction(id)->text().toStdString(); }
};

TEST_F(OperationToolBarTest, TheDropDownFollowsLoadsSelectionsAndShowMoreAndLess) {
    Idle();
    EXPECT_EQ(Combo().count(), 0) << "no model";
    EXPECT_FALSE(Enabled(CommandId::OperationBarOperation));
    ASSERT_TRUE(LoadFixture("operations.kiv"));
    Idle();
    const std::vector<std::string> initial = {
        "Tasks.Prepare",         "Tasks.Run",    "Tasks.Deeper.Deepest.Urgent",
        "Tasks.Background.Loud", "Tasks.Chosen", "Tasks.Later"};
    EXPECT_EQ(Items(), Join(initial, {" ", ShowMore, OpenTree}));
    // The drop list is as wide as its widest entry.
    const QFontMetrics metrics(Combo().view()->font());
    for (int i = 0; i < Combo().count(); ++i)
        EXPECT_GE(Combo().view()->minimumWidth(), metrics.horizontalAdvance(Combo().itemText(i))) << i;
    // The model's default operation became the application's selection, and the drop-down shows it
    // once the worker has taken it.
    EXPECT_EQ(qt->GetSelectedOperationName(), "Main.Tasks.Later");
    ASSERT_TRUE(WorkerDone());
    Idle();
    EXPECT_EQ(Combo().currentText().toStdString(), "Tasks.Later");
    EXPECT_TRUE(Enabled(CommandId::OperationBarOperation));

    // Show More: the longer list, Show Less before Show More, nothing selected, the list open again.
    Choose(ShowMore);
    const std::vector<std::string> more = Short(Tree().GetLists().GetCurrentOperations());
    EXPECT_GT(more.size(), initial.size());
    std::vector<std::string> tail = {" ", ShowLess};
    if (Tree().CanShowMore())
        tail.push_back(ShowMore);
    tail.push_back(OpenTree);
    EXPECT_EQ(Items(), Join(more, tail));
    EXPECT_EQ(Combo().currentIndex(), -1);
    QApplication::processEvents();
    EXPECT_TRUE(Combo().view()->isVisible()) << "the list opens again";
    Combo().hidePopup();
    // Show Less: back to the initial list, with nothing less to show.
    Choose(ShowLess);
    EXPECT_EQ(Items(), Join(initial, {" ", ShowMore, OpenTree}));
    QApplication::processEvents();
    Combo().hidePopup();

    // An operation chosen in the drop-down becomes the engine's; the blank line selects nothing.
    Choose("Tasks.Prepare");
    EXPECT_EQ(qt->GetSelectedOperationName(), "Main.Tasks.Prepare");
    KivObject* prepare = ANamePath("Main.Tasks.Prepare").Resolve();
    ASSERT_TRUE(enginetest::PumpUntil([&] { return worker->IsOperationSelected(prepare); }));
    ASSERT_TRUE(WorkerDone());
    Choose(" ");
    EXPECT_EQ(qt->GetSelectedOperationName(), "Main.Tasks.Prepare");
    // The last entry shows the operation tree's pane.
    frame->GetPane(OperationsPaneId)->hide();
    Choose(OpenTree);
    EXPECT_TRUE(frame->GetPane(OperationsPaneId)->isVisible());

    // A selection in the operation tree reaches the drop-down at the next idle pass; an operation
    // that is not in the list is appended.
    Idle();
    QTreeWidgetItem* quiet = Tree().SelectItemByPath(ANamePath("Main.Tasks.Deeper.Deepest.Bottom.Quiet"));
    ASSERT_NE(quiet, nullptr);
    Tree().OnSelectionChanged(quiet, nullptr, TreeSelectAction::ByMouse);
    EXPECT_EQ(qt->GetSelectedOperationName(), "Main.Tasks.Deeper.Deepest.Bottom.Quiet");
    EXPECT_EQ(Combo().currentText().toStdString(), "Tasks.Prepare") << "not before the idle pass";
    ASSERT_TRUE(WorkerDone());
    Idle();
    EXPECT_EQ(Items(), Join(initial, {" ", ShowMore, OpenTree, "Tasks.Deeper.Deepest.Bottom.Quiet"}));
    EXPECT_EQ(Combo().currentText().toStdString(), "Tasks.Deeper.Deepest.Bottom.Quiet");

    // A second load: at every notification before the model is complete the drop-down is empty
    // (every stage of the load is handed to the windows).
    const StepIntervalForTest everyStage(0.0);
    std::vector<int> countsDuringLoad;
    bool loadEnded = false;
    UpdateController updates;
    updates.AddListener(this, [&](const void*, std::int64_t hint, void* object) {
        if (hint != HintWorkerNotify || GetWorkerNotifyType(hint, object) == 0)
            return;
        if ((GetWorkerNotifyType(hint, object) & WorkerNotification::LoadEnd) != 0)
            loadEnded = true;
        if (KivlangApp::GetApp()->IsModelLoaded())
            return;
        Bar().UpdateButtons();
        countsDuringLoad.push_back(Combo().count());
    });
    LoadFixture("operations.kiv");
    // The worker may take the request a moment later: the load's end is awaited.
    ASSERT_TRUE(enginetest::PumpUntil([&] { return loadEnded; }));
    ASSERT_TRUE(WorkerDone());
    ASSERT_FALSE(countsDuringLoad.empty());
    EXPECT_EQ(countsDuringLoad, std::vector<int>(countsDuringLoad.size(), 0));
    Idle();
    // The application's selection still names an operation of the new model: it stays, and shows.
    EXPECT_EQ(Items(), Join(initial, {" ", ShowMore, OpenTree, "Tasks.Deeper.Deepest.Bottom.Quiet"}));
    EXPECT_EQ(Combo().currentText().toStdString(), "Tasks.Deeper.Deepest.Bottom.Quiet");
}

TEST_F(OperationToolBarTest, ExecuteBreakStepAndResetFollowARunningOperation) {
    std::ofstream(folder / "gate.kiv") << "Main = {\n  TestGateOperation Gate = {};\n};\n";
    ASSERT_TRUE(Load((folder / "gate.kiv").string())) << log.Text();
    KivObject* gate = ANamePath("Main.Gate").Resolve();
    ASSERT_NE(gate, nullptr);
    ASSERT_TRUE(qt->SelectOperation("Main.Gate"));
    ASSERT_TRUE(enginetest::PumpUntil([&] { return worker->IsOperationSelected(gate); }));
    ASSERT_TRUE(WorkerDone());

    struct Face {
        const char* text;
        int image;
        bool execute, step;
        const char* tip;
    };
    const auto expectFace = [this](const Face& face) {
        // The engine refuses everything for the moment it hands a notification over; an idle
        // pass after it has settled shows what it allows.
        enginetest::PumpUntil([&] {
            Idle();
            return Text(CommandId::OperationBarExecute) == face.text &&
                   Enabled(CommandId::OperationBarExecute) == face.execute &&
                   Enabled(CommandId::OperationBarStep) == face.step;
        });
        EXPECT_EQ(Text(CommandId::OperationBarExecute), face.text);
        EXPECT_EQ(GetToolBarButtonImage(Bar(), CommandId::OperationBarExecute), face.image);
        EXPECT_EQ(Enabled(CommandId::OperationBarExecute), face.execute);
        EXPECT_EQ(Enabled(CommandId::OperationBarStep), face.step);
        QString tip;
        EXPECT_TRUE(Bar().OnUserToolTip(Bar().GetAction(CommandId::OperationBarExecute), tip));
        EXPECT_EQ(tip.toStdString(), face.tip);
    };
    const auto expectPressedOff = [this](const char* what) {
        EXPECT_FALSE(Enabled(CommandId::OperationBarExecute)) << what;
        EXPECT_FALSE(Enabled(CommandId::OperationBarStep)) << what;
        EXPECT_FALSE(Enabled(CommandId::OperationBarReset)) << what;
    };

    expectFace({"Execute ", 30, true, true, "Run"});
    EXPECT_EQ(frame->GetMessageString(CommandId::OperationBarExecute).toStdString(),
              "Run the selected Operation.");
    EXPECT_TRUE(Tree().isEnabled());

    // Execute: the three buttons go off at once; while the operation runs, Break shows and stays
    // enabled, and the operation tree is greyed.
    Bar().GetAction(CommandId::OperationBarExecute)->trigger();
    expectPressedOff("execute pressed");
    ASSERT_TRUE(enginetest::PumpUntil([] { return TestGateOperation::IsWaiting(); }));
    QApplication::processEvents();
    expectFace({"Break   ", 31, true, false, "Break"});
    EXPECT_EQ(frame->GetMessageString(CommandId::OperationBarExecute).toStdString(),
              "Break the current Operation.");
    EXPECT_FALSE(Tree().isEnabled()) << "greyed while the operation runs";

    // Break: taken at the end of the step; the run pauses and Execute returns.
    Bar().GetAction(CommandId::OperationBarExecute)->trigger();
    expectPressedOff("break pressed");
    TestGateOperation::Open();
    ASSERT_TRUE(enginetest::PumpUntil([this] { return worker->CanRun() && worker->NoGUIRequestPending(); }));
    expectFace({"Execute ", 30, true, true, "Run"});

    // Step: off at once, before the engine answers.
    Bar().GetAction(CommandId::OperationBarStep)->trigger();
    expectPressedOff("step pressed");
    ASSERT_TRUE(enginetest::PumpUntil([this] { return worker->CanRun() && worker->NoGUIRequestPending(); }));
    expectFace({"Execute ", 30, true, true, "Run"});

    // Reset: off at once; afterwards the operation may run again and the tree is enabled.
    ASSERT_TRUE(Enabled(CommandId::OperationBarReset));
    Bar().GetAction(CommandId::OperationBarReset)->trigger();
    expectPressedOff("reset pressed");
    ASSERT_TRUE(WorkerDone());
    expectFace({"Execute ", 30, true, true, "Run"});
    EXPECT_TRUE(Tree().isEnabled());
}

TEST_F(OperationToolBarTest, AnEmptyButtonSetHidesTheBar) {
    COperationToolBar& bar = Bar();
    ASSERT_TRUE(bar.isVisible());
    bar.SetVisibleButtons({});
    EXPECT_FALSE(bar.IsShown());
    EXPECT_FALSE(bar.isVisible());
    bar.SetVisibleButtons({CommandId::OperationBarExecute, CommandId::OperationBarReset});
    EXPECT_TRUE(bar.IsShown());
    EXPECT_TRUE(bar.isVisible());
    EXPECT_EQ(bar.GetVisibleCommandIds(),
              (std::vector<int>{CommandId::OperationBarExecute, CommandId::OperationBarReset}));
}

TEST_F(OperationToolBarTest, TheSortingSettingChecksSortingOnEveryNewBar) {
    auto* root = dynamic_cast<KivWinGUISettingsRoot*>(KivlangApp::GetApp()->GetSettingsRoot(true));
    ASSERT_NE(root, nullptr);
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        root->Environment->Sort_model_trees->SetOn(on);
        COperationToolBar bar(900, frame.get());
        EXPECT_EQ(bar.IsButtonChecked(CommandId::OperationBarAlphabeticalSorting), on);
    }
    root->Environment->Sort_model_trees->SetOn(false);
}

// A replay that records what it is asked.
class RecordingReplay : public ReplayInterface {
public:
    bool IsEnabled() const override { return enabled; }
    bool IsBusy() const override { return busy; }
    bool CanStepForward() override { return position < maximum; }
    int GetPosition() const override { return position; }
    int GetMaximum() const override { return maximum; }
    void PlayTo(int target) override {
        calls.push_back("play " + std::to_string(target));
        busy = true;
    }
    void Stop() override {
        calls.push_back("stop");
        busy = false;
    }
    void SeekTo(int step) override {
        calls.push_back("seek " + std::to_string(step));
        position = step;
    }
    bool Update() override {
        calls.push_back("update");
        return busy;
    }
    void SetSteps(int, int) override {}

    bool enabled = true;
    bool busy = false;
    int position = 0;
    int maximum = 9;
    std::vector<std::string> calls;
};

TEST_F(OperationToolBarTest, TheReplayButtonsFollowTheReplay) {
    RecordingReplay replay;
    frame->SetReplayInterface(&replay);
    COperationToolBar& bar = *frame->GetReplayOperationToolBar();
    struct Case {
        const char* name;
        bool enabled, busy;
        int position;
        int image;                           // of 1614
        bool reset, backward, play, forward; // enabled states of 1613, 1612, 1614, 1616
        int press;                           // the button pressed afterwards, 0 for none
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"idle at the start",
         true,
         false,
         0,
         37,
         false,
         false,
         true,
         true,
         CommandId::OperationBarReplayForward,
         {"seek 1"}},
        {"idle midway",
         true,
         false,
         4,
         37,
         true,
         true,
         true,
         true,
         CommandId::OperationBarReplayBackward,
         {"seek 3"}},
        {"playing", true, true, 4, 38, true, false, true, false, CommandId::OperationBarReplay, {"stop"}},
        {"at the last step",
         true,
         false,
         9,
         37,
         true,
         true,
         true,
         false,
         CommandId::OperationBarReplay,
         {"seek 0", "update", "play 9"}},
        {"reset",
         true,
         true,
         5,
         38,
         true,
         false,
         true,
         false,
         CommandId::OperationBarReplayReset,
         {"stop", "seek 0"}},
        {"not possible", false, false, 3, 37, false, false, false, false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        replay.enabled = c.enabled;
        replay.busy = c.busy;
        replay.position = c.position;
        replay.calls.clear();
        Idle();
        EXPECT_EQ(GetToolBarButtonImage(bar, CommandId::OperationBarReplay), c.image);
        EXPECT_EQ(bar.GetAction(CommandId::OperationBarReplayReset)->isEnabled(), c.reset);
        EXPECT_EQ(bar.GetAction(CommandId::OperationBarReplayBackward)->isEnabled(), c.backward);
        EXPECT_EQ(bar.GetAction(CommandId::OperationBarReplay)->isEnabled(), c.play);
        EXPECT_EQ(bar.GetAction(CommandId::OperationBarReplayForward)->isEnabled(), c.forward);
        if (c.press != 0)
            bar.GetAction(c.press)->trigger();
        EXPECT_EQ(replay.calls, c.calls);
    }
    frame->SetReplayInterface(nullptr);
}

} // namespace
