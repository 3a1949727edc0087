// A chain whose default drawings the default visibility shows, drawn offscreen: a load that puts
// the drawings off, whose scene makes them, draws the very picture of a load that made them at
// once; the scene reads the settings of the drawings without making their members, and a drawing
// changed through the model afterwards shows the change as in a load that made everything.

#include "KivModelLib/joints/KivJoint.h"
#include "KivModelLib/mechanics/KivDrawRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivModelLib/tests/DrivenChain.h"
#include "KivModelLib/tests/gl/SceneRenderFixture.h"
#include "KivStd/scene/KivDrawObject.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivSwitchVar.h"

#include <functional>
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
    // The drawings updated, the scene drawn and its pixels read, row by row.
    std::vector<Rgb> DrawAndRead(osg::Node* root) {
        UpdateDrawings();
        container.UpdateRoot(true, true, true);
        renderer.Render(root, view, projection);
        std::vector<Rgb> pixels;
        for (int y = 0; y < renderer.Height(); ++y)
            for (int x = 0; x < renderer.Width(); ++x)
                pixels.push_back(renderer.Pixel(x, y));
        return pixels;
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
        pixels = DrawAndRead(root);
        container.ClearScene();
        Close();
        return pixels;
    }
    // The picture of the chain loaded with its default drawings as the model leaves them, the
    // drawings put off by the load when `putOff`, after `change` set S2's frame drawing through
    // the model once the scene was built and drawn; `leftPutOff` counts the drawings whose members
    // the scene left put off.
    std::vector<Rgb> RenderChanged(bool putOff, const std::function<void(KivDrawRefFrame&)>& change,
                                   int& leftPutOff) {
        std::vector<Rgb> pixels;
        leftPutOff = 0;
        KivFolder::SetPuttingOffAllowed(putOff);
        const auto stopped = LoadText("chain.kiv", chaintest::DrivenChainLinks(3).objects + "};\n");
        KivFolder::SetPuttingOffAllowed(true);
        EXPECT_FALSE(stopped.has_value()) << log.Text();
        if (stopped.has_value())
            return pixels;
        osg::Node* root = BuildScene();
        EXPECT_NE(root, nullptr);
        if (root == nullptr)
            return pixels;
        UpdateDrawings();
        container.UpdateRoot(true, true, true);
        renderer.Render(root, view, projection);
        std::vector<KivDrawObject*> drawings;
        CollectDrawObjects(app->GetMainFolder(), drawings);
        for (const KivDrawObject* drawing : drawings)
            leftPutOff += drawing->HasMembersPutOff() ? 1 : 0;
        auto* frame = dynamic_cast<KivDrawRefFrame*>(Find("S2.viewRefFrame"));
        EXPECT_NE(frame, nullptr);
        if (frame == nullptr)
            return pixels;
        change(*frame);
        pixels = DrawAndRead(root);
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

// The scene of a load that put the drawings off reads their settings without making their
// members; a drawing changed through the model afterwards (its members made then) shows the change
// as in a load that made every drawing at once, pixel for pixel.
TEST_F(DefaultDrawingsRender,
       TheSceneMakesNoDrawingsSettingsAndAChangeThroughTheModelReachesItAsInAFullLoad) {
    struct Change {
        const char* what;
        std::function<void(KivDrawRefFrame&)> apply;
    };
    const std::vector<Change> changes = {
        {"shown", [](KivDrawRefFrame& frame) { frame.GetVisible().SetOn(true); }},
        {"shown in red, half transparent",
         [](KivDrawRefFrame& frame) {
             frame.GetVisible().SetOn(true);
             frame.GetOpacity().Data()[0] = 0.5;
             const double red[3] = {1.0, 0.0, 0.0};
             for (int i = 0; i < 3; ++i)
                 frame.GetRGB().Data()[i] = red[i];
         }},
        {"left as it was", [](KivDrawRefFrame&) {}},
    };
    std::vector<std::vector<Rgb>> unchanged;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        int fullPutOff = -1;
        const std::vector<Rgb> full = RenderChanged(false, change.apply, fullPutOff);
        ASSERT_EQ(full.size(), 320u * 240u);
        EXPECT_EQ(fullPutOff, 0);
        int leftPutOff = -1;
        const std::vector<Rgb> putOff = RenderChanged(true, change.apply, leftPutOff);
        ASSERT_EQ(putOff.size(), full.size());
        // Per link at least the frame, inertia and nodes drawings of the segment.
        EXPECT_GE(leftPutOff, 3 * 3);
        std::size_t differing = 0;
        for (std::size_t i = 0; i < full.size(); ++i)
            differing += putOff[i] == full[i] ? 0 : 1;
        EXPECT_EQ(differing, 0u);
        unchanged.push_back(full);
    }
    // The changes show: the frame's axes appear, and in another colour.
    ASSERT_EQ(unchanged.size(), 3u);
    EXPECT_NE(unchanged[0], unchanged[2]);
    EXPECT_NE(unchanged[1], unchanged[0]);
}

} // namespace
