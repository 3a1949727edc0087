// The desktop's language application (settings root with the chart defaults, plug-in answers,
// definitions, the error box of DisplayLastError), the operations panes, and the model's GUI
// plug-ins on the model toolbar and in the Tools menu with the timer that polls them.

#include "gui/tests/EngineTestSupport.h"

#include "gui/app/ToolsToolBar.h"
#include "gui/kit/OperationsPanes.h"
#include "gui/kit/ToolBar.h"
#include "gui/kit/UpdateManager.h"
#include "gui/kit/WorkerNotify.h"
#include "gui/kit/WorkerNotifyArguments.h"
#include "gui/shell/KivWinGUISettingsRoot.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/shell/ZavuvSettingsFolders.h"

#include "KivGUIPlugin/KivGUIPlugin.h"
#include "KivGUIPlugin/PluginServiceRecord.h"
#include "KivGUIPlugin/RunningPlugins.h"
#include "KivStd/charts/KivChartAxis.h"
#include "KivStd/styles/KivStyleDraw.h"
#include "KivStd/styles/KivStyleFont.h"
#include "KivStd/styles/KivStyleNumeric2.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/AWorkerControl.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/ObjectMessages.h"
#include "Kivlang/tests/FileTestSupport.h"
#include "core/CrashHandler.h"
#include "core/ProductVersionInfo.h"

#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolButton>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// These tests run the engine fixture's application, worker and main window: a test writes a small
// model into its own folder, loads it, and then reads the outcome from the settings root, the
// model toolbar, the Tools menu, the log or the recorded message boxes. The remembered tool key,
// the last-error hook and the plug-in service's patience belong to the process rather than to a
// window, so the tests that change them also set them back. Timer ticks are made by calling
// TimerProc directly, which spares the tests the real periods.
extern char** environ;

