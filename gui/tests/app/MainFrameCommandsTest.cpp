// The main window's own commands: Load Model with and without the main file open, F7 on the file
// in front, plain F5 and its modified keys, F5 running and breaking a long study that meanwhile
// refuses a selection, Ctrl+Tab, the View menu's panes, commands that reach a pane by the focus,
// the Run Operation and standard-views menus, files dropped on the window, the Save item's text
// and the assistant's remembered page.

#include "gui/kit/CommandIds.h"
#include "gui/tests/AppTestSupport.h"

#include "gui/editor/CWindowsDlg.h"
#include "gui/kit/CommandRouting.h"
#include "gui/kit/DockablePaneWnd.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/shell/KivWinGUISettingsRoot.h"
#include "gui/shell/ZavuvSettingsFolders.h"

#include "KivStd/KivStdApp.h"
#include "Kivlang/AWorkerControl.h"
#include "Kivlang/KivInt.h"

#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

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

// The main window's load of the remembered main file, as a restored window state asks it.
TEST_F(MainFrameCommandsTest, LoadModelAsksOnlyWhenTheMainFileIsNoLongerOpen) {
    frame->show();
    QApplication::setActiveWindow(frame.get());
    const std::string main = MakeFile("main.kiv");
    qt->SetMainFile(main);
    // No document: the main file loads without a question.
    frame->LoadModelCommand();
    ASSERT_TRUE(SettleAfterLoad());
    EXPECT_EQ(loads, (std::vector<std::string>{main}));
    // Another file active, the main file closed: the question; No keeps the main file.
    const std::string other = MakeFile("other.kiv");
    ASSERT_NE(OpenScriptFile(other), nullptr);
    {
        MessageBoxRecorder answers({MessageBoxAnswer::No});
        frame->LoadModelCommand();
        ASSERT_TRUE(SettleAfterLoad());
        EXPECT_EQ(
            answers.Texts(),
            (std::vector<std::string>{
                "The current Main file is no longer open. Do you want to change Main file to :\n" + other}));
        EXPECT_EQ(loads.back(), main);
    }
    {
        MessageBoxRecorder answers({MessageBoxAnswer::Yes});
        frame->LoadModelCommand();
        ASSERT_TRUE(SettleAfterLoad());
        EXPECT_EQ(loads.back(), other);
        EXPECT_EQ(qt->GetMainFile(), other);
    }
    // The main file open again: no question.
    qt->SetMainFile(main);
    ASSERT_NE(OpenScriptFile(main), nullptr);
    ASSERT_NE(OpenScriptFile(other), nullptr);
    MessageBoxRecorder answers;
    frame->LoadModelCommand();
    ASSERT_TRUE(SettleAfterLoad());
    EXPECT_TRUE(answers.Texts().empty());
    EXPECT_EQ(loads.back(), main);
}

