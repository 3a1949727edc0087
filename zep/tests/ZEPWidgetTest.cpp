// The drag widgets in a scene without a window: the widget protocol, the handles (illustrators)
// and feedback indicators they make, the rotate and translate widgets' accumulation, picking of
// the handles through an intersection with the camera's rays, and drags driven in the pick
// handler's calling order.

#include "zep/interaction/OSGCircleProjector.h"
#include "zep/interaction/ZEPHandles.h"
#include "zep/interaction/ZEPIllustrator.h"
#include "zep/interaction/ZEPIndicator.h"
#include "zep/interaction/ZEPPlane.h"
#include "zep/interaction/ZEPRotateWidget.h"
#include "zep/interaction/ZEPTranslateWidget.h"
#include "zep/primitives/ZEPPLine2D.h"
#include "zep/primitives/ZEPPrimitiveCylinder.h"
#include "zep/primitives/ZEPPrimitiveShapes.h"
#include "zep/scene/OSGLinkGeode.h"
#include "zep/scene/ZEPComposite.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/tests/WidgetDragDriver.h"

#include <osg/MatrixTransform>
#include <osg/ShapeDrawable>
#include <osg/observer_ptr>
#include <osgUtil/IntersectionVisitor>
#include <osgUtil/LineSegmentIntersector>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace ZEP;
using zeptest::WidgetDragDriver;

namespace {

void ExpectNear(const Vec3d& got, const Vec3d& expected, double tolerance) {
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], expected[i], tolerance) << i;
}

void ExpectNear(const EulerParameters& got, const osg::Quat& expected, double tolerance) {
    // The same rotation: q or -q.
    const double sign =
        got[0] * expected.w() + got[1] * expected.x() + got[2] * expected.y() + got[3] * expected.z() < 0.0
            ? -1.0
            : 1.0;
    EXPECT_NEAR(sign * got[0], expected.w(), tolerance);
    EXPECT_NEAR(sign * got[1], expected.x(), tolerance);
    EXPECT_NEAR(sign * got[2], expected.y(), tolerance);
    EXPECT_NEAR(sign * got[3], expected.z(), tolerance);
}

// An observer that records the states it is told of and can act on the widget.
class RecordingObserver : public ZEPObserver {
public:
    void Notify(ZEPSubject* subject) override {
        auto* widget = dynamic_cast<ZEPWidget*>(subject);
        states.push_back(widget != nullptr ? widget->GetState() : -1);
        order.push_back(name);
        if (action)
            action(widget);
    }
    std::vector<int> states;
    std::vector<char>* orderLog = nullptr;
    std::vector<char> order;
    char name = 'a';
    std::function<void(ZEPWidget*)> action;
};

class WidgetScene : public ::testing::Test {
protected:
    void SetUp() override {
        auto root = std::make_unique<ZEPComposite>(&container, nullptr, false, false);
        model = new ZEPComposite(&container, root.get(), false, false);
        root->AddChild(model);
        owner = new ZEPComposite(&container, model, false, false);
        model->AddChild(owner);
        rootObject = root.get();
        container.SetRoots(std::move(root), model, nullptr);
        container.SetCurrentView(InteractiveView);
    }
    void TearDown() override { container.ClearScene(); }

    ZEPRotateWidget* AddRotate(const RotateSettings& settings, ZEPCompositeObject* on = nullptr,
                               double max = 5.0, double min = 0.0) {
        on = on != nullptr ? on : owner;
        auto widget = std::make_unique<ZEPRotateWidget>(&container, on, settings, max, min);
        ZEPRotateWidget* raw = widget.get();
        on->AddWidget(std::move(widget));
        return raw;
    }
    ZEPTranslateWidget* AddTranslate(const TranslateSettings& settings, ZEPCompositeObject* on = nullptr,
                                     double max = 5.0, double min = 0.0) {
        on = on != nullptr ? on : owner;
        auto widget = std::make_unique<ZEPTranslateWidget>(&container, on, settings, max, min);
        ZEPTranslateWidget* raw = widget.get();
        on->AddWidget(std::move(widget));
        return raw;
    }
    // Builds the nodes and runs a frame that updates everything.
    void Attach() {
        rootNode = container.AttachRootNode();
        driver.Camera()->addChild(rootNode);
        container.SetRebuildGeometry(true);
        driver.Frame(nullptr, true);
    }
    // What a ray through the window point hits first: the primitive and the drawable.
    std::pair<ZEPPrimitive*, osg::Drawable*> Pick(const osg::Vec3d& window) {
        osg::ref_ptr<osgUtil::LineSegmentIntersector> intersector =
            new osgUtil::LineSegmentIntersector(osgUtil::Intersector::WINDOW, window.x(), window.y());
        osgUtil::IntersectionVisitor visitor(intersector.get());
        driver.Camera()->accept(visitor);
        if (!intersector->containsIntersections())
            return {nullptr, nullptr};
        const osgUtil::LineSegmentIntersector::Intersection& hit = intersector->getFirstIntersection();
        for (auto node = hit.nodePath.rbegin(); node != hit.nodePath.rend(); ++node)
            if (auto* geode = dynamic_cast<OSGLinkGeode*>(*node))
                return {geode->GetLinkedObject(), hit.drawable.get()};
        return {nullptr, hit.drawable.get()};
    }

