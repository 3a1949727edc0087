// The main window built offscreen: its status line, toolbars and their rows, the panes in their
// default places, the View menu, the failures of pane creation, the broadcast of hints, the
// description of a job stack, and the window on the application's idle passes.

#include "gui/app/CKivanoApp.h"
#include "gui/app/CMainFrame.h"
#include "gui/kit/CMFCVisualManagerZRT.h"
#include "gui/kit/COperationToolBar.h"
#include "gui/kit/CommandIds.h"
#include "gui/kit/CommandTable.h"
#include "gui/kit/DockablePaneWnd.h"
#include "gui/kit/Messages.h"
#include "gui/kit/ToolBar.h"
#include "gui/tests/GuiTestSupport.h"
#include "gui/tests/kit/FrameTestSupport.h"

#include "KivGUIPlugin/KivGUIPlugin.h"
#include "KivGUIPlugin/RunningPlugins.h"
#include "Kivlang/AWorker.h"
#include "Kivlang/AWorkerControl.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/KivSettingsLogging.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivlangSettingsRoot.h"
#include "core/LogSystem.h"
#include "core/ProductVersionInfo.h"
#include "core/tests/Eventually.h"

#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <csignal>
#include <map>
#include <set>
#include <spawn.h>
#include <string>
#include <vector>

// The tests build the main window and read back what a user or another part of the program would
// see: bars, panes, menus, hints and status text. MainFrameTest makes frames without an
// application object and calls their idle function by hand. BroadcastTest adds a language
// application and an engine, for the hints, plug-in processes, component classes and job
// descriptions. The last test puts the frame on a real CKivanoApp and lets that object's idle
// passes drive it. The environment declared here is handed to the process that the plug-in test
// starts.
extern char** environ;

