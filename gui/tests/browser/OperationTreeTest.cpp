// The operation tree in the real main window over models loaded through the engine after the
// tree was made: its rows are the folders holding operations (a study reached through two
// references shows under both), the lists follow the load, and selecting a reference to an
// operation selects its target in the engine while the reference's path is stored.

#include "gui/browser/COperationTreeView.h"
#include "gui/kit/DockablePaneWnd.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/KivTreeCtrl.h"
#include "gui/kit/UpdateManager.h"
#include "gui/tests/EngineTestSupport.h"

#include "Kivlang/ANamePath.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class OperationTreeTest : public enginetest::EngineTest {
protected:
    void MakeTree() {
        OperationTreeServices operations;
        operations.engine = worker;
        operations.setSelectedOperationName = [this](const std::string& name) { selectedName = name; };
        tree = new COperationTreeView(nullptr, {}, operations);
        auto* pane = dynamic_cast<DockablePaneWnd*>(frame->GetPane(159));
        ASSERT_NE(pane, nullptr);
        pane->SetHostedWindow(tree);
        ShowAndActivatePane(pane);
        ASSERT_TRUE(tree->CreateWindow());
        updates.AddListener(tree, &COperationTreeView::OnUpdate);
        frame->show();
    }
    bool LoadFixture(const char* name) {
        fs::copy_file(fs::path(KIVANO_TEST_DATA_DIR) / name, folder / name,
                      fs::copy_options::overwrite_existing);
        const bool loaded = Load((folder / name).string());
        QApplication::processEvents();
        return loaded;
    }
    static std::string Text(const QTreeWidgetItem* item) { return item->text(0).toStdString(); }
    static std::vector<std::string> Children(const QTreeWidgetItem* item) {
        std::vector<std::string> names;
        for (int i = 0; i < item->childCount(); ++i)
            names.push_back(Text(item->child(i)));
        return names;
    }
    static std::vector<std::string> Names(const std::vector<KivObject*>& objects) {
        std::vector<std::string> names;
        for (const KivObject* object : objects)
            names.push_back(KivObject::GetCompleteName(object));
        return names;
    }

    COperationTreeView* tree = nullptr;
    UpdateController updates;
    std::string selectedName;
};

TEST_F(OperationTreeTest, RowsHoldOnlyOperationsAndTheirFoldersAndListsFollowTheLoad) {
    MakeTree();
    EXPECT_TRUE(tree->isEnabled()) << "no model: enabled";
    EXPECT_TRUE(tree->GetInitialOperations().empty());
    ASSERT_TRUE(LoadFixture("operations.kiv"));
    KivTreeCtrl& control = tree->GetTreeCtrl();
    ASSERT_EQ(control.topLevelItemCount(), 1);
    QTreeWidgetItem* main = control.topLevelItem(0);
    // "Values" holds no operation; the study's second reference still leads to one.
    EXPECT_EQ(Children(main), (std::vector<std::string>{"Tasks", "Studies", "ViaOne", "ViaTwo"}));
    EXPECT_EQ(
        Names(tree->GetInitialOperations()),
        (std::vector<std::string>{"Main.Tasks.Prepare", "Main.Tasks.Run", "Main.Tasks.Deeper.Deepest.Urgent",
                                  "Main.Tasks.Background.Loud", "Main.Tasks.Chosen", "Main.Tasks.Later"}));
    EXPECT_EQ(KivObject::GetCompleteName(tree->GetDefaultOperation()), "Main.Tasks.Later");
    // Opened down to the likely operations: the folder of the depth-2 operations is expanded.
    EXPECT_TRUE(main->child(0)->isExpanded());
    EXPECT_TRUE(tree->isEnabled());
    EXPECT_TRUE(tree->CanShowMore());
}

// Every item below the top, in order, as its text and whether it is open.
void OperationTreeItems(const QTreeWidgetItem* item, std::vector<std::string>& out) {
    for (int i = 0; i < item->childCount(); ++i) {
        const QTreeWidgetItem* child = item->child(i);
        out.push_back(child->text(0).toStdString() + (child->isExpanded() ? " +" : ""));
        OperationTreeItems(child, out);
    }
}

std::vector<std::string> OperationTreeItems(const KivTreeCtrl& control) {
    std::vector<std::string> out;
    OperationTreeItems(control.invisibleRootItem(), out);
    return out;
}

