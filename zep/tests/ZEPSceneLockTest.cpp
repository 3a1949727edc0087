// A worker thread changes a scene step after step while the test thread runs the frame passes
// and reads the tree, each under the scene lock. Built with ThreadSanitizer
// (-DKIVANO_SANITIZE=thread) this shows that the lock covers every access of both sides.

#include "zep/primitives/ZEPPLine3D.h"
#include "zep/primitives/ZEPPrimitiveSphere.h"
#include "zep/scene/ZEPComposite.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPFrameUpdate.h"
#include "zep/tests/ModelDrawingTestSupport.h"
#include "zep/tests/SceneTestSupport.h"

#include "Kivlang/ADataLock.h"
#include "Kivlang/ObjectMessages.h"
#include "core/AUsrMsg.h"

#include <osgUtil/IntersectionVisitor>
#include <osgUtil/LineSegmentIntersector>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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
    // The eyes the worker's steps saw, as the viewport-dependent objects (screen-sized glyphs and
    // labels) read the frame's camera while they update.
    std::vector<double> eyes;
    std::thread worker([&] {
        TestLeaf* extra = nullptr;
        for (int step = 1; step <= Steps; ++step) {
            {
                std::lock_guard<ZEPContainer> lock(container);
                eyes.push_back(container.GetCameraState().eyePosition.z());
                eyes.push_back(container.GetEyePosition().z());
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
    // No camera yet (0), or one that a frame stored whole (5 to 11).
    for (double eye : eyes)
        EXPECT_TRUE(eye == 0.0 || (eye >= 5.0 && eye <= 11.0 && eye == std::floor(eye))) << eye;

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

// The same with primitives: the worker moves spheres, refills a tube and changes view 1, the
// reader also picks through the OpenSceneGraph tree that the primitives own.
TEST(ZEPSceneLock, AWorkerMovesPrimitivesWhileFramesPickThem) {
    ZEPContainer container;
    container.SetCurrentView(1);
    auto root = std::make_unique<ZEPCompositeObject>(&container, nullptr, false, false);
    auto* model = new ZEPComposite(&container, root.get(), false, false);
    root->AddChild(model);
    std::vector<ZEPPrimitiveSphere*> spheres;
    for (int i = 0; i < Leaves; ++i) {
        auto* sphere = new ZEPPrimitiveSphere(&container, model, true);
        sphere->SetSize(0.2);
        sphere->SetPosition(Vec3d(i, 0, 0));
        model->AddChild(sphere);
        spheres.push_back(sphere);
    }
    auto* tube = new ZEPPLine3D(&container, model, 0, true);
    model->AddChild(tube);
    container.SetRoots(std::move(root), model, nullptr);
    container.GetRoot()->SetCurrentView(1);
    osg::ref_ptr<osg::Node> rootNode = container.AttachRootNode();

    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int step = 1; step <= Steps; ++step) {
            {
                std::lock_guard<ZEPContainer> lock(container);
                for (int i = 0; i < Leaves; ++i)
                    spheres[i]->SetPosition(Vec3d(i, 0.001 * step, 0));
                tube->ClearPoints();
                for (int k = 0; k < 4; ++k)
                    tube->AppendPoint(Vec3d(k, 0.5 + 0.001 * step, (k % 2) * 0.1), 0.05, Vec3d(1, 0, 0));
                spheres[step % Leaves]->SetVisible(step % 2 == 0, 1, 0);
                model->SetOpacity(step % 3 == 0 ? 0.5 : 1.0, 1, 0);
            }
            UpdateSceneAfterStep(container);
        }
        done = true;
    });

    int hits = 0;
    FrameRequest request;
    while (!done) {
        RunFramePasses(container, request);
        std::lock_guard<ZEPContainer> lock(container);
        model->GetBoundingSpheres(true, 0);
        ViewState state;
        model->GetViewState(state);
        osg::ref_ptr<osgUtil::LineSegmentIntersector> intersector =
            new osgUtil::LineSegmentIntersector(osg::Vec3d(2, 0, 5), osg::Vec3d(2, 0, -5));
        osgUtil::IntersectionVisitor visitor(intersector.get());
        rootNode->accept(visitor);
        hits += intersector->containsIntersections() ? 1 : 0;
    }
    worker.join();

    std::lock_guard<ZEPContainer> lock(container);
    EXPECT_EQ(tube->GetPointCount(), 4u);
    EXPECT_NEAR(spheres[2]->GetBoundingSpheres(false, 0).at(0).centre.y(), 0.001 * Steps, 1e-12);
    osg::ref_ptr<osgUtil::LineSegmentIntersector> intersector =
        new osgUtil::LineSegmentIntersector(osg::Vec3d(2, 0.5, 5), osg::Vec3d(2, 0.5, -5));
    osgUtil::IntersectionVisitor visitor(intersector.get());
    rootNode->accept(visitor);
    EXPECT_TRUE(intersector->containsIntersections()); // sphere 2 is shown after the last step
}

// A definition whose groups and actions the test gives; reading group `failAt` runs `fail`.
class ScriptedDefinition : public IModelViewDefinition {
public:
    bool IsHideAllFirst() const override { return false; }
    int CountDrawGroups() const override { return static_cast<int>(groups.size()); }
    std::vector<KivObject*> GetDrawGroupObjects(int group) override {
        if (group == failAt)
            fail();
        return groups.at(group);
    }
    std::vector<ModelViewAction> GetDrawGroupActions(int group) const override {
        return {ModelViewAction::Hide};
    }

    std::vector<std::vector<KivObject*>> groups;
    int failAt = -1;
    std::function<void()> fail;
};

// The worker applies a definition that fails at its second of three groups while the test thread
// runs frames. The first group stays hidden, the third is never reached, the failure is in the log
// and both locks are free again at once.
TEST(ZEPSceneLock, ADefinitionThatFailsHalfWayKeepsItsWorkAndLetsGoOfBothLocks) {
    struct FailureCase {
        const char* name;
        std::function<void(KivObject* where)> raise;
        std::vector<std::string> logged; // in this order
    };
    const FailureCase cases[] = {
        {"user message",
         [](KivObject* where) {
             throw KivErrorInObject_IncompleteCodedError(where, "The layer includes itself.", AUsrIO::Error);
         },
         {"Main.F1", "The layer includes itself.\n", "  Model View Definition\n"}},
        {"standard exception",
         [](KivObject*) { throw std::runtime_error("the group broke"); },
         {"Model View Definition", "the group broke", "Setting ModelView Definition failed."}},
        {"anything else",
         [](KivObject*) { throw 7; },
         {"Model View Definition", "Unknown error (*)", "Setting ModelView Definition failed."}},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        ModelScene scene;
        std::vector<ModelDrawing*> drawings;
        ScriptedDefinition definition;
        for (const char* name : {"F0", "F1", "F2"}) {
            KivFolder* folder = new DrawnFolder(scene.main.get(), name);
            drawings.push_back(new ModelDrawing(folder, "D"));
            definition.groups.push_back({folder});
        }
        scene.Build();
        definition.failAt = 1;
        definition.fail = [&c, &definition] { c.raise(definition.groups[1][0]); };

        ADataLock dataLock;
        std::atomic<bool> done{false};
        ::testing::internal::CaptureStdout();
        std::thread worker([&] {
            scene.container.ApplyModelViewDefinition(&definition, InteractiveView, &dataLock);
            done = true;
        });
        FrameRequest request;
        request.dataLock = &dataLock;
        while (!done)
            RunFramePasses(scene.container, request);
        worker.join();
        const std::string output = ::testing::internal::GetCapturedStdout();

        std::size_t at = 0;
        for (const std::string& text : c.logged) {
            at = output.find(text, at);
            ASSERT_NE(at, std::string::npos) << text << " in\n" << output;
        }
        bool sceneFree = false;
        bool dataFree = false;
        std::thread other([&] {
            sceneFree = scene.container.TryLock();
            dataFree = dataLock.try_lock();
            if (sceneFree)
                scene.container.Unlock();
            if (dataFree)
                dataLock.unlock();
        });
        other.join();
        EXPECT_TRUE(sceneFree);
        EXPECT_TRUE(dataFree);
        std::lock_guard<ZEPContainer> lock(scene.container);
        EXPECT_FALSE(drawings[0]->Scene().IsVisible(InteractiveView)) << "done before the failure";
        EXPECT_TRUE(drawings[2]->Scene().IsVisible(InteractiveView)) << "after the failure";
    }
}

// Work posted under the scene lock runs when the posting thread's outermost Unlock has freed the
// lock (another thread can take it then), in the order posted; posted without the lock, at once.
TEST(ZEPSceneLock, PostedWorkRunsOnceTheLockIsFree) {
    ZEPContainer container;
    std::vector<std::string> done;
    const auto freeElsewhere = [&container] {
        bool free = false;
        std::thread other([&] {
            if (container.TryLock()) {
                free = true;
                container.Unlock();
            }
        });
        other.join();
        return free;
    };
    container.Lock();
    container.Lock();
    container.RunWhenUnlocked([&] { done.push_back(freeElsewhere() ? "first, free" : "first, held"); });
    container.RunWhenUnlocked([&] { done.push_back("second"); });
    container.Unlock();
    EXPECT_TRUE(done.empty()) << "the lock is still held once";
    container.Unlock();
    EXPECT_EQ(done, (std::vector<std::string>{"first, free", "second"}));
    container.RunWhenUnlocked([&] { done.push_back("at once"); });
    EXPECT_EQ(done.back(), "at once");
    // Work posted by a task that took the lock again runs too.
    done.clear();
    {
        std::lock_guard<ZEPContainer> lock(container);
        container.RunWhenUnlocked([&] {
            std::lock_guard<ZEPContainer> again(container);
            container.RunWhenUnlocked([&] { done.push_back("nested"); });
        });
    }
    EXPECT_EQ(done, (std::vector<std::string>{"nested"}));
    // A failing task is logged and leaves the unlock and the tasks after it alone.
    done.clear();
    EXPECT_NO_THROW({
        std::lock_guard<ZEPContainer> lock(container);
        container.RunWhenUnlocked([] { throw std::runtime_error("the drag broke"); });
        container.RunWhenUnlocked([&] { done.push_back("after"); });
    });
    EXPECT_EQ(done, (std::vector<std::string>{"after"}));
    EXPECT_TRUE(container.TryLock());
    container.Unlock();
}

} // namespace
