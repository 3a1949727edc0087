// The model tree window over a model loaded through the engine, in the real main window: the top
// rows are the members of "Main" with their icons and editable marks, a long name keeps its whole
// label, and ShowPath fills branches on its way and marks the item until the tree gets the focus.

#include "gui/browser/ModelTreeWnd.h"
#include "Kivlang/KivFloat.h"
#include "gui/browser/COperationTreeView.h"
#include "gui/browser/ModelViewTargets.h"
#include "gui/browser/ObjectClassOperations.h"
#include "gui/browser/ObjectContextMenu.h"
#include "gui/browser/TreeImageList.h"
#include "gui/kit/AHTMLBrowserCtrl.h"
#include "gui/kit/CObjectDescriptionView.h"
#include "gui/kit/COperationToolBar.h"
#include "gui/kit/CommandIds.h"
#include "gui/kit/DockablePaneWnd.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/InfoPane.h"
#include "gui/kit/KivTreeCtrl.h"
#include "gui/kit/ShowObjectInModelTree.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/tests/EngineTestSupport.h"
#include "gui/workspace/CModelTreeViewAbstractData.h"

#include "KivGUIPlugin/PluginServiceRecord.h"
#include "Kivlang/ANamePath.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/KivlangApp.h"
#include "core/ACollectedStr.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFocusEvent>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A name of 300 characters, longer than any fixed label buffer would hold.
const std::string LongName = "Long" + std::string(296, 'n');

// Each test gets a fresh ModelTree built over the same small model. The order of Main's members
// matters to the tests: Scale is child 0, Rod child 1, the folder with the long name child 2 and
// Group child 3, so a new member belongs at the end of the text.
class ModelTreeWndTest : public enginetest::EngineTest {
protected:
    // A failed ASSERT here only leaves SetUp, but GoogleTest then skips the test body, so the
    // tests may use the tree without checking it for null.
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_NE(frame, nullptr);
        // The stream is a temporary that is destroyed at the end of the statement, which flushes
        // and closes the file before Load opens it.
        std::ofstream(folder / "model_tree.kiv")
            << "Main = {\n"
               "  KivVar Scale = DesignVar(2.0);\n"
               "  KivSeg Rod = { Mass = Main.Scale; Jii = {0.2, 0.001, 0.2}; };\n"
               "  KivFolder "
            << LongName
            << " = { KivVar w = 0; };\n"
               "  KivFolder Group = { KivFolder Inner = { KivFolder Deepest = { KivVar deep = 2.0; }; }; };\n"
               "};\n";
        // The model is loaded before the tree's window is created, so these tests see how a tree
        // fills itself from a model that is already there; a load arriving while the tree exists
        // is the case of BrowserPanesTest.
        ASSERT_TRUE(Load((folder / "model_tree.kiv").string()));
        frame->show();
        tree = new ModelTree(nullptr);
        auto* pane = dynamic_cast<DockablePaneWnd*>(frame->GetPane(159));
        ASSERT_NE(pane, nullptr);
        pane->SetHostedWindow(tree);
        ShowAndActivatePane(pane);
        ASSERT_TRUE(tree->CreateWindow());
        // Runs the events queued by showing the frame and the pane, so that each test starts from
        // a settled window.
        QApplication::processEvents();
    }

    KivObject* Object(const char* path) { return ANamePath(path).Resolve(); }
    static std::string Text(const QTreeWidgetItem* item) { return item->text(0).toStdString(); }

    ModelTree* tree = nullptr;
};