    ZEPContainer container;
    ZEPCompositeObject* rootObject = nullptr;
    ZEPComposite* model = nullptr;
    ZEPComposite* owner = nullptr;
    osg::Node* rootNode = nullptr;
    WidgetDragDriver driver{container};
};

const TranslateSettings allHandles{true, true, true, true, true, true, true};

} // namespace

// --- The widget protocol ----------------------------------------------------------------------

TEST_F(WidgetScene, TheProtocolEdgeCases) {
    ZEPWidget widget(&container, owner);
    ZEPIllustrator handle(&container, &widget, 1.0, 0.0, owner, false, true);
    EXPECT_TRUE(widget.AddIllustrator(&handle));
    EXPECT_FALSE(widget.AddIllustrator(&handle)) << "twice";
    EXPECT_EQ(widget.GetIllustrators().size(), 1u);

    // No observers: the state still follows the calls; a release without a press too.
    widget.Release(Vec3d(0, 0, 0));
    EXPECT_EQ(widget.GetState(), ZEPWidget::Released);
    EXPECT_FALSE(widget.IsDragging());
    widget.Press(Vec3d(0, 0, 0));
    EXPECT_EQ(widget.GetState(), ZEPWidget::Pressed);
    EXPECT_TRUE(widget.IsDragging());
    EXPECT_EQ(widget.Drag(Vec3d(1, 1, 1), Vec3d(2, 2, 2)), Vec3d(0, 0, 0));
    EXPECT_EQ(widget.GetState(), ZEPWidget::Dragged);
    widget.Reset();
    EXPECT_FALSE(widget.IsDragging());
    EXPECT_EQ(widget.GetState(), ZEPWidget::Dragged) << "a reset clears dragging only";

    // Local to world: the owner's group alone on top answers the identity; hung below a group,
    // the owner's transform's matrix (the topmost node's own transform never counts).
    ZEPComposite lone(&container, nullptr, false, false);
    lone.GetNode();
    lone.GetTransform()->setMatrix(osg::Matrixd::translate(7, 8, 9));
    ZEPWidget loneWidget(&container, &lone);
    EXPECT_TRUE(loneWidget.GetLocalToWorld().isIdentity());
    osg::ref_ptr<osg::Group> top = new osg::Group;
    top->addChild(lone.GetTransform());
    EXPECT_EQ(loneWidget.GetLocalToWorld(), osg::Matrixd::translate(7, 8, 9));
    EXPECT_EQ(loneWidget.GetWorldToLocal(), osg::Matrixd::translate(-7, -8, -9));
    ZEPWidget groupOnly(&container, &lone);
    top->removeChild(lone.GetTransform());
    lone.GetTransform()->removeChild(lone.GetGroup());
    EXPECT_TRUE(groupOnly.GetLocalToWorld().isIdentity()) << "the group is the topmost node: an empty path";
}