// The main window's own operation tree takes a load's lists before the other windows hear of the
// load; it shows and lists what a tree that builds them when it hears of it does.
TEST_F(OperationTreeTest, TheMainWindowsTreeShowsWhatATreeBuiltAtTheNotificationShows) {
    MakeTree();
    auto* operationsPane = dynamic_cast<DockablePaneWnd*>(frame->GetPane(158));
    ASSERT_NE(operationsPane, nullptr);
    auto* own = dynamic_cast<COperationTreeView*>(operationsPane->GetHostedWindow());
    ASSERT_NE(own, nullptr);
    for (const char* fixture : {"operations.kiv", "operations_study.kiv", "operations_late_ref.kiv"}) {
        SCOPED_TRACE(fixture);
        ASSERT_TRUE(LoadFixture(fixture));
        own->EnsureFilled();
        EXPECT_EQ(Names(own->GetInitialOperations()), Names(tree->GetInitialOperations()));
        EXPECT_EQ(Names(own->GetLists().GetAllOperations()), Names(tree->GetLists().GetAllOperations()));
        EXPECT_EQ(own->GetDefaultOperation(), tree->GetDefaultOperation());
        EXPECT_FALSE(Names(own->GetInitialOperations()).empty());
        const std::vector<std::string> items = OperationTreeItems(own->GetTreeCtrl());
        EXPECT_GT(items.size(), 1u);
        EXPECT_EQ(items, OperationTreeItems(tree->GetTreeCtrl()));
    }
}

// The user opens every closed item of the tree with the keyboard, top to bottom (Right opens the
// current item, Down goes to the next row): the rows are the folders that hold operations, deep
// down and in an included file as well, and the operations, in their declaration order.
TEST_F(OperationTreeTest, OpeningEveryItemWithTheKeysShowsTheOperationsDeepInFoldersAndAnIncludedFile) {
    MakeTree();
    std::ofstream(folder / "deep_part.kiv") << "KivFolder Part = {\n"
                                               "  KivFolder Down = {\n"
                                               "    KivOperationDummy Deepest = {};\n"
                                               "    KivOperationDummy Urgent = {};\n"
                                               "  };\n"
                                               "  KivOperationDummy InPart = {};\n"
                                               "};\n";
    std::ofstream(folder / "deep.kiv") << "Main = {\n"
                                          "  KivFolder Outer = {\n"
                                          "    KivOperationDummy First = {};\n"
                                          "    KivFolder Middle = {\n"
                                          "      KivFolder Values = { KivVar v = 1; };\n"
                                          "      #include \"deep_part.kiv\"\n"
                                          "      KivOperationDummy AfterPart = {};\n"
                                          "    };\n"
                                          "  };\n"
                                          "  KivFolder Shortcuts = { KivOperationDummy &ToDeepest = "
                                          "Main.Outer.Middle.Part.Down.Deepest; };\n"
                                          "  KivFolder Plain = { KivFolder Nothing = { KivVar v = 1; }; };\n"
                                          "};\n";
    ASSERT_TRUE(Load((folder / "deep.kiv").string())) << log.Text();
    QApplication::processEvents();
    KivTreeCtrl& control = tree->GetTreeCtrl();
    ASSERT_EQ(control.topLevelItemCount(), 1);
    control.setFocus();
    control.setCurrentItem(control.topLevelItem(0));
    for (int row = 0; row < 100; ++row) {
        QTreeWidgetItem* current = control.currentItem();
        ASSERT_NE(current, nullptr);
        if (!current->isExpanded())
            QTest::keyClick(&control, Qt::Key_Right);
        QTest::keyClick(&control, Qt::Key_Down);
        if (control.currentItem() == current)
            break;
    }
    EXPECT_EQ(OperationTreeItems(control),
              (std::vector<std::string>{"Main +", "Outer +", "First", "Middle +", "Part +", "Down +", "Deepest",
                                        "Urgent", "InPart", "AfterPart", "Shortcuts +", "ToDeepest"}));
}

TEST_F(OperationTreeTest, SelectingAReferenceSelectsItsTargetAndStoresItsOwnPath) {
    MakeTree();
    ASSERT_TRUE(LoadFixture("operations_late_ref.kiv"));
    QTreeWidgetItem* reference = tree->SelectItemByPath(ANamePath("Main.Shortcuts.ToChosen"));
    ASSERT_NE(reference, nullptr);
    // As the user's click reports it.
    tree->OnSelectionChanged(reference, nullptr, TreeSelectAction::ByMouse);
    KivObject* chosen = ANamePath("Main.Tasks.Chosen").Resolve();
    ASSERT_TRUE(worker->WaitUntilOperationSelected(chosen, 120000));
    EXPECT_TRUE(worker->IsOperationSelected(chosen));
    EXPECT_EQ(selectedName, "Main.Shortcuts.ToChosen");
}

} // namespace