TEST_F(ModelTreeWndTest, RowsFollowTheMembersOfMainWithIconsAndEditableMarks) {
    KivTreeCtrl& control = tree->GetTreeCtrl();
    ASSERT_EQ(control.topLevelItemCount(), 1);
    QTreeWidgetItem* main = control.topLevelItem(0);
    EXPECT_EQ(Text(main), "Main");
    // The rows below "Main" against a walk of the loaded tree: names, order, icons, marks.
    const auto& members = KivlangApp::GetApp()->GetMainFolder().GetMembers();
    // The counts have to agree before the loop, because it uses one index for both the rows and
    // the members.
    ASSERT_EQ(main->childCount(), static_cast<int>(members.size()));
    int editable = 0;
    for (int i = 0; i < main->childCount(); ++i) {
        const KivObject* member = members[static_cast<std::size_t>(i)];
        const std::string name(member->GetName().GetView());
        // Only the first 20 characters go into the trace, so a failure at the 300-character name
        // prints "Long" and sixteen n's rather than the whole name.
        SCOPED_TRACE(name.substr(0, 20));
        QTreeWidgetItem* item = main->child(i);
        std::string expected = name;
        // The expected mark is derived from the engine's own answers. Scale = DesignVar(2.0) can
        // be set freely and reads "Scale (Editable)"; a value given by an expression, such as Mass
        // = Main.Scale, would lose that expression when set and gets the star. Folders and values
        // that cannot be set keep the bare name.
        if (member->IsKindOfValue() && member->SetValueAllowed()) {
            expected += member->SetValueBreaksDependency() ? " (Editable*)" : " (Editable)";
            ++editable;
        }
        EXPECT_EQ(Text(item), expected);
        EXPECT_EQ(control.GetItemImage(item), GetTreeImageIndex(member));
        // The selected image has to be the same as the normal one, so a row keeps its icon when it
        // is selected.
        EXPECT_EQ(control.GetItemSelectedImage(item), GetTreeImageIndex(member));
    }
    // Without at least one editable row the loop would pass without having tried the marks at all.
    EXPECT_GE(editable, 1);
    // The named cases: a settable value, a value whose Set Value breaks its dependency, and the
    // long name whole.
    ASSERT_TRUE(tree->SelectItemByPath(ANamePath("Main.Rod")));
    QTreeWidgetItem* rod = tree->GetCurrentItem();
    // The rod is expanded before its children are read, since a branch can be without child rows
    // until it is opened, as Group is in the ShowPath test.
    control.TreeExpand(rod, true);
    std::vector<std::string> rodLabels;
    for (int i = 0; i < rod->childCount(); ++i)
        rodLabels.push_back(Text(rod->child(i)));
    EXPECT_NE(std::find(rodLabels.begin(), rodLabels.end(), "Mass (Editable*)"), rodLabels.end());
    EXPECT_EQ(Text(main->child(0)), "Scale (Editable)");
    EXPECT_EQ(Text(main->child(2)), LongName);
    // The length is 4 letters of "Long" plus 296 n's. The row is a folder, so no editable mark
    // adds to it.
    EXPECT_EQ(Text(main->child(2)).size(), 300u);
}

TEST_F(ModelTreeWndTest, TheFilterButtonOffersTheViewFiltersAndOutputHidesComputedMembers) {
    KivTreeCtrl& control = tree->GetTreeCtrl();
    // Selects and expands the rod anew on every call, so no item pointer is carried across a
    // filter change that may rebuild the rows. The check inside is an EXPECT because ASSERT can
    // only be used in a function returning void, and this lambda returns the labels.
    const auto rodLabels = [&] {
        EXPECT_TRUE(tree->SelectItemByPath(ANamePath("Main.Rod")));
        QTreeWidgetItem* rod = tree->GetCurrentItem();
        control.TreeExpand(rod, true);
        std::vector<std::string> labels;
        for (int i = 0; rod != nullptr && i < rod->childCount(); ++i)
            labels.push_back(Text(rod->child(i)));
        return labels;
    };
    const auto has = [](const std::vector<std::string>& labels, const std::string& label) {
        return std::find(labels.begin(), labels.end(), label) != labels.end();
    };
    // The rod's given mass and its computed position.
    ASSERT_TRUE(has(rodLabels(), "Mass (Editable*)"));
    // The computed member has to be seen before the filter is changed; otherwise the later wait
    // for its absence would succeed without the filter having done anything.
    ASSERT_TRUE(has(rodLabels(), "r"));
    // The tree's Filter button opens its menu; View, Output is ticked.
    QToolButton* filter = nullptr;
    // The button is found through the text of its default action. Buttons that have no default
    // action are passed over before the text is read.
    for (QToolButton* button : tree->GetToolBar().findChildren<QToolButton*>())
        if (button->defaultAction() != nullptr && button->defaultAction()->text() == QStringLiteral("Filter"))
            filter = button;
    ASSERT_NE(filter, nullptr);
    ASSERT_TRUE(filter->isVisible());
    // The popup is read straight after the click without pumping events, so the click has to open
    // the menu and return; a menu that ran its own blocking loop would stop the test here.
    QTest::mouseClick(filter, Qt::LeftButton);
    QMenu* menu = tree->GetFilterPopup();
    ASSERT_NE(menu, nullptr);
    // Takes a null menu and returns null for it, so an entry that has no submenu ends in a failed
    // ASSERT at the caller instead of a crash. The text has to match exactly, so a mnemonic or a
    // trailing ellipsis in the menu text would make the entry not found.
    const auto entry = [](QMenu* in, const char* text) -> QAction* {
        for (QAction* action : in != nullptr ? in->actions() : QList<QAction*>())
            if (action->text() == QString::fromUtf8(text))
                return action;
        return nullptr;
    };
    QAction* view = entry(menu, "View");
    ASSERT_NE(view, nullptr) << "the Filter menu offers the View filters";
    QAction* output = entry(view->menu(), "Output");
    ASSERT_NE(output, nullptr);
    EXPECT_TRUE(output->isChecked());
    ASSERT_NE(entry(view->menu(), "Input"), nullptr);
    ASSERT_NE(entry(view->menu(), "Advanced Attributes"), nullptr);
    // Unticking Output hides what Kivano computes; the given members stay.
    output->trigger();
    // Every poll selects and expands the rod again through rodLabels, so the wait ends as soon as
    // a freshly read row list no longer has "r", whether the tree refills at once or later.
    ASSERT_TRUE(enginetest::PumpUntil([&] { return !has(rodLabels(), "r"); }));
    EXPECT_TRUE(has(rodLabels(), "Mass (Editable*)"));
    // The action was triggered directly and not by a click in the menu, so the popup may still be
    // open. It is closed here to keep it from staying over the window.
    if (QMenu* again = tree->GetFilterPopup())
        again->close();
}