namespace {

using enginetest::EngineTest;
using enginetest::PumpUntil;

// --- The language application ------------------------------------------------------------------

TEST_F(EngineTest, AFreshSettingsRootHoldsTheChartDefaults) {
    auto* root = dynamic_cast<KivWinGUISettingsRoot*>(guiApp->GetSettingsRoot(true));
    ASSERT_NE(root, nullptr);
    // Both later calls must give back the object made by the first, whatever the flag, so the
    // defaults checked below belong to the one root that the application goes on using.
    EXPECT_EQ(guiApp->GetSettingsRoot(true), root);
    EXPECT_EQ(guiApp->GetSettingsRoot(false), root);
    const ZavuvSettingsKivChart_View& chart = *root->Chart;
    const KivChartAxisUnit& axis = *chart.Axis_Unit;
    // The values are set exactly (decimal constants stored as doubles), so they compare equal.
    struct Case {
        const char* member;
        // Switches are turned into 1.0 for on and 0.0 for off, and the remaining values are
        // doubles or are cast to double, so one exact comparison serves the whole table.
        // ShortenTitleOnOff, for example, is on, becomes 1.0 and is compared with 1.0.
        double value;
        double expected;
    };
    const Case cases[] = {
        {"Axis_Unit.TextSpace", axis.GetTextSpace().Data()[0], 0.03},
        {"Axis_Unit.TickInside", axis.GetTickInside().Data()[0], 0.0},
        {"Axis_Unit.TickOutside", axis.GetTickOutside().Data()[0], 0.025},
        {"GridLineStyle.RGB[0]", axis.GetGridLineStyle().GetRGB().Data()[0], 0.25},
        {"GridLineStyle.RGB[1]", axis.GetGridLineStyle().GetRGB().Data()[1], 0.25},
        {"GridLineStyle.RGB[2]", axis.GetGridLineStyle().GetRGB().Data()[2], 0.25},
        {"ShortenTitleOnOff", chart.ShortenTitleOnOff->IsOn() ? 1.0 : 0.0, 1.0},
        {"AbsAxis.Margin", chart.AbsAxis->Margin->Data()[0], 0.05},
        {"AbsAxis2.Margin", chart.AbsAxis2->Margin->Data()[0], 0.05},
        {"ValueAxis.Margin", chart.ValueAxis->Margin->Data()[0], 0.05},
        {"TextFont.Height", static_cast<double>(axis.GetTextFont().GetHeight().Data()[0]), 20.0},
        {"TextFont.Width", static_cast<double>(axis.GetTextFont().GetWidth().Data()[0]), 8.0},
        {"Visible", axis.GetVisible().IsOn() ? 1.0 : 0.0, 1.0},
        {"Divisions", static_cast<double>(axis.GetDivisions().Data()[0]), 5.0},
        {"AutoScale", axis.GetAutoScale().IsOn() ? 1.0 : 0.0, 1.0},
        {"NumberFormat.Digits", static_cast<double>(axis.GetNumberFormat().GetDigits().Data()[0]), 0.0},
        {"NumberFormat.Scale", axis.GetNumberFormat().GetScale().IsOn() ? 1.0 : 0.0, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value, c.expected) << c.member;
    // The font name is a string and does not fit the table of doubles, so it is compared on its
    // own.
    EXPECT_STREQ(axis.GetTextFont().GetFontName().GetStringAt(0).GetString(), "Microsoft Sans Serif");
}

TEST_F(EngineTest, NoPluginIsActiveForAnUnknownIdAndNothingIsLogged) {
    // The whole log is kept and compared afterwards, so a line of any wording written by either
    // query fails the test. The empty id takes the same path as an unknown one: the answer is
    // false, without a message.
    const std::string before = log.Text();
    EXPECT_FALSE(guiApp->isPluginActive("3f2a0000-no-such-plugin"));
    EXPECT_FALSE(guiApp->isPluginActive(""));
    EXPECT_EQ(log.Text(), before);
}

TEST_F(EngineTest, EveryLoadGetsTheProductsDefinitions) {
    // The model uses the three constants without defining them, so the load can only succeed when
    // the application supplies them.
    filetest::WriteFile(folder / "defs.kiv", "Main = {\n"
                                             "  KivVar V1 = KIVANO_V1;\n"
                                             "  KivVar V2 = KIVANO_V2;\n"
                                             "  KivVar V3 = KIVANO_V3;\n"
                                             "};\n");
    ASSERT_TRUE(Load((folder / "defs.kiv").string())) << log.Text();
    const ProductVersionInfo& version = GetProductVersionInfo();
    const int expected[] = {version.major, version.minor, version.patch};
    const char* names[] = {"V1", "V2", "V3"};
    for (int i = 0; i < 3; ++i) {
        // The path is relative to the main folder, hence "V1" and not "Main.V1". The cast gives
        // null both for a missing member and for one of another type, so the assertion has to come
        // before Data() is read.
        auto* value = dynamic_cast<KivVar*>(worker->GetMainFolder()->FindMemberPath(names[i]));
        ASSERT_NE(value, nullptr) << names[i];
        EXPECT_EQ(value->Data()[0], expected[i]) << names[i];
    }
}

TEST_F(EngineTest, DisplayLastErrorShowsTheSystemsTextOnlyWhenAsked) {
    InstallDesktopDisplayLastErrorHook();
    MessageBoxRecorder boxes;
    errno = 0;
    // The parent folder does not exist, so the open fails and sets errno. Nothing that could
    // change errno may be put between this call and the first DisplayLastError, because the
    // expected text is made from the value this failure left.
    ASSERT_EQ(::open((folder / "missing" / "file.txt").c_str(), O_RDONLY), -1);
    // Copied at once, since the calls that follow may overwrite errno before the expected text is
    // built.
    const int failure = errno;
    DisplayLastError("The extension could not be read.", "Function extension", true);
    DisplayLastError("The extension could not be read.", "Function extension", false);
    // The hook is taken out before the assertion on the number of boxes, because a failed ASSERT
    // leaves the test at once and would keep the hook installed for later tests.
    InstallDisplayLastErrorHook(nullptr);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].text,
              std::string("The extension could not be read.\n\n") + std::strerror(failure));
    EXPECT_EQ(boxes.Boxes()[0].caption, "Function extension");
    EXPECT_EQ(boxes.Boxes()[0].icon, MessageBoxIcon::Error);
    EXPECT_EQ(boxes.Boxes()[1].text, "The extension could not be read.");
}

