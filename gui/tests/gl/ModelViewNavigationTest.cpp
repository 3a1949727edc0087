// The model view's navigation on the loaded pendulum, driven by the mouse and the wheel as the
// user drives it: trackball turns, the ignored jump, pan and zoom under the modifier keys, the
// wheel's notch; the fixed orientations against scipy's rotations; fitting the view to the model
// and to the rod; the view actions the trees apply.

#include "gui/tests/gl/ModelViewGLSupport.h"

#include "KivStd/scene/KivCamera.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFolder.h"
#include "gui/views/ViewerHost.h"
#include "gui/views/ZavuvModelViewProperties.h"
#include "zep/scene/ZEPCompositeObject.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPTypes.h"

#include <QTest>
#include <QWheelEvent>

#include <osg/Quat>

#include <cstdlib>
#include <random>
#include <sstream>

namespace {

using namespace viewgltest;

// Shift and Ctrl as the tests hold them.
ModifierKeys g_keys;

// Each test loads the pendulum into a view, copies the view's record, drives the view by mouse,
// wheel, command or navigator call, and compares the result with the copy or with the same step
// done on it by the camera model. The modifier keys do not come from the keyboard: the navigator's
// query reads g_keys, so a test holds a key by assigning g_keys and then asking the view for a
// command state.
class ModelViewNavigation : public ModelViewGL {
protected:
    void SetUp() override {
        ModelViewGL::SetUp();
        // g_keys outlives a test, and a failed ASSERT leaves a test before its own reset at the
        // end, so each start clears the keys.
        g_keys = {};
        ModelViewNavigator::SetModifierKeysQuery([] { return g_keys; });
    }
    void TearDown() override {
        // The query belongs to the ModelViewNavigator class, not to one view, and would stay in
        // place for later tests that know nothing of g_keys.
        ModelViewNavigator::SetModifierKeysQuery(nullptr);
        ModelViewGL::TearDown();
    }
    // A loaded pendulum in a 600 x 600 view, drawn once.
    CModelView& LoadedView() {
        // The view is made before the load because Notify hands each notification to the views
        // that exist at that moment. The size is the base of the numbers in the tests: the centre
        // at (300, 300), the jump limit of 240 pixels and the wheel's 60 / 600.
        CModelView& view = MakeView(600, 600);
        Load(Fixture());
        // Load returns at the end of the load with an idle engine, which does not yet mean that
        // the model has been drawn; the tests start from a view that has shown it.
        RunUntil([&] { return view.GetModelFrameCount() > 0; });
        return view;
    }
    // A wheel turn over the middle of the 600 x 600 view. Qt counts 120 units for one notch, given
    // here as the vertical angle delta with no pixel delta. sendEvent delivers the event before it
    // returns, so the caller can read the view at once.
    static void Wheel(CModelView& view, int delta) {
        const QPointF at(300.0, 300.0);
        QWheelEvent event(at, view.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&view, &event);
    }
    // The stored camera's orientation, copied out so that a value taken before a drag can be
    // compared after it. Its four numbers match ZEPView::orientation index by index: a quaternion
    // with the real part first, (1, 0, 0, 0) for no turn.
    static std::array<double, 4> EulerPar(const CModelView& view) {
        const KivVec4& euler = view.GetModelViewProperties()->GetViewPoint().GetEulerPar();
        return {euler.Data()[0], euler.Data()[1], euler.Data()[2], euler.Data()[3]};
    }
};

// The camera stores its orientation as doubles from the view's floats: single precision, a few
// units in the last place of numbers of size 1.
constexpr double kFloatTolerance = 1e-6;

TEST_F(ModelViewNavigation, ARotateDragTurnsTheViewPointAsTheTrackballDoes) {
    CModelView& view = LoadedView();
    ASSERT_EQ(view.GetNavigationMode(), NavigationMode::Rotate);
    // A copy taken before the press; the same turn is applied to it below, without the mouse.
    // Rotate takes the new pointer position first and the position it turns from second.
    ZEP::ZEPView expected = view.GetView();
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    QTest::mouseMove(&view, QPoint(320, 310));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(320, 310));
    expected.Rotate(320.0f, 310.0f, 300.0f, 300.0f);
    const std::array<double, 4> euler = EulerPar(view);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(euler[i], expected.orientation[i], kFloatTolerance) << i;
    // The comparison above would also hold if neither side had turned from the identity; this asks
    // for an orientation that is clearly away from (1, 0, 0, 0).
    EXPECT_GT(std::abs(euler[0] - 1.0) + std::abs(euler[1]) + std::abs(euler[2]), 1e-3);
}

