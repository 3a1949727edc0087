// The scene builders on a loaded model: the model scene mirrors every folder that draws
// something with a composite linked to it (and no other), under a model root linked to "Main",
// beside the hidden viewing aids; the single-object scene mirrors one folder and has the zoom
// box; the view history names the mirrored folders by their complete names.

#include "KivModelLib/tests/MechTestSupport.h"

#include "zep/interaction/ZEPGlobalRef.h"
#include "zep/interaction/ZEPPivotPoint.h"
#include "zep/interaction/ZEPSceneBuild.h"
#include "zep/interaction/ZEPTrackball.h"
#include "zep/interaction/ZEPViewAids.h"
#include "zep/interaction/ZEPZoomBox.h"
#include "zep/primitives/ZEPProjectionOverlayText.h"
#include "zep/scene/ZEPComposite.h"
#include "zep/scene/ZEPContainer.h"

#include <string>
#include <vector>

namespace {

using namespace ZEP;

class ModelSceneBuildTest : public mechtest::MechAppTest {
protected:
    void SetUp() override {
        MechAppTest::SetUp();
        ASSERT_FALSE(Load(CopyFixture("scene_build.kiv")).has_value()) << log.Text();
    }
    KivFolder* Folder(const char* path) { return dynamic_cast<KivFolder*>(Find(path)); }
};

// Every member folder below `folder`, depth first in member order.
void CollectFolders(KivFolder& folder, std::vector<KivFolder*>& folders) {
    for (KivObject* member : folder.GetMembers()) {
        if (!member->IsFolder())
            continue;
        auto* memberFolder = static_cast<KivFolder*>(member);
        folders.push_back(memberFolder);
        CollectFolders(*memberFolder, folders);
    }
}

// The complete names of the folders below `folder` whose scene objects the view history keeps:
// those that are no part of their owner's drawing, depth first in member order.
void CollectHistoryNames(KivFolder& folder, std::vector<std::string>& names) {
    for (KivObject* member : folder.GetMembers()) {
        if (!member->IsFolder())
            continue;
        auto* memberFolder = static_cast<KivFolder*>(member);
        ZEPObject* scene = memberFolder->GetSceneComposite();
        if (scene == nullptr || scene->IsPart())
            continue;
        names.push_back(KivObject::GetCompleteName(memberFolder));
        CollectHistoryNames(*memberFolder, names);
    }
}

// The names of a view state and of all below it, depth first.
void CollectNames(const ViewState& state, std::vector<std::string>& names) {
    names.push_back(state.name);
    for (const ViewState& child : state.children)
        CollectNames(child, names);
}

TEST_F(ModelSceneBuildTest, MirrorsEveryFolderThatDrawsUnderTheMainFolderBesideTheAids) {
    ZEPContainer container;
    container.SetCurrentView(1);
    ASSERT_TRUE(BuildModelScene(&container, &app->GetMainFolder()));

    KivFolder& main = app->GetMainFolder();
    auto* model = dynamic_cast<ZEPComposite*>(container.GetModelRoot());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetObject(), &main);
    EXPECT_EQ(main.GetSceneComposite(), model);
    EXPECT_EQ(model->GetParent(), container.GetRoot());

