// The object tree base over a model loaded through the engine, in a pane of the real main
// window: rebuilds and what survives them, the multiple selection, the navigation history,
// selection by path, sorting, the marked operation, the tree commands and the View filter menu.

#include "gui/browser/CModelTreeViewAbstract.h"
#include "gui/browser/TreeViewFilters.h"
#include "gui/editor/CExpScriptView.h"
#include "gui/editor/CScriptDocument.h"
#include "gui/editor/CScriptTokenSelectionDlg.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/kit/COperationToolBar.h"
#include "gui/kit/DockablePaneWnd.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/Messages.h"
#include "gui/kit/OutputPane.h"
#include "gui/kit/RedrawLock.h"
#include "gui/kit/ToolBar.h"
#include "gui/kit/WorkerNotifyArguments.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/tests/EngineTestSupport.h"
#include "gui/workspace/CModelTreeViewAbstractData.h"

#include "Kivlang/AClassOperations.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivValue.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A tree as the model trees are: it lists a root object's members, values labelled as editable,
// folders and values with their own images, and the View filter menu as its class filter menu.
class TestTree : public CModelTreeViewAbstract {
public:
    using CModelTreeViewAbstract::CModelTreeViewAbstract;

    // Read again on a rebuild, so a test can swap the model under a living tree. Two tests set
    // `root` to null and rebuild, so that a folder on their stack can go before the tree that
    // showed it.
    KivObject* GetRootObject() override { return root; }
    // At the load stage TreeConstructed a tree answering false here stays empty, and one answering
    // true fills from what the model holds so far.
    bool ShowsPartialModel() const override { return partial; }
    // Runs for an item about to be inserted and settles its label and both images. The order of
    // the tests in the second condition matters: GetObject throws std::bad_variant_access on a
    // component's element, so IsObject is asked first, and an object element may still hold null.
    // The added " (Editable)" makes a value's label differ from its name, which the tests of path
    // matching and copying rely on.
    void SetItemAppearance(const TreeElement& element, TreeInsertRecord& record) override {
        record.image = record.selectedImage = element.IsFolderLike() ? 1 : 20;
        if (element.IsObject() && element.GetObject() != nullptr && element.GetObject()->IsValue())
            record.text += " (Editable)";
    }
    // Called once for a build of the tree, so the counter tells how many builds there were:
    // creation and three calls of RebuildTree make 4.
    VirtualTreeMap preTreeReload_MakeVirtualTree() override {
        ++virtualTreeBuilds;
        return virtualTree;
    }
    bool FillClassFilterMenu(MenuButton& menu) override { return FillViewFilterMenu(*this, menu); }
    // Filling a branch passes through here, so an error thrown here comes up in the middle of an
    // expansion. With both flags off the base class answers as in any other tree.
    std::vector<KivObject*> GetChildObjects(KivObject* object) override {
        // The derived error is tested first, since failChildren is set in both cases and the plain
        // branch below would otherwise take it. failDerived alone has no effect.
        if (failChildren && failDerived)
            throw std::overflow_error("the child list overflowed");
        if (failChildren)
            throw std::runtime_error("the child list broke");
        return CModelTreeViewAbstract::GetChildObjects(object);
    }

    // Must be set before Create, which does the first fill. The tree does not own it.
    KivObject* root = nullptr;
    bool partial = false;
    // Empty means that no components are shown and the tree lists the root object itself.
    VirtualTreeMap virtualTree = MakeEmptyVirtualTree();
    int virtualTreeBuilds = 0;
    bool failChildren = false;
    bool failDerived = false; // the failure is of a class derived from the run-time error
};

// A folder whose class offers no class operation.
class NoOperationsFolder : public KivFolder {
public:
    using KivFolder::KivFolder;
    // The table and its entries are static because the caller gets a plain pointer that has to
    // stay valid after the return. The single value-initialized entry makes up an empty list,
    // which leaves a double click on such a folder with no operation to run.
    AClassOperations* GetOfferedClassOperations() override {
        static const ClassOperationEntry none[] = {{}};
        static AClassOperations table(nullptr, none);
        return &table;
    }
};

// The label as drawn in the first column, with " (Editable)" where SetItemAppearance added it. The
// item must not be null.
std::string Text(const QTreeWidgetItem* item) {
    return item->text(0).toStdString();
}

// Loads a small model for each test and gives helpers that act on a tree as a user would. Item,
// Click, SelectedPaths, AnchorPath and Hint work on `tree`, the one MakeTree made last, and not on
// a reference that the test holds. A test with several trees therefore has to finish with one
// before it makes the next.
class ModelTreeViewTest : public enginetest::EngineTest {
protected:
    // The base class comes first, as the window and the folder used below are its own. Both script
    // files must be in the folder before the load, because the model takes places from both: Group
    // is declared in one and extended in the other. The main folder is asked for only after the
    // load has succeeded.
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_TRUE(frame != nullptr);
        for (const char* name : {"tree_main.kiv", "tree_extend.kiv"})
            fs::copy_file(fs::path(KIVANO_TEST_DATA_DIR) / name, folder / name);
        ASSERT_TRUE(Load((folder / "tree_main.kiv").string()));
        main = &KivlangApp::GetApp()->GetMainFolder();
        // Mouse clicks, focus and scroll ranges need a window that is really shown and laid out.
        frame->show();
    }
    // The pointer is dropped before the base class shuts down, so that no helper can reach a tree
    // through it afterwards. Nothing is deleted here: the fixture only borrows the tree.
    void TearDown() override {
        tree = nullptr;
        EngineTest::TearDown();
    }

    // A test tree over `root` hosted in the "Model" pane, created.
    TestTree& MakeTree(KivObject* root, TreeViewServices services = {}) {
        // Posted tasks go to the idle queue of the application unless the test brings its own way.
        // They wait there until an idle pass runs them, which is what RunTasksUntil provides.
        if (!services.postTask)
            services.postTask = [this](std::function<void()> task) {
                qt->GetIdle().PostTask(std::move(task));
            };
        if (tree != nullptr)
            tree->hide(); // the pane shows the newest tree
        // The order counts: the root is set and the tree is hosted in its pane before Create,
        // because Create already fills the tree. A test that needs other fields set before that
        // first fill cannot use this helper and makes its tree itself.
        auto* made = new TestTree(nullptr, std::move(services));
        made->root = root;
        auto* pane = dynamic_cast<DockablePaneWnd*>(frame->GetPane(159));
        EXPECT_NE(pane, nullptr);
        pane->SetHostedWindow(made);
        ShowAndActivatePane(pane);
        made->Create();
        // Lets the pending show and layout events through, so that item rectangles and scroll
        // ranges asked for next are the real ones.
        QApplication::processEvents();
        // From here on the path helpers search the new tree.
        tree = made;
        return *made;
    }
    // The tree of the whole model in a small pane, "Main" and "Main.Ten" open: more rows than
    // the pane shows.
    TestTree& MakeOpenedSmallTree() {
        TestTree& made = MakeTree(main);
        // A fixed size keeps the pane's layout from stretching the tree. The vertical bar then has
        // a range in which positions such as 1 and 2 are possible.
        made.setFixedSize(260, 120);
        // "Main" is opened before its child; the item for "Main.Ten" is there to be found because
        // creation fills the root and one level below it.
        made.GetTreeCtrl().TreeExpand(Item("Main"), true);
        made.GetTreeCtrl().TreeExpand(Item("Main.Ten"), true);
        // The bar's range follows from the opened rows only after the layout has run, so the
        // events are handled before a test sets a position.
        QApplication::processEvents();
        return made;
    }
    // Takes a complete name in the model, whereas Item takes a path that starts at the tree's own
    // root. In a tree over "Main.Ten" the same value is Object("Main.Ten.v2") and Item("Ten.v2").
    KivObject* Object(const char* path) { return ANamePath(path).Resolve(); }
    // The item of a dotted tree path among the items present (nothing is filled).
    QTreeWidgetItem* Item(const std::string& path) {
        // The iterator visits closed branches too, but a branch not yet filled has no items, so a
        // null result can mean "not loaded" as well as "not in the model". A rebuild makes new
        // items: ask again by path afterwards and do not keep the old pointer.
        QTreeWidgetItemIterator it(&tree->GetTreeCtrl());
        for (; *it != nullptr; ++it)
            if (tree->GetItemDottedPath(*it) == path)
                return *it;
        return nullptr;
    }
    // Reads the selection the tree keeps itself, not what the control draws; the two are compared
    // separately in the test of clicks. As a set it says nothing about the order of selection.
    std::set<std::string> SelectedPaths() {
        std::set<std::string> paths;
        for (QTreeWidgetItem* item : tree->GetSelection().selected)
            paths.insert(tree->GetItemDottedPath(item));
        return paths;
    }
    // The anchor is the tree's current item, from which a click with Shift takes its run. Without
    // one the answer is an empty string.
    std::string AnchorPath() {
        return tree->GetCurrentItem() == nullptr ? std::string()
                                                 : tree->GetItemDottedPath(tree->GetCurrentItem());
    }
    // A click on the item as the user makes it.
    void Click(QTreeWidgetItem* item, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        KivTreeCtrl& control = tree->GetTreeCtrl();
        // A row outside the view would have its rectangle outside the viewport and the click would
        // miss it, so the row is brought into view first. This can move the vertical bar, so tests
        // set their scroll position after clicking.
        control.scrollToItem(item);
        const QRect rect = control.visualItemRect(item);
        QTest::mouseClick(control.viewport(), Qt::LeftButton, modifiers, rect.center());
    }
    // Runs the posted tasks.
    // Runs idle passes (and with them the posted tasks) until `done` holds.
    bool RunTasksUntil(const std::function<bool()>& done) {
        // An idle pass runs before `done` is asked, so at least one pass happens even if the
        // condition already holds. The result tells whether it came to hold, and the tests assert
        // it.
        return enginetest::PumpUntil([this, &done] {
            qt->OnIdle(0);
            return done();
        });
    }
    // Sends the update hint as the bus does, with a worker notification of the type for hint 400.
    void Hint(std::int64_t hint, std::uint32_t type = 0) {
        // The arguments live on the stack just for this call. For hints other than the worker
        // notification a null pointer is passed and `type` is ignored.
        CWorkerNotifyArguments arguments;
        arguments.type = type;
        tree->OnUpdate(nullptr, hint, hint == HintWorkerNotify ? &arguments : nullptr);
    }

    // Belongs to the loaded model, not to the fixture; set at the end of SetUp, after the load.
    KivMainFolder* main = nullptr;
    // The newest tree from MakeTree. Trees that a test makes directly with `new` are not entered
    // here.
    TestTree* tree = nullptr;
};

