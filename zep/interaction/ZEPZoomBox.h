#pragma once
// ZEP::ZEPZoomBox: the rectangle that the user drags over a model view to choose the region to
// zoom into: a dashed black outline around a translucent fill, drawn in the view's unit square
// (x from 0 at the left to 1 at the right, y from 0 at the bottom to 1 at the top) in front of
// the model. The corners need not be ordered.

#include "zep/primitives/ZEPPrimitive.h"

namespace osg {
class Geometry;
class Projection;
} // namespace osg

namespace ZEP {

class ZEPZoomBox : public ZEPPrimitive {
public:
    // Corners (0.2, 0.2) and (0.8, 0.8), fill colour (0.976, 0.796, 0.325) at opacity 0.3; no
    // geometry until the first BuildNode or the first Update after a corner moved.
    ZEPZoomBox(ZEPContainer* container, ZEPCompositeObject* parent, bool part);
    ~ZEPZoomBox() override;

    // A corner that differs from the stored one (a NaN always differs) is stored and marks the
    // geometry changed; the same corner changes nothing.
    void SetFirstCorner(double x, double y);
    void SetSecondCorner(double x, double y);

    // Builds the box and answers the projection, the box's top node.
    osg::Node* BuildNode() override;
    osg::Node* GetNode() override;
    // Rebuilds the box when a corner moved, whatever the flags.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;

    osg::Geometry* GetGeometry() const;
    osg::Projection* GetProjection() const;
    double GetX0() const { return m_x0; }
    double GetX1() const { return m_x1; }
    double GetY0() const { return m_y0; }
    double GetY1() const { return m_y1; }

private:
    void Rebuild();

    osg::ref_ptr<osg::Projection> m_projection;
    osg::ref_ptr<osg::Geometry> m_geometry;
    double m_x0 = 0.2;
    double m_x1 = 0.8;
    double m_y0 = 0.2;
    double m_y1 = 0.8;
};

} // namespace ZEP
