#pragma once
// ZEP::ZEPDrawParamSurf: the scene object of a parametric surface's drawing (KivDrawParamSurf).
// It carries the surface's pose and the drawing's "ScaleXYZ" in its own transform, so that a
// grid corner p lands at frame rotation · (ScaleXYZ ⊙ p) + frame position, and holds the grid
// itself in one ZEPPrimitiveParamGeometry, which samples the surface again only when the surface
// changes. Pose and scale follow the model at every update that rebuilds geometry.

#include "KivStd/scene/ZEPDrawObject.h"

class KivDrawParamSurf;

namespace ZEP {

class ZEPPrimitiveParamGeometry;

class ZEPDrawParamSurf : public ZEPDrawObject {
public:
    ZEPDrawParamSurf(ZEPContainer* container, ZEPCompositeObject* parent, KivDrawParamSurf* drawing,
                     const Vec3d& scale, const Vec3d& colour, bool constructionFlag, bool part);
    ~ZEPDrawParamSurf() override;

    // With rebuildGeometry: the transform from the drawing's "ScaleXYZ" and its frame's pose;
    // then the base's update (colour, visibility, opacity, the grid's own update).
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;

    // The grid leaf, a child.
    void SetSurfacePrimitive(ZEPPrimitiveParamGeometry* primitive) { m_surfacePrimitive = primitive; }
    ZEPPrimitiveParamGeometry* GetSurfacePrimitive() const { return m_surfacePrimitive; }
    KivDrawParamSurf* GetDrawing() const { return m_drawing; }
    Vec3d GetColour() const { return m_colour; }

private:
    KivDrawParamSurf* m_drawing;
    ZEPPrimitiveParamGeometry* m_surfacePrimitive = nullptr; // child
    Vec3d m_colour;
};

} // namespace ZEP
