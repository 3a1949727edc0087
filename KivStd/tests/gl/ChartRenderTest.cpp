// A chart drawn offscreen (under Xvfb): the surface sheet of a series over a grid of two
// abscissas fills its triangles, and the legend draws the same pixels whatever the camera.

#include "KivStd/KivStdModule.h"
#include "KivStd/charts/ChartSceneData.h"
#include "KivStd/charts/KivChart.h"
#include "KivStd/charts/KivChartObject.h"
#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/charts/ZEPChart.h"
#include "KivStd/charts/ZEPChartLegend.h"
#include "KivStd/charts/ZEPChartSeries.h"
#include "KivStd/styles/KivStyleDraw.h"
#include "KivStd/tests/charts/ChartGridSupport.h"
#include "KivStd/values/KivSwitch.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/KivanoStartup.h"
#include "zep/primitives/ZEPPrimitiveSurface.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/tests/gl/OffscreenRenderer.h"

#include <osg/Group>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using zepgltest::OffscreenRenderer;

class ChartRender : public ::testing::Test {
protected:
    void SetUp() override {
        const KivanoModule modules[] = {KivlangModule(), KivStdModule()};
        KivanoStartup(modules);
        main = std::make_unique<KivMainFolder>(
            nullptr, ACollectedStr::Collect("Main"),
            MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
        KivTreeRoots::SetModelRoot(main.get());
        grid.Make(main.get(), {[](double x, double y) { return x + 0.25 * y; }});
        chart = CreateMember<KivChart>(main.get(), "Chart", InitDemand::Optional, EvalMoment::Const);
        serie =
            CreateMember<KivChartSerie>(&chart->GetSeries(), "S", InitDemand::Optional, EvalMoment::Const);
        serie->GetValue().SetStringAt(ACollectedStr::Collect("Main.GridOutput.v0"), 0);
        serie->GetSurfaces().GetVisible().SetOn(true);
        main->DoLoadPostProcess();
        main->SetLoadState(KivMainFolder::Loaded);
        grid.Record(3, 4, 2, 3);
        container.SetCurrentView(ZEP::CommonView);
        scene.reset(static_cast<ZEP::ZEPChart*>(chart->BuildSceneComposite(&container, nullptr, false)));
        root->addChild(scene->GetNode());
    }
    void TearDown() override {
        root = nullptr;
        scene.reset();
        KivTreeRoots::SetModelRoot(nullptr);
        main.reset();
        KivanoShutdown();
    }
    void Refresh() {
        container.SetStateChanged(true);
        scene->Update(true, true, false);
        container.SetStateChanged(false);
    }
    // Looking down the chart's z axis at the middle of the box, 1.6 chart units over the picture's
    // height.
    osg::Matrixd View(double eyeX) const {
        return osg::Matrixd::lookAt(osg::Vec3d(eyeX, 0.5, 5.0), osg::Vec3d(eyeX, 0.5, 0.5),
                                    osg::Vec3d(0, 1, 0));
    }
    const osg::Matrixd projection = osg::Matrixd::ortho(-1.07, 1.07, -0.8, 0.8, 1.0, 20.0);

    std::unique_ptr<KivMainFolder> main;
    charttest::RecordedGrid grid;
    KivChart* chart = nullptr;
    KivChartSerie* serie = nullptr;
    ZEP::ZEPContainer container;
    std::unique_ptr<ZEP::ZEPChart> scene;
    osg::ref_ptr<osg::Group> root = new osg::Group;
    OffscreenRenderer renderer{480, 360};
};

TEST_F(ChartRender, TheSurfaceSheetIsDrawnInItsColour) {
    Refresh();
    ASSERT_EQ(scene->GetSurfaces().size(), 1u);
    ZEP::ZEPCompositeObject& surfaces = *scene->GetSurfaces().front();
    ASSERT_EQ(surfaces.GetChildren().size(), 1u);
    auto* sheet = dynamic_cast<ZEP::ZEPCompositeObject*>(surfaces.GetChildren().front());
    ASSERT_NE(sheet, nullptr);
    auto* surface = dynamic_cast<ZEP::ZEPPrimitiveSurface*>(sheet->GetChildren().front());
    ASSERT_NE(surface, nullptr);
    // The sheet glows in the colour the chart gave it, so that a pixel shows exactly that colour.
    const ZEP::Vec3d colour = surface->GetViewRecord(ZEP::CommonView).diffuse;
    const double* rgb = serie->GetCurveSurfaceRGB(0);
    for (int c = 0; c < 3; ++c)
        ASSERT_DOUBLE_EQ(colour[c], 0.75 * rgb[c]);
    surface->SetMaterial(zepgltest::Glowing(colour), ZEP::CommonView, ZEP::FilterAll);
    // The lines stay off the probes: the middles of the grid's cells.
    renderer.Render(root.get(), View(0.5), projection);
    int probed = 0;
    for (int column = 0; column < 2; ++column) {
        for (int row = 0; row < 3; ++row) {
            const ZEP::Vec3d middle = (ZEP::ChartPointAt(*chart, *serie, 0, column * 4 + row) +
                                       ZEP::ChartPointAt(*chart, *serie, 0, (column + 1) * 4 + row + 1)) *
                                      0.5;
            const osg::Vec3d window = renderer.WindowPoint(middle);
            const auto pixel = renderer.Pixel(static_cast<int>(window.x()), static_cast<int>(window.y()));
            // a byte of the colour, as the frame buffer rounds it
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(pixel[static_cast<std::size_t>(c)], 255.0 * colour[c], 1.0)
                    << column << " " << row;
            ++probed;
        }
    }
    EXPECT_EQ(probed, 6);
}

TEST_F(ChartRender, TheLegendDrawsTheSamePixelsFromEveryCamera) {
    chart->GetLegend().GetVisible().Data()[0] = KivSwitchVar::GetSwitchStates()[1];
    Refresh();
    ASSERT_FALSE(scene->GetLegend()->GetChildren().empty());
    // The chart box and its labels stay left of the legend from both cameras.
    renderer.Render(root.get(), View(1.2), projection);
    const int from = static_cast<int>(0.8 * renderer.Width()) - 2;
    std::vector<std::array<std::uint8_t, 3>> first;
    for (int y = 0; y < renderer.Height(); ++y)
        for (int x = from; x < renderer.Width(); ++x)
            first.push_back(renderer.Pixel(x, y));
    renderer.Render(root.get(), View(1.6), projection);
    std::size_t differing = 0, coloured = 0;
    std::size_t i = 0;
    for (int y = 0; y < renderer.Height(); ++y) {
        for (int x = from; x < renderer.Width(); ++x, ++i) {
            differing += renderer.Pixel(x, y) != first[i];
            coloured += first[i] != std::array<std::uint8_t, 3>{230, 230, 240};
        }
    }
    EXPECT_EQ(differing, 0u);
    // the legend drew something there: its separator, line sample, markers and label
    EXPECT_GT(coloured, 100u);
}

} // namespace
