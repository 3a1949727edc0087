// Overlay image drawings on a loaded model: the members and their defaults, the anchor point
// each origin constant names, the overlay picture the scene object holds (settings, the image
// file found beside the model under a UTF-8 name, the layout in a viewport), the hidden drawing
// and a model without the image file.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/mechanics/KivDrawOverlayImage.h"
#include "KivModelLib/mechanics/ZEPDrawOverlayImage.h"
#include "KivStd/scene/KivDrawObjectRigid.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/KivSwitchVar.h"
#include "zep/primitives/ZEPProjectionOverlayImage.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/tests/PilImage.h"

#include <memory>
#include <string>

namespace {

using namespace ZEP;

constexpr std::uint8_t Red[3] = {255, 0, 0};
constexpr std::uint8_t Blue[3] = {0, 0, 255};

class KivDrawOverlayImageTest : public mechtest::MechAppTest {
protected:
    void TearDown() override {
        built.clear();
        MechAppTest::TearDown();
    }
    // A model whose Main holds the drawing "Logo" with `members`.
    std::optional<AUsrIO::AStdUsrMsg> LoadLogo(const std::string& members) {
        return LoadText("overlay.kiv",
                        "Main = {\n  KivDrawOverlayImage Logo = {\n    " + members + "\n  };\n};\n");
    }
    ZEPDrawOverlayImage* Build() {
        auto* drawing = dynamic_cast<KivDrawOverlayImage*>(Find("Logo"));
        EXPECT_NE(drawing, nullptr);
        if (drawing == nullptr)
            return nullptr;
        built.emplace_back(drawing->BuildSceneComposite(&container, nullptr, false));
        return dynamic_cast<ZEPDrawOverlayImage*>(built.back().get());
    }
    // A viewport pass of width × height pixels over the built objects.
    void ViewportPass(int width, int height) {
        ViewportState state;
        state.viewportWidth = width;
        state.viewportHeight = height;
        container.SetCameraState(state);
        container.SetViewportUpdateRunning(true);
        for (auto& object : built)
            object->Update(false, false, false);
        container.SetViewportUpdateRunning(false);
    }

    ZEPContainer container;
    std::vector<std::unique_ptr<ZEPObject>> built;
};

TEST_F(KivDrawOverlayImageTest, TheMembersHaveTheirDefaultsAndTheImageSitsAtTheBottomLeft) {
    piltest::WriteHalvesWithPil(folder / "logo.png", 400, 200, Red, Blue);
    ASSERT_FALSE(LoadLogo("ImageFile = \"logo.png\";").has_value()) << log.Text();
    auto& drawing = Get<KivDrawOverlayImage>("Logo");
    EXPECT_EQ(drawing.GetPositionX().Data()[0], 0.0);
    EXPECT_EQ(drawing.GetPositionY().Data()[0], 0.0);
    EXPECT_EQ(drawing.GetImageWidth().Data()[0], 1.0);
    EXPECT_EQ(drawing.GetImageHeight().Data()[0], 1.0);
    EXPECT_FALSE(drawing.GetPixelBasedSizing().IsOn());
    EXPECT_FALSE(drawing.GetPixelBasedPosition().IsOn());
    EXPECT_TRUE(drawing.GetAutomaticAspectRatio().IsOn());
    EXPECT_EQ(drawing.GetOpacity().Data()[0], 0.0);
    EXPECT_TRUE(drawing.GetVisible().IsOn());
    EXPECT_EQ(drawing.GetImageOrigin().GetAnchorIndex(), 2);
    const KivRuntimeClass* descriptor = drawing.GetDynamicRuntimeClass();
    ASSERT_NE(descriptor, nullptr);
    EXPECT_TRUE(descriptor->IsDerivedFrom(KivDrawObject::GetRuntimeClass()));
    EXPECT_FALSE(descriptor->IsDerivedFrom(KivDrawObjectRigid::GetRuntimeClass()));
    // Without a place in the model it is still one object of the model's scene.
    EXPECT_EQ(drawing.CountSceneObjects(), 1);

    ZEPDrawOverlayImage* object = Build();
    ASSERT_NE(object, nullptr);
    ZEPProjectionOverlayImage* overlay = object->GetOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->HasImage());
    EXPECT_EQ(overlay->GetImageWidthPx(), 400);
    EXPECT_TRUE(object->IsVisible(CommonView));
    // The whole width of a 1000-pixel view, half as high, from the bottom-left corner.
    ViewportPass(1000, 600);
    const ZEPProjectionOverlayImage::Edges& e = overlay->GetEdges();
    EXPECT_EQ(e.left, 0.0);
    EXPECT_EQ(e.right, 1000.0);
    EXPECT_EQ(e.bottom, 0.0);
    EXPECT_EQ(e.top, 500.0);
}

