// The object menu of the model tree on gui/tests/data/pendulum_drawn.kiv: the selection a right
// click leaves, the menu's entries (the Model View groups, the class operations of a plain object
// and of a reference, Multi Plot at position 7), greyed entries without a loaded model, and the
// commands: the view requests offered to the model views (recorded by a stand-in for them), the
// objects a group collects, and a class operation run through the engine.

#include "gui/browser/ObjectContextMenu.h"
#include "gui/browser/ModelTreeWnd.h"
#include "gui/browser/ObjectClassOperations.h"
#include "gui/kit/CommandIds.h"
#include "gui/kit/DockablePaneWnd.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/KivTreeCtrl.h"
#include "gui/tests/EngineTestSupport.h"

#include "Kivlang/AClassOperations.h"
#include "Kivlang/ANamePath.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivObject.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Stands for the model views: records what the menu offers them.
class MenuTargets : public ComponentViewTargets {
public:
    // The request is stored as a copy, so a test can still read it after the command that built it
    // has returned.
    bool Apply(const ComponentViewRequest& request) override {
        requests.push_back(request);
        return true;
    }
    // Counted rather than flagged, so that a test can tell one recording of the view state for a
    // command from two.
    void PushViewState() override { ++pushes; }
    void RedrawViews() override { ++redraws; }

    std::vector<ComponentViewRequest> requests;
    int pushes = 0;
    int redraws = 0;
};

// A separator becomes "-" instead of being dropped. The positions in the result therefore equal
// those in menu.actions(), and the tests read a label and its action with the same index.
std::vector<std::string> Labels(const QMenu& menu) {
    std::vector<std::string> labels;
    for (QAction* action : menu.actions())
        labels.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    return labels;
}

// Resolves the path in the model as it is loaded at the moment of the call, so the fixture's load
// must come first.
KivObject* Object(const char* path) {
    return ANamePath(path).Resolve();
}

// Loads the pendulum model into a real main frame and drives the tree hosted in pane 159 with
// simulated mouse clicks. The views behind the tree are replaced by the recorder in targets, which
// is where the tests look for the effect of a command.
class ObjectContextMenuTest : public enginetest::EngineTest {
protected:
    // The base class comes first because the frame, the test's folder and the log used below are
    // its members. A fatal assertion here makes GoogleTest skip the test body, so the tests can
    // use the tree without checking it again.
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_NE(frame, nullptr);
        // Called without options, copy_file throws when the target exists, so this relies on a
        // folder that does not hold the model yet.
        fs::copy_file(fs::path(KIVANO_TEST_DATA_DIR) / "pendulum_drawn.kiv", folder / "pendulum_drawn.kiv");
        ASSERT_TRUE(Load((folder / "pendulum_drawn.kiv").string())) << log.Text();
        auto* pane = dynamic_cast<DockablePaneWnd*>(frame->GetPane(159));
        ASSERT_NE(pane, nullptr);
        tree = dynamic_cast<ModelTree*>(pane->GetHostedWindow());
        ASSERT_NE(tree, nullptr);
        // The clicks are aimed at item rectangles in the viewport. The window must be shown, the
        // pane brought forward and the pending events handled before those rectangles can be
        // relied on.
        frame->show();
        QApplication::setActiveWindow(frame.get());
        ShowAndActivatePane(pane);
        QApplication::processEvents();
        // The function hands out the address of the fixture's member. Assigning a new MenuTargets
        // to that member clears the records and leaves the address valid, so a test can start over
        // without setting this again.
        tree->viewTargets = [this]() -> ComponentViewTargets* { return &targets; };
    }
    // A right click leaves its menu open when the test body ends. It is closed while the frame and
    // the tree still exist, before the base class tears them down.
    void TearDown() override {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        EngineTest::TearDown();
    }
    // EXPECT is used because the ASSERT macros return without a value and do not compile in a
    // function that returns one. After a failed lookup the caller goes on with null.
    QTreeWidgetItem* Item(const char* path) {
        QTreeWidgetItem* item = tree->SelectItemByPath(ANamePath(path));
        EXPECT_NE(item, nullptr) << path;
        return item;
    }
    // A right click on the item; the menu that pops up, or null.
    QMenu* RightClick(QTreeWidgetItem* item, Qt::KeyboardModifiers modifiers = {}) {
        // A menu left from an earlier click would still be the active popup and could be returned
        // below as if this click had opened it.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        KivTreeCtrl& control = tree->GetTreeCtrl();
        // An item outside the visible part has no point that can be clicked, so it is scrolled
        // into view. The events are handled before its rectangle is read, because scrolling moves
        // it.
        control.scrollToItem(item);
        QApplication::processEvents();
        // visualItemRect answers in viewport coordinates, so the click goes to the viewport and
        // not to the tree control around it.
        QTest::mouseClick(control.viewport(), Qt::RightButton, modifiers,
                          control.visualItemRect(item).center());
        QApplication::processEvents();
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
    void CtrlClick(QTreeWidgetItem* item) {
        KivTreeCtrl& control = tree->GetTreeCtrl();
        control.scrollToItem(item);
        QTest::mouseClick(control.viewport(), Qt::LeftButton, Qt::ControlModifier,
                          control.visualItemRect(item).center());
    }
    // The first entry with this text decides. The result is null both when there is no such entry
    // and when the entry opens no submenu.
    static QMenu* SubMenu(QMenu& menu, const char* text) {
        for (QAction* action : menu.actions())
            if (action->text() == text)
                return action->menu();
        return nullptr;
    }

    // The helpers above act on whichever tree this points to. Tests that need another tree set it
    // before they call Item or RightClick.
    ModelTreeWnd* tree = nullptr;
    MenuTargets targets;
};