TEST_F(ModelViewNavigation, AJumpOfMoreThanFourTenthsOfTheViewIsIgnoredAndTheReferenceStays) {
    CModelView& view = LoadedView();
    ZEP::ZEPView expected = view.GetView();
    const std::array<double, 4> before = EulerPar(view);
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    // 0.4 x 600 = 240: a move of 250 pixels is a jump.
    QTest::mouseMove(&view, QPoint(550, 300));
    // The comparison is exact, without a tolerance: an ignored move must not write the camera at
    // all.
    EXPECT_EQ(EulerPar(view), before);
    // The next move turns from the press point, which stayed the reference.
    QTest::mouseMove(&view, QPoint(310, 305));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(310, 305));
    // The turn is reckoned from (300, 300). Had the ignored move taken over the reference, this
    // one would have run from (550, 300) to (310, 305) and given another orientation.
    expected.Rotate(310.0f, 305.0f, 300.0f, 300.0f);
    const std::array<double, 4> euler = EulerPar(view);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(euler[i], expected.orientation[i], kFloatTolerance) << i;
}

// Ctrl pans and Shift zooms by the mouse's movement, as the camera model gives for the same
// movement; with both the drag turns the view.
TEST_F(ModelViewNavigation, ModifierKeysSwitchTheDragToPanZoomAndRotate) {
    CModelView& view = LoadedView();
    struct Case {
        const char* name;
        ModifierKeys keys;
        int mode;
    };
    // The first flag of ModifierKeys is Shift, the second Ctrl.
    const Case cases[] = {
        {"Ctrl pans", {false, true}, NavigationMode::Move},
        {"Shift zooms", {true, false}, NavigationMode::Zoom},
        {"Ctrl+Shift rotates", {true, true}, NavigationMode::Rotate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_keys = c.keys;
        // The result is not used: the call is made for its effect, so that the view takes up the
        // changed g_keys before its mode is read and the drag begins.
        view.GetCommandState(ModelViewCommand::Move);
        ASSERT_EQ(view.GetNavigationMode(), c.mode);
        // Taken anew in each pass, since the cases share one view and each starts where the one
        // before it ended.
        ZEP::ZEPView expected = view.GetView();
        QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
        QTest::mouseMove(&view, QPoint(290, 320));
        QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(290, 320));
        // Pan and Zoom take the movement as old minus new position: from (300, 300) to (290, 320)
        // that is (10, -20), of which Zoom uses the vertical part only. Rotate takes the two
        // positions themselves.
        if (c.mode == NavigationMode::Move)
            expected.Pan(10.0f, -20.0f);
        else if (c.mode == NavigationMode::Zoom)
            expected.Zoom(-20.0f);
        else
            expected.Rotate(290.0f, 320.0f, 300.0f, 300.0f);
        // All parts of the record are compared in every case, so a pan that also turned the view,
        // or a zoom that also moved its centre, would be noticed. Centre and orientation have an
        // absolute tolerance; focal height and distance have one in proportion to their size.
        const ZEP::ZEPView& actual = view.GetView();
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(actual.centre[i], expected.centre[i], kFloatTolerance);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(actual.orientation[i], expected.orientation[i], kFloatTolerance);
        EXPECT_NEAR(actual.focalHeight, expected.focalHeight, kFloatTolerance * expected.focalHeight);
        EXPECT_NEAR(actual.distance, expected.distance, kFloatTolerance * expected.distance);
    }
    // The keys are released and the view asked once more, so that it does not stay in the mode of
    // the last case.
    g_keys = {};
    view.GetCommandState(ModelViewCommand::Move);
}

