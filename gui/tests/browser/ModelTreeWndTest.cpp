// The model tree window over a model loaded through the engine, in the real main window: the top
// rows are the members of "Main" with their icons and editable marks, a long name keeps its whole
// label, and ShowPath fills branches on its way and marks the item until the tree gets the focus.

#include "gui/browser/ModelTreeWnd.h"
#include "gui/browser/COperationTreeView.h"
#include "gui/frame/CModelTreeViewAbstractData.h"
#include "gui/frame/DockablePaneWnd.h"
#include "gui/frame/GuiUtilities.h"
#include "gui/frame/KivTreeCtrl.h"
#include "gui/frame/ShowObjectInModelTree.h"
#include "gui/frame/TreeImageList.h"
#include "gui/tests/EngineTestSupport.h"

#include "Kivlang/ANamePath.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivlangApp.h"
#include "core/ACollectedStr.h"

#include <QApplication>
#include <QFocusEvent>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A name of 300 characters, longer than any fixed label buffer would hold.
const std::string LongName = "Long" + std::string(296, 'n');

class ModelTreeWndTest : public enginetest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_NE(frame, nullptr);
        std::ofstream(folder / "model_tree.kiv")
            << "Main = {\n"
               "  KivVar Scale = DesignVar(2.0);\n"
               "  KivSeg Rod = { Mass = Main.Scale; Jii = {0.2, 0.001, 0.2}; };\n"
               "  KivFolder "
            << LongName
            << " = { KivVar w = 0; };\n"
               "  KivFolder Group = { KivFolder Inner = { KivFolder Deepest = { KivVar deep = 2.0; }; }; };\n"
               "};\n";
        ASSERT_TRUE(Load((folder / "model_tree.kiv").string()));
        frame->show();
        tree = new ModelTree(nullptr);
        auto* pane = dynamic_cast<DockablePaneWnd*>(frame->GetPane(159));
        ASSERT_NE(pane, nullptr);
        pane->SetHostedWindow(tree);
        ShowAndActivatePane(pane);
        ASSERT_TRUE(tree->CreateWindow());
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
    ASSERT_EQ(main->childCount(), static_cast<int>(members.size()));
    int editable = 0;
    for (int i = 0; i < main->childCount(); ++i) {
        const KivObject* member = members[static_cast<std::size_t>(i)];
        const std::string name(member->GetName().GetView());
        SCOPED_TRACE(name.substr(0, 20));
        QTreeWidgetItem* item = main->child(i);
        std::string expected = name;
        if (member->IsKindOfValue() && member->SetValueAllowed()) {
            expected += member->SetValueBreaksDependency() ? " (Editable*)" : " (Editable)";
            ++editable;
        }
        EXPECT_EQ(Text(item), expected);
        EXPECT_EQ(control.GetItemImage(item), GetTreeImageIndex(member));
        EXPECT_EQ(control.GetItemSelectedImage(item), GetTreeImageIndex(member));
    }
    EXPECT_GE(editable, 1);
    // The named cases: a settable value, a value whose Set Value breaks its dependency, and the
    // long name whole.
    ASSERT_TRUE(tree->SelectItemByPath(ANamePath("Main.Rod")));
    QTreeWidgetItem* rod = tree->GetCurrentItem();
    control.TreeExpand(rod, true);
    std::vector<std::string> rodLabels;
    for (int i = 0; i < rod->childCount(); ++i)
        rodLabels.push_back(Text(rod->child(i)));
    EXPECT_NE(std::find(rodLabels.begin(), rodLabels.end(), "Mass (Editable*)"), rodLabels.end());
    EXPECT_EQ(Text(main->child(0)), "Scale (Editable)");
    EXPECT_EQ(Text(main->child(2)), LongName);
    EXPECT_EQ(Text(main->child(2)).size(), 300u);
}

TEST_F(ModelTreeWndTest, ShowPathFillsTheWayAndMarksUntilTheTreeHasTheFocus) {
    KivTreeCtrl& control = tree->GetTreeCtrl();
    QTreeWidgetItem* main = control.topLevelItem(0);
    std::vector<const ACollectedStr*> path;
    for (const char* name : {"Main", "Group", "Inner", "Deepest", "deep"})
        path.push_back(&ACollectedStr::Collect(name));
    QTreeWidgetItem* group = nullptr;
    for (int i = 0; i < main->childCount(); ++i)
        if (Text(main->child(i)) == "Group")
            group = main->child(i);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->childCount(), 0) << "not filled before the walk";

    // A path that leads nowhere finds nothing.
    std::vector<const ACollectedStr*> wrong = path;
    wrong.back() = &ACollectedStr::Collect("nothing");
    EXPECT_FALSE(tree->ShowPath(nullptr, wrong, 0, true));
    EXPECT_EQ(tree->GetPathMarkedItem(), nullptr);

    ASSERT_TRUE(tree->ShowPath(nullptr, path, 0, true));
    QTreeWidgetItem* deep = tree->GetPathMarkedItem();
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(tree->GetItemDottedPath(deep), "Main.Group.Inner.Deepest.deep");
    EXPECT_EQ(tree->GetCurrentItem(), deep);
    EXPECT_EQ(control.GetItemState(deep, TreeStateDropHighlighted), unsigned(TreeStateDropHighlighted));
    EXPECT_TRUE(tree->GetData().expandedPaths.count("Main.Group.Inner"));

    // Without the mark flag: visible, nothing selected or marked anew.
    ASSERT_TRUE(tree->ShowPath(nullptr, {path.begin(), path.end() - 1}, 0, false));
    EXPECT_EQ(tree->GetPathMarkedItem(), deep);

    // The tree gets the focus: the mark goes.
    QFocusEvent focus(QEvent::FocusIn);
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
    auto* modelTree = dynamic_cast<ModelTree*>(modelPane->GetHostedWindow());
    ASSERT_NE(modelTree, nullptr);
    auto* operationsPane = dynamic_cast<DockablePaneWnd*>(frame->GetPane(158));
    ASSERT_NE(operationsPane, nullptr);
    auto* operationTree = dynamic_cast<COperationTreeView*>(operationsPane->GetHostedWindow());
    ASSERT_NE(operationTree, nullptr);

    fs::copy_file(fs::path(KIVANO_TEST_DATA_DIR) / "operations.kiv", folder / "operations.kiv");
    ASSERT_TRUE(Load((folder / "operations.kiv").string()));
    QApplication::processEvents();
    // Both trees heard the load through the bus.
    ASSERT_EQ(modelTree->GetTreeCtrl().topLevelItemCount(), 1);
    EXPECT_EQ(modelTree->GetTreeCtrl().topLevelItem(0)->childCount(), 5) << "every member of Main";
    EXPECT_EQ(operationTree->GetTreeCtrl().topLevelItem(0)->childCount(), 4) << "the folders with operations";
    EXPECT_FALSE(operationTree->GetInitialOperations().empty());

    ShowObjectByName("Main.Tasks.Run.StepA");
    ASSERT_NE(modelTree->GetCurrentItem(), nullptr);
    EXPECT_EQ(modelTree->GetItemDottedPath(modelTree->GetCurrentItem()), "Main.Tasks.Run.StepA");
}

} // namespace