TEST_F(ObjectContextMenuTest, ARightClickSelectsTheItemUnlessCtrlIsDown) {
    QTreeWidgetItem* rod = Item("Main.Rod");
    QTreeWidgetItem* hinge = Item("Main.Hinge");
    tree->SetCurrentItem(rod);
    struct Case {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        // The item expected as the anchor after the click, and also as the only selected one.
        QTreeWidgetItem* anchor;
    };
    for (const Case& c : {Case{"Ctrl keeps the selection", Qt::ControlModifier, rod},
                          Case{"a plain click selects the item", Qt::NoModifier, hinge}}) {
        SCOPED_TRACE(c.name);
        // Each case starts again from the rod, since the click of the case before may have moved
        // the selection.
        tree->SetCurrentItem(rod);
        QMenu* menu = RightClick(hinge, c.modifiers);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(tree->GetSelection().anchor, c.anchor);
        EXPECT_EQ(tree->GetSelection().selected, (std::set<QTreeWidgetItem*>{c.anchor}));
    }
    // A right click on an item of a multiple selection keeps the whole selection.
    tree->SetCurrentItem(rod);
    // The rod is already selected, so the Ctrl click makes it two items; the check below confirms
    // this before the right click is tried.
    CtrlClick(hinge);
    const std::set<QTreeWidgetItem*> both{rod, hinge};
    ASSERT_EQ(tree->GetSelection().selected, both);
    ASSERT_NE(RightClick(rod), nullptr);
    EXPECT_EQ(tree->GetSelection().selected, both);
}