namespace {

// Creates frames of a chosen client size. The size matters because the left pane group takes its
// width from it when the frame is created.
class MainFrameTest : public frametest::WidgetTest {
protected:
    std::unique_ptr<CMainFrame> MakeFrame(QSize client = QSize(1280, 800)) {
        auto frame = std::make_unique<CMainFrame>();
        // EXPECT and not ASSERT, since the fatal form returns without a value and cannot be used
        // in a function that returns one.
        EXPECT_TRUE(frame->Create(client));
        return frame;
    }
};

// Flattens a list of actions to their texts in order, with "|" for a separator, so that a whole
// menu bar compares in one step.
std::vector<QString> ActionTexts(const QList<QAction*>& actions) {
    std::vector<QString> texts;
    for (const QAction* action : actions)
        texts.push_back(action->isSeparator() ? QString("|") : action->text());
    return texts;
}

TEST_F(MainFrameTest, CreationBuildsTheBarsInTheirPlaces) {
    std::unique_ptr<CMainFrame> frame = MakeFrame();
    frame->show();
    // Positions and widths are final only after the window has been laid out and exposed, so the
    // geometry checks below must stay behind this wait. The limit is 60 seconds.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get(), 60000));

    // The status line: 250 pixels, then the stretching pane, both in the status bar's colour.
    QLabel* pane0 = frame->GetStatusPane(0);
    QLabel* pane1 = frame->GetStatusPane(1);
    EXPECT_EQ(pane0->objectName(), "4951");
    EXPECT_EQ(pane1->objectName(), "4952");
    EXPECT_EQ(pane0->width(), 250);
    EXPECT_GT(pane1->width(), frame->width() / 2);
    for (QLabel* pane : {pane0, pane1})
        EXPECT_EQ(pane->palette().color(QPalette::Window), CMFCVisualManagerZRT::StatusBarColor());

    // The main toolbar in resource order, without print, about and property window.
    ToolBar* main = frame->GetMainToolBar();
    EXPECT_EQ(
        main->GetCommandIds(),
        (std::vector<int>{CommandId::FileNewFromTemplate, CommandId::FileNewInclude, CommandId::FileOpen,
                          CommandId::FileSave, CommandId::FileSaveAll, 0, CommandId::EditCut,
                          CommandId::EditCopy, CommandId::EditPaste, 0, CommandId::KivanoAssistant,
                          CommandId::FindInFiles, 0, CommandId::Layouts, 0, CommandId::LoadModel}));
    QToolButton* layouts = main->GetButton(CommandId::Layouts);
    ASSERT_NE(layouts, nullptr);
    ASSERT_NE(layouts->defaultAction()->menu(), nullptr);
    std::vector<std::pair<int, QString>> items;
    // Each layout entry carries its command id as the action's data, which is read here together
    // with the text.
    for (QAction* item : layouts->defaultAction()->menu()->actions())
        items.emplace_back(item->data().toInt(), item->text());
    EXPECT_EQ(items, (std::vector<std::pair<int, QString>>{{CommandId::SwitchToStandardLayout, "Standard"},
                                                           {CommandId::SwitchToCompactLayout, "Compact"},
                                                           {CommandId::SwitchToTiledLayout, "Tiled"}}));
    // With an instant popup a press on the button opens the menu at once; the button triggers no
    // action of its own.
    EXPECT_EQ(layouts->popupMode(), QToolButton::InstantPopup);
    QToolButton* load = main->GetButton(CommandId::LoadModel);
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->text(), " Load");
    EXPECT_EQ(load->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_FALSE(load->icon().isNull());
    // Pressing it runs the Load Model command.
    int loads = 0;
    // A counter serves as the command's handler, so the click needs no model. One click must count
    // exactly once, which also shows that the button and the command share one action.
    SetCommandHandler(*frame->GetCommands()->GetAction(CommandId::LoadModel), [&loads] { ++loads; });
    load->click();
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(frame->GetScriptToolBar()->GetCommandIds(),
              (std::vector<int>{CommandId::CommentSelection, CommandId::UncommentSelection,
                                CommandId::FormatSelection, 0, CommandId::LocateInFilesTree,
                                CommandId::FindInModelTree}));

    // "Execute " beside the run button; "Replay: " heads the replay buttons.
    COperationToolBar* execute = frame->GetExecuteOperationToolBar();
    EXPECT_EQ(execute->GetVisibleCommandIds(),
              (std::vector<int>{CommandId::OperationBarOperationTree, CommandId::OperationBarOperation,
                                CommandId::OperationBarExecute, CommandId::OperationBarStep,
                                CommandId::OperationBarReset}));
    EXPECT_EQ(execute->GetButton(CommandId::OperationBarExecute)->text(), "Execute ");
    EXPECT_EQ(execute->GetButton(CommandId::OperationBarExecute)->toolButtonStyle(),
              Qt::ToolButtonTextBesideIcon);
    COperationToolBar* replayOperation = frame->GetReplayOperationToolBar();
    EXPECT_EQ(replayOperation->GetVisibleCommandIds(),
              (std::vector<int>{CommandId::ToolBarLabel, CommandId::OperationBarReplayReset,
                                CommandId::OperationBarReplayBackward, CommandId::OperationBarReplay,
                                CommandId::OperationBarReplayForward}));
    auto* replayLabel = replayOperation->findChild<QLabel*>("label1600");
    ASSERT_NE(replayLabel, nullptr);
    EXPECT_EQ(replayLabel->text(), "Replay: ");

    // The model toolbar starts hidden with its disabled label.
    ToolBar* model = frame->GetModelToolBar();
    EXPECT_FALSE(model->isVisible());
    EXPECT_TRUE(model->GetKeepEnabledStates());
    // Fatal on purpose: the next checks index the first action.
    ASSERT_EQ(model->actions().size(), 1);
    EXPECT_FALSE(model->actions()[0]->isEnabled());
    EXPECT_EQ(model->actions()[0]->text(), "Model: no model loaded");

    // Six toolbars with their titles, in three rows: main and execute; script, replay operation and
    // replay; model.
    std::map<QString, QString> titles;
    // Direct children only: toolbars that sit inside panes would otherwise join the list. The map
    // sorts by object name, so the order in which the bars were made plays no part.
    for (ToolBar* bar : frame->findChildren<ToolBar*>(QString(), Qt::FindDirectChildrenOnly))
        titles[bar->objectName()] = bar->windowTitle();
    EXPECT_EQ(titles, (std::map<QString, QString>{{"ToolBar127", "Kivano Toolbar"},
                                                  {"ToolBar193", "Kivano Script Toolbar"},
                                                  {"ToolBar125", "Kivano Execute Operation Toolbar"},
                                                  {"ToolBar122", "Kivano Replay Operation Toolbar"},
                                                  {"ToolBar142", "Kivano Replay Toolbar"},
                                                  {"ToolBar195", "Kivano Model Toolbar"}}));
    for (ToolBar* bar : std::initializer_list<ToolBar*>{main, execute, frame->GetScriptToolBar(),
                                                        replayOperation, frame->GetReplayToolBar(), model})
        EXPECT_EQ(frame->toolBarArea(bar), Qt::TopToolBarArea) << bar->windowTitle().toStdString();
    // A break before a bar starts a new row. Only script and model have one, which gives the three
    // rows; the positions below confirm the first two, while the model bar is hidden and has no
    // place to compare.
    EXPECT_FALSE(frame->toolBarBreak(main));
    EXPECT_FALSE(frame->toolBarBreak(execute));
    EXPECT_TRUE(frame->toolBarBreak(frame->GetScriptToolBar()));
    EXPECT_FALSE(frame->toolBarBreak(replayOperation));
    EXPECT_FALSE(frame->toolBarBreak(frame->GetReplayToolBar()));
    EXPECT_TRUE(frame->toolBarBreak(model));
    EXPECT_EQ(main->y(), execute->y());
    EXPECT_LT(main->x(), execute->x());
    EXPECT_EQ(frame->GetScriptToolBar()->y(), replayOperation->y());
    EXPECT_LT(frame->GetScriptToolBar()->x(), replayOperation->x());
    EXPECT_LT(replayOperation->x(), frame->GetReplayToolBar()->x());
    EXPECT_GT(frame->GetScriptToolBar()->y(), main->y());

    // `panes`: the three code-built toolbars, then the 27 panes in the order of creation.
    ASSERT_EQ(frame->panes.size(), 30u);
    EXPECT_EQ(frame->panes[0], execute);
    EXPECT_EQ(frame->panes[1], replayOperation);
    EXPECT_EQ(frame->panes[2], frame->GetReplayToolBar());
    const std::vector<PaneSpec>& table = MainFramePaneTable();
    // The offset of 3 skips the toolbars: the table's first entry is panes[3] and its last, number
    // 26, is panes[29]. The table's order must therefore stay the order of creation.
    for (std::size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(frame->panes[i + 3]->objectName().toStdString(), "Pane" + std::to_string(table[i].id));
    // The lists hold the panes by their number on screen less one, so index 3 is "Model View 4"
    // with id 2004 and index 0 of the charts is "Chart 1" with id 3001.
    ASSERT_EQ(frame->modelViewPanes.size(), 4u);
    ASSERT_EQ(frame->chartPanes.size(), 4u);
    EXPECT_EQ(frame->modelViewPanes[3]->GetId(), 2004);
    EXPECT_EQ(frame->chartPanes[0]->GetId(), 3001);

    // The editor documents: closable, movable tabs.
    EXPECT_EQ(frame->GetDocumentArea()->viewMode(), QMdiArea::TabbedView);
    EXPECT_TRUE(frame->GetDocumentArea()->tabsClosable());
    EXPECT_TRUE(frame->GetDocumentArea()->tabsMovable());
    EXPECT_EQ(frame->windowTitle(), "Kivano");
}

TEST_F(MainFrameTest, SavedStateRestoresPanesAndKeepsTheCodeBuiltButtonsWorking) {
    std::unique_ptr<CMainFrame> first = MakeFrame();
    first->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first.get(), 60000));
    // Each of the three changes goes against the default: 154 starts shown, 175 and the model
    // toolbar start hidden. A restore that did nothing would therefore fail the checks below.
    first->GetPane(154)->hide();
    first->GetPane(175)->show();
    first->GetModelToolBar()->show();
    // Qt stores bars and docks under their object names, so a name that differs between two
    // frames, or changes later, loses its saved place.
    const QByteArray state = first->saveState();
    // The first frame is gone before the second is made; the saved bytes are all that passes
    // between them.
    first.reset();

