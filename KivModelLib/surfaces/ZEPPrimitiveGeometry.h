#pragma once
// ZEP::ZEPPrimitiveGeometry: the triangle mesh of a surface drawing (KivDrawSurf) in the model
// view, or, in its normals mode, one short line along each vertex normal. The mesh has one
// normal per triangle corner, chosen by the drawing's first material when that is a creased
// material (KivStyleDrawMaterialCrease):
//   flat      (EnableSmoothing Off)  the triangle's normal
//   smooth    (EnableSmoothing On)   the surface's vertex normal
//   creased   (and EnableCreasing On) the angle-weighted normals of the triangles about the
//             corner reached across edges flatter than CreasingAngle (0.523 without a material)
// Corners follow the surface's orientation, so that front faces stay outward.
//
// The primitive rebuilds its geometry when the drawing's surface version differs from the one it
// built; each primitive keeps its own, so the mesh and the normal lines both follow every change.
// It places itself at R (RelRotMat (scale ⊙ v) + RelPos) + r, R and r the pose its scene object
// gives it (the drawing's frame).

#include "zep/primitives/ZEPPrimitive.h"

#include <osg/ref_ptr>

#include <cstdint>

namespace RUzod {
class CKivSurfFile;
}

namespace osg {
class Geometry;
}

class KivDrawSurf;

namespace ZEP {

// How the mesh's normals are made.
struct SurfaceMeshOptions {
    bool smoothing = true;
    bool creasing = false;
    double creaseAngle = 0.523;
};

// The mesh of a surface: three corners per triangle with positions and normals as 32-bit floats
// and one triangle draw over them. A scale whose factors multiply to less than 0 reverses the
// corner order as a clear orientation flag does (both together keep it).
osg::ref_ptr<osg::Geometry> BuildSurfaceMesh(RUzod::CKivSurfFile& surface, const Vec3d& scale,
                                             const SurfaceMeshOptions& options);
// The vertex normals as lines: the n vertices, then each vertex plus a tenth of its normal, and
// one two-index line draw per vertex.
osg::ref_ptr<osg::Geometry> BuildSurfaceNormalLines(RUzod::CKivSurfFile& surface);

class ZEPPrimitiveGeometry : public ZEPPrimitive {
public:
    // Builds the geometry of the drawing's current surface at once; white in normals mode, else
    // the colour.
    ZEPPrimitiveGeometry(ZEPContainer* container, ZEPCompositeObject* parent, KivDrawSurf* drawing,
                         const Vec3d& scale, const Vec3d& colour, bool normalsMode, bool part);
    ~ZEPPrimitiveGeometry() override;

    // With rebuildGeometry: a new geometry when the surface version moved (keeping the state:
    // material, opacity, visibility), then the placement.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    osg::Node* BuildNode() override;
    // The geometry, placed as drawn, through the scene's geometry writers.
    void WriteVrml(std::ostream& out) override;
    void WriteX3d(std::ostream& out) override;

    osg::Geometry* GetGeometry() const;
    bool IsNormalsMode() const { return m_normalsMode; }
    // The surface version the geometry was built from, and how many geometries were built.
    std::int64_t GetBuiltVersion() const { return m_builtVersion; }
    int GetBuildCount() const { return m_buildCount; }
    // The options the drawing's material asks for now.
    SurfaceMeshOptions GetMeshOptions() const;

private:
    void Build();
    // The matrix of the placement; also its rotation (scalar first) and translation.
    void Placement(EulerParameters& rotation, Vec3d& translation) const;

    osg::ref_ptr<osg::Geometry> m_geometry;
    Vec3d m_scale;
    Vec3d m_colour;
    KivDrawSurf* m_drawing;
    bool m_normalsMode;
    std::int64_t m_builtVersion = -1;
    int m_buildCount = 0;
};

} // namespace ZEP
