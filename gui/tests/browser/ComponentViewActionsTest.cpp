// The component trees' view actions without views: the folders each selected element sends (an
// item's whole subtree, the folders among them and their mechanical dependencies), one request per
// element, the view state recorded and the views redrawn also when nothing is selected, and the
// "View" menu of a tree's toolbar reaching the targets with the selected elements.

#include "gui/browser/ComponentViewActions.h"
#include "gui/browser/ModelComponentTree.h"
#include "gui/tests/GuiTestSupport.h"

#include "KivModelLib/mechanics/KivMechObject.h"
#include "KivModelLib/muscles/KivMuscle.h"
#include "Kivlang/ANamePath.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivlangApp.h"
#include "gui/kit/COperationToolBar.h"
#include "gui/kit/KivTreeCtrl.h"
#include "gui/kit/ToolBar.h"

#include <QApplication>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using NameList = std::vector<std::string>;

NameList ObjectNames(const std::vector<KivObject*>& objects) {
    NameList names;
    for (const KivObject* object : objects)
        names.push_back(KivObject::GetCompleteName(object));
    return names;
}

// Targets that record what reaches them; the views take a request while `accept` holds.
class RecordingTargets : public ComponentViewTargets {
public:
    bool Apply(const ComponentViewRequest& request) override {
        events.push_back("apply " + std::to_string(request.action));
        requests.push_back(request);
        return accept;
    }
    void PushViewState() override { events.push_back("push"); }
    void RedrawViews() override { events.push_back("redraw"); }

    bool accept = true;
    std::vector<std::string> events;
    std::vector<ComponentViewRequest> requests;
};

class ComponentViewActionsTest : public guitest::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        static int argc = 1;
        static char name[] = "gui_tests";
        static char* argv[] = {name, nullptr};
        qt = std::make_unique<QApplication>(argc, argv);
        app->LoadModel(nullptr, ACollectedStr::Collect(std::string(KIVANO_EXAMPLES_DIR) + "/arm/muscles.kiv"),
                       nullptr);
        ASSERT_TRUE(KivlangApp::GetApp()->IsModelLoaded());
    }
    void TearDown() override {
        qt.reset();
        GuiTest::TearDown();
    }
    static KivObject* Object(const char* path) { return ANamePath(path).Resolve(); }
    // The complete names of an object's mechanical dependencies that are folders, in order.
    static NameList DependencyFolders(const char* path) {
        NameList names;
        auto* mechanical = dynamic_cast<KivMechObject*>(Object(path));
        EXPECT_NE(mechanical, nullptr) << path;
        for (int i = 0; mechanical != nullptr && i < mechanical->GetDependencyCount(); ++i)
            if (mechanical->GetDependency(i)->IsKindOfFolder())
                names.push_back(KivObject::GetCompleteName(mechanical->GetDependency(i)));
        return names;
    }

    // Qt's application object for the widget case, made after Kivano and ended before it.
    std::unique_ptr<QApplication> qt;
};

TEST_F(ComponentViewActionsTest, AJointSendsItselfAndTheFramesItRefersTo) {
    const ComponentViewRequest request = MakeViewRequest(TreeElement(Object("Main.Hinge")), 1);
    EXPECT_EQ(request.action, 1);
    EXPECT_EQ(request.recursive, 1);
    EXPECT_FALSE(request.allLevels);
    const NameList names = ObjectNames(request.objects);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "Main.Hinge");
    // The frames the joint's references name are among its dependencies, and so sent.
    for (const char* frame : {"Main.Ground.Elbow", "Main.Arm.Top"})
        EXPECT_NE(std::find(names.begin(), names.end(), frame), names.end()) << frame;
    NameList expected = {"Main.Hinge"};
    for (const std::string& name : DependencyFolders("Main.Hinge"))
        expected.push_back(name);
    EXPECT_EQ(names, expected);
}

