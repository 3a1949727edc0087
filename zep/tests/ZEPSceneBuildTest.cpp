// The scene builders without a language application: the roots and the viewing aids they leave,
// hidden in the common view, the aids' operations that show, hide and move them, and the model's
// main folder that the builders are handed, through which alone the scene reaches the model.

#include "zep/interaction/ZEPSceneBuild.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivlangApp.h"
#include "zep/interaction/ZEPGlobalRef.h"
#include "zep/interaction/ZEPPivotPoint.h"
#include "zep/interaction/ZEPTrackball.h"
#include "zep/interaction/ZEPViewAids.h"
#include "zep/interaction/ZEPZoomBox.h"
#include "zep/primitives/ZEPPrimitiveSphere.h"
#include "zep/primitives/ZEPProjectionOverlayText.h"
#include "zep/scene/ZEPComposite.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPObjectLists.h"
#include "zep/tests/ModelDrawingTestSupport.h"
#include "zep/tests/SceneTestSupport.h"

#include <osg/MatrixTransform>
#include <osgText/Text>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace ZEP;
using zeptest::DrawnFolder;
using zeptest::MakeFolder;

namespace {

// Searches by pointer identity in the child list only. It says nothing about GetParent, which can
// name another object, as the overlay aids show.
bool HasChild(const ZEPCompositeObject* parent, const ZEPObject* child) {
    const std::vector<ZEPObject*> children = parent->GetChildren();
    return std::find(children.begin(), children.end(), child) != children.end();
}

// The aids that both scenes share, under the overlay root and hidden in the common view.
void ExpectSharedAids(const ZEPContainer& container) {
    // A failed ASSERT leaves only this helper, not the test that called it. The callers therefore
    // look the aids up again and assert on them before they dereference anything.
    const ZEPViewAids* viewAids = ZEPViewAids::Of(container);
    ASSERT_NE(viewAids, nullptr);
    // The viewing aids object is itself the overlay root, so the lookup returns the node that the
    // scene tree already holds and not a separate manager.
    EXPECT_EQ(viewAids, container.GetOverlayRoot());
    const OverlayObjects& aids = viewAids->GetObjects();
    ZEPCompositeObject* root = container.GetRoot();
    ZEPCompositeObject* overlay = container.GetOverlayRoot();
    ASSERT_NE(aids.overlayText, nullptr);
    ASSERT_NE(aids.pivotPoint, nullptr);
    ASSERT_NE(aids.trackball, nullptr);
    for (ZEPObject* aid :
         std::initializer_list<ZEPObject*>{aids.overlayText, aids.pivotPoint, aids.trackball}) {
        EXPECT_TRUE(HasChild(overlay, aid));
        EXPECT_FALSE(aid->IsVisible(CommonView));
        EXPECT_FALSE(aid->IsPart());
    }
    // Being a child and having a parent differ here. All three aids sit in the overlay's child
    // list, yet the text reports no parent, and the pivot point and trackball report the scene
    // root. Code that walks upwards from an aid therefore does not pass through the overlay.
    EXPECT_EQ(aids.overlayText->GetParent(), nullptr);
    EXPECT_EQ(aids.pivotPoint->GetParent(), root);
    EXPECT_EQ(aids.trackball->GetParent(), root);
    // The pivot point's sphere exists from the start, grey; the trackball is 0.6 opaque.
    ASSERT_NE(aids.pivotPoint->GetSphere(), nullptr);
    EXPECT_EQ(aids.pivotPoint->GetSphere()->GetViewRecord(CommonView).diffuse, Vec3d(0.6, 0.6, 0.6));
    EXPECT_DOUBLE_EQ(aids.trackball->GetViewRecord(CommonView).opacity, 0.6);
    EXPECT_TRUE(container.IsSceneBuilt());
    EXPECT_TRUE(container.IsSceneChanged());
    // Its composites show their bounding spheres as the primitives' spheres.
    EXPECT_EQ(container.GetBoundingSphereMarkerFactory(), &MakeBoundingSphereMarker);
}

TEST(SceneBuild, ModelSceneWithoutAMainFolderHasEmptyModelRootAndFourAids) {
    ZEPContainer container;
    // The scene is built with view 1 current. The tests that need the interactive view switch to 2
    // only after the build.
    container.SetCurrentView(1);
    EXPECT_TRUE(BuildModelScene(&container, nullptr));
    EXPECT_EQ(container.GetModelFolder(), nullptr);
    ZEPCompositeObject* root = container.GetRoot();
    ASSERT_NE(root, nullptr);
    // Here the root is a plain ZEPCompositeObject, which the null cast proves. In an object scene
    // the root is a ZEPComposite, so code that casts the root must allow for both.
    EXPECT_EQ(dynamic_cast<ZEPComposite*>(root), nullptr);
    auto* model = dynamic_cast<ZEPComposite*>(container.GetModelRoot());
    ASSERT_NE(model, nullptr);
    // A null main folder is a valid input: the builder still answers true and makes the model
    // root, which then mirrors no object and has no children.
    EXPECT_EQ(model->GetObject(), nullptr);
    EXPECT_TRUE(model->GetChildren().empty());
    ZEPCompositeObject* overlay = container.GetOverlayRoot();
    // The comparison is ordered: the model comes first and the overlay second, with nothing else
    // directly under the root.
    EXPECT_EQ(root->GetChildren(), (std::vector<ZEPObject*>{model, overlay}));
    ExpectSharedAids(container);
    ASSERT_NE(ZEPViewAids::Of(container), nullptr);
    const OverlayObjects& aids = ZEPViewAids::Of(container)->GetObjects();
    ASSERT_NE(aids.globalRef, nullptr);
    EXPECT_FALSE(aids.globalRef->IsVisible(CommonView));
    EXPECT_EQ(aids.zoomBox, nullptr);
    // The drawing order of the overlay.
    EXPECT_EQ(overlay->GetChildren(),
              (std::vector<ZEPObject*>{aids.overlayText, aids.globalRef, aids.pivotPoint, aids.trackball}));
    EXPECT_NE(container.AttachRootNode(), nullptr);
}

TEST(SceneBuild, ObjectSceneMirrorsTheObjectAndHasAZoomBoxButNoGlobalReference) {
    // Obj { Drawn, Empty }
    auto object = std::unique_ptr<KivFolder>(MakeFolder(nullptr, "Obj"));
    KivFolder* drawn = new DrawnFolder(object.get(), "Drawn");
    KivFolder* empty = MakeFolder(object.get(), "Empty");
    // Declared after the folders, so it is destroyed before them. The scene's composites point at
    // these folders and must not outlive them.
    ZEPContainer container;
    container.SetCurrentView(1);
    EXPECT_TRUE(BuildObjectScene(&container, object.get()));
    EXPECT_NE(dynamic_cast<ZEPComposite*>(container.GetRoot()), nullptr);
    auto* model = dynamic_cast<ZEPComposite*>(container.GetModelRoot());
    ASSERT_NE(model, nullptr);
    // There is one level more than in a model scene. The model root mirrors nothing, and its
    // single child is the composite that mirrors the object.
    EXPECT_EQ(model->GetObject(), nullptr);
    ASSERT_EQ(model->GetChildren().size(), 1u);
    auto* objectScene = dynamic_cast<ZEPComposite*>(model->GetChildren()[0]);
    ASSERT_NE(objectScene, nullptr);
    EXPECT_EQ(objectScene->GetObject(), object.get());
    // The link runs both ways, from composite to folder and from folder to composite, and both
    // ends have to agree.
    EXPECT_EQ(object->GetSceneComposite(), objectScene);
    EXPECT_NE(drawn->GetSceneComposite(), nullptr);
    // A folder with nothing to draw gets no composite, so GetSceneComposite can be null for a
    // folder inside a built scene and callers have to check it.
    EXPECT_EQ(empty->GetSceneComposite(), nullptr);

    ExpectSharedAids(container);
    ASSERT_NE(ZEPViewAids::Of(container), nullptr);
    const OverlayObjects& aids = ZEPViewAids::Of(container)->GetObjects();
    EXPECT_EQ(aids.globalRef, nullptr);
    ASSERT_NE(aids.zoomBox, nullptr);
    EXPECT_EQ(container.GetOverlayRoot()->GetChildren(),
              (std::vector<ZEPObject*>{aids.overlayText, aids.pivotPoint, aids.trackball, aids.zoomBox}));
    EXPECT_EQ(aids.zoomBox->GetParent(), container.GetRoot());
    EXPECT_FALSE(aids.zoomBox->IsVisible(CommonView));

    // A null object is accepted as well: the result is true, and the model root exists but stays
    // empty.
    ZEPContainer nothing;
    EXPECT_TRUE(BuildObjectScene(&nothing, nullptr));
    EXPECT_TRUE(nothing.GetModelRoot()->GetChildren().empty());
}

// A model scene shown in the interactive view, its flags cleared.
struct Shown : ::testing::Test {
    void SetUp() override {
        container.SetCurrentView(1);
        BuildModelScene(&container, nullptr);
        container.SetCurrentView(2);
        // Cleared after the build and the view switch, so that a flag seen later in a test was
        // raised by that test's own calls.
        container.SetOverlayChanged(false);
        viewAids = ZEPViewAids::Of(container);
        ASSERT_NE(viewAids, nullptr);
        // This copies the struct of pointers as it is now. A later ClearScene or rebuild does not
        // refresh the copy, so a test that rebuilds must ask ZEPViewAids::Of again.
        aids = viewAids->GetObjects();
    }
    ZEPContainer container;
    ZEPViewAids* viewAids = nullptr;
    OverlayObjects aids;
};

TEST_F(Shown, GlobalReferenceShowsOnceAndHidesOnce) {
    // The answer tells whether the visibility changed, not whether the aid is visible. Showing
    // twice gives true and then false, while the aid stays visible after both calls.
    struct Step {
        bool show;
        bool answer;
        bool visible;
    };
    for (const Step& step : {Step{true, true, true}, Step{true, false, true}, Step{false, true, false},
                             Step{false, false, false}}) {
        // Reset for each step, since otherwise the flag raised by the first show would still be
        // set at the second, which must leave it alone.
        container.SetOverlayChanged(false);
        EXPECT_EQ(viewAids->ShowGlobalReference(step.show), step.answer) << step.show;
        EXPECT_EQ(viewAids->IsGlobalReferenceShown(), step.visible);
        EXPECT_EQ(container.IsOverlayChanged(), step.answer);
        // Only the interactive view is switched. The common view keeps the hidden state that the
        // builder gave it.
        EXPECT_EQ(aids.globalRef->IsVisible(InteractiveView), step.visible);
        EXPECT_FALSE(aids.globalRef->IsVisible(CommonView));
    }
}

TEST_F(Shown, PivotPointAndTrackballFollowTheCentreWhileShown) {
    struct Step {
        bool show;
        Vec3d centre;
        double size;
        bool answer;
    };
    const Step steps[] = {
        {true, {1, 2, 3}, 0.5, true},
        {true, {4, 5, 6}, 0.25, false}, // moved and scaled, no change of visibility
        {false, {0, 0, 0}, 0.0, true},
        {false, {0, 0, 0}, 0.0, false},
    };
    for (const Step& step : steps) {
        container.SetOverlayChanged(false);
        EXPECT_EQ(viewAids->ShowPivotPoint(step.show, step.centre, step.size), step.answer);
        // Moving a shown aid needs a redraw even when its visibility stays the same. In the second
        // step the answer is false but the flag is true, because show is true. In the last step
        // both are false, so the flag stays down.
        EXPECT_EQ(container.IsOverlayChanged(), step.show || step.answer);
        EXPECT_EQ(viewAids->IsPivotPointShown(), step.show);
        EXPECT_EQ(aids.pivotPoint->IsVisible(InteractiveView), step.show);
        // The pivot point call may just have raised the flag, so it is cleared before the
        // trackball is judged by the same rule.
        container.SetOverlayChanged(false);
        // The trackball gets ten times the pivot point's size, 5 and then 2.5 in the two shown
        // steps, so mixing up the two sizes would be noticed.
        EXPECT_EQ(viewAids->ShowTrackball(step.show, step.centre, 10.0 * step.size), step.answer);
        EXPECT_EQ(container.IsOverlayChanged(), step.show || step.answer);
        EXPECT_EQ(viewAids->IsTrackballShown(), step.show);
        EXPECT_EQ(aids.trackball->IsVisible(InteractiveView), step.show);
        // Position and size are compared only while shown. The hiding steps pass a zero centre and
        // size as fillers, and nothing here fixes what becomes of them.
        if (step.show) {
            EXPECT_EQ(aids.pivotPoint->GetPosition(), step.centre);
            EXPECT_EQ(aids.pivotPoint->GetScale(), Vec3d(step.size, step.size, step.size));
            EXPECT_EQ(aids.trackball->GetPosition(), step.centre);
            EXPECT_DOUBLE_EQ(aids.trackball->GetSize(), 10.0 * step.size);
        }
        EXPECT_FALSE(aids.pivotPoint->IsVisible(CommonView));
        EXPECT_FALSE(aids.trackball->IsVisible(CommonView));
    }
    // The pivot point's sphere was made once, by the builder.
    EXPECT_EQ(aids.pivotPoint->GetChildren().size(), 1u);
}

TEST_F(Shown, ZoomBoxOperationsDoNothingInTheModelScene) {
    // The zoom box pointer is null in a model scene, so each of the three calls has to check it.
    // Dragging comes first on purpose, without a start before it.
    viewAids->DragZoomBox(0.5, 0.5);
    viewAids->StartZoomBox(0.5, 0.5);
    viewAids->EndZoomBox(0.5, 0.5);
    EXPECT_FALSE(container.IsOverlayChanged());
}

TEST(SceneBuild, ZoomBoxFollowsADragInTheObjectScene) {
    ZEPContainer container;
    container.SetCurrentView(1);
    BuildObjectScene(&container, nullptr);
    container.SetCurrentView(2);
    ZEPViewAids* viewAids = ZEPViewAids::Of(container);
    ASSERT_NE(viewAids, nullptr);
    ZEPZoomBox* box = viewAids->GetObjects().zoomBox;
    ASSERT_NE(box, nullptr);
    box->GetNode();
    viewAids->StartZoomBox(0.3, 0.4);
    EXPECT_TRUE(container.IsOverlayChanged());
    EXPECT_TRUE(box->IsVisible(InteractiveView));
    // Starting puts both corners on the pressed point, which gives a box of no extent at (0.3,
    // 0.4). Dragging then moves the second corner.
    EXPECT_EQ(std::vector<double>({box->GetX0(), box->GetY0(), box->GetX1(), box->GetY1()}),
              std::vector<double>({0.3, 0.4, 0.3, 0.4}));
    viewAids->DragZoomBox(0.6, 0.7);
    EXPECT_EQ(std::vector<double>({box->GetX1(), box->GetY1()}), std::vector<double>({0.6, 0.7}));
    EXPECT_TRUE(box->IsGeometryChanged());
    viewAids->EndZoomBox(0.65, 0.75);
    EXPECT_FALSE(box->IsVisible(InteractiveView));
    EXPECT_FALSE(box->IsVisible(CommonView));
    // The release point is stored although the box is already hidden. The corner ends at (0.65,
    // 0.75) and not at the last drag position (0.6, 0.7), so a reader of the final box gets the
    // place of release.
    EXPECT_EQ(std::vector<double>({box->GetX1(), box->GetY1()}), std::vector<double>({0.65, 0.75}));
}

TEST_F(Shown, HidingTheModelKeepsTheOverlays) {
    container.AttachRootNode();
    viewAids->SetOverlayText("Loading");
    EXPECT_EQ(aids.overlayText->GetText()->getText().createUTF8EncodedString(), "Loading");
    viewAids->SetModelHidden(true);
    // Hiding works through the node mask. OpenSceneGraph traversals skip a subtree whose mask is
    // 0, so the whole model disappears, while the overlay is a sibling and keeps its own mask.
    EXPECT_EQ(container.GetModelRoot()->GetTransform()->getNodeMask(), 0u);
    EXPECT_NE(container.GetOverlayRoot()->GetTransform()->getNodeMask(), 0u);
    EXPECT_TRUE(aids.overlayText->IsVisible(InteractiveView));
    viewAids->SetModelHidden(false);
    EXPECT_NE(container.GetModelRoot()->GetTransform()->getNodeMask(), 0u);
}

TEST_F(Shown, ClearingTheSceneForgetsTheAids) {
    EXPECT_TRUE(viewAids->ShowGlobalReference(true));
    container.ClearScene();
    EXPECT_EQ(ZEPViewAids::Of(container), nullptr);
    BuildModelScene(&container, nullptr);
    container.SetCurrentView(2);
    // The aids of the new build start hidden.
    ZEPViewAids* rebuilt = ZEPViewAids::Of(container);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_FALSE(rebuilt->IsGlobalReferenceShown());
    // An answer of true confirms the hidden start: had the earlier show survived the rebuild, this
    // call would change nothing and answer false.
    EXPECT_TRUE(rebuilt->ShowGlobalReference(true));
}

// A scene whose overlay is no viewing aids (a tree put together by hand) has no aids to reach,
// and an aids object without aids does nothing and tells nothing changed.
TEST(SceneBuild, AidsAreReachedOnlyThroughTheOverlayTheBuildersMake) {
    ZEPContainer container;
    EXPECT_EQ(ZEPViewAids::Of(container), nullptr); // no scene yet
    auto root = std::make_unique<ZEPCompositeObject>(&container, nullptr, false, false);
    auto* overlay = new ZEPCompositeObject(&container, root.get(), false, false);
    root->AddChild(overlay);
    auto* bare = new ZEPViewAids(&container, root.get());
    root->AddChild(bare);
    // The root now belongs to the container, and the bare aids stay in the tree as its child.
    // Since the plain composite is passed as overlay root, the lookup finds no aids: it does not
    // search the tree for them. The model root is null, which SetModelHidden below has to cope
    // with.
    container.SetRoots(std::move(root), nullptr, overlay);
    EXPECT_EQ(ZEPViewAids::Of(container), nullptr);

    container.SetOverlayChanged(false);
    bare->SetOverlayText("nowhere");
    bare->SetModelHidden(true);
    bare->StartZoomBox(0.1, 0.1);
    bare->DragZoomBox(0.2, 0.2);
    bare->EndZoomBox(0.3, 0.3);
    // The answer is false even for a request to show, because there is no aid whose visibility
    // could change.
    EXPECT_FALSE(bare->ShowGlobalReference(true));
    EXPECT_FALSE(bare->ShowPivotPoint(true, Vec3d(0, 0, 0), 1.0));
    EXPECT_FALSE(bare->ShowTrackball(true, Vec3d(0, 0, 0), 1.0));
    EXPECT_FALSE(bare->IsPivotPointShown());
    EXPECT_FALSE(container.IsOverlayChanged());
    EXPECT_TRUE(bare->GetChildren().empty());
}

// --- The model's main folder, handed --------------------------------------------------------

// A definition that hides every drawing of the model and has no draw groups.
class HideEverythingDefinition : public IModelViewDefinition {
public:
    // Hiding everything is the whole effect of this definition: with no groups, no later action
    // can show a drawing again.
    bool IsHideAllFirst() const override { return true; }
    int CountDrawGroups() const override { return 0; }
    std::vector<KivObject*> GetDrawGroupObjects(int) override { return {}; }
    std::vector<ModelViewAction> GetDrawGroupActions(int) const override { return {}; }
};

// A scene object of a drawing that notes the names of the view states applied to it.
class AppliedStatesComposite : public ZEPComposite {
public:
    AppliedStatesComposite(ZEPContainer* container, ZEPCompositeObject* parent,
                           std::vector<std::string>& applied)
        : ZEPComposite(container, parent, false, false), m_applied(applied) {}
    bool ApplyViewState(const ViewState& state, KivFolder* folder) override {
        // The name is noted first and the base class then applies the state as usual, so recording
        // does not alter the behaviour under test.
        m_applied.push_back(state.name);
        return ZEPComposite::ApplyViewState(state, folder);
    }

private:
    // A reference to the list inside the drawing folder, not a copy. The folder must therefore
    // outlive this composite.
    std::vector<std::string>& m_applied;
};

// A drawing folder whose scene object is one of those, with one leaf part.
class HistoryDrawing : public zeptest::ModelDrawing {
public:
    using ModelDrawing::ModelDrawing;
    // Links composite and folder in both directions before adding the leaf. The new composite is
    // returned without being added to the parent here.
    ZEPObject* BuildSceneComposite(ZEPContainer* container, ZEPCompositeObject* parent, bool) override {
        auto* composite = new AppliedStatesComposite(container, parent, applied);
        composite->SetObject(this);
        SetSceneComposite(composite);
        composite->AddChild(new zeptest::TestLeaf(container, composite, GetName().GetString()));
        return composite;
    }
    std::vector<std::string> applied;
};

// Without any language application the model scene mirrors the main folder it is handed, keeps
// it as its model folder until it is cleared, and a definition's "HideAllFirst" hides the
// drawings found there.
TEST(SceneBuild, TheModelSceneMirrorsTheHandedMainFolderWithoutAnyApplication) {
    // These two checks are a precondition: with an application present, the scene could reach a
    // model through it, and the test would no longer show that the handed folder is enough.
    ASSERT_EQ(KivlangApp::GetApp(), nullptr);
    ASSERT_EQ(IKivano::I2KivanoApp::Instance(), nullptr);
    // Main { A, B (drawings) }
    auto main = std::unique_ptr<KivFolder>(MakeFolder(nullptr, "Main"));
    auto* a = new zeptest::ModelDrawing(main.get(), "A");
    auto* b = new zeptest::ModelDrawing(main.get(), "B");
    zeptest::TestDrawingModel drawings;
    // Declared after the main folder and the drawing model, so it goes first and its pointers to
    // them do not dangle.
    ZEPContainer container;
    container.SetCurrentView(1);
    ASSERT_TRUE(BuildModelScene(&container, main.get()));
    container.SetDrawingModel(&drawings);
    auto* model = dynamic_cast<ZEPComposite*>(container.GetModelRoot());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetObject(), main.get());
    EXPECT_EQ(main->GetSceneComposite(), model);
    EXPECT_EQ(model->GetChildren(), (std::vector<ZEPObject*>{&a->Scene(), &b->Scene()}));
    EXPECT_EQ(container.GetModelFolder(), main.get());