    std::unique_ptr<CMainFrame> second = MakeFrame();
    // Restored before the window is shown, as at a start. Qt answers false when it cannot use the
    // data.
    ASSERT_TRUE(second->restoreState(state));
    second->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second.get(), 60000));
    // Asks for the pane's own hidden flag, which does not depend on whether its parents are on
    // screen.
    EXPECT_TRUE(second->GetPane(154)->isHidden());
    EXPECT_FALSE(second->GetPane(175)->isHidden());
    EXPECT_TRUE(second->GetModelToolBar()->isVisible());
    auto* label = second->GetReplayOperationToolBar()->findChild<QLabel*>("label1600");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Replay: ");
    // The label, the Layouts menu and the Load button are built in code and are not part of the
    // saved state, so each is checked again after the restore.
    EXPECT_EQ(
        second->GetMainToolBar()->GetButton(CommandId::Layouts)->defaultAction()->menu()->actions().size(),
        3);
    int loads = 0;
    SetCommandHandler(*second->GetCommands()->GetAction(CommandId::LoadModel), [&loads] { ++loads; });
    second->GetMainToolBar()->GetButton(CommandId::LoadModel)->click();
    EXPECT_EQ(loads, 1);
}

TEST_F(MainFrameTest, CopyWalksTheRoutesNewestFirst) {
    std::unique_ptr<CMainFrame> frame = MakeFrame();
    // Declared before the two Messages objects because their handlers write to it by reference.
    std::vector<std::string> journal;
    Messages older;
    Messages newer;
    Messages::Add(older, WmCommand, IdEditCopy, [&journal](unsigned int) {
        journal.push_back("older");
        return 1;
    });
    // Registered second and so asked first. It returns 0, and the walk still goes on to the older
    // handler.
    Messages::Add(newer, WmCommand, IdEditCopy, [&journal](unsigned int) {
        journal.push_back("newer");
        return 0;
    });
    QAction* copy = frame->GetCommands()->GetAction(CommandId::EditCopy);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->shortcut(), QKeySequence("Ctrl+C"));
    copy->trigger();
    EXPECT_EQ(journal, (std::vector<std::string>{"newer", "older"}));
}

// The captions of the tab bar that holds the caption, its current one first.
std::vector<QString> TabGroupOf(const CMainFrame& frame, const QString& caption, QString& current) {
    // Qt makes the tab bars of grouped docks itself and gives no direct access to them, so all tab
    // bars below the frame are searched and the first one with the caption wins.
    for (QTabBar* bar : frame.findChildren<QTabBar*>()) {
        std::vector<QString> tabs;
        for (int i = 0; i < bar->count(); ++i)
            tabs.push_back(bar->tabText(i));
        if (std::find(tabs.begin(), tabs.end(), caption) != tabs.end()) {
            // Written only when a bar matches. Without a match the caller's string keeps its
            // earlier value and the returned list is empty.
            current = bar->tabText(bar->currentIndex());
            return tabs;
        }
    }
    return {};
}

