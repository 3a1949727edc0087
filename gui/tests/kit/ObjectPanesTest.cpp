// The settings, properties and data view panes of the real main window over a model loaded
// through the engine: their idle watchers fill the grids once per selected object, the
// properties pane follows the focus between its candidates, and the data view follows a tree's
// selection only while it is on show.

#include "Kivlang/KivValue.h"
#include "Kivlang/Parser/AData.h"
#include "gui/browser/CExpTreePropertiesView.h"
#include "gui/browser/TreeImageList.h"
#include "gui/browser/ZavuvGridEditors.h"
#include "gui/browser/ZavuvGridRow.h"
#include "gui/browser/ZavuvGridView.h"
#include "gui/kit/DataViewPane.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/PaneObjectGrid.h"
#include "gui/kit/PropertiesPane.h"
#include "gui/kit/SettingsPane.h"
#include "gui/kit/UpdateManager.h"
#include "gui/tests/EngineTestSupport.h"
#include "gui/views/CPlayerToolBar.h"

#include "Kivlang/KivFolder.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivlangApp.h"

#include <QApplication>
#include <QSlider>
#include <QSplitter>
#include <QTest>
#include <QTreeWidgetItemIterator>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// A tree that lists the model's folders and their members, as the model tree does.
class FolderMembersTree : public CModelTreeViewAbstract {
public:
    using CModelTreeViewAbstract::CModelTreeViewAbstract;
    KivObject* GetRootObject() override {
        KivlangApp* application = KivlangApp::GetApp();
        return application != nullptr ? &application->GetMainFolder() : nullptr;
    }
    void SetItemAppearance(const TreeElement& element, TreeInsertRecord& record) override {
        record.image = record.selectedImage = GetTreeImageIndex(element);
    }
    VirtualTreeMap preTreeReload_MakeVirtualTree() override { return MakeEmptyVirtualTree(); }
};

// The item of a tree that shows the object; null when none does.
QTreeWidgetItem* ItemOf(const CModelTreeViewAbstract& tree, const KivObject* object) {
    for (QTreeWidgetItemIterator it(&tree.GetTreeCtrl()); *it != nullptr; ++it) {
        const TreeElement& element = tree.GetItemElement(*it);
        if (element.IsObject() && element.GetObject() == object)
            return *it;
    }
    return nullptr;
}

// The object of a tree's top-level item; null when the tree is empty.
KivObject* TopObject(const CModelTreeViewAbstract& tree) {
    QTreeWidgetItem* top = tree.GetTreeCtrl().topLevelItem(0);
    return top != nullptr ? tree.GetItemElement(top).GetObject() : nullptr;
}

// Selects the item of the object in the tree, as a change made in code does.
void Select(CModelTreeViewAbstract& tree, const KivObject* object) {
    QTreeWidgetItem* item = ItemOf(tree, object);
    ASSERT_NE(item, nullptr);
    tree.SetCurrentItem(item);
    ASSERT_EQ(tree.GetSelectedObject(), object);
}

// The row of the grid whose member column has the name; -1 when none.
int RowOf(const PaneObjectGrid& grid, const char* name) {
    for (int row = 0; row < grid.GetRowCount(); ++row)
        if (grid.GetCellText(row, 0) == name)
            return row;
    return -1;
}

// Shows the folder in the pane's editable grid and, through the keys, edits its first scalar
// number value with the text it holds (an edit the value accepts).
// A value of the model counts only when the engine lets the user set it; the edit is over when
// the engine has answered.
void EditFirstNumber(PaneObjectGrid& paneGrid, KivObject* folder) {
    auto* grid = qobject_cast<ZavuvEditGridView*>(paneGrid.GetGridWindow());
    ASSERT_NE(grid, nullptr);
    grid->ShowObject(folder);
    for (std::size_t i = 0; i < grid->GetRows().size(); ++i) {
        KivValue* value = KivValue::DynamicCast(grid->GetRows()[i]->object);
        if (i == 0 || !ZavuvGridView::IsScalarValue(value) || value->GetData()->GetElementType() == 2 ||
            (grid->IsEngineObject(value) && !value->SetValueAllowed()))
            continue;
        grid->SelectRow(i);
        QTest::keyClick(grid, Qt::Key_Return);
        ASSERT_TRUE(grid->GetCellEdit().IsOpen());
        QTest::keyClick(grid->GetCellEdit().GetWindow(), Qt::Key_Return);
        ASSERT_FALSE(grid->GetCellEdit().IsOpen());
        ASSERT_TRUE(enginetest::PumpUntil([grid] { return !grid->IsSetValuePending(); }));
        return;
    }
    ADD_FAILURE() << "no number to edit";
}