// --- Rebuilds ---------------------------------------------------------------------------------------

TEST_F(ModelTreeViewTest, OpenBranchesSelectionScrollAndHistorySurviveARebuild) {
    // Builds up one state of each kind (open branches, a selection, a history entry, a scroll
    // position), rebuilds once and asks for all of them again. Ten is left closed, to show that a
    // rebuild opens just what was open and not everything.
    TestTree& t = MakeTree(main);
    t.setFixedSize(260, 120);
    QApplication::processEvents();
    // The root and one level below it are filled; Group's branch announces children.
    QTreeWidgetItem* group = Item("Main.Group");
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(t.HasUnloadedChildren(group));
    t.GetTreeCtrl().TreeExpand(group, true);
    EXPECT_FALSE(t.HasUnloadedChildren(group));
    // An opened branch shows its children with their own children, closed.
    ASSERT_NE(Item("Main.Group.Inner"), nullptr);
    ASSERT_NE(Item("Main.Group.Inner.deep"), nullptr);
    EXPECT_FALSE(Item("Main.Group.Inner")->isExpanded());
    t.GetTreeCtrl().TreeExpand(Item("Main.Group.Inner"), true);
    Click(Item("Main.Ten"));
    Click(Item("Main.Group.Inner.deep"));
    // Two clicks leave one entry, and the check at the end shows that it names the second item:
    // the first selection in a fresh tree leaves none behind.
    ASSERT_EQ(t.GetHistory().size(), 1u);
    t.GetTreeCtrl().SetScrollPos(Qt::Vertical, 2);
    // The position is read back and not taken to be 2, as the bar limits it to its range. At 0 the
    // test would prove nothing, because a new tree stands there anyway.
    const int vertical = t.GetTreeCtrl().GetScrollPos(Qt::Vertical);
    ASSERT_GT(vertical, 0);
    // The rebuild goes back to the stored position, not to where the bar happens to stand, so
    // storing has to come first.
    t.SaveScrollState();

    t.RebuildKeepingState();
    // All items are looked up again by path, because those found before the rebuild, such as
    // `group`, have been replaced.
    EXPECT_TRUE(Item("Main.Group")->isExpanded());
    EXPECT_TRUE(Item("Main.Group.Inner")->isExpanded());
    EXPECT_FALSE(Item("Main.Ten")->isExpanded());
    EXPECT_EQ(AnchorPath(), "Main.Group.Inner.deep");
    EXPECT_EQ(SelectedPaths(), (std::set<std::string>{"Main.Group.Inner.deep"}));
    // The tree's own selection may be right while the new item is not drawn selected, so the
    // control is asked as well.
    EXPECT_EQ(t.GetTreeCtrl().GetItemState(t.GetCurrentItem(), TreeStateSelected), TreeStateSelected);
    EXPECT_EQ(t.GetTreeCtrl().GetScrollPos(Qt::Vertical), vertical);
    EXPECT_EQ(t.GetData().GetVScrollPos().Data()[0], vertical);
    ASSERT_EQ(t.GetHistory().size(), 1u);
    EXPECT_EQ(t.GetHistory()[0].ToString(), "Main.Group.Inner.deep");
}

// A rebuild restores the stored position of the vertical bar, the start as well, wherever the bar
// stood when it began; the rows drawn then are those at that position.
TEST_F(ModelTreeViewTest, ARebuildRestoresTheStoredScrollPositionTheStartIncluded) {
    TestTree& t = MakeOpenedSmallTree();
    struct Case {
        int stored;  // the position saved before the rebuild
        int current; // where the bar stands when the rebuild begins
    };
    // The pair 0 and 2 is the telling one: a restore that took a stored 0 for "nothing stored"
    // would leave the bar at 2. The pair 2 and 0 shows the opposite move, and the equal pairs show
    // that a bar already in place is not disturbed.
    for (const Case c : {Case{0, 0}, Case{0, 2}, Case{2, 0}, Case{2, 2}}) {
        SCOPED_TRACE(testing::Message() << "stored " << c.stored << ", at " << c.current);
        KivTreeCtrl& control = t.GetTreeCtrl();
        control.SetScrollPos(Qt::Vertical, c.stored);
        ASSERT_EQ(control.GetScrollPos(Qt::Vertical), c.stored);
        t.SaveScrollState();
        control.SetScrollPos(Qt::Vertical, c.current);
        ASSERT_EQ(control.GetScrollPos(Qt::Vertical), c.current);
        t.RebuildKeepingState();
        // Layout events still waiting after the rebuild could move the bar once more, so they are
        // handled before the position is checked.
        QApplication::processEvents();
        EXPECT_EQ(control.GetScrollPos(Qt::Vertical), c.stored);
        EXPECT_EQ(control.GetScrollPos(Qt::Horizontal), 0);
        EXPECT_EQ(t.GetData().GetVScrollPos().Data()[0], c.stored);
        // The row at the top of the view is the one `stored` rows down.
        const QTreeWidgetItem* top = control.itemAt(QPoint(1, 1));
        ASSERT_NE(top, nullptr);
        // One step of the bar is one row, and itemBelow goes by the rows shown, open branches
        // included. For a stored position of 2 the expected top row is therefore two steps below
        // the root item, whatever level it is on.
        const QTreeWidgetItem* expected = control.topLevelItem(0);
        for (int row = 0; row < c.stored; ++row)
            expected = control.itemBelow(expected);
        EXPECT_EQ(top, expected);
    }
}

// Both bars of a tree too narrow for its names come back to the positions stored, wherever they
// stood when the rebuild began.
TEST_F(ModelTreeViewTest, ARebuildRestoresBothStoredScrollBars) {
    TestTree& t = MakeOpenedSmallTree();
    // At a width of 60 the names no longer fit, which gives the horizontal bar a range; the opened
    // branches and the height of 120 do the same for the vertical one.
    t.setFixedSize(60, 120);
    QApplication::processEvents();
    KivTreeCtrl& control = t.GetTreeCtrl();
    control.SetScrollPos(Qt::Horizontal, 3);
    control.SetScrollPos(Qt::Vertical, 2);
    // Confirms that both ranges are large enough. If a bar had been cut to a smaller value, the
    // comparison after the rebuild would fail for the wrong reason.
    ASSERT_EQ(control.GetScrollPos(Qt::Horizontal), 3);
    ASSERT_EQ(control.GetScrollPos(Qt::Vertical), 2);
    t.SaveScrollState();
    // Both bars are moved away from what was stored, horizontal 3 to 1 and vertical 2 to 0, so
    // that a rebuild that merely kept the current positions would be noticed.
    control.SetScrollPos(Qt::Horizontal, 1);
    control.SetScrollPos(Qt::Vertical, 0);
    t.RebuildKeepingState();
    QApplication::processEvents();
    EXPECT_EQ(control.GetScrollPos(Qt::Horizontal), 3);
    EXPECT_EQ(control.GetScrollPos(Qt::Vertical), 2);
    EXPECT_EQ(t.GetData().GetHScrollPos().Data()[0], 3);
    EXPECT_EQ(t.GetData().GetVScrollPos().Data()[0], 2);
}

TEST_F(ModelTreeViewTest, ItemDataKeepGrowingAcrossRebuilds) {
    // The tree holds ten elements, Ten itself included, and a build numbers them on from the last
    // number used. The root item therefore has 1, then 11, 21 and 31 after three rebuilds, while
    // the map stays at 10 because the old entries go. Numbers that are not used again let a test
    // tell by the root's number whether a rebuild took place.
    TestTree& t = MakeTree(Object("Main.Ten"));
    ASSERT_EQ(t.GetTreeCtrl().topLevelItemCount(), 1);
    ASSERT_EQ(t.GetElementMap().size(), 10u);
    EXPECT_EQ(KivTreeCtrl::GetItemData(t.GetTreeCtrl().topLevelItem(0)), 1u);
    for (int rebuild = 0; rebuild < 3; ++rebuild)
        t.RebuildTree(true);
    EXPECT_EQ(KivTreeCtrl::GetItemData(t.GetTreeCtrl().topLevelItem(0)), 31u);
    EXPECT_EQ(t.GetElementMap().size(), 10u);
    EXPECT_EQ(t.virtualTreeBuilds, 4);
}

TEST_F(ModelTreeViewTest, AtLoadStageTwoOnlyATreeShowingThePartialModelFills) {
    TreeViewServices stageTwo;
    // Holds the load at the stage where the objects exist but the model is not complete.
    stageTwo.loadState = [] { return WorkerProtocol::TreeConstructed; };
    TestTree& whole = MakeTree(main, stageTwo);
    EXPECT_EQ(whole.GetTreeCtrl().topLevelItemCount(), 0);
    // Made by hand, because MakeTree calls Create before a test could set `partial`. Since it does
    // not pass through MakeTree, its services are completed explicitly.
    auto* partial = new TestTree(frame.get(), CompleteTreeViewServices(stageTwo));
    partial->root = main;
    partial->partial = true;
    partial->Create();
    EXPECT_EQ(partial->GetTreeCtrl().topLevelItemCount(), 1);
}

