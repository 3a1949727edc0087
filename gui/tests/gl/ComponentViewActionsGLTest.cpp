// The component trees' view actions on one model view of the arm example, its segment's, nodes'
// and muscles' drawings switched on: "Hide" on the arm's item hides its scene objects in view 2 and
// records that state as the newest entry of the view history; "Select" on the hinge selects it with
// the reference frames it refers to; with nothing selected the state is still recorded and the view
// redrawn.

#include "gui/tests/gl/ModelViewGLSupport.h"

#include "gui/browser/KeyClassTables.h"
#include "gui/browser/ModelComponentTree.h"
#include "gui/browser/ModelViewTargets.h"
#include "gui/kit/COperationToolBar.h"
#include "gui/kit/KivTreeCtrl.h"
#include "gui/kit/ToolBar.h"

#include "KivModelLib/joints/KivJoint.h"
#include "KivModelLib/joints/KivKinEq.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "Kivlang/KivFolder.h"
#include "zep/scene/ZEPCompositeObject.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPTypes.h"

#include <QMenu>
#include <QTest>

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <string>

namespace {

using namespace viewgltest;

class ComponentViewActionsGL : public ModelViewGL {
protected:
    void TearDown() override {
        tree.reset();
        targets.reset();
        ModelViewGL::TearDown();
    }
    // The arm example with its nodes' frames drawn too: the example draws the arm, the hinge and
    // the muscles.
    std::filesystem::path DrawnArm() {
        // The examples stand beside the libraries, three levels above this program's data.
        std::ifstream in(std::string(KIVANO_TEST_DATA_DIR) + "/../../../examples/arm/muscles.kiv",
                         std::ios::binary);
        EXPECT_TRUE(in.good());
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::pair<const char*, const char*> edits[] = {
            {"KivRefNode Elbow = {", "KivRefNode Elbow = { viewRefFrame.Visible = On;"},
            {"KivRefNode Top = {", "KivRefNode Top = { viewRefFrame.Visible = On;"},
        };
        for (const auto& [from, to] : edits) {
            const std::size_t at = text.find(from);
            EXPECT_NE(at, std::string::npos) << from;
            if (at != std::string::npos)
                text.replace(at, std::string(from).size(), to);
        }
        const std::filesystem::path file = folder / "muscles_drawn.kiv";
        filetest::WriteFile(file, text);
        return file;
    }

    // A component tree of the classes beside the view, its actions going to the view.
    ModelComponentTree& MakeTree(ComponentClassSet classes) {
        ComponentTreeServices services;
        services.majorGroups = &MajorGroupClasses();
        services.viewTargets = [this] { return targets.get(); };
        tree = std::make_unique<ModelComponentTree>(std::move(classes), 1, nullptr, TreeViewServices{},
                                                    services);
        tree->resize(300, 400);
        EXPECT_TRUE(tree->CreateWindow());
        tree->show();
        RunUntil([&] { return tree->GetTreeCtrl().topLevelItemCount() > 0; });
        return *tree;
    }
    void Click(const std::string& text) {
        KivTreeCtrl& control = tree->GetTreeCtrl();
        QTreeWidgetItem* item = nullptr;
        for (int i = 0; i < control.topLevelItemCount(); ++i)
            if (control.topLevelItem(i)->text(0).toStdString() == text)
                item = control.topLevelItem(i);
        ASSERT_NE(item, nullptr) << text;
        control.scrollToItem(item);
        QTest::mouseClick(control.viewport(), Qt::LeftButton, {}, control.visualItemRect(item).center());
        ASSERT_EQ(tree->GetCurrentItem(), item);
    }
    void Choose(const char* entry) {
        auto* menu = qobject_cast<MenuButton*>(tree->GetToolBar().GetAction(ModelComponentTree::CmdViewMenu));
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->menu()->actions())
            if (action->text() == QString::fromUtf8(entry))
                action->trigger();
    }
    static ZEP::ZEPCompositeObject* Drawing(KivObject* folder) {
        auto* asFolder = dynamic_cast<KivFolder*>(folder);
        return asFolder != nullptr ? dynamic_cast<ZEP::ZEPCompositeObject*>(asFolder->GetSceneComposite())
                                   : nullptr;
    }
    KivObject* Object(const char* path) { return guiApp->GetMainFolder().FindByPath(path); }