// F7 and the Operation menu's Load Model act on the file in front: a file that is not part of the
// loaded model loads as the main file, while the main file or a file it includes reloads the
// model; the menu item names the file it loads.
TEST_F(MainFrameCommandsTest, F7LoadsTheFileInFrontAndTheMenuNamesIt) {
    frame->show();
    QApplication::setActiveWindow(frame.get());
    const std::string main = MakeFile("main.kiv", "Main = {\n#include \"part.kiv\"\n};\n");
    const std::string part = MakeFile("part.kiv", "KivFolder F = {};\n");
    const std::string other = MakeFile("other.kiv", "Main = {};\n");
    ASSERT_TRUE(Load(main)) << log.Text();
    qt->SetMainFile(main);
    for (const std::string& file : {main, part, other})
        ASSERT_NE(OpenScriptFile(file), nullptr) << file;
    QAction* item = nullptr;
    for (QAction* menu : frame->menuBar()->actions())
        if (menu->menu() != nullptr && menu->text() == QStringLiteral("&Operation"))
            for (QAction* action : menu->menu()->actions())
                if (action->shortcut() == QKeySequence(Qt::Key_F7))
                    item = action;
    ASSERT_NE(item, nullptr) << "the Operation menu's item of F7";
    struct Row {
        std::string front;
        std::string loaded;
        const char* menuText;
    };
    const Row rows[] = {{part, main, "Load &Model main.kiv"},
                        {main, main, "Load &Model main.kiv"},
                        {other, other, "Load &Model other.kiv"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.front);
        ASSERT_NE(OpenScriptFile(row.front), nullptr);
        ASSERT_EQ(GetActiveScriptDocument()->GetFilePath(), row.front);
        frame->GetCommands()->RunUpdates();
        EXPECT_EQ(item->text().toStdString(), row.menuText);
        const std::size_t before = loads.size();
        QTest::keyClick(frame.get(), Qt::Key_F7);
        ASSERT_TRUE(SettleAfterLoad());
        ASSERT_EQ(loads.size(), before + 1);
        EXPECT_EQ(loads.back(), row.loaded);
    }
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(MainFrameCommandsTest, KeysMenusAndPanes) {
    frame->show();
    QApplication::setActiveWindow(frame.get());
    // F5 runs when the engine may run: the pendulum's analysis runs to its end.
    ASSERT_TRUE(Load((std::filesystem::path(KIVANO_TEST_DATA_DIR) / "pendulum10.kiv").string()));
    KivObject* kinematics = worker->GetMainFolder()->FindMemberPath("Study.Kinematics");
    ASSERT_EQ(worker->ChooseOperation(kinematics), 0);
    ASSERT_TRUE(enginetest::PumpUntil([&] {
        return worker->IsOperationSelected(kinematics) && worker->IsIdle() && worker->NoGUIRequestPending();
    }));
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
    QAction* outputItem = frame->GetCommands()->GetAction(CommandId::ViewOutput);
    Trigger(CommandId::ViewOutput);
    EXPECT_FALSE(output->isVisible());
    frame->GetCommands()->RunUpdates();
    EXPECT_FALSE(outputItem->isChecked());
    Trigger(CommandId::ViewOutput);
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
    EXPECT_TRUE(frame->RouteCommand(CommandId::LocateInFilesTree));
    EXPECT_EQ(offers, (std::vector<std::string>{"Classes"}));
    offers.clear();
    classesTakes = false;
    files->hide();
    EXPECT_FALSE(frame->RouteCommand(CommandId::LocateInFilesTree));
    EXPECT_EQ(offers, (std::vector<std::string>{"Classes"}));
    offers.clear();
    ShowPaneOnScreen(files);
    classesTarget->setFocus();
    EXPECT_TRUE(frame->RouteCommand(CommandId::LocateInFilesTree));
    EXPECT_EQ(offers, (std::vector<std::string>{"Classes", "Files"}));

    // The Run Operation menu without operations.
    QMenu menu;
    frame->FillRunOperationMenu(menu, {});
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions()[0]->text(), "No operations loaded");
    EXPECT_FALSE(menu.actions()[0]->isEnabled());
    // With operations: an item each, which selects its operation and runs it.
    frame->FillRunOperationMenu(menu, {"Main.Study.Kinematics"});
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions()[0]->text(), "Main.Study.Kinematics");
    ASSERT_TRUE(menu.actions()[0]->isEnabled());
    const int runsByMenu = log.Count("Kinematic analysis completed");
    menu.actions()[0]->trigger();
    EXPECT_TRUE(enginetest::PumpUntil([&] {
        return log.Count("Kinematic analysis completed") > runsByMenu && worker->IsIdle() &&
               worker->NoGUIRequestPending();
    }));
    EXPECT_EQ(qt->GetSelectedOperationName(), "Main.Study.Kinematics");

    // The Save item names the active document.
    CScriptDocument* document = OpenScriptFile(MakeFile("named.kiv"));
    ASSERT_NE(document, nullptr);
    frame->GetCommands()->RunUpdates();
    EXPECT_EQ(frame->GetCommands()->GetAction(CommandId::FileSave)->text().toStdString(),
              "&Save " + document->GetTitle());
    EXPECT_EQ(frame->GetDocumentTabTooltip(0).toStdString(), document->GetFilePath());
}

TEST_F(MainFrameCommandsTest, AssistantCommandsAndTheStartupTask) {
    auto* root = dynamic_cast<KivWinGUISettingsRoot*>(guiApp->GetSettingsRoot(true));
    root->Kivano_Assistant->Tab_id->Data()[0] = 2;
    for (int id : {CommandId::KivanoAssistant, CommandId::Demo, CommandId::RecentModelFiles,
                   CommandId::RecentProjectFiles})
        Trigger(id);
    EXPECT_EQ(assistantPages, (std::vector<int>{2, 3, 1, 2}));
    // The page the assistant showed last is remembered for the next time.
    assistantLastPage = 1;
    Trigger(CommandId::KivanoAssistant);
    EXPECT_EQ(root->Kivano_Assistant->Tab_id->Data()[0], 1);
    assistantLastPage = -1;
    // The start-up task: the update check, then the assistant when it opens at start.
    assistantPages.clear();
    frame->RunStartupTask();
    EXPECT_EQ(assistantPages, (std::vector<int>{1}));
    EXPECT_TRUE(std::filesystem::exists(qt->GetUpdates().GetNextUpdateCheckFilePath()));
    // A file from the command line: the check only.
    frame->startupHandled = true;
    assistantPages.clear();
    frame->RunStartupTask();
    EXPECT_TRUE(assistantPages.empty());
}

} // namespace