TEST_F(ModelTreeWndTest, ShowPathFillsTheWayAndMarksUntilTheTreeHasTheFocus) {
    KivTreeCtrl& control = tree->GetTreeCtrl();
    QTreeWidgetItem* main = control.topLevelItem(0);
    // ShowPath takes pointers, so the vector stores the addresses of what Collect returns. This
    // relies on Collect handing out references to strings that outlive the call, not to
    // temporaries.
    std::vector<const ACollectedStr*> path;
    for (const char* name : {"Main", "Group", "Inner", "Deepest", "deep"})
        path.push_back(&ACollectedStr::Collect(name));
    QTreeWidgetItem* group = nullptr;
    for (int i = 0; i < main->childCount(); ++i)
        if (Text(main->child(i)) == "Group")
            group = main->child(i);
    ASSERT_NE(group, nullptr);
    // Group does contain Inner, so zero children means its rows have not been made yet. This is
    // what gives the walk below something to fill.
    ASSERT_EQ(group->childCount(), 0) << "not filled before the walk";

    // A path that leads nowhere finds nothing.
    std::vector<const ACollectedStr*> wrong = path;
    // Only the last name is wrong, so the walk passes through Main, Group, Inner and Deepest,
    // which all exist, and fails at the final step. Even then it may not leave a mark on the part
    // it reached.
    wrong.back() = &ACollectedStr::Collect("nothing");
    EXPECT_FALSE(tree->ShowPath(nullptr, wrong, 0, true));
    EXPECT_EQ(tree->GetPathMarkedItem(), nullptr);

    // The null item and the index 0 start the walk at the top of the tree with the first name of
    // the path, "Main". The last argument asks for the mark.
    ASSERT_TRUE(tree->ShowPath(nullptr, path, 0, true));
    QTreeWidgetItem* deep = tree->GetPathMarkedItem();
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(tree->GetItemDottedPath(deep), "Main.Group.Inner.Deepest.deep");
    EXPECT_EQ(tree->GetCurrentItem(), deep);
    // GetItemState returns the bits chosen by the mask, so a set highlight equals the mask itself
    // and a cleared one gives 0, as checked at the end. The cast makes both sides unsigned.
    EXPECT_EQ(control.GetItemState(deep, TreeStateDropHighlighted), unsigned(TreeStateDropHighlighted));
    // The branches opened on the way are also recorded in the tree's data by their dotted path,
    // and Main.Group.Inner is one of those above the marked item.
    EXPECT_TRUE(tree->GetData().expandedPaths.count("Main.Group.Inner"));

    // Without the mark flag: visible, nothing selected or marked anew.
    ASSERT_TRUE(tree->ShowPath(nullptr, {path.begin(), path.end() - 1}, 0, false));
    // The shortened path ends at Deepest. Had the walk ignored the flag, the mark would have moved
    // from "deep" to that folder.
    EXPECT_EQ(tree->GetPathMarkedItem(), deep);

    // The tree gets the focus: the mark goes.
    QFocusEvent focus(QEvent::FocusIn);
    // The event is delivered synchronously and straight to the control, so the test does not
    // depend on the window system giving the window the real focus. Both the remembered item and
    // its highlight bit have to be cleared.
    QApplication::sendEvent(&control, &focus);
    EXPECT_EQ(tree->GetPathMarkedItem(), nullptr);
    EXPECT_EQ(control.GetItemState(deep, TreeStateDropHighlighted), 0u);
}

} // namespace

