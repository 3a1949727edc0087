// The model views make their OpenGL surfaces only when they are first to be seen, on a real X
// server: the program started as its main starts it (every XDG folder in the test's folder), with
// a macro that loads the pendulum or with the pendulum's file on the command line, then driven
// through its tabs and menus. A view never seen has no surface; a view brought in front (by its
// tab, the View menu, the command line's model) makes its surface, an OpenGL window of its own
// embedded in the view, and shows the rod in its pixels. Whatever the views show, the main window
// holds no OpenGL widget, is not composed through OpenGL and stays the window it was made as
// (a window made anew would lose its place, its state and the keyboard).

#include "gui/views/ModelViewSurface.h"
#include "gui/views/ZavuvModelViewProperties.h"

#include "gui/tests/gl/StartedDesktop.h"

#include "KivStd/scene/KivCamera.h"
#include "gui/tests/MenuPathSupport.h"
#include "gui/tests/gl/CapturedFrame.h"
#include "gui/views/CModelViewPane.h"

#include "Kivlang/KivlangApp.h"

#include <QApplication>
#include <QOpenGLWidget>
#include <QTabBar>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <osg/Matrixd>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The pendulum's rod as loaded, at its hinge angle 0.5.
osg::Vec3d SurfaceRodPoint(double s) {
    return viewgltest::PendulumRodPoint(0.5, s);
}

class ModelViewSurfaceStart : public StartedDesktop {
protected:
    ModelViewSurfaceStart() : StartedDesktop("kivano-surface") {}
    void SetUp() override {
        fs::copy_file(fs::path(KIVANO_EXAMPLES_DIR) / "pendulum" / "pendulum.kiv", folder / "pendulum.kiv");
        std::ofstream(folder / "load.kivmcr", std::ios::binary) << "load \"pendulum.kiv\"\n";
        words.push_back((folder / startFile).string());
        ASSERT_NO_FATAL_FAILURE(Start());
        for (const int id : {2001, 2002, 2003, 2004})
            View(id).GetDrawing().SetFrameCaptureForTests(true);
        ASSERT_TRUE(RunUntil([&] { return Settled() && KivlangApp::GetApp()->IsModelLoaded(); }))
            << log.Text();
        Rest();
    }

public:
    CModelView& View(int id) { return ModelView(id); }

    // Whether the main window is composed through OpenGL: an OpenGL widget in it, or its
    // window's surface type.
    bool ComposedThroughOpenGL() {
        const QWindow* window = MainFrame().windowHandle();
        return !MainFrame().findChildren<QOpenGLWidget*>().isEmpty() ||
               (window != nullptr && window->surfaceType() != QSurface::RasterSurface);
    }
    // The model views that made their surfaces, by pane id.
    std::vector<int> ViewsWithSurfaces() {
        std::vector<int> ids;
        for (const int id : {2001, 2002, 2003, 2004})
            if (View(id).GetSurface() != nullptr)
                ids.push_back(id);
        return ids;
    }
    // Waits until the view is seen and has drawn the model at its present size, then checks the
    // rod along its length in the view's last frame, at the loaded angle.
    void ExpectRodShown(CModelView& view) {
        ASSERT_TRUE(RunUntil([&] {
            return Settled() && view.IsSeen() && view.GetModelFrameCount() > 0 &&
                   viewgltest::DrawnAtItsSize(view);
        })) << "the view shows the model, last drawn at "
            << view.GetDrawing().GetCapturedWidth() << " x " << view.GetDrawing().GetCapturedHeight()
            << ", its viewport " << view.GetView().viewportWidth << " x " << view.GetView().viewportHeight;
        for (const double s : {0.3, 0.0, -0.3}) {
            const osg::Vec3d window = viewgltest::WindowPointOf(view, SurfaceRodPoint(s));
            EXPECT_TRUE(viewgltest::AnyPixelNear(view, window, viewgltest::PendulumRodColoured))
                << "the rod at " << s << " along its axis";
        }
    }

protected:
    // The command line's document, in the test's folder: the macro that loads the pendulum (the
    // window as the desktop lays it out), unless a test names the model file.
    std::string startFile = "load.kivmcr";
};

TEST_F(ModelViewSurfaceStart, AStartWithAMacroAloneMakesNoSurfaceAndComposesTheWindowWithoutOpenGL) {
    EXPECT_EQ(ViewsWithSurfaces(), std::vector<int>{});
    EXPECT_EQ(View(2001).GetSurfaceHolder(), nullptr);
    EXPECT_FALSE(ComposedThroughOpenGL());
    EXPECT_EQ(View(2001).context(), nullptr);
    EXPECT_TRUE(View(2001).grabFramebuffer().isNull());
    // Each pane's view is its one model view: the plain widget is found as the view it is.
    for (const int id : {2001, 2002, 2003, 2004})
        EXPECT_EQ(MainFrame().GetPane(id)->findChildren<CModelView*>(), QList<CModelView*>{&View(id)}) << id;
}

// How a view never seen is brought in front.
struct SurfaceCase {
    const char* name;
    int paneId;
    std::function<bool(ModelViewSurfaceStart&)> bringInFront;
};

class ModelViewSurfaceCases : public ModelViewSurfaceStart, public ::testing::WithParamInterface<int> {};

