// Forces drawn in the scene from a loaded model, with the force's result arrays written by the
// test: the frame objects and pairs and their colours, lengths clamped to the view or scaled, arrows
// hidden for being too short and given back, the settings of the view and of the model, and the
// bounding box of a force's drawing.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/forces/KivDrawForce.h"
#include "KivModelLib/forces/KivForce.h"
#include "KivModelLib/forces/KivReacForce.h"
#include "KivModelLib/forces/ZEPDrawForce.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivStd/scene/KivScene.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivSwitchVar.h"
#include "zep/primitives/ZEPArrow.h"
#include "zep/primitives/ZEPPrimitiveCylinder.h"
#include "zep/scene/ZEPContainer.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ZEP;

// Lengths are products and quotients of a few doubles: within 1e-12 of the exact values.
constexpr double kForceTolerance = 1e-12;

void ExpectVec3dNear(const Vec3d& actual, const Vec3d& expected, double tolerance = kForceTolerance) {
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

class ZEPDrawForceTest : public mechtest::MechAppTest {
protected:
    void SetUp() override {
        MechAppTest::SetUp();
        ASSERT_FALSE(Load(CopyFixture("force_drawings.kiv")).has_value()) << log.Text();
        container.SetCurrentView(CommonView);
        // The view is 2 wide: the eye 2 from the centre, heightToDistance 1.
        ViewportState state;
        state.eyePosition = Vec3d(0, 0, 2);
        state.lookAtCentre = Vec3d(0, 0, 0);
        state.heightToDistance = 1.0;
        container.SetCameraState(state);
    }
    void TearDown() override {
        built.clear();
        MechAppTest::TearDown();
    }
    KivForceBase& Force(const char* path) { return Get<KivForceBase>(path); }
    // The force's drawing's scene object, built alone (owned by the test).
    ZEPDrawForceBase* Build(const char* path) {
        KivForceBase& force = Force(path);
        built.emplace_back(force.GetViewForce().BuildSceneComposite(&container, nullptr, false));
        return dynamic_cast<ZEPDrawForceBase*>(built.back().get());
    }
    // Writes the resultant force and moment on frame j of the force.
    static void SetTotals(KivForceBase& force, std::size_t j, const Vec3d& f, const Vec3d& m) {
        for (int k = 0; k < 3; ++k) {
            force.GetFrameForces().Data()[static_cast<int>(3 * j) + k] = f[k];
            force.GetFrameMoments().Data()[static_cast<int>(3 * j) + k] = m[k];
        }
    }
    // A geometry pass as the scene runs it.
    void Rebuild(ZEPObject& object) {
        container.SetRebuildGeometry(true);
        object.Update(true, false, false);
    }
    static ZEPDrawForceComponent* Total(ZEPDrawForceBase& drawing, std::size_t frame) {
        return drawing.GetFrameObject(frame)->GetPair(0);
    }

    ZEPContainer container;
    std::vector<std::unique_ptr<ZEPObject>> built;
};

TEST_F(ZEPDrawForceTest, OneFrameObjectPerFrameWithATotalAndAPairPerDimension) {
    ZEPDrawForceBase* drawing = Build("Components");
    ASSERT_NE(drawing, nullptr);
    ASSERT_TRUE(drawing->IsBuilt());
    ASSERT_EQ(drawing->GetRefFrames().size(), 3u);
    const KivObject* segments[3] = {Find("A"), Find("B"), Find("C")};
    const Vec3d bodies[4] = {{0.1, 0.1, 0.1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (std::size_t j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        ZEPDrawRefFrameForce* frame = drawing->GetFrameObject(j);
        EXPECT_EQ(frame->GetRefFrame(), segments[j]);
        EXPECT_EQ(frame->GetFrameIndex(), j);
        ASSERT_EQ(frame->GetPairCount(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            const ZEPDrawForceComponent* pair = frame->GetPair(i);
            ASSERT_TRUE(pair->IsBuilt());
            ExpectVec3dNear(pair->GetBodyColour(), bodies[i]);
            ASSERT_NE(pair->GetForceArrow(), nullptr);
            ASSERT_NE(pair->GetMomentArrow(), nullptr);
            EXPECT_NE(pair->GetForceArrow()->GetHead(), nullptr);
            EXPECT_EQ(pair->GetForceArrow()->GetSecondHead(), nullptr);
            EXPECT_NE(pair->GetMomentArrow()->GetSecondHead(), nullptr);
            EXPECT_TRUE(pair->IsApplied());
        }
    }
    // A fourth dimension would be yellow, the eighth red again.
    ExpectVec3dNear(ComponentBodyColour(3), Vec3d(1, 1, 0));
    ExpectVec3dNear(ComponentBodyColour(7), Vec3d(1, 0, 0));
    EXPECT_TRUE(container.IsViewportPassEnabled());

    // A hidden force's drawing builds nothing until shown, then through the forces' filter.
    ZEPDrawForceBase* hidden = Build("Hidden");
    EXPECT_FALSE(hidden->IsBuilt());
    hidden->SetVisible(true, CommonView, FilterForces);
    EXPECT_TRUE(hidden->IsBuilt());
}

TEST_F(ZEPDrawForceTest, LengthsFollowTheViewOrTheForceScale) {
    struct Case {
        const char* force;
        Vec3d total;
        double drawn, valueLength, headWidth;
    };
    // W = 2: the longest arrow 0.25 W = 0.5, the shortest 0.2 of that, 0.1 (0.05 W), heads
    // 0.03 x 0.5. Fixed: 0.01 per unit, heads 3 % of the length.
    const std::vector<Case> cases = {
        {"ViewSet", {0, 0, 1e4}, 0.5, 10.0, 0.015},   {"ViewSet", {0, 1, 0}, 0.1, 0.001, 0.015},
        {"ViewSet", {300, 0, 0}, 0.3, 0.3, 0.015},    {"Fixed", {3, 4, 0}, 0.05, 0.05, 0.0015},
        {"Fixed", {3e4, 4e4, 0}, 500.0, 500.0, 15.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.force) + " " + std::to_string(c.total.length()));
        built.clear();
        ZEPDrawForceBase* drawing = Build(c.force);
        KivForceBase& force = Force(c.force);
        SetTotals(force, 1, c.total, Vec3d(0, 0, 1));
        Rebuild(*drawing);
        const ZEPArrow* arrow = Total(*drawing, 1)->GetForceArrow();
        EXPECT_NEAR(arrow->GetLength(), c.drawn, kForceTolerance);
        EXPECT_NEAR(arrow->GetValueLength(), c.valueLength, kForceTolerance);
        EXPECT_NEAR(arrow->GetHeadWidth(), c.headWidth, kForceTolerance);
        ExpectVec3dNear(arrow->GetDirection(), c.total / c.total.length());
        // At the frame the row belongs to: B at (1, 0, 0).
        ExpectVec3dNear(arrow->GetPosition(), Vec3d(1, 0, 0));
    }
}

TEST_F(ZEPDrawForceTest, MovingTheCameraRescalesOnlyArrowsScaledToTheView) {
    ZEPDrawForceBase* view = Build("ViewSet");
    ZEPDrawForceBase* fixed = Build("Fixed");
    for (const char* name : {"ViewSet", "Fixed"})
        SetTotals(Force(name), 0, Vec3d(1e4, 0, 0), Vec3d(0, 0, 1));
    Rebuild(*view);
    Rebuild(*fixed);
    // The eye 1 from the centre: W = 1, in a viewport pass alone.
    ViewportState closer = container.GetCameraState();
    closer.eyePosition = Vec3d(0, 0, 1);
    container.SetCameraState(closer);
    container.SetRebuildGeometry(false);
    container.SetViewportUpdateRunning(true);
    view->Update(false, false, false);
    fixed->Update(false, false, false);
    EXPECT_NEAR(Total(*view, 0)->GetForceArrow()->GetLength(), 0.25, kForceTolerance);
    EXPECT_NEAR(Total(*fixed, 0)->GetForceArrow()->GetLength(), 100.0, kForceTolerance);
}

TEST_F(ZEPDrawForceTest, TooShortArrowsHideAndComeBackOnce) {
    ZEPDrawForceBase* drawing = Build("ViewSet");
    KivForceBase& force = Force("ViewSet");
    ZEPDrawForceComponent* total = Total(*drawing, 0);
    ZEPArrow* forceArrow = total->GetForceArrow();
    ZEPArrow* momentArrow = total->GetMomentArrow();
    struct Step {
        const char* what;
        Vec3d f, m;
        bool showTotals;
        bool forceShown, momentShown;
    };
    // 0.05 N at 0.001 per newton is 0.00005 long: hidden, though larger than the moment of
    // 0.00005 N m, which is hidden by its own magnitude.
    const std::vector<Step> steps = {
        {"both drawn", {1, 0, 0}, {0, 0, 1}, true, true, true},
        {"a vanishing resultant", {0, 0, 0}, {0, 0, 1}, true, false, true},
        {"the resultant back", {2, 0, 0}, {0, 0, 1}, true, true, true},
        {"the totals hidden by the view", {2, 0, 0}, {0, 0, 1}, false, false, false},
        {"and still hidden a pass later", {2, 0, 0}, {0, 0, 1}, false, false, false},
        {"the totals shown again", {2, 0, 0}, {0, 0, 1}, true, true, true},
        {"a short force and a small moment", {0.05, 0, 0}, {0, 0.00005, 0}, true, false, false},
        {"both back", {1, 0, 0}, {0, 0, 1}, true, true, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ViewportState state = container.GetCameraState();
        state.ShowTotalForces = step.showTotals;
        container.SetCameraState(state);
        SetTotals(force, 0, step.f, step.m);
        Rebuild(*drawing);
        EXPECT_EQ(forceArrow->IsVisible(CommonView), step.forceShown);
        EXPECT_EQ(momentArrow->IsVisible(CommonView), step.momentShown);
    }
}

TEST_F(ZEPDrawForceTest, TheModelOverridesTheViewOnlyWhereItWritesASetting) {
    KivSceneForceDrawing& view = Get<KivSceneForceDrawing>("View");
    ZEPDrawForceBase* components = Build("Components");
    ZEPDrawForceBase* viewSet = Build("ViewSet");
    auto componentShown = [](ZEPDrawForceBase& drawing) {
        return drawing.GetFrameObject(0)->GetPair(1)->IsVisible(CommonView);
    };
    // Every Jacobian row long enough to draw.
    KivForceBase& viewForce = Force("ViewSet");
    double* rows = const_cast<double*>(viewForce.GetJacobians());
    ASSERT_NE(rows, nullptr);
    std::fill(rows, rows + 3 * 3 * 6, 1.0);
    std::fill(const_cast<double*>(Force("Components").GetJacobians()),
              const_cast<double*>(Force("Components").GetJacobians()) + 3 * 3 * 6, 1.0);

    // Without settings of its own the container leaves the view's defaults: components Off.
    Rebuild(*components);
    Rebuild(*viewSet);
    EXPECT_TRUE(componentShown(*components));
    EXPECT_FALSE(componentShown(*viewSet));

    // The view's settings object shows components; the model's Components shows them anyway.
    view.GetShowComponentForces().SetOn(true);
    container.SetForceDrawingSettings(&view);
    Rebuild(*components);
    Rebuild(*viewSet);
    EXPECT_TRUE(componentShown(*components));
    EXPECT_TRUE(componentShown(*viewSet));

    // A view colour change recolours the tips of the forces that leave the colour to the view.
    view.GetAppliedForceColor().Data()[0] = 1.0;
    view.GetAppliedForceColor().Data()[1] = 1.0;
    view.GetAppliedForceColor().Data()[2] = 0.0;
    Rebuild(*components);
    Rebuild(*viewSet);
    ExpectVec3dNear(Total(*viewSet, 0)->GetTipColour(), Vec3d(1, 1, 0));
    ExpectVec3dNear(Total(*components, 0)->GetTipColour(), Vec3d(0, 0, 1));
    const ZEPPrimitiveCone* tip = Total(*viewSet, 0)->GetForceArrow()->GetTipCone();
    ASSERT_NE(tip, nullptr);
    ExpectVec3dNear(tip->GetCurrentRecord().diffuse, Vec3d(1, 1, 0));
    EXPECT_EQ(container.GetForceDrawingSettings(), &view);
    container.ClearScene();
    EXPECT_EQ(container.GetForceDrawingSettings(), nullptr);
}

TEST_F(ZEPDrawForceTest, ReactionsStartInTheXAxisColour) {
    ZEPDrawForceBase* drawing = Build("L.Reaction");
    ASSERT_NE(drawing, nullptr);
    ASSERT_EQ(drawing->GetRefFrames().size(), 1u);
    const ZEPDrawForceComponent* total = Total(*drawing, 0);
    EXPECT_TRUE(total->IsReaction());
    EXPECT_FALSE(total->IsApplied());
    ExpectVec3dNear(total->GetTipColour(), Vec3d(0.8, 0.3, 0.3));
}

TEST_F(ZEPDrawForceTest, TheBoxIsTheFirstFramesPositionOrAsPassed) {
    std::array<double, 3> min{-1, -2, -3}, max{1, 2, 3};
    Force("ViewSet").GetViewForce().GetBoundingBox(min, max);
    EXPECT_EQ(min, (std::array<double, 3>{0, 0, 0}));
    EXPECT_EQ(max, (std::array<double, 3>{0, 0, 0}));
    Force("L.Reaction").GetViewForce().GetBoundingBox(min, max);
    EXPECT_EQ(min, (std::array<double, 3>{1, 0, 0}));
    // A drawing outside a force (no frames to draw at) leaves the box as the caller passed it.
    KivDrawForce loose(nullptr, ACollectedStr::Collect("Loose"),
                       MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    min = {-1, -2, -3};
    max = {1, 2, 3};
    loose.GetBoundingBox(min, max);
    EXPECT_EQ(min, (std::array<double, 3>{-1, -2, -3}));
    EXPECT_EQ(max, (std::array<double, 3>{1, 2, 3}));
}

} // namespace