TEST_F(ModelViewNavigation, OneWheelNotchZoomsByNineTenthsAndANotchBackDoesNotRestore) {
    CModelView& view = LoadedView();
    const ZEP::ZEPView before = view.GetView();
    Wheel(view, 120);
    // A reference to the live record, not a copy: it changes with the next wheel event, so the
    // checks on it stand before that event.
    const ZEP::ZEPView& after = view.GetView();
    // 1 - 60 / 600, in single precision.
    EXPECT_NEAR(after.focalHeight, 0.9 * before.focalHeight, kFloatTolerance * before.focalHeight);
    EXPECT_NEAR(after.distance, 0.9 * before.distance, kFloatTolerance * before.distance);
    // All three lengths shrink by the same factor, so the ratio of focal height to focal distance
    // stays as it was.
    EXPECT_NEAR(after.focalDistance, 0.9 * before.focalDistance, kFloatTolerance * before.focalDistance);
    Wheel(view, -120);
    // 0.9 x 1.1 = 0.99: the view stays one hundredth closer.
    EXPECT_NEAR(view.GetView().focalHeight, 0.99 * before.focalHeight, kFloatTolerance * before.focalHeight);
    // The remaining difference is about 0.01 of the start value, ten times this limit, so rounding
    // cannot pass for it.
    EXPECT_GT(std::abs(view.GetView().focalHeight - before.focalHeight), 1e-3 * before.focalHeight);
}