namespace {

// The pendulum with steps enough that its analysis still runs when the test acts: each step's
// notification waits for this thread, so the run stands at a step while no events are handled.
std::string LongPendulum(const std::filesystem::path& folder) {
    std::string text = apptest::ReadText(std::filesystem::path(KIVANO_TEST_DATA_DIR) / "pendulum10.kiv");
    const std::size_t at = text.find("nStep = 10;");
    if (at == std::string::npos)
        return {};
    text.replace(at, 11, "nStep = 100000;");
    apptest::WriteText(folder / "long.kiv", text);
    return (folder / "long.kiv").string();
}

TEST_F(MainFrameCommandsTest, F5BreaksARunningStudyWhichRefusesAnotherSelection) {
    frame->show();
    QApplication::setActiveWindow(frame.get());
    const std::string model = LongPendulum(folder);
    ASSERT_FALSE(model.empty());
    ASSERT_TRUE(Load(model));
    std::string reason;
    ASSERT_TRUE(qt->SelectOperation("Main.Study.Kinematics", &reason)) << reason;
    KivObject* kinematics = worker->GetMainFolder()->FindMemberPath("Study.Kinematics");
    ASSERT_TRUE(
        enginetest::PumpUntil([&] { return worker->IsOperationSelected(kinematics) && worker->CanRun(); }));
    // Plain F5 runs: the analysis is under way.
    QTest::keyClick(frame.get(), Qt::Key_F5);
    const auto stepping = [this] {
        AWorkerControl* head = worker->GetHeadControl();
        return head != nullptr && head->GetKind() == WorkerProtocol::KindOperation &&
               head->GetState() == WorkerProtocol::StateStepStarted;
    };
    ASSERT_TRUE(enginetest::PumpUntil(stepping)) << log.Text();
    // While it runs the engine refuses another selection; the selected name stays.
    qt->SetSelectedOperationName("Main.Study.Kinematics");
    reason.clear();
    EXPECT_FALSE(qt->SelectOperation("Main.Study.Kinematics", &reason));
    EXPECT_EQ(reason, "Select operation is not allowed");
    EXPECT_EQ(qt->GetSelectedOperationName(), "Main.Study.Kinematics");
    // Plain F5 again breaks the run at its next step end, long before its last step.
    ASSERT_TRUE(worker->MayBreak());
    QTest::keyClick(frame.get(), Qt::Key_F5);
    ASSERT_TRUE(enginetest::PumpUntil([&] { return worker->IsIdle() && worker->NoGUIRequestPending(); }))
        << log.Text();
    // The analysis stands where it was broken off, far from its last step.
    AWorkerControl* head = worker->GetHeadControl();
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->GetKind(), WorkerProtocol::KindOperation);
    EXPECT_NE(head->GetState(), WorkerProtocol::StateFinished);
    EXPECT_LT(head->GetStep(), head->GetStepCount() - 1) << head->GetStep();
    // Broken off, the run may go on or be reset.
    EXPECT_TRUE(worker->CanRun());
    EXPECT_TRUE(worker->MayReset());
    EXPECT_FALSE(worker->MayBreak());
}

} // namespace

