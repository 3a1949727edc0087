#pragma once
// ZEP::ZEPPrimitiveParamGeometry: the triangles of a parametric surface, sampled on a fixed
// 30 × 30 grid over its parameter box. Each grid cell gives two triangles whose corners carry
// the surface's own point and unit normal there, so a sphere looks round whatever its size. The
// grid is sampled again at an update that rebuilds geometry once the surface's change count has
// grown (a rebuilt or refitted surface); a move or a scale of the drawing does not resample.
//
// The scene layer knows the surface only through ParamSurfaceSource, which the model drawing of
// the surface implements.

#include "zep/primitives/ZEPPrimitive.h"

#include <array>
#include <cstdint>
#include <vector>

namespace osg {
class Geometry;
}

namespace ZEP {

// What a drawn parametric surface answers, in the coordinates of its own frame.
class ParamSurfaceSource {
public:
    virtual ~ParamSurfaceSource() = default;
    // Whether the surface can answer points and normals now (a surface not yet built cannot).
    virtual bool IsSampleable() const = 0;
    // The lower and the upper corner of the parameter box (u, v).
    virtual std::array<double, 2> GetParamLowerBounds() const = 0;
    virtual std::array<double, 2> GetParamUpperBounds() const = 0;
    // The point and the unit normal at (u, v).
    virtual Vec3d GetPoint(double u, double v) = 0;
    virtual Vec3d GetNormal(double u, double v) = 0;
    // Grows whenever the surface changes.
    virtual std::int64_t GetChangeCount() const = 0;
};

// Samples per parameter direction.
inline constexpr int ParamGridSize = 30;
// The corners of the sampled grid: 2 triangles of 3 corners in each of the 29 × 29 cells.
inline constexpr int ParamGridCorners = 6 * (ParamGridSize - 1) * (ParamGridSize - 1);

// The sampled grid's triangles, corner after corner, as single-precision x, y, z triples. The
// cell (i, j) gives (P[i][j], P[i+1][j], P[i+1][j+1]) and (P[i][j], P[i+1][j+1], P[i][j+1]) with
// P[i][j] at u = lower u + i (upper u − lower u) / 29 and v alike. Equal bounds give repeated
// samples and degenerate triangles. Empty when the surface cannot be sampled.
struct ParamSurfaceMesh {
    std::vector<float> points;
    std::vector<float> normals;
};
ParamSurfaceMesh TessellateParamSurface(ParamSurfaceSource& surface);

class ZEPPrimitiveParamGeometry : public ZEPPrimitive {
public:
    // Samples the surface at once; the colour goes to the common view.
    ZEPPrimitiveParamGeometry(ZEPContainer* container, ZEPCompositeObject* parent,
                              ParamSurfaceSource* surface, const Vec3d& scale, const Vec3d& colour,
                              bool part);
    ~ZEPPrimitiveParamGeometry() override;

    // With rebuildGeometry: samples the grid again when it never was or the surface's change
    // count grew since, then places the leaf at its own position and orientation (the drawing's
    // scene object carries the surface's pose and scale).
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;

    osg::Geometry* GetGeometry() const { return m_geometry.get(); }
    Vec3d GetScale() const { return m_scale; }
    // How many times the grid was sampled, and the change count of the last sampling.
    int GetTessellationCount() const { return m_tessellations; }
    std::int64_t GetBuiltChangeCount() const { return m_builtChangeCount; }
    bool IsGeometryBuilt() const { return m_geometryBuilt; }

private:
    void Tessellate();

    Vec3d m_scale;
    osg::ref_ptr<osg::Geometry> m_geometry;
    ParamSurfaceSource* m_surface;
    std::int64_t m_builtChangeCount = 0;
    bool m_geometryBuilt = false;
    int m_tessellations = 0;
};

} // namespace ZEP
