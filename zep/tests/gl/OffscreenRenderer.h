#pragma once
// Renders a scene offscreen for the GL tests: a single-buffered pbuffer context on the X display
// of the test (Xvfb), a frame-buffer-object camera with fixed view and projection matrices, and
// the colour buffer read back into an image. Making the context fails loudly: a GL test fails,
// never skips, without one.

#include "zep/ZEPTypes.h"

#include <osg/Matrixd>
#include <osg/ref_ptr>

#include <array>
#include <cstdint>
#include <vector>

namespace osg {
class GraphicsContext;
class Image;
class Node;
} // namespace osg
namespace osgViewer {
class Viewer;
}

namespace zepgltest {

// The clear colour of the pictures, (230, 230, 240) in bytes.
inline constexpr float ClearRed = 0.9f, ClearGreen = 0.9f, ClearBlue = 0.94f;

// A colour that lighting leaves alone: emitted only (no ambient, diffuse or specular part), so
// that a pixel of the object has exactly its colour.
inline ZEP::MaterialBlock Glowing(const ZEP::Vec3d& colour) {
    ZEP::MaterialBlock block;
    block.ambient = block.diffuse = block.specular = ZEP::Vec3d(0, 0, 0);
    block.emission = colour;
    return block;
}

class OffscreenRenderer {
public:
    // Throws std::runtime_error when no context can be made.
    OffscreenRenderer(int width, int height);
    ~OffscreenRenderer();
    OffscreenRenderer(const OffscreenRenderer&) = delete;
    OffscreenRenderer& operator=(const OffscreenRenderer&) = delete;

    // Draws one frame of the scene with these matrices; the picture stays until the next frame.
    void Render(osg::Node* scene, const osg::Matrixd& view, const osg::Matrixd& projection);
    // The red, green and blue bytes of a pixel, (0, 0) the bottom left.
    std::array<std::uint8_t, 3> Pixel(int x, int y) const;
    // The nodes on the path to the nearest drawable under a window point (empty when none is
    // hit), as the last frame drew them.
    std::vector<osg::Node*> Pick(double x, double y) const;
    // The window coordinates of a point: point x view x projection x window matrix.
    osg::Vec3d WindowPoint(const osg::Vec3d& point) const;
    int Width() const { return m_width; }
    int Height() const { return m_height; }

private:
    int m_width;
    int m_height;
    osg::ref_ptr<osg::GraphicsContext> m_context;
    osg::ref_ptr<osgViewer::Viewer> m_viewer;
    osg::ref_ptr<osg::Image> m_image;
    osg::Matrixd m_view;
    osg::Matrixd m_projection;
};

} // namespace zepgltest