TEST_F(MainFrameTest, PaneLayout) {
    // 2000 pixels are wide enough for the two-fifths rule to exceed the minimum: the left group
    // becomes 800, the number that rows of size 0 stand for.
    std::unique_ptr<CMainFrame> frame = MakeFrame(QSize(2000, 1000));
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get(), 60000));
    struct Row {
        const char* caption;
        int id;
        Qt::DockWidgetArea side;
        int size; // 0: the left group's width
        bool hidden;
    };
    const auto L = Qt::LeftDockWidgetArea, B = Qt::BottomDockWidgetArea, R = Qt::RightDockWidgetArea;
    // One row for each of the 27 panes, with the state of a frame that has no saved layout. A new
    // pane needs a row here and the count in the creation test raised.
    const std::vector<Row> rows = {
        {"Information", 164, L, 0, false},   {"Projects", 157, L, 220, false},
        {"Model", 159, L, 220, false},       {"Components", 175, L, 500, true},
        {"Muscles", 176, L, 500, true},      {"Segments", 178, L, 500, true},
        {"Kinematics", 177, L, 500, true},   {"Forces", 179, L, 500, true},
        {"Data Files", 180, L, 500, true},   {"Operations", 158, L, 220, false},
        {"Files", 160, L, 220, false},       {"Operation Status", 155, B, 200, false},
        {"Output", 154, B, 200, false},      {"Model View 1", 2001, L, 0, false},
        {"Model View 2", 2002, L, 0, false}, {"Model View 3", 2003, L, 0, true},
        {"Model View 4", 2004, L, 0, true},  {"Chart 1", 3001, L, 0, false},
        {"Chart 2", 3002, L, 0, false},      {"Chart 3", 3003, L, 0, true},
        {"Chart 4", 3004, L, 0, true},       {"Settings", 162, R, 700, false},
        {"Properties", 163, R, 700, false},  {"Data View", 169, R, 700, false},
        {"Functions", 168, R, 300, false},   {"Globals", 167, R, 300, false},
        {"Classes", 166, R, 300, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caption);
        DockablePaneBasicWnd* pane = frame->GetPane(row.id);
        ASSERT_NE(pane, nullptr);
        EXPECT_EQ(pane->windowTitle().toStdString(), row.caption);
        EXPECT_EQ(pane->objectName().toStdString(), "Pane" + std::to_string(row.id));
        EXPECT_EQ(frame->dockWidgetArea(pane), row.side);
        // The property keeps the size asked for at creation, not the one the layout arrived at, so
        // it compares exactly: 220 for "Projects", 800 for "Information".
        EXPECT_EQ(pane->property("initialSize").toInt(), row.size == 0 ? 800 : row.size);
        EXPECT_EQ(pane->isHidden(), row.hidden);
        EXPECT_FALSE(pane->isFloating());
    }
    QString current;
    const std::vector<QString> left = TabGroupOf(*frame, "Projects", current);
    // Compared as sets: membership of the group is the rule here, and the order of its tabs is
    // left open.
    EXPECT_EQ(std::set<QString>(left.begin(), left.end()),
              (std::set<QString>{"Projects", "Model", "Operations", "Files"}));
    EXPECT_EQ(current, "Operations");
    const std::vector<QString> views = TabGroupOf(*frame, "Information", current);
    EXPECT_EQ(std::set<QString>(views.begin(), views.end()),
              (std::set<QString>{"Information", "Model View 1", "Model View 2", "Chart 1", "Chart 2"}));
    EXPECT_EQ(current, "Information");
    // The hidden views and charts belong to the group of Information all the same.
    const QList<QDockWidget*> grouped = frame->tabifiedDockWidgets(frame->GetPane(164));
    for (int id : {2003, 2004, 3003, 3004})
        EXPECT_TRUE(grouped.contains(frame->GetPane(id))) << id;

    // "Operation Status" 250 wide with "Output" beside it on its right.
    DockablePaneBasicWnd* status = frame->GetPane(155);
    DockablePaneBasicWnd* output = frame->GetPane(154);
    // The dock layout may still be settling after the window is exposed, so the width is waited
    // for. The positions below are read after that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return status->width() == 250; }, 60000)) << status->width();
    EXPECT_EQ(status->y(), output->y());
    EXPECT_LT(status->x(), output->x());

    // The left group: two fifths of the client, at least 700.
    EXPECT_EQ(frame->GetLeftGroupWidth(), 800);
    EXPECT_EQ(LeftGroupWidth(1000), 700);
    EXPECT_EQ(LeftGroupWidth(2000), 800);
    // Two fifths of 1749 are 699.6, so the minimum still decides; from 1750 on the width grows
    // with the client.
    EXPECT_EQ(LeftGroupWidth(1749), 700);
    // 1000 pixels would give 400, so the minimum applies, and a model view pane takes the same 700
    // as its initial size.
    std::unique_ptr<CMainFrame> narrow = MakeFrame(QSize(1000, 700));
    EXPECT_EQ(narrow->GetLeftGroupWidth(), 700);
    EXPECT_EQ(narrow->GetPane(2001)->property("initialSize").toInt(), 700);
}