// The number of children of the item labelled as the properties tree marks values: the name, with
// " (Editable)" (or " (Editable*)" when setting breaks a dependency) for a value that may be set;
// -1 when a label is wrong.
int CountEditableChildren(const CModelTreeViewAbstract& tree, QTreeWidgetItem* item) {
    int editable = 0;
    for (int child = 0; child < item->childCount(); ++child) {
        const KivObject* object = tree.GetItemElement(item->child(child)).GetObject();
        const std::string label = item->child(child)->text(0).toStdString();
        std::string expected = object->GetName().GetString();
        if (object->IsKindOfValue() && object->SetValueAllowed()) {
            ++editable;
            expected += object->SetValueBreaksDependency() ? " (Editable*)" : " (Editable)";
        }
        if (label != expected) {
            ADD_FAILURE() << label << " should read " << expected;
            return -1;
        }
    }
    return editable;
}

class ObjectPanesTest : public enginetest::EngineTest {
protected:
    void SetUp() override {
        enginetest::EngineTest::SetUp();
        frame->resize(1400, 900);
        frame->show();
        QApplication::setActiveWindow(frame.get());
        ASSERT_TRUE(Load((std::filesystem::path(KIVANO_TEST_DATA_DIR) / "pendulum10.kiv").string()));
        main = &KivlangApp::GetApp()->GetMainFolder();
    }
    template <typename Pane> Pane* GetPane(int id) const {
        auto* pane = qobject_cast<Pane*>(frame->GetPane(id));
        EXPECT_NE(pane, nullptr) << id;
        return pane;
    }
    // The properties tree of a pane.
    static CExpTreePropertiesView* TreeOf(ObjectTreeGridPane* pane) {
        auto* tree = dynamic_cast<CExpTreePropertiesView*>(pane->GetTree());
        EXPECT_NE(tree, nullptr);
        return tree;
    }
    KivObject* Find(const char* path) const {
        KivObject* found = main->FindByPath(path);
        EXPECT_NE(found, nullptr) << path;
        return found;
    }
    // Gives the focus to the window and checks that it has it.
    static void Focus(QWidget* window) {
        window->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), window);
    }
    static QWidget* Hosted(QWidget* pane) { return static_cast<DockablePaneWnd*>(pane)->GetHostedWindow(); }

    KivMainFolder* main = nullptr;
};