    // Every folder with drawables has a composite linked to it under its owner's; the others none.
    std::vector<KivFolder*> folders;
    CollectFolders(main, folders);
    int drawing = 0;
    for (KivFolder* folder : folders) {
        const std::string name = KivObject::GetCompleteName(folder);
        SCOPED_TRACE(name);
        ZEPObject* scene = folder->GetSceneComposite();
        if (folder->CountSceneObjects() <= 0) {
            EXPECT_EQ(scene, nullptr);
            continue;
        }
        ++drawing;
        const auto* link = dynamic_cast<const ZEPLink*>(scene);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->GetObject(), folder);
        EXPECT_EQ(scene->GetContainer(), &container);
    }
    EXPECT_GE(drawing, 6); // Legs, Thigh, Knee, Arms, Forearm, Wrist and their drawings
    for (const char* path :
         {"Legs", "Legs.Thigh", "Legs.Thigh.Knee", "Arms", "Arms.Forearm", "Arms.Forearm.Wrist"})
        EXPECT_NE(Folder(path)->GetSceneComposite(), nullptr) << path;
    EXPECT_EQ(Folder("Settings")->GetSceneComposite(), nullptr);
    EXPECT_EQ(Folder("Legs.Thigh")->GetSceneComposite()->GetParent(), Folder("Legs")->GetSceneComposite());
    EXPECT_EQ(Folder("Legs")->GetSceneComposite()->GetParent(), model);
    EXPECT_EQ(model->GetChildren().size(), 2u);

    // The aids, hidden in view 1; no zoom box in the model scene.
    ASSERT_NE(ZEPViewAids::Of(container), nullptr);
    const OverlayObjects& aids = ZEPViewAids::Of(container)->GetObjects();
    ASSERT_NE(aids.overlayText, nullptr);
    ASSERT_NE(aids.globalRef, nullptr);
    ASSERT_NE(aids.pivotPoint, nullptr);
    ASSERT_NE(aids.trackball, nullptr);
    EXPECT_EQ(aids.zoomBox, nullptr);
    for (ZEPObject* aid :
         std::initializer_list<ZEPObject*>{aids.overlayText, aids.globalRef, aids.pivotPoint, aids.trackball})
        EXPECT_FALSE(aid->IsVisible(1));
    EXPECT_EQ(container.GetOverlayRoot()->GetChildren().size(), 4u);
    EXPECT_NE(container.AttachRootNode(), nullptr);

    // The view history's names are the complete names of the mirrored folders, in member order.
    std::vector<std::string> expectedNames{"Main"};
    CollectHistoryNames(main, expectedNames);
    EXPECT_GE(expectedNames.size(), 7u);
    ViewState state;
    model->GetViewState(state);
    std::vector<std::string> names;
    CollectNames(state, names);
    EXPECT_EQ(names, expectedNames);
    container.PushViewState();
    ASSERT_EQ(container.GetHistorySize(), 1u);
    EXPECT_EQ(container.GetHistoryEntry(0).name, "Main");
}

class SceneQuestionTest : public mechtest::MechAppTest {};

// The build asks each folder whether its subtree draws anything: the answer is the count's
// (CountSceneObjects above 0) for every folder of models that hold every kind of drawing, asked
// first of the main folder as the load left it, then of every folder below it.
TEST_F(SceneQuestionTest, WhetherAFolderDrawsAnythingIsWhatItsCountSays) {
    const char* const models[] = {
        "scene_build.kiv",    "drawings.kiv",        "joint_drawings.kiv",       "measure_drawings.kiv",
        "force_drawings.kiv", "line_drawings.kiv",   "pline_drawings.kiv",       "node_drawings.kiv",
        "frame_drawings.kiv", "family_drawings.kiv", "force_joint_drawings.kiv", "point_clouds.kiv"};
    for (const char* name : models) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(Load(CopyFixture(name)).has_value()) << log.Text();
        KivFolder& main = app->GetMainFolder();
        EXPECT_EQ(main.DrawsAnything(), main.CountSceneObjects() > 0);
        std::vector<KivFolder*> folders;
        CollectFolders(main, folders);
        int drawing = 0, notDrawing = 0;
        for (KivFolder* folder : folders) {
            SCOPED_TRACE(KivObject::GetCompleteName(folder));
            const bool draws = folder->CountSceneObjects() > 0;
            EXPECT_EQ(folder->DrawsAnything(), draws);
            ++(draws ? drawing : notDrawing);
        }
        // Both answers occur in every model.
        EXPECT_GT(drawing, 0);
        EXPECT_GT(notDrawing, 0);
    }
}

TEST_F(ModelSceneBuildTest, ObjectSceneMirrorsOneFolderWithTheZoomBoxAndNoGlobalReference) {
    ZEPContainer container;
    container.SetCurrentView(1);
    KivFolder* legs = Folder("Legs");
    ASSERT_TRUE(BuildObjectScene(&container, legs));
    auto* model = dynamic_cast<ZEPComposite*>(container.GetModelRoot());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetObject(), nullptr);
    ASSERT_EQ(model->GetChildren().size(), 1u);
    EXPECT_EQ(model->GetChildren()[0], legs->GetSceneComposite());
    EXPECT_NE(Folder("Legs.Thigh.Knee")->GetSceneComposite(), nullptr);
    EXPECT_EQ(Folder("Arms")->GetSceneComposite(), nullptr);
    ASSERT_NE(ZEPViewAids::Of(container), nullptr);
    const OverlayObjects& aids = ZEPViewAids::Of(container)->GetObjects();
    EXPECT_EQ(aids.globalRef, nullptr);
    ASSERT_NE(aids.zoomBox, nullptr);
    EXPECT_FALSE(aids.zoomBox->IsVisible(1));
    EXPECT_EQ(container.GetOverlayRoot()->GetChildren().size(), 4u);
}

} // namespace