TEST_F(EngineTest, DisplayLastErrorFromAnotherThreadReturnsAndShowsTheBoxOnTheGuiThread) {
    InstallDesktopDisplayLastErrorHook();
    MessageBoxRecorder boxes;
    // This local thread hides the fixture's worker for the rest of the test. Its last argument is
    // false, so the box is expected to hold the bare message without a system text.
    std::thread worker(
        [] { DisplayLastError("The plugin Echo returned a non-zero error code: 1", "Plugin Error", false); });
    worker.join(); // it returned without the box
    // The join has finished and no event loop has run since, so a box recorded by now would have
    // been shown from the calling thread.
    EXPECT_TRUE(boxes.Boxes().empty());
    // The application's idle passes run its tasks when its event loop waits.
    QEventLoop loop;
    // The recorder gives no signal when a box arrives, so the loop is left by looking every 5 ms.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!boxes.Boxes().empty())
            loop.quit();
    });
    poll.start(5);
    // If no box ever comes, this ends the loop after the hang guard's time, and the size assertion
    // below reports the failure instead of the test hanging.
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(kiv_test::kHangGuard), &loop,
                       &QEventLoop::quit);
    loop.exec();
    InstallDisplayLastErrorHook(nullptr);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "The plugin Echo returned a non-zero error code: 1");
    EXPECT_EQ(boxes.Boxes()[0].caption, "Plugin Error");
    EXPECT_EQ(boxes.Boxes()[0].icon, MessageBoxIcon::Error);
}

// --- The operations panes ------------------------------------------------------------------------

// A chain of jobs as the engine keeps them: `GetPrevious` leads to the newer job.
struct ChainedJob final : IKivano::IWorkerControl {
    std::string text;
    // Both links are plain pointers into the test's own array and own nothing. Null marks the end
    // of the chain in that direction.
    ChainedJob* newer = nullptr;
    ChainedJob* older = nullptr;
    ACollectedStr GetDescription() const override { return ACollectedStr::Collect(text); }
    IKivano::IWorkerControl* GetNext() const override { return older; }
    IKivano::IWorkerControl* GetPrevious() const override { return newer; }
    // From here on the answers are fixed neutral values. The lines the test expects come from the
    // text alone, and their order from the two links.
    KivObject* GetObject() const override { return nullptr; }
    std::int32_t GetFlag() const override { return 0; }
    std::int32_t GetStep() const override { return 0; }
    void SetStep(std::int32_t) override {}
    void ResetStep() override {}
    void SetStepText(std::string) override {}
    std::ostream& WriteStepPath(std::ostream& out) const override { return out; }
    void SetStepCount(std::int32_t) override {}
    void ClearStepCount() override {}
    std::int32_t GetStepCount() const override { return 0; }
};

TEST_F(EngineTest, TheJobListFollowsTheChainAndThePanesFillThemselves) {
    auto* report = dynamic_cast<OperationReportPane*>(frame->GetPane(OperationReportPaneId));
    auto* operations = dynamic_cast<OperationsPane*>(frame->GetPane(OperationsPaneId));
    ASSERT_NE(report, nullptr);
    ASSERT_NE(operations, nullptr);
    COperationsList& list = *report->GetList();
    ChainedJob jobs[3];
    // Links the first `count` jobs and returns the oldest, or null for an empty chain. With count
    // 3, job 0 leads to job 1 and job 1 to job 2 through `newer`, and job 2 ends the chain. All
    // three jobs are rewritten on each call, so with count 1 job 0 loses its link to job 1 and the
    // former longer chain can no longer be reached from it.
    const auto chain = [&jobs](int count, const char* state) {
        for (int i = 0; i < 3; ++i) {
            jobs[i].text = "job " + std::to_string(i) + " : " + state;
            jobs[i].newer = i + 1 < count ? &jobs[i + 1] : nullptr;
            jobs[i].older = i > 0 ? &jobs[i - 1] : nullptr;
        }
        return count > 0 ? &jobs[0] : nullptr;
    };
    const auto lines = [&list] {
        std::vector<std::string> texts;
        for (int i = 0; i < list.count(); ++i)
            texts.push_back(list.item(i)->text().toStdString());
        return texts;
    };
    struct Case {
        int jobs;
        const char* state;
        std::vector<std::string> expected;
        bool keepsFirstItem;
    };
    // The rows run in this order on one list, each starting from what the row before left: empty,
    // first line added, grown to three, shrunk to one, emptied. Reordering them changes which rows
    // can keep their first item.
    const Case cases[] = {
        {0, "Idle", {}, false},
        {1, "Running", {"job 0 : Running"}, false},
        {3, "Paused", {"job 0 : Paused", "job 1 : Paused", "job 2 : Paused"}, true},
        {1, "Done", {"job 0 : Done"}, true},
        {0, "Idle", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.jobs) + c.state);
        // Null while the list is empty. The refill may delete the item, so the pointer is only
        // compared afterwards and never followed.
        QListWidgetItem* first = list.item(0);
        list.Refill(chain(c.jobs, c.state));
        EXPECT_EQ(lines(), c.expected);
        if (c.keepsFirstItem) {
            EXPECT_EQ(list.item(0), first); // line 0 rewritten in place
        }
    }
    // The engine's own chain: no job before a load.
    list.Refill(worker);
    EXPECT_EQ(list.count(), 0);
    // Both contents fill their panes.
    frame->resize(1400, 900);
    frame->show();
    ASSERT_TRUE(PumpUntil([&] { return report->isVisible() || !report->isHidden(); }));
    EXPECT_EQ(report->widget(), &list);
    EXPECT_EQ(operations->widget(), operations->GetOperationTree());
    EXPECT_EQ(operations->GetOperationTree()->objectName().toStdString(), "COperationTreeView");
}