TEST_F(ModelTreeViewTest, UpdateHintsRebuildSaveAndEmptyTheTree) {
    TestTree& t = MakeOpenedSmallTree();
    // The root item's number serves as a sign of rebuilding: it grows with a new build and stays
    // the same when the tree was left alone.
    const auto firstData = [&t] { return KivTreeCtrl::GetItemData(t.GetTreeCtrl().topLevelItem(0)); };
    for (const std::int64_t hint : {HintValuesChanged, HintSettingsChanged}) {
        const auto before = firstData();
        Hint(hint);
        EXPECT_GT(firstData(), before) << "hint " << hint << " rebuilds";
    }
    // 220 saves the scroll state.
    t.GetTreeCtrl().SetScrollPos(Qt::Vertical, 1);

    Hint(220);
    EXPECT_EQ(t.GetData().GetVScrollPos().Data()[0], 1);
    // 400 with a load's begin saves the scroll state ("Main" has members) and empties the tree.
    t.GetTreeCtrl().SetScrollPos(Qt::Vertical, 2);
    Hint(HintWorkerNotify, WorkerNotification::LoadBegin);
    // The position has to be saved before the items go, since an empty control has no range and
    // its bar would stand at 0. The stored 2 shows that this order is kept.
    EXPECT_EQ(t.GetData().GetVScrollPos().Data()[0], 2);
    EXPECT_EQ(t.GetTreeCtrl().topLevelItemCount(), 0);
    EXPECT_TRUE(t.GetElementMap().empty());
    // On an empty control a load's begin changes nothing, not even the stored scroll positions.
    t.GetData().GetVScrollPos().Data()[0] = 7;
    Hint(HintWorkerNotify, WorkerNotification::LoadBegin);
    EXPECT_EQ(t.GetData().GetVScrollPos().Data()[0], 7);
    EXPECT_EQ(t.GetTreeCtrl().topLevelItemCount(), 0);
    // A load's end rebuilds, and so does a step's end that changed the tree.
    Hint(HintWorkerNotify, WorkerNotification::LoadEnd);
    EXPECT_EQ(t.GetTreeCtrl().topLevelItemCount(), 1);
    // Empties the tree once more, so that the item counted after the next hint can only come from
    // that hint.
    Hint(HintWorkerNotify, WorkerNotification::LoadBegin);
    ASSERT_EQ(t.GetTreeCtrl().topLevelItemCount(), 0);
    // The type is a set of bits: the state of a job, the middle of a load, and the flag saying
    // that the step changed the tree.
    Hint(HintWorkerNotify, WorkerNotification::JobState | WorkerNotification::LoadMiddle |
                               Bits(WorkerNotification::StepEnd::TreeChanged));
    EXPECT_EQ(t.GetTreeCtrl().topLevelItemCount(), 1);
    // Other hints are ignored.
    const auto before = firstData();
    Hint(106);
    EXPECT_EQ(firstData(), before);
}

// --- Selection ----------------------------------------------------------------------------------------

TEST_F(ModelTreeViewTest, ClicksWithControlAndShiftSelectAsTheTableSays) {
    // A click on one value of Ten and the keys held during it.
    struct Step {
        const char* item; // under Main.Ten
        Qt::KeyboardModifiers modifiers;
    };
    // The steps are made one after the other in a tree of their own, and only the end state is
    // compared. An empty `anchor` means that no item is current afterwards.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::set<std::string> selected;
        const char* anchor;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier, control = Qt::ControlModifier,
                                shift = Qt::ShiftModifier, both = Qt::ControlModifier | Qt::ShiftModifier;
    // Control with Shift follows the state of the anchor. Clicking v2 and then v8 with Control
    // selects both, with v8 as anchor; v4 with both keys adds v4 to v8 and the anchor stays. In
    // the last case v2 to v5 are selected, and a second Control click on v5 takes it out but
    // leaves it the anchor. As the anchor is not selected now, v3 with both keys removes v3 to v5,
    // and v2 remains.
    const std::vector<Case> cases = {
        {"plain click", {{"v2", none}}, {"v2"}, "v2"},
        {"plain click on the anchor keeps it alone", {{"v2", none}, {"v2", none}}, {"v2"}, "v2"},
        {"another plain click moves", {{"v2", none}, {"v5", none}}, {"v5"}, "v5"},
        {"Control adds", {{"v2", none}, {"v5", control}}, {"v2", "v5"}, "v5"},
        {"Control on a selected item removes it",
         {{"v2", none}, {"v5", control}, {"v2", control}},
         {"v5"},
         "v2"},
        {"Shift upwards from an anchor at the bottom",
         {{"v9", none}, {"v6", shift}},
         {"v6", "v7", "v8", "v9"},
         "v9"},
        {"Shift downwards", {{"v3", none}, {"v5", shift}}, {"v3", "v4", "v5"}, "v3"},
        {"Shift without anchor selects nothing", {{"v4", shift}}, {}, ""},
        {"Control with Shift adds the run",
         {{"v2", none}, {"v8", control}, {"v4", both}},
         {"v2", "v4", "v5", "v6", "v7", "v8"},
         "v8"},
        {"Control with Shift removes the run when the anchor is not selected",
         {{"v2", none}, {"v3", shift}, {"v4", control}, {"v5", control}, {"v5", control}, {"v3", both}},
         {"v2"},
         "v5"},
    };
    for (const Case& test : cases) {
        // A new tree for the case, so that no selection or anchor is left over from the case
        // before. The case of Shift without an anchor depends on this.
        TestTree& t = MakeTree(Object("Main.Ten"));
        QApplication::processEvents();
        ASSERT_EQ(t.GetCurrentItem(), nullptr) << test.name;
        for (const Step& step : test.steps)
            Click(Item(std::string("Ten.") + step.item), step.modifiers);
        std::set<std::string> expected;
        for (const std::string& name : test.selected)
            expected.insert("Ten." + name);
        EXPECT_EQ(SelectedPaths(), expected) << test.name;
        EXPECT_EQ(AnchorPath(), *test.anchor ? std::string("Ten.") + test.anchor : std::string())
            << test.name;
        // What is drawn selected is exactly the selection.
        QTreeWidgetItemIterator it(&t.GetTreeCtrl());
        // Goes over all items, not just the expected ones, so an item left drawn as selected after
        // leaving the selection is found too.
        for (; *it != nullptr; ++it)
            EXPECT_EQ(t.GetTreeCtrl().GetItemState(*it, TreeStateSelected) != 0,
                      expected.count(t.GetItemDottedPath(*it)) != 0)
                << test.name << ": " << Text(*it);
    }
}

TEST_F(ModelTreeViewTest, ASelectionChangedInCodeRecordsNothing) {
    // The control's caret and the tree's selection are two things: moving the caret from code must
    // leave the selection, the history and the stored path alone, while the same move by key
    // changes all three.
    TestTree& t = MakeTree(Object("Main.Ten"));
    Click(Item("Ten.v1"));
    Click(Item("Ten.v2"));
    ASSERT_EQ(t.GetHistory().size(), 1u);
    ASSERT_EQ(t.GetData().selectedPath, "Ten.v2");
    t.GetTreeCtrl().SetCaretItem(Item("Ten.v7"));
    EXPECT_EQ(t.GetHistory().size(), 1u);
    EXPECT_EQ(t.GetData().selectedPath, "Ten.v2");
    EXPECT_EQ(AnchorPath(), "Ten.v2");
    // The two stored names differ in where they start: selectedPath begins at the tree's root
    // ("Ten.v2"), selectedCompleteName at the model's ("Main.Ten.v2").
    EXPECT_EQ(t.GetData().selectedCompleteName, "Main.Ten.v2");
    // A move with the keyboard is the user's: it selects and records.
    t.GetTreeCtrl().SetCaretItem(Item("Ten.v2"));
    t.GetTreeCtrl().setFocus();
    QTest::keyClick(&t.GetTreeCtrl(), Qt::Key_Down);
    EXPECT_EQ(AnchorPath(), "Ten.v3");
    EXPECT_EQ(SelectedPaths(), (std::set<std::string>{"Ten.v3"}));
    EXPECT_EQ(t.GetHistory().size(), 2u);
    EXPECT_EQ(t.GetData().selectedPath, "Ten.v3");
}

// --- History --------------------------------------------------------------------------------------

