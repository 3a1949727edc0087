// The "Projects" pane of the main window on gui/tests/data/project: the tree's items (projects
// with their five folders, file values, references as leaves), the reveal after loading the
// project's own main file (both tasks and definitions unfolded, the first task selected and
// marked until the tree gets the focus, the pane brought forward only for another file), the item
// view made current for each kind of item, and the reference's context menu with its class
// operations, one of which runs.

#include "gui/app/LoadModelInGui.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/kit/CObjectDescriptionView.h"
#include "gui/kit/DockablePaneWnd.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/InfoPane.h"
#include "gui/kit/KivTreeCtrl.h"
#include "gui/project/CProjectTreeView.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/tests/EngineTestSupport.h"
#include "gui/tests/GuiTestSupport.h"

#include "KivStd/tests/TestClassSupport.h"

#include "KivStd/projects/KivProject.h"
#include "Kivlang/ANamePath.h"
#include "core/ACollectedStr.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace projecttreetest {

// A task of no kind the views know: the tree shows the default task view for it.
class TestPlainTask : public KivProjectTaskBase {
    KIV_RUNTIME_CLASS(TestPlainTask)
    using KivProjectTaskBase::KivProjectTaskBase;
};

KIV_DEFINE_TEST_CLASS(TestPlainTask, "TestPlainTask", KivProjectTaskBase)

} // namespace projecttreetest