namespace {

// The main window as the program makes it: the "Model" pane holds the model tree and the
// "Operations" pane the operation tree, both on the update bus; showing an object by name selects
// it in the model tree.
class BrowserPanesTest : public enginetest::EngineTest {};

TEST_F(BrowserPanesTest, TheMainWindowHoldsTheTreesAndShowsObjectsInTheModelTree) {
    auto* modelPane = dynamic_cast<DockablePaneWnd*>(frame->GetPane(159));
    ASSERT_NE(modelPane, nullptr);
    // Here the tree is the one the main window itself put into the pane, not one made by the test,
    // so the test covers the program's own wiring.
    auto* modelTree = dynamic_cast<ModelTree*>(modelPane->GetHostedWindow());
    ASSERT_NE(modelTree, nullptr);
    auto* operationsPane = dynamic_cast<DockablePaneWnd*>(frame->GetPane(158));
    ASSERT_NE(operationsPane, nullptr);
    auto* operationTree = dynamic_cast<COperationTreeView*>(operationsPane->GetHostedWindow());
    ASSERT_NE(operationTree, nullptr);

    // copy_file throws if the target already exists, so the test's folder must not hold an
    // operations.kiv yet.
    fs::copy_file(fs::path(KIVANO_TEST_DATA_DIR) / "operations.kiv", folder / "operations.kiv");
    ASSERT_TRUE(Load((folder / "operations.kiv").string()));
    QApplication::processEvents();
    // Both trees heard the load through the bus.
    ASSERT_EQ(modelTree->GetTreeCtrl().topLevelItemCount(), 1);
    // The counts here and in the next check belong to operations.kiv: adding a member to its Main,
    // or a folder with operations, changes them. The operation tree has one row fewer because it
    // lists only the folders that have operations.
    EXPECT_EQ(modelTree->GetTreeCtrl().topLevelItem(0)->childCount(), 5) << "every member of Main";
    EXPECT_EQ(operationTree->GetTreeCtrl().topLevelItem(0)->childCount(), 4) << "the folders with operations";
    EXPECT_FALSE(operationTree->GetInitialOperations().empty());

    // The call names no tree, so the selection read below shows that the object's name found its
    // way to the tree in the Model pane and that the rows down to StepA were made.
    ShowObjectByName("Main.Tasks.Run.StepA");
    ASSERT_NE(modelTree->GetCurrentItem(), nullptr);
    EXPECT_EQ(modelTree->GetItemDottedPath(modelTree->GetCurrentItem()), "Main.Tasks.Run.StepA");
}

} // namespace

namespace {

// Catches the addresses handed to the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT
public slots:
    // QDesktopServices calls this slot by its name, given as the string "Open" in the fixture's
    // SetUp, with the URL as the only argument. Renaming it or changing its parameter still
    // compiles but breaks the handler at run time. As the class has Q_OBJECT inside a .cpp file,
    // the .moc include at the end of the file is needed.
    void Open(const QUrl& url) { opened.push_back(url.toString().toStdString()); }

public:
    std::vector<std::string> opened;
};

// The toolbar that follows the selection: documentation for folders, run for operations.
class ModelTreeToolBarTest : public enginetest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        std::ifstream in(fs::path(KIVANO_TEST_DATA_DIR) / "pendulum10.kiv");
        std::stringstream text;
        text << in.rdbuf();
        std::string model = text.str();
        // Searching from the back finds the last "};", the one that closes Main, so the text
        // inserted before it becomes members of Main. If the model had no "};", insert would throw
        // std::out_of_range.
        const std::size_t end = model.rfind("};");
        // Each added member serves one toolbar case: Plain has neither documentation nor plug-in,
        // Web has a web link, Text a link that is no address, Local a file that exists; Runs
        // refers to a study, Viewer is a plug-in and Tools reaches that plug-in only through a
        // reference.
        model.insert(
            end,
            "  KivFolder Plain = { KivVar w = 1; };\n"
            "  KivFolder Web = { KivDoc Doc = { DocumentationLink = \"https://docs.example/knee\"; }; };\n"
            "  KivFolder Text = { KivDoc Doc = { DocumentationLink = \"rm -rf ~; model text\"; }; };\n"
            "  KivFolder Runs = { KivMechStudy &RunIt = Main.Study; };\n"
            "  KivGUIPlugin Viewer = { PluginFile = \"viewer.py\"; DisplayName = \"Knee Viewer\"; "
            "ToolTip = \"Shows\"; };\n"
            "  KivFolder Tools = { KivVar count = 0; KivGUIPlugin &Shown = Main.Viewer; };\n"
            "  KivFolder Local = { KivDoc Doc = { DocumentationLink = \"" +
                (folder / "knee.html").string() + "\"; }; };\n");
        // The document and the plug-in script are written before the load, so the paths the model
        // names exist by the time anything looks at them.
        std::ofstream(folder / "knee.html") << "<html></html>\n";
        std::ofstream(folder / "viewer.py") << "print('viewer')\n";
        std::ofstream(folder / "toolbar.kiv") << model;
        ASSERT_TRUE(Load((folder / "toolbar.kiv").string())) << log.Text();
        auto* pane = dynamic_cast<DockablePaneWnd*>(frame->GetPane(159));
        tree = dynamic_cast<ModelTree*>(pane->GetHostedWindow());
        ASSERT_NE(tree, nullptr);
        frame->show();
        // URL handlers apply to the whole process. While they are set, https and file addresses go
        // to the catcher, and no browser or viewer is started by the test.
        QDesktopServices::setUrlHandler("https", &catcher, "Open");
        QDesktopServices::setUrlHandler("file", &catcher, "Open");
    }
    void TearDown() override {
        // The handlers are taken off again so that later tests in the same process do not deliver
        // their addresses to this fixture's catcher.
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("file");
        EngineTest::TearDown();
    }
    // The result is dereferenced at once, so the id has to be one the toolbar has an action for.
    QAction& Button(int id) { return *tree->GetToolBar().GetAction(id); }
    // Updates the toolbar itself after selecting, so the buttons are right when it returns,
    // without pumping events. A failed ASSERT in here leaves only this helper; the calling test
    // goes on with the previous selection.
    void Select(const char* path) {
        ASSERT_NE(tree->SelectItemByPath(ANamePath(path)), nullptr) << path;
        tree->UpdateToolBarForElement(*tree->GetCurrentElement());
    }

    ModelTree* tree = nullptr;
    UrlCatcher catcher;
};

