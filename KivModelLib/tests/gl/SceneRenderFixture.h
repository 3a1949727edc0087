// A loaded model's scene drawn offscreen: the drawings' geometry pass, the model scene in the
// common view, one frame, and the pixel probes the render checks share.

#pragma once

#include "KivModelLib/tests/MechTestSupport.h"
#include "KivStd/scene/KivDrawObject.h"
#include "zep/interaction/ZEPSceneBuild.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/tests/gl/OffscreenRenderer.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace mechtest {

using Rgb = std::array<std::uint8_t, 3>;

// The clear colour (0.9, 0.9, 0.94) in bytes.
inline bool Background(const Rgb& p) {
    return p == Rgb{230, 230, 240};
}

// Lit colours keep their hue: the main channel well above the other two.
inline bool Reddish(const Rgb& p) {
    return p[0] > p[1] + 60 && p[0] > p[2] + 60;
}
inline bool Bluish(const Rgb& p) {
    return p[2] > p[0] + 60 && p[2] > p[1] + 60;
}

class SceneRenderTest : public MechAppTest {
protected:
    SceneRenderTest(int width, int height) : renderer(width, height) {}
    void TearDown() override {
        container.ClearScene();
        MechAppTest::TearDown();
    }
    // Every drawing's geometry pass, as at the end of a step.
    void UpdateDrawings() {
        std::vector<KivDrawObject*> drawings;
        CollectDrawObjects(app->GetMainFolder(), drawings);
        for (KivDrawObject* drawing : drawings)
            drawing->UpdateGeometry();
    }
    // The model's scene in the common view, updated and attached; null when it cannot be built.
    osg::Node* BuildScene() {
        container.SetCurrentView(ZEP::CommonView);
        if (!ZEP::BuildModelScene(&container, &app->GetMainFolder()))
            return nullptr;
        container.UpdateRoot(true, true, true);
        return container.AttachRootNode();
    }
    // Whether a pixel within `radius` pixels of the point's projection passes the test.
    bool AnyNear(const ZEP::Vec3d& point, int radius, bool (*test)(const Rgb&)) const {
        const osg::Vec3d window = renderer.WindowPoint(point);
        const int cx = static_cast<int>(std::floor(window.x()));
        const int cy = static_cast<int>(std::floor(window.y()));
        for (int y = cy - radius; y <= cy + radius; ++y)
            for (int x = cx - radius; x <= cx + radius; ++x)
                if (x >= 0 && y >= 0 && x < renderer.Width() && y < renderer.Height() &&
                    test(renderer.Pixel(x, y)))
                    return true;
        return false;
    }
    // The pixel under the point's projection.
    Rgb PixelAt(const ZEP::Vec3d& point) const {
        const osg::Vec3d window = renderer.WindowPoint(point);
        return renderer.Pixel(static_cast<int>(std::floor(window.x())),
                              static_cast<int>(std::floor(window.y())));
    }

    zepgltest::OffscreenRenderer renderer;
    ZEP::ZEPContainer container;
};

} // namespace mechtest
