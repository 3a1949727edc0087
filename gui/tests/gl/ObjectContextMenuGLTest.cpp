// The object menu of the model tree on one model view of gui/tests/data/pendulum_drawn.kiv (the
// rod's frame and inertia drawn): "Hide" of "This object + all levels" on Main hides every drawing
// in view 2 and records that state as the newest entry of the view history; Undo shows them again.

#include "gui/tests/gl/ModelViewGLSupport.h"

#include "gui/browser/ModelTreeWnd.h"
#include "gui/browser/ModelViewTargets.h"
#include "gui/browser/ObjectContextMenu.h"
#include "gui/kit/KivTreeCtrl.h"

#include "Kivlang/ANamePath.h"
#include "Kivlang/KivFolder.h"
#include "zep/scene/ZEPCompositeObject.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPTypes.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <memory>
#include <vector>

namespace {

using namespace viewgltest;

// Walks the folder tree depth first, a folder's own drawing before those of its members. A null
// object or one that is not a folder fails the cast and ends its branch.
void CollectDrawings(KivObject* object, std::vector<ZEP::ZEPCompositeObject*>& drawings) {
    auto* folder = dynamic_cast<KivFolder*>(object);
    if (folder == nullptr)
        return;
    // Drawings already hidden are left out: they would pass the check after Hide without proving
    // anything and fail the one after Undo.
    if (auto* drawing = dynamic_cast<ZEP::ZEPCompositeObject*>(folder->GetSceneComposite()))
        if (drawing->IsVisible(ZEP::InteractiveView))
            drawings.push_back(drawing);
    for (KivObject* member : folder->GetMembers())
        CollectDrawings(member, drawings);
}

class ObjectContextMenuGL : public ModelViewGL {
protected:
    void TearDown() override {
        // The tree goes first because its viewTargets callback hands out the raw pointer that
        // targets owns; targets in turn refers to the view from MakeView, so both go before the
        // base class's teardown.
        tree.reset();
        targets.reset();
        ModelViewGL::TearDown();
    }
    std::unique_ptr<ModelViewTargets> targets;
    std::unique_ptr<ModelTree> tree;
};

TEST_F(ObjectContextMenuGL, HideOfAllLevelsOnMainHidesEveryDrawingAndUndoShowsThem) {
    CModelView& view = MakeView(600, 600);
    Load(std::filesystem::path(KIVANO_TEST_DATA_DIR) / "pendulum_drawn.kiv");
    RunUntil([&] { return view.GetModelFrameCount() > 0; });
    targets = std::make_unique<ModelViewTargets>([&view] { return std::vector<CModelView*>{&view}; });
    ZEP::ZEPContainer* container = view.GetViewContainer();
    ASSERT_NE(container, nullptr);
    std::vector<ZEP::ZEPCompositeObject*> drawings;
    CollectDrawings(&guiApp->GetMainFolder(), drawings);
    ASSERT_GE(drawings.size(), 2u) << "the rod's frame and inertia";

    tree = std::make_unique<ModelTree>(nullptr);
    // The pointer is read at each call, so the callback gives null once targets is reset.
    tree->viewTargets = [this]() -> ComponentViewTargets* { return targets.get(); };
    tree->resize(300, 400);
    ASSERT_TRUE(tree->CreateWindow());
    tree->show();
    tree->HandleUpdate(nullptr, 0, nullptr);
    RunUntil([&] { return tree->GetTreeCtrl().topLevelItemCount() > 0; });
    QTreeWidgetItem* main = tree->GetTreeCtrl().topLevelItem(0);
    // A prefix test: rfind from position 0 can match only at index 0, so "Main (x)" gives 0 and
    // "Domain" gives npos.
    ASSERT_EQ(main->text(0).toStdString().rfind("Main", 0), 0u);
    KivTreeCtrl& control = tree->GetTreeCtrl();
    // visualItemRect is in viewport coordinates, so the click goes to the viewport and not to the
    // control itself.
    QTest::mouseClick(control.viewport(), Qt::RightButton, {}, control.visualItemRect(main).center());
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QAction* hide = nullptr;
    for (QAction* action : menu->actions())
        if (QMenu* view = action->menu(); view != nullptr && action->text() == "Model View")
            for (QAction* group : view->actions())
                if (group->menu() != nullptr && group->text() == "This object + all levels")
                    for (QAction* entry : group->menu()->actions())
                        if (entry->text() == "Hide")
                            hide = entry;
    ASSERT_NE(hide, nullptr);
    // Taken before the trigger, since the history may already hold entries: with 3 here, 4 are
    // expected after Hide.
    const std::size_t entries = container->GetHistorySize();
    hide->trigger();
    // Triggering the action directly leaves the popup open, so it is closed by hand.
    menu->close();
    // No events are handled in between, so Hide must have taken effect within the trigger itself.
    for (ZEP::ZEPCompositeObject* drawing : drawings)
        EXPECT_FALSE(drawing->IsVisible(ZEP::InteractiveView));
    EXPECT_EQ(container->GetHistorySize(), entries + 1);
    EXPECT_TRUE(view.OnCmdMsg(ModelViewCommand::Undo));
    for (ZEP::ZEPCompositeObject* drawing : drawings)
        EXPECT_TRUE(drawing->IsVisible(ZEP::InteractiveView));
}

} // namespace
