#pragma once
// ZEP::ZEPProjectionOverlayImage: an image file laid flat over the model view, like a logo or a
// legend: a textured rectangle in a 2-D projection of the viewport's own pixels, drawn after
// the model and through it. Its anchor point and its size are given either as fractions of the
// viewport or in pixels (x to the right, y upwards from the viewport's bottom-left corner), and
// it follows the viewport's size at every viewport pass of its container:
//
//   origin      which point of the image sits at the anchor: 0 top left, 1 top right,
//               2 bottom left, 3 bottom right, 4 centre
//   autoAspect  the height follows from the width and the image's own aspect ratio
//
// An image that cannot be read leaves the rectangle white, of aspect ratio 1. The drawing's
// colour and opacity settings do not change the image: it shows as its file has it.

#include "zep/primitives/ZEPPrimitive.h"

#include <string>
#include <string_view>

namespace osg {
class Geometry;
class Image;
class Projection;
class Texture2D;
} // namespace osg

namespace ZEP {

class ZEPProjectionOverlayImage : public ZEPPrimitive {
public:
    // Reads the image at once. The viewport is taken at the size of the container's last
    // viewport pass (677 × 629 pixels before the first); the container's viewport pass is
    // switched on.
    ZEPProjectionOverlayImage(ZEPContainer* container, ZEPCompositeObject* parent, bool part, double posX,
                              double posY, int origin, double width, double height,
                              std::string_view imageFile, bool pixelSizing, bool pixelPosition,
                              bool autoAspect);
    ~ZEPProjectionOverlayImage() override;

    // Answers the projection, the top node of the image.
    osg::Node* BuildNode() override;
    osg::Node* GetNode() override;
    // During the container's viewport pass only: takes the viewport's size from the container's
    // camera state and lays the rectangle out again.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;

    // The image keeps its own colours and its own blending: colour, material, opacity and
    // wireframe settings leave it alone.
    void ApplyMaterialBlock(const MaterialBlock& block) override;
    void ApplyOpacity(double opacity) override;
    void ApplyWireframe(bool wireframe) override;
    void ApplyBlending() override {}

    // The rectangle's edges in viewport pixels.
    struct Edges {
        double left = 0.0;
        double right = 1920.0;
        double top = 1080.0;
        double bottom = 0.0;
    };
    const Edges& GetEdges() const { return m_edges; }
    int GetViewportWidth() const { return m_viewportWidth; }
    int GetViewportHeight() const { return m_viewportHeight; }
    double GetImageAspect() const { return m_imageAspect; }
    int GetImageWidthPx() const { return m_imageWidthPx; }
    int GetImageHeightPx() const { return m_imageHeightPx; }
    bool HasImage() const { return m_image.valid(); }
    osg::Projection* GetProjection() const { return m_projection.get(); }
    osg::Geometry* GetQuad() const { return m_quad.get(); }
    osg::Texture2D* GetTexture() const { return m_texture.get(); }

private:
    // The rectangle for the present viewport size, into the quad's corners.
    void LayOut();

    osg::ref_ptr<osg::Projection> m_projection;
    osg::ref_ptr<osg::Texture2D> m_texture;
    osg::ref_ptr<osg::Image> m_image;
    osg::ref_ptr<osg::Geometry> m_quad;
    Edges m_edges;
    int m_viewportWidth = 677;
    int m_viewportHeight = 629;
    double m_imageAspect = 1.0;
    int m_imageWidthPx = 1;
    int m_imageHeightPx = 1;
    double m_posX;
    double m_posY;
    int m_origin;
    double m_width;
    double m_height;
    std::string m_imageFile;
    bool m_pixelSizing;
    bool m_pixelPosition;
    bool m_autoAspect;
};

} // namespace ZEP