// The entries of a menu: "text=id", a submenu as its title with its entries in brackets.
std::vector<std::string> MenuEntries(const QMenu& menu) {
    std::vector<std::string> entries;
    for (const QAction* action : menu.actions()) {
        // Separators are tested first, as they have neither a submenu nor an id worth writing.
        if (action->isSeparator())
            entries.push_back("|");
        else if (action->menu() != nullptr) {
            // The function calls itself for the submenu. Every inner entry ends with ";", also the
            // last, so a submenu of two entries reads "Title[A=1;B=2;]". An action without data
            // would be written with "=0".
            std::string sub = action->text().toStdString() + "[";
            for (const std::string& entry : MenuEntries(*action->menu()))
                sub += entry + ";";
            entries.push_back(sub + "]");
        } else
            entries.push_back(action->text().toStdString() + "=" + std::to_string(action->data().toInt()));
    }
    return entries;
}

TEST_F(MainFrameTest, ViewMenuNamesThePanes) {
    std::unique_ptr<CMainFrame> frame = MakeFrame();
    QMenu* view = nullptr;
    // Menus are found by their full text, including the "&" of the access key.
    for (QAction* action : frame->menuBar()->actions())
        if (action->text() == "&View")
            view = action->menu();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(
        MenuEntries(*view),
        (std::vector<std::string>{
            "&Information=164", "&Data View=169", "Output=154", "&Files=160", "&Model=159", "&Components=175",
            "Preselected Component &Trees[M&uscles=176;&Kinematics=177;&Segments=178;&Forces=179;&Data "
            "Files=180;]",
            "&Model views[Model View &1=2001;Model View &2=2002;Model View &3=2003;Model View &4=2004;]",
            "Ch&arts[Chart &1=3001;Chart &2=3002;Chart &3=3003;Chart &4=3004;]", "Functions=168",
            "Globals=167", "Classes=166",
            "Other Windows[Projects=157;Operations=158;Operation Status=155;Properties=163;]"}));
    // Pane 162, "Settings", must have no entry in this menu. The search goes down through nested
    // children, so actions owned by submenus are looked at too.
    for (QAction* action : view->findChildren<QAction*>())
        EXPECT_NE(action->data().toInt(), 162);
    // The menus in their order.
    EXPECT_EQ(ActionTexts(frame->menuBar()->actions()),
              (std::vector<QString>{"&File", "&Edit", "&View", "&Operation", "&Tools", "&Window", "&Help"}));
    // A menu runs the updates of its commands when it opens.
    int updates = 0;
    // The callback counts its runs, which separates "the menu ran the update" from "the state
    // happened to be right already".
    frame->GetCommands()->SetUpdateCallback(CommandId::ViewOutput, [&updates](QAction& action) {
        ++updates;
        // Must come before setChecked, as only checkable actions can be checked.
        action.setCheckable(true);
        action.setChecked(true);
    });
    // Sent by hand in place of opening the menu, which would put a popup on the screen. It must
    // run the update exactly once.
    emit view->aboutToShow();
    EXPECT_EQ(updates, 1);
    EXPECT_TRUE(frame->GetCommands()->GetAction(CommandId::ViewOutput)->isChecked());
    EXPECT_EQ(frame->GetMessageString(CommandId::LoadModel), "Load or reload the Model.");
    // Idle runs every update as well.
    frame->OnIdle();
    EXPECT_EQ(updates, 2);
    // A prompt can be set while the program runs, for an id whose text depends on the model, and
    // is then read back like the fixed ones.
    frame->SetCommandPrompt(1650, "Run the operation Main.Study.Kinematics");
    EXPECT_EQ(frame->GetMessageString(1650), "Run the operation Main.Study.Kinematics");
}

// A frame whose panes cannot all be made: the pane "Muscles", or the window of "Projects".
class FailingFrame : public CMainFrame {
public:
    // Takes the id of the pane to fail and the id of the pane whose window is to fail. 0 matches
    // no pane, so it switches that failure off.
    FailingFrame(int failPane, int failHosted) : m_failPane(failPane), m_failHosted(failHosted) {}

protected:
    DockablePaneBasicWnd* MakePane(const PaneSpec& spec) override {
        // Null is the way a pane reports that it could not be made; the other ids go to the real
        // function. This works because the panes are made in Create, not in the base constructor,
        // where an override would not be called yet.
        return spec.id == m_failPane ? nullptr : CMainFrame::MakePane(spec);
    }
    QWidget* MakeHostedWindow(const PaneSpec& spec, DockablePaneWnd* pane) override {
        // The pane itself exists by now; it is the window inside it that is missing, which leads
        // to a different message and function name.
        return spec.id == m_failHosted ? nullptr : CMainFrame::MakeHostedWindow(spec, pane);
    }

private:
    int m_failPane;
    int m_failHosted;
};

