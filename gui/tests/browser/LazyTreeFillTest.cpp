// The trees of a shown main window that the user cannot see (their panes tabs behind others) are
// left empty by a load and filled when they show or a command needs them: the desktop's own
// commands still reach an object deep in the model, select it in the model tree and locate its
// declaration in the editor, and a tree whose pane the user brings forward fills itself.

#include "gui/browser/COperationTreeView.h"
#include "gui/browser/ModelTreeWnd.h"
#include "gui/editor/CExpScriptView.h"
#include "gui/editor/CScriptDocument.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/kit/DockablePaneWnd.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/KivTreeCtrl.h"
#include "gui/kit/ShowObjectInModelTree.h"
#include "gui/tests/EngineTestSupport.h"

#include "Kivlang/KivObject.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Four folders deep, with the value at the bottom on its own line.
constexpr const char* kDeepModel = "Main = {\n"
                                   "  KivVar top = 1.0;\n"
                                   "  KivFolder A = {\n"
                                   "    KivFolder B = {\n"
                                   "      KivFolder C = {\n"
                                   "        KivFolder D = {\n"
                                   "          KivVar deepest = 2.0;\n"
                                   "        };\n"
                                   "      };\n"
                                   "    };\n"
                                   "  };\n"
                                   "};\n";
constexpr int kDeepestLine = 7;

class LazyTreeFillTest : public enginetest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_NE(frame, nullptr);
        frame->resize(1200, 900);
        frame->show();
        ASSERT_TRUE(enginetest::PumpUntil([this] { return frame->isVisible(); }));
        modelPane = dynamic_cast<DockablePaneWnd*>(frame->GetPane(159));
        ASSERT_NE(modelPane, nullptr);
        modelTree = dynamic_cast<ModelTree*>(modelPane->GetHostedWindow());
        ASSERT_NE(modelTree, nullptr);
        auto* operations = dynamic_cast<DockablePaneWnd*>(frame->GetPane(158));
        ASSERT_NE(operations, nullptr);
        operationTree = dynamic_cast<COperationTreeView*>(operations->GetHostedWindow());
        ASSERT_NE(operationTree, nullptr);
        // "Operations" is the tab in front of "Model", as the main window starts.
        operations->raise();
        QApplication::processEvents();
        model = folder / "deep.kiv";
        std::ofstream(model) << kDeepModel;
        ASSERT_TRUE(Load(model.string())) << log.Text();
        QApplication::processEvents();
    }

    fs::path model;
    DockablePaneWnd* modelPane = nullptr;
    ModelTree* modelTree = nullptr;
    COperationTreeView* operationTree = nullptr;
};

TEST_F(LazyTreeFillTest, ATreeOutOfSightIsLeftEmptyAndTheTreeInFrontIsFilled) {
    EXPECT_TRUE(modelTree->IsOutOfSight());
    EXPECT_TRUE(modelTree->IsFillPending());
    EXPECT_EQ(modelTree->GetTreeCtrl().topLevelItemCount(), 0);
    EXPECT_FALSE(operationTree->IsOutOfSight());
    EXPECT_FALSE(operationTree->IsFillPending());
    EXPECT_EQ(operationTree->GetTreeCtrl().topLevelItemCount(), 1);
}

TEST_F(LazyTreeFillTest, ShowingAnObjectByNameFillsTheModelTreeAndSelectsItDeepDown) {
    ShowObjectByName("Main.A.B.C.D.deepest");
    EXPECT_FALSE(modelTree->IsFillPending());
    ASSERT_NE(modelTree->GetCurrentItem(), nullptr);
    EXPECT_EQ(modelTree->GetItemDottedPath(modelTree->GetCurrentItem()), "Main.A.B.C.D.deepest");
    EXPECT_EQ(KivObject::GetCompleteName(modelTree->GetSelectedObject()), "Main.A.B.C.D.deepest");
    // The pane came forward for it.
    QApplication::processEvents();
    EXPECT_FALSE(modelTree->IsOutOfSight());
}

TEST_F(LazyTreeFillTest, LocateOpensTheDeclarationOfAnObjectFoundInTheFilledTree) {
    ShowObjectByName("Main.A.B.C.D.deepest");
    ASSERT_NE(modelTree->GetSelectedObject(), nullptr);
    ASSERT_TRUE(modelTree->IsLocateEnabled());
    modelTree->RunCommand(CModelTreeViewAbstract::CmdLocateInScript);
    CExpScriptView* view = GetActiveScriptView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(fs::path(view->GetDocument().GetFilePath()).filename(), "deep.kiv");
    EXPECT_EQ(view->GetCaretLine(), kDeepestLine);
    CloseAllScriptDocuments();
}

TEST_F(LazyTreeFillTest, ATreeWhosePaneTheUserBringsForwardFillsItself) {
    // The branch opened on the way to an object stays open for the next load's filling.
    ShowObjectByName("Main.A.B");
    ASSERT_NE(modelTree->GetCurrentItem(), nullptr);
    frame->GetPane(158)->raise();
    QApplication::processEvents();
    ASSERT_TRUE(modelTree->IsOutOfSight());
    ASSERT_TRUE(Load(model.string())) << log.Text();
    QApplication::processEvents();
    EXPECT_TRUE(modelTree->IsFillPending());

    ShowAndActivatePane(modelPane);
    ASSERT_TRUE(enginetest::PumpUntil([this] { return !modelTree->IsFillPending(); }));
    ASSERT_EQ(modelTree->GetTreeCtrl().topLevelItemCount(), 1);
    QTreeWidgetItem* main = modelTree->GetTreeCtrl().topLevelItem(0);
    ASSERT_EQ(main->childCount(), 2) << "top and A";
    QTreeWidgetItem* a =
        main->child(0)->text(0).startsWith(QStringLiteral("A")) ? main->child(0) : main->child(1);
    EXPECT_TRUE(a->isExpanded());
    ASSERT_EQ(a->childCount(), 1);
    EXPECT_TRUE(a->child(0)->text(0).startsWith(QStringLiteral("B")));
}

} // namespace