TEST_F(ComponentViewActionsTest, AnItemSendsTheFoldersOfItsWholeSubtreeWithTheirDependencies) {
    // An item holding a sub-item (with a muscle) and the arm, plus a value that is no folder.
    VirtualTreeMap map;
    auto& top = VirtualTreeMap::GetOrCreateItem(map, "/Arm");
    top->children.insert(TreeElement(Object("Main.Arm")));
    top->children.insert(TreeElement(Object("Main.m")));
    VirtualTreeMap::GetOrCreateItem(map, "/Arm/Muscle")->children.insert(TreeElement(Object("Main.Muscle1")));
    const ComponentViewRequest request = MakeViewRequest(TreeElement(top), 9);
    // Depth first: the sub-item's muscle before the item's own objects; the value is left out;
    // the dependencies follow in the order of their objects, not expanded further.
    NameList expected = {"Main.Muscle1", "Main.Arm"};
    for (const char* owner : {"Main.Muscle1", "Main.Arm"})
        for (const std::string& name : DependencyFolders(owner))
            expected.push_back(name);
    EXPECT_EQ(ObjectNames(request.objects), expected);
    for (const char* point : {"Main.Ground.Origin1", "Main.Arm.Insertion1"})
        EXPECT_NE(std::find(expected.begin(), expected.end(), point), expected.end()) << point;
    // A value alone sends nothing.
    EXPECT_TRUE(MakeViewRequest(TreeElement(Object("Main.m")), 9).objects.empty());
    EXPECT_EQ(ObjectNames(KeepFolders({Object("Main.m"), Object("Main.Arm"), nullptr})),
              NameList{"Main.Arm"});
}

TEST_F(ComponentViewActionsTest, EachElementMakesOneRequestAndTheStateIsRecordedOnce) {
    struct Case {
        const char* what;
        std::vector<const char*> selected;
        bool accept;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"two elements", {"Main.Muscle1", "Main.Muscle2"}, true, {"apply 3", "apply 3", "push", "redraw"}},
        {"declined", {"Main.Muscle1"}, false, {"apply 3", "push", "redraw"}},
        {"nothing selected", {}, true, {"push", "redraw"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TreeElement> selected;
        for (const char* path : c.selected)
            selected.emplace_back(Object(path));
        RecordingTargets targets;
        targets.accept = c.accept;
        RunViewAction(selected, 3, &targets);
        EXPECT_EQ(targets.events, c.events);
        for (std::size_t i = 0; i < targets.requests.size(); ++i)
            EXPECT_EQ(targets.requests[i].objects.front(), Object(c.selected[i]));
    }
    // No targets: nothing to act on, nothing breaks.
    RunViewAction({TreeElement(Object("Main.Muscle1"))}, 3, nullptr);
}

TEST_F(ComponentViewActionsTest, TheViewMenuOfTheToolbarActsOnTheSelection) {
    EXPECT_EQ(ComponentViewCommands().size(), 5u);
    RecordingTargets targets;
    ComponentTreeServices services;
    services.viewTargets = [&targets] { return &targets; };
    TreeViewServices treeServices;
    treeServices.postTask = [](std::function<void()> task) { task(); };
    treeServices.application = [this] { return app.get(); };
    ModelComponentTree tree(ComponentClassSet{KivMuscle::GetRuntimeClass()}, 1, nullptr, treeServices,
                            services);
    tree.resize(300, 400);
    ASSERT_TRUE(tree.CreateWindow());
    tree.show();
    QApplication::processEvents();
    KivTreeCtrl& control = tree.GetTreeCtrl();
    ASSERT_EQ(control.topLevelItemCount(), 2);
    QTreeWidgetItem* first = control.topLevelItem(0);
    QTest::mouseClick(control.viewport(), Qt::LeftButton, {}, control.visualItemRect(first).center());
    ASSERT_EQ(tree.GetCurrentItem(), first);

    auto* menu = qobject_cast<MenuButton*>(tree.GetToolBar().GetAction(ModelComponentTree::CmdViewMenu));
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> texts;
    for (QAction* entry : menu->menu()->actions())
        texts.push_back(entry->text().toStdString());
    EXPECT_EQ(texts, (std::vector<std::string>{"Show", "Hide", "Select", "Transparent", "Reset"}));
    const std::vector<int> codes = {8, 9, 1, 3, 0};
    // The model tree's own model-view commands stay out of it: the menu is the component tree's.
    int offeredByModelTree = 0;
    tree.applyModelViewAction = [&offeredByModelTree](const ModelViewActionRecord&) {
        ++offeredByModelTree;
        return true;
    };
    for (std::size_t i = 0; i < codes.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        targets.events.clear();
        targets.requests.clear();
        menu->menu()->actions()[static_cast<int>(i)]->trigger();
        EXPECT_EQ(targets.events,
                  (std::vector<std::string>{"apply " + std::to_string(codes[i]), "push", "redraw"}));
        ASSERT_EQ(targets.requests.size(), 1u);
        EXPECT_EQ(targets.requests[0].objects.front(), tree.GetItemElement(first).GetObject());
        EXPECT_EQ(offeredByModelTree, 0);
    }
}

} // namespace