TEST_F(MainFrameTest, PaneCreationFailuresEndCreation) {
    struct Case {
        int failPane;
        int failHosted;
        std::string begins;
        std::string function;
    };
    const std::vector<Case> cases = {
        {176, 0, "Failed to create panel: Muscles", "CMainFrame::createDockablePane"},
        {0, 157, "Failed to create wrapped window: class CProjectTreeView",
         "CMainFrame::createAndWrapWindow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.begins);
        FailingFrame frame(c.failPane, c.failHosted);
        // Stays empty if Create does not throw, and the comparison with the expected head then
        // fails the test.
        std::string text;
        try {
            frame.Create();
        } catch (const ExceptionDecl<1>& error) {
            text = error.what();
        }
        const std::string head =
            c.begins + "\n\n\nDetailed information:\n" + GetVersionText(VersionFormatBuild) + "\n";
        // Fatal, because cutting the text at the head's length below is valid only if the text is
        // at least that long.
        ASSERT_EQ(text.substr(0, head.size()), head);
        const std::string rest = text.substr(head.size());
        const auto line = rest.find("\nLine:  ");
        ASSERT_NE(line, std::string::npos);
        EXPECT_NE(rest.substr(0, line).find("CMainFrame.cpp"), std::string::npos) << rest;
        const auto function = rest.find("\nFunction:  ");
        ASSERT_NE(function, std::string::npos);
        // The marker before the number has 8 characters with its line break. With the marker at 40
        // and a number of 3 digits, the function marker stands at 51, and 51 - 40 - 8 gives the 3
        // digits. The number need only be positive, so edits to the source do not break the test.
        EXPECT_GT(std::stoi(rest.substr(line + 8, function - line - 8)), 0);
        // The function marker has 12 characters with its line break; what follows up to the end of
        // the text must be the name alone.
        EXPECT_EQ(rest.substr(function + 12), c.function);
    }
}

// A document that records the hints its views heard.
class RecordingDocument : public BroadcastDocument {
public:
    // Keeps the name pointer and a reference to the journal without copying, so both must outlive
    // the document. The tests pass string literals.
    RecordingDocument(const char* name, std::vector<std::string>& journal)
        : m_name(name), m_journal(journal) {}
    // The broadcast's class filter compares with this name, which lets one test type play
    // documents of several classes.
    const char* GetClassName() const override { return m_name; }
    void UpdateAllViews(std::int64_t hint, void*) override {
        m_journal.push_back(std::string(m_name) + ":" + std::to_string(hint));
    }

private:
    const char* m_name;
    std::vector<std::string>& m_journal;
};

// Runs on a plain QApplication, so nothing takes part in idle passes and a test calls what it
// needs itself. The language application and the log come from the base fixture.
class BroadcastTest : public guitest::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // Static because Qt goes on using argc and argv after SetUp has returned.
        static int argc = 1;
        static char name[] = "gui_tests";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override {
        application.reset();
        GuiTest::TearDown();
    }
    std::unique_ptr<QApplication> application;
};

TEST_F(BroadcastTest, DocumentsAndTheBusHearBroadcasts) {
    // Declared before the frame that receives its address, so it is destroyed after it.
    AWorker engine;
    CMainFrame frame(nullptr, &engine);
    std::vector<std::string> journal;
    RecordingDocument script("CScriptDocument", journal);
    RecordingDocument chart("CChartDocument", journal);
    frame.RegisterDocument(&script);
    frame.RegisterDocument(&chart);
    UpdateController group;
    int tree = 0;
    // The controller is never handed to the frame; it hears the hint through the bus. The
    // integer's value is not used, just its address, which tells this listener apart.
    group.AddListener(&tree, [&journal](const void*, std::int64_t hint, void*) {
        journal.push_back("bus:" + std::to_string(hint));
    });

    frame.BroadcastUpdate(HintModelLoadRequested);
    // Documents hear first, in the order they were registered, and the bus hears last.
    EXPECT_EQ(journal, (std::vector<std::string>{"CScriptDocument:201", "CChartDocument:201", "bus:201"}));
    journal.clear();
    frame.BroadcastUpdate(HintApplicationStateRestored, "CChartDocument");
    // The class name narrows the documents alone; the bus hears the hint whatever the filter.
    EXPECT_EQ(journal, (std::vector<std::string>{"CChartDocument:209", "bus:209"}));
    journal.clear();
    // The record form: class filter, hint and object from the record.
    int object = 0;
    const CMainFrame::BroadcastRecord record{"CScriptDocument", 204, &object};
    void* heardObject = nullptr;
    // A second controller catches the object pointer. It writes nothing to the journal, so the
    // journal still shows a single "bus" entry although two listeners hear the hint.
    UpdateController objects;
    int other = 0;
    objects.AddListener(&other, [&heardObject](const void*, std::int64_t, void* o) { heardObject = o; });
    EXPECT_EQ(frame.OnBroadcastUpdate(0, &record), 0);
    EXPECT_EQ(journal, (std::vector<std::string>{"CScriptDocument:204", "bus:204"}));
    // The pointer from the record arrives unchanged at the listener.
    EXPECT_EQ(heardObject, &object);
    journal.clear();
    // While the engine ends nothing is sent.
    engine.RequestExit(1);
    frame.BroadcastUpdate(HintModelLoadRequested);
    EXPECT_TRUE(journal.empty());
}

