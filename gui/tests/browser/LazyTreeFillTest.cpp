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
#include "gui/tests/GateOperation.h"

#include "Kivlang/ADataLock.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivMainFolder.h"

#include "Kivlang/KivObject.h"

#include <QApplication>
#include <QTest>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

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

// The main window shown at its start's size, with its model pane and the model tree it hosts.
class ShownTreesTest : public enginetest::EngineTest {
protected:
    void ShowMainWindow() {
        ASSERT_NE(frame, nullptr);
        frame->resize(1200, 900);
        frame->show();
        ASSERT_TRUE(enginetest::PumpUntil([this] { return frame->isVisible(); }));
        modelPane = dynamic_cast<DockablePaneWnd*>(frame->GetPane(159));
        ASSERT_NE(modelPane, nullptr);
        modelTree = dynamic_cast<ModelTree*>(modelPane->GetHostedWindow());
        ASSERT_NE(modelTree, nullptr);
    }

    fs::path model;
    DockablePaneWnd* modelPane = nullptr;
    ModelTree* modelTree = nullptr;
};

class LazyTreeFillTest : public ShownTreesTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(ShowMainWindow());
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

// A segment whose default drawings and their settings are put off, and an operation that waits
// inside its first step until the test lets it go: while it waits the worker holds the model.
constexpr const char* kGatedModel = "Main = {\n"
                                    "  TestGateOperation Gate = {};\n"
                                    "  KivSeg Rod = { Mass = 1.0; Jii = {0.1, 0.1, 0.1}; };\n"
                                    "};\n";

// Whether a folder below `folder` (or the folder) has members put off, found without making any.
bool AnyPutOffBelow(const KivFolder& folder) {
    if (folder.HasMembersPutOff() || folder.HasMemberPutOffInPlace())
        return true;
    for (const KivObject* member : folder.GetMembersMade())
        if (!member->IsReferenceFlagSet() && member->IsFolder() &&
            AnyPutOffBelow(*static_cast<const KivFolder*>(member)))
            return true;
    return false;
}

// The item of the tree whose text begins with `text`; null when there is none.
QTreeWidgetItem* ItemNamed(QTreeWidget& tree, const QString& text) {
    for (QTreeWidgetItemIterator it(&tree); *it != nullptr; ++it)
        if ((*it)->text(0).startsWith(text))
            return *it;
    return nullptr;
}

// The texts of the item's children.
std::vector<std::string> ItemChildTexts(const QTreeWidgetItem& item) {
    std::vector<std::string> texts;
    for (int i = 0; i < item.childCount(); ++i)
        texts.push_back(item.child(i)->text(0).toStdString());
    return texts;
}

// The shown main window with the model tree in front, on a model whose operation waits at its
// gate.
class TreeDuringRunTest : public ShownTreesTest {
protected:
    TreeDuringRunTest() { testModules.push_back(GateOperationModule()); }
    void SetUp() override {
        TestGateOperation::Reset();
        EngineTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(ShowMainWindow());
        ShowAndActivatePane(modelPane);
        QApplication::processEvents();
        model = folder / "gated.kiv";
        std::ofstream(model) << kGatedModel;
    }
    void TearDown() override {
        TestGateOperation::Open();
        EngineTest::TearDown();
    }
    // Runs the gate operation and handles events until it waits inside its first step.
    void RunUntilTheGate() {
        KivObject* gate = KivlangApp::GetApp()->GetMainFolder().FindMemberPath("Gate");
        ASSERT_NE(gate, nullptr);
        ASSERT_EQ(worker->ChooseOperation(gate), 0);
        ASSERT_TRUE(enginetest::PumpUntil([&] {
            return worker->IsOperationSelected(gate) && worker->IsIdle() && worker->NoGUIRequestPending();
        }));
        ASSERT_EQ(worker->RunOperation(), 0);
        ASSERT_TRUE(enginetest::PumpUntil([] { return TestGateOperation::IsWaiting(); }));
        // The worker holds the model's data lock while it waits.
        ADataLock& dataLock = IKivano::I2KivanoApp::Instance()->GetDataLock();
        std::unique_lock<ADataLock> probe(dataLock, std::try_to_lock);
        ASSERT_FALSE(probe.owns_lock());
    }
    // Lets the operation go on and handles events until the worker is idle.
    void OpenTheGate() {
        TestGateOperation::Open();
        ASSERT_TRUE(
            enginetest::PumpUntil([this] { return worker->IsIdle() && worker->NoGUIRequestPending(); }));
    }
};

// The user opens, with the keyboard, an item whose rows need members that the folders put off,
// while the worker runs an operation: the tree answers at once, the item waiting, and shows the
// rows as a load that put nothing off shows them once the worker has let go.
TEST_F(TreeDuringRunTest, OpeningAnItemDuringARunAnswersAtOnceAndFillsItWhenTheWorkerLetsGo) {
    KivFolder::SetPuttingOffAllowed(false);
    ASSERT_TRUE(Load(model.string())) << log.Text();
    QApplication::processEvents();
    KivTreeCtrl& tree = modelTree->GetTreeCtrl();
    QTreeWidgetItem* fullRod = ItemNamed(tree, QStringLiteral("Rod"));
    ASSERT_NE(fullRod, nullptr);
    tree.setCurrentItem(fullRod);
    QTest::keyClick(&tree, Qt::Key_Right);
    ASSERT_TRUE(fullRod->isExpanded());
    const std::vector<std::string> full = ItemChildTexts(*fullRod);
    ASSERT_GT(full.size(), 5u);
    // Closed again, so that the next load does not open it.
    QTest::keyClick(&tree, Qt::Key_Left);
    ASSERT_FALSE(fullRod->isExpanded());
    KivFolder::SetPuttingOffAllowed(true);

    ASSERT_TRUE(Load(model.string())) << log.Text();
    QApplication::processEvents();
    QTreeWidgetItem* rod = ItemNamed(tree, QStringLiteral("Rod"));
    ASSERT_NE(rod, nullptr);
    ASSERT_FALSE(rod->isExpanded());
    ASSERT_EQ(rod->childCount(), 0);
    RunUntilTheGate();
    // The rows below the segment need members still put off (its drawings' settings).
    auto* rodFolder = KivFolder::DynamicCast(KivlangApp::GetApp()->GetMainFolder().FindMemberPath("Rod"));
    ASSERT_NE(rodFolder, nullptr);
    ASSERT_TRUE(AnyPutOffBelow(*rodFolder));
    tree.setCurrentItem(rod);
    QTest::keyClick(&tree, Qt::Key_Right);
    // Back from the key while the operation still waits: the tree did not wait for the worker.
    EXPECT_TRUE(TestGateOperation::IsWaiting());
    EXPECT_FALSE(worker->IsIdle());
    EXPECT_TRUE(rod->isExpanded());
    QApplication::processEvents();
    EXPECT_TRUE(TestGateOperation::IsWaiting());

    OpenTheGate();
    rod = ItemNamed(tree, QStringLiteral("Rod"));
    ASSERT_NE(rod, nullptr);
    ASSERT_TRUE(enginetest::PumpUntil([rod] { return rod->childCount() > 0; }));
    EXPECT_EQ(ItemChildTexts(*rod), full);
}

} // namespace