TEST_F(ModelTreeViewTest, HistoryRecordsOnceDropsLaterEntriesAndErasesDeadOnes) {
    TestTree& t = MakeTree(main);
    // Turned into texts so that the whole history can be compared in one expectation and a failure
    // prints the entries.
    const auto history = [&t] {
        std::vector<std::string> texts;
        for (const ANamePath& path : t.GetHistory())
            texts.push_back(path.ToString());
        return texts;
    };
    // The same path as the entry at the position is recorded once.
    t.RecordHistory(ANamePath("Main.Ten"));
    t.RecordHistory(ANamePath("Main.Group"));
    // Going back moves the position from 1 to 0 and keeps both entries.
    t.Back();
    ASSERT_EQ(t.GetHistoryPosition(), 0u);
    EXPECT_EQ(AnchorPath(), "Main.Ten");
    // The path equals the entry at the position, so nothing is recorded. Otherwise "Main.Group",
    // which lies ahead, would be dropped and Forward would have nowhere to go.
    t.RecordHistory(ANamePath("Main.Ten"));
    EXPECT_EQ(history(), (std::vector<std::string>{"Main.Ten", "Main.Group"}));
    EXPECT_EQ(t.GetHistoryPosition(), 0u);

    // A new tree starts with a history of its own, so nothing of the one above can be reached and
    // its Back button is off.
    TestTree& u = MakeTree(main);
    EXPECT_FALSE(u.GetToolBar().GetAction(COperationToolBar::CmdNavigateBackward)->isEnabled());
    for (const char* path : {"Main.Ten", "Main.Group", "Main.Sort", "Main.Seq"})
        u.RecordHistory(ANamePath(path));
    u.Back();
    EXPECT_EQ(AnchorPath(), "Main.Sort");
    u.Back();
    EXPECT_EQ(AnchorPath(), "Main.Group");
    EXPECT_TRUE(u.CanGoForward());
    const auto enabled = [&u](int command) { return u.GetToolBar().GetAction(command)->isEnabled(); };
    EXPECT_TRUE(enabled(COperationToolBar::CmdNavigateBackward) &&
                enabled(COperationToolBar::CmdNavigateForward));
    // Recorded at position 1 of four entries, so "Main.Sort" and "Main.Seq" behind it are dropped
    // before the new path is added. Three entries remain with the position on the last, which
    // turns Forward off and leaves Back on.
    u.RecordHistory(ANamePath("Main.Ten.v3"));
    EXPECT_TRUE(enabled(COperationToolBar::CmdNavigateBackward));
    EXPECT_FALSE(enabled(COperationToolBar::CmdNavigateForward));
    std::vector<std::string> texts;
    for (const ANamePath& path : u.GetHistory())
        texts.push_back(path.ToString());
    EXPECT_EQ(texts, (std::vector<std::string>{"Main.Ten", "Main.Group", "Main.Ten.v3"}));
    EXPECT_FALSE(u.CanGoForward());

    // Back and Forward erase what no longer resolves.
    TestTree& w = MakeTree(main);
    // Recording does not test whether a path resolves; that is found out when Back or Forward
    // reaches the entry.
    for (const char* path : {"Main.Ten", "Main.Gone", "Main.Group", "Main.Lost", "Main.Sort"})
        w.RecordHistory(ANamePath(path));
    w.Back(); // from the end: the entry before the last, "Main.Lost", is gone
    EXPECT_EQ(AnchorPath(), "Main.Group");
    // "Main.Gone" lies between and is erased on the way. Of the five entries three are left, and
    // the position is 0.
    w.Back();
    EXPECT_EQ(AnchorPath(), "Main.Ten");
    texts.clear();
    for (const ANamePath& path : w.GetHistory())
        texts.push_back(path.ToString());
    EXPECT_EQ(texts, (std::vector<std::string>{"Main.Ten", "Main.Group", "Main.Sort"}));
    EXPECT_EQ(w.GetHistoryPosition(), 0u);
    EXPECT_FALSE(w.CanGoBack());
    w.RecordHistory(ANamePath("Main.Ten")); // the same as the entry at the position: nothing
    // Drops "Main.Group" and "Main.Sort", which lie ahead of position 0, and is itself taken in
    // although no such object exists.
    w.RecordHistory(ANamePath("Main.Nowhere"));
    texts.clear();
    for (const ANamePath& path : w.GetHistory())
        texts.push_back(path.ToString());
    EXPECT_EQ(texts, (std::vector<std::string>{"Main.Ten", "Main.Nowhere"}));
    w.Back();
    w.Forward(); // "Main.Nowhere" does not resolve: erased
    texts.clear();
    for (const ANamePath& path : w.GetHistory())
        texts.push_back(path.ToString());
    EXPECT_EQ(texts, (std::vector<std::string>{"Main.Ten"}));
}

TEST_F(ModelTreeViewTest, SelectItemByPathMatchesLabelsUpToABlankAndFillsBranches) {
    TestTree& t = MakeTree(main);
    // Makes sure that Inner is not loaded yet; otherwise the call below would not show that it
    // fills the branches on its way.
    ASSERT_EQ(Item("Main.Group.Inner"), nullptr);
    QTreeWidgetItem* found = t.SelectItemByPath(ANamePath("Main.Group.Inner.deep"));
    ASSERT_NE(found, nullptr);
    // The path says "deep" and the label "deep (Editable)": a part of the path is compared with
    // the label up to its first blank. Without that rule no value marked as editable could be
    // found by its path.
    EXPECT_EQ(Text(found), "deep (Editable)");
    EXPECT_EQ(found, t.GetCurrentItem());
    // The way to the item is remembered as open, so a later rebuild can open it again.
    EXPECT_TRUE(t.GetData().expandedPaths.count("Main.Group.Inner"));
    // Group exists and the last part does not: the answer is null, not the nearest item that was
    // found.
    EXPECT_EQ(t.SelectItemByPath(ANamePath("Main.Group.Nothing")), nullptr);
    EXPECT_TRUE(t.SelectObject(*Object("Main.Ten.v4")));
    EXPECT_EQ(AnchorPath(), "Main.Ten.v4");
}

TEST_F(ModelTreeViewTest, SortingPutsValuesFirstAndOrdersByTheLastNameIgnoringCase) {
    TestTree& t = MakeTree(Object("Main.Sort"));
    QTreeWidgetItem* top = t.GetTreeCtrl().topLevelItem(0);
    // Captures `top` by reference, so after `top` is set to the rebuilt tree's item the same
    // lambda lists the new children.
    const auto children = [&top] {
        std::vector<std::string> labels;
        for (int i = 0; i < top->childCount(); ++i)
            labels.push_back(Text(top->child(i)));
        return labels;
    };
    // Unsorted, the children stand in the order in which the model lists them.
    EXPECT_EQ(children(), (std::vector<std::string>{"Zeta", "beta (Editable)", "alpha2", "Alpha (Editable)",
                                                    "gamma (Editable)"}));
    t.RunCommand(COperationToolBar::CmdAlphabeticalSorting);
    // The command does its work in a posted task, so the button and the new order are there only
    // after an idle pass.
    ASSERT_TRUE(RunTasksUntil(
        [&t] { return t.GetToolBar().IsButtonChecked(COperationToolBar::CmdAlphabeticalSorting); }));
    top = t.GetTreeCtrl().topLevelItem(0);
    // The three values come first, then the other two. Ignoring case shows in the last pair: by
    // character codes "Zeta" would come before "alpha2", as capitals precede small letters.
    EXPECT_EQ(children(), (std::vector<std::string>{"Alpha (Editable)", "beta (Editable)", "gamma (Editable)",
                                                    "alpha2", "Zeta"}));
    // The compare itself: names after the last ".", a null element first.
    const unsigned long long alpha = KivTreeCtrl::GetItemData(top->child(0));
    const unsigned long long zeta = KivTreeCtrl::GetItemData(top->child(4));
    EXPECT_LT(t.CompareTreeItems(alpha, zeta), 0);
    EXPECT_GT(t.CompareTreeItems(zeta, alpha), 0);
    // No item has these numbers, so they stand for null elements. One sorts before any real
    // element and two compare as equal, which keeps the order consistent.
    EXPECT_LT(t.CompareTreeItems(999999, alpha), 0);
    EXPECT_EQ(t.CompareTreeItems(999998, 999999), 0);
}

TEST_F(ModelTreeViewTest, MarkCurrentOperationDrawsOneItemBoldWithTheOperationImage) {
    TestTree& t = MakeTree(main);
    QTreeWidgetItem* seq = Item("Main.Seq");
    QTreeWidgetItem* ten = Item("Main.Ten");
    // Kept for the comparison below: when the mark moves on, the item has to get back the image it
    // had before.
    const int normal = t.GetTreeCtrl().GetItemImage(seq);
    t.MarkCurrentOperation("Main.Seq");
    EXPECT_EQ(t.GetMarkedItem(), seq);
    EXPECT_EQ(t.GetTreeCtrl().GetItemState(seq, TreeStateBold), TreeStateBold);
    EXPECT_EQ(t.GetTreeCtrl().GetItemImage(seq), 18);
    EXPECT_EQ(t.GetTreeCtrl().GetItemSelectedImage(seq), 18);
    // Marking another item first takes the mark off the old one, both the bold text and the image.
    t.MarkCurrentOperation("Main.Ten");
    EXPECT_EQ(t.GetTreeCtrl().GetItemState(seq, TreeStateBold), 0u);
    EXPECT_EQ(t.GetTreeCtrl().GetItemImage(seq), normal);
    EXPECT_EQ(t.GetTreeCtrl().GetItemState(ten, TreeStateBold), TreeStateBold);
    // Counts over the whole tree, so a mark left on a third item would be noticed as well.
    int bold = 0;
    QTreeWidgetItemIterator it(&t.GetTreeCtrl());
    for (; *it != nullptr; ++it)
        bold += t.GetTreeCtrl().GetItemState(*it, TreeStateBold) != 0;
    EXPECT_EQ(bold, 1);
    // The application's selected operation is marked again as its item is inserted.
    TreeViewServices services;
    // Read while the items are inserted, so the mark is there without a call of
    // MarkCurrentOperation and comes back in a tree built anew.
    services.selectedOperation = [] { return std::string("Main.Seq"); };
    TestTree& u = MakeTree(main, services);
    ASSERT_NE(u.GetMarkedItem(), nullptr);
    EXPECT_EQ(u.GetItemDottedPath(u.GetMarkedItem()), "Main.Seq");
}

