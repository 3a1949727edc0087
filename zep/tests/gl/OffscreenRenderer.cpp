/*
 * Draws a scene into an offscreen pixel buffer and answers questions about the last picture. The
 * constructor sets up context, viewer and image once; each Render then replaces the matrices and
 * the picture. Pixel reads that image, while Pick and WindowPoint use the matrices of the last
 * Render, so all three need a Render first.
 */
#include "zep/tests/gl/OffscreenRenderer.h"

#include <osg/Camera>
#include <osg/GraphicsContext>
#include <osg/Image>
#include <osgUtil/IntersectionVisitor>
#include <osgUtil/LineSegmentIntersector>
#include <osgViewer/Viewer>

#include <stdexcept>
#include <string>

namespace zepgltest {

OffscreenRenderer::OffscreenRenderer(int width, int height) : m_width(width), m_height(height) {
    osg::ref_ptr<osg::GraphicsContext::Traits> traits = new osg::GraphicsContext::Traits;
    // The display of the test's own X server (xvfb-run -a picks a free one, not :0).
    traits->readDISPLAY();
    traits->setUndefinedScreenDetailsToDefaultScreen();
    traits->x = 0;
    traits->y = 0;
    traits->width = width;
    traits->height = height;
    traits->red = traits->green = traits->blue = traits->alpha = 8;
    traits->depth = 24;
    traits->pbuffer = true;
    traits->doubleBuffer = false;
    traits->windowDecoration = false;
    m_context = osg::GraphicsContext::createGraphicsContext(traits.get());
    if (m_context == nullptr || !m_context->valid())
        throw std::runtime_error("no offscreen OpenGL context on display '" + traits->displayName() +
                                 "': run the GL tests under xvfb-run (scripts/xvfb-test)");

    m_viewer = new osgViewer::Viewer;
    // Drawing stays in the calling thread, so the image is filled by the time frame() returns.
    m_viewer->setThreadingModel(osgViewer::Viewer::SingleThreaded);
    osg::Camera* camera = m_viewer->getCamera();
    camera->setGraphicsContext(m_context.get());
    camera->setViewport(0, 0, width, height);
    // Otherwise OSG would fit the near and far planes to the scene, and the drawn projection would
    // differ from the one WindowPoint uses.
    camera->setComputeNearFarMode(osg::CullSettings::DO_NOT_COMPUTE_NEAR_FAR);
    camera->setClearColor(osg::Vec4(ClearRed, ClearGreen, ClearBlue, 1.0f));
    camera->setRenderTargetImplementation(osg::Camera::FRAME_BUFFER_OBJECT);
    camera->setDrawBuffer(GL_FRONT);
    camera->setReadBuffer(GL_FRONT);
    m_image = new osg::Image;
    m_image->allocateImage(width, height, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    // An attached image makes OSG copy the colour buffer back into it after drawing.
    camera->attach(osg::Camera::COLOR_BUFFER, m_image.get());
    m_viewer->setCameraManipulator(nullptr);
    m_viewer->realize();
    if (!m_viewer->isRealized())
        throw std::runtime_error("the offscreen viewer could not be realised");
}

OffscreenRenderer::~OffscreenRenderer() = default;

void OffscreenRenderer::Render(osg::Node* scene, const osg::Matrixd& view, const osg::Matrixd& projection) {
    m_view = view;
    m_projection = projection;
    m_viewer->setSceneData(scene);
    m_viewer->getCamera()->setViewMatrix(view);
    m_viewer->getCamera()->setProjectionMatrix(projection);
    m_viewer->frame();
}

// Row 0 is the bottom row, as in OpenGL. Nothing checks the range, so x and y must lie inside the
// picture; alpha is dropped.
std::array<std::uint8_t, 3> OffscreenRenderer::Pixel(int x, int y) const {
    const unsigned char* data = m_image->data(x, y);
    return {data[0], data[1], data[2]};
}

// Takes WindowPoint's coordinates and answers the nearest hit's nodes from the camera down to the
// leaf, or an empty list.
std::vector<osg::Node*> OffscreenRenderer::Pick(double x, double y) const {
    osg::ref_ptr<osgUtil::LineSegmentIntersector> intersector =
        new osgUtil::LineSegmentIntersector(osgUtil::Intersector::WINDOW, x, y);
    osgUtil::IntersectionVisitor visitor(intersector.get());
    m_viewer->getCamera()->accept(visitor);
    if (!intersector->containsIntersections())
        return {};
    const osg::NodePath& path = intersector->getFirstIntersection().nodePath;
    return std::vector<osg::Node*>(path.begin(), path.end());
}

osg::Vec3d OffscreenRenderer::WindowPoint(const osg::Vec3d& point) const {
    const osg::Matrixd window =
        osg::Matrixd::translate(1.0, 1.0, 1.0) * osg::Matrixd::scale(0.5 * m_width, 0.5 * m_height, 0.5);
    return point * m_view * m_projection * window;
}

} // namespace zepgltest
