#pragma once
// ZEP::ZEPPrimitiveCamera: the wire glyph that shows a camera of the model in the model view: a
// box for the body (x from -1 to -0.001, y and z from -0.5 to 0.5) and a pyramid of unit depth
// that opens from the centre of the body's front face to a rectangle with the proportions of the
// camera's picture (`width` along y, `aspect` x `width` along z, at x = 1). Placed, the glyph is
// scaled, given a quarter turn about +y (so that it opens along -z, the direction a camera looks),
// turned by its orientation and moved to its position. Unlit lines, (0.2, 0.2, 0.6) until the
// drawing colours it.

#include "zep/primitives/ZEPPrimitive.h"

namespace osg {
class Geometry;
}

namespace ZEP {

class ZEPPrimitiveCamera : public ZEPPrimitive {
public:
    // `ratio` is the picture's height over the focal distance: the far rectangle is 1.01 x ratio
    // high. The orientation starts as a half turn about z until the camera's first update.
    ZEPPrimitiveCamera(ZEPContainer* container, ZEPCompositeObject* parent, double ratio, bool part);
    ~ZEPPrimitiveCamera() override;

    // Stored only; the next update with RebuildGeometry uses it.
    void SetScale(const Vec3d& scale) { m_scale = scale; }
    Vec3d GetScale() const { return m_scale; }
    double GetWidth() const { return m_width; }
    double GetAspect() const { return m_aspect; }
    // The 20 line segments (40 vertices, GL_LINES).
    osg::Geometry* GetGeometry() const;

    // Updates with the container's flags, then answers the transform.
    osg::Node* BuildNode() override;
    // With RebuildGeometry: places the glyph (see above) and recomputes its bounding spheres;
    // otherwise nothing.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    // Twelve spheres of radius 0 at the body's eight corners and the far rectangle's four, placed
    // as the glyph is drawn.
    void UpdateBoundingSpheres() override;

private:
    osg::ref_ptr<osg::Geometry> m_geometry;
    Vec3d m_scale{1.0, 1.0, 1.0};
    double m_width;
    double m_aspect = 1.34;
};

} // namespace ZEP
