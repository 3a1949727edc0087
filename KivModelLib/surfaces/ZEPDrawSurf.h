#pragma once
// ZEP::ZEPDrawSurf: the scene object of a surface drawing (KivDrawSurf). It holds the surface's
// mesh (a ZEPPrimitiveGeometry) and, while the normals are shown, a second one that draws the
// vertex normals; both are placed at the drawing's frame at every update that rebuilds geometry.

#include "KivStd/scene/ZEPDrawObject.h"

class KivDrawSurf;

namespace ZEP {

class ZEPPrimitiveGeometry;

class ZEPDrawSurf : public ZEPDrawObject {
public:
    ZEPDrawSurf(ZEPContainer* container, ZEPCompositeObject* parent, KivDrawSurf* drawing,
                const Vec3d& colour, bool constructionFlag, bool part);
    ~ZEPDrawSurf() override;

    // With rebuildGeometry, gives the mesh and the normal lines the frame's pose; then the
    // drawing's update, which updates them.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    // Adds the normal lines once; HideNormals removes them.
    void ShowNormals() override;
    void HideNormals() override;

    // The mesh, a child.
    void SetSurfacePrimitive(ZEPPrimitiveGeometry* primitive) { m_surface = primitive; }
    ZEPPrimitiveGeometry* GetSurfacePrimitive() const { return m_surface; }
    // The normal lines, a child; null while not shown.
    ZEPPrimitiveGeometry* GetNormalsPrimitive() const { return m_normals; }
    bool AreNormalsShown() const { return m_normals != nullptr; }

private:
    KivDrawSurf* m_drawing;
    Vec3d m_colour;
    ZEPPrimitiveGeometry* m_surface = nullptr;
    ZEPPrimitiveGeometry* m_normals = nullptr;
};

} // namespace ZEP
