// Picking in the scene of a loaded model: the model's folders mirrored with ZEP::BuildScene, a
// sphere drawn into the scene object of each of three folders, and a pick at each sphere's
// projected centre that leads back to the sphere, to the composite of its folder and to that
// folder's complete name. The model is loaded through the language core alone (plain folders and
// values), as the scene layer stands below the standard library.

#include "Kivlang/KivFolder.h"
#include "Kivlang/tests/ModelTextTestSupport.h"
#include "zep/interaction/ZEPSceneBuild.h"
#include "zep/primitives/ZEPPrimitiveSphere.h"
#include "zep/scene/OSGLinkGeode.h"
#include "zep/scene/ZEPComposite.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/tests/gl/OffscreenRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace ZEP;
using zepgltest::Glowing;
using zepgltest::OffscreenRenderer;
using zepgltest::Rgb;

namespace {

// Plain folders draw nothing, so BuildScene mirrors no member of theirs on its own: each folder
// on the path from `root` to `path` ("Arm.Hand") gets its scene object from BuildScene under its
// owner's, as a drawing inside it would have brought about. Answers the last one's composite.
ZEPComposite* MirrorPath(KivFolder& root, std::string_view path, ZEPContainer& container) {
    auto* owner = dynamic_cast<ZEPComposite*>(root.GetSceneComposite());
    KivFolder* folder = &root;
    for (std::string_view rest = path; owner != nullptr && !rest.empty();) {
        const std::string_view name = rest.substr(0, rest.find('.'));
        rest.remove_prefix(std::min(rest.size(), name.size() + 1));
        KivObject* member = folder->FindByPath(name);
        if (member == nullptr || !member->IsFolder())
            return nullptr;
        folder = static_cast<KivFolder*>(member);
        if (folder->GetSceneComposite() == nullptr)
            owner->AddChild(BuildScene(*folder, &container, owner, folder->GetSceneFlag()));
        owner = dynamic_cast<ZEPComposite*>(folder->GetSceneComposite());
    }
    return owner;
}

// One sphere of the scene: the folder whose composite holds it, where it stands and its colour.
struct Placed {
    const char* folder; // below Main; "" for Main itself
    Vec3d centre;
    Vec3d colour;
    const char* completeName;
};
const Placed placements[] = {
    {"Arm.Hand", Vec3d(0.3, 0.2, 0), Vec3d(1, 1, 0), "Main.Arm.Hand"},
    {"Arm", Vec3d(-0.4, -0.2, 0), Vec3d(0, 1, 0), "Main.Arm"},
    {"", Vec3d(-0.3, 0.5, 0), Vec3d(1, 0, 1), "Main"},
};

class ModelPick : public modeltest::StartedTest {
protected:
    void SetUp() override {
        StartedTest::SetUp();
        model = std::make_unique<modeltest::ParsedModel>("");
        ASSERT_TRUE(model->LoadFile(std::string(KIVANO_TEST_DATA_DIR) + "/arm.kiv"));
        const auto error = model->Construct();
        ASSERT_FALSE(error.has_value()) << error->ToString();
        try {
            model->LinkAndEvaluate();
        } catch (const AUsrIO::AStdUsrMsg& message) {
            FAIL() << message.ToString();
        }

        container.SetCurrentView(1);
        auto root = std::make_unique<ZEPComposite>(&container, nullptr, false, false);
        ZEPObject* mainScene = BuildScene(model->Root(), &container, root.get(), false);
        root->AddChild(mainScene);
        mainComposite = dynamic_cast<ZEPComposite*>(mainScene);
        ASSERT_NE(mainComposite, nullptr);
        // Nothing in the model draws: its folders are not mirrored until something of theirs is.
        EXPECT_TRUE(mainComposite->GetChildren().empty());
        EXPECT_EQ(mainComposite->GetObject(), &model->Root());

        for (const Placed& placed : placements) {
            ZEPComposite* owner = MirrorPath(model->Root(), placed.folder, container);
            ASSERT_NE(owner, nullptr) << placed.folder;
            auto* sphere = new ZEPPrimitiveSphere(&container, owner, true);
            sphere->SetPosition(placed.centre);
            sphere->SetSize(0.1);
            sphere->SetMaterial(Glowing(placed.colour), 1, 0);
            owner->AddChild(sphere);
            spheres.push_back(sphere);
        }
        ZEPCompositeObject* rootObject = root.get();
        container.SetRoots(std::move(root), mainComposite, nullptr);
        rootObject->SetCurrentView(1);
        container.UpdateRoot(true, true, true);
        rootNode = container.AttachRootNode();
        ASSERT_NE(rootNode, nullptr);
    }
    void TearDown() override {
        container.ClearScene();
        model.reset();
        StartedTest::TearDown();
    }

    // The linked scene object of the first link geode on the path; null when there is none.
    static ZEPPrimitive* PickedPrimitive(const std::vector<osg::Node*>& path) {
        for (osg::Node* node : path)
            if (auto* geode = dynamic_cast<OSGLinkGeode*>(node))
                return geode->GetLinkedObject();
        return nullptr;
    }

    OffscreenRenderer renderer{320, 240};
    const osg::Matrixd view =
        osg::Matrixd::lookAt(osg::Vec3d(0, 0, 5), osg::Vec3d(0, 0, 0), osg::Vec3d(0, 1, 0));
    const osg::Matrixd projection = osg::Matrixd::perspective(30.0, 320.0 / 240.0, 1.0, 20.0);
    std::unique_ptr<modeltest::ParsedModel> model;
    ZEPContainer container;
    ZEPComposite* mainComposite = nullptr;
    std::vector<ZEPPrimitiveSphere*> spheres;
    osg::Node* rootNode = nullptr;
};

TEST_F(ModelPick, APickAtEachSphereLeadsToTheFolderItIsDrawnIn) {
    renderer.Render(rootNode, view, projection);
    for (std::size_t i = 0; i < std::size(placements); ++i) {
        const Placed& placed = placements[i];
        SCOPED_TRACE(placed.completeName);
        const KivObject* folder =
            *placed.folder == '\0' ? &model->Root() : model->Root().FindByPath(placed.folder);
        ASSERT_NE(folder, nullptr);

        const osg::Vec3d centre = renderer.WindowPoint(placed.centre);
        const Rgb expected{static_cast<std::uint8_t>(255 * placed.colour.x()),
                           static_cast<std::uint8_t>(255 * placed.colour.y()),
                           static_cast<std::uint8_t>(255 * placed.colour.z())};
        EXPECT_EQ(renderer.Pixel(static_cast<int>(std::floor(centre.x())),
                                 static_cast<int>(std::floor(centre.y()))),
                  expected);

        ZEPPrimitive* picked = PickedPrimitive(renderer.Pick(centre.x(), centre.y()));
        ASSERT_NE(picked, nullptr);
        EXPECT_EQ(picked, spheres[i]);
        ZEPCompositeObject* link = container.FindLinkOf(picked);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link, static_cast<const KivFolder*>(folder)->GetSceneComposite());
        EXPECT_EQ(dynamic_cast<ZEPComposite*>(link)->GetObject(), folder);
        EXPECT_EQ(picked->GetLinkedName(picked, 0, 0, centre, 0), placed.completeName);
    }
    // Beside every sphere the pick hits nothing.
    EXPECT_TRUE(renderer.Pick(5, 5).empty());
}

} // namespace
