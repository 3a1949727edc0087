// A worker thread changes a scene step after step while the test thread runs the frame passes
// and reads the tree, each under the scene lock. Built with ThreadSanitizer
// (-DKIVANO_SANITIZE=thread) this shows that the lock covers every access of both sides.

#include "zep/ZEPComposite.h"
#include "zep/ZEPContainer.h"
#include "zep/ZEPFrameUpdate.h"
#include "zep/tests/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

using namespace ZEP;
using namespace zeptest;

namespace {

constexpr int Steps = 500;
constexpr int Leaves = 8;

TEST(ZEPSceneLock, AWorkerStepsTheSceneWhileFramesReadIt) {
    ZEPContainer container;
    auto root = std::make_unique<ZEPCompositeObject>(&container, nullptr, false, false);
    auto* model = new ZEPComposite(&container, root.get(), false, false);
    auto* overlay = new ZEPCompositeObject(&container, root.get(), false, false);
    root->AddChild(model);
    root->AddChild(overlay);
    std::vector<TestLeaf*> leaves;
    for (int i = 0; i < Leaves; ++i) {
        auto* leaf = new TestLeaf(&container, model);
        leaf->spheres = {{Vec3d(i, 0, 0), 0.5, 0.0}};
        model->AddChild(leaf);
        leaves.push_back(leaf);
    }
    container.SetRoots(std::move(root), model, overlay);
    container.SetSceneBuilt(true);
    container.SetViewportPassEnabled(true);
    container.SetWidgetPassEnabled(true);
    container.AttachRootNode();

    std::atomic<bool> done{false};
    std::thread worker([&] {
        TestLeaf* extra = nullptr;
        for (int step = 1; step <= Steps; ++step) {
            {
                std::lock_guard<ZEPContainer> lock(container);
                for (int i = 0; i < Leaves; ++i)
                    leaves[i]->spheres[0].centre = Vec3d(i, 0.01 * step, 0);
                model->SetVisible(step % 2 == 0, 1, 0);
                model->SetOpacity(1.0 - 0.001 * step, 1, 0);
                if (extra != nullptr) {
                    model->RemoveChild(extra);
                    extra = nullptr;
                } else {
                    extra = new TestLeaf(&container, model);
                    extra->spheres = {{Vec3d(0, 0, 1), 0.25, 0.0}};
                    model->AddChild(extra);
                    model->AttachPendingChildren();
                }
                container.SetSceneChanged(true);
            }
            UpdateSceneAfterStep(container);
        }
        done = true;
    });

    int frames = 0;
    FrameRequest request;
    while (!done) {
        request.camera.eyePosition = Vec3d(0, 0, 5.0 + (frames % 7));
        RunFramePasses(container, request);
        std::lock_guard<ZEPContainer> lock(container);
        const std::vector<BoundingSphere> spheres = model->GetBoundingSpheres(false, 0);
        EXPECT_TRUE(spheres.size() == Leaves || spheres.size() == Leaves + 1) << spheres.size();
        ViewState state;
        model->GetViewState(state);
        model->IsVisible(1);
        container.FindLinkOf(leaves[0]);
        container.SelectObject(leaves[frames % Leaves], 2, 0);
        container.ClearSelection();
        ++frames;
    }
    worker.join();

    std::lock_guard<ZEPContainer> lock(container);
    // The last step: even, so shown; with no extra leaf (added on odd steps, removed on even).
    EXPECT_EQ(model->GetChildren().size(), static_cast<std::size_t>(Leaves));
    EXPECT_TRUE(leaves[3]->IsVisible(1));
    EXPECT_EQ(leaves[3]->GetViewRecord(1).opacity, 1.0 - 0.001 * Steps);
    model->InvalidateBoundingSpheres();
    const std::vector<BoundingSphere> spheres = model->GetBoundingSpheres(false, 0);
    ASSERT_EQ(spheres.size(), static_cast<std::size_t>(Leaves));
    // 0.01 * 500: one product, within an ulp of 5.
    EXPECT_NEAR(spheres[3].centre.y(), 5.0, 1e-12);
}

} // namespace