// --- The model's plug-ins ------------------------------------------------------------------------

class ToolsTest : public EngineTest {
protected:
    void SetUp() override {
        // A key left by an earlier test with the same plug-ins would make the first load look
        // unchanged. The toolbar would then not be built, and the build count of 1 that the tests
        // expect would stay 0.
        RememberedToolKey().clear(); // the process's key, as at start
        EngineTest::SetUp();
        QImage icon(16, 16, QImage::Format_ARGB32);
        icon.fill(Qt::red);
        // Only the viewer gets an icon file with the same base name as its script, and so only its
        // toolbar entry is expected to carry an icon.
        ASSERT_TRUE(icon.save(QString::fromStdString((folder / "viewer.ico").string()), "ICO"));
        for (const char* file : {"viewer.py", "calc.py", "hidden.py"})
            filetest::WriteFile(folder / file, "print('tool')\n");
        // The three plug-ins cover different cases: one with an icon, one that asks for icon only
        // but has no icon and so must fall back to its text, and one kept off the toolbar.
        filetest::WriteFile(folder / "tools.kiv",
                            "Main = {\n"
                            "  KivGUIPlugin Viewer = { PluginFile = \"viewer.py\"; DisplayName = \"Viewer\";"
                            " ToolTip = \"Shows the model\"; };\n"
                            "  KivGUIPlugin Calc = { PluginFile = \"calc.py\"; DisplayName = \"Calc\";"
                            " ToolTip = \"Calculates\"; ShowToolbarIconOnly = On; };\n"
                            "  KivGUIPlugin Hidden = { PluginFile = \"hidden.py\"; DisplayName = \"Hidden\";"
                            " ToolTip = \"Hidden tool\"; ExcludeFromToolBar = On; };\n"
                            "};\n");
        filetest::WriteFile(folder / "plain.kiv", "Main = { KivVar value = 1; };\n");
    }
    void TearDown() override {
        EngineTest::TearDown();
        // Cleared again so that later tests in this process, which may use another fixture, do not
        // start with the key of this test's model.
        RememberedToolKey().clear();
    }
    QToolButton* Button(int command) const { return frame->GetModelToolBar()->GetButton(command); }
    // Searches the bar's actions by the command number kept in their data and returns the first
    // match, or null. Unlike a lookup of buttons, it also finds an action that is on the bar but
    // not visible, as the excluded plug-in's is. An action without data reads as 0, so 0 is no
    // usable command here.
    QAction* Action(int command) const {
        for (QAction* action : frame->GetModelToolBar()->actions())
            if (action->data().toInt() == command)
                return action;
        return nullptr;
    }
};