TEST_F(ObjectPanesTest, TheSettingsGridFillsOncePerSelectedObject) {
    auto* pane = GetPane<SettingsPane>(SettingsPane::PaneId);
    ASSERT_NE(pane, nullptr);
    CExpTreePropertiesView* tree = TreeOf(pane);
    ASSERT_NE(tree, nullptr);
    KivFolder* settings = KivlangApp::GetApp()->GetSettingsRoot(false);
    ASSERT_NE(settings, nullptr);
    // The tree shows the GUI settings root and its folders.
    EXPECT_EQ(tree->GetRootObject(), settings);
    EXPECT_EQ(TopObject(*tree), settings);
    KivObject* modelView = settings->FindByPath("Model_View");
    KivObject* chart = settings->FindByPath("Chart");
    ASSERT_NE(modelView, nullptr);
    ASSERT_NE(chart, nullptr);
    ASSERT_NE(ItemOf(*tree, modelView), nullptr);
    PaneObjectGrid* grid = pane->GetGrid();

    // Each step selects (or not) and runs one idle pass of the application.
    struct Step {
        const char* what;
        KivObject* select; // null: leave the selection
        bool click;        // select with the mouse
        KivObject* shown;
        int newFills;
    };
    const Step steps[] = {
        {"a node", modelView, false, modelView, 1},
        {"nothing changed", nullptr, false, modelView, 0},
        {"the same node again", modelView, false, modelView, 0},
        {"the same node clicked", modelView, true, modelView, 0},
        {"another node clicked", chart, true, chart, 1},
        {"back", modelView, false, modelView, 1},
    };
    int expectedFills = grid->GetFillCount();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.select != nullptr && step.click) {
            QTreeWidgetItem* item = ItemOf(*tree, step.select);
            ASSERT_NE(item, nullptr);
            KivTreeCtrl& control = tree->GetTreeCtrl();
            QTest::mouseClick(control.viewport(), Qt::LeftButton, {}, control.visualItemRect(item).center());
            ASSERT_EQ(tree->GetSelectedObject(), step.select);
        } else if (step.select != nullptr) {
            Select(*tree, step.select);
        }
        // Nothing before the idle pass.
        EXPECT_EQ(grid->GetFillCount(), expectedFills);
        qt->OnIdle(0);
        expectedFills += step.newFills;
        EXPECT_EQ(grid->GetShownObject(), step.shown);
        EXPECT_EQ(grid->GetFillCount(), expectedFills);
    }
    // The grid lists the members of the folder with their values: the default background colour
    // (0.9, 0.9, 0.94) as model text writes it.
    const int row = RowOf(*grid, "BackgroundColor");
    ASSERT_GE(row, 0);
    EXPECT_EQ(grid->GetCellText(row, 1), "{0.9, 0.9, 0.94}");
    // Opened, the folder lists its values, those the user may set marked.
    QTreeWidgetItem* item = ItemOf(*tree, modelView);
    tree->GetTreeCtrl().expandItem(item);
    ASSERT_GE(item->childCount(), 3);
    EXPECT_GT(CountEditableChildren(*tree, item), 0);
    // Where there is room the tree is 200 pixels wide; the grid takes the rest, also when the
    // pane grows.
    pane->setFloating(true);
    for (const int width : {800, 1000}) {
        pane->resize(width, 400);
        QApplication::processEvents();
        const QList<int> sizes = pane->GetSplitter()->sizes();
        ASSERT_EQ(sizes.size(), 2);
        EXPECT_EQ(sizes[0], ObjectTreeGridPane::TreeWidth) << width;
        EXPECT_EQ(sizes[0] + sizes[1] + pane->GetSplitter()->handleWidth(), pane->GetSplitter()->width());
    }
    // No selection: the grid keeps what it shows.
    tree->SetCurrentItem(nullptr);
    qt->OnIdle(0);
    EXPECT_EQ(grid->GetShownObject(), modelView);
    EXPECT_EQ(grid->GetFillCount(), expectedFills);
}

TEST_F(ObjectPanesTest, AChangeInTheSettingsGridTellsEveryGroupOnce) {
    auto* pane = GetPane<SettingsPane>(SettingsPane::PaneId);
    ASSERT_NE(pane, nullptr);
    CExpTreePropertiesView* tree = TreeOf(pane);
    ASSERT_NE(tree, nullptr);
    // Two groups of the bus, one with two members.
    std::map<std::string, std::vector<std::int64_t>> heard;
    int a = 0, b = 0, c = 0;
    UpdateController first;
    UpdateController second;
    first.AddListener(&a, [&heard](const void*, std::int64_t hint, void*) { heard["a"].push_back(hint); });
    first.AddListener(&b, [&heard](const void*, std::int64_t hint, void*) { heard["b"].push_back(hint); });
    second.AddListener(&c, [&heard](const void*, std::int64_t hint, void*) { heard["c"].push_back(hint); });
    const unsigned long long items = tree->GetItemCounter();

    EditFirstNumber(*pane->GetGrid(), KivlangApp::GetApp()->GetSettingsRoot(false)->FindByPath("Model_View"));
    const std::vector<std::int64_t> once = {HintSettingsChanged};
    EXPECT_EQ(heard["a"], once);
    EXPECT_EQ(heard["b"], once);
    EXPECT_EQ(heard["c"], once);
    // The pane's own tree heard it too, and was rebuilt.
    EXPECT_GT(tree->GetItemCounter(), items);
    EXPECT_EQ(TopObject(*tree), KivlangApp::GetApp()->GetSettingsRoot(false));
}