namespace {

// The item's text up to its first blank, so whatever the tree writes after the name does not enter
// the comparisons. A text without a blank comes back whole.
std::string ItemName(const QTreeWidgetItem* item) {
    return item->text(0).section(QLatin1Char(' '), 0, 0).toStdString();
}

// Reads the children the widget holds at this moment. The tree fills an item when it is expanded,
// so callers expand the item first; otherwise an empty list may just mean that nothing was loaded
// yet.
std::vector<std::string> ChildTexts(const QTreeWidgetItem* item) {
    std::vector<std::string> texts;
    for (int i = 0; i < item->childCount(); ++i)
        texts.push_back(ItemName(item->child(i)));
    return texts;
}

class ProjectTreeViewTest : public enginetest::EngineTest {
protected:
    ProjectTreeViewTest() {
        // Added in the constructor, so the module is in the list before EngineTest::SetUp runs.
        // The class name in it is what the model text of EachKindOfItemHasItsView uses for its
        // extra task.
        testModules.push_back(testclass::Module<projecttreetest::TestPlainTask>("ProjectTreeTasks"));
    }
    // The path of the recent files list is saved before it is pointed into the test's folder, so
    // that loading models here leaves the user's own list alone; TearDown puts it back.
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_NE(frame, nullptr);
        previousList = GetRecentModelFilesPath();
        SetRecentModelFilesPath((folder / "recent.kivml").string());
        // The tests work on copies: one of them writes a changed model beside them, and the
        // project file path the tree reports is compared with a path in this folder.
        for (const char* name : {"project.kiv", "other.kiv"})
            fs::copy_file(fs::path(KIVANO_TEST_DATA_DIR) / "project" / name, folder / name);
        pane = dynamic_cast<DockablePaneWnd*>(frame->GetPane(157));
        ASSERT_NE(pane, nullptr);
        tree = dynamic_cast<CProjectTreeView*>(pane->GetHostedWindow());
        ASSERT_NE(tree, nullptr);
        frame->show();
        // Qt gives the keyboard focus to a widget of the active window, and several tests ask who
        // has the focus. The events are processed here so that the window is shown and active
        // before a test body starts.
        QApplication::setActiveWindow(frame.get());
        QApplication::processEvents();
    }
    void TearDown() override {
        // A test that stops at a failed assertion may leave its context menu open; the popup is
        // closed before the base class takes the rest down.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        SetRecentModelFilesPath(previousList);
        EngineTest::TearDown();
    }
    // Loads the file as the desktop does and waits for its end.
    bool LoadInGui(const char* name) {
        const std::string path = (folder / name).string();
        LoadModelInGui(path.c_str(), 0, nullptr);
        // Both parts are needed: the load may come to its end and still leave no model loaded.
        return SettleAfterLoad() && KivlangApp::GetApp()->IsModelLoaded();
    }
    // Takes the full path with "Main" and also selects the item, unlike Walk, which takes names
    // below "Main" and leaves the selection to the caller.
    QTreeWidgetItem* Item(const char* path) { return tree->SelectItemByPath(ANamePath(path)); }
    // Clicks the item of the dotted path below "Main" as the user does.
    bool Click(const char* path) {
        ShowPaneOnScreen(pane);
        QApplication::processEvents();
        const ANamePath names(path);
        KivTreeCtrl& control = tree->GetTreeCtrl();
        QTreeWidgetItem* item = control.topLevelItem(0);
        // Component 0 is "Main", the top-level item itself, so the search starts at 1.
        // "Main.Setup.Proj.Files" takes three rounds: "Setup", "Proj", "Files". Each round opens
        // the parent before looking among its children, and the item that is clicked is not
        // expanded itself.
        for (std::size_t i = 1; item != nullptr && i < names.GetCount(); ++i) {
            if (tree->HasUnloadedChildren(item) || !item->isExpanded())
                item->setExpanded(true);
            item = Find(item, names.GetComponents()[i].c_str());
        }
        if (item == nullptr)
            return false;
        // The click goes to a point in the viewport, so the item must be scrolled into view and
        // laid out before its rectangle is taken.
        control.scrollToItem(item);
        QApplication::processEvents();
        QTest::mouseClick(control.viewport(), Qt::LeftButton, {}, control.visualItemRect(item).center());
        QApplication::processEvents();
        // True only when the tree took the click as a selection of this very item, so a click that
        // landed on another row fails the caller.
        return tree->GetCurrentItem() == item;
    }
    // Compares by ItemName and takes the first match. A null parent gives null, which lets Walk go
    // on through a missing name without a check of its own.
    QTreeWidgetItem* Find(QTreeWidgetItem* parent, const char* name) {
        for (int i = 0; parent != nullptr && i < parent->childCount(); ++i)
            if (ItemName(parent->child(i)) == name)
                return parent->child(i);
        return nullptr;
    }
    // Expands an item only when its children are not loaded yet and leaves the others as they are.
    // The reveal test depends on this: it asks afterwards whether "Tasks" and "Views" are
    // unfolded, and the last item named is never expanded here. An empty tree or an unknown name
    // ends in null.
    QTreeWidgetItem* Walk(std::initializer_list<const char*> names) {
        KivTreeCtrl& control = tree->GetTreeCtrl();
        QTreeWidgetItem* item = control.topLevelItemCount() > 0 ? control.topLevelItem(0) : nullptr;
        for (const char* name : names) {
            if (item != nullptr && tree->HasUnloadedChildren(item))
                item->setExpanded(true);
            item = Find(item, name);
        }
        return item;
    }
    bool Marked(QTreeWidgetItem* item) const {
        return tree->GetTreeCtrl().GetItemState(item, TreeStateDropHighlighted) != 0;
    }

    std::string previousList;
    // Both pointers lead into the main window, which keeps the widgets; the fixture only looks at
    // them and must not delete them.
    DockablePaneWnd* pane = nullptr;
    CProjectTreeView* tree = nullptr;
};

