#pragma once
// ZEP::ZEPPrimitiveCylinder and ZEP::ZEPPrimitiveCone: the shafts and heads of arrows, axes and
// handles, and the shapes of segment, frame and node drawings. Each is built once in unit size
// along z around the origin and placed by its transform: scale (radius, radius, height), then
// the orientation, then the position. A cylinder spans z from -0.5 to 0.5 times its height; a
// cone's base lies at -0.25 and its apex at 0.75 times its height (its centre is its centroid),
// so a cone whose apex is to sit at T along the unit direction d goes to T - 0.75 * height * d.
// A new cylinder has radius and height 1, a new cone 0 (it draws nothing until both are set).

#include "zep/primitives/ZEPPrimitive.h"

namespace ZEP {

class ZEPPrimitiveCylinder : public ZEPPrimitive {
public:
    ZEPPrimitiveCylinder(ZEPContainer* container, ZEPCompositeObject* parent, bool part);
    // Stored only: an update with RebuildGeometry, or after MarkGeometryChanged, follows them.
    void SetRadius(double radius) { m_radius = radius; }
    void SetHeight(double height) { m_height = height; }
    double GetRadius() const { return m_radius; }
    double GetHeight() const { return m_height; }
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    // The centres of the two end discs, of the cylinder's radius.
    void UpdateBoundingSpheres() override;

private:
    double m_radius = 1.0;
    double m_height = 1.0;
};

class ZEPPrimitiveCone : public ZEPPrimitive {
public:
    ZEPPrimitiveCone(ZEPContainer* container, ZEPCompositeObject* parent, bool part);
    void SetRadius(double radius) { m_radius = radius; }
    void SetHeight(double height) { m_height = height; }
    double GetRadius() const { return m_radius; }
    double GetHeight() const { return m_height; }
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    // The centre of the base, of the cone's radius, and the apex.
    void UpdateBoundingSpheres() override;

private:
    double m_radius = 0.0;
    double m_height = 0.0;
};

} // namespace ZEP
