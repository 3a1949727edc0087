// A translate widget drawn offscreen: its red, green and blue arrows at their projected tips, and
// at the moved ones once a drag moved the widget; the drag indicator's trail and highlighted box
// only while the drag lasts.

#include "zep/interaction/ZEPIllustrator.h"
#include "zep/interaction/ZEPIndicator.h"
#include "zep/interaction/ZEPTranslateWidget.h"
#include "zep/scene/ZEPComposite.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/tests/WidgetDragDriver.h"
#include "zep/tests/gl/OffscreenRenderer.h"

#include <osg/MatrixTransform>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

using namespace ZEP;
using zepgltest::clearColour;
using zepgltest::OffscreenRenderer;
using zepgltest::Rgb;

namespace {

// Moves the widget's owner as a language widget moves its target, at the release.
class MoveAtRelease : public ZEPObserver {
public:
    explicit MoveAtRelease(ZEPCompositeObject& owner) : m_owner(owner) {}
    void Notify(ZEPSubject* subject) override {
        auto* widget = dynamic_cast<ZEPTranslateWidget*>(subject);
        if (widget == nullptr || widget->GetState() != ZEPWidget::Released)
            return;
        moved += widget->GetDragTranslation();
        widget->CorrectDragTranslation(widget->GetDragTranslation(), false);
        m_owner.GetTransform()->setMatrix(osg::Matrixd::translate(moved));
        m_owner.SetPosition(moved);
    }
    Vec3d moved{0.0, 0.0, 0.0};

private:
    ZEPCompositeObject& m_owner;
};

class WidgetRender : public ::testing::Test {
protected:
    void SetUp() override {
        auto root = std::make_unique<ZEPComposite>(&container, nullptr, false, false);
        model = new ZEPComposite(&container, root.get(), false, false);
        root->AddChild(model);
        owner = new ZEPComposite(&container, model, false, false);
        model->AddChild(owner);
        ZEPCompositeObject* rootObject = root.get();
        container.SetRoots(std::move(root), model, nullptr);
        container.SetCurrentView(InteractiveView);
        // Handles three units long whatever the camera.
        auto widget = std::make_unique<ZEPTranslateWidget>(
            &container, owner, TranslateSettings{true, true, true, true, true, true, true}, 3.0, 3.0);
        translate = widget.get();
        owner->AddWidget(std::move(widget));
        rootNode = container.AttachRootNode();
        rootObject->SetCurrentView(InteractiveView);
        container.SetRebuildGeometry(true);
        driver.Frame(nullptr, true);
    }
    void TearDown() override { container.ClearScene(); }

    void Render() {
        renderer.Render(rootNode, driver.Camera()->getViewMatrix(), driver.Camera()->getProjectionMatrix());
    }
    // The pixels of the 5 x 5 square around a world point's window point.
    std::vector<Rgb> Around(const Vec3d& world, int half = 2) const {
        const osg::Vec3d window = driver.WindowPoint(world);
        std::vector<Rgb> pixels;
        for (int dx = -half; dx <= half; ++dx)
            for (int dy = -half; dy <= half; ++dy)
                pixels.push_back(renderer.Pixel(static_cast<int>(std::floor(window.x())) + dx,
                                                static_cast<int>(std::floor(window.y())) + dy));
        return pixels;
    }
    // Some pixel there is mostly of the channel (lit from the eye, a specular spot may whiten part
    // of a shape and a surface seen at a grazing angle darkens: the z head looks at the eye).
    bool ShowsChannel(const Vec3d& world, int channel) const {
        for (const Rgb& p : Around(world)) {
            bool dominant = p[static_cast<std::size_t>(channel)] > 70;
            for (int other = 0; other < 3; ++other)
                if (other != channel)
                    dominant = dominant &&
                               p[static_cast<std::size_t>(other)] + 50 < p[static_cast<std::size_t>(channel)];
            if (dominant)
                return true;
        }
        return false;
    }
    std::string Dump(const Vec3d& world) const {
        std::string text;
        for (const Rgb& p : Around(world))
            text += std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + " ";
        return text;
    }
    bool AllClear(const Vec3d& world, int half = 2) const {
        for (const Rgb& p : Around(world, half))
            if (p != clearColour)
                return false;
        return true;
    }
    // The centroids of the arrow heads (0.91 of the three-unit handles) around a position.
    static Vec3d Head(const Vec3d& at, int axis) {
        Vec3d head = at;
        head[axis] += 3.0 * (0.91 + 0.03 * 0.25);
        return head;
    }

    ZEPContainer container;
    ZEPComposite* model = nullptr;
    ZEPComposite* owner = nullptr;
    ZEPTranslateWidget* translate = nullptr;
    osg::Node* rootNode = nullptr;
    zeptest::WidgetDragDriver driver{container, 20.0f, 320, 240};
    OffscreenRenderer renderer{320, 240};
};

} // namespace

TEST_F(WidgetRender, TheArrowsShowAtTheirTipsAndTheDragFeedbackOnlyDuringTheDrag) {
    MoveAtRelease observer(*owner);
    translate->AddObserver(&observer);
    Render();
    const Vec3d origin(0, 0, 0);
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_TRUE(ShowsChannel(Head(origin, axis), axis)) << axis << ": " << Dump(Head(origin, axis));
    EXPECT_TRUE(AllClear(Vec3d(-2, -2, 0)));

    // During a drag on the xy corner by (1, 0.5, 0): the trail from the start to the pointer and
    // the highlighted box over the corner, at the pointer.
    const Vec3d offset(1, 0.5, 0);
    ASSERT_TRUE(driver.Press(translate, translate->GetHandle(3), driver.WindowPoint(origin)));
    ASSERT_TRUE(driver.DragTo(driver.WindowPoint(offset)));
    driver.Frame();
    Render();
    const Vec3d trailMiddle = offset * 0.5;
    EXPECT_FALSE(AllClear(trailMiddle, 1)) << "the trail";
    const Vec3d box = offset + Vec3d(0.85, 0.85, 0) * 3.0;
    EXPECT_FALSE(AllClear(box, 4)) << "the highlighted box";

    // After the release the widget stands at the moved point: the arrows there, none at the old
    // tips, no trail and no box.
    driver.Release();
    driver.Frame();
    Render();
    EXPECT_NEAR((observer.moved - offset).length(), 0.0, 1e-5);
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_TRUE(ShowsChannel(Head(observer.moved, axis), axis)) << axis;
    EXPECT_TRUE(AllClear(Head(origin, 0))) << "no arrow at the old x tip";
    EXPECT_TRUE(AllClear(trailMiddle, 1));
    // The corner's own grip stands where the highlighted box stood; the box itself is gone.
    EXPECT_FALSE(translate->GetTranslateIndicator()->IsVisible(InteractiveView));
}