TEST_F(KivDrawOverlayImageTest, EachOriginConstantAnchorsItsPointOfTheImage) {
    piltest::WriteHalvesWithPil(folder / "logo.png", 400, 200, Red, Blue);
    struct Case {
        const char* origin;
        int anchor;
        double left, right, top, bottom;
    };
    // A 200 × 100 pixel image anchored at the view's centre (500, 300).
    const Case cases[] = {
        {"OriginTopLeft", 0, 500, 700, 300, 200},    {"OriginTopRight", 1, 300, 500, 300, 200},
        {"OriginBottomLeft", 2, 500, 700, 400, 300}, {"OriginBottomRight", 3, 300, 500, 400, 300},
        {"OriginCenter", 4, 400, 600, 350, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin);
        ASSERT_FALSE(LoadLogo(std::string("ImageFile = \"logo.png\"; PositionX = 0.5; PositionY = 0.5; "
                                          "ImageWidth = 200; PixelBasedSizing = On; ImageOrigin = ") +
                              c.origin + ";")
                         .has_value())
            << log.Text();
        EXPECT_EQ(Get<KivDrawOverlayImage>("Logo").GetImageOrigin().GetAnchorIndex(), c.anchor);
        ZEPDrawOverlayImage* object = Build();
        ASSERT_NE(object, nullptr);
        ViewportPass(1000, 600);
        const ZEPProjectionOverlayImage::Edges& e = object->GetOverlay()->GetEdges();
        EXPECT_EQ(e.left, c.left);
        EXPECT_EQ(e.right, c.right);
        EXPECT_EQ(e.top, c.top);
        EXPECT_EQ(e.bottom, c.bottom);
        built.clear();
        Close();
    }
    // A value that is none of the five constants anchors at the bottom left.
    ASSERT_FALSE(LoadLogo("ImageFile = \"logo.png\"; ImageOrigin = OriginTopRight;").has_value())
        << log.Text();
    KivImageOrigin& origin = Get<KivDrawOverlayImage>("Logo").GetImageOrigin();
    EXPECT_EQ(origin.GetAnchorIndex(), 1);
    origin.Data()[0] = nullptr;
    EXPECT_EQ(origin.GetAnchorIndex(), 2);
}

TEST_F(KivDrawOverlayImageTest, PixelSettingsAndAUtf8FileNameReachTheOverlay) {
    const std::string name = "Überblick_日本.png";
    std::filesystem::create_directories(folder / "images");
    piltest::WriteHalvesWithPil(folder / "images" / name, 400, 200, Red, Blue);
    ASSERT_FALSE(LoadLogo("ImageFile = \"images/" + name +
                          "\"; PositionX = 40; PositionY = 30; PixelBasedPosition = On; "
                          "ImageWidth = 0.25; ImageHeight = 0.5; AutomaticAspectRatio = Off; "
                          "Visible = Off;")
                     .has_value())
        << log.Text();
    ZEPDrawOverlayImage* object = Build();
    ASSERT_NE(object, nullptr);
    ZEPProjectionOverlayImage* overlay = object->GetOverlay();
    EXPECT_TRUE(overlay->HasImage());
    EXPECT_EQ(overlay->GetImageHeightPx(), 200);
    EXPECT_FALSE(object->IsVisible(CommonView));
    ViewportPass(800, 400);
    const ZEPProjectionOverlayImage::Edges& e = overlay->GetEdges();
    EXPECT_EQ(e.left, 40.0);
    EXPECT_EQ(e.right, 240.0);
    EXPECT_EQ(e.bottom, 30.0);
    EXPECT_EQ(e.top, 230.0);
    // The settings are read when the scene is built: a later change shows after a new build.
    auto& drawing = Get<KivDrawOverlayImage>("Logo");
    drawing.GetPositionX().Data()[0] = 100.0;
    ViewportPass(900, 400);
    EXPECT_EQ(overlay->GetEdges().left, 40.0);
    ZEPDrawOverlayImage* again = Build();
    ASSERT_NE(again, nullptr);
    ViewportPass(900, 400);
    EXPECT_EQ(again->GetOverlay()->GetEdges().left, 100.0);
}

TEST_F(KivDrawOverlayImageTest, AModelWithoutTheImageFileDoesNotLoad) {
    const std::optional<AUsrIO::AStdUsrMsg> failure = LoadLogo("PositionX = 0.5;");
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->ToString().find("ImageFile"), std::string::npos) << failure->ToString();
}

} // namespace
