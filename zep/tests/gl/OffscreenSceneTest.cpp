// The scene container's tree drawn offscreen: the picture has the clear colour where nothing is
// drawn and a drawn object's colour at its projected point, and a node hidden with
// SetNodeShown is not drawn.

#include "zep/scene/ZEPCompositeObject.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/tests/gl/OffscreenRenderer.h"

#include <osg/Geode>
#include <osg/Group>
#include <osg/Material>
#include <osg/MatrixTransform>
#include <osg/ShapeDrawable>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace ZEP;
using zepgltest::clearColour;
using zepgltest::OffscreenRenderer;
using zepgltest::Rgb;

namespace {

// An unlit red sphere, as a stand-in for a primitive.
osg::ref_ptr<osg::Geode> RedSphere(const osg::Vec3& centre, float radius) {
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    auto* drawable = new osg::ShapeDrawable(new osg::Sphere(centre, radius));
    drawable->setColor(osg::Vec4(1.0f, 0.0f, 0.0f, 1.0f));
    geode->addDrawable(drawable);
    geode->getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    return geode;
}

TEST(OffscreenScene, ShowsTheClearColourAndAnObjectAtItsProjectedPoint) {
    OffscreenRenderer renderer(320, 240);
    ZEPContainer container;
    auto root = std::make_unique<ZEPCompositeObject>(&container, nullptr, false, false);
    auto* model = new ZEPCompositeObject(&container, root.get(), false, false);
    root->AddChild(model);
    ZEPCompositeObject* rootObject = root.get();
    container.SetRoots(std::move(root), model, nullptr);
    osg::Node* rootNode = container.AttachRootNode();
    ASSERT_NE(rootNode, nullptr);
    model->GetGroup()->addChild(RedSphere(osg::Vec3(0.3f, 0.2f, 0.0f), 0.1f));

    const osg::Matrixd view =
        osg::Matrixd::lookAt(osg::Vec3d(0, 0, 5), osg::Vec3d(0, 0, 0), osg::Vec3d(0, 1, 0));
    const osg::Matrixd projection = osg::Matrixd::perspective(30.0, 320.0 / 240.0, 1.0, 20.0);
    renderer.Render(rootNode, view, projection);
    for (const auto& [x, y] : {std::pair{0, 0}, {319, 0}, {0, 239}, {319, 239}})
        EXPECT_EQ(renderer.Pixel(x, y), clearColour) << x << ", " << y;
    const osg::Vec3d centre = renderer.WindowPoint(osg::Vec3d(0.3, 0.2, 0.0));
    const int cx = static_cast<int>(std::floor(centre.x()));
    const int cy = static_cast<int>(std::floor(centre.y()));
    ASSERT_TRUE(cx > 0 && cx < 320 && cy > 0 && cy < 240);
    EXPECT_EQ(renderer.Pixel(cx, cy), (Rgb{255, 0, 0}));
    EXPECT_EQ(renderer.Pixel(160, 120), clearColour); // the centre of the view: nothing there

    rootObject->SetNodeShown(false);
    renderer.Render(rootNode, view, projection);
    EXPECT_EQ(renderer.Pixel(cx, cy), clearColour);
}

} // namespace