const std::vector<SurfaceCase>& SurfaceCases() {
    static const std::vector<SurfaceCase> cases = {
        {"Model View 1 by its tab", 2001,
         [](ModelViewSurfaceStart& test) { return test.ClickTab("Model View 1"); }},
        {"Model View 2 by its tab", 2002,
         [](ModelViewSurfaceStart& test) { return test.ClickTab("Model View 2"); }},
        {"Model View 3 by the View menu", 2003,
         [](ModelViewSurfaceStart& test) {
             return menutest::Choose(*test.MainFrame().menuBar(), {"View", "Model views", "Model View 3"});
         }},
    };
    return cases;
}

TEST_P(ModelViewSurfaceCases, AViewBroughtInFrontMakesItsSurfaceAndShowsTheModel) {
    const SurfaceCase& surfaceCase = SurfaceCases()[GetParam()];
    SCOPED_TRACE(surfaceCase.name);
    CModelView& view = View(surfaceCase.paneId);
    ASSERT_EQ(view.GetSurface(), nullptr);
    const WId window = MainFrame().winId();
    ASSERT_TRUE(surfaceCase.bringInFront(*this));
    ExpectRodShown(view);
    EXPECT_EQ(ViewsWithSurfaces(), std::vector<int>{surfaceCase.paneId}) << "the others were not seen";
    ASSERT_NE(view.GetSurface(), nullptr);
    EXPECT_EQ(view.GetSurface()->surfaceType(), QSurface::OpenGLSurface);
    EXPECT_TRUE(view.GetSurface()->isExposed());
    EXPECT_EQ(view.GetSurfaceHolder()->geometry(), view.rect()) << "the surface covers the view";
    EXPECT_FALSE(ComposedThroughOpenGL());
    EXPECT_EQ(MainFrame().winId(), window) << "the main window is the one it was made as";
    EXPECT_EQ(MainFrame().GetPane(surfaceCase.paneId)->findChildren<CModelView*>(), QList<CModelView*>{&view})
        << "the surface is no view of its own";
    EXPECT_EQ(QApplication::activeWindow(), &MainFrame()) << "the main window keeps the keyboard";
}

INSTANTIATE_TEST_SUITE_P(Surfaces, ModelViewSurfaceCases, ::testing::Values(0, 1, 2));

class ModelViewSurfaceModelStart : public ModelViewSurfaceStart {
protected:
    ModelViewSurfaceModelStart() { startFile = "pendulum.kiv"; }
};

TEST_F(ModelViewSurfaceModelStart, TheCommandLinesModelBringsModelViewOneInFrontWithItsSurfaceAlone) {
    ExpectRodShown(View(2001));
    EXPECT_EQ(ViewsWithSurfaces(), std::vector<int>{2001});
    EXPECT_FALSE(ComposedThroughOpenGL());
    EXPECT_EQ(QApplication::activeWindow(), &MainFrame()) << "the main window keeps the keyboard";
}

// A pane floated out of the main window and docked again takes its view's surface with it: the
// view draws the rod in its pixels in the floating window and back in the main window.
TEST_F(ModelViewSurfaceModelStart, AFloatedPaneTakesItsSurfaceAlongAndShowsTheModelThereAndBack) {
    CModelView& view = View(2001);
    ExpectRodShown(view);
    auto* pane = qobject_cast<CModelViewPane*>(MainFrame().GetPane(2001));
    ASSERT_NE(pane, nullptr);
    for (const bool floating : {true, false}) {
        SCOPED_TRACE(floating ? "floating" : "docked again");
        const std::int64_t frames = view.GetModelFrameCount();
        pane->setFloating(floating);
        if (!floating)
            pane->raise();
        ASSERT_TRUE(RunUntil([&] { return pane->isFloating() == floating && view.IsSeen(); }));
        ASSERT_TRUE(RunUntil([&] { return Settled() && view.GetModelFrameCount() > frames; }))
            << "the view draws where it is now";
        ExpectRodShown(view);
        EXPECT_EQ(pane->findChildren<CModelView*>(), QList<CModelView*>{&view});
    }
}

// The camera stores its orientation as doubles from the view's floats: single precision, a few
// units in the last place of numbers of size 1.
constexpr double kSurfaceFloatTolerance = 1e-6;

TEST_F(ModelViewSurfaceModelStart, ADragOnTheSurfaceTurnsTheViewPointAsTheTrackballDoes) {
    CModelView& view = View(2001);
    ExpectRodShown(view);
    ASSERT_NE(view.GetSurface(), nullptr);
    ASSERT_EQ(view.GetNavigationMode(), NavigationMode::Rotate);
    ZEP::ZEPView expected = view.GetView();
    // The mouse on the surface's own window, as the X server hands it over.
    const QPoint from = view.rect().center();
    const QPoint to = from + QPoint(20, 10);
    QTest::mousePress(view.GetSurface(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(view.GetSurface(), to);
    QTest::mouseRelease(view.GetSurface(), Qt::LeftButton, Qt::NoModifier, to);
    expected.Rotate(to.x(), to.y(), from.x(), from.y());
    const KivVec4& euler = view.GetModelViewProperties()->GetViewPoint().GetEulerPar();
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(euler.Data()[i], expected.orientation[i], kSurfaceFloatTolerance) << i;
    EXPECT_GT(std::abs(euler.Data()[0] - 1.0) + std::abs(euler.Data()[1]) + std::abs(euler.Data()[2]), 1e-3)
        << "the view turned";
}

} // namespace