TEST_F(ModelTreeToolBarTest, DocumentationOpensOnlyWebAddressesAndDocuments) {
    std::vector<MessageBoxRequest> boxes;
    // Answers each message box with Ok while it is in scope, so no modal dialog holds up the test,
    // and keeps the requests for the checks below.
    ScopedMessageBoxResponder responder([&](const MessageBoxRequest& box) {
        boxes.push_back(box);
        return MessageBoxAnswer::Ok;
    });
    struct Case {
        const char* path;
        bool enabled;
        std::string text;
        std::vector<std::string> opened;
        std::size_t boxes;
    };
    const Case cases[] = {
        {"Main.Plain", false, "No documentation available", {}, 0},
        {"Main.Web", true, "Open documentation for Main.Web", {"https://docs.example/knee"}, 0},
        {"Main.Text", true, "Open documentation for Main.Text", {}, 1},
        {"Main.Local",
         true,
         "Open documentation for Main.Local",
         {"file://" + (folder / "knee.html").string()},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        catcher.opened.clear();
        boxes.clear();
        Select(c.path);
        EXPECT_TRUE(Button(CommandId::OperationBarOpenDocumentation).isVisible());
        EXPECT_EQ(Button(CommandId::OperationBarOpenDocumentation).isEnabled(), c.enabled);
        EXPECT_EQ(Button(CommandId::OperationBarOpenDocumentation).text().toStdString(), c.text);
        if (c.enabled)
            tree->OnOpenDocumentation();
        EXPECT_EQ(catcher.opened, c.opened);
        // The count is an ASSERT because the next check reads boxes[0].
        ASSERT_EQ(boxes.size(), c.boxes);
        if (c.boxes > 0) {
            EXPECT_NE(boxes[0].text.find("rm -rf ~; model text"), std::string::npos)
                << "the message names the target";
        }
    }
}

TEST_F(ModelTreeToolBarTest, RunSelectsThenRunsTheReferencedOperationAtOnce) {
    Select("Main.Runs.RunIt");
    // RunIt is a reference to Main.Study, and a study is not itself something to run; its member
    // Kinematics is.
    EXPECT_FALSE(Button(CommandId::OperationBarRunOperation).isVisible()) << "a study is no operation";
    Select("Main.Study.Kinematics");
    EXPECT_TRUE(Button(CommandId::OperationBarRunOperation).isVisible());
    EXPECT_EQ(Button(CommandId::OperationBarRunOperation).text().toStdString(), "Run Kinematics");
    Select("Main.Plain");
    EXPECT_FALSE(Button(CommandId::OperationBarRunOperation).isVisible());
    // A hidden run button goes back to its general text, so the name of the operation selected
    // before does not linger on it.
    EXPECT_EQ(Button(CommandId::OperationBarRunOperation).text().toStdString(),
              "Run Operation (including select)");

    // Right after the selection, the run is of the selected operation: the analysis reaches its
    // end time.
    Select("Main.Study.Kinematics");
    std::string named;
    tree->setSelectedOperationName = [&](const std::string& name) { named = name; };
    // No events are pumped between the selection and the run, so OnRunOperation itself has to get
    // the operation chosen in the engine before it is run, whatever was chosen earlier.
    ASSERT_TRUE(tree->OnRunOperation());
    // The run continues on the worker after OnRunOperation has returned. The results may be read
    // only when the worker is idle and no request is still pending.
    ASSERT_TRUE(enginetest::PumpUntil([&] { return worker->IsIdle() && worker->NoGUIRequestPending(); }));
    EXPECT_EQ(named, "Main.Study.Kinematics");
    // The path is relative to Main, hence "Study.t" here while the operation is named in full as
    // "Main.Study.Kinematics".
    auto* t = dynamic_cast<KivFloat*>(worker->GetMainFolder()->FindMemberPath("Study.t"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Data().ElementVector()[0], 1.0) << "tEnd reached";
}

TEST_F(ModelTreeToolBarTest, ARunThatFailsIsLoggedOnceAndTheNextRunGoesThrough) {
    Select("Main.Study.Kinematics");
    // The callback that takes the operation's name throws, which stands for a failure in the
    // middle of the button's handler.
    tree->setSelectedOperationName = [](const std::string&) {
        throw std::runtime_error("the operations pane is busy");
    };
    // The exception must not come out of trigger(), since it would then unwind through Qt's signal
    // delivery. It has to be caught at the callback and logged.
    ASSERT_NO_THROW(Button(CommandId::OperationBarRunOperation).trigger());
    EXPECT_EQ(
        log.Count("UI CRITICAL  Error in user callback (std::runtime_error) : the operations pane is busy"),
        1)
        << log.Text();
    // The check above counts the full line with the exception type and text; this one counts only
    // its beginning. Both being 1 means the failure was logged once and not a second time in other
    // words.
    EXPECT_EQ(log.Count("Error in user callback"), 1) << log.Text();

    // The tree goes on: the same button runs the operation once the pane takes the name.
    ASSERT_TRUE(enginetest::PumpUntil([&] { return worker->IsIdle() && worker->NoGUIRequestPending(); }));
    std::string named;
    tree->setSelectedOperationName = [&](const std::string& name) { named = name; };
    // The same action is triggered again, not OnRunOperation, so this also shows that the earlier
    // failure did not disable or disconnect the button.
    Button(CommandId::OperationBarRunOperation).trigger();
    ASSERT_TRUE(enginetest::PumpUntil([&] { return worker->IsIdle() && worker->NoGUIRequestPending(); }));
    EXPECT_EQ(named, "Main.Study.Kinematics");
    auto* t = dynamic_cast<KivFloat*>(worker->GetMainFolder()->FindMemberPath("Study.t"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Data().ElementVector()[0], 1.0) << "tEnd reached";
}

TEST_F(ModelTreeToolBarTest, PlotValueFollowsTheRecordAndPluginTheFolder) {
    // The kinematic analysis run once: its study records the values it wants.
    KivObject* kinematics = ANamePath("Main.Study.Kinematics").Resolve();
    ASSERT_NE(kinematics, nullptr);
    // A result of 0 only says that the request was accepted. The choice is made on the worker, so
    // the test waits until the operation is selected and the worker is idle before it asks for the
    // run.
    ASSERT_EQ(worker->ChooseOperation(kinematics), 0);
    ASSERT_TRUE(enginetest::PumpUntil([&] { return worker->IsOperationSelected(kinematics); }));
    ASSERT_TRUE(enginetest::PumpUntil([&] { return worker->IsIdle() && worker->NoGUIRequestPending(); }));
    ASSERT_EQ(worker->RunOperation(), 0);
    ASSERT_TRUE(enginetest::PumpUntil([&] { return worker->IsIdle() && worker->NoGUIRequestPending(); }));
    // plotEnabled counts only where plot is true, and pluginText only where plugin is true; a
    // hidden button's state and text are not checked.
    struct Case {
        const char* path;
        bool plot, plotEnabled, plugin;
        std::string pluginText;
    };
    // Plain.w is a value without recorded output, so its plot button shows but is disabled, while
    // Hinge.Pos was recorded by the run above. The plug-in is found from the plug-in object, from
    // the folder that holds a reference to it, and from the reference itself.
    const Case cases[] = {
        {"Main.Plain.w", true, false, false, ""},
        {"Main.Hinge.Pos", true, true, false, ""},
        {"Main.Viewer", false, false, true, "Knee Viewer"},
        {"Main.Tools", false, false, true, "Knee Viewer"},
        {"Main.Tools.Shown", false, false, true, "Knee Viewer"},
        {"Main.Plain", false, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.plot) {
            auto* value = dynamic_cast<KivValue*>(ANamePath(c.path).Resolve());
            ASSERT_NE(value, nullptr);
            // Checks the model before the button: if the run recorded something else than
            // expected, the failure shows here and not as a toolbar error.
            ASSERT_EQ(value->HasOutputLinks(), c.plotEnabled) << "the fixture's record";
        }
        Select(c.path);
        EXPECT_EQ(Button(CommandId::OperationBarPlotValue).isVisible(), c.plot);
        if (c.plot) {
            EXPECT_EQ(Button(CommandId::OperationBarPlotValue).isEnabled(), c.plotEnabled);
        }
        EXPECT_EQ(Button(CommandId::OperationBarOpenPlugin).isVisible(), c.plugin);
        if (c.plugin) {
            EXPECT_EQ(Button(CommandId::OperationBarOpenPlugin).text().toStdString(), c.pluginText);
        }
    }
    Select("Main.Plain");
    EXPECT_FALSE(tree->OnOpenPlugin()) << "no plug-in to start";
    EXPECT_EQ(log.Text().find("Failed to start plugin"), std::string::npos);

    // Without the local service a start reports that the plug-in would have no port: the start
    // was asked of the plug-in the button names, also through the folder's reference.
    const std::chrono::milliseconds patience = GetPluginServicePatience();
    // The patience applies to the whole process. Zero ends the wait for the service at once; the
    // old value is put back after the loop. The loop uses only EXPECT, because a failing ASSERT
    // would return before that.
    SetPluginServicePatience(std::chrono::milliseconds(0));
    for (const char* path : {"Main.Viewer", "Main.Tools"}) {
        SCOPED_TRACE(path);
        // Both rounds log the same line, so each search starts at the log's length before its own
        // start. Otherwise the second round would find the message of the first.
        const std::size_t before = log.Text().size();
        Select(path);
        EXPECT_FALSE(tree->OnOpenPlugin());
        EXPECT_NE(log.Text().find("Failed to start plugin: Knee Viewer", before), std::string::npos)
            << log.Text();
    }
    SetPluginServicePatience(patience);
}

TEST_F(ModelTreeToolBarTest, TheDescriptionViewFollowsTheSelectionInTheInformationPane) {
    const std::shared_ptr<CObjectDescriptionView>& view = tree->GetDescriptionView();
    ASSERT_NE(view, nullptr);
    Select("Main.Plain");
    // The handler is called directly, as for a mouse selection with no previous item.
    tree->OnSelectionChanged(tree->GetCurrentItem(), nullptr, TreeSelectAction::ByMouse);
    const std::string expected =
        CObjectDescriptionView::DescriptionsHtml({ANamePath("Main.Plain").Resolve()});
    AHTMLBrowserCtrl& browser = *view->GetBrowser();
    // The page may still be loading: the fragment then waits and goes in once it has.
    ASSERT_TRUE(
        enginetest::PumpUntil([&] { return !browser.HasPendingHTML() || browser.ApplyPendingHTML(); }));
    // The expected text comes from the same DescriptionsHtml function, so this checks that the
    // view shows the selected object and not how the description is worded. The check for "Plain"
    // after it makes sure that the text is not simply empty on both sides.
    EXPECT_EQ(browser.GetBodyHTML(), "<div class=\"\">" + expected + "</div>");
    EXPECT_NE(expected.find("Plain"), std::string::npos) << expected;
    InfoPane* info = frame->GetInfoPane();
    ASSERT_NE(info, nullptr);
    info->ShowFor(info->GetSource(InfoSource::Model));
    EXPECT_TRUE(info->IsShowing(view.get())) << "the model tree's row shows its view";
}

TEST_F(ModelTreeToolBarTest, ClassOperationsOfObjectsAndReferencesRunThroughTheEngine) {
    // The model tree's menu lines are the object menus' (ObjectClassOperations.h).
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    // Turns each menu line into one string: "-" for a separator, otherwise the name after six
    // spaces per indent level, so an indent of 1 gives six spaces. The strings keep the positions
    // of the lines, so one index serves both lists.
    const auto names = [](const std::vector<ClassOperationMenuEntry>& lines) {
        std::vector<std::string> texts;
        for (const ClassOperationMenuEntry& line : lines)
            texts.push_back(line.separator ? "-" : std::string(line.indent * 6, ' ') + line.name);
        return texts;
    };
    KivObject* plain = ANamePath("Main.Plain").Resolve();
    const std::vector<ClassOperationMenuEntry> own = CollectClassOperations(engine, plain);
    ASSERT_GE(own.size(), 2u);
    EXPECT_TRUE(own[0].separator);
    EXPECT_EQ(own[1].target, plain);
    // A reference: its own table under one heading, its target's under the other, indented.
    KivObject* reference = ANamePath("Main.Runs.RunIt").Resolve();
    KivObject* study = ANamePath("Main.Study").Resolve();
    const std::vector<ClassOperationMenuEntry> lines = CollectClassOperations(engine, reference);
    const std::vector<std::string> texts = names(lines);
    ASSERT_GE(texts.size(), 5u);
    EXPECT_EQ(texts[0], "-");
    EXPECT_EQ(texts[1], "Reference Object :");
    const auto real = std::find(texts.begin(), texts.end(), "Real Object :");
    ASSERT_NE(real, texts.end());
    // Stepping back from the heading is valid, because the first two texts are a separator and
    // "Reference Object :", so "Real Object :" stands at position 2 or later.
    EXPECT_EQ(*(real - 1), "-");
    for (std::size_t i = 2; i < lines.size(); ++i) {
        if (lines[i].separator || lines[i].target == nullptr)
            continue;
        EXPECT_EQ(texts[i].substr(0, 6), "      ") << texts[i];
        // The position of "Real Object :" divides the list: lines before it act on the reference
        // itself, lines after it on the study it refers to. Separators and lines without a target,
        // such as headings, were skipped above.
        EXPECT_EQ(lines[i].target, i < static_cast<std::size_t>(real - texts.begin()) ? reference : study);
    }
    EXPECT_EQ(CollectClassOperations(engine, nullptr).size(), 0u);

    // Dump on the folder runs on the worker and writes the folder's text to the log.
    std::size_t dump = 0;
    // The index counts all lines, separators included, because the command id is
    // ClassOperationMenuFirst plus the position in this list.
    while (dump < own.size() && own[dump].name != "Dump")
        ++dump;
    ASSERT_LT(dump, own.size());
    tree->SelectItemByPath(ANamePath("Main.Plain"));
    // The first id past the end of the list has to be refused; valid positions run from 0 to size
    // minus 1.
    EXPECT_FALSE(tree->OnClassOperation(ClassOperationMenuFirst + static_cast<int>(own.size())));
    ASSERT_TRUE(tree->OnClassOperation(ClassOperationMenuFirst + static_cast<int>(dump)));
    ASSERT_TRUE(enginetest::PumpUntil([&] { return log.Text().find("w = 1") != std::string::npos; }))
        << log.Text();
    // A heading runs nothing.
    EXPECT_FALSE(RunClassOperationByIndex(engine, ClassOperationMenuFirst + 1, reference));
}

TEST_F(ModelTreeToolBarTest, ModelViewCommandsCollectTheirGroupsForEverySelectedFolder) {
    KivFolder* main = worker->GetMainFolder();
    KivObject* rod = ANamePath("Main.Rod").Resolve();
    KivObject* hinge = ANamePath("Main.Hinge").Resolve();
    // The scene operations' filter: each object with its parts (1) for the groups, as the
    // object menu's requests give it; Show of all levels includes the drawings the model hides.
    struct Case {
        const char* name;
        int command;
        std::vector<KivObject*> objects;
        int type;
        int filter;
        bool includeHidden;
    };
    // The commands lie in groups of 20, and the offset within the group is the action type: 40 + 1
    // gives type 1 for the segments, 80 + 3 gives type 3 for the joints. An offset that no menu
    // uses, such as 2, gives type 0 but keeps its objects. Offset 160 + 8 still yields type 8 but
    // belongs to no group, so it has no objects and filter 0.
    const Case cases[] = {
        {"this object, Show", FirstModelViewCommand + 8, {main}, 8, 1, false},
        {"segments, Select", FirstModelViewCommand + 40 + 1, {rod}, 1, 1, false},
        {"joints, Transparent", FirstModelViewCommand + 80 + 3, {hinge}, 3, 1, false},
        {"an action code no menu makes", FirstModelViewCommand + 2, {main}, 0, 1, false},
        {"zoom viewport", CommandId::ModelViewMenuZoomViewport, {main}, 11, 1, false},
        {"beyond the groups", FirstModelViewCommand + 160 + 8, {}, 8, 0, false},
        {"outside the commands", 4297, {}, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ModelViewActionRecord record = MakeModelViewActionRecord(c.command, main);
        EXPECT_EQ(record.objects, c.objects);
        EXPECT_EQ(record.type, c.type);
        EXPECT_EQ(record.filter, c.filter);
        EXPECT_EQ(record.includeHidden, c.includeHidden);
        // The object menu's request for the same command gives the same record.
        if (const std::optional<ComponentViewRequest> request = MakeModelViewRequest(c.command, main)) {
            // Reached only for commands that MakeModelViewRequest turns into a request; for the
            // others there is nothing to compare. The type and the hidden flag are not compared
            // here.
            const ModelViewActionRecord viaMenu = MakeViewActionRecord(*request);
            EXPECT_EQ(viaMenu.objects, record.objects);
            EXPECT_EQ(viaMenu.filter, record.filter);
        }
    }
    // "This object + all levels": the folder and every folder below it, never a member of a value.
    const ModelViewActionRecord all = MakeModelViewActionRecord(FirstModelViewCommand + 20 + 9, main);
    EXPECT_EQ(all.type, 9);
    EXPECT_TRUE(all.includeHidden);
    ASSERT_FALSE(all.objects.empty());
    EXPECT_EQ(all.objects[0], main);
    for (KivObject* object : all.objects)
        EXPECT_NE(dynamic_cast<KivFolder*>(object), nullptr);
    // The rod is found among objects that all had to be KivFolder, so a segment counts as a folder
    // for this command.
    EXPECT_NE(std::find(all.objects.begin(), all.objects.end(), rod), all.objects.end());

    // From the toolbar's menu: every selected folder gets its record; a value is left out.
    std::vector<ModelViewActionRecord> offered;
    // Takes the place of the real view action and keeps the records, so the test sees what the
    // toolbar would apply without a model view.
    tree->applyModelViewAction = [&](const ModelViewActionRecord& record) {
        offered.push_back(record);
        return true;
    };
    Select("Main.Rod");
    QAction* show = nullptr;
    // The item is looked up by its command id, and its text is checked separately, so a changed
    // caption fails on the text and not as a missing entry.
    for (QAction* item : tree->GetToolBar().GetModelViewMenu()->GetItems())
        if (CommandIdOf(item) == CommandId::ModelViewMenuShow)
            show = item;
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show->text().toStdString(), "Show");
    show->trigger();
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].objects, std::vector<KivObject*>{rod});
    EXPECT_EQ(offered[0].type, 8);
    // Cleared so that the last check speaks only of the second trigger. The action stays the same;
    // what it applies to is read from the tree's selection when it fires, and a value such as
    // Plain.w yields no record.
    offered.clear();
    Select("Main.Plain.w");
    show->trigger();
    EXPECT_TRUE(offered.empty());
}

} // namespace

#include "ModelTreeWndTest.moc"