TEST_F(ObjectPanesTest, ThePropertiesPaneFollowsTheFocusBetweenItsCandidates) {
    auto* pane = GetPane<PropertiesPane>(PropertiesPane::PaneId);
    ASSERT_NE(pane, nullptr);
    CExpTreePropertiesView* tree = TreeOf(pane);
    ASSERT_NE(tree, nullptr);
    // The frame's candidates: the four chart panes, then the four model-view panes.
    ASSERT_EQ(pane->GetCandidates().size(), 8u);
    EXPECT_EQ(pane->GetCandidates().front().pane->windowTitle(), "Chart 1");
    EXPECT_EQ(pane->GetCandidates().back().pane->windowTitle(), "Model View 4");
    EXPECT_EQ(pane->windowTitle(), "Properties");
    EXPECT_EQ(TopObject(*tree), nullptr);

    // Two test candidates: "Chart 3" shows the rod, "Model View 1" the hinge.
    QWidget* chart3 = frame->GetPane(3003);
    QWidget* modelView1 = frame->GetPane(2001);
    chart3->show();
    modelView1->show();
    KivObject* rod = Find("Rod");
    KivObject* hinge = Find("Hinge");
    pane->SetCandidates({{chart3, [rod] { return rod; }}, {modelView1, [hinge] { return hinge; }}});
    int refreshes = 0;
    pane->SetRefreshAllViews([&refreshes] { ++refreshes; });
    QWidget* output = Hosted(frame->GetPane(154));
    QWidget* chart3Window = Hosted(chart3);
    QWidget* modelView1Window = Hosted(modelView1);

    struct Step {
        const char* what;
        QWidget* focus;
        bool showedNew;
        KivObject* root;
        const char* title;
    };
    const Step steps[] = {
        {"into Model View 1", modelView1Window, true, hinge, "Model View 1 Properties"},
        {"no move", modelView1Window, false, hinge, "Model View 1 Properties"},
        {"to the output pane", output, false, hinge, "Model View 1 Properties"},
        {"to Chart 3", chart3Window, true, rod, "Chart 3 Properties"},
        {"back to Model View 1", modelView1Window, true, hinge, "Model View 1 Properties"},
        {"to the output pane again", output, false, hinge, "Model View 1 Properties"},
        {"back to the candidate shown", modelView1Window, false, hinge, "Model View 1 Properties"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const unsigned long long items = tree->GetItemCounter();
        Focus(step.focus);
        EXPECT_EQ(pane->UpdateFromFocus(), step.showedNew);
        EXPECT_EQ(pane->GetShownObject(), step.root);
        EXPECT_EQ(tree->GetRootObject(), step.root);
        // A new object rebuilds the tree with it on top; otherwise the tree stays.
        EXPECT_EQ(TopObject(*tree), step.root);
        EXPECT_EQ(tree->GetItemCounter() > items, step.showedNew);
        EXPECT_EQ(pane->windowTitle().toStdString(), step.title);
    }

    // The tree draws the hinge with the joint icon.
    QTreeWidgetItem* top = tree->GetTreeCtrl().topLevelItem(0);
    EXPECT_EQ(tree->GetTreeCtrl().GetItemImage(top), GetTreeImageList().GetModelObjectOffset() + 3);

    // The watcher runs on the application's idle passes; the tree's selection reaches the grid
    // once.
    PaneObjectGrid* grid = pane->GetGrid();
    KivObject* axis = Find("Hinge.Axis");
    Select(*tree, axis);
    const int fills = grid->GetFillCount();
    qt->OnIdle(0);
    EXPECT_EQ(grid->GetShownObject(), axis);
    EXPECT_EQ(grid->GetFillCount(), fills + 1);
    qt->OnIdle(0);
    EXPECT_EQ(grid->GetFillCount(), fills + 1);
    Focus(chart3Window);
    qt->OnIdle(0);
    EXPECT_EQ(tree->GetRootObject(), rod);
    EXPECT_EQ(pane->windowTitle().toStdString(), "Chart 3 Properties");

    // A change made in the grid refreshes the views.
    EditFirstNumber(*grid, rod);
    EXPECT_EQ(refreshes, 1);
}

TEST_F(ObjectPanesTest, ShowPropertiesOfShowsThePaneFollowsTheWindowAndTakesTheFocusBack) {
    auto* pane = GetPane<PropertiesPane>(PropertiesPane::PaneId);
    ASSERT_NE(pane, nullptr);
    QWidget* modelView2 = frame->GetPane(2002);
    modelView2->show();
    KivObject* drive = Find("Drive");
    pane->SetCandidates({{modelView2, [drive] { return drive; }}});
    Focus(Hosted(frame->GetPane(154)));
    pane->hide();

    // Nothing for no window.
    pane->ShowPropertiesOf(nullptr);
    EXPECT_FALSE(pane->isVisible());
    EXPECT_EQ(pane->GetShownObject(), nullptr);

    QWidget* window = Hosted(modelView2);
    pane->ShowPropertiesOf(window);
    EXPECT_TRUE(pane->isVisible());
    EXPECT_EQ(pane->GetShownObject(), drive);
    EXPECT_EQ(pane->GetPropertyTree()->GetRootObject(), drive);
    EXPECT_EQ(TopObject(*TreeOf(pane)), drive);
    EXPECT_EQ(pane->windowTitle().toStdString(), "Model View 2 Properties");
    EXPECT_TRUE(WindowHasFocus(pane));
    EXPECT_FALSE(WindowHasFocus(window));
    // The focus inside the properties pane is no candidate's: the next pass keeps the object.
    EXPECT_FALSE(pane->UpdateFromFocus());
    EXPECT_EQ(pane->GetShownObject(), drive);
}

TEST_F(ObjectPanesTest, TheDataViewFollowsTheTreeOnlyWhileShown) {
    auto* pane = GetPane<DataViewPane>(DataViewPane::PaneId);
    ASSERT_NE(pane, nullptr);
    // The test tree in the "Model" pane, over the loaded model.
    auto* modelPane = static_cast<DockablePaneWnd*>(frame->GetPane(159));
    auto* tree = new FolderMembersTree(modelPane);
    ASSERT_TRUE(tree->Create());
    modelPane->SetHostedWindow(tree);
    ASSERT_EQ(TopObject(*tree), main);
    // The frame's data view follows the tree that the "Model" pane hosts.
    PaneObjectGrid* grid = pane->GetGrid();

    struct Step {
        const char* what;
        KivObject* select; // null: no selection
        bool change;       // change the selection
        bool shown;
        KivObject* expected;
        int newFills;
    };
    KivObject* rod = Find("Rod");
    KivObject* hinge = Find("Hinge");
    KivObject* ground = Find("Ground");
    const Step steps[] = {
        {"a selection", rod, true, true, rod, 1},
        {"the same selection", nullptr, false, true, rod, 0},
        {"another selection", hinge, true, true, hinge, 1},
        {"hidden, the selection changes", ground, true, false, hinge, 0},
        {"still hidden", nullptr, false, false, hinge, 0},
        {"shown again: the selection made meanwhile", nullptr, false, true, ground, 1},
        {"no selection", nullptr, true, true, nullptr, 1},
        {"still none", nullptr, false, true, nullptr, 0},
        {"hidden while a selection is made", rod, true, false, nullptr, 0},
        {"shown", nullptr, false, true, rod, 1},
        {"hidden and shown with the same selection: filled again", nullptr, false, false, rod, 0},
        {"shown again", nullptr, false, true, rod, 1},
    };
    pane->show();
    int expectedFills = grid->GetFillCount();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.change && step.select != nullptr)
            Select(*tree, step.select);
        else if (step.change)
            tree->SetCurrentItem(nullptr);
        pane->setVisible(step.shown);
        qt->OnIdle(0);
        expectedFills += step.newFills;
        EXPECT_EQ(grid->GetShownObject(), step.expected);
        EXPECT_EQ(grid->GetFillCount(), expectedFills);
    }
    // The grid lists the segment's members.
    EXPECT_GE(RowOf(*grid, "Mass"), 0);
}

} // namespace