TEST_F(ModelTreeViewTest, AVirtualTreeShowsComponentsFilledOnExpansion) {
    TreeViewServices services;
    TestTree& t = MakeTree(main, services);
    ASSERT_EQ(t.GetTreeCtrl().topLevelItemCount(), 1) << "an empty virtual tree: the root object";
    t.virtualTree = MakeEmptyVirtualTree();
    const auto segments = VirtualTreeMap::GetOrCreateItem(t.virtualTree, "/Segments");
    // The objects of a component and its child entries are separate. Group and Ten are both
    // objects of Segments, but below it appear only the component Left and the entry for Ten,
    // which is inserted as a child in its own right. Left has an object and no child entries, and
    // so shows nothing below it.
    segments->info.objects = {Object("Main.Group"), Object("Main.Ten")};
    const auto left = VirtualTreeMap::GetOrCreateItem(t.virtualTree, "/Segments/Left");
    left->info.objects = {Object("Main.Ten")};
    segments->children.insert(TreeElement(Object("Main.Ten")));
    VirtualTreeMap::GetOrCreateItem(t.virtualTree, "")->children.insert(TreeElement(Object("Main.Group")));
    t.RebuildTree(true);
    KivTreeCtrl& control = t.GetTreeCtrl();
    // The key "" is the invisible top of the virtual tree. Its two children, the component
    // Segments and the object entry Group, become the top-level items.
    ASSERT_EQ(control.topLevelItemCount(), 2);
    QTreeWidgetItem* segmentsItem = control.topLevelItem(0);
    EXPECT_EQ(Text(segmentsItem), "Segments");
    EXPECT_EQ(Text(control.topLevelItem(1)), "Group");
    EXPECT_GT(control.topLevelItem(1)->childCount(), 0) << "an object entry brings its subtree";
    // Components are filled on demand as object branches are: before it is opened, Segments
    // announces that it has children.
    EXPECT_TRUE(t.HasUnloadedChildren(segmentsItem));
    control.TreeExpand(segmentsItem, true);
    ASSERT_EQ(segmentsItem->childCount(), 2);
    QTreeWidgetItem* leftItem = segmentsItem->child(0);
    EXPECT_EQ(Text(leftItem), "Left");
    EXPECT_FALSE(control.ItemHasChildren(leftItem)) << "an item without children shows none";
    const TreeElement& element = t.GetItemElement(leftItem);
    EXPECT_EQ(element.GetNameText(), "Left");
    // The component has a name of its own, and its complete name is that of the one object it
    // holds.
    EXPECT_EQ(element.GetCompleteName(), "Main.Ten");
    EXPECT_EQ(element.GetTypeName(), "Component");
    EXPECT_TRUE(element.IsFolderLike());
    EXPECT_EQ(t.GetVirtualKey(leftItem), "/Segments/Left");
    // The dotted path follows the items in the tree, so Ten is "Segments.Ten" here although its
    // complete name is "Main.Ten".
    EXPECT_EQ(t.GetItemDottedPath(segmentsItem->child(1)), "Segments.Ten");
    EXPECT_THROW(t.GetItemElement(nullptr), std::out_of_range);
    // The element of a component holds no object. Code that handles any kind of element has to ask
    // IsObject first, as SetItemAppearance does.
    EXPECT_THROW((void)element.GetObject(), std::bad_variant_access);
}

TEST_F(ModelTreeViewTest, ToolTipsNameTheElementAndAreCut) {
    TestTree& t = MakeTree(main);
    EXPECT_EQ(t.GetToolTipText(Item("Main.Ten")), "KivFolder Main.Ten");
    EXPECT_EQ(t.GetToolTipText(nullptr), "");
    // Gives a text six characters over the limit of 1024. The three dots count towards the limit,
    // so 1021 characters of the text are left before them.
    class LongTips : public TestTree {
    public:
        using TestTree::TestTree;
        std::string GetToolTipText(QTreeWidgetItem*) override { return std::string(1030, 'x'); }
    };
    // MakeTree makes plain TestTree objects, so one of this class is created directly, with the
    // root set before Create.
    auto* longTips = new LongTips(frame.get());
    longTips->root = main;
    longTips->Create();
    const QString tip = longTips->GetTreeCtrl().ToolTipFor(longTips->GetTreeCtrl().topLevelItem(0));
    EXPECT_EQ(tip.size(), 1024);
    EXPECT_TRUE(tip.endsWith(QStringLiteral("x...")));
}

TEST_F(ModelTreeViewTest, AnErrorInAHandlerIsLoggedAndLeavesTheTreeAsItWas) {
    // A derived error is named as the run-time error too.
    struct Case {
        const char* name;
        bool derived;
        const char* record;
    };
    const Case cases[] = {
        {"run-time error", false,
         "UI CRITICAL  Error in user callback (std::runtime_error) : the child list broke"},
        {"derived error", true,
         "UI CRITICAL  Error in user callback (std::runtime_error) : the child list overflowed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tree is built while the failure is still switched off, so its first fill succeeds
        // and the error comes up only in the expansion.
        TestTree& t = MakeTree(main);
        QTreeWidgetItem* group = Item("Main.Group");
        ASSERT_TRUE(t.HasUnloadedChildren(group));
        // With the number of children below, this shows that the failed expansion left no
        // half-inserted items and no elements without an item.
        const std::size_t items = t.GetElementMap().size();
        t.failChildren = true;
        t.failDerived = c.derived;
        // The error is thrown inside the control's expansion handler and must end there: if it got
        // through, the test would stop at this line.
        t.GetTreeCtrl().TreeExpand(group, true);
        // Switched off again at once, so that a later request for the children works as usual.
        t.failChildren = false;
        EXPECT_EQ(log.Count(c.record), 1) << log.Text();
        EXPECT_EQ(group->childCount(), 0);
        EXPECT_EQ(t.GetElementMap().size(), items);
    }
    // The total over both cases: one failure gives one record, and nothing else in the test logged
    // such an error.
    EXPECT_EQ(log.Count("Error in user callback"), 2) << log.Text();
}

TEST_F(ModelTreeViewTest, SortingBeforeTheModelIsLoadedOnlyTogglesTheButton) {
    int stage = WorkerProtocol::TreeConstructed;
    TreeViewServices services;
    services.loadState = [&stage] { return stage; };
    TestTree& t = MakeTree(Object("Main.Sort"), services);
    // MakeTree has already run with `partial` false at this stage, so the tree is empty until this
    // rebuild fills it.
    t.partial = true;
    t.RebuildKeepingState();
    const auto first = KivTreeCtrl::GetItemData(t.GetTreeCtrl().topLevelItem(0));
    t.RunCommand(COperationToolBar::CmdAlphabeticalSorting);
    ASSERT_TRUE(RunTasksUntil(
        [&t] { return t.GetToolBar().IsButtonChecked(COperationToolBar::CmdAlphabeticalSorting); }));
    // The root's number is unchanged, so the items are still the old ones, and the first child is
    // "Zeta" as before sorting. The button alone carries the wish over to the next rebuild.
    EXPECT_EQ(KivTreeCtrl::GetItemData(t.GetTreeCtrl().topLevelItem(0)), first) << "not rebuilt";
    EXPECT_EQ(Text(t.GetTreeCtrl().topLevelItem(0)->child(0)), "Zeta");
    // The next rebuild sorts.
    t.RebuildTree(false);
    EXPECT_EQ(Text(t.GetTreeCtrl().topLevelItem(0)->child(0)), "Alpha (Editable)");
}

TEST_F(ModelTreeViewTest, RedrawLockNests) {
    // The locks on one window are counted. The end of the inner one brings the count from 2 to 1
    // and drawing stays off; only the end of the outer one, at 0, turns it on again.
    QWidget window;
    {
        RedrawLock outer(&window);
        EXPECT_FALSE(window.updatesEnabled());
        {
            RedrawLock inner(&window);
            EXPECT_EQ(RedrawLock::GetLockCount(&window), 2);
        }
        EXPECT_FALSE(window.updatesEnabled());
    }
    EXPECT_TRUE(window.updatesEnabled());
    EXPECT_EQ(RedrawLock::GetLockCount(&window), 0);
}

// --- Commands ---------------------------------------------------------------------------------------

class TreeCommandsTest : public ModelTreeViewTest {
protected:
    // The clipboard gets a known text, so that a copy command that did nothing can be recognized.
    // The main window is made active because keyboard focus, which the copy route asks about,
    // exists only in an active window.
    void SetUp() override {
        ModelTreeViewTest::SetUp();
        QApplication::clipboard()->setText(QStringLiteral("before"));
        frame->activateWindow();
        QApplication::setActiveWindow(frame.get());
    }
    static std::string Clipboard() { return QApplication::clipboard()->text().toStdString(); }
    // The 1-based line of the first line of the file that holds the text.
    int LineOf(const char* file, const std::string& text) {
        std::ifstream in(folder / file);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number)
            if (line.find(text) != std::string::npos)
                return number;
        return -1;
    }
    // The form in which the selection dialog lists a place: the full path, then the line in
    // parentheses with blanks inside, as in "( 1 )".
    std::string Location(const char* file, int line) {
        return (folder / file).string() + " ( " + std::to_string(line) + " )";
    }
};

TEST_F(TreeCommandsTest, CopyCommandsTakeTheFocusAndTheElementIntoAccount) {
    TestTree& t = MakeTree(main);
    ASSERT_TRUE(t.SelectItemByPath(ANamePath("Main.Ten.v3")));
    // Ctrl+C with the focus in another window is left to that window.
    QWidget* other = frame->GetOutputPane();
    // The pane is brought to the front first, since a hidden window cannot take the focus.
    ShowAndActivatePane(frame->GetPane(154));
    other->setFocusPolicy(Qt::StrongFocus);
    ASSERT_NE(other, nullptr);
    other->setFocus();
    ASSERT_FALSE(WindowHasFocus(&t));
    // False means "not handled", which leaves the command to the window that has the focus. The
    // clipboard must be untouched in that case.
    EXPECT_FALSE(t.OnCopyName());
    EXPECT_EQ(Clipboard(), "before");
    // With the focus in the tree the copy route takes it: the element's name, not its label.
    t.GetTreeCtrl().setFocus();
    ASSERT_TRUE(WindowHasFocus(&t));
    // Sent through the message routes as the main window's Copy command is, not by a direct call.
    // The result is "v3" and not the label "v3 (Editable)".
    EXPECT_TRUE(DispatchMessageRoutes(WmCommand, IdEditCopy, nullptr));
    EXPECT_EQ(Clipboard(), "v3");
    // Copy Complete Name, with no focus test.
    other->setFocus();
    t.RunCommand(CModelTreeViewAbstract::CmdCopyCompleteName);
    EXPECT_EQ(Clipboard(), "Main.Ten.v3");
    // An item whose element is null: its label.
    const auto [loose, expanded] =
        t.InsertElementItem(nullptr, TreeElement(static_cast<KivObject*>(nullptr), "Loose label"), false);
    ASSERT_NE(loose, nullptr);
    // Makes the loose item the anchor, which is where the copy command takes its item from.
    t.SetCurrentItem(loose);
    t.GetTreeCtrl().setFocus();
    EXPECT_TRUE(t.OnCopyName());
    EXPECT_EQ(Clipboard(), "Loose label");
    // No anchor: not handled.
    t.SetCurrentItem(nullptr);
    // A new text, so that a copy of the label made above cannot be taken for the outcome of this
    // step.
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    EXPECT_FALSE(t.OnCopyName());
    EXPECT_EQ(Clipboard(), "kept");
}

