#pragma once
// ZEP::ZEPDrawSTL: the scene object of an STL drawing (KivDrawSTL). Its own transform places the
// whole drawing (the offset in the frame, then the frame's pose); below it the STL mesh and,
// while the normals are shown, the facet-normal lines, both read from the file by the scene.

#include "KivStd/scene/ZEPDrawObject.h"

#include <string>

class KivDrawSTL;

namespace ZEP {

class ZEPPrimitiveSTLGeometry;

class ZEPDrawSTL : public ZEPDrawObject {
public:
    ZEPDrawSTL(ZEPContainer* container, ZEPCompositeObject* parent, KivDrawSTL* drawing,
               const std::string& path, const Vec3d& scale, const Vec3d& colour, bool constructionFlag,
               bool part);
    ~ZEPDrawSTL() override;

    // With rebuildGeometry: the object's transform from the offset and the frame's pose; the
    // mesh and the lines sit unmoved below it. Then the drawing's update.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    // Adds the facet-normal lines once, when the file opens; HideNormals removes them.
    void ShowNormals() override;
    void HideNormals() override;

    void SetStlPrimitive(ZEPPrimitiveSTLGeometry* primitive) { m_stl = primitive; }
    ZEPPrimitiveSTLGeometry* GetStlPrimitive() const { return m_stl; }
    ZEPPrimitiveSTLGeometry* GetNormalsPrimitive() const { return m_normals; }

private:
    KivDrawSTL* m_drawing;
    std::string m_path;
    Vec3d m_scale;
    Vec3d m_colour;
    ZEPPrimitiveSTLGeometry* m_stl = nullptr;
    ZEPPrimitiveSTLGeometry* m_normals = nullptr;
};

} // namespace ZEP