TEST_F(BroadcastTest, APluginCountsAsRunningWhileItsProcessRuns) {
    EXPECT_FALSE(IsAnyGuiPluginRunning(app.get()));
    // The load returns a message on failure and nothing on success, so the check is that no value
    // came back.
    ASSERT_FALSE(LoadModelText("Main = {\n"
                               "  KivGUIPlugin Tool = { DisplayName = \"Tool\"; ToolTip = \"A tool\"; };\n"
                               "};\n")
                     .has_value())
        << log.Text();
    ASSERT_EQ(app->GetGUIPlugins().size(), 1u);
    // A plug-in that the model declares does not count as running until a process is recorded for
    // it.
    EXPECT_FALSE(IsAnyGuiPluginRunning(app.get()));

    // A process of the plug-in that runs until it is ended.
    const char* arguments[] = {"/bin/sh", "-c", "exec sleep 300", nullptr};
    pid_t child = 0;
    // Returns 0 on success and puts the process id in `child`. The cast is needed for the
    // parameter's type only; the strings are not changed.
    ASSERT_EQ(posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(arguments), environ),
              0);
    RunningPlugins& running = RunningPlugins::Instance();
    ASSERT_TRUE(running.Add(app->GetGUIPlugins()[0]->GetPluginId(), child));
    EXPECT_TRUE(IsAnyGuiPluginRunning(app.get()));
    kill(child, SIGTERM);
    // A signal is sent without waiting for the process to end, so the state is asked repeatedly
    // until it changes.
    EXPECT_TRUE(kiv_test::Eventually([this] { return !IsAnyGuiPluginRunning(app.get()); }));
    // 0 means that no process is recorded for the plug-in: the entry has been dropped, not merely
    // found dead.
    EXPECT_EQ(running.Find(app->GetGUIPlugins()[0]->GetPluginId()), 0);
}

TEST_F(BroadcastTest, ComponentTreesListTheirClasses) {
    struct Case {
        int pane;
        std::vector<std::string> titles;
    };
    // The classes each tree shows, in order: pane 178, for instance, lists segments before fixed
    // reference frames. Pane 157 is the project tree, which shows no component classes and gives
    // an empty list.
    const std::vector<Case> cases = {
        {175, {"Segment"}},
        {176, {"Muscle"}},
        {178, {"Segment", "Fixed Reference Frame"}},
        {177, {"Joint", "Kinematic constraints"}},
        {179, {"Force"}},
        {180, {"Data File"}},
        {157, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pane);
        std::vector<std::string> titles;
        for (const KivRuntimeClass* found : ComponentTreeClasses(c.pane))
            titles.push_back(found->GetDescription());
        EXPECT_EQ(titles, c.titles);
        // The list of class names must stay as long as the list of classes; for pane 177 both have
        // 2 entries.
        EXPECT_EQ(ComponentTreeClassNames(c.pane).size(), c.titles.size());
    }
    EXPECT_EQ(ComponentTreeFilterMode, 1);
}

// A copy of a job stack (head first) as the status line describes it: from the oldest job with a
// target to the newest, newest first, jobs without a target left out.
TEST_F(BroadcastTest, DescribeJobChainWritesTheNewestFirst) {
    auto root = guitest::MakeDataFolder("Main");
    KivFolder* study = guitest::Make<KivFolder>(root.get(), "Study");
    KivFolder* kinematics = guitest::Make<KivFolder>(study, "Kinematics");
    KivFolder* inner = guitest::Make<KivFolder>(kinematics, "InitialConditions");
    // Builds one entry of the stack. A job without a target gets an empty name, since a null
    // object cannot be asked for one.
    const auto job = [](const KivObject* object, int step, int count) {
        JobStatus status;
        status.object = object;
        status.objectName = object != nullptr ? std::string(object->GetName().GetView()) : std::string();
        status.step = step;
        status.stepCount = count;
        return status;
    };
    // Index 0 is the newest job and index 3 the oldest. The second has no target, so it must
    // vanish from the text together with its separator.
    const std::vector<JobStatus> jobs = {job(inner, 0, 2), job(nullptr, 0, 5), job(kinematics, 4, 10),
                                         job(root.get(), 0, 1)};
    // The number is the index of the oldest job to include. Steps count from 0 and are written
    // from 1, so step 4 of 10 reads "5/10"; the job with a single step is written without numbers.
    EXPECT_EQ(DescribeJobChain(jobs, 3), "InitialConditions (1/2)  /  Kinematics (5/10)  /  Main");
    // Starting at index 2 leaves "Main" out, and starting at 0 leaves just the newest job.
    EXPECT_EQ(DescribeJobChain(jobs, 2), "InitialConditions (1/2)  /  Kinematics (5/10)");
    EXPECT_EQ(DescribeJobChain(jobs, 0), "InitialConditions (1/2)");
    // An empty stack gives an empty text even though index 0 does not exist in it.
    EXPECT_EQ(DescribeJobChain({}, 0), "");
    // A start value outside the stack, so that the 3 found below must have been written by the
    // call.
    std::size_t index = 99;
    // Finds the oldest job with a target and returns a pointer into the caller's vector, which
    // must stay alive and unchanged while the pointer is used. The index it reports is the one
    // DescribeJobChain takes.
    EXPECT_EQ(CurrentJob(jobs, &index), &jobs[3]);
    EXPECT_EQ(index, 3u);
    // A stack whose jobs name no target: the newest.
    const std::vector<JobStatus> untargeted = {job(nullptr, 1, 3), job(nullptr, 0, 0)};
    // With no target anywhere the choice falls back to index 0, and an empty stack gives null. The
    // index argument may be left out.
    EXPECT_EQ(CurrentJob(untargeted), &untargeted[0]);
    EXPECT_EQ(CurrentJob({}), nullptr);
}