namespace {

TEST_F(MainFrameCommandsTest, LoadModelWithNeitherMainFileNorDocumentAsksTheRememberedOne) {
    frame->show();
    QApplication::setActiveWindow(frame.get());
    ASSERT_TRUE(qt->GetMainFile().empty());
    ASSERT_EQ(GetActiveScriptDocument(), nullptr);
    // The item and its key stay off; the command itself asks the load of the remembered main file.
    EXPECT_FALSE(IsEnabled(CommandId::LoadModel));
    QTest::keyClick(frame.get(), Qt::Key_F7);
    EXPECT_TRUE(loads.empty());
    frame->LoadModelCommand();
    ASSERT_TRUE(SettleAfterLoad());
    EXPECT_EQ(loads, (std::vector<std::string>{""}));
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(MainFrameCommandsTest, CtrlTabOpensTheSwitcherOnTheDocumentBefore) {
    frame->show();
    QApplication::setActiveWindow(frame.get());
    CScriptDocument* a = OpenScriptFile(MakeFile("a.kiv"));
    CScriptDocument* b = OpenScriptFile(MakeFile("b.kiv"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    b->Activate();
    ASSERT_EQ(GetActiveScriptDocument(), b);
    std::string title;
    int row = -1;
    enginetest::ModalResponder switcher("CWindowsDlg", [&](QWidget* widget) {
        auto* dialog = static_cast<CWindowsDlg*>(widget);
        title = dialog->windowTitle().toStdString();
        row = dialog->GetSelectedRow();
        // Letting Control go takes the selected document.
        QTest::keyRelease(dialog->GetList(), Qt::Key_Control);
    });
    QWidget* focus = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : frame.get();
    QTest::keyPress(focus, Qt::Key_Control);
    QTest::keyClick(focus, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_TRUE(switcher.Acted());
    EXPECT_EQ(title, "Windows");
    EXPECT_EQ(row, 1);
    EXPECT_EQ(GetActiveScriptDocument(), a);
    EXPECT_EQ(frame->ctrlKeyDown, 0);
}

TEST_F(MainFrameCommandsTest, TheStandardViewsMenuListsTheModelsTopLevelViews) {
    QMenu menu;
    frame->FillStandardViewMenu(menu);
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions()[0]->text(), "No standard views loaded");
    EXPECT_FALSE(menu.actions()[0]->isEnabled());

    // The pendulum with two standard views, one holding one of its own, the other inside a plain
    // folder.
    std::string text = apptest::ReadText(std::filesystem::path(KIVANO_TEST_DATA_DIR) / "pendulum10.kiv");
    text.insert(text.rfind("};"), "  KivObjectLayer Layer = { Objects = {&Main.Rod}; };\n"
                                  "  KivStandardModelViewDefinition Side = { ViewName = \"Side view\";\n"
                                  "    DrawGroupSequence = {&Main.Layer};\n"
                                  "    KivStandardModelViewDefinition Inner = { ViewName = \"Inner\";\n"
                                  "      DrawGroupSequence = {&Main.Layer}; };\n"
                                  "  };\n"
                                  "  KivFolder Plain = {\n"
                                  "    KivStandardModelViewDefinition Top = { ViewName = \"Top view\";\n"
                                  "      DrawGroupSequence = {&Main.Layer}; };\n"
                                  "  };\n");
    ASSERT_TRUE(Load(MakeFile("views.kiv", text))) << log.Text();
    frame->FillStandardViewMenu(menu);
    std::vector<std::string> labels;
    for (QAction* item : menu.actions()) {
        labels.push_back(item->text().toStdString());
        EXPECT_TRUE(item->isEnabled());
    }
    // The system's standard views come first, then the model's top level, a plain folder looked
    // through; a view inside another is not listed.
    ASSERT_GE(labels.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(labels.end() - 2, labels.end()),
              (std::vector<std::string>{"Side view", "Top view"}));
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "Inner"), 0);
    // An item selects its view (carried out on the model view once its scene is built).
    menu.actions().back()->trigger();
    auto* language = dynamic_cast<KivStdApp*>(KivlangApp::GetApp());
    ASSERT_NE(language, nullptr);
    EXPECT_EQ(language->GetModelViewDefinitions().GetSelectedName(), "Main.Plain.Top");
}

TEST_F(MainFrameCommandsTest, FilesDroppedOnTheWindowOpenByTheirKind) {
    frame->show();
    const std::string model = MakeFile("dropped.kiv");
    const std::string notes = MakeFile("notes.txt");
    const std::string old = MakeFile("old.zavuv");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(model)),
                  QUrl::fromLocalFile(QString::fromStdString(notes)),
                  QUrl::fromLocalFile(QString::fromStdString(old))});
    const QPoint at = frame->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(frame.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(frame.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The model and the text in the editor; the obsolete kind only says so.
    EXPECT_EQ(OpenPaths(), (std::vector<std::string>{model, notes}));
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_NE(boxes.Texts()[0].find(".zavuv"), std::string::npos) << boxes.Texts()[0];

    // Data without local files is not taken.
    QMimeData web;
    web.setUrls({QUrl("https://example.org/model.kiv")});
    QDragEnterEvent refused(at, Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    refused.ignore();
    QCoreApplication::sendEvent(frame.get(), &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_FALSE(frame->OpenDroppedFiles(web));
    EXPECT_EQ(OpenPaths().size(), 2u);
}

} // namespace