namespace {

// The text of the data view's value cell of the member; empty when the grid has no such row.
std::string ShownValue(const PaneObjectGrid& grid, const char* member) {
    const int row = RowOf(grid, member);
    return row >= 0 ? grid.GetCellText(row, 1) : std::string();
}

// The hinge selected in the model tree, the data view shows its members. Stepping with F6 (the
// analysis's preparation first, then its time steps) and replaying a step with the replay's
// slider put the model at other states: after each, the data view shows the angle the model has
// then, without the user selecting the hinge again.
TEST_F(ObjectPanesTest, TheDataViewShowsTheValuesOfEveryStepAndOfEveryReplayedStep) {
    auto* pane = GetPane<DataViewPane>(DataViewPane::PaneId);
    ASSERT_NE(pane, nullptr);
    auto* modelPane = static_cast<DockablePaneWnd*>(frame->GetPane(159));
    auto* tree = new FolderMembersTree(modelPane);
    ASSERT_TRUE(tree->Create());
    modelPane->SetHostedWindow(tree);
    pane->show();
    KivObject* hinge = Find("Hinge");
    auto* pos = KivValue::DynamicCast(Find("Hinge.Pos"));
    ASSERT_NE(pos, nullptr);
    Select(*tree, hinge);
    qt->OnIdle(0);
    PaneObjectGrid* grid = pane->GetGrid();
    ASSERT_EQ(grid->GetShownObject(), hinge);
    // The text a fresh fill of the grid gives the angle now.
    const auto current = [&] { return ZavuvGridRow::ObjectValueText(pos, guiApp); };
    ASSERT_FALSE(current().empty());
    EXPECT_EQ(ShownValue(*grid, "Pos"), current());

    CPlayerToolBar* replay = frame->InstallReplayToolBar();
    ASSERT_NE(replay, nullptr);
    std::string reason;
    ASSERT_TRUE(qt->SelectOperation("Main.Study.Kinematics", &reason)) << reason;
    KivObject* kinematics = Find("Study.Kinematics");
    ASSERT_TRUE(
        enginetest::PumpUntil([&] { return worker->IsOperationSelected(kinematics) && worker->CanRun(); }));
    // Seven steps: the three of the preparation keep the loaded angle, the first four time steps
    // turn the hinge by 1/9 rad each from the second on.
    std::set<std::string> angles;
    for (int press = 0; press < 7; ++press) {
        SCOPED_TRACE(press);
        // F6 steps once its command follows the engine's state (the idle passes after the last
        // step); then the step is waited for and the panes' idle passes run.
        const std::string before = log.Text();
        QTest::keyClick(frame.get(), Qt::Key_F6);
        ASSERT_TRUE(enginetest::PumpUntil([&] {
            IdlePasses();
            return log.Text() != before && worker->IsIdle() && worker->NoGUIRequestPending() &&
                   worker->CanStep();
        })) << log.Text();
        IdlePasses();
        EXPECT_EQ(grid->GetShownObject(), hinge);
        EXPECT_EQ(ShownValue(*grid, "Pos"), current());
        angles.insert(current());
    }
    EXPECT_EQ(angles.size(), 4u) << "the steps turned the hinge";

    // The run to its end (F5), then the replay's slider back to step 3: the angle of that step.
    QTest::keyClick(frame.get(), Qt::Key_F5);
    ASSERT_TRUE(enginetest::PumpUntil([&] { return worker->IsIdle() && worker->NoGUIRequestPending(); }));
    ASSERT_TRUE(enginetest::PumpUntil([&] { return !replay->Update() && replay->IsEnabled(); }));
    qt->OnIdle(0);
    const std::string last = current();
    EXPECT_EQ(ShownValue(*grid, "Pos"), last);
    replay->GetSlider().setValue(3);
    ASSERT_EQ(replay->GetPosition(), 3);
    EXPECT_NE(current(), last);
    EXPECT_EQ(ShownValue(*grid, "Pos"), current());
    EXPECT_EQ(grid->GetShownObject(), hinge);
}

} // namespace