// Each fixed orientation from seeded random start orientations; scipy's Rotation computes the
// same products (check_view_orientations.py) and compares.
TEST_F(ModelViewNavigation, FixedOrientationsAreTheProductsScipyComputes) {
    CModelView& view = LoadedView();
    // The fixed seed makes the start orientations the same on every run with the same standard
    // library, so a failure can be repeated.
    std::mt19937 random(86);
    std::normal_distribution<double> normal;
    struct Case {
        const char* name;
        void (ModelViewNavigator::*turn)();
    };
    const Case cases[] = {
        {"xy", &ModelViewNavigator::SetXYPlane},       {"xz", &ModelViewNavigator::SetXZPlane},
        {"yz", &ModelViewNavigator::SetYZPlane},       {"rotate90", &ModelViewNavigator::Rotate90},
        {"rotate180", &ModelViewNavigator::Rotate180},
    };
    std::ostringstream table;
    // Nine significant digits are enough to bring any float back unchanged from its text, so the
    // script works with the very numbers the view had.
    table.precision(9);
    for (const Case& c : cases)
        for (int sample = 0; sample < 4; ++sample) {
            // Four normally distributed numbers divided by their length give a unit quaternion
            // with no preferred direction. `length` holds the sum of squares until the root is
            // taken: (3, 0, 4, 0) has the sum 25 and becomes (0.6, 0, 0.8, 0).
            double q[4];
            double length = 0.0;
            for (double& component : q) {
                component = normal(random);
                length += component * component;
            }
            float start[4];
            for (int i = 0; i < 4; ++i)
                start[i] = static_cast<float>(q[i] / std::sqrt(length));
            view.GetView().SetOrientation(start);
            // The start orientation is written to the view's record and stored into the camera, so
            // that both agree when the turn runs.
            view.GetModelViewProperties()->StoreViewIntoCamera(view.GetView());
            (view.GetNavigator().*c.turn)();
            const ZEP::ZEPView& turned = view.GetView();
            // One line per sample: the case's name, the four start numbers, then the four after
            // the turn, each with the real part first. Five cases with four samples give 20 lines.
            table << c.name;
            for (float s : start)
                table << " " << s;
            for (float r : turned.orientation)
                table << " " << r;
            table << "\n";
        }
    filetest::WriteFile(folder / "orientations.txt", table.str());
    const std::string script = std::string(KIVANO_TEST_DATA_DIR) + "/../gl/check_view_orientations.py";
    const std::string command = "/usr/bin/python3 " + script + " " + (folder / "orientations.txt").string();
    // The script's exit status is the verdict, so the test also fails where Python or scipy cannot
    // be run.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;

    // While a modifier key is held the orientations stay.
    g_keys = {true, false};
    view.GetCommandState(ModelViewCommand::Move);
    const float identity[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    view.GetView().SetOrientation(identity);
    view.GetModelViewProperties()->StoreViewIntoCamera(view.GetView());
    view.GetNavigator().Rotate90();
    // A turn by 90 degrees from the identity would bring the real part to about 0.707, so an exact
    // 1 shows that nothing was turned.
    EXPECT_EQ(view.GetView().orientation[0], 1.0f);
    g_keys = {};
    view.GetCommandState(ModelViewCommand::Move);
}

// The points where a sphere meets the view's horizontal and vertical through its centre, in
// normalised device coordinates.
bool SphereInsideView(const CModelView& view, const ZEP::BoundingSphere& sphere) {
    const ZEP::ZEPView& record = view.GetView();
    // OSG multiplies row vectors from the left, so the view matrix comes first and the projection
    // second. Multiplying a Vec3d by the product also divides by w, which gives the normalised
    // coordinates directly.
    const osg::Matrixd matrix = CModelView::ViewMatrix(record) * CModelView::ProjectionMatrix(record);
    // osg::Quat takes x, y, z, w, while the view's record has the real part at index 0; hence the
    // changed order.
    const osg::Quat orientation(record.orientation[1], record.orientation[2], record.orientation[3],
                                record.orientation[0]);
    // The view's own right and up directions, turned into model space, so that the points tested
    // lie beside and above the centre as the view shows it, whatever its orientation.
    const osg::Vec3d axes[] = {orientation * osg::Vec3d(1.0, 0.0, 0.0),
                               orientation * osg::Vec3d(0.0, 1.0, 0.0)};
    // The view's floats: a relative error of some 1e-6 in the fitted box.
    const double slack = 1e-5;
    for (const osg::Vec3d& axis : axes)
        for (const double sign : {-1.0, 1.0}) {
            // Two axes with two signs make four points. For a sphere of radius 2 about the origin
            // in an unturned view they are (-2, 0, 0), (2, 0, 0), (0, -2, 0) and (0, 2, 0).
            const osg::Vec3d ndc = (sphere.centre + axis * (sign * sphere.radius)) * matrix;
            if (std::abs(ndc.x()) > 1.0 + slack || std::abs(ndc.y()) > 1.0 + slack)
                return false;
        }
    return true;
}

TEST_F(ModelViewNavigation, ZoomAllFitsEverySphereAndAnEmptySceneFitsTheBoxCorners) {
    CModelView& view = LoadedView();
    // A unit quaternion: 0.64 + 0.1296 + 0.2304 = 1. With the oblique turn and the focal height
    // seven times as large, the fit has to find the view itself and cannot pass by leaving it as
    // it was.
    const float turned[4] = {0.8f, 0.36f, 0.48f, 0.0f};
    view.GetView().SetOrientation(turned);
    view.GetView().focalHeight *= 7.0f;
    view.GetModelViewProperties()->StoreViewIntoCamera(view.GetView());
    view.OnCmdMsg(ModelViewCommand::ZoomAll);
    std::vector<ZEP::BoundingSphere> spheres;
    view.GetSceneSpheres(spheres, true);
    // Without this the loop below would pass on an empty list.
    ASSERT_FALSE(spheres.empty());
    for (const ZEP::BoundingSphere& sphere : spheres)
        EXPECT_TRUE(SphereInsideView(view, sphere)) << sphere.centre.x() << " " << sphere.centre.y() << " "
                                                    << sphere.centre.z() << " " << sphere.radius;

    // Without drawings (the pendulum as the example has it) the scene's box is the unit box
    // around the origin; its corners with 0.1 of its diagonal stand in for the drawings.
    Load(Fixture("viewRefFrame.Visible = On;\n    viewInertia.Visible = On;", ""));
    RunUntil([&] { return view.GetModelFrameCount() > 0; });
    spheres.clear();
    view.GetSceneSpheres(spheres, true);
    // The box corners are used only when no drawing gives a sphere, so the second half of the test
    // rests on this.
    ASSERT_TRUE(spheres.empty());
    double low[3];
    double high[3];
    view.GetSceneBounds(low, high);
    // Copied before the command, so that the camera model's fit and the view's own begin from the
    // same orientation and scale.
    ZEP::ZEPView expected = view.GetView();
    const double diagonal =
        std::sqrt((high[0] - low[0]) * (high[0] - low[0]) + (high[1] - low[1]) * (high[1] - low[1]) +
                  (high[2] - low[2]) * (high[2] - low[2]));
    EXPECT_NEAR(diagonal, std::sqrt(3.0), 1e-12);
    std::vector<float> centres;
    std::vector<float> radii;
    // Bit i of the corner's number chooses the high or the low end on axis i: corner 5, binary
    // 101, is (high x, low y, high z). Each corner gets a radius of 0.1 x 1.732, about 0.173.
    for (int corner = 0; corner < 8; ++corner) {
        for (int i = 0; i < 3; ++i)
            centres.push_back(static_cast<float>((corner & (1 << i)) != 0 ? high[i] : low[i]));
        radii.push_back(static_cast<float>(0.1 * diagonal));
    }
    expected.ZoomAll(8, centres.data(), radii.data());
    view.OnCmdMsg(ModelViewCommand::ZoomAll);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(view.GetView().centre[i], expected.centre[i], kFloatTolerance);
    EXPECT_NEAR(view.GetView().focalHeight, expected.focalHeight, kFloatTolerance * expected.focalHeight);
    EXPECT_NEAR(view.GetView().distance, expected.distance, kFloatTolerance * expected.distance);
}

// The rod's visible spheres: each grown by 2 % of the diagonal of their centres' box, fitted by
// the camera model; centring moves only the centre to the middle of that box.
TEST_F(ModelViewNavigation, ZoomToObjectsAndCenterOnObjectsFollowTheRodsSpheres) {
    CModelView& view = LoadedView();
    KivObject* rod = guiApp->GetMainFolder().FindByPath("Rod");
    std::vector<ZEP::BoundingSphere> spheres;
    view.GetObjectSpheres(spheres, {rod}, true);
    // front() below needs one sphere. With a single one the box of the centres would also shrink
    // to a point and g to zero, and the growth by 2 % would go unnoticed.
    ASSERT_GE(spheres.size(), 2u);
    double low[3];
    double high[3];
    // The box encloses the centres only; the radii do not widen it.
    for (int i = 0; i < 3; ++i) {
        low[i] = high[i] = spheres.front().centre[i];
        for (const ZEP::BoundingSphere& sphere : spheres) {
            low[i] = std::min(low[i], static_cast<double>(sphere.centre[i]));
            high[i] = std::max(high[i], static_cast<double>(sphere.centre[i]));
        }
    }
    const double g =
        std::sqrt((high[0] - low[0]) * (high[0] - low[0]) + (high[1] - low[1]) * (high[1] - low[1]) +
                  (high[2] - low[2]) * (high[2] - low[2]));

    // The view is moved off the rod and turned by a unit quaternion (0.64 + 0.36 = 1), so that
    // centring has something to do and a lost orientation would show.
    view.GetView().centre[0] += 3.0f;
    const float turned[4] = {0.8f, 0.0f, 0.6f, 0.0f};
    view.GetView().SetOrientation(turned);
    view.GetModelViewProperties()->StoreViewIntoCamera(view.GetView());
    // The view as it stands before the centring, kept for the parts that centring must leave
    // alone: the distance and the orientation.
    ZEP::ZEPView centred = view.GetView();
    view.GetNavigator().CenterOnObjects({rod});
    // Exact equality holds only if the view also finds the middle in double precision and rounds
    // to float once, at the end.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(view.GetView().centre[i], static_cast<float>((low[i] + high[i]) * 0.5)) << i;
    EXPECT_EQ(view.GetView().distance, centred.distance);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(view.GetView().orientation[i], centred.orientation[i]);

    ZEP::ZEPView expected = view.GetView();
    std::vector<float> centres;
    std::vector<float> radii;
    for (const ZEP::BoundingSphere& sphere : spheres) {
        for (int i = 0; i < 3; ++i)
            centres.push_back(static_cast<float>(sphere.centre[i]));
        // Every sphere grows by the same length, whatever its own radius: with g = 1 a radius of
        // 0.10 becomes 0.12 and one of 0.50 becomes 0.52.
        radii.push_back(static_cast<float>(sphere.radius + 0.02 * g));
    }
    expected.ZoomAll(static_cast<int>(radii.size()), centres.data(), radii.data());
    view.GetNavigator().ZoomToObjects({rod});
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(view.GetView().centre[i], expected.centre[i], kFloatTolerance);
    EXPECT_NEAR(view.GetView().focalHeight, expected.focalHeight, kFloatTolerance * expected.focalHeight);

    // An object that draws nothing moves nothing.
    const ZEP::ZEPView still = view.GetView();
    view.GetNavigator().ZoomToObjects({guiApp->GetMainFolder().FindByPath("m")});
    view.GetNavigator().CenterOnObjects({guiApp->GetMainFolder().FindByPath("m")});
    // Compared exactly, since with no spheres to fit neither call may write the view.
    EXPECT_EQ(view.GetView().focalHeight, still.focalHeight);
    EXPECT_EQ(view.GetView().centre[0], still.centre[0]);
}

// The view actions of the trees, type by type, on the rod: its drawings' records in view 2.
TEST_F(ModelViewNavigation, ViewActionsOnTheRodByType) {
    // This view is made before any model is loaded, so the action on it has no scene to work on
    // and must be refused.
    CModelView& blank = MakeView(200, 200);
    ModelViewActionRecord early;
    early.type = ModelViewActionType::Select;
    EXPECT_FALSE(blank.ApplyViewAction(early, true)); // no scene yet

    CModelView& view = LoadedView();
    KivMainFolder& main = guiApp->GetMainFolder();
    KivObject* rod = main.FindByPath("Rod");
    // The actions name the rod, but the checks look at a drawing below it, so they also show that
    // an action reaches down from the object to its drawings.
    auto* inertia = dynamic_cast<KivFolder*>(main.FindByPath("Rod.viewInertia"));
    ASSERT_NE(inertia, nullptr);
    auto* drawing = dynamic_cast<ZEP::ZEPCompositeObject*>(inertia->GetSceneComposite());
    ASSERT_NE(drawing, nullptr);
    ZEP::ZEPContainer* container = view.GetViewContainer();
    ASSERT_NE(container, nullptr);
    auto apply = [&](int type) {
        ModelViewActionRecord record;
        record.objects = {rod};
        record.type = type;
        return view.ApplyViewAction(record, false);
    };
    auto selected = [&] { return container->GetSelectedObjects() == std::vector<KivObject*>{rod}; };
    // The types run on one view, one after the other, so a state left by one pass is still there
    // in the next; the preparation below sets up what the type at hand has to undo.
    for (int type : {1, 3, 5, 7, 9, 4, 6, 8, 2, 0, 10, 11}) {
        SCOPED_TRACE(type);
        // What each type undoes: a selection for 2; a selection, a hide and transparency for 0;
        // a hide for the shows; a moved and widened view for the viewport actions.
        if (type == 2 || type == 0)
            apply(1);
        if (type == 0)
            apply(3);
        if (type == 4 || type == 6 || type == 8 || type == 0)
            apply(5);
        // Called on the spot, and returns a copy. The shift and the widening add up over the
        // passes, because the other types leave the viewport alone: type 10 comes eleventh and
        // starts some 33 units off along x.
        const ZEP::ZEPView moved = [&] {
            view.GetView().centre[0] += 3.0f;
            view.GetView().focalHeight *= 7.0f;
            view.GetModelViewProperties()->StoreViewIntoCamera(view.GetView());
            return view.GetView();
        }();
        ASSERT_TRUE(apply(type));
        switch (type) {
        case 1:
            EXPECT_TRUE(selected());
            break;
        case 2:
            EXPECT_TRUE(container->GetSelectedObjects().empty());
            break;
        case 3:
            EXPECT_EQ(drawing->GetViewRecords()[ZEP::InteractiveView].opacity, 0.5);
            break;
        // Three types with the same outcome for this drawing: it is hidden. Types 4, 6 and 8 show
        // it again after the hide done in the preparation.
        case 5:
        case 7:
        case 9:
            EXPECT_FALSE(drawing->IsVisible(ZEP::InteractiveView));

            break;
        case 4:
        case 6:
        case 8:
            EXPECT_TRUE(drawing->IsVisible(ZEP::InteractiveView));
            break;
        // Type 0 takes back all three things prepared above at once: the hide, the transparency
        // and the selection.
        case 0:
            EXPECT_TRUE(drawing->IsVisible(ZEP::InteractiveView));
            EXPECT_EQ(drawing->GetViewRecords()[ZEP::InteractiveView].opacity, 1.0);
            EXPECT_TRUE(container->GetSelectedObjects().empty());
            break;
        case 10: {
            // Centred on the rod (centring again moves nothing), the scale kept.
            EXPECT_GT(std::abs(view.GetView().centre[0] - moved.centre[0]), 1.0f);
            const ZEP::ZEPView centred = view.GetView();
            view.GetNavigator().CenterOnObjects({rod});
            EXPECT_EQ(view.GetView().centre[0], centred.centre[0]);
            EXPECT_EQ(view.GetView().focalHeight, moved.focalHeight);
            break;
        }
        case 11:
            // The view was widened at least sevenfold just before, so a fit to the rod must bring
            // the focal height well below a third of that.
            EXPECT_LT(view.GetView().focalHeight, moved.focalHeight / 3.0f);
            break;
        default:
            break;
        }
        // Types other than the two viewport actions must not write the view, hence the exact
        // comparison.
        if (type != 10 && type != 11) {
            EXPECT_EQ(view.GetView().centre[0], moved.centre[0]);
            EXPECT_EQ(view.GetView().focalHeight, moved.focalHeight);
        }
    }
}

// Undo and Reset need an entry before the current one, Redo one after it; the selection command
// empties the selection.
TEST_F(ModelViewNavigation, HistoryCommandStatesAndClearingTheSelection) {
    CModelView& view = LoadedView();
    ZEP::ZEPContainer* container = view.GetViewContainer();
    ASSERT_NE(container, nullptr);
    // The states in the order Undo, Reset, Redo, asked anew at each call, so that it can be used
    // after every step.
    auto states = [&] {
        return std::array<bool, 3>{view.GetCommandState(ModelViewCommand::Undo).enabled,
                                   view.GetCommandState(ModelViewCommand::Reset).enabled,
                                   view.GetCommandState(ModelViewCommand::Redo).enabled};
    };
    {
        const std::lock_guard<ZEP::ZEPContainer> lock(*container);
        // Emptied first, so that the entries counted below are just those the test pushes,
        // whatever loading and drawing have put there.
        container->ClearViewHistory();
    }
    EXPECT_EQ(states(), (std::array<bool, 3>{false, false, false})) << "no entry";
    {
        const std::lock_guard<ZEP::ZEPContainer> lock(*container);
        container->PushViewState();
    }
    EXPECT_EQ(states(), (std::array<bool, 3>{false, false, false})) << "one entry";
    ModelViewActionRecord select;
    select.objects = {guiApp->GetMainFolder().FindByPath("Rod")};
    select.type = ModelViewActionType::Select;
    // The selection is made between the two pushes, so the older entry has none and the newer one
    // has the rod. That is why Undo empties the selection below and Redo brings it back.
    ASSERT_TRUE(view.ApplyViewAction(select, true));
    {
        const std::lock_guard<ZEP::ZEPContainer> lock(*container);
        container->PushViewState();
    }
    EXPECT_EQ(states(), (std::array<bool, 3>{true, true, false})) << "two entries, at the newest";
    EXPECT_TRUE(view.OnCmdMsg(ModelViewCommand::Undo));
    EXPECT_EQ(states(), (std::array<bool, 3>{false, false, true})) << "at the oldest";
    EXPECT_TRUE(container->GetSelectedObjects().empty());
    EXPECT_TRUE(view.OnCmdMsg(ModelViewCommand::Redo));
    EXPECT_EQ(states(), (std::array<bool, 3>{true, true, false})) << "redone";
    EXPECT_FALSE(container->GetSelectedObjects().empty());
    EXPECT_TRUE(view.OnCmdMsg(ModelViewCommand::ClearSelection));
    EXPECT_TRUE(container->GetSelectedObjects().empty());
    EXPECT_TRUE(view.OnCmdMsg(ModelViewCommand::Reset));
    // Reset returns to the oldest entry and keeps the newer one, so Redo is still offered.
    EXPECT_EQ(states(), (std::array<bool, 3>{false, false, true})) << "reset";
}

} // namespace
