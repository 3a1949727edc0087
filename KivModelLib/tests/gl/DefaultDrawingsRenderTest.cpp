// A chain whose default drawings the default visibility shows, drawn offscreen: a load that puts
// the drawings off, whose scene makes them, draws the very picture of a load that made them at
// once.

#include "KivModelLib/joints/KivJoint.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivModelLib/tests/DrivenChain.h"
#include "KivModelLib/tests/gl/SceneRenderFixture.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivSwitchVar.h"

#include <string>
#include <vector>

namespace {

using mechtest::Background;
using mechtest::Rgb;

class DefaultDrawingsRender : public mechtest::SceneRenderTest {
protected:
    DefaultDrawingsRender() : SceneRenderTest(320, 240) {}
    void TearDown() override {
        KivFolder::SetPuttingOffAllowed(true);
        SceneRenderTest::TearDown();
    }
    // The picture of the chain loaded with every default drawing shown (AllOnOff during the
    // load), the drawings put off by the load when `putOff`.
    std::vector<Rgb> RenderChain(bool putOff) {
        std::vector<Rgb> pixels;
        const chaintest::DrivenChainText chain = chaintest::DrivenChainLinks(3);
        KivFolder::SetPuttingOffAllowed(putOff);
        SetAllOnOff(true);
        const auto stopped = LoadText("chain.kiv", chain.objects + "};\n");
        SetAllOnOff(false);
        KivFolder::SetPuttingOffAllowed(true);
        EXPECT_FALSE(stopped.has_value()) << log.Text();
        if (stopped.has_value())
            return pixels;
        auto* joint = dynamic_cast<KivStdJoint*>(Find("J2"));
        auto* segment = dynamic_cast<KivSeg*>(Find("S2"));
        EXPECT_NE(joint, nullptr);
        EXPECT_NE(segment, nullptr);
        if (joint == nullptr || segment == nullptr)
            return pixels;
        EXPECT_EQ(joint->HasMemberPutOffInPlace(KivStdJoint::kViewJointSlot), putOff);
        EXPECT_EQ(segment->HasMemberPutOffInPlace(KivSeg::kViewInertiaSlot), putOff);
        osg::Node* root = BuildScene();
        EXPECT_NE(root, nullptr);
        if (root == nullptr)
            return pixels;
        // The scene made the drawings it draws.
        EXPECT_FALSE(joint->HasMemberPutOffInPlace(KivStdJoint::kViewJointSlot));
        EXPECT_FALSE(segment->HasMemberPutOffInPlace(KivSeg::kViewInertiaSlot));
        UpdateDrawings();
        container.UpdateRoot(true, true, true);
        renderer.Render(root, view, projection);
        for (int y = 0; y < renderer.Height(); ++y)
            for (int x = 0; x < renderer.Width(); ++x)
                pixels.push_back(renderer.Pixel(x, y));
        container.ClearScene();
        Close();
        return pixels;
    }
    static void SetAllOnOff(bool on) {
        KivSwitchVar* onOff = mechtest::DefaultVisibilitySwitch("AllOnOff");
        ASSERT_NE(onOff, nullptr);
        onOff->SetOn(on);
    }

    // Looking along -z at the chain, which hangs from the origin to 0.9 m below it.
    const osg::Matrixd view =
        osg::Matrixd::lookAt(osg::Vec3d(0, -0.45, 3.0), osg::Vec3d(0, -0.45, 0.0), osg::Vec3d(0, 1, 0));
    const osg::Matrixd projection = osg::Matrixd::perspective(30.0, 320.0 / 240.0, 0.5, 10.0);
};

TEST_F(DefaultDrawingsRender, ADrawingMadeForTheSceneDrawsWhatADrawingMadeAtTheLoadDraws) {
    const std::vector<Rgb> full = RenderChain(false);
    ASSERT_EQ(full.size(), 320u * 240u);
    // The drawings cover a part of the picture.
    std::size_t drawn = 0;
    for (const Rgb& pixel : full)
        drawn += Background(pixel) ? 0 : 1;
    EXPECT_GT(drawn, 200u);
    const std::vector<Rgb> putOff = RenderChain(true);
    ASSERT_EQ(putOff.size(), full.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < full.size(); ++i)
        differing += putOff[i] == full[i] ? 0 : 1;
    EXPECT_EQ(differing, 0u);
}

} // namespace