TEST_F(WidgetScene, ObserversHearEveryEventInTheOrderAdded) {
    ZEPTranslateWidget* widget = AddTranslate(allHandles);
    RecordingObserver first;
    RecordingObserver second;
    second.name = 'b';
    std::vector<char> order;
    first.action = [&](ZEPWidget*) { order.push_back('a'); };
    second.action = [&](ZEPWidget*) { order.push_back('b'); };
    widget->AddObserver(&first);
    widget->AddObserver(&second);
    widget->Press(Vec3d(0, 0, 0));
    widget->Drag(Vec3d(0, 0, 0), Vec3d(1, 0, 0));
    widget->Release(Vec3d(1, 0, 0));
    EXPECT_EQ(first.states, (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(second.states, (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(order, (std::vector<char>{'a', 'b', 'a', 'b', 'a', 'b'}));
}

// --- Drag widgets -----------------------------------------------------------------------------

TEST_F(WidgetScene, RotateWidgetEdgeCases) {
    // Rings about x and z only, per axis.
    RotateSettings settings;
    settings.perAxis = true;
    settings.axisEnabled = {true, false, true};
    settings.axisCodes = {0, 1, 2};
    ZEPRotateWidget* widget = AddRotate(settings);
    ASSERT_EQ(widget->GetAxisHandle(1), nullptr);
    ZEPRotateIllustrator* ringX = widget->GetAxisHandle(0);
    ZEPRotateIllustrator* ringZ = widget->GetAxisHandle(2);
    ASSERT_NE(ringX, nullptr);
    ASSERT_NE(ringZ, nullptr);
    EXPECT_EQ(ringX->GetKind(), 0);
    EXPECT_EQ(ringZ->GetKind(), 2);
    EXPECT_EQ(ringZ->GetAxisNumber(), 3);
    EXPECT_EQ(widget->GetFreeHandle(), nullptr) << "no free handle per axis";
    RecordingObserver observer;
    widget->AddObserver(&observer);
    bool usesWidgetFrame = false;
    const auto pick = [&](ZEPRotateIllustrator* ring) {
        widget->SetPickedIllustrator(ring);
        ASSERT_NE(dynamic_cast<OSGCircleProjector*>(widget->CreateProjector(nullptr, ring, usesWidgetFrame)),
                  nullptr);
    };
    const auto at = [](double angle) { return Vec3d(std::cos(angle), std::sin(angle), 0.0); };

    // Two steps of 0.1 rad after a press: dragAngle 0.2, increment 0.1, angle up by 0.2. The angle
    // of a step is the angle between two unit vectors, good to 1e-15.
    pick(ringZ);
    widget->Press(at(0.0));
    EXPECT_EQ(widget->Drag(at(0.0), at(0.1)), at(0.1));
    widget->Drag(at(0.1), at(0.2));
    EXPECT_EQ(widget->GetActiveAxis(), 3);
    EXPECT_NEAR(widget->GetAxisDragAngle(3), 0.2, 1e-15);
    EXPECT_NEAR(widget->GetAxisIncrement(3), 0.1, 1e-15);
    EXPECT_NEAR(widget->GetAxisAngle(3), 0.2, 1e-15);
    ExpectNear(widget->GetRotateIndicator()->GetRotation(), osg::Quat(0.2, Vec3d(0, 0, 1)), 1e-15);
    widget->Release(at(0.2));
    // A second press starts afresh from the grown angle.
    widget->Press(at(0.2));
    EXPECT_NEAR(widget->GetAxisAngleAtPress(3), 0.2, 1e-15);
    EXPECT_EQ(widget->GetAxisDragAngle(3), 0.0);
    // Against the ring's axis: a negative angle.
    widget->Drag(at(0.2), at(0.05));
    EXPECT_NEAR(widget->GetAxisIncrement(3), -0.15, 1e-15);
    EXPECT_NEAR(widget->GetAxisAngle(3), 0.05, 1e-15);
    widget->Release(at(0.05));

    // A ring with axis number 0 turns nothing, but the step is a step.
    ringX->SetAxisNumber(0);
    pick(ringX);
    widget->Press(Vec3d(0, 1, 0));
    observer.states.clear();
    const Vec3d current(0, std::cos(0.3), std::sin(0.3));
    EXPECT_EQ(widget->Drag(Vec3d(0, 1, 0), current), current);
    EXPECT_EQ(widget->GetState(), ZEPWidget::Dragged);
    EXPECT_EQ(observer.states, (std::vector<int>{3}));
    EXPECT_EQ(widget->GetAxisAngle(1), 0.0);
    EXPECT_NEAR(widget->GetAxisAngle(3), 0.05, 1e-15);
    widget->Release(current);

    // SetAxisAngles with ring 2 off: ring 3 turns by its own angle alone.
    widget->SetAxisAngles(0.3, 0.5, 0.7);
    ExpectNear(ringX->GetAxisRotation(), osg::Quat(0.3, Vec3d(1, 0, 0)), 1e-15);
    ExpectNear(ringZ->GetAxisRotation(), osg::Quat(0.7, Vec3d(0, 0, 1)), 1e-15);
    ExpectNear(widget->GetFrameIndicator()->GetRotation(), osg::Quat(0.7, Vec3d(0, 0, 1)), 1e-15);
    // All three on: ring 3 turns in the frame turned by rings 1 and 2 (osg order: own first).
    settings.axisEnabled = {true, true, true};
    ZEPRotateWidget* all = AddRotate(settings);
    all->SetAxisAngles(0.3, 0.5, 0.7);
    const osg::Quat q1(0.3, Vec3d(1, 0, 0));
    const osg::Quat q2 = osg::Quat(0.5, Vec3d(0, 1, 0)) * q1;
    ExpectNear(all->GetAxisHandle(2)->GetAxisRotation(), osg::Quat(0.7, Vec3d(0, 0, 1)) * q2, 1e-15);

    // Without per-axis angles SetAxisAngles changes nothing.
    ZEPRotateWidget* free = AddRotate(RotateSettings{});
    free->SetAxisAngles(0.3, 0.5, 0.7);
    for (int k = 0; k < 3; ++k)
        EXPECT_FALSE(free->GetAxisHandle(k)->HasAxisRotation()) << k;
    // Its rings accumulate one rotation: two steps about x give their product.
    free->SetPickedIllustrator(free->GetAxisHandle(0));
    free->CreateProjector(nullptr, free->GetAxisHandle(0), usesWidgetFrame);
    free->Press(Vec3d(0, 1, 0));
    free->Drag(Vec3d(0, 1, 0), Vec3d(0, std::cos(0.2), std::sin(0.2)));
    free->Drag(Vec3d(0, std::cos(0.2), std::sin(0.2)), Vec3d(0, std::cos(0.5), std::sin(0.5)));
    ExpectNear(free->GetDragRotation(), osg::Quat(0.5, Vec3d(1, 0, 0)), 1e-15);
    ExpectNear(free->GetLastIncrement(), osg::Quat(0.3, Vec3d(1, 0, 0)), 1e-15);
    EXPECT_EQ(free->GetActiveAxis(), 0);
    free->Reset();
    ExpectNear(free->GetRotation(), osg::Quat(), 0.0);
    free->Release(Vec3d(0, 1, 0));

    // Without a picked handle: the widget's own sphere projector, made once, in world
    // coordinates.
    usesWidgetFrame = false;
    osgManipulator::Projector* sphere = free->CreateProjector(nullptr, nullptr, usesWidgetFrame);
    EXPECT_NE(dynamic_cast<osgManipulator::SpherePlaneProjector*>(sphere), nullptr);
    EXPECT_TRUE(usesWidgetFrame);
    EXPECT_EQ(free->CreateProjector(nullptr, nullptr, usesWidgetFrame), sphere);
    EXPECT_EQ(free->GetProjector(), sphere);
}

TEST_F(WidgetScene, TranslateWidgetEdgeCases) {
    ZEPTranslateWidget* widget = AddTranslate(allHandles);
    for (int kind = 0; kind < 7; ++kind)
        ASSERT_NE(widget->GetHandle(kind), nullptr) << kind;
    RecordingObserver observer;
    widget->AddObserver(&observer);
    widget->Press(Vec3d(0, 0, 0));
    EXPECT_EQ(widget->Drag(Vec3d(0, 0, 0), Vec3d(1, 2, 0)), Vec3d(1, 2, 0));
    EXPECT_EQ(widget->GetLastIncrement(), Vec3d(1, 2, 0));
    EXPECT_EQ(widget->GetDragTranslation(), Vec3d(1, 2, 0));
    EXPECT_EQ(widget->GetTranslateIndicator()->GetOffset(), Vec3d(1, 2, 0));
    widget->Release(Vec3d(1, 2, 0));

    // An observer that corrects the step while it is notified shifts that step's answer.
    observer.action = [](ZEPWidget* w) {
        if (w->GetState() == ZEPWidget::Dragged)
            static_cast<ZEPTranslateWidget*>(w)->CorrectDragTranslation(Vec3d(1, 0, 0), true);
    };
    widget->Press(Vec3d(0, 0, 0));
    EXPECT_EQ(widget->Drag(Vec3d(0, 0, 0), Vec3d(1, 2, 0)), Vec3d(0, 2, 0));
    EXPECT_EQ(widget->GetDragTranslation(), Vec3d(0, 2, 0));
    EXPECT_EQ(widget->GetTranslation(), Vec3d(2, 4, 0));
    widget->Release(Vec3d(0, 2, 0));
    // A frame that moved between two steps: the previous point is taken into the new frame, so
    // that the step is what the pointer moved (the owner's transform stands for the widget's
    // frame; GetLocalToWorld is asked before each projection, as the pick handler does).
    observer.action = nullptr;
    container.AttachRootNode();
    widget->GetLocalToWorld();
    widget->Press(Vec3d(0, 0, 0));
    widget->GetLocalToWorld();
    widget->Drag(Vec3d(0, 0, 0), Vec3d(1, 0, 0));
    owner->GetTransform()->setMatrix(osg::Matrixd::translate(1, 0, 0)); // the handles followed
    widget->GetLocalToWorld();
    // The pointer moved on by 0.5 in the world: at 0.5 in the moved frame.
    EXPECT_EQ(widget->Drag(Vec3d(1, 0, 0), Vec3d(0.5, 0, 0)), Vec3d(0.5, 0, 0));
    EXPECT_EQ(widget->GetLastIncrement(), Vec3d(0.5, 0, 0));
    EXPECT_EQ(widget->GetDragTranslation(), Vec3d(1.5, 0, 0));
    widget->Release(Vec3d(0.5, 0, 0));
    owner->GetTransform()->setMatrix(osg::Matrixd::identity());
    widget->Reset();
    EXPECT_EQ(widget->GetTranslation(), Vec3d(0, 0, 0));

    // Constraint planes through the owner's position; kind 6 keeps the default plane. Each new
    // plane releases the one before (the widget owns it).
    owner->SetPosition(Vec3d(1, 2, 3));
    osg::observer_ptr<ZEPPlane> first = widget->CreateConstraintPlane(3);
    EXPECT_EQ(first->GetPlane().asVec4(), osg::Vec4d(0, 0, 1, -3));
    EXPECT_EQ(widget->GetCurrentDragPlane(), first.get());
    EXPECT_EQ(widget->CreateConstraintPlane(0)->GetPlane().asVec4(), osg::Vec4d(0, 1, 0, -2));
    EXPECT_FALSE(first.valid()) << "the replaced drag plane is released";
    EXPECT_EQ(widget->CreateConstraintPlane(6)->GetPlane().asVec4(), osg::Vec4d(0, 1, 0, 0));
    EXPECT_EQ(widget->GetDragPlane(nullptr, Vec3d(), Vec3d()), widget->GetCurrentDragPlane());

    // Without a picked handle: a new plane projector through the owner facing the camera.
    osg::ref_ptr<osg::View> view = new osg::View;
    view->getCamera()->setViewMatrixAsLookAt(Vec3d(1, 2, 10), Vec3d(1, 2, 3), Vec3d(0, 1, 0));
    bool usesWidgetFrame = false;
    auto* facing = dynamic_cast<osgManipulator::PlaneProjector*>(
        widget->CreateProjector(view.get(), nullptr, usesWidgetFrame));
    ASSERT_NE(facing, nullptr);
    EXPECT_TRUE(usesWidgetFrame);
    EXPECT_EQ(facing->getPlane().asVec4(), osg::Vec4d(0, 0, 1, -3));
}

// --- Illustrators -----------------------------------------------------------------------------

TEST_F(WidgetScene, IllustratorEdgeCases) {
    owner->SetPosition(Vec3d(1, 2, 3));
    ZEPRotateWidget* rotate =
        AddRotate(RotateSettings{{true, true, true}, true, false, {3, 3, 3}}, nullptr, 5.0, 0.5);
    ZEPTranslateWidget* translate = AddTranslate(allHandles, nullptr, 5.0, 0.5);
    container.SetPerspective(true);
    container.SetHeightToDistance(0.8);
    struct SizeCase {
        Vec3d eye;
        bool perspective;
        double size;
    };
    // 0.2 * distance * 0.8 within [0.5, 5]; orthographic views measure to the centre they look at.
    const SizeCase sizes[] = {{{1, 2, 13}, true, 1.6},
                              {{1, 2, 53}, true, 5.0},
                              {{1, 2, 4}, true, 0.5},
                              {{0, 0, 10}, false, 1.6},
                              {{9, 9, 10}, true, 0.2 * std::sqrt(64 + 49 + 49.0) * 0.8}};
    for (const SizeCase& c : sizes) {
        SCOPED_TRACE(c.size);
        container.SetEyePosition(c.eye);
        container.SetPerspective(c.perspective);
        container.SetLookAtCentre(Vec3d(0, 0, 0));
        owner->Update(true, false, false);
        EXPECT_NEAR(rotate->GetAxisHandle(0)->GetDrawSize(), c.size, 1e-14);
        EXPECT_NEAR(translate->GetHandle(0)->GetDrawSize(), c.size, 1e-14);
        EXPECT_NEAR(translate->GetVectorIndicator()->GetDrawSize(), c.size, 1e-14);
        EXPECT_NEAR(ScreenConstantDrawSize(container, Vec3d(1, 2, 3), 0.5, 5.0), c.size, 1e-14);
    }
    EXPECT_EQ(ScreenConstantDrawSize(container, Vec3d(1, 2, 3), 2.0, 1.0), 2.0) << "the lower bound wins";

    // Projectors by kind.
    bool usesWidgetFrame = false;
    osgManipulator::Projector* ring = rotate->GetAxisHandle(0)->CreateProjector(nullptr, usesWidgetFrame);
    EXPECT_NE(dynamic_cast<OSGCircleProjector*>(ring), nullptr);
    EXPECT_EQ(rotate->GetAxisHandle(0)->CreateProjector(nullptr, usesWidgetFrame), ring) << "made once";
    EXPECT_EQ(rotate->GetFreeHandle()->GetKind(), 4);
    EXPECT_EQ(rotate->GetFreeHandle()->CreateProjector(nullptr, usesWidgetFrame), nullptr);
    EXPECT_NE(rotate->GetFreeHandle()->GetBoundingBoxHandle(), nullptr);
    auto* line = dynamic_cast<osgManipulator::LineProjector*>(
        translate->GetHandle(1)->CreateProjector(nullptr, usesWidgetFrame));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->getLineEnd(), Vec3d(0, 1, 0));
    for (int kind = 3; kind <= 5; ++kind) {
        auto* plane = dynamic_cast<osgManipulator::PlaneProjector*>(
            translate->GetHandle(kind)->CreateProjector(nullptr, usesWidgetFrame));
        ASSERT_NE(plane, nullptr);
        static const osg::Vec4d planes[3] = {{0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}};
        EXPECT_EQ(plane->getPlane().asVec4(), planes[kind - 3]);
    }
    EXPECT_FALSE(usesWidgetFrame);
    // Kind 6 with a camera looking along -z at the owner at (1, 2, 3): the plane z = 3, in world
    // coordinates.
    osg::ref_ptr<osg::View> view = new osg::View;
    view->getCamera()->setViewMatrixAsLookAt(Vec3d(1, 2, 10), Vec3d(1, 2, 3), Vec3d(0, 1, 0));
    auto* facing = dynamic_cast<osgManipulator::PlaneProjector*>(
        translate->GetHandle(6)->CreateProjector(view.get(), usesWidgetFrame));
    ASSERT_NE(facing, nullptr);
    EXPECT_TRUE(usesWidgetFrame);
    EXPECT_EQ(facing->getPlane().asVec4(), osg::Vec4d(0, 0, 1, -3));

    // Grips hide while their widget is dragged and come back as the illustrator is shown.
    container.SetPerspective(true);
    container.SetEyePosition(Vec3d(1, 2, 13));
    rotate->Press(Vec3d(0, 1, 0));
    translate->Press(Vec3d(0, 0, 0));
    owner->Update(true, false, false);
    EXPECT_FALSE(rotate->GetAxisHandle(1)->GetArcHandle()->IsVisible(InteractiveView));
    EXPECT_TRUE(rotate->GetAxisHandle(1)->GetCircle()->IsVisible(InteractiveView));
    EXPECT_FALSE(translate->GetHandle(2)->GetBoxHandle()->IsVisible(InteractiveView));
    EXPECT_FALSE(translate->GetHandle(2)->GetBoxHandle()->IsVisible(CommonView));
    EXPECT_TRUE(translate->GetHandle(2)->GetHead()->IsVisible(InteractiveView));
    rotate->Release(Vec3d(0, 1, 0));
    translate->Release(Vec3d(0, 0, 0));
    // Outside the widget pass and without a rebuild the handles stay as they are...
    owner->Update(false, false, false);
    EXPECT_FALSE(rotate->GetAxisHandle(1)->GetArcHandle()->IsVisible(InteractiveView));
    // ... and the next widget pass shows them again.
    container.SetWidgetUpdateRunning(true);
    owner->Update(false, false, false);
    container.SetWidgetUpdateRunning(false);
    EXPECT_TRUE(rotate->GetAxisHandle(1)->GetArcHandle()->IsVisible(InteractiveView));
    EXPECT_TRUE(translate->GetHandle(2)->GetBoxHandle()->IsVisible(InteractiveView));
    EXPECT_TRUE(translate->GetHandle(2)->GetBoxHandle()->IsVisible(CommonView));
    // The handles scale by the draw size about the owner.
    const osg::Matrixd m = translate->GetHandle(0)->GetTransform()->getMatrix();
    ExpectNear(Vec3d(1, 0, 0) * m, Vec3d(1.6, 0, 0), 1e-15);
}

// --- Indicators -------------------------------------------------------------------------------

TEST_F(WidgetScene, IndicatorEdgeCases) {
    ZEPRotateWidget* rotate = AddRotate(RotateSettings{});
    ZEPRotateIndicator* indicator = rotate->GetRotateIndicator();
    struct AngleCase {
        int ring;
        osg::Quat rotation;
        double angle;
    };
    const AngleCase angles[] = {
        {0, osg::Quat(M_PI / 2, Vec3d(1, 0, 0)), M_PI / 2},
        {0, osg::Quat(M_PI / 2, Vec3d(-1, 0, 0)), -M_PI / 2},
        // An axis component below 0.001 is cleared before the sign test.
        {0, osg::Quat(0.4, Vec3d(-0.0005, 0, 1)), 0.4},
        {2, osg::Quat(0.4, Vec3d(0.0005, 0, 1)), 0.4},
        {2, osg::Quat(0.4, Vec3d(0, 0, -1)), -0.4},
    };
    rotate->Press(Vec3d(1, 0, 0));
    for (const AngleCase& c : angles) {
        SCOPED_TRACE(c.angle);
        rotate->SetPickedIllustrator(rotate->GetAxisHandle(c.ring));
        indicator->SetRotation({c.rotation.w(), c.rotation.x(), c.rotation.y(), c.rotation.z()});
        indicator->Update(true, false, false);
        // getRotate's angle from a unit quaternion: to 1e-15 relative.
        EXPECT_NEAR(indicator->GetShownAngle(), c.angle, 1e-14);
        EXPECT_NEAR(indicator->GetArcHandle()->GetAngle(), c.angle + (c.angle >= 0 ? 0.3 : -0.3), 1e-14);
    }
    rotate->Release(Vec3d(1, 0, 0));

    // A translate indicator without a picked translate handle hides its box and does not
    // highlight it; one whose draw size is 0 keeps its trail and box but takes its matrix.
    ZEPTranslateWidget* sized0 = AddTranslate(allHandles, nullptr, 0.0, 0.0);
    ZEPTranslateWidget* translate = AddTranslate(allHandles);
    ZEPTranslateIndicator* moved = translate->GetTranslateIndicator();
    container.SetEyePosition(Vec3d(0, 0, 10));
    translate->Press(Vec3d(0, 0, 0));
    translate->Drag(Vec3d(0, 0, 0), Vec3d(0.5, 0, 0));
    owner->Update(true, false, false);
    EXPECT_TRUE(moved->IsShown());
    EXPECT_EQ(moved->GetTrail()->GetPointCount(), 2u);
    EXPECT_FALSE(moved->GetBoxHandle()->IsVisible(InteractiveView));
    EXPECT_FALSE(moved->GetBoxHandle()->IsHighlighted());
    translate->SetPickedIllustrator(translate->GetHandle(3));
    translate->Drag(Vec3d(0.5, 0, 0), Vec3d(0.5, 0.5, 0));
    owner->Update(true, false, false);
    EXPECT_TRUE(moved->GetBoxHandle()->IsVisible(InteractiveView));
    EXPECT_TRUE(moved->GetBoxHandle()->IsHighlighted());
    ExpectNear(moved->GetBoxHandle()->GetPosition(), Vec3d(0.85, 0.85, 0), 0.0);
    ExpectNear(moved->GetTransform()->getMatrix().getTrans(), Vec3d(0.5, 0.5, 0), 1e-15);
    translate->Release(Vec3d(0.5, 0.5, 0));

    ZEPTranslateIndicator* flat = sized0->GetTranslateIndicator();
    sized0->SetPickedIllustrator(sized0->GetHandle(0));
    sized0->Press(Vec3d(0, 0, 0));
    sized0->Drag(Vec3d(0, 0, 0), Vec3d(1, 1, 1));
    owner->Update(true, false, false);
    EXPECT_EQ(flat->GetDrawSize(), 0.0);
    EXPECT_EQ(flat->GetTrail()->GetPointCount(), 0u) << "the old trail stays";
    EXPECT_FALSE(flat->GetBoxHandle()->IsHighlighted());
    EXPECT_EQ(flat->GetTransform()->getMatrix().getTrans(), Vec3d(1, 1, 1));
    sized0->Release(Vec3d(1, 1, 1));

    // Indicators answer no bounding spheres; the owner's box is the same without them.
    EXPECT_TRUE(moved->GetBoundingSpheres(false, 0.0).empty());
    std::vector<BoundingSphere> none;
    moved->AppendBoundingSpheres(none, false, 0.0);
    EXPECT_TRUE(none.empty());
    owner->InvalidateBoundingSpheres();
    const BoundingBox with = owner->GetBoundingBox(false, 0.0);
    std::vector<ZEPObject*> indicators;
    for (ZEPObject* child : owner->GetChildren())
        if (dynamic_cast<ZEPIndicator*>(child) != nullptr)
            indicators.push_back(child);
    ASSERT_EQ(indicators.size(), 6u);
    for (ZEPObject* child : indicators)
        owner->ReleaseChild(child);
    owner->InvalidateBoundingSpheres();
    const BoundingBox without = owner->GetBoundingBox(false, 0.0);
    for (ZEPObject* child : indicators)
        owner->AddChild(child);
    EXPECT_EQ(with.min, without.min);
    EXPECT_EQ(with.max, without.max);

    // Shown in the interactive view by someone else while the widget rests: hidden again.
    ZEPVectorIndicator* vector = translate->GetVectorIndicator();
    vector->SetVisible(true, InteractiveView, FilterAll);
    EXPECT_TRUE(vector->IsVisible(InteractiveView));
    vector->Update(false, false, false);
    EXPECT_FALSE(vector->IsShown());
    EXPECT_FALSE(vector->IsVisible(InteractiveView));
}

// --- Picking and a drag in the pick handler's order -------------------------------------------

TEST_F(WidgetScene, RaysThroughTheHandlesFindThemAndTheirWidget) {
    ZEPTranslateWidget* translate = AddTranslate(allHandles, nullptr, 1.0, 1.0);
    auto* other = new ZEPComposite(&container, model, false, false);
    model->AddChild(other);
    RotateSettings rings;
    ZEPRotateWidget* rotate = AddRotate(rings, other, 1.0, 1.0);
    Attach();
    // The rotate widget's owner stands at (-2.5, -1, 0).
    other->GetTransform()->setMatrix(osg::Matrixd::translate(-2.5, -1, 0));

    struct PickCase {
        const char* what;
        Vec3d world;
        ZEPIllustrator* handle;
        ZEPWidget* widget;
    };
    const PickCase cases[] = {
        {"x arrow", {0.6, 0, 0}, translate->GetHandle(0), translate},
        {"y arrow's shaft", {0, 0.5, 0}, translate->GetHandle(1), translate},
        {"xy corner triangle", {0.78, 0.78, 0}, translate->GetHandle(3), translate},
        {"xy box grip", {0.85, 0.85, 0}, translate->GetHandle(3), translate},
        {"x box grip", {1.05, 0, 0}, translate->GetHandle(0), translate},
        {"z ring's band", {-2.5 - std::sqrt(0.5), -1 - std::sqrt(0.5), 0}, rotate->GetAxisHandle(2), rotate},
        {"z ring's arc grip",
         {-2.5 + std::cos(0.43), -1 + std::sin(0.43), 0},
         rotate->GetAxisHandle(2),
         rotate},
    };
    for (const PickCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [primitive, drawable] = Pick(driver.WindowPoint(c.world));
        ASSERT_NE(primitive, nullptr);
        EXPECT_EQ(primitive->FindIllustrator(), c.handle);
        ZEPCompositeObject* widgetOwner = c.widget == rotate ? other : owner;
        EXPECT_EQ(widgetOwner->FindWidget(primitive->FindIllustrator()), c.widget);
        EXPECT_EQ(widgetOwner->FindWidget(dynamic_cast<ZEPCompositeObject*>(primitive->GetParent())),
                  c.widget);
    }
    // The hidden pieces that picks hit: the circle's band and the box's picking cube.
    EXPECT_EQ(Pick(driver.WindowPoint({-2.5 - std::sqrt(0.5), -1 - std::sqrt(0.5), 0})).second,
              rotate->GetAxisHandle(2)->GetCircle()->GetPickBand());
    EXPECT_EQ(Pick(driver.WindowPoint({0.85, 0.85, 0})).second,
              translate->GetHandle(3)->GetBoxHandle()->GetPickDrawable());

    // While the widget is dragged its grips are hidden: a ray through one finds nothing.
    ASSERT_TRUE(driver.Press(translate, translate->GetHandle(3), driver.WindowPoint({0, 0, 0})));
    driver.Frame();
    EXPECT_EQ(Pick(driver.WindowPoint({0.85, 0.85, 0})).first, nullptr);
    driver.Release();
    driver.Frame();
    EXPECT_EQ(Pick(driver.WindowPoint({0.85, 0.85, 0})).first, translate->GetHandle(3)->GetBoxHandle());
}

TEST_F(WidgetScene, ADragInThePickHandlersOrderFollowsThePointer) {
    ZEPTranslateWidget* translate = AddTranslate(allHandles, nullptr, 1.0, 1.0);
    RecordingObserver observer;
    translate->AddObserver(&observer);
    Attach();
    // The xy corner: from the projected origin to the projected (1, 2, 0) in four moves.
    ASSERT_TRUE(driver.Press(translate, translate->GetHandle(3), driver.WindowPoint({0, 0, 0})));
    // The window points carry the float rounding of the pointer's position: about 1e-7 of the
    // view's 4-unit height.
    ExpectNear(driver.Remembered(), Vec3d(0, 0, 0), 1e-6);
    for (int step = 1; step <= 4; ++step) {
        ASSERT_TRUE(driver.DragTo(driver.WindowPoint(Vec3d(1, 2, 0) * (step / 4.0))));
        driver.Frame();
    }
    ExpectNear(translate->GetDragTranslation(), Vec3d(1, 2, 0), 1e-6);
    driver.Release();
    EXPECT_EQ(observer.states, (std::vector<int>{1, 3, 3, 3, 3, 2}));
    EXPECT_EQ(translate->GetPickedIllustrator(), nullptr);

    // The x arrow moves along x only: a pointer off the axis gives the axis point nearest its ray.
    ASSERT_TRUE(driver.Press(translate, translate->GetHandle(0), driver.WindowPoint({0.5, 0, 0})));
    ASSERT_TRUE(driver.DragTo(driver.WindowPoint({1.25, 0, 0})));
    ExpectNear(translate->GetLastIncrement(), Vec3d(0.75, 0, 0), 1e-6);
    ASSERT_TRUE(driver.DragTo(driver.WindowPoint({1.25, 0.3, 0})));
    EXPECT_EQ(translate->GetLastIncrement().y(), 0.0);
    EXPECT_EQ(translate->GetLastIncrement().z(), 0.0);
    driver.Release();
}