TEST_F(ObjectContextMenuTest, TheMenuHoldsTheObjectCommandsTheModelViewGroupsAndThePlotButtonAtSeven) {
    QMenu* menu = RightClick(Item("Main.Rod"));
    ASSERT_NE(menu, nullptr);
    const std::vector<std::string> labels = Labels(*menu);
    // Guards the fixed slice of nine labels below and makes sure that at least one entry follows
    // it at position 9.
    ASSERT_GE(labels.size(), 10u);
    EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + 9),
              (std::vector<std::string>{"Locate in Kivlang", "Insert Object Name", "Copy", "Help\tF1", "-",
                                        "Model View", "-", "Plot Value", "-"}))
        << "the class operations follow their separator";
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Dump"), labels.end());
    // rfind with start 0 can match only at the beginning of the label. A result of 0 therefore
    // means the label starts with the six spaces, and any other value means it does not.
    for (std::size_t index = 9; index < labels.size(); ++index)
        EXPECT_NE(labels[index].rfind("      ", 0), 0u) << "a plain object's operations are not indented";

    QMenu* view = SubMenu(*menu, "Model View");
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(menu->actions()[5]->isEnabled());
    EXPECT_EQ(Labels(*view),
              (std::vector<std::string>{"This object", "This object + all levels", "-", "Segments", "Muscles",
                                        "Joints", "Forces", "Kinematic Measures", "Refframes", "-",
                                        "Center Viewport", "Zoom Viewport"}));
    // Counts the submenus, not the entries. Separators and the two viewport commands open no
    // submenu and are passed over, so This object is group 0, all levels is 1 and Segments is 2.
    int group = 0;
    for (QAction* action : view->actions()) {
        if (action->menu() == nullptr)
            continue;
        std::vector<int> commands;
        for (QAction* entry : action->menu()->actions())
            commands.push_back(entry->data().toInt());
        EXPECT_EQ(Labels(*action->menu()),
                  (std::vector<std::string>{"Reset", "Select", "Transparent", "Show", "Hide"}));
        // Each group owns a block of 20 command numbers. For Segments, group 2, the block starts
        // at FirstModelViewCommand + 40, and Hide, at offset 9, is FirstModelViewCommand + 49.
        const int base = FirstModelViewCommand + 20 * group;
        EXPECT_EQ(commands, (std::vector<int>{base, base + 1, base + 3, base + 8, base + 9})) << group;
        ++group;
    }
    // Without this count the loop would also pass on a menu that has lost some of its groups.
    EXPECT_EQ(group, 8);
    EXPECT_EQ(view->actions()[10]->data().toInt(), CommandId::ModelViewMenuCenterViewport);
    EXPECT_EQ(view->actions()[11]->data().toInt(), CommandId::ModelViewMenuZoomViewport);
}

TEST_F(ObjectContextMenuTest, AReferenceShowsItsOwnAndItsTargetsOperationsIndented) {
    QMenu* menu = RightClick(Item("Main.Hinge.Pivot"));
    ASSERT_NE(menu, nullptr);
    const std::vector<std::string> labels = Labels(*menu);
    const auto reference = std::find(labels.begin(), labels.end(), "Reference Object :");
    const auto real = std::find(labels.begin(), labels.end(), "Real Object :");
    ASSERT_NE(reference, labels.end());
    ASSERT_NE(real, labels.end());
    ASSERT_EQ(reference - labels.begin(), 9) << "after the separator that opens the operations";
    ASSERT_LT(reference, real);
    // The separator just before the second heading belongs to neither part, so the loop over the
    // reference's own operations stops ahead of it.
    EXPECT_EQ(*(real - 1), "-");
    for (auto entry = reference + 1; entry != real - 1; ++entry)
        EXPECT_EQ(entry->rfind("      ", 0), 0u) << *entry;
    ASSERT_NE(real + 1, labels.end());
    for (auto entry = real + 1; entry != labels.end(); ++entry)
        EXPECT_EQ(entry->rfind("      ", 0), 0u) << *entry;
    // The entries carry their index in the list behind the menu.
    const std::vector<ClassOperationMenuEntry> entries =
        CollectClassOperations(IKivano::I2KivanoApp::Instance(), Object("Main.Hinge.Pivot"));
    // The list behind the menu begins with the separator at menu position 8, so the eight entries
    // before it are not counted. Position 9, the first heading, is then index 1 in the list, which
    // gives the + 1 below.
    ASSERT_EQ(labels.size() - 8, entries.size());
    EXPECT_EQ(menu->actions()[9]->data().toInt(), ClassOperationMenuFirst + 1);
}