    std::unique_ptr<ModelViewTargets> targets;
    std::unique_ptr<ModelComponentTree> tree;
};

TEST_F(ComponentViewActionsGL, HideSelectAndAnEmptySelectionReachTheViewAndItsHistory) {
    CModelView& view = MakeView(600, 600);
    Load(DrawnArm());
    RunUntil([&] { return view.GetModelFrameCount() > 0; });
    targets = std::make_unique<ModelViewTargets>([&view] { return std::vector<CModelView*>{&view}; });
    ZEP::ZEPContainer* container = view.GetViewContainer();
    ASSERT_NE(container, nullptr);

    // "Hide" on the arm: the scene objects of the arm and of its dependencies' folders, read from
    // the scene, are hidden in view 2.
    MakeTree({KivSeg::GetRuntimeClass(), KivFixedRefFrame::GetRuntimeClass()});
    Click("Arm");
    const ComponentViewRequest arm = MakeViewRequest(tree->GetItemElement(tree->GetCurrentItem()), 9);
    std::vector<ZEP::ZEPCompositeObject*> drawings;
    for (KivObject* folder : arm.objects) {
        ZEP::ZEPCompositeObject* drawing = Drawing(folder);
        if (drawing != nullptr && drawing->IsVisible(ZEP::InteractiveView))
            drawings.push_back(drawing);
    }
    ASSERT_NE(Drawing(Object("Arm")), nullptr);
    ASSERT_NE(Drawing(Object("Arm.Top")), nullptr);
    // The shown ones among them, the arm's own and its node's that a dependency brings.
    ASSERT_NE(std::find(drawings.begin(), drawings.end(), Drawing(Object("Arm"))), drawings.end());
    ASSERT_NE(std::find(drawings.begin(), drawings.end(), Drawing(Object("Arm.Top"))), drawings.end());
    const std::size_t entries = container->GetHistorySize();
    Choose("Hide");
    for (ZEP::ZEPCompositeObject* drawing : drawings)
        EXPECT_FALSE(drawing->IsVisible(ZEP::InteractiveView));
    // The newest entry is the state after the command; Undo goes back to the one before, where
    // the drawings show.
    EXPECT_EQ(container->GetHistorySize(), entries + 1);
    EXPECT_EQ(container->GetHistoryPosition(), container->GetHistorySize() - 1);
    EXPECT_TRUE(view.OnCmdMsg(ModelViewCommand::Undo));
    EXPECT_EQ(container->GetHistoryPosition(), container->GetHistorySize() - 2);
    for (ZEP::ZEPCompositeObject* drawing : drawings)
        EXPECT_TRUE(drawing->IsVisible(ZEP::InteractiveView));

    // "Select" on the hinge: the hinge and the frames it refers to, on the ground and on the arm.
    MakeTree({KivJoint::GetRuntimeClass(), KivKinEq::GetRuntimeClass()});
    Click("Hinge");
    Choose("Select");
    const std::vector<KivObject*> selectedObjects = container->GetSelectedObjects();
    const std::set<KivObject*> selected(selectedObjects.begin(), selectedObjects.end());
    EXPECT_EQ(selected.count(Object("Ground.Elbow")), 1u);
    EXPECT_EQ(selected.count(Object("Arm.Top")), 1u);
    for (KivObject* folder : MakeViewRequest(TreeElement(Object("Hinge")), 1).objects) {
        if (Drawing(folder) != nullptr) {
            EXPECT_EQ(selected.count(folder), 1u) << KivObject::GetCompleteName(folder);
        }
    }
    EXPECT_EQ(selected.count(Object("Muscle1")), 0u);

    // Nothing selected: no view is asked, the state is recorded and the view drawn again.
    tree->SetCurrentItem(nullptr);
    ASSERT_TRUE(tree->GetSelectedElements().empty());
    const std::size_t before = container->GetHistorySize();
    const std::int64_t frames = view.GetFrameCount();
    Choose("Show");
    EXPECT_EQ(container->GetHistorySize(), before + 1);
    RunUntil([&] { return view.GetFrameCount() > frames; });
}

} // namespace
