// The model tree's model-view commands reach the model view of its window: Select and Hide from
// the toolbar's model-view menu on the rod's folder change the rod in the view's scene; Show of
// "This object + all levels" shows a drawing the model hides, Show of the object alone does not;
// each action is recorded in the view history; a joint's glyph and the drawings of a measure, a
// segment's inertia, a frame's nodes, a force and a joint that the model hides, shown so, draw
// as those the model shows from the load on.

#include "gui/kit/CommandIds.h"
#include "gui/tests/gl/ModelViewGLSupport.h"

#include "gui/browser/ModelTreeWnd.h"
#include "gui/kit/COperationToolBar.h"
#include "gui/views/ZEPMenuFactory.h"

#include "KivModelLib/joints/ZEPDrawStdJoint.h"

#include "Kivlang/ANamePath.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivMainFolder.h"
#include "zep/scene/ZEPCompositeObject.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPTypes.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace viewgltest;

class ModelTreeViewActions : public ModelViewGL {
protected:
    // A model view with the model tree in its window.
    std::pair<CModelView*, ModelTree*> MakeViewWithTree() {
        CModelView& view = MakeView(400, 400);
        auto* tree = new ModelTree(&view);
        tree->setGeometry(0, 0, 200, 400);
        EXPECT_TRUE(tree->CreateWindow());
        return {&view, tree};
    }
    // The next frame after the view is turned into the XY plane, as the user sees it.
    std::vector<std::uint8_t> Picture(CModelView& view) {
        const std::int64_t frames = view.GetFrameCount();
        view.OnCmdMsg(ModelViewCommand::XYPlane);
        RunUntil([&] { return view.GetFrameCount() > frames; });
        return view.GetDrawing().GetCapturedFrame();
    }
    // Loads the model, waits for the view to draw it and fills the tree.
    void LoadAndDraw(CModelView& view, ModelTree& tree, const std::filesystem::path& model) {
        const std::int64_t frames = view.GetModelFrameCount();
        Load(model);
        RunUntil([&] { return view.GetModelFrameCount() > frames; });
        tree.RebuildKeepingState();
    }
};

TEST_F(ModelTreeViewActions, TheToolbarsMenuActsOnTheViewOfTheTreesWindow) {
    // The tree lives in the window of the model view.
    CModelView& view = MakeView(400, 400);
    Load(Fixture());
    RunUntil([&] { return view.GetModelFrameCount() > 0; });
    auto* tree = new ModelTree(&view);
    tree->setGeometry(0, 0, 200, 400);
    ASSERT_TRUE(tree->CreateWindow());
    tree->RebuildKeepingState();

    KivObject* rod = guiApp->GetMainFolder().FindByPath("Rod");
    ASSERT_NE(rod, nullptr);
    ASSERT_NE(tree->SelectItemByPath(ANamePath("Main.Rod")), nullptr);
    const auto item = [&](int id) -> QAction* {
        for (QAction* action : tree->GetToolBar().GetModelViewMenu()->GetItems())
            if (CommandIdOf(action) == id)
                return action;
        return nullptr;
    };
    ZEP::ZEPContainer* container = view.GetViewContainer();
    ASSERT_NE(container, nullptr);
    ASSERT_TRUE(container->GetSelectedObjects().empty());
    item(CommandId::ModelViewMenuSelect)->trigger(); // Select
    EXPECT_EQ(container->GetSelectedObjects(), std::vector<KivObject*>{rod});

    auto* inertia = dynamic_cast<KivFolder*>(guiApp->GetMainFolder().FindByPath("Rod.viewInertia"));
    ASSERT_NE(inertia, nullptr);
    auto* drawing = dynamic_cast<ZEP::ZEPCompositeObject*>(inertia->GetSceneComposite());
    ASSERT_NE(drawing, nullptr);
    ASSERT_TRUE(drawing->IsVisible(ZEP::InteractiveView));
    item(CommandId::ModelViewMenuHide)->trigger(); // Hide
    EXPECT_FALSE(drawing->IsVisible(ZEP::InteractiveView));

    // Each action is an entry of the view history: undo shows the drawing again, and the rod's
    // drawings stay selected.
    view.OnCmdMsg(ZEP::ZEPMenuFactory::ModelViewBase + 10);
    EXPECT_TRUE(drawing->IsVisible(ZEP::InteractiveView));
    const std::vector<KivObject*> selected = container->GetSelectedObjects();
    EXPECT_FALSE(selected.empty());
    for (KivObject* object : selected) {
        KivObject* owner = object->GetOwner();
        while (owner != nullptr && owner != rod)
            owner = owner->GetOwner();
        EXPECT_EQ(owner, rod) << KivObject::GetCompleteName(object);
    }
}

