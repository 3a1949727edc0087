/*
 * Lays an image over the scene as a flat quad measured in viewport pixels. A projection node of
 * its own stands above the primitive's transform and is what BuildNode and GetNode answer. LayOut
 * turns position, size and origin code into the quad's corners, first in the constructor and then
 * whenever Update runs during a viewport pass. Projection and layout must use the same viewport
 * size, or the image would be stretched or misplaced.
 */
#include "zep/primitives/ZEPProjectionOverlayImage.h"

#include "zep/scene/OSGLinkGeode.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/Geometry>
#include <osg/Image>
#include <osg/MatrixTransform>
#include <osg/Projection>
#include <osg/Texture2D>
#include <osgDB/ReadFile>

namespace ZEP {

ZEPProjectionOverlayImage::ZEPProjectionOverlayImage(ZEPContainer* container, ZEPCompositeObject* parent,
                                                     bool part, double posX, double posY, int origin,
                                                     double width, double height, std::string_view imageFile,
                                                     bool pixelSizing, bool pixelPosition, bool autoAspect)
    : ZEPPrimitive(container, parent, part), m_posX(posX), m_posY(posY), m_origin(origin), m_width(width),
      m_height(height), m_imageFile(imageFile), m_pixelSizing(pixelSizing), m_pixelPosition(pixelPosition),
      m_autoAspect(autoAspect) {
    // A scene built again gets no viewport pass until the viewport changes: start from the size
    // the last pass saw (677 × 629 before any).
    if (container != nullptr) {
        m_viewportWidth = container->GetViewportCameraState().viewportWidth;
        m_viewportHeight = container->GetViewportCameraState().viewportHeight;
    }
    // One unit is one pixel, with the origin at the lower left of the viewport.
    m_projection = new osg::Projection(osg::Matrixd::ortho2D(0.0, m_viewportWidth, 0.0, m_viewportHeight));
    GetTransform()->setMatrix(osg::Matrixd::identity());
    // An absolute frame ignores the camera's view matrix, so the image stays put while the model
    // turns.
    GetTransform()->setReferenceFrame(osg::Transform::ABSOLUTE_RF);

    if (!m_imageFile.empty())
        m_image = osgDB::readRefImageFile(m_imageFile);
    // An image that could not be read, or has no pixels, is dropped; the quad is then drawn
    // without a texture.
    if (m_image.valid() && m_image->s() > 0 && m_image->t() > 0) {
        m_imageWidthPx = m_image->s();
        m_imageHeightPx = m_image->t();
        // The cast keeps the fraction: 300 by 200 pixels give 1.5, where integer division would
        // give 1.
        m_imageAspect = static_cast<double>(m_imageWidthPx) / m_imageHeightPx;
    } else {
        m_image = nullptr;
    }

    m_texture = new osg::Texture2D;
    m_texture->setDataVariance(osg::Object::DYNAMIC);
    m_texture->setTextureSize(2048, 1024);
    m_texture->setMaxAnisotropy(8.0f);
    // Clamping to the edge keeps filtering from mixing in pixels of the opposite border.
    m_texture->setWrap(osg::Texture::WRAP_S, osg::Texture::CLAMP_TO_EDGE);
    m_texture->setWrap(osg::Texture::WRAP_T, osg::Texture::CLAMP_TO_EDGE);
    if (m_image.valid())
        m_texture->setImage(m_image.get());

    m_quad = new osg::Geometry;
    m_quad->setDataVariance(osg::Object::DYNAMIC);
    m_quad->setVertexArray(new osg::Vec3Array(4));
    // Counter-clockwise from the lower left, the same order in which LayOut writes the corners.
    osg::ref_ptr<osg::Vec2Array> coordinates = new osg::Vec2Array;
    coordinates->push_back({0.0f, 0.0f});
    coordinates->push_back({1.0f, 0.0f});
    coordinates->push_back({1.0f, 1.0f});
    coordinates->push_back({0.0f, 1.0f});
    m_quad->setTexCoordArray(0, coordinates.get());
    osg::ref_ptr<osg::Vec3Array> normal = new osg::Vec3Array;
    normal->push_back({0.0f, 0.0f, 1.0f});
    m_quad->setNormalArray(normal.get(), osg::Array::BIND_OVERALL);
    osg::ref_ptr<osg::Vec4Array> colour = new osg::Vec4Array;
    // White leaves the colours of the texture as they are.
    colour->push_back({1.0f, 1.0f, 1.0f, 1.0f});
    m_quad->setColorArray(colour.get(), osg::Array::BIND_OVERALL);
    osg::ref_ptr<osg::DrawElementsUShort> polygon = new osg::DrawElementsUShort(GL_POLYGON);
    for (unsigned short i = 0; i < 4; ++i)
        polygon->push_back(i);
    m_quad->addPrimitiveSet(polygon.get());
    // Needs the vertex array of four set above, which it overwrites in place.
    LayOut();

    // The geode's state before the quad joins it: the back geode, made then, copies it.
    osg::ref_ptr<osg::StateSet> stateSet = new osg::StateSet;
    if (m_image.valid())
        stateSet->setTextureAttributeAndModes(0, m_texture.get(), osg::StateAttribute::ON);
    stateSet->setMode(GL_BLEND, osg::StateAttribute::ON);
    // Without the depth test, and in a late render bin, the image covers the model whatever its
    // depth.
    stateSet->setMode(GL_DEPTH_TEST, osg::StateAttribute::OFF);
    stateSet->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    stateSet->setRenderingHint(osg::StateSet::TRANSPARENT_BIN);
    stateSet->setRenderBinDetails(101, "DepthSortedBin", osg::StateSet::USE_RENDERBIN_DETAILS);
    GetGeode()->setStateSet(stateSet.get());
    AddDrawable(m_quad.get());
    m_projection->addChild(GetTransform());
    // Update reacts only during a viewport pass, so the container is asked to run them.
    if (container != nullptr)
        container->SetViewportPassEnabled(true);
}

ZEPProjectionOverlayImage::~ZEPProjectionOverlayImage() = default;

void ZEPProjectionOverlayImage::LayOut() {
    if (m_quad == nullptr)
        return;
    const double viewportWidth = m_viewportWidth, viewportHeight = m_viewportHeight;
    double w = 0.0, h = 0.0;
    // The height follows from the width here and m_height is not used: a width of 0.25 in an 800
    // pixel viewport is 200 pixels, and an aspect of 2 makes it 100 high.
    if (m_autoAspect) {
        w = m_pixelSizing ? m_width : viewportWidth * m_width;
        h = w / m_imageAspect;
    } else if (m_pixelSizing) {
        w = m_width;
        h = m_height;
    } else {
        w = viewportWidth * m_width;
        h = viewportHeight * m_height;
    }
    // Position and size have separate flags, so an image of fixed pixel size can sit at a fraction
    // of the viewport.
    const double x = m_pixelPosition ? m_posX : viewportWidth * m_posX;
    const double y = m_pixelPosition ? m_posY : viewportHeight * m_posY;
    Edges& e = m_edges;
    // The code says which point of the image lies at (x, y): 0 upper left, 1 upper right, 3 lower
    // right, 4 the centre, anything else lower left. With x = 10, y = 100, w = 40, h = 20, code 0
    // gives left 10, right 50, top 100, bottom 80.
    switch (m_origin) {
    case 0:
        e = {x, x + w, y, y - h};
        break;
    case 1:
        e = {x - w, x, y, y - h};
        break;
    case 3:
        e = {x - w, x, y + h, y};
        break;
    case 4:
        e = {x - w / 2.0, x + w / 2.0, y + h / 2.0, y - h / 2.0};
        break;
    default:
        e = {x, x + w, y + h, y};
        break;
    }
    // The depth of -1 lies on the limit of the range -1 to 1 that ortho2D shows.
    auto* corners = static_cast<osg::Vec3Array*>(m_quad->getVertexArray());
    (*corners)[0].set(static_cast<float>(e.left), static_cast<float>(e.bottom), -1.0f);
    (*corners)[1].set(static_cast<float>(e.right), static_cast<float>(e.bottom), -1.0f);
    (*corners)[2].set(static_cast<float>(e.right), static_cast<float>(e.top), -1.0f);
    (*corners)[3].set(static_cast<float>(e.left), static_cast<float>(e.top), -1.0f);
    // The corners were changed in place, so osg must be told to upload them again and to recompute
    // the bounds.
    corners->dirty();
    m_quad->dirtyGLObjects();
    m_quad->dirtyBound();
}

void ZEPProjectionOverlayImage::Update(bool, bool, bool) {
    // The arguments play no part; outside a viewport pass the last layout stays.
    const ZEPContainer* container = GetContainer();
    if (container == nullptr || !container->IsViewportUpdateRunning())
        return;
    const ViewportState& camera = container->GetCameraState();
    m_viewportWidth = camera.viewportWidth;
    m_viewportHeight = camera.viewportHeight;
    LayOut();
    m_projection->setMatrix(osg::Matrixd::ortho2D(0.0, m_viewportWidth, 0.0, m_viewportHeight));
}

void ZEPProjectionOverlayImage::ApplyMaterialBlock(const MaterialBlock& block) {
    // This and the next two methods only keep the record current; the quad's look comes from its
    // texture and white colour.
    AppliedRecord().SetMaterial(block);
}

void ZEPProjectionOverlayImage::ApplyOpacity(double opacity) {
    AppliedRecord().opacity = opacity;
}

void ZEPProjectionOverlayImage::ApplyWireframe(bool wireframe) {
    AppliedRecord().wireframe = wireframe;
}

osg::Node* ZEPProjectionOverlayImage::BuildNode() {
    if (const ZEPContainer* container = GetContainer())
        Update(container->GetRebuildGeometry(), container->GetStateChanged(), container->GetFullRedraw());
    // The base class still does its build, but its result is dropped because the projection node
    // is the root here.
    ZEPPrimitive::BuildNode();
    return m_projection.get();
}

osg::Node* ZEPProjectionOverlayImage::GetNode() {
    // The first request builds the node; later ones answer the same projection.
    return IsBuilt() ? m_projection.get() : BuildNode();
}

} // namespace ZEP