TEST_F(TreeCommandsTest, InsertObjectNameReplacesTheEditorsSelectionAndKeepsItSelected) {
    TestTree& t = MakeTree(main);
    ASSERT_TRUE(t.SelectItemByPath(ANamePath("Main.Ten.v3")));
    // Without an editor nothing happens, and the context menu greys the command.
    t.RunCommand(CModelTreeViewAbstract::CmdInsertObjectName);
    EXPECT_FALSE(t.IsInsertObjectNameEnabled());
    ASSERT_NE(OpenScriptFile((folder / "tree_extend.kiv").string()), nullptr);
    CExpScriptView* view = GetActiveScriptView();
    ASSERT_NE(view, nullptr);
    // The first five characters of the first line, which the inserted name is to replace.
    view->setSelection(0, 0, 0, 5); // "Group"
    EXPECT_TRUE(t.IsInsertObjectNameEnabled());
    t.RunCommand(CModelTreeViewAbstract::CmdInsertObjectName);
    // The line began with "Group = { KivV" and the selected word has given way to the complete
    // name. 20 characters are compared: 11 of the name, 5 of " = { " and 4 of the class name.
    EXPECT_EQ(view->text(0).toStdString().substr(0, 20), "Main.Ten.v3 = { KivV");
    // The inserted text stays selected, so running the command again would replace it and not add
    // a second name.
    EXPECT_EQ(view->selectedText().toStdString(), "Main.Ten.v3");
}

TEST_F(TreeCommandsTest, LocateListsEveryPlaceDeclarationFirstOrOpensTheOnlyOne) {
    TestTree& t = MakeTree(main);
    // Group: declared in the main file, extended twice on one line of the other file.
    ASSERT_TRUE(t.SelectItemByPath(ANamePath("Main.Group")));
    EXPECT_TRUE(t.IsLocateEnabled());
    std::vector<std::string> offered;
    // Set up before the command, because the dialog is modal: the command does not return until
    // something closes it. The responder notes the places offered and then cancels.
    enginetest::ModalResponder responder("CScriptTokenSelectionDlg", [&offered](QWidget* dialog) {
        offered = static_cast<CScriptTokenSelectionDlg*>(dialog)->GetLocations();
        static_cast<QDialog*>(dialog)->reject();
    });
    t.RunCommand(CModelTreeViewAbstract::CmdLocateInScript);
    ASSERT_TRUE(responder.Acted());
    // Two places for three mentions: the two extensions on one line of the other file count as one
    // place. The declaration stands first.
    EXPECT_EQ(offered,
              (std::vector<std::string>{Location("tree_main.kiv", LineOf("tree_main.kiv", "KivFolder Group")),
                                        Location("tree_extend.kiv", 1)}));
    // Sort has one place: the editor opens there.
    ASSERT_TRUE(t.SelectItemByPath(ANamePath("Main.Sort")));
    t.RunCommand(CModelTreeViewAbstract::CmdLocateInScript);
    CExpScriptView* view = GetActiveScriptView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(fs::path(view->GetDocument().GetFilePath()).filename(), "tree_main.kiv");
    // Caret and file lines are both counted from 1 here, so they can be compared directly.
    EXPECT_EQ(view->GetCaretLine(), LineOf("tree_main.kiv", "KivFolder Sort"));
    // A member the segment's class makes: the statement that gives it a value is its place.
    ASSERT_TRUE(t.SelectItemByPath(ANamePath("Main.Rod.Mass")));
    t.RunCommand(CModelTreeViewAbstract::CmdLocateInScript);
    ASSERT_NE(GetActiveScriptView(), nullptr);
    EXPECT_EQ(GetActiveScriptView()->GetCaretLine(), LineOf("tree_main.kiv", "Mass = 2.0"));
    // One the text never names has no place, not its segment's: the command is off and opens
    // nothing.
    ASSERT_TRUE(t.SelectItemByPath(ANamePath("Main.Rod.r0")));
    EXPECT_FALSE(t.IsLocateEnabled());
    t.RunCommand(CModelTreeViewAbstract::CmdLocateInScript);
    // The caret still stands where the locate before this one put it, so no other place was
    // opened.
    EXPECT_EQ(GetActiveScriptView()->GetCaretLine(), LineOf("tree_main.kiv", "Mass = 2.0"));
}