TEST_F(ToolsTest, TheModelToolbarShowsTheModelsPlugins) {
    ToolBar& bar = *frame->GetModelToolBar();
    ASSERT_TRUE(Load((folder / "tools.kiv").string())) << log.Text();
    EXPECT_EQ(frame->GetToolsToolBarBuildCount(), 1);
    EXPECT_FALSE(bar.isHidden());
    auto* label = dynamic_cast<ToolBarLabelButton*>(Action(ToolsLabelCommand));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetText().toStdString(), "Active Tools: ");
    struct Case {
        int command;
        const char* text;
        const char* tip;
        bool icon;
        Qt::ToolButtonStyle style;
        bool visible;
    };
    // Commands count up from 33100 in the order of the model's declarations. The hidden plug-in
    // still takes its number, 33102, so the bar and the Tools menu agree on the numbers. Its
    // button style is not compared, because the loop looks at buttons only for visible entries.
    const Case cases[] = {
        {33100, "Viewer", "Shows the model", true, Qt::ToolButtonTextBesideIcon, true},
        {33101, "Calc", "Calculates", false, Qt::ToolButtonTextOnly, true},
        {33102, "Hidden", "Hidden tool", false, Qt::ToolButtonTextOnly, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        QAction* action = Action(c.command);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text().toStdString(), c.text);
        // The tip has to begin with the model's text; position 0 leaves room for more text after
        // it.
        EXPECT_EQ(action->toolTip().toStdString().find(c.tip), 0u);
        EXPECT_EQ(!action->icon().isNull(), c.icon);
        EXPECT_EQ(action->isVisible(), c.visible);
        if (c.visible) {
            ASSERT_NE(Button(c.command), nullptr);
            EXPECT_EQ(Button(c.command)->toolButtonStyle(), c.style);
        }
    }

    // The same model again: the same plug-ins, no rebuild.
    ASSERT_TRUE(Load((folder / "tools.kiv").string()));
    EXPECT_EQ(frame->GetToolsToolBarBuildCount(), 1);

    // The Tools menu lists all three after its own entries.
    QMenu* tools = nullptr;
    for (QMenu* menu : frame->menuBar()->findChildren<QMenu*>())
        for (QAction* action : menu->actions())
            if (action->data().toInt() == ToolsMenuCommand)
                tools = menu;
    ASSERT_NE(tools, nullptr);
    // The signal is what Qt sends before a menu opens, so the entries are filled without showing
    // the menu. The second round proves that the plug-in entries are replaced: appending them
    // would give six instead of three.
    for (int opening = 0; opening < 2; ++opening) {
        emit tools->aboutToShow();
        std::vector<std::string> entries;
        for (QAction* action : tools->actions())
            if (action->data().toInt() >= FirstPluginCommand)
                entries.push_back(std::to_string(action->data().toInt()) + " " +
                                  action->text().toStdString());
        EXPECT_EQ(entries, (std::vector<std::string>{"33100 Viewer", "33101 Calc", "33102 Hidden"}));
    }

    // After a reload a button starts the plug-in of the same name (no local service listens
    // here, so the start says so and runs nothing); a name that is no plug-in does nothing.
    const std::chrono::milliseconds patience = GetPluginServicePatience();
    // With no patience the start gives up at once instead of waiting for a service that will not
    // come. The former value is put back below, since the setting outlives this test.
    SetPluginServicePatience(std::chrono::milliseconds(0));
    WithdrawPluginService();
    const std::string refusal = "Failed to start plugin: Calc";
    // The log already holds the output of the loads, so the check is for one more refusal than
    // before and not for a fixed number.
    const int refusals = log.Count(refusal);
    ASSERT_NE(Action(33101), nullptr);
    Action(33101)->trigger();
    EXPECT_EQ(log.Count(refusal), refusals + 1) << log.Text();
    MakeStartPluginAction(guiApp, "Main.NoSuchTool")();
    // The shorter text would count a failed start under any name, so an unchanged total shows that
    // the unknown name produced no refusal either.
    EXPECT_EQ(log.Count("Failed to start plugin"), refusals + 1);
    SetPluginServicePatience(patience);

    // A model without plug-ins: the disabled "none" label, the bar hidden.
    ASSERT_TRUE(Load((folder / "plain.kiv").string()));
    EXPECT_EQ(frame->GetToolsToolBarBuildCount(), 2);
    auto* none = dynamic_cast<ToolBarLabelButton*>(Action(ToolsLabelCommand));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->GetText().toStdString(), "Active Tools: none");
    EXPECT_FALSE(none->isEnabled());
    EXPECT_TRUE(bar.isHidden());
    // Only the label is left, so the three plug-in actions were removed from the bar and not
    // merely hidden with it.
    EXPECT_EQ(bar.actions().size(), 1);
}

