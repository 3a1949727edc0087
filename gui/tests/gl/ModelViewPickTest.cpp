// Picking in the model view of the loaded pendulum, by the mouse at the projected points of the
// rod's drawings: the tooltip's choice among overlapping drawings, clicks that select, deselect
// and clear (each recorded for Undo), drawings that are not pickable, a drawing shown after the
// load whose scene object waited, the thin-line fallback, presses released elsewhere, and the
// hinge's glyph, shown from the load or built when first shown.

#include "gui/tests/gl/ModelViewGLSupport.h"

#include "Kivlang/KivFolder.h"
#include "Kivlang/KivMainFolder.h"
#include "gui/views/ViewerHost.h"
#include "gui/views/ZEPPickHandler.h"
#include "zep/scene/OSGLinkGeode.h"
#include "zep/scene/ZEPCompositeObject.h"
#include "zep/scene/ZEPContainer.h"

#include <QMouseEvent>
#include <QTest>
#include <QToolTip>

#include <osgUtil/IntersectionVisitor>
#include <osgUtil/LineSegmentIntersector>
#include <osgViewer/Viewer>

namespace {

using namespace viewgltest;

class ModelViewPick : public ModelViewGL {
protected:
    void SetUp() override {
        ModelViewGL::SetUp();
        ModelViewNavigator::SetModifierKeysQuery([] { return ModifierKeys{}; });
    }
    void TearDown() override {
        ModelViewNavigator::SetModifierKeysQuery(nullptr);
        ModelViewGL::TearDown();
    }
    // The pendulum with the rod's two drawings given `members` (model text inside the rod), in a
    // 400 x 400 view looking along -z at the rod's centre of mass.
    CModelView& LoadedView(const std::string& members = "") {
        CModelView& view = MakeView(400, 400);
        Load(Fixture("viewRefFrame.Visible = On;", "viewRefFrame.Visible = On;\n    " + members));
        RunUntil([&] { return view.GetModelFrameCount() > 0; });
        Frame(view);
        return view;
    }
    // The camera looks at the centre of mass from +z, 2.5 units high, and the frame is drawn.
    void Frame(CModelView& view) {
        ZEP::ZEPView& record = view.GetView();
        const float identity[4] = {1.0f, 0.0f, 0.0f, 0.0f};
        record.SetOrientation(identity);
        const osg::Vec3d com = RodPoint(Theta(0.0), 0.0);
        for (int i = 0; i < 3; ++i)
            record.centre[i] = static_cast<float>(com[i]);
        record.focalHeight = 2.5f * record.focalDistance / record.distance;
        view.StoreViewIntoCamera(record);
        const std::int64_t frames = view.GetModelFrameCount();
        view.Redraw(true);
        RunUntil([&] { return view.GetModelFrameCount() > frames; });
    }
    // The widget point (logical pixels, y downwards) of a model point.
    static QPoint Screen(const CModelView& view, const osg::Vec3d& point) {
        const osg::Vec3d window = WindowPoint(view, point);
        return {static_cast<int>(std::lround(window.x())),
                static_cast<int>(std::lround(view.GetView().viewportHeight - window.y()))};
    }
    // The pointer moves to the point, with the buttons held.
    static void Move(CModelView& view, QPoint at, Qt::MouseButtons held = Qt::NoButton) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), view.mapToGlobal(QPointF(at)), Qt::NoButton, held,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &move);
    }
    // A click as the user makes it: the pointer moves there, then presses and releases.
    static void Click(CModelView& view, QPoint at) {
        Move(view, at);
        QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, at);
    }
    std::vector<KivObject*> Selected(CModelView& view) {
        return view.GetViewContainer()->GetSelectedObjects();
    }
    KivObject* Find(const char* path) { return guiApp->GetMainFolder().FindByPath(path); }
};

