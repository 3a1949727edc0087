// The scene container without a GL context: its flags, roots, selection and history, the
// per-frame passes in their order with their flags, the viewport pass's 1 % rule, and the data
// lock taken before the scene lock.

#include "zep/scene/ZEPContainer.h"
#include "Kivlang/ADataLock.h"
#include "zep/scene/ZEPComposite.h"
#include "zep/scene/ZEPFrameUpdate.h"
#include "zep/tests/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace ZEP;
using namespace zeptest;

namespace {

// A root that counts the views it is made to mirror.
class CountingRoot : public ZEPCompositeObject {
public:
    using ZEPCompositeObject::ZEPCompositeObject;
    // Counts the call first, then forwards it. The base call has to stay, because the tests also
    // check that the new view arrives at the leaves below this root. The count covers each call,
    // whether or not the view differs from the previous one.
    void SetCurrentView(int view) override {
        ++viewChanges;
        ZEPCompositeObject::SetCurrentView(view);
    }
    int viewChanges = 0;
};

// A leaf whose update fails.
class FailingUpdateLeaf : public TestLeaf {
public:
    using TestLeaf::TestLeaf;
    // The message matters: the test of the failing pass looks for this text at the end of the
    // logged line.
    void Update(bool, bool, bool) override { throw std::runtime_error("the leaf broke"); }
};

// Root { Model { model leaf }, Overlay { overlay leaf } }, each leaf recording its updates.
struct RecordingScene {
    ZEPContainer container;
    // The leaves are given the address of this member, so a RecordingScene has to stay where it
    // was built; a copy or a move would leave them writing into the old journal.
    std::vector<UpdateCall> journal;
    // These five pointers own nothing. The container owns the root, and the tree below it holds
    // the rest, so they serve only as handles while the scene stands.
    CountingRoot* root;
    ZEPComposite* model;
    ZEPCompositeObject* overlay;
    TestLeaf* modelLeaf;
    TestLeaf* overlayLeaf;