TEST_F(ProjectTreeViewTest, TheTreeShowsTheProjectItemsAndWhatLeadsToThem) {
    // The tree's pane in front, where the user reads it (a tree out of sight fills when shown).
    ShowPaneOnScreen(pane);
    QApplication::processEvents();
    ASSERT_TRUE(Load((folder / "project.kiv").string())) << log.Text();
    QTreeWidgetItem* main = tree->GetTreeCtrl().topLevelItem(0);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(ItemName(main), "Main");
    // The reference declared before the project's folder, then the folder; nothing else.
    EXPECT_EQ(ChildTexts(main), (std::vector<std::string>{"ViewsRef", "Setup"}));
    QTreeWidgetItem* project = Walk({"Setup", "Proj"});
    ASSERT_NE(project, nullptr);
    // Walk stops at the project without opening it, so it is expanded here to have its children
    // filled in.
    project->setExpanded(true);
    EXPECT_EQ(ChildTexts(project), (std::vector<std::string>{"Tasks", "Views", "Files", "Autos", "Output"}));
    QTreeWidgetItem* files = Walk({"Setup", "Proj", "Files"});
    ASSERT_NE(files, nullptr);
    files->setExpanded(true);
    auto* filesFolder = dynamic_cast<KivFolder*>(ANamePath("Main.Setup.Proj.Files").Resolve());
    ASSERT_NE(filesFolder, nullptr);
    // Taken from the loaded folder in its own order, so the tree is held to the model and not to a
    // list that would have to follow each new value.
    std::vector<std::string> values;
    for (std::size_t i = 0; i < filesFolder->GetMemberCount(); ++i)
        if (filesFolder->GetMember(i)->IsValue())
            values.emplace_back(filesFolder->GetMember(i)->GetName().GetView());
    EXPECT_FALSE(values.empty());
    EXPECT_EQ(ChildTexts(files), values) << "every value of Files";
    QTreeWidgetItem* tasks = Walk({"Setup", "Proj", "Tasks"});
    ASSERT_NE(tasks, nullptr);
    tasks->setExpanded(true);
    EXPECT_EQ(ChildTexts(tasks), (std::vector<std::string>{"Run", "Again", "Load"}));
    for (const char* task : {"Run", "Again", "Load"}) {
        QTreeWidgetItem* item = Find(tasks, task);
        ASSERT_NE(item, nullptr);
        // Expanded before counting: a count of 0 on an item that was never opened would prove
        // nothing.
        item->setExpanded(true);
        EXPECT_EQ(item->childCount(), 0) << task << ": no value of a task shows";
    }
    QTreeWidgetItem* reference = Find(main, "ViewsRef");
    ASSERT_NE(reference, nullptr);
    reference->setExpanded(true);
    EXPECT_EQ(reference->childCount(), 0) << "a reference is a leaf";
}

TEST_F(ProjectTreeViewTest, LoadingTheProjectsFileRevealsItsTasksAndDefinitions) {
    ASSERT_TRUE(LoadInGui("project.kiv")) << log.Text();
    QTreeWidgetItem* run = Walk({"Setup", "Proj", "Tasks", "Run"});
    ASSERT_NE(run, nullptr);
    // The expected count is 2 + 1 = 3 for "Tasks" (Run, Again, Load) and 2 + 0 = 2 for "Views"
    // (V1, V2).
    for (const char* path : {"Tasks", "Views"}) {
        QTreeWidgetItem* folderItem = Walk({"Setup", "Proj", path});
        ASSERT_NE(folderItem, nullptr);
        EXPECT_TRUE(folderItem->isExpanded()) << path;
        EXPECT_EQ(folderItem->childCount(), 2 + (std::string(path) == "Tasks" ? 1 : 0)) << path;
    }
    EXPECT_EQ(tree->GetCurrentItem(), run) << "the first task ends up selected";
    EXPECT_EQ(tree->GetHighlightedItem(), run);
    EXPECT_TRUE(Marked(run));
    EXPECT_FALSE(Marked(Walk({"Setup", "Proj", "Views", "V1"}))) << "one item marked at a time";
    EXPECT_EQ(tree->GetCurrentView().get(), &tree->GetOperationTaskView());
    // Compares object addresses: the view must hold the loaded model's task itself, not just one
    // that has the same name.
    EXPECT_EQ(tree->GetOperationTaskView().GetTask(), ANamePath("Main.Setup.Proj.Tasks.Run").Resolve());
    EXPECT_EQ(tree->GetProjectFilePath(), (folder / "project.kiv").string());

    // The focus in the tree clears the mark; the selection stays.
    ShowPaneOnScreen(pane);
    // The pane was put on screen just before, since a widget that is not visible does not receive
    // the focus. The mark goes when the focus event arrives, hence the processing of events before
    // the checks.
    tree->GetTreeCtrl().setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(Marked(run));
    EXPECT_EQ(tree->GetHighlightedItem(), nullptr);
    EXPECT_EQ(tree->GetCurrentItem(), run);
    EXPECT_EQ(tree->GetCurrentView().get(), &tree->GetOperationTaskView());
    // An assertion, because the checks of the information pane below make sense only while the
    // tree holds the focus.
    ASSERT_EQ(QApplication::focusWidget(), &tree->GetTreeCtrl());
    frame->GetInfoPane()->Refresh();
    EXPECT_TRUE(frame->GetInfoPane()->IsShowing(&tree->GetOperationTaskView()))
        << "the information pane shows the first task's view";
    EXPECT_EQ(tree->GetOperationTaskView().GetTask(), ANamePath("Main.Setup.Proj.Tasks.Run").Resolve());
}

