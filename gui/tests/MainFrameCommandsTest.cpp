// The main window's own commands: Load Model with and without the main file open, plain F5 and
// its modified keys, the View menu's panes, commands that reach a pane by the focus, the Run
// Operation menu without a model, the Save item's text and the assistant's remembered page.

#include "gui/tests/AppTestSupport.h"

#include "gui/frame/CommandRouting.h"
#include "gui/frame/DockablePaneWnd.h"
#include "gui/frame/GuiUtilities.h"
#include "gui/shell/KivWinGUISettingsRoot.h"
#include "gui/shell/ZavuvSettingsFolders.h"

#include "Kivlang/KivInt.h"

#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

namespace {

using apptest::AppTest;

class MainFrameCommandsTest : public AppTest {};

// A pane's window that records the commands offered to it and takes them when told.
class Target : public QLineEdit, public CommandTarget {
public:
    Target(std::string name, std::vector<std::string>& offers, QWidget* parent)
        : QLineEdit(parent), m_name(std::move(name)), m_offers(offers) {}
    bool OnCmdMsg(unsigned int) override {
        m_offers.push_back(m_name);
        return takes == nullptr || *takes;
    }
    bool* takes = nullptr;

private:
    std::string m_name;
    std::vector<std::string>& m_offers;
};

TEST_F(MainFrameCommandsTest, LoadModelAsksOnlyWhenTheMainFileIsNoLongerOpen) {
    frame->show();
    QApplication::setActiveWindow(frame.get());
    const std::string main = MakeFile("main.kiv");
    qt->SetMainFile(main);
    // No document: the main file loads without a question.
    Trigger(32870);
    EXPECT_EQ(loads, (std::vector<std::string>{main}));
    // Another file active, the main file closed: the question; No keeps the main file.
    const std::string other = MakeFile("other.kiv");
    ASSERT_NE(OpenScriptFile(other), nullptr);
    {
        MessageBoxRecorder answers({MessageBoxAnswer::No});
        Trigger(32870);
        EXPECT_EQ(
            answers.Texts(),
            (std::vector<std::string>{
                "The current Main file is no longer open. Do you want to change Main file to :\n" + other}));
        EXPECT_EQ(loads.back(), main);
    }
    {
        MessageBoxRecorder answers({MessageBoxAnswer::Yes});
        Trigger(32870);
        EXPECT_EQ(loads.back(), other);
    }
    // The main file open again: no question.
    ASSERT_NE(OpenScriptFile(main), nullptr);
    ASSERT_NE(OpenScriptFile(other), nullptr);
    MessageBoxRecorder answers;
    Trigger(32870);
    EXPECT_TRUE(answers.Texts().empty());
    EXPECT_EQ(loads.back(), main);
}

TEST_F(MainFrameCommandsTest, KeysMenusAndPanes) {
    frame->show();
    QApplication::setActiveWindow(frame.get());
    // F5 runs when the engine may run: the pendulum's analysis runs to its end.
    ASSERT_TRUE(Load((std::filesystem::path(KIVANO_TEST_DATA_DIR) / "pendulum10.kiv").string()));
    KivObject* kinematics = worker->GetMainFolder()->FindMemberPath("Study.Kinematics");
    ASSERT_EQ(worker->ChooseOperation(kinematics), 0);
    ASSERT_TRUE(worker->WaitUntilOperationSelected(kinematics, 120000));
    ASSERT_TRUE(worker->CanRun());
    const int runsBefore = log.Count("Kinematic analysis completed");
    // Ctrl, Alt and Shift with F5 are not the frame's: a focused line edit of a pane receives them.
    auto* edit = new QLineEdit(frame->GetPane(154));
    edit->show();
    edit->setFocus();
    int passed = 0;
    struct Counter : QObject {
        int& count;
        explicit Counter(int& c) : count(c) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F5)
                ++count;
            return false;
        }
    } counter(passed);
    edit->installEventFilter(&counter);
    for (Qt::KeyboardModifier modifier : {Qt::ControlModifier, Qt::AltModifier, Qt::ShiftModifier})
        QTest::keyClick(edit, Qt::Key_F5, modifier);
    EXPECT_EQ(passed, 3);
    QTest::keyClick(edit, Qt::Key_F5);
    EXPECT_EQ(passed, 3);
    EXPECT_TRUE(enginetest::PumpUntil([&] {
        return log.Count("Kinematic analysis completed") > runsBefore && worker->IsIdle() &&
               worker->NoGUIRequestPending();
    }));

    // "Output" in the View menu hides and shows its pane, with the check mark.
    DockablePaneBasicWnd* output = frame->GetPane(154);
    QAction* outputItem = frame->GetCommands()->GetAction(154);
    Trigger(154);
    EXPECT_FALSE(output->isVisible());
    frame->GetCommands()->RunUpdates();
    EXPECT_FALSE(outputItem->isChecked());
    Trigger(154);
    EXPECT_TRUE(output->isVisible());
    frame->GetCommands()->RunUpdates();
    EXPECT_TRUE(outputItem->isChecked());

    // A command of no one goes first to the pane that holds the focus, then to the visible panes;
    // a hidden pane without the focus never gets it.
    DockablePaneBasicWnd* files = frame->GetPane(160);
    DockablePaneBasicWnd* classes = frame->GetPane(166);
    std::vector<std::string> offers;
    bool classesTakes = true;
    auto* filesTarget = new Target("Files", offers, files);
    auto* classesTarget = new Target("Classes", offers, classes);
    classesTarget->takes = &classesTakes;
    files->setWidget(filesTarget);
    classes->setWidget(classesTarget);
    ShowPaneOnScreen(classes);
    classesTarget->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), classesTarget);
    EXPECT_TRUE(frame->RouteCommand(33028));
    EXPECT_EQ(offers, (std::vector<std::string>{"Classes"}));
    offers.clear();
    classesTakes = false;
    files->hide();
    EXPECT_FALSE(frame->RouteCommand(33028));
    EXPECT_EQ(offers, (std::vector<std::string>{"Classes"}));
    offers.clear();
    ShowPaneOnScreen(files);
    classesTarget->setFocus();
    EXPECT_TRUE(frame->RouteCommand(33028));
    EXPECT_EQ(offers, (std::vector<std::string>{"Classes", "Files"}));

    // The Run Operation menu without operations.
    QMenu menu;
    frame->FillRunOperationMenu(menu);
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions()[0]->text(), "No operations loaded");
    EXPECT_FALSE(menu.actions()[0]->isEnabled());

    // The Save item names the active document.
    CScriptDocument* document = OpenScriptFile(MakeFile("named.kiv"));
    ASSERT_NE(document, nullptr);
    frame->GetCommands()->RunUpdates();
    EXPECT_EQ(frame->GetCommands()->GetAction(57603)->text().toStdString(), "&Save " + document->GetTitle());
    EXPECT_EQ(frame->GetDocumentTabTooltip(0).toStdString(), document->GetFilePath());
}

TEST_F(MainFrameCommandsTest, AssistantCommandsAndTheStartupTask) {
    auto* root = dynamic_cast<KivWinGUISettingsRoot*>(guiApp->GetSettingsRoot(true));
    root->Kivano_Assistant->Tab_id->Data()[0] = 2;
    for (int id : {32956, 32971, 310, 311})
        Trigger(id);
    EXPECT_EQ(assistantPages, (std::vector<int>{2, 3, 1, 2}));
    // The page the assistant showed last is remembered for the next time.
    assistantLastPage = 1;
    Trigger(32956);
    EXPECT_EQ(root->Kivano_Assistant->Tab_id->Data()[0], 1);
    assistantLastPage = -1;
    // The start-up task: the update check, then the assistant when it opens at start.
    assistantPages.clear();
    frame->RunStartupTask();
    EXPECT_EQ(assistantPages, (std::vector<int>{1}));
    EXPECT_TRUE(std::filesystem::exists(qt->GetNextUpdateCheckFilePath()));
    // A file from the command line: the check only.
    frame->startupHandled = true;
    assistantPages.clear();
    frame->RunStartupTask();
    EXPECT_TRUE(assistantPages.empty());
}

} // namespace