TEST_F(ObjectContextMenuTest, WithoutACompletelyLoadedModelTheViewMenuAndTheOperationsAreGreyed) {
    auto* pane = dynamic_cast<DockablePaneWnd*>(frame->GetPane(159));
    TreeViewServices services;
    // The model itself is fully loaded by SetUp, so the items can be found. Only the state
    // reported to this tree falls short of complete, and that alone has to grey the entries.
    services.loadState = [] { return WorkerProtocol::TreeConstructed; };
    auto* partial = new ModelTree(nullptr, std::move(services));
    pane->SetHostedWindow(partial);
    ASSERT_TRUE(partial->CreateWindow());
    // From here Item and RightClick work on the new tree and no longer on the one found in SetUp.
    tree = partial;
    QApplication::processEvents();
    QMenu* menu = RightClick(Item("Main.Rod"));
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = menu->actions();
    EXPECT_FALSE(actions[5]->isEnabled()) << "Model View";
    // Counted so that the test fails when the menu has no operations, where the loop alone would
    // check nothing and pass.
    int operations = 0;
    for (int index = 9; index < actions.size(); ++index)
        if (!actions[index]->isSeparator()) {
            ++operations;
            EXPECT_FALSE(actions[index]->isEnabled()) << actions[index]->text().toStdString();
        }
    EXPECT_GT(operations, 0);
}