    RecordingScene() {
        auto owned = std::make_unique<CountingRoot>(&container, nullptr, false, false);
        // Read before the move into SetRoots below, since `owned` is null afterwards.
        root = owned.get();
        model = new ZEPComposite(&container, root, false, false);
        overlay = new ZEPCompositeObject(&container, root, false, false);
        // The model goes in before the overlay, and a pass over the whole root reaches them in
        // that order. The expected journals list "model" before "overlay" for this reason.
        root->AddChild(model);
        root->AddChild(overlay);
        modelLeaf = new TestLeaf(&container, model, "model", &journal);
        overlayLeaf = new TestLeaf(&container, overlay, "overlay", &journal);
        model->AddChild(modelLeaf);
        overlay->AddChild(overlayLeaf);
        container.SetRoots(std::move(owned), model, overlay);
        // A new container reports its scene as not built, so the fixture says so itself once the
        // tree is complete.
        container.SetSceneBuilt(true);
    }
};

// The eye stands `distance` along z from the centre it looks at. With heightToDistance at 0.5, a
// distance of 10 gives 10 * 0.5 = 5, the product that the viewport pass compares from frame to
// frame.
ViewportState CameraAt(double distance) {
    ViewportState camera;
    camera.lookAtCentre = Vec3d(1, 2, 3);
    camera.eyePosition = camera.lookAtCentre + Vec3d(0, 0, distance);
    camera.heightToDistance = 0.5;
    return camera;
}

struct ContainerCase {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must be unique in the table. GoogleTest rejects other names.
    const char* name;
    std::function<void()> check;
};

// GoogleTest finds this operator by the argument's type and prints the case's name with it in
// failure messages. Without it the parameter would be shown as raw bytes.
std::ostream& operator<<(std::ostream& out, const ContainerCase& containerCase) {
    return out << containerCase.name;
}

// The table is filled at static initialisation, but the lambdas run only inside their own test.
// Each one builds its own container or scene, so no case depends on another or on the order they
// run in.
const ContainerCase containerCases[] = {
    {"ANewContainerUpdatesEverythingFirst",
     [] {
         ZEPContainer container;
         EXPECT_TRUE(container.GetRebuildGeometry());
         EXPECT_TRUE(container.GetStateChanged());
         EXPECT_TRUE(container.GetFullRedraw());
         EXPECT_TRUE(container.IsViewportUpdateRunning());
         EXPECT_FALSE(container.IsSceneBuilt());
         EXPECT_EQ(container.GetCurrentView(), 0);
         EXPECT_EQ(container.GetRoot(), nullptr);
         container.SetCurrentView(2); // no root: only stored
         EXPECT_EQ(container.GetCurrentView(), 2);
         // Without a root neither the update nor the push has anything to work on. Both must
         // return quietly, and the push must not leave an empty entry in the history.
         container.UpdateRoot(true, true, true);
         container.PushViewState();
         EXPECT_EQ(container.GetHistorySize(), 0u);
     }},
    {"SelectingADrawingOutsideTheFilterAnswersTrueAndSelectsNothing",
     [] {
         RecordingScene scene;
         auto* segment = new TestDrawing(&scene.container, scene.model, FilterSegments);
         scene.model->AddChild(segment);
         // True does not mean that something was selected: a drawing that the filter leaves out
         // also answers true. A caller who needs to know has to ask the selection or the object,
         // as the next two checks do.
         EXPECT_TRUE(scene.container.SelectObject(segment, 2, FilterMuscles));
         EXPECT_TRUE(scene.container.GetSelection().empty());
         EXPECT_FALSE(segment->IsSelected());
         EXPECT_TRUE(scene.container.SelectObject(segment, 2, FilterSegments));
         EXPECT_TRUE(segment->IsSelected());
         EXPECT_FALSE(scene.container.SelectObject(segment, 2, FilterSegments)); // already
         EXPECT_FALSE(scene.container.SelectObject(nullptr, 2, 0));
         EXPECT_EQ(scene.container.GetSelection(), std::vector<ZEPObject*>{segment});
         EXPECT_TRUE(scene.container.SelectionContains(segment));
         // No view was made current in this case. View 2 filled the container's selection all the
         // same, while view 5 only marks the object's own record, so the selection still counts
         // one object.
         EXPECT_FALSE(scene.container.SelectObject(scene.overlay, 5, 0)); // another view: marked only
         EXPECT_TRUE(scene.overlay->GetViewRecord(5).selected);
         EXPECT_EQ(scene.container.GetSelection().size(), 1u);
     }},
    {"DeselectingWhatIsNotSelectedChangesNothing",
     [] {
         RecordingScene scene;
         scene.container.SelectObject(scene.model, 2, 0);
         // The overlay was never selected, so the answer is false and the model must stay in the
         // selection.
         EXPECT_FALSE(scene.container.Deselect(scene.overlay, 2));
         EXPECT_EQ(scene.container.GetSelection(), std::vector<ZEPObject*>{scene.model});
         EXPECT_TRUE(scene.container.Deselect(scene.model, 2));
         EXPECT_FALSE(scene.model->IsSelected());
         EXPECT_TRUE(scene.container.GetSelection().empty());
     }},
    {"HidingAnEmptySelectionChangesNoScene",
     [] {
         RecordingScene scene;
         // The answer is true for an empty selection too, so only IsSceneChanged tells whether a
         // model pass has been asked for.
         EXPECT_TRUE(scene.container.HideSelection());
         EXPECT_FALSE(scene.container.IsSceneChanged());
         scene.container.SetCurrentView(2);
         scene.container.SelectObject(scene.model, 2, 0);
         EXPECT_TRUE(scene.container.HideSelection());
         EXPECT_TRUE(scene.container.IsSceneChanged());
         // The model was selected, not its leaf: hiding goes down to the leaves, and only in view
         // 2. Hiding also ends the selection, as the last two checks show.
         EXPECT_FALSE(scene.modelLeaf->IsVisible(2));
         EXPECT_TRUE(scene.modelLeaf->IsVisible(1));
         EXPECT_FALSE(scene.model->IsSelected());
         EXPECT_TRUE(scene.container.GetSelection().empty());
     }},
    {"ASelectionChangesOnlyTheInteractiveView",
     [] {
         RecordingScene scene;
         scene.container.SelectObject(scene.model, 2, 0);
         EXPECT_TRUE(scene.container.SetSelectionTransparency(0.25));
         // Opacity is one minus the transparency: 1 - 0.25 = 0.75. Both numbers are exact in
         // binary, so comparing for equality is sound here.
         EXPECT_EQ(scene.modelLeaf->GetViewRecord(2).opacity, 0.75);
         EXPECT_EQ(scene.modelLeaf->GetViewRecord(1).opacity, 1.0);
         EXPECT_TRUE(scene.container.ResetSelection());
         EXPECT_EQ(scene.modelLeaf->GetViewRecord(2).opacity, 1.0);
         EXPECT_TRUE(scene.container.GetSelectedObjects().empty()); // the model root links nothing
     }},
    {"AnUndoneEntryIsReplacedByTheNextPush",
     [] {
         RecordingScene scene;
         auto main = std::unique_ptr<KivFolder>(MakeFolder(nullptr, "Main"));
         scene.model->SetObject(main.get());
         for (int i = 0; i < 3; ++i)
             scene.container.PushViewState();
         ASSERT_EQ(scene.container.GetHistorySize(), 3u);
         // Positions count from zero, so after three pushes the newest entry is at 2.
         EXPECT_EQ(scene.container.GetHistoryPosition(), 2u);
         EXPECT_TRUE(scene.container.CanUndoViewAction());
         EXPECT_FALSE(scene.container.CanRedoViewAction());
         scene.container.UndoViewAction();
         EXPECT_EQ(scene.container.GetHistoryPosition(), 1u);
         EXPECT_TRUE(scene.container.CanRedoViewAction());
         scene.modelLeaf->SetOpacity(0.5, 2, 0);
         // The undo left the position at 1 of the entries 0, 1 and 2. This push drops entry 2 and
         // puts its own state there, so the size is 3 again. Had it been appended behind the
         // undone entry, the size would be 4.
         scene.container.PushViewState();
         EXPECT_EQ(scene.container.GetHistorySize(), 3u);
         EXPECT_EQ(scene.container.GetHistoryPosition(), 2u);
         EXPECT_FALSE(scene.container.CanRedoViewAction());
         // Goes back to the first entry but keeps the later ones, which is why the redo that
         // follows can step to position 1.
         scene.container.ResetView();
         EXPECT_EQ(scene.container.GetHistoryPosition(), 0u);
         EXPECT_FALSE(scene.container.CanUndoViewAction());
         scene.container.RedoViewAction();
         EXPECT_EQ(scene.container.GetHistoryPosition(), 1u);
         scene.container.ClearViewHistory();
         EXPECT_EQ(scene.container.GetHistorySize(), 0u);
         scene.container.PushViewState();
         EXPECT_EQ(scene.container.GetHistoryPosition(), 0u);
         EXPECT_FALSE(scene.container.CanRedoViewAction()); // a single entry
         EXPECT_FALSE(scene.container.CanUndoViewAction());
         EXPECT_EQ(scene.container.GetHistoryEntry(0).name, "Main");
     }},
    {"TheFirstEntryHoldsTheSceneAsPushedWhateverChangesItLater",
     [] {
         // Main { A, B }: each change of the model root's children after the first push, then the
         // scene's clearing, leaves the first entry as the walk found the scene at the push.
         struct Change {
             const char* name;
             // The second parameter is a reference to the test's own pointer to B, so that a
             // change which hands B over to the tree can set it to null.
             std::function<void(RecordingScene&, ZEPComposite*&)> act;
         };
         const Change changes[] = {
             {"a linked child added",
              [](RecordingScene& scene, ZEPComposite*& b) {
                  scene.model->AddChild(b);
                  // The model now owns B. With the pointer null, the `delete bScene` after the
                  // change does nothing; otherwise B would be deleted twice.
                  b = nullptr;
              }},
             {"a linked child removed",
              [](RecordingScene& scene, ZEPComposite*&) {
                  scene.model->RemoveChild(scene.model->GetChildren().front());
              }},
             {"a linked child released",
              [](RecordingScene& scene, ZEPComposite*&) {
                  ZEPObject* child = scene.model->GetChildren().front();
                  // A released child belongs to the caller again, so this change deletes it
                  // itself. The pointer is fetched first, while the child is still in the list.
                  scene.model->ReleaseChild(child);
                  delete child;
              }},
             {"the children deleted",
              [](RecordingScene& scene, ZEPComposite*&) { scene.model->DeleteChildren(); }},
             {"the scene cleared",
              [](RecordingScene& scene, ZEPComposite*&) { scene.container.ClearScene(); }},
             {"other roots", [](RecordingScene& scene,
                                ZEPComposite*&) { scene.container.SetRoots(nullptr, nullptr, nullptr); }},
         };
         for (const Change& change : changes) {
             SCOPED_TRACE(change.name);
             auto main = std::unique_ptr<KivFolder>(MakeFolder(nullptr, "Main"));
             RecordingScene scene;
             scene.model->SetObject(main.get());
             auto* aScene = new ZEPComposite(&scene.container, scene.model, false, false);
             aScene->SetObject(MakeFolder(main.get(), "A"));
             scene.model->AddChild(aScene);
             auto* bScene = new ZEPComposite(&scene.container, scene.model, false, false);
             bScene->SetObject(MakeFolder(main.get(), "B"));
             ViewState pushed;
             // The reference state, walked directly from the model before the push and before the
             // change, so that it owes nothing to the history it is compared with.
             scene.model->GetViewState(pushed);
             scene.container.PushViewState();
             change.act(scene, bScene);
             // Only the first change gives B to the tree. In the other five B never joined it, not
             // even when the scene is cleared, so the test still has to delete it.
             delete bScene;
             ASSERT_EQ(scene.container.GetHistorySize(), 1u);
             EXPECT_TRUE(scene.container.GetHistoryEntry(0) == pushed);
             // The one child is A. The model's own leaf links no folder and does not count, and B
             // joins the tree, if at all, only after the push.
             EXPECT_EQ(scene.container.GetHistoryEntry(0).children.size(), 1u);
         }
         // Pushed on an empty history and read with nothing changed: the walk's state.
         RecordingScene scene;
         auto main = std::unique_ptr<KivFolder>(MakeFolder(nullptr, "Main"));
         scene.model->SetObject(main.get());
         scene.container.PushViewState();
         scene.container.PushViewState();
         // Two pushes of an unchanged scene make two entries: the history does not merge equal
         // states.
         ASSERT_EQ(scene.container.GetHistorySize(), 2u);
         EXPECT_TRUE(scene.container.GetHistoryEntry(0) == scene.container.GetHistoryEntry(1));
         EXPECT_EQ(scene.container.GetHistoryEntry(0).name, "Main");
         // Let go, it stays empty through the scene's clearing until the history is cleared.
         scene.container.ClearViewHistory();
         scene.container.PushViewState();
         EXPECT_TRUE(scene.container.IsFirstEntryOpen());
         // The push on an empty history left its entry open. Letting it go closes it without a
         // state, but the entry keeps its place: the size stays 1 and the entry reads as a default
         // ViewState.
         scene.container.LetFirstEntryGo();
         EXPECT_FALSE(scene.container.IsFirstEntryOpen());
         scene.container.ClearScene();
         ASSERT_EQ(scene.container.GetHistorySize(), 1u);
         EXPECT_TRUE(scene.container.GetHistoryEntry(0) == ViewState{});
     }},
    {"MakingAViewCurrentTwiceReachesTheTreeOnce",
     [] {
         RecordingScene scene;
         scene.container.SetCurrentView(2);
         scene.container.SetCurrentView(2);
         // The container stops the second call because view 2 is already current. Only the first
         // one walked the tree and reached the leaf.
         EXPECT_EQ(scene.root->viewChanges, 1);
         EXPECT_EQ(scene.modelLeaf->GetCurrentView(), 2);
     }},
    {"TheRootNodeIsAttachedOnceUntilTheSceneIsCleared",
     [] {
         RecordingScene scene;
         // The node is handed out once, so a caller can add whatever it gets to its graph without
         // adding it twice. Later calls answer null, while GetRootNode goes on returning the node.
         osg::Node* node = scene.container.AttachRootNode();
         ASSERT_NE(node, nullptr);
         EXPECT_EQ(node, scene.container.GetRootNode());
         EXPECT_EQ(scene.container.AttachRootNode(), nullptr);
         EXPECT_EQ(scene.container.AttachRootNode(), nullptr);
         scene.container.SelectObject(scene.model, 2, 0);
         // The container gives up its root here, so from this line on the case asks only the
         // container and leaves the scene's pointers alone.
         scene.container.ClearScene();
         EXPECT_EQ(scene.container.GetRootNode(), nullptr);
         EXPECT_EQ(scene.container.GetRoot(), nullptr);
         EXPECT_FALSE(scene.container.IsSceneBuilt());
         EXPECT_TRUE(scene.container.GetSelection().empty());
         EXPECT_EQ(scene.container.AttachRootNode(), nullptr); // no root
     }},
    {"APickLeadsToTheLinkedCompositeAbove",
     [] {
         RecordingScene scene;
         // The search climbs from the picked object to a ZEPComposite. The model is one; the
         // overlay and the root are plain ZEPCompositeObjects, so a pick in the overlay ends
         // without a link.
         EXPECT_EQ(scene.container.FindLinkOf(scene.modelLeaf), scene.model);
         EXPECT_EQ(scene.container.FindLinkOf(scene.overlayLeaf), nullptr);
         EXPECT_EQ(scene.container.FindLinkOf(nullptr), nullptr);
         EXPECT_EQ(scene.container.FindLinkOf(scene.root), nullptr); // no parent
     }},
};

class ContainerCases : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(ContainerCases, Hold) {
    GetParam().check();
}

// The generator at the end replaces the default numbering with the case's name, so a failing case
// can be read from the test's name and run alone by a filter.
INSTANTIATE_TEST_SUITE_P(ZEPContainer, ContainerCases, ::testing::ValuesIn(containerCases),
                         [](const ::testing::TestParamInfo<ContainerCase>& info) { return info.param.name; });

TEST(ZEPFramePasses, RunInOrderWithTheirFlags) {
    RecordingScene scene;
    // Each of these four settings asks for one pass: overlay, widget, viewport and model, in the
    // order in which they are expected to run.
    scene.container.SetOverlayChanged(true);
    scene.container.SetWidgetPassEnabled(true);
    scene.container.SetViewportPassEnabled(true);
    scene.container.SetSceneChanged(true);
    FrameRequest request;
    request.camera = CameraAt(10.0);

    const FramePasses first = RunFramePasses(scene.container, request);
    EXPECT_TRUE(first.overlay && first.widget && first.viewport && first.model);
    EXPECT_FALSE(first.failed || first.modelSkipped || first.restore);
    // object, the three flags, widget pass running, viewport pass running
    const std::vector<UpdateCall> expected{
        {"overlay", true, true, true, false, true},  // overlay pass
        {"model", false, false, false, true, true},  // widget pass
        {"model", false, false, false, false, true}, // viewport pass over the whole root
        {"overlay", false, false, false, false, true},
        {"model", true, true, true, false, false}, // model pass
    };
    EXPECT_EQ(scene.journal, expected);
    EXPECT_FALSE(scene.container.GetRebuildGeometry() || scene.container.GetStateChanged() ||
                 scene.container.GetFullRedraw() || scene.container.IsSceneChanged() ||
                 scene.container.IsViewportUpdateRunning() || scene.container.IsWidgetUpdateRunning());
    EXPECT_EQ(scene.container.GetCameraState().eyePosition, request.camera.eyePosition);
    EXPECT_EQ(scene.container.GetEyePosition(), request.camera.eyePosition);
    EXPECT_EQ(scene.container.GetHeightToDistance(), 0.5);

    // The same camera: no viewport pass; nothing changed in the model: no model pass.
    scene.journal.clear();
    scene.container.SetOverlayChanged(false);
    // Enabling is not the same as asking. The widget pass runs in every frame while enabled,
    // whereas the viewport pass also needs a changed camera and the model pass a changed scene.
    // The last flag is false now, as the first frame ended the viewport update.
    const FramePasses second = RunFramePasses(scene.container, request);
    EXPECT_FALSE(second.overlay || second.viewport || second.model);
    EXPECT_EQ(scene.journal, (std::vector<UpdateCall>{{"model", false, false, false, true, false}}));

    // A reload asks for everything again, and the view may ask for the model pass.
    scene.journal.clear();
    scene.container.SetWidgetPassEnabled(false);
    request.reloaded = true;
    // The scene is not marked as changed at this point, so it is this request that brings the
    // model pass, and the reload that turns its three flags back on. The overlay is not updated,
    // as nothing marked it as changed.
    request.modelPass = true;
    RunFramePasses(scene.container, request);
    EXPECT_EQ(scene.journal, (std::vector<UpdateCall>{{"model", true, true, true, false, false}}));
}

// The viewport pass runs when the screen sizes may change: the eye's distance times
// heightToDistance beyond 1 % of the last pass's, any force setting or the viewport size.
TEST(ZEPFramePasses, TheViewportPassFollowsTheOnePercentRule) {
    struct Case {
        const char* name;
        std::function<void(ViewportState&)> change;
        bool runs;
    };
    // The first frame leaves 10 * 0.5 = 5, so the rule allows 0.05 either way. At 9.95 the product
    // is 4.975 and at 10.09 it is 5.045: both stay within. At 10.2 it is 5.1, at 9.85 it is 4.925,
    // and a ratio of 0.51 gives 5.1 again: all three go beyond. The 10.09 case also moves the eye
    // to another axis, which shows that only the distance counts.
    const Case cases[] = {
        {"same camera", [](ViewportState&) {}, false},
        {"0.5 % nearer", [](ViewportState& s) { s.eyePosition = s.lookAtCentre + Vec3d(0, 0, 9.95); }, false},
        {"0.9 % farther",
         [](ViewportState& s) { s.eyePosition = s.lookAtCentre + Vec3d(0, 9.0, 0) * (10.09 / 9.0); }, false},
        {"2 % farther", [](ViewportState& s) { s.eyePosition = s.lookAtCentre + Vec3d(0, 0, 10.2); }, true},
        {"1.5 % nearer", [](ViewportState& s) { s.eyePosition = s.lookAtCentre + Vec3d(0, 0, 9.85); }, true},
        {"zoomed 2 %", [](ViewportState& s) { s.heightToDistance = 0.51; }, true},
        {"zero ratio", [](ViewportState& s) { s.heightToDistance = 0.0; }, true},
        {"turned only",
         [](ViewportState& s) {
             // Turning alters neither the eye's distance nor the ratio, so the screen sizes stay
             // the same.
             s.rotation = {0.0, 1.0, 0.0, 0.0};
         },
         false},
        {"wider", [](ViewportState& s) { s.viewportWidth += 1; }, true},
        {"force scale", [](ViewportState& s) { s.ForceScale = 0.002; }, true},
        {"reaction colour", [](ViewportState& s) { s.ReactionForceColor = Vec3d(1, 0, 0); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingScene scene;
        scene.container.SetViewportPassEnabled(true);
        FrameRequest request;
        request.camera = CameraAt(10.0);
        // The first frame runs the viewport pass and so sets the state that the changed camera is
        // measured against. Its calls are cleared from the journal before the second frame.
        RunFramePasses(scene.container, request);
        scene.journal.clear();
        c.change(request.camera);
        const FramePasses passes = RunFramePasses(scene.container, request);
        EXPECT_EQ(passes.viewport, c.runs);
        // Nothing else is asked for in the second frame, so the journal holds either the viewport
        // pass's two leaves or nothing.
        EXPECT_EQ(scene.journal.size(), c.runs ? 2u : 0u);
        // The rule is also asked directly, with the new state first and the last pass's state
        // second, and must agree with what the frame did.
        EXPECT_EQ(ViewportStateChanged(request.camera, CameraAt(10.0)), c.runs);
    }
    RecordingScene disabled;
    FrameRequest request;
    request.camera = CameraAt(10.0);
    // Even the first camera, which would otherwise call for the pass, does not start it while it
    // is disabled.
    EXPECT_FALSE(RunFramePasses(disabled.container, request).viewport);
}

TEST(ZEPFramePasses, AFailingPassIsLoggedAndEndsTheFramesUpdate) {
    RecordingScene scene;
    // The widget pass updates the model, so this leaf makes it fail. The viewport and model passes
    // are asked for as well, to show that they are then left out.
    scene.model->AddChild(new FailingUpdateLeaf(&scene.container, scene.model));
    scene.container.SetWidgetPassEnabled(true);
    scene.container.SetViewportPassEnabled(true);
    scene.container.SetSceneChanged(true);
    FrameRequest request;
    request.camera = CameraAt(10.0);
    ::testing::internal::CaptureStdout();
    // The exception must not leave this call: it is caught inside, written to standard output and
    // reported through `failed`.
    const FramePasses passes = RunFramePasses(scene.container, request);
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(passes.failed);
    // Set although the pass failed, so the flag tells that the pass was started, not that it was
    // completed.
    EXPECT_TRUE(passes.widget);
    EXPECT_FALSE(passes.viewport || passes.model);
    EXPECT_NE(output.find("Model View Update: Model view widgets could not be updated. the leaf broke"),
              std::string::npos)
        << output;
    // The running mark has to be taken back when the pass throws too, or later updates would still
    // see a widget pass under way.
    EXPECT_FALSE(scene.container.IsWidgetUpdateRunning());
    EXPECT_TRUE(scene.container.IsSceneChanged()); // the model pass is still to come
}

TEST(ZEPFramePasses, ABusyDataLockPutsTheModelPassesOffWithoutWaiting) {
    RecordingScene scene;
    scene.container.SetOverlayChanged(true);
    scene.container.SetSceneChanged(true);
    ADataLock dataLock;
    FrameRequest request;
    request.camera = CameraAt(10.0);
    request.dataLock = &dataLock;

    // `held` tells the test that the worker has the lock, and `release` keeps the worker holding
    // it until the frame is over. Without the first, the frame could run before the lock was
    // taken.
    std::promise<void> held;
    std::promise<void> release;
    std::thread worker([&] {
        std::lock_guard<ADataLock> guard(dataLock);
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    // The worker lets go only after this call returns, so a frame that waited for the lock would
    // hang the test here instead of failing an expectation.
    const FramePasses busy = RunFramePasses(scene.container, request);
    release.set_value();
    worker.join();
    EXPECT_TRUE(busy.modelSkipped);
    EXPECT_TRUE(busy.overlay);
    EXPECT_FALSE(busy.model);
    // The overlay pass needs no data lock and runs as usual. The scene stays marked as changed,
    // which is how the next frame knows that the model pass is still owed.
    EXPECT_EQ(scene.journal, (std::vector<UpdateCall>{{"overlay", true, true, true, false, true}}));
    EXPECT_TRUE(scene.container.IsSceneChanged());

    scene.journal.clear();
    const FramePasses free = RunFramePasses(scene.container, request);
    EXPECT_FALSE(free.modelSkipped);
    EXPECT_TRUE(free.model);
    EXPECT_FALSE(scene.container.IsSceneChanged());
    EXPECT_TRUE(dataLock.try_lock()); // let go again
    // The try_lock above took the lock, so it has to be given back before dataLock is destroyed.
    dataLock.unlock();
}

TEST(ZEPFramePasses, ARestoreAfterAReloadReappliesTheRememberedState) {
    RecordingScene scene;
    auto main = std::unique_ptr<KivFolder>(MakeFolder(nullptr, "Main"));
    scene.model->SetObject(main.get());
    // Gives the history an entry to re-apply. The restore then needs both the pending mark and a
    // frame that reports a reload.
    scene.container.PushViewState();
    scene.container.SetRestorePending(true);
    FrameRequest request;
    request.reloaded = true;
    const FramePasses passes = RunFramePasses(scene.container, request);
    EXPECT_TRUE(passes.restore);
    EXPECT_FALSE(scene.container.IsRestorePending());
    EXPECT_TRUE(scene.container.IsSceneChanged()); // the re-applied entry asks for a model pass
}

TEST(ZEPStepUpdate, UpdatesTheWholeTreeWithEveryFlagAndClearsThem) {
    RecordingScene scene;
    // Turned off on purpose: the journal below still shows the rebuild flag as true, so the step's
    // update sets the flags itself instead of passing on what it finds.
    scene.container.SetRebuildGeometry(false);
    scene.container.SetSceneChanged(true);
    UpdateSceneAfterStep(scene.container);
    EXPECT_EQ(scene.journal, (std::vector<UpdateCall>{{"model", true, true, true, false, true},
                                                      {"overlay", true, true, true, false, true}}));
    EXPECT_FALSE(scene.container.GetRebuildGeometry() || scene.container.GetStateChanged() ||
                 scene.container.GetFullRedraw() || scene.container.IsSceneChanged());
}

TEST(ZEPSceneLock, IsReentrantForItsHolderAndFreeForOthersOnceLeft) {
    ZEPContainer container;
    container.Lock();
    container.Lock(); // the holder takes it again without waiting
    // Each Lock needs its own Unlock: after two, the first Unlock still leaves the scene locked by
    // this thread.
    container.Unlock();
    container.Unlock();
    std::promise<bool> taken;
    std::thread other([&] {
        std::lock_guard<ZEPContainer> guard(container);
        taken.set_value(true);
    });
    // If the lock were still held, the other thread would never finish and the test would hang on
    // this join. The expectation after it can only be reached once the lock was taken.
    other.join();
    EXPECT_TRUE(taken.get_future().get());
}

} // namespace