TEST_F(ProjectTreeViewTest, OnlyAnotherProjectsFileBringsThePaneForward) {
    ASSERT_TRUE(LoadInGui("project.kiv")) << log.Text();
    struct Step {
        const char* file;
        bool forward;
    };
    // The load before the loop makes project.kiv the known file. The steps then load the same file
    // again (pane stays behind), another one (pane comes forward) and that one again (stays
    // behind), so the last step shows that the change was remembered.
    for (const Step& step : {Step{"project.kiv", false}, Step{"other.kiv", true}, Step{"other.kiv", false}}) {
        SCOPED_TRACE(step.file);
        // Another tab of the group comes to the front first.
        DockablePaneBasicWnd* model = frame->GetPane(159);
        ASSERT_NE(model, nullptr);
        ShowPaneOnScreen(model);
        QApplication::processEvents();
        // Looks up the focus anew at each call, as it is asked before and after the load. The
        // focus counts when it is on the pane or on a widget anywhere inside it.
        const auto inProjects = [this] {
            QWidget* focus = QApplication::focusWidget();
            return focus != nullptr && (focus == pane || pane->isAncestorOf(focus));
        };
        // Without this the result after the load would say nothing, as the focus could have been
        // in the pane all along.
        ASSERT_FALSE(inProjects());
        ASSERT_TRUE(LoadInGui(step.file)) << log.Text();
        QApplication::processEvents();
        EXPECT_EQ(inProjects(), step.forward);
        // The path follows the loaded file in each step, also when the pane is not brought
        // forward.
        EXPECT_EQ(tree->GetProjectFilePath(), (folder / step.file).string());
    }
}