// The process remembers the plug-ins the toolbar was built for, not each main window: a new main
// window that receives a load of the same plug-ins keeps its toolbar as it is.
TEST_F(ToolsTest, TheProcessRemembersThePluginsTheToolbarWasBuiltFor) {
    ASSERT_TRUE(Load((folder / "tools.kiv").string())) << log.Text();
    EXPECT_EQ(frame->GetToolsToolBarBuildCount(), 1);
    EXPECT_FALSE(RememberedToolKey().empty());
    EXPECT_EQ(RememberedToolKey(), MakeToolKey(guiApp));
    // The application must let go of the window before it is destroyed, or it would keep a pointer
    // to a dead window until MakeFrame provides the next one.
    qt->SetMainWindow(nullptr);
    frame.reset();
    MakeFrame();
    ASSERT_TRUE(Load((folder / "tools.kiv").string()));
    // The count belongs to the window and starts at 0 in the new one, while the key belongs to the
    // process and still matches this model. The load therefore builds nothing here.
    EXPECT_EQ(frame->GetToolsToolBarBuildCount(), 0);
    // Other plug-ins (here none) rebuild it, once.
    ASSERT_TRUE(Load((folder / "plain.kiv").string()));
    EXPECT_EQ(frame->GetToolsToolBarBuildCount(), 1);
    EXPECT_EQ(RememberedToolKey(), "");
    ASSERT_TRUE(Load((folder / "plain.kiv").string()));
    EXPECT_EQ(frame->GetToolsToolBarBuildCount(), 1);
}

TEST_F(ToolsTest, TimersEndWhenTheirCallableAnswersFalseAndAreNeverReentered) {
    int calls = 0;
    // The id 0 means not started, and 1000 is the period in milliseconds. The first call raises
    // calls to 1, and 1 < 1 is false, so a single tick ends this timer.
    TimerRequest once{0, [&calls] { return ++calls < 1; }, 1000};
    StartTimer(once);
    ASSERT_NE(once.timerId, 0);
    const int first = once.timerId;
    StartTimer(once);
    EXPECT_EQ(once.timerId, first); // running already
    EXPECT_TRUE(IsTimerRunning(first));
    // The tick is made by hand. No event loop runs in between, so the real timer cannot add a call
    // of its own to the count.
    TimerProc(first);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(IsTimerRunning(first));
    TimerProc(first); // no entry any more
    EXPECT_EQ(calls, 1);

    int inner = 0;
    TimerRequest busy;
    busy.periodMs = 1000;
    // The request is captured by reference because its id is only filled in by StartTimer, after
    // this callable has been made. The nested tick must be ignored: the first tick then leaves
    // inner at 1, and 1 < 2 keeps the timer. The second raises it to 2, and 2 < 2 ends it. Without
    // that protection the nested call would already raise inner to 2 during the first tick.
    busy.callable = [&] {
        ++inner;
        TimerProc(busy.timerId); // a tick that arrives while the callable runs
        return inner < 2;
    };
    StartTimer(busy);
    TimerProc(busy.timerId);
    EXPECT_EQ(inner, 1);
    EXPECT_TRUE(IsTimerRunning(busy.timerId));
    TimerProc(busy.timerId);
    EXPECT_EQ(inner, 2);
    EXPECT_FALSE(IsTimerRunning(busy.timerId));
}

