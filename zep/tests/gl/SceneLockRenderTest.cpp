// A worker thread steps a scene (moving spheres, refilling a tube, changing view 1, adding and
// removing a leaf) while the test thread runs the frame passes, renders offscreen frames and
// picks, each under the scene lock. Built with ThreadSanitizer (scripts/test-tsan) this shows that
// the lock covers the worker's changes and the frames' reads of our scene objects.

#include "zep/primitives/ZEPPLine3D.h"
#include "zep/primitives/ZEPPrimitiveSphere.h"
#include "zep/scene/ZEPComposite.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPFrameUpdate.h"
#include "zep/tests/gl/OffscreenRenderer.h"

#include <osg/Node>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

using namespace ZEP;
using zepgltest::OffscreenRenderer;

namespace {

// Stresses the container's lock with two threads on one scene, then checks the state the last step
// leaves. The scene is built before the worker starts, so its setup takes no lock; from then on
// the threads meet only through the container's lock and an atomic flag that ends the frame loop.
// The checks after the join work out positions and child counts from the step count, so changing
// it means changing them too.
constexpr int Steps = 500;
constexpr int Spheres = 6;

TEST(ZEPSceneLockRender, AWorkerStepsTheSceneWhileFramesRenderAndPick) {
    OffscreenRenderer renderer(320, 240);
    ZEPContainer container;
    container.SetCurrentView(1);
    auto root = std::make_unique<ZEPCompositeObject>(&container, nullptr, false, false);
    auto* model = new ZEPComposite(&container, root.get(), false, false);
    root->AddChild(model);
    std::vector<ZEPPrimitiveSphere*> spheres;
    for (int i = 0; i < Spheres; ++i) {
        auto* sphere = new ZEPPrimitiveSphere(&container, model, true);
        sphere->SetSize(0.05);
        model->AddChild(sphere);
        spheres.push_back(sphere);
    }
    auto* tube = new ZEPPLine3D(&container, model, 0, true);
    model->AddChild(tube);
    // Ownership of the root moves to the container here, so later code reaches it through
    // GetRoot(); the raw model pointer stays in use on both threads.
    container.SetRoots(std::move(root), model, nullptr);
    container.GetRoot()->SetCurrentView(1);
    osg::ref_ptr<osg::Node> rootNode = container.AttachRootNode();
    const osg::Matrixd view =
        osg::Matrixd::lookAt(osg::Vec3d(0, 0, 5), osg::Vec3d(0, 0, 0), osg::Vec3d(0, 1, 0));
    const osg::Matrixd projection = osg::Matrixd::perspective(30.0, 320.0 / 240.0, 1.0, 20.0);

    std::atomic<bool> done{false};
    std::thread worker([&] {
        // Null while the extra sphere is out of the scene: odd steps add it, even steps remove it.
        ZEPPrimitiveSphere* extra = nullptr;
        for (int step = 1; step <= Steps; ++step) {
            {
                // The braces end the lock before UpdateSceneAfterStep is called, which leaves the
                // frame loop a chance to run between steps.
                std::lock_guard<ZEPContainer> lock(container);
                for (int i = 0; i < Spheres; ++i)
                    spheres[i]->SetPosition(Vec3d(-0.5 + 0.2 * i, 0.001 * step, 0));
                tube->ClearPoints();
                for (int k = 0; k < 3; ++k)
                    tube->AppendPoint(Vec3d(-0.5 + 0.5 * k, 0.5, 0.001 * step * k), 0.05, Vec3d(1, 0, 0));
                // Six spheres keep index and step equally odd or even: step 7 hides sphere 1, step
                // 8 shows sphere 2. So odd spheres only get hidden and even ones only shown.
                spheres[step % Spheres]->SetVisible(step % 2 == 0, 1, 0);
                model->SetOpacity(step % 3 == 0 ? 0.5 : 1.0, 1, 0);
                if (extra != nullptr) {
                    model->RemoveChild(extra);
                    extra = nullptr;
                } else {
                    extra = new ZEPPrimitiveSphere(&container, model, true);
                    extra->SetPosition(Vec3d(0, -0.5, 0));
                    extra->SetSize(0.05);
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
    // The same eye point as in the view matrix above; change both together.
    request.camera.eyePosition = Vec3d(0, 0, 5);
    request.camera.heightToDistance = 0.5;
    while (!done) {
        std::lock_guard<ZEPContainer> lock(container);
        RunFramePasses(container, request);
        renderer.Render(rootNode.get(), view, projection);
        // The results here and of the pick are dropped: the calls are made for their reads while
        // the worker is active.
        model->GetBoundingSpheres(true, 0);
        ViewState state;
        model->GetViewState(state);
        const osg::Vec3d centre = renderer.WindowPoint(Vec3d(-0.5, 0, 0));
        renderer.Pick(centre.x(), centre.y());
        ++frames;
    }
    // Must come before the locals the worker captured by reference go away; a std::thread
    // destroyed unjoined ends the program.
    worker.join();
    // Without one frame during the steps the run would have shown nothing about the lock.
    EXPECT_GT(frames, 0);

    // After the last (even) step: sphere 2 shown at its place, the extra sphere gone.
    std::lock_guard<ZEPContainer> lock(container);
    // Six spheres and the tube: 7.
    EXPECT_EQ(model->GetChildren().size(), static_cast<std::size_t>(Spheres + 1));
    renderer.Render(rootNode.get(), view, projection);
    // Sphere 2 ends here too: x = -0.5 + 0.2 * 2 = -0.1, y = 0.001 * 500 = 0.5.
    const osg::Vec3d centre = renderer.WindowPoint(Vec3d(-0.1, 0.5, 0));
    EXPECT_NE(renderer.Pixel(static_cast<int>(centre.x()), static_cast<int>(centre.y())),
              (std::array<std::uint8_t, 3>{230, 230, 240})); // the tube is drawn there
}

} // namespace