TEST_F(ModelViewPick, TheTooltipNamesTheHighestZOrderingThenTheFirstHit) {
    struct Case {
        const char* name;
        const char* members;
        const char* named;
    };
    const Case cases[] = {
        {"the ellipsoid behind the frame's arrow ranks higher", "viewInertia.PickableZOrdering = 2;",
         "Main.Rod.viewInertia"},
        {"the frame in front ranks higher", "viewRefFrame.PickableZOrdering = 2;", "Main.Rod.viewRefFrame"},
        {"equal ranks: the nearer", "", "Main.Rod.viewRefFrame"},
        {"nothing pickable: the first hit, the frame's arrow towards the eye",
         "viewInertia.Pickable = Off; viewRefFrame.Pickable = Off;", "Main.Rod.viewRefFrame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        views.clear();
        CModelView& view = LoadedView(c.members);
        const QPoint com = Screen(view, RodPoint(Theta(0.0), 0.0));
        const std::string text = view.GetNavigator().ToolTipTextAt(com.x(), com.y());
        EXPECT_EQ(text.substr(0, text.find('\n')), c.named) << text;
        // Empty space names nothing.
        EXPECT_EQ(view.GetNavigator().ToolTipTextAt(2, 2), "");
    }
}

TEST_F(ModelViewPick, TheTooltipShowsAtThePointerAndGoesAfterThreePixels) {
    CModelView& view = LoadedView();
    const QPoint com = Screen(view, RodPoint(Theta(0.0), 0.0));
    Move(view, com);
    view.GetNavigator().ShowToolTip();
    EXPECT_EQ(view.GetNavigator().GetToolTipText(), "Main.Rod.viewRefFrame");
    EXPECT_TRUE(view.GetNavigator().IsToolTipShown());
    EXPECT_TRUE(QToolTip::isVisible());
    Move(view, com + QPoint(3, -3));
    EXPECT_TRUE(view.GetNavigator().IsToolTipShown()) << "three pixels keep it";
    Move(view, com + QPoint(0, 4));
    EXPECT_FALSE(view.GetNavigator().IsToolTipShown());
    // The tip fades out.
    RunUntil([] { return !QToolTip::isVisible(); });
}

TEST_F(ModelViewPick, ALongNameIsCutToTheTipsBuffer) {
    // The rod renamed to 2,000 characters everywhere.
    const std::string name(2000, 'R');
    std::ifstream in(std::string(KIVANO_TEST_DATA_DIR) + "/pendulum_drawn.kiv", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t at = text.find("Rod"); at != std::string::npos; at = text.find("Rod", at + name.size()))
        text.replace(at, 3, name);
    filetest::WriteFile(folder / "long.kiv", text);
    CModelView& view = MakeView(400, 400);
    Load(folder / "long.kiv");
    RunUntil([&] { return view.GetModelFrameCount() > 0; });
    Frame(view);
    const QPoint com = Screen(view, RodPoint(Theta(0.0), 0.0));
    const std::string tip = view.GetNavigator().ToolTipTextAt(com.x(), com.y());
    ASSERT_EQ(tip.size(), 511u);
    EXPECT_EQ(tip, ("Main." + name).substr(0, 511));
}

TEST_F(ModelViewPick, ClicksSelectDeselectAndClearAndUndoRestores) {
    CModelView& view = LoadedView();
    // The frame's arrow towards the eye is the nearest drawing there.
    KivObject* frame = Find("Rod.viewRefFrame");
    const QPoint com = Screen(view, RodPoint(Theta(0.0), 0.0));
    ZEP::ZEPContainer* container = view.GetViewContainer();
    const std::size_t history = container->GetHistorySize();

    Click(view, com);
    EXPECT_EQ(Selected(view), std::vector<KivObject*>{frame});
    EXPECT_EQ(container->GetHistorySize(), history + 1);
    Click(view, com);
    EXPECT_TRUE(Selected(view).empty());
    Click(view, com);
    EXPECT_EQ(Selected(view), std::vector<KivObject*>{frame});
    Click(view, QPoint(3, 3));
    EXPECT_TRUE(Selected(view).empty()) << "empty space clears";
    // Undo goes back to the state before the clearing click.
    EXPECT_TRUE(view.OnCmdMsg(ModelViewCommand::Undo));
    EXPECT_EQ(Selected(view), std::vector<KivObject*>{frame});

    // A press released elsewhere neither selects nor clears.
    Move(view, com);
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, com);
    Move(view, QPoint(3, 3), Qt::LeftButton);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_EQ(Selected(view), std::vector<KivObject*>{frame});
    Move(view, QPoint(3, 3));
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    Move(view, com, Qt::LeftButton);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, com);
    EXPECT_EQ(Selected(view), std::vector<KivObject*>{frame});
}

TEST_F(ModelViewPick, ADrawingThatIsNotPickableLetsTheHitBehindBeTaken) {
    CModelView& view = LoadedView("viewRefFrame.Pickable = Off;");
    Click(view, Screen(view, RodPoint(Theta(0.0), 0.0)));
    EXPECT_EQ(Selected(view), std::vector<KivObject*>{Find("Rod.viewInertia")});
}

// An ellipsoid that the model hides at the load leaves its scene object to wait: a click there
// does not take it; shown afterwards (as the model view's object lists show it), a click takes
// it as it takes one shown from the load.
TEST_F(ModelViewPick, AnEllipsoidShownAfterTheLoadIsPickedAsOneShownFromIt) {
    // The tree is read by the user interface's thread, as in the desktop (for this test's
    // program alone): the drawings keep the members they do not need put off.
    guiApp->GetMainFolder().SetTreeReadByOtherThreads(true);
    CModelView& view = MakeView(400, 400);
    Load(Fixture("viewInertia.Visible = On;", "viewRefFrame.Pickable = Off;"));
    RunUntil([&] { return view.GetModelFrameCount() > 0; });
    Frame(view);
    auto* inertia = dynamic_cast<KivFolder*>(Find("Rod.viewInertia"));
    ASSERT_NE(inertia, nullptr);
    ZEP::ZEPObject* rod = inertia->GetOwner()->GetSceneComposite();
    ASSERT_NE(rod, nullptr);
    ASSERT_TRUE(rod->AsComposite()->HoldsPutOffChild(*inertia));
    const QPoint com = Screen(view, RodPoint(Theta(0.0), 0.0));
    Click(view, com);
    EXPECT_NE(Selected(view), std::vector<KivObject*>{inertia}) << "a hidden drawing is not picked";
    Click(view, QPoint(3, 3));
    view.GetViewContainer()->ShowObjects({inertia}, ZEP::InteractiveView, ZEP::FilterAll, false);
    Frame(view);
    Click(view, com);
    EXPECT_EQ(Selected(view), std::vector<KivObject*>{inertia});
}