TEST_F(ObjectContextMenuTest, ViewCommandsReachTheModelViewsForTheSelectedFolders) {
    KivObject* rod = Object("Main.Rod");
    KivObject* main = Object("Main");
    struct Case {
        const char* name;
        std::vector<const char*> selection;
        int command;
        // Compared exactly, order included, but only when allLevels is false. The all-levels case
        // leaves it empty and is checked by the properties of its objects instead.
        std::vector<KivObject*> objects;
        int action;
        bool allLevels;
    };
    // The command numbers follow the blocks of 20: 40 + 9 is Hide in group 2, Segments, and 20 + 9
    // is Hide in group 1, all levels. The expected action is the offset within the block, 9 in
    // both, while the viewport commands have the actions 10 and 11.
    const std::vector<Case> cases = {
        {"Reset of group 0 skips the values",
         {"Main.Rod", "Main.m"},
         CommandId::ModelViewMenuReset,
         {rod},
         0,
         false},
        {"Center Viewport", {"Main.Rod"}, CommandId::ModelViewMenuCenterViewport, {rod}, 10, false},
        {"Zoom Viewport", {"Main.Rod"}, CommandId::ModelViewMenuZoomViewport, {rod}, 11, false},
        {"Segments at any depth, references not entered",
         {"Main"},
         FirstModelViewCommand + 40 + 9,
         {rod},
         9,
         false},
        {"Hide of all levels", {"Main"}, FirstModelViewCommand + 20 + 9, {}, 9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the requests and both counters, so the counts of one below hold for this case
        // alone.
        targets = MenuTargets();
        // All items are looked up before the selection is built, so that a lookup cannot disturb
        // it. The first item then replaces the selection and Ctrl clicks add the others.
        std::vector<QTreeWidgetItem*> items;
        for (const char* path : c.selection)
            items.push_back(Item(path));
        tree->SetCurrentItem(items[0]);
        for (std::size_t index = 1; index < items.size(); ++index)
            CtrlClick(items[index]);
        ASSERT_EQ(tree->GetSelection().selected.size(), items.size());
        RunObjectMenuCommand(*tree, c.command);
        // Several selected items still make a single request, which carries all the objects
        // together.
        ASSERT_EQ(targets.requests.size(), 1u);
        const ComponentViewRequest& request = targets.requests[0];
        if (c.allLevels) {
            // The folder and every member folder at any depth, the folder first.
            ASSERT_FALSE(request.objects.empty());
            EXPECT_EQ(request.objects.front(), main);
            EXPECT_NE(std::find(request.objects.begin(), request.objects.end(), rod), request.objects.end());
            for (KivObject* object : request.objects)
                EXPECT_NE(dynamic_cast<KivFolder*>(object), nullptr);
        } else {
            EXPECT_EQ(request.objects, c.objects);
        }
        EXPECT_EQ(request.action, c.action);
        EXPECT_EQ(request.recursive, 1);
        EXPECT_EQ(request.allLevels, c.allLevels);
        EXPECT_EQ(targets.pushes, 1) << "the view state is recorded once";
        EXPECT_EQ(targets.redraws, 1);
    }
}

// Two trees, each with views of its own (as two main windows have): a command reaches only the
// views of the tree it was given in, whichever tree was made last.
TEST_F(ObjectContextMenuTest, EachTreeSendsItsViewCommandsToItsOwnViews) {
    // Declared before the tree that points to it, so that it is destroyed after that tree.
    MenuTargets otherTargets;
    ModelTree other(nullptr);
    other.viewTargets = [&otherTargets]() -> ComponentViewTargets* { return &otherTargets; };
    ASSERT_TRUE(other.CreateWindow());
    other.HandleUpdate(nullptr, 0, nullptr);
    QApplication::processEvents();
    QTreeWidgetItem* otherRod = other.SelectItemByPath(ANamePath("Main.Rod"));
    ASSERT_NE(otherRod, nullptr);
    other.SetCurrentItem(otherRod);
    // The rod is selected in both trees, so a command sent to the wrong views would have an object
    // to act on and would show up in the wrong recorder.
    tree->SetCurrentItem(Item("Main.Rod"));

    RunObjectMenuCommand(other, CenterViewportCommand);
    ASSERT_EQ(otherTargets.requests.size(), 1u);
    EXPECT_EQ(otherTargets.requests[0].action, 10);
    EXPECT_TRUE(targets.requests.empty()) << "the first tree's views are not the second's";

    RunObjectMenuCommand(*tree, ZoomViewportCommand);
    ASSERT_EQ(targets.requests.size(), 1u);
    EXPECT_EQ(targets.requests[0].action, 11);
    // Still the one request from before, so the second command did not reach the other tree's
    // views.
    EXPECT_EQ(otherTargets.requests.size(), 1u);
}

TEST_F(ObjectContextMenuTest, AnItemOfTheVirtualTreeGetsOnlyThisObjectAndNoOperations) {
    // The component panes group the model's folders under items of their own.
    QTreeWidgetItem* grouping = nullptr;
    for (int id : {175, 176, 177, 178, 179, 180}) {
        auto* pane = dynamic_cast<DockablePaneWnd*>(frame->GetPane(id));
        // Null when the pane is missing or hosts something other than a model tree; the search
        // then goes on with the next id.
        auto* component = pane != nullptr ? dynamic_cast<ModelTreeWnd*>(pane->GetHostedWindow()) : nullptr;
        if (component == nullptr)
            continue;
        ShowAndActivatePane(pane);
        QApplication::processEvents();
        KivTreeCtrl& control = component->GetTreeCtrl();
        // Stops at the first top-level item that is a component. The tree is switched together
        // with the item, because RightClick must click in the control that owns it.
        for (int i = 0; i < control.topLevelItemCount() && grouping == nullptr; ++i)
            if (component->GetItemElement(control.topLevelItem(i)).IsComponent()) {
                grouping = control.topLevelItem(i);
                tree = component;
            }
        if (grouping != nullptr)
            break;
    }
    ASSERT_NE(grouping, nullptr) << "a component pane shows a grouping item";
    QMenu* menu = RightClick(grouping);
    ASSERT_NE(menu, nullptr);
    const std::vector<std::string> labels = Labels(*menu);
    EXPECT_EQ(labels, (std::vector<std::string>{"Locate in Kivlang", "Insert Object Name", "Copy", "Help\tF1",
                                                "-", "Model View", "-", "Multi Plot"}))
        << "no class operations";
    QMenu* view = SubMenu(*menu, "Model View");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(Labels(*view),
              (std::vector<std::string>{"This object", "-", "Center Viewport", "Zoom Viewport"}));
}

TEST_F(ObjectContextMenuTest, TheOperationPartFollowsTheOperationListsOfTheObjectAndItsTarget) {
    AClassOperations none(nullptr, nullptr);
    // The operations are handed over as a pointer without a length, so the empty entry closes the
    // list.
    const ClassOperationEntry one[] = {MakeClassOperation("Run", nullptr), ClassOperationEntry{}};
    AClassOperations some(nullptr, one);
    none.BuildInterfaceTable();
    some.BuildInterfaceTable();
    KivObject* reference = Object("Main.Hinge.Pivot");
    KivObject* target = Object("Main.Ground.Pivot");
    KivObject* plain = Object("Main.Rod");
    // The expected labels depend on this pair, so the test first makes sure that the hinge's pivot
    // really is a reference to the ground's pivot.
    ASSERT_TRUE(reference != nullptr && reference->IsReference());
    ASSERT_EQ(reference->GetReferenceTarget(), target);
    // Turns the entries into the form the menu shows, with a separator as "-" and an indented
    // entry led by six spaces, so each case can be written as plain labels.
    const auto labels = [](const std::vector<ClassOperationMenuEntry>& entries) {
        std::vector<std::string> out;
        for (const ClassOperationMenuEntry& entry : entries)
            out.push_back(entry.separator ? "-"
                                          : std::string(entry.indent != 0 ? "      " : "") + entry.name);
        return out;
    };
    struct Case {
        const char* name;
        KivObject* object;
        AClassOperations* own;
        AClassOperations* targets;
        std::vector<std::string> labels;
    };
    // An empty list and a missing one differ for a reference. With both lists empty nothing is
    // shown, but with no own list and an empty one for the target both headings appear. A plain
    // object gets its separator even without operations.
    const std::vector<Case> cases = {
        {"a reference with both lists empty", reference, &none, &none, {}},
        {"a plain object without operations", plain, &none, &none, {"-"}},
        {"a plain object", plain, &some, &some, {"-", "Run"}},
        {"a reference",
         reference,
         &some,
         &some,
         {"-", "Reference Object :", "      Run", "-", "Real Object :", "      Run"}},
        {"a reference without its own list",
         reference,
         nullptr,
         &none,
         {"-", "Reference Object :", "-", "Real Object :"}},
    };
    // The lookup is a function passed in, so each case can choose the lists without changing the
    // operations of the loaded objects.
    for (const Case& c : cases) {
        // The listed object's own operations; its target's for any other object.
        const auto operationsOf = [&](KivObject* object) { return object == c.object ? c.own : c.targets; };
        EXPECT_EQ(labels(CollectClassOperations(operationsOf, c.object)), c.labels) << c.name;
    }
}

TEST_F(ObjectContextMenuTest, DumpFromTheMenuRunsThroughTheEngine) {
    QMenu* menu = RightClick(Item("Main.Rod"));
    ASSERT_NE(menu, nullptr);
    QAction* dump = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == "Dump")
            dump = action;
    ASSERT_NE(dump, nullptr);
    // The log already holds the text of the load. Searching from this position accepts only what
    // is written after the command is triggered.
    const std::size_t before = log.Text().size();
    dump->trigger();
    menu->close();
    // The operation is carried out by the worker, so its output may not be in the log when trigger
    // returns. Events are pumped until the worker is idle and has no request to the GUI left open.
    ASSERT_TRUE(enginetest::PumpUntil([this] { return worker->IsIdle() && worker->NoGUIRequestPending(); }));
    EXPECT_NE(log.Text().find("Rod", before), std::string::npos) << log.Text().substr(before);
}

} // namespace