TEST_F(ToolsTest, ThePluginPollRunsWhileAPluginRunsAndEndsAtTheFirstTickAfterItExits) {
    ASSERT_TRUE(Load((folder / "tools.kiv").string())) << log.Text();
    const std::vector<KivGUIPlugin*>& plugins = guiApp->GetGUIPlugins();
    ASSERT_EQ(plugins.size(), 3u);
    EXPECT_EQ(guiApp->FindGUIPlugin(plugins[1]->GetPluginId()), plugins[1]);
    // With exec the shell is replaced by sleep, so the spawned process id is that of the sleeping
    // program itself and the later signal reaches it directly. The 300 seconds merely have to
    // outlast the test.
    const char* arguments[] = {"/bin/sh", "-c", "exec sleep 300", nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(arguments), environ),
              0);
    // Registers the child under the second plug-in's id, which makes that plug-in count as active
    // although its script was never started.
    ASSERT_TRUE(RunningPlugins::Instance().Add(plugins[1]->GetPluginId(), child));
    EXPECT_TRUE(guiApp->isPluginActive(plugins[1]->GetPluginId()));

    // Taken by reference, so that the id StartTimer writes into the request is the one used for
    // the ticks below.
    TimerRequest& poll = PluginPollTimer(guiApp);
    EXPECT_EQ(poll.periodMs, 5000);
    StartTimer(poll);
    for (int tick = 0; tick < 3; ++tick) {
        TimerProc(poll.timerId);
        EXPECT_TRUE(IsTimerRunning(poll.timerId)) << tick;
    }
    // Ended as a user ends it (an end by SIGINT is no failure, so nothing is shown or re-launched).
    ASSERT_EQ(kill(child, SIGINT), 0);
    // Until the child has exited (left for the register to collect).
    siginfo_t info{};
    // Blocks until the child has exited; otherwise the next tick could come too early and still
    // find it running. WNOWAIT leaves the exit status in place, because a child already collected
    // here could not be waited for again by the register.
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    TimerProc(poll.timerId);
    EXPECT_FALSE(IsTimerRunning(poll.timerId));
    EXPECT_FALSE(guiApp->isPluginActive(plugins[1]->GetPluginId()));
}

// A Kivano message that a window throws while it hears that a load ended (a chart whose series the
// model does not give) reaches the log, and with it the output pane, as the engine's messages do;
// no box waits for the user and the window goes on. A message that nothing caught at all comes in a
// box and reaches the log too.
TEST_F(EngineTest, AMessageThrownByAWindowAtTheEndOfALoadReachesTheLog) {
    MessageBoxRecorder boxes;
    filetest::WriteFile(folder / "m.kiv", "Main = {\n  KivVar a = 1;\n};\n");
    const auto fail = [](const char* text) {
        KivErrorInObject_IncompleteCodedError(&KivlangApp::GetApp()->GetMainFolder(), text,
                                              AUsrIO::FatalError)
            .Report(__FILE__, __LINE__);
    };
    // Only the address of this variable is used: it stands for the window as the listener's
    // identity.
    int window = 0;
    UpdateController listener;
    int loadEnds = 0;
    listener.AddListener(&window, [&](const void*, std::int64_t hint, void* object) {
        // The notification type is a set of bits, so the end of a load is tested with a mask.
        // Other notifications are passed over and neither count nor throw.
        if ((GetWorkerNotifyType(hint, object) & WorkerNotification::LoadEnd) == 0)
            return;
        // Counted before the failure is raised, since the exception leaves the listener and
        // nothing after that call would run.
        ++loadEnds;
        fail("The window cannot show this model.");
    });
    ASSERT_TRUE(Load((folder / "m.kiv").string())) << log.Text();
    EXPECT_EQ(loadEnds, 1);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
    EXPECT_EQ(log.Count("The window cannot show this model."), 1) << log.Text();
    // The window still hears the next load's end.
    ASSERT_TRUE(Load((folder / "m.kiv").string())) << log.Text();
    EXPECT_EQ(loadEnds, 2);
    EXPECT_EQ(log.Count("The window cannot show this model."), 2) << log.Text();

    // The zero timer fires only once PumpUntil runs the event loop, so the message is thrown from
    // an event and not inside a load's notification. That is why it ends in a box here, while the
    // listener's message went to the log alone.
    QTimer::singleShot(0, qt.get(), [&] { fail("Nothing caught this."); });
    ASSERT_TRUE(PumpUntil([&] { return !boxes.Boxes().empty(); }));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    // The box may put more around the message, so the text is searched for and not compared as a
    // whole.
    EXPECT_NE(boxes.Boxes()[0].text.find("Nothing caught this."), std::string::npos) << boxes.Boxes()[0].text;
    EXPECT_EQ(log.Count("Nothing caught this."), 1) << log.Text();
}

} // namespace