TEST_F(TreeCommandsTest, HelpWithoutAnItemDoesNothing) {
    TreeViewServices services;
    std::vector<std::string> opened;
    // Records the request in place of opening a page, as class and member joined by "#". A folder
    // gives "KivFolder#", with an empty member.
    services.openReferenceManual = [&opened](const std::string& className, const std::string& member) {
        opened.push_back(className + "#" + member);
    };
    TestTree& t = MakeTree(main, services);
    // Collects message boxes, so that one shown by mistake is noticed in the checks below.
    MessageBoxRecorder boxes;
    EXPECT_FALSE(t.ShowReferenceManualPage());
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_TRUE(opened.empty());
    // On a folder its class's page opens without anchor.
    ASSERT_TRUE(t.SelectItemByPath(ANamePath("Main.Ten")));
    // The control's caret is a separate thing from the tree's current item; both are put on the
    // same item, as after a click by the user.
    t.GetTreeCtrl().SetCaretItem(t.GetCurrentItem());
    EXPECT_TRUE(t.ShowReferenceManualPage());
    // On a value that the segment's class makes: the segment class's page, the value's name as
    // anchor.
    ASSERT_TRUE(t.SelectItemByPath(ANamePath("Main.Rod.Mass")));
    t.GetTreeCtrl().SetCaretItem(t.GetCurrentItem());
    EXPECT_TRUE(t.ShowReferenceManualPage());
    EXPECT_EQ(opened, (std::vector<std::string>{"KivFolder#", "KivSeg#Mass"}));
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(TreeCommandsTest, ADoubleClickRunsTheFirstClassOperationThroughTheEngine) {
    // A folder whose class offers no operation, added to the loaded model.
    auto* bare =
        new NoOperationsFolder(main, ACollectedStr::Collect("Bare"),
                               MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    // The folder is made in code and not by the loader, so its run-time class is set by hand. This
    // happens before the tree is built, so that the first fill already lists it.
    bare->SetRuntimeClass(KivFolder::GetRuntimeClass());
    TestTree& t = MakeTree(main);
    KivTreeCtrl& control = t.GetTreeCtrl();
    const auto doubleClick = [&control](QTreeWidgetItem* item) {
        control.scrollToItem(item);
        QTest::mouseDClick(control.viewport(), Qt::LeftButton, Qt::NoModifier,
                           control.visualItemRect(item).center());
    };
    const std::string before = log.Text();
    doubleClick(Item("Main.Bare"));
    EXPECT_EQ(AnchorPath(), "Main.Bare");
    EXPECT_EQ(t.GetData().selectedCompleteName, "Main.Bare");
    // No operation was handed to the worker, and with the unchanged log this shows that the double
    // click did no more than select the item.
    EXPECT_TRUE(worker->IsIdle() && worker->NoGUIRequestPending());
    EXPECT_EQ(log.Text(), before);

    // Ten's first class operation shows its description in the text window, through the worker.
    std::string title;
    std::string text;
    // The responder has to be in place before the double click, because the window is modal and
    // comes up while the worker's request is served.
    enginetest::ModalResponder responder("CTextBrowserDlg", [&](QWidget* window) {
        title = window->windowTitle().toStdString();
        text = window->findChild<QTextEdit*>()->toPlainText().toStdString();
        static_cast<QDialog*>(window)->reject();
    });
    doubleClick(Item("Main.Ten"));
    EXPECT_EQ(AnchorPath(), "Main.Ten");
    // Waits for the worker to come to rest as well as for the window. Otherwise the test could go
    // on to delete a folder of the model while the operation is still running.
    ASSERT_TRUE(enginetest::PumpUntil(
        [&] { return responder.Acted() && worker->IsIdle() && worker->NoGUIRequestPending(); }));
    EXPECT_EQ(title, "Object Description");
    EXPECT_NE(text.find("Main.Ten"), std::string::npos) << text;
    delete bare;
}

TEST_F(TreeCommandsTest, TheContextMenuGreysLocateAndInsertByTheRules) {
    // A folder outside the model: neither it nor an owner was declared in a model file.
    KivFolder loose(nullptr, ACollectedStr::Collect("Loose"),
                    MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    loose.SetRuntimeClass(KivFolder::GetRuntimeClass());
    // One row of the table: where the item is, whether an editor is open, and which of the two
    // commands should be on. Locate depends on the first alone and Insert on the second alone.
    struct Case {
        bool inModel;
        const char* item;
        bool editorOpen;
        bool locate;
        bool insert;
    };
    // The order of the rows matters: an editor opened in the loop is not closed there, so the two
    // rows without one have to come first.
    const Case cases[] = {
        {true, "Main.Group", false, true, false},
        {false, "Loose", false, false, false},
        {true, "Main.Group", true, true, true},
        {false, "Loose", true, false, true},
    };
    for (const Case& test : cases) {
        // The popup of the case before took the main window's activation with it.
        QApplication::setActiveWindow(frame.get());
        TestTree& t = MakeTree(test.inModel ? static_cast<KivObject*>(main) : &loose);
        if (test.editorOpen) {
            CScriptDocument* document = OpenScriptFile((folder / "tree_extend.kiv").string());
            ASSERT_NE(document, nullptr);
            // An open document is not enough: Insert asks for the active one, so its window is
            // activated explicitly.
            GetScriptDocumentArea()->setActiveSubWindow(GetScriptDocumentArea()->subWindowList().front());
        }
        ASSERT_EQ(GetActiveScriptDocument() != nullptr, test.editorOpen);
        KivTreeCtrl& control = t.GetTreeCtrl();
        QTreeWidgetItem* item = Item(test.item);
        ASSERT_NE(item, nullptr) << test.item;
        control.scrollToItem(item);
        // The press of the right button is enough: it moves the anchor to the item and brings up
        // the menu, which is read while still open.
        QTest::mousePress(control.viewport(), Qt::RightButton, Qt::NoModifier,
                          control.visualItemRect(item).center());
        EXPECT_EQ(AnchorPath(), test.item);
        QMenu* menu = t.GetContextMenu();
        ASSERT_NE(menu, nullptr) << test.item;
        // Collected by command number, so the checks do not depend on the order or the texts of
        // the entries.
        std::map<int, bool> enabled;
        for (QAction* action : menu->actions())
            enabled[CommandIdOf(action)] = action->isEnabled();
        EXPECT_EQ(enabled[CModelTreeViewAbstract::CmdLocateInScript], test.locate) << test.item;
        EXPECT_EQ(enabled[CModelTreeViewAbstract::CmdInsertObjectName], test.insert) << test.item;
        EXPECT_TRUE(enabled[CModelTreeViewAbstract::CmdHelp]);
        menu->close();
        t.root = nullptr;
        t.RebuildTree(true); // the loose folder goes before the tree
    }
}

// --- View filters -----------------------------------------------------------------------------------

class ViewFiltersTest : public ModelTreeViewTest {
protected:
    // The entry at a path of texts in the tree's class filter menu (built, not shown).
    struct Menu {
        // Keeps the built menu alive, and the entries that Find returns are valid as long as it
        // is. Build(t).Find(...)->trigger() works on a temporary, since that lives to the end of
        // the statement.
        std::unique_ptr<MenuButton> root;
        // Goes down one level for a text of the path: {"View", "Output"} looks for "View" among
        // the root's items and then for "Output" among those of View. The result is null if a part
        // is missing or the path is empty. Of two entries with the same text the later one is
        // taken.
        QAction* Find(const std::vector<std::string>& path) const {
            const std::vector<QAction*>* items = &root->GetItems();
            QAction* found = nullptr;
            for (const std::string& text : path) {
                // Cleared on the way down, so that a text missing on this level is not hidden by
                // the match on the level above.
                found = nullptr;
                for (QAction* item : *items)
                    if (item->text().toStdString() == text)
                        found = item;
                if (found == nullptr)
                    return nullptr;
                // An entry that holds a menu gives the items for the next text. A plain entry has
                // none and is expected to be the last of the path.
                if (auto* holder = qobject_cast<MenuButton*>(found))
                    items = &holder->GetItems();
            }
            return found;
        }
        // A missing entry is reported as a failure with its name and then counts as not ticked, so
        // the test goes on without using a null pointer.
        bool Ticked(const std::vector<std::string>& path) const {
            QAction* entry = Find(path);
            EXPECT_NE(entry, nullptr) << path.back();
            return entry != nullptr && entry->isChecked();
        }
    };
    Menu Build(TestTree& t) {
        // Built anew from the filter state of the moment. After a toggle the tests build another
        // menu to see the new ticks.
        Menu menu{std::make_unique<MenuButton>(-1, QIcon(), QStringLiteral("class FILTER MENU"), nullptr)};
        EXPECT_TRUE(t.FillClassFilterMenu(*menu.root));
        return menu;
    }
    bool AnyFlag(const TestTree& t) {
        return t.classFilterActive || t.accessLevelFilterActive || t.evaluationMomentFilterActive ||
               t.demandFilterActive || t.editStateFilterActive;
    }
    static std::vector<std::string> Advanced(const char* text) {
        return {"View", "Advanced Attributes", text};
    }
    // A tree made as the component trees are: without Detailed.
    TestTree& MakeConciseTree() {
        auto* made = new TestTree(frame.get());
        made->root = main;
        // Level 2 is Detailed. Taking it out and setting the flag before Create makes this the
        // tree's start state, to which the Restore command goes back. `tree` is not set here, so
        // the path helpers do not reach this tree.
        made->GetData().shownAccessLevels.erase(2);
        made->accessLevelFilterActive = true;
        made->Create();
        return *made;
    }
};

TEST_F(ViewFiltersTest, TheTicksFollowTheFilterState) {
    // The ticks are looked up by the path of the entry; accessFlag tells whether the tree starts
    // with its filter on access levels in force.
    struct Case {
        const char* name;
        bool concise; // made without Detailed
        std::map<std::vector<std::string>, bool> ticks;
        bool accessFlag;
    };
    const std::map<std::vector<std::string>, bool> fresh = {
        {{"View", "Input"}, true},
        {{"View", "Output"}, true},
        {{"View", "Concise View (experimental)"}, false},
        {Advanced("Detailed"), true},
        {Advanced("Hidden"), false},
        {Advanced("System"), false},
        {Advanced("Deprecated"), false},
        {Advanced("Optional"), true},
        {Advanced("Obligatory"), true},
        {Advanced("Denied"), true},
        {Advanced("Non Editable"), true},
        {Advanced("Editable"), true},
        {Advanced("Editable*"), true},
    };
    // Starts from the fresh table and changes just the two entries in which the trees differ:
    // without Detailed the concise view counts as on.
    std::map<std::vector<std::string>, bool> concise = fresh;
    concise[{"View", "Concise View (experimental)"}] = true;
    concise[Advanced("Detailed")] = false;
    const Case cases[] = {{"a fresh tree", false, fresh, false},
                          {"a tree made without Detailed", true, concise, true}};
    for (const Case& test : cases) {
        TestTree& t = test.concise ? MakeConciseTree() : MakeTree(main);
        const Menu menu = Build(t);
        for (const auto& [path, ticked] : test.ticks)
            EXPECT_EQ(menu.Ticked(path), ticked) << test.name << ": " << path.back();
        // The moments 0 to 13 are ticked in both trees, as neither starts with a filter on them.
        for (int moment = 0; moment <= 13; ++moment)
            EXPECT_TRUE(menu.Ticked(
                {"View", "Advanced Attributes", "Evaluation Moment", ViewFilterMomentName(moment)}));
        EXPECT_EQ(t.accessLevelFilterActive, test.accessFlag) << test.name;
        EXPECT_FALSE(t.demandFilterActive || t.editStateFilterActive || t.evaluationMomentFilterActive)
            << test.name;
    }
}

TEST_F(ViewFiltersTest, InputIsTickedUnlessOptionalAndObligatoryAreBothHidden) {
    TestTree& t = MakeTree(main);
    // The demands are kept as numbers of what is hidden: 0 for Optional, 1 for Obligatory, 2 for
    // Denied. With {0} Input stays ticked, with {0, 1} it is not.
    Build(t).Find(Advanced("Optional"))->trigger();
    EXPECT_EQ(t.GetData().hiddenDemands, (std::set<int>{0}));
    EXPECT_TRUE(t.demandFilterActive);
    EXPECT_TRUE(Build(t).Ticked({"View", "Input"}));
    Build(t).Find(Advanced("Obligatory"))->trigger();
    EXPECT_EQ(t.GetData().hiddenDemands, (std::set<int>{0, 1}));
    EXPECT_FALSE(Build(t).Ticked({"View", "Input"}));
    // Input stands for both demands at once: ticking it again empties the set, and with nothing
    // hidden the flag goes off too.
    Build(t).Find({"View", "Input"})->trigger();
    EXPECT_TRUE(t.GetData().hiddenDemands.empty());
    EXPECT_FALSE(t.demandFilterActive);
    const Menu menu = Build(t);
    EXPECT_TRUE(menu.Ticked(Advanced("Optional")));
    EXPECT_TRUE(menu.Ticked(Advanced("Obligatory")));
    // Unticking Output hides Denied values; the rebuild comes on an idle pass and checks "Filter".
    menu.Find({"View", "Output"})->trigger();
    EXPECT_EQ(t.GetData().hiddenDemands, (std::set<int>{2}));
    // The rebuild is a posted task, so the button changes on an idle pass and not in the trigger
    // itself.
    ASSERT_TRUE(RunTasksUntil([&t] { return t.GetToolBar().IsButtonChecked(COperationToolBar::CmdFilter); }));
}

TEST_F(ViewFiltersTest, TheEvaluationMomentsOfferedAreSysConstToRuntimeVar) {
    TestTree& t = MakeTree(main);
    const Menu menu = Build(t);
    auto* moments =
        qobject_cast<MenuButton*>(menu.Find({"View", "Advanced Attributes", "Evaluation Moment"}));
    ASSERT_NE(moments, nullptr);
    std::vector<std::string> offered;
    // Separators and the Restore entry share the menu with the moments and are left out of the
    // comparison.
    for (QAction* item : moments->GetItems())
        if (!item->isSeparator() && item->text() != QStringLiteral("Restore all view filters to defaults"))
            offered.push_back(item->text().toStdString());
    EXPECT_EQ(offered,
              (std::vector<std::string>{"SysConst", "PreprocVar", "Const", "ConfigVar", "DesignVar",
                                        "TimeVar", "PosVar", "VelVar", "AccVar", "ForceVar", "OutputVar",
                                        "DesignMeasureVar", "ModelSceneVar", "RuntimeVar"}));
    EXPECT_EQ(moments->GetItems().front()->text().toStdString(), "Restore all view filters to defaults");
    EXPECT_THROW(ViewFilterMomentName(15), std::out_of_range);
    // The edit states are 0 to 2, so 3 is the first number without a name.
    EXPECT_THROW(EditStateName(3), std::out_of_range);
}

TEST_F(ViewFiltersTest, AToggleReopensTheMenuAtItsPointWithViewOpen) {
    TestTree& t = MakeTree(main);
    const QPoint point(300, 200);
    QMenu* first = t.ShowClassFilterMenu(point, false);
    ASSERT_NE(first, nullptr);
    // Where the menu really is, which can differ from `point` if it had to be moved to fit the
    // screen. The reopened menu is compared with this.
    const QPoint shownAt = first->pos();
    // Were the mouse at the same place, a menu reopened at the mouse would pass the test as well.
    ASSERT_NE(QCursor::pos(), shownAt); // the mouse is elsewhere: the menu's own point counts
    QAction* view = nullptr;
    for (QAction* action : first->actions())
        if (action->text() == QStringLiteral("View"))
            view = action;
    ASSERT_NE(view, nullptr);
    QAction* hidden = nullptr;
    for (QAction* action : view->menu()->actions())
        if (action->text() == QStringLiteral("Output"))
            hidden = action;
    ASSERT_NE(hidden, nullptr);
    // The new menu is up when the trigger returns, so it can be fetched right after. From here on
    // `first` is only compared as an address and not used as a menu.
    hidden->trigger();
    QMenu* again = t.GetFilterPopup();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, first);
    EXPECT_TRUE(again->isVisible());
    EXPECT_EQ(again->pos(), shownAt);
    QAction* viewAgain = nullptr;
    for (QAction* action : again->actions())
        if (action->text() == QStringLiteral("View"))
            viewAgain = action;
    ASSERT_NE(viewAgain, nullptr);
    ASSERT_NE(viewAgain->menu(), nullptr);
    // View has to be open again, so that several filters can be changed one after the other
    // without finding the way back.
    EXPECT_TRUE(viewAgain->menu()->isVisible());
    // The reopened menu shows the change.
    QAction* output = nullptr;
    for (QAction* action : viewAgain->menu()->actions())
        if (action->text() == QStringLiteral("Output"))
            output = action;
    ASSERT_NE(output, nullptr);
    // Output was ticked in the fresh tree; unticked now, it shows that the menu was made from the
    // changed state and not shown again as it was.
    EXPECT_FALSE(output->isChecked());
    again->close();
}

TEST_F(ViewFiltersTest, RestoreGivesBackTheStartStateAndReopensNothing) {
    // `shown` and `accessFlag` are the start state of the tree, which Restore has to bring back.
    struct Case {
        const char* name;
        bool concise;
        std::set<int> shown;
        bool accessFlag;
    };
    const Case cases[] = {{"a fresh tree", false, {0, 2}, false},
                          {"a tree made without Detailed", true, {0}, true}};
    for (const Case& test : cases) {
        TestTree& t = test.concise ? MakeConciseTree() : MakeTree(main);
        // Change every kind of filter, through the menu.
        Build(t).Find(Advanced("Hidden"))->trigger();
        Build(t).Find(Advanced("Denied"))->trigger();
        Build(t).Find(Advanced("Editable"))->trigger();
        Build(t).Find({"View", "Advanced Attributes", "Evaluation Moment", "PosVar"})->trigger();
        // A toggle may have reopened the menu. It is closed here, so that a menu visible at the
        // end can only come from Restore.
        if (QMenu* reopened = t.GetFilterPopup())
            reopened->close();
        QApplication::processEvents();
        // All four filters must be in force first, or Restore would have nothing to undo.
        ASSERT_TRUE(t.demandFilterActive && t.editStateFilterActive && t.evaluationMomentFilterActive);
        ASSERT_TRUE(t.accessLevelFilterActive);
        const Menu menu = Build(t);
        QAction* restore = menu.Find(
            {"View", "Advanced Attributes", "Evaluation Moment", "Restore all view filters to defaults"});
        ASSERT_NE(restore, nullptr);
        restore->trigger();
        const CModelTreeViewAbstractData& data = t.GetData();
        EXPECT_EQ(data.shownAccessLevels, test.shown) << test.name;
        // For the concise tree the flag goes back to true, not to false: Restore means the state
        // the tree was made with and not the state without filters.
        EXPECT_EQ(t.accessLevelFilterActive, test.accessFlag) << test.name;
        EXPECT_TRUE(data.hiddenDemands.empty() && data.hiddenEditStates.empty() &&
                    data.hiddenEvaluationMoments.empty());
        EXPECT_FALSE(t.demandFilterActive || t.editStateFilterActive || t.evaluationMomentFilterActive)
            << test.name;
        EXPECT_TRUE(t.GetFilterPopup() == nullptr || !t.GetFilterPopup()->isVisible()) << "no menu reopens";
        // The menu agrees: "Concise View" is ticked only for the tree made without Detailed.
        EXPECT_EQ(Build(t).Ticked({"View", "Concise View (experimental)"}), test.concise) << test.name;
    }
}

TEST_F(ViewFiltersTest, TheFiltersHideMembersByAccessDemandMomentAndEditState) {
    KivFolder loose(nullptr, ACollectedStr::Collect("Loose"),
                    MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    loose.SetRuntimeClass(KivFolder::GetRuntimeClass());
    // Makes a member of the folder with the three attributes given. The members are listed in the
    // order of creation, which is the order the expectations use.
    const auto value = [&loose](const char* name, InitDemand demand, EvalMoment moment, AccessLevel access) {
        KivIntVar* made = KivIntVar::CreateMember(&loose, name, demand, moment, access);
        return static_cast<KivObject*>(made);
    };
    // `plain` is the value to compare with: each of the others differs from it in just one
    // attribute.
    KivObject* plain = value("plain", InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal);
    KivObject* obligatory =
        value("obligatory", InitDemand::Obligatory, EvalMoment::Const, AccessLevel::Normal);
    KivObject* denied = value("denied", InitDemand::Denied, EvalMoment::Const, AccessLevel::Normal);
    KivObject* detailed = value("detailed", InitDemand::Optional, EvalMoment::Const, AccessLevel::Detailed);
    KivObject* system = value("system", InitDemand::Optional, EvalMoment::Const, AccessLevel::System);
    KivObject* position = value("position", InitDemand::Optional, EvalMoment::PosVar, AccessLevel::Normal);
    TestTree& t = MakeTree(&loose);
    CModelTreeViewAbstractData& data = t.GetData();
    // Asks the folder's children anew at each call, going by the sets in `data`. These can
    // therefore be changed directly, without a rebuild and without the flags that the menu sets.
    const auto visible = [&t, &loose] { return t.GetVisibleChildren(&loose); };
    // `system` is missing, because a fresh tree shows the access levels 0 and 2, Normal and
    // Detailed.
    EXPECT_EQ(visible(), (std::vector<KivObject*>{plain, obligatory, denied, detailed, position}));
    data.hiddenDemands = {2};
    EXPECT_EQ(visible(), (std::vector<KivObject*>{plain, obligatory, detailed, position}));
    data.hiddenDemands.clear();
    // Level 3 in place of 2: now `system` appears and `detailed` goes.
    data.shownAccessLevels = {0, 3};
    EXPECT_EQ(visible(), (std::vector<KivObject*>{plain, obligatory, denied, system, position}));
    // Back to the start levels, so that the next expectation shows the effect of the moment filter
    // alone.
    data.shownAccessLevels = {0, 2};
    data.hiddenEvaluationMoments = {static_cast<int>(EvalMoment::PosVar)};
    EXPECT_EQ(visible(), (std::vector<KivObject*>{plain, obligatory, denied, detailed}));
    data.hiddenEvaluationMoments.clear();
    // Edit states: 0 Set Value not allowed, 1 allowed, 2 allowed but breaking a dependency.
    const auto editState = [](const KivObject* object) {
        // Whether setting the value breaks a dependency matters only if it may be set at all, so
        // that is asked second.
        return object->SetValueAllowed() ? (object->SetValueBreaksDependency() ? 2 : 1) : 0;
    };
    // The values that the start levels let through; `system` is left out, as it would be hidden
    // whatever its edit state.
    const std::vector<KivObject*> all = {plain, obligatory, denied, detailed, position};
    int hiddenSomewhere = 0;
    for (int state = 0; state <= 2; ++state) {
        data.hiddenEditStates = {state};
        std::vector<KivObject*> expected;
        for (KivObject* object : all)
            if (editState(object) != state)
                expected.push_back(object);
        EXPECT_EQ(visible(), expected) << "edit state " << state;
        // Each value has exactly one of the three states and so is hidden in exactly one pass,
        // which makes the sum the number of values, 5.
        hiddenSomewhere += static_cast<int>(all.size() - expected.size());
    }
    EXPECT_EQ(hiddenSomewhere, 5) << "each value is hidden by exactly its own state";
    data.hiddenEditStates.clear();
    // `loose` ends with this function and the tree lives on until the fixture is taken down, so
    // the tree is emptied first and keeps no pointers to the folder or its values.
    t.root = nullptr;
    t.RebuildTree(true);
}

} // namespace