TEST_F(ModelTreeViewActions, ShowOfAllLevelsShowsTheDrawingsTheModelHides) {
    CModelView& view = MakeView(400, 400);
    Load(Fixture("viewInertia.Visible = On;", "viewInertia.Visible = Off;"));
    RunUntil([&] { return view.GetModelFrameCount() > 0; });
    auto* tree = new ModelTree(&view);
    tree->setGeometry(0, 0, 200, 400);
    ASSERT_TRUE(tree->CreateWindow());
    tree->RebuildKeepingState();
    auto* inertia = dynamic_cast<KivFolder*>(guiApp->GetMainFolder().FindByPath("Rod.viewInertia"));
    ASSERT_NE(inertia, nullptr);
    auto* drawing = dynamic_cast<ZEP::ZEPCompositeObject*>(inertia->GetSceneComposite());
    ASSERT_NE(drawing, nullptr);
    ASSERT_FALSE(drawing->IsVisible(ZEP::InteractiveView));
    ASSERT_NE(tree->SelectItemByPath(ANamePath("Main.Rod")), nullptr);
    struct Step {
        const char* name;
        int command;
        bool visible;
    };
    const Step steps[] = {
        {"Show of the rod alone", FirstModelViewCommand + 8, false},
        {"Show of the rod and all levels", FirstModelViewCommand + 20 + 8, true},
        {"Hide of the rod and all levels", FirstModelViewCommand + 20 + 9, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        tree->OnModelViewAction(step.command);
        EXPECT_EQ(drawing->IsVisible(ZEP::InteractiveView), step.visible);
    }
}

TEST_F(ModelTreeViewActions, AHiddenJointGlyphShownFromTheTreeDrawsAsOneShownFromTheLoad) {
    const std::pair<CModelView*, ModelTree*> made = MakeViewWithTree();
    CModelView& view = *made.first;
    ModelTree* tree = made.second;
    const auto picture = [&] { return Picture(view); };
    const auto loadAndDraw = [&](const std::filesystem::path& model) { LoadAndDraw(view, *tree, model); };
    const auto hinge = [&] {
        auto* drawing = dynamic_cast<KivFolder*>(guiApp->GetMainFolder().FindByPath("Hinge.viewJoint"));
        return drawing != nullptr ? dynamic_cast<ZEP::ZEPDrawStdJoint*>(drawing->GetSceneComposite())
                                  : nullptr;
    };
    // Show of the hinge and all levels from the tree.
    const auto showFromTheTree = [&] {
        ASSERT_NE(tree->SelectItemByPath(ANamePath("Main.Hinge")), nullptr);
        tree->OnModelViewAction(FirstModelViewCommand + 20 + 8);
        EXPECT_TRUE(hinge()->IsVisible(ZEP::InteractiveView));
    };

    // Both pictures from the camera that the load of the model showing the glyph fitted.
    loadAndDraw(Fixture("KivRevoluteJoint Hinge = {", "KivRevoluteJoint Hinge = { viewJoint.Visible = On;"));
    ASSERT_NE(hinge(), nullptr);
    ASSERT_TRUE(hinge()->IsBuilt());
    view.LoadCameraIntoView(view.GetView());
    const ZEP::ZEPView camera = view.GetView();
    showFromTheTree();
    const std::vector<std::uint8_t> shownFromTheLoad = picture();

    loadAndDraw(Fixture());
    ASSERT_NE(hinge(), nullptr);
    EXPECT_TRUE(hinge()->IsGeometryPutOff());
    view.GetView() = camera;
    view.StoreViewIntoCamera(view.GetView());
    const std::vector<std::uint8_t> hidden = picture();
    showFromTheTree();
    const std::vector<std::uint8_t> shownLater = picture();
    ASSERT_FALSE(shownFromTheLoad.empty());
    EXPECT_NE(hidden, shownLater) << "the glyph draws in the picture";
    EXPECT_TRUE(shownLater == shownFromTheLoad) << "the glyph shown later draws as the one shown at the load";
}

TEST_F(ModelTreeViewActions, HiddenDrawingsShownFromTheTreeDrawAsOnesShownFromTheLoad) {
    // The tree is read by the user interface's thread, as in the desktop: the drawings keep the
    // members they do not need put off.
    KivMainFolder& main = guiApp->GetMainFolder();
    const bool readElsewhere = main.IsTreeReadByOtherThreads();
    main.SetTreeReadByOtherThreads(true);
    const struct Restore {
        KivMainFolder& main;
        bool read;
        ~Restore() { main.SetTreeReadByOtherThreads(read); }
    } restore{main, readElsewhere};
    const std::pair<CModelView*, ModelTree*> made = MakeViewWithTree();
    CModelView& view = *made.first;
    ModelTree* tree = made.second;
    const auto loadAndDraw = [&](const std::filesystem::path& model) { LoadAndDraw(view, *tree, model); };

    // Each drawing that the pendulum hides, the item of the tree whose Show of all levels shows it
    // and the model's text that shows it from the load instead (as the fixture's text
    // `replace` with `shown`) or hides it (with `hidden`). A force draws the hinge's reaction,
    // which the study computes: the study runs after each load.
    struct Drawing {
        const char* path;
        const char* item;
        const char* replace;
        const char* shown;
        const char* hidden;
        bool runStudy;
    };
    const Drawing drawings[] = {
        {"Hinge.viewKinMeasure", "Main.Hinge", "KivRevoluteJoint Hinge = {",
         "KivRevoluteJoint Hinge = { viewKinMeasure.Visible = On; viewJoint.Visible = On;",
         "KivRevoluteJoint Hinge = { viewJoint.Visible = On;", false},
        {"Rod.viewInertia", "Main.Rod", "viewInertia.Visible = On;", "viewInertia.Visible = On;", "", false},
        {"Ground.viewNodes", "Main.Ground", "KivFixedRefFrame Ground = {",
         "KivFixedRefFrame Ground = { viewNodes.Visible = On;", "KivFixedRefFrame Ground = {", false},
        {"Hinge.Constraints.Reaction.viewForce", "Main.Hinge", "KivRevoluteJoint Hinge = {",
         "KivRevoluteJoint Hinge = { Constraints.Reaction.viewForce.Visible = On;",
         "KivRevoluteJoint Hinge = {", true},
        {"Hinge.viewJoint", "Main.Hinge", "KivRevoluteJoint Hinge = {",
         "KivRevoluteJoint Hinge = { viewJoint.Visible = On;", "KivRevoluteJoint Hinge = {", false},
    };
    for (const Drawing& shown : drawings) {
        SCOPED_TRACE(shown.path);
        const auto drawing = [&] {
            return dynamic_cast<KivFolder*>(guiApp->GetMainFolder().FindByPath(shown.path));
        };
        // Whether the drawing's scene object waits in its owner's.
        const auto waits = [&] {
            KivFolder* folder = drawing();
            ZEP::ZEPObject* owner = folder != nullptr ? folder->GetOwner()->GetSceneComposite() : nullptr;
            return owner != nullptr && owner->AsComposite()->HoldsPutOffChild(*folder);
        };
        const auto load = [&](const char* text) {
            loadAndDraw(Fixture(shown.replace, text));
            if (shown.runStudy)
                Run("Study.InverseDynamics");
        };
        // Show of the item and all levels from the tree.
        const auto showFromTheTree = [&] {
            ASSERT_NE(tree->SelectItemByPath(ANamePath(shown.item)), nullptr);
            tree->OnModelViewAction(FirstModelViewCommand + 20 + 8);
            auto* object = dynamic_cast<ZEP::ZEPCompositeObject*>(drawing()->GetSceneComposite());
            ASSERT_NE(object, nullptr);
            EXPECT_TRUE(object->IsVisible(ZEP::InteractiveView));
        };

        // The model that shows the drawing from the load on, its camera kept for both pictures.
        load(shown.shown);
        ASSERT_NE(drawing(), nullptr);
        ASSERT_FALSE(waits());
        view.LoadCameraIntoView(view.GetView());
        const ZEP::ZEPView camera = view.GetView();
        showFromTheTree();
        const std::vector<std::uint8_t> shownFromTheLoad = Picture(view);

        // The model that hides it: its scene object waits until the tree's show.
        load(shown.hidden);
        ASSERT_NE(drawing(), nullptr);
        EXPECT_TRUE(waits());
        view.GetView() = camera;
        view.StoreViewIntoCamera(view.GetView());
        const std::vector<std::uint8_t> hidden = Picture(view);
        EXPECT_TRUE(waits()) << "a frame leaves the hidden drawing waiting";
        showFromTheTree();
        EXPECT_FALSE(waits());
        const std::vector<std::uint8_t> shownLater = Picture(view);
        ASSERT_FALSE(shownFromTheLoad.empty());
        EXPECT_NE(hidden, shownLater) << "the drawing draws in the picture";
        EXPECT_TRUE(shownLater == shownFromTheLoad)
            << "the drawing shown later draws as the one shown at the load";
    }
}

TEST_F(ModelTreeViewActions, AForceDrawingTheModelShowsAfterTheLoadDrawsAsOneShownFromTheLoad) {
    const std::pair<CModelView*, ModelTree*> made = MakeViewWithTree();
    CModelView& view = *made.first;
    ModelTree* tree = made.second;
    // The model's operation that switches the hinge's reaction drawing on, in both models (the
    // drawing it names has its members made with the model's and builds its scene object with
    // the scene; the model shows it at the update after the operation).
    const std::string operation = "KivSwitchVar ReactionOn = On;\n"
                                  "  KivOperationSetValue ShowReaction = {\n"
                                  "    Source = {&Main.ReactionOn};\n"
                                  "    Target = {&Main.Hinge.Constraints.Reaction.viewForce.Visible};\n"
                                  "  };\n"
                                  "  KivKinEqSimpleDriver Drive = {";
    const auto reaction = [&] {
        auto* drawing = dynamic_cast<KivFolder*>(
            guiApp->GetMainFolder().FindByPath("Hinge.Constraints.Reaction.viewForce"));
        return drawing != nullptr ? dynamic_cast<ZEP::ZEPCompositeObject*>(drawing->GetSceneComposite())
                                  : nullptr;
    };
    const auto load = [&](const std::string& hinge) {
        const std::filesystem::path model = Fixture("KivKinEqSimpleDriver Drive = {", operation);
        std::string text = filetest::ReadFile(model);
        text.replace(text.find("KivRevoluteJoint Hinge = {"), 26, hinge);
        filetest::WriteFile(model, text);
        LoadAndDraw(view, *tree, model);
        Run("Study.InverseDynamics");
    };

    // The model that shows the reaction from the load on, its camera kept for both pictures.
    load("KivRevoluteJoint Hinge = { Constraints.Reaction.viewForce.Visible = On;");
    ASSERT_NE(reaction(), nullptr);
    ASSERT_TRUE(reaction()->IsVisible(ZEP::InteractiveView));
    view.LoadCameraIntoView(view.GetView());
    const ZEP::ZEPView camera = view.GetView();
    const std::vector<std::uint8_t> shownFromTheLoad = Picture(view);

    // The model that hides it until its operation runs.
    load("KivRevoluteJoint Hinge = {");
    view.GetView() = camera;
    view.StoreViewIntoCamera(view.GetView());
    const std::vector<std::uint8_t> hidden = Picture(view);
    Run("ShowReaction");
    const std::vector<std::uint8_t> shownLater = Picture(view);
    ASSERT_NE(reaction(), nullptr);
    EXPECT_TRUE(reaction()->IsVisible(ZEP::InteractiveView));
    ASSERT_FALSE(shownFromTheLoad.empty());
    EXPECT_NE(hidden, shownLater) << "the reaction draws in the picture";
    EXPECT_TRUE(shownLater == shownFromTheLoad)
        << "the reaction shown later draws as the one shown at the load";
}

} // namespace