    container.SetCurrentView(2);
    HideEverythingDefinition hideAll;
    // The definition is applied to the interactive view alone, so both drawings must stay visible
    // in the common view.
    container.ApplyModelViewDefinition(&hideAll, InteractiveView);
    for (zeptest::ModelDrawing* drawing : {a, b}) {
        EXPECT_FALSE(drawing->Scene().IsVisible(InteractiveView)) << drawing->GetName().GetString();
        EXPECT_TRUE(drawing->Scene().IsVisible(CommonView)) << drawing->GetName().GetString();
    }
    container.ClearScene();
    // Clearing drops only the container's pointer. The folder itself still belongs to the test.
    EXPECT_EQ(container.GetModelFolder(), nullptr);
}

// An object scene's model root mirrors no folder: its definitions and its view history walk the
// main folder handed to the builder, and nothing without one.
TEST(SceneBuild, AnObjectSceneWalksTheHandedMainFolderForDefinitionsAndHistory) {
    struct HandedCase {
        const char* name;
        bool handed;
        bool hiddenByDefinition;
        std::vector<std::string> applied;
    };
    const HandedCase cases[] = {
        {"main folder handed", true, true, {"Main.C"}},
        {"none handed", false, false, {}},
    };
    for (const HandedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Main { C (a drawing) }
        auto main = std::unique_ptr<KivFolder>(MakeFolder(nullptr, "Main"));
        auto* drawing = new HistoryDrawing(main.get(), "C");
        zeptest::TestDrawingModel drawings;
        ZEPContainer container;
        container.SetCurrentView(1);
        // The drawing is the scene's object in both cases. Only the third argument differs, so any
        // difference in the results comes from the main folder.
        ASSERT_TRUE(BuildObjectScene(&container, drawing, c.handed ? main.get() : nullptr));
        container.SetDrawingModel(&drawings);
        EXPECT_EQ(container.GetModelFolder(), c.handed ? main.get() : nullptr);
        container.SetCurrentView(2);

        // Two states are pushed so that there is an earlier one to go back to. The undo applies it
        // once to the only drawing, under the path "Main.C". Without a main folder undo is still
        // offered, but it reaches no drawing and the list stays empty.
        container.PushViewState();
        container.PushViewState();
        ASSERT_TRUE(container.CanUndoViewAction());
        container.UndoViewAction();
        EXPECT_EQ(drawing->applied, c.applied);

        HideEverythingDefinition hideAll;
        container.ApplyModelViewDefinition(&hideAll, InteractiveView);
        // With the folder handed the drawing is found and hidden. Without it the definition has
        // nothing to walk, so the drawing stays visible although it is part of the scene.
        EXPECT_EQ(drawing->Scene().IsVisible(InteractiveView), !c.hiddenByDefinition);
    }
}

} // namespace
