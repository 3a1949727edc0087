#pragma once
// ZEP::ZEPPrimitiveArrayGeometry: the base of the leaves that draw flat arrays of doubles owned by
// somebody else (a point cloud's coordinates, a surface contact's vertex positions, normals and
// pressures). The owner may replace the array pointers at any time; the leaf builds its mesh from
// the arrays as they are at construction and again at every update while the container rebuilds
// geometry. A mesh that cannot be built from the arrays (a length that is no multiple of 3, no
// points) is no mesh: the leaf then draws nothing.
//
// The mesh is placed by scale, then the leaf's orientation, then its position. A rebuilt mesh takes
// over the state (material, lighting, point size) of the mesh it replaces.

#include "zep/primitives/ZEPPrimitive.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace osg {
class Geometry;
}

namespace ZEP {

class ZEPPrimitiveArrayGeometry : public ZEPPrimitive {
public:
    ~ZEPPrimitiveArrayGeometry() override;

    // Read at the next rebuild; null draws nothing (normals may be left out).
    void SetPoints(const std::vector<double>* points) { m_points = points; }
    void SetNormals(const std::vector<double>* normals) { m_normals = normals; }
    const std::vector<double>* GetPoints() const { return m_points; }
    const std::vector<double>* GetNormals() const { return m_normals; }
    void SetScale(const Vec3d& scale) { m_scale = scale; }
    Vec3d GetScale() const { return m_scale; }
    Vec3d GetColour() const { return m_colour; }
    // The mesh drawn now; null when there is none.
    osg::Geometry* GetGeometry() const;

    // While the container rebuilds geometry: the mesh anew from the current arrays. With
    // RebuildGeometry: the transform (scale, orientation, position) and the bounding sphere.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    // The mesh's bound placed by the transform; none without a mesh.
    void UpdateBoundingSpheres() override;

protected:
    ZEPPrimitiveArrayGeometry(ZEPContainer* container, ZEPCompositeObject* parent,
                              const std::vector<double>* points, const std::vector<double>* normals,
                              const Vec3d& scale, const Vec3d& colour, bool part);

    // The mesh of the current arrays, or null when they give none.
    virtual osg::ref_ptr<osg::Geometry> BuildMesh() const = 0;
    // What a fresh mesh (one that takes over no earlier state) needs beyond the colour.
    virtual void PrepareFreshMesh() {}
    // Builds the first mesh and colours the leaf; the constructors of the subclasses call it.
    void AttachFirstMesh();

    // The number of triples in an array: none for a length that is no multiple of 3, 0 for a
    // null array.
    static std::optional<std::size_t> CountTriples(const std::vector<double>* values);

private:
    void RebuildMesh();

    osg::ref_ptr<osg::Geometry> m_geometry;
    Vec3d m_scale;
    Vec3d m_colour;
    const std::vector<double>* m_points;
    const std::vector<double>* m_normals;
};

} // namespace ZEP