// The main window on the program's own application object: its idle function joins the
// application's idle passes for the frame's lifetime and refreshes the status line, the title
// and the logger there, and its start-up task goes to the application's task queue.
using ApplicationFrameTest = guitest::GuiTest;

// The descriptions of the logger's sinks.
std::vector<std::string> LoggerSinks() {
    // Reads the logger's sinks at the time of the call, so a later change needs a new call.
    std::vector<std::string> descriptions;
    for (const LogSink& sink : LogSystem::Instance().GetSinks())
        descriptions.push_back(sink.description);
    return descriptions;
}

TEST_F(ApplicationFrameTest, TheFrameJoinsTheApplicationsIdlePasses) {
    static int argc = 1;
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    // Made outside the block that holds the frame, so it outlives the frame and can be asked
    // afterwards whether the idle functions have gone.
    CKivanoApp application(argc, argv);
    // The language application whose settings the logger follows, handed over as the start does.
    application.SetLanguageApp(app.get());
    auto* settings = dynamic_cast<KivlangSettingsRoot*>(app->GetSettingsRoot(true));
    ASSERT_NE(settings, nullptr);
    // Set before the first idle pass, because that pass is where the logger takes it over. The
    // short "ALL=W" comes back from the sink as "ALL=WARNING".
    settings->GetLogging().GetActiveLogs().SetStringAt(ACollectedStr::Collect("ALL=W"), 0);
    // The application may have idle functions and tasks already, so the checks compare with these
    // counts and not with fixed totals.
    const std::size_t before = application.GetIdle().GetIdleFunctionCount();
    const std::size_t tasksBefore = application.GetIdle().GetTaskCount();
    {
        CMainFrame frame(&application);
        ASSERT_TRUE(frame.Create());
        // The frame's own, its two operation toolbars' updates, the watchers of the settings,
        // properties and data view panes, the text polls of the six component trees, and the
        // project tree's operation task view, which follows the engine while a task runs.
        EXPECT_EQ(application.GetIdle().GetIdleFunctionCount(), before + 13);
        // Its start-up task among the tasks its trees queue; a pass runs the newest.
        const std::size_t tasks = application.GetIdle().GetTaskCount();
        EXPECT_GT(tasks, tasksBefore);
        // Creation leaves the status line empty; its first text comes from an idle pass.
        EXPECT_TRUE(frame.GetStatusPane(0)->text().isEmpty());
        application.OnIdle(0);
        // One pass takes one task from the queue, so the rest wait for later passes.
        EXPECT_EQ(application.GetIdle().GetTaskCount(), tasks - 1);
        EXPECT_EQ(frame.GetStatusPane(0)->text().toStdString(), "  Ready");
        EXPECT_EQ(frame.windowTitle().toStdString(), "Kivano");
        // The logger took the user's setting, once: the next pass leaves its sink as it is.
        const std::vector<LogSink> sinks = LogSystem::Instance().GetSinks();
        EXPECT_EQ(LoggerSinks(), (std::vector<std::string>{"ALL=WARNING"}));
        application.OnIdle(0);
        // Fatal, as the next line reads the first sink.
        ASSERT_EQ(LogSystem::Instance().GetSinks().size(), 1u);
        // Comparing the stream as well as the description shows that the sink is the same one, not
        // an equal one opened anew by the second pass.
        EXPECT_EQ(LogSystem::Instance().GetSinks()[0].stream, sinks[0].stream);
    }
    // The frame was destroyed at the end of the block and must have taken all 13 functions with
    // it; one left behind would be called on a dead frame at the next pass.
    EXPECT_EQ(application.GetIdle().GetIdleFunctionCount(), before);
}

} // namespace