TEST_F(ProjectTreeViewTest, EachKindOfItemHasItsView) {
    // The fixture with a task of a kind of its own beside the others; it shows in the tree for
    // the project item it leads to.
    std::ifstream in(folder / "project.kiv");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string load = "KivProjectTaskLoadModel Load";
    // Stops here if the fixture no longer contains the marker; inserting at npos would throw
    // instead.
    ASSERT_NE(text.find(load), std::string::npos);
    text.insert(text.find(load),
                "TestPlainTask Plain = { KivFolder &Shown = Main.Setup.Proj.Views.V1; };\n        ");
    // The stream is a temporary that closes at the end of this statement, so the whole text is on
    // disk before the load reads it.
    std::ofstream(folder / "plain.kiv") << text;
    ASSERT_TRUE(Load((folder / "plain.kiv").string())) << log.Text();
    struct Case {
        const char* path;
        QWidget* view;
    };
    // The views are compared by address, so a case names one widget of the tree. "Main.ViewsRef"
    // expects the description view although its target lies within the project: the reference is
    // judged as a reference.
    const Case cases[] = {
        {"Main.Setup.Proj.Views.V1", &tree->GetModelView()},
        {"Main.Setup.Proj.Output.PC", &tree->GetChartView()},
        {"Main.Setup.Proj.Tasks.Load", &tree->GetLoadTaskView()},
        {"Main.Setup.Proj.Tasks.Again", &tree->GetOperationTaskView()},
        {"Main.Setup.Proj.Tasks.Plain", &tree->GetDefaultTaskView()},
        {"Main.Setup.Proj.Files", &tree->GetDescriptionView()},
        {"Main.ViewsRef", &tree->GetDescriptionView()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(Click(c.path));
        EXPECT_EQ(tree->GetCurrentView().get(), c.view);
    }
    tree->ShowItemView(nullptr);
    EXPECT_EQ(tree->GetCurrentView().get(), &tree->GetDescriptionView());
    // The information pane shows the tree's view while the tree holds the focus.
    ASSERT_TRUE(Click("Main.Setup.Proj.Views.V2"));
    tree->GetTreeCtrl().setFocus();
    QApplication::processEvents();
    frame->GetInfoPane()->Refresh();
    EXPECT_TRUE(frame->GetInfoPane()->IsShowing(&tree->GetModelView()));
}

TEST_F(ProjectTreeViewTest, TheReferencesMenuListsBothObjectsOperationsAndRunsOne) {
    ASSERT_TRUE(Load((folder / "project.kiv").string())) << log.Text();
    // The menu belongs to the selected item, so the reference is selected before the menu is asked
    // for.
    ASSERT_NE(Item("Main.ViewsRef"), nullptr);
    QMenu* menu = tree->ShowProjectContextMenu(tree->mapToGlobal(QPoint(10, 10)));
    ASSERT_NE(menu, nullptr);
    // One label for each action, separators included as "-", so that an index into the labels is
    // also an index into the menu's actions.
    std::vector<std::string> labels;
    for (QAction* action : menu->actions())
        labels.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    // Gives the index of the label, or the number of labels when it is absent. The assertions
    // below turn that second case into a failure before the index is used.
    const auto at = [&](const std::string& label) {
        return std::find(labels.begin(), labels.end(), label) - labels.begin();
    };
    const auto reference = at("Reference Object :");
    const auto real = at("Real Object :");
    ASSERT_LT(reference, static_cast<std::ptrdiff_t>(labels.size()));
    ASSERT_LT(real, static_cast<std::ptrdiff_t>(labels.size()));
    EXPECT_LT(reference, real);
    EXPECT_EQ(labels[static_cast<std::size_t>(real - 1)], "-");
    EXPECT_EQ(labels[static_cast<std::size_t>(reference - 1)], "-");
    // Each object's operations, indented by six blanks.
    EXPECT_EQ(labels[static_cast<std::size_t>(reference + 1)].rfind("      ", 0), 0u);
    // The line after the "Reference Object" heading needs no such check, since the "Real Object"
    // heading comes later; this one could be the last of the menu.
    ASSERT_LT(real + 1, static_cast<std::ptrdiff_t>(labels.size()));
    EXPECT_EQ(labels[static_cast<std::size_t>(real + 1)].rfind("      ", 0), 0u);
    // "Dump" of the target runs through the engine: its text reaches the log.
    QAction* dump = nullptr;
    // Starts below the heading of the real object, so a "Dump" listed for the reference is not
    // taken for the target's.
    for (int i = static_cast<int>(real) + 1; i < menu->actions().size(); ++i)
        if (menu->actions()[i]->text() == "      Dump")
            dump = menu->actions()[i];
    ASSERT_NE(dump, nullptr);
    // Remembered so that the search at the end covers only what the operation adds; "V1" may
    // already stand in the log from before.
    const std::size_t before = log.Text().size();
    menu->setActiveAction(dump);
    dump->trigger();
    menu->close();
    // The operation runs on the worker and may still hand requests to the GUI, so both must have
    // come to rest before the log is read. "V1" is a member of the "Views" folder the reference
    // leads to.
    ASSERT_TRUE(enginetest::PumpUntil([this] { return worker->IsIdle() && worker->NoGUIRequestPending(); }));
    EXPECT_NE(log.Text().find("V1", before), std::string::npos) << log.Text().substr(before);
}

} // namespace