// Beside the ellipsoid's outline, where the line through the pointer hits nothing any more, the
// box around the pointer still finds it.
TEST_F(ModelViewPick, AClickJustBesideADrawingStillPicksIt) {
    // The ellipsoid alone: the rod's frame is not drawn.
    CModelView& view = MakeView(400, 400);
    Load(Fixture("viewRefFrame.Visible = On;", ""));
    RunUntil([&] { return view.GetModelFrameCount() > 0; });
    Frame(view);
    ZEP::ZEPPickHandler* picks = view.GetViewerHost()->GetPickHandler();
    osgViewer::Viewer* viewer = view.GetViewerHost()->GetViewer();
    const QPoint com = Screen(view, RodPoint(Theta(0.0), 0.0));
    auto normalised = [&](double x, double y) {
        return std::pair{2.0 * x / view.width() - 1.0, -(2.0 * y / view.height() - 1.0)};
    };
    auto lineHits = [&](int px) {
        const auto [u, v] = normalised(px, com.y());
        osg::ref_ptr<osgUtil::LineSegmentIntersector> line =
            new osgUtil::LineSegmentIntersector(osgUtil::Intersector::PROJECTION, u, v);
        osgUtil::IntersectionVisitor visit(line.get());
        viewer->getCamera()->accept(visit);
        // Only the drawings' geodes count, as for the pick.
        for (const auto& hit : line->getIntersections())
            for (osg::Node* node : hit.nodePath)
                if (dynamic_cast<ZEP::OSGLinkGeode*>(node) != nullptr)
                    return true;
        return false;
    };
    // Walk left from the centre of mass to the first pixel the line misses.
    int x = com.x();
    while (x > 0 && lineHits(x))
        --x;
    ASSERT_GT(x, 0);
    ASSERT_LT(x, com.x());
    {
        const auto [u, v] = normalised(x, com.y());
        EXPECT_FALSE(picks->Pick(u, v, viewer).empty()) << "the box finds the outline one pixel away";
    }
    Click(view, QPoint(x, com.y()));
    EXPECT_EQ(Selected(view), std::vector<KivObject*>{Find("Rod.viewInertia")});
    // Three pixels further nothing is near: the click clears.
    Click(view, QPoint(x - 3, com.y()));
    EXPECT_TRUE(Selected(view).empty());
}

// The hinge's glyph at the pivot, shown from the load or hidden at the load (its glyphs wait
// until first shown) and shown afterwards: the tooltip names it and a click selects it.
TEST_F(ModelViewPick, AJointGlyphIsPickedShownFromTheLoadOrAfterIt) {
    struct Case {
        const char* name;
        bool shownFromTheLoad;
    };
    for (const Case c : {Case{"shown from the load", true}, Case{"shown after the load", false}}) {
        SCOPED_TRACE(c.name);
        views.clear();
        guiApp->GetMainFolder().SetTreeReadByOtherThreads(true);
        CModelView& view = MakeView(400, 400);
        // The rod's frame and ellipsoid are drawn about its centre of mass, clear of the pivot.
        Load(c.shownFromTheLoad ? Fixture("    Axis = z;\n", "    Axis = z;\n    viewJoint.Visible = On;\n")
                                : Fixture());
        RunUntil([&] { return view.GetModelFrameCount() > 0; });
        Frame(view);
        auto* glyph = Find("Hinge.viewJoint");
        ASSERT_NE(glyph, nullptr);
        const QPoint pivot = Screen(view, osg::Vec3d(0.0, 1.5, 0.0));
        if (!c.shownFromTheLoad) {
            EXPECT_NE(view.GetNavigator().ToolTipTextAt(pivot.x(), pivot.y()), "Main.Hinge.viewJoint")
                << "a hidden glyph is not picked";
            view.GetViewContainer()->ShowObjects({glyph}, ZEP::InteractiveView, ZEP::FilterAll, false);
            Frame(view);
        }
        const std::string tip = view.GetNavigator().ToolTipTextAt(pivot.x(), pivot.y());
        EXPECT_EQ(tip.substr(0, tip.find('\n')), "Main.Hinge.viewJoint") << tip;
        Click(view, pivot);
        EXPECT_EQ(Selected(view), std::vector<KivObject*>{glyph});
    }
}

} // namespace
